// Writes the screen's picture to a PNG file that readers never see half done.
#pragma once

#include <QImage>
#include <QString>

namespace lumaport::sim {

// Writes image to path as PNG through a temporary file in the same directory
// that then replaces path, so a reader finds the previous picture or the new
// one, whole. Returns "" on success, else why it failed ("Permission denied").
QString writeScreenPng(const QImage &image, const QString &path);

} // namespace lumaport::sim
