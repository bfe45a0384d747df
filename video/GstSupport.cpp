/*
 * Turns pipeline descriptions into GStreamer elements and GStreamer's errors into text for the
 * user. Parsing first makes sure the library is initialised, so callers need no set-up call of
 * their own. A failed parse returns null with the reason in why, while errors of a running
 * pipeline are read from its bus messages.
 */
#include "GstSupport.h"

#include <mutex>

namespace lumaport::video {

// Initialisation is tried once per process, whichever thread comes first. A failure is remembered
// and repeated to every later caller; why is left untouched on success.
bool gstReady(QString *why)
{
    static std::once_flag once;
    static bool ready = false;
    static QString failure;
    std::call_once(once, [] {
        GError *error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error);
        if (!ready)
            failure = error ? QString::fromUtf8(error->message)
                            : QStringLiteral("GStreamer could not be initialised");
        if (error)
            g_error_free(error);
    });
    if (!ready && why)
        *why = failure;
    return ready;
}

GstElement *parsePipeline(const QString &description, QString *why)
{
    if (!gstReady(why))
        return nullptr;
    GError *error = nullptr;
    // Strict: an element that is missing or a link that cannot be made is
    // refused, not left out of a pipeline that would never send a picture.
    GstParseContext *context = gst_parse_context_new();
    GstElement *pipeline = gst_parse_launch_full(description.toUtf8().constData(), context,
                                                 GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error) {
        QString text = QString::fromUtf8(error->message);
        // The context lists missing elements only for this kind of error. The array is a copy to
        // be freed, and only its first name is reported.
        gchar **missing = g_error_matches(error, GST_PARSE_ERROR, GST_PARSE_ERROR_NO_SUCH_ELEMENT)
                              ? gst_parse_context_get_missing_elements(context)
                              : nullptr;
        if (missing) {
            if (missing[0])
                text = QStringLiteral("no element \"%1\" (is its GStreamer plugin installed?)")
                           .arg(QString::fromUtf8(missing[0]));
            g_strfreev(missing);
        }
        if (why)
            *why = text;
        g_error_free(error);
        // A parse can return a partial pipeline along with an error; it is released so that
        // callers see either a whole pipeline or null.
        if (pipeline)
            gst_object_unref(pipeline);
        pipeline = nullptr;
    }
    gst_parse_context_free(context);
    return pipeline;
}

// Accepts error messages only, and leaves the message's reference to the caller. The posting
// element's name is appended, as in "... (filesrc0)".
QString busErrorText(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (GST_MESSAGE_SRC(message))
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(GST_MESSAGE_SRC_NAME(message)));
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

} // namespace lumaport::video
