/*
 * Encodes into a QSaveFile, which replaces the target only at commit(), so a failed write leaves
 * the old picture in place.
 */
#include "ScreenFile.h"

#include <QSaveFile>

namespace lumaport::sim {

QString writeScreenPng(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!image.save(&file, "PNG")) {
        // The encoder can fail without a file error, and errorString() would then explain nothing.
        const QString error = file.error() != QFileDevice::NoError
                                  ? file.errorString()
                                  : QStringLiteral("the PNG could not be made");
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace lumaport::sim
