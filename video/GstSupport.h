// What the GStreamer backend's source and sink share: GStreamer set up once,
// and a pipeline's failure in its own words.
#pragma once

#include <QString>

#include <gst/gst.h>

namespace lumaport::video {

// Initialises GStreamer once for the process, from whichever thread first
// asks; later calls return at once. False, with why, when it cannot start.
bool gstReady(QString *why);

// Builds the pipeline of description; nullptr with GStreamer's message in
// *why when it does not parse or names an element that is not installed.
GstElement *parsePipeline(const QString &description, QString *why);

// The text of an error message from a bus: GStreamer's message, then the
// element that posted it.
QString busErrorText(GstMessage *message);

} // namespace lumaport::video
