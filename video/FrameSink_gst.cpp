// FrameSink through GStreamer: "appsrc ! videoconvert ! SINK". The appsrc is
// live, stamps each buffer with the pipeline's clock as it is pushed, and
// keeps at most two frames queued, dropping the newest beyond them: the
// pusher never waits for the sink.
#include "FrameSink.h"

#include "GstSupport.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <cstring>
#include <mutex>

namespace lumaport::video {

namespace {

// start() writes this name into the description and then looks the appsrc up by it, so both uses
// must stay the same string.
const char kSourceName[] = "lumaport-picture";

// isEmpty() is true when width or height is zero or less. rateNum must also be above zero because
// push() divides by it to get a frame's duration.
bool usable(const FrameSink::Format &format)
{
    return !format.size.isEmpty() && format.rateNum > 0 && format.rateDen > 0;
}

// The one text serves both the appsrc and videoInfo(), so the layout push() fills is the layout
// announced downstream.
QString capsText(const FrameSink::Format &format)
{
    return QStringLiteral("video/x-raw,format=GRAY8,width=%1,height=%2,framerate=%3/%4,"
                          "interlace-mode=%5")
        .arg(format.size.width())
        .arg(format.size.height())
        .arg(format.rateNum)
        .arg(format.rateDen)
        .arg(format.interlaced ? QLatin1String("interleaved") : QLatin1String("progressive"));
}

// The memory layout of caps; false when GStreamer cannot make video of them.
bool videoInfo(const QString &caps, GstVideoInfo &info)
{
    GstCaps *parsed = gst_caps_from_string(caps.toUtf8().constData());
    // Initialised before parsing is judged, so info holds defined values even when the result is
    // false.
    gst_video_info_init(&info);
    const bool known = parsed && gst_video_info_from_caps(&info, parsed);
    if (parsed)
        gst_caps_unref(parsed);
    return known;
}

} // namespace

// Shared between the caller and GStreamer's threads, but the mutex guards failure alone. info and
// source are used without it, so start(), setFormat() and push() must not overlap.
struct FrameSink::Pipeline
{
    GstElement *pipeline = nullptr;
    GstElement *source = nullptr;
    GstVideoInfo info;
    std::mutex mutex;
    QString failure; // the pipeline's error, once it has one

    ~Pipeline()
    {
        // A start() that gives up early destroys a half-built object: pipeline is null when
        // parsing failed, source is null when the caps were refused.
        if (!pipeline)
            return;
        if (source) {
            // A file sink writes its end; a stream's reader sees it end.
            gst_app_src_end_of_stream(GST_APP_SRC(source));
            gst_object_unref(source);
        }
        // The state change stops the streaming threads while the handler and mutex still exist.
        // Clearing the handler or freeing first could let a late error reach a dead object.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (GstBus *bus = gst_element_get_bus(pipeline)) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_object_unref(pipeline);
    }

    static GstBusSyncReply busMessage(GstBus *, GstMessage *message, gpointer self)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            auto *pipeline = static_cast<Pipeline *>(self);
            const QString text = busErrorText(message);
            const std::lock_guard lock(pipeline->mutex);
            // Only the first error is kept, so push() goes on reporting the same words.
            if (pipeline->failure.isEmpty())
                pipeline->failure = text;
        }
        // A message dropped here is ours to unref: each holds its element.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

FrameSink::FrameSink(QString sinkDescription, Format format)
    : m_sinkDescription(std::move(sinkDescription)), m_format(format)
{
}

FrameSink::~FrameSink() = default;

bool FrameSink::start()
{
    // An earlier pipeline goes first, so a socket or file it holds is released before the new one
    // asks for it.
    m_pipeline.reset();
    m_error.clear();
    if (!usable(m_format)) {
        m_error = QStringLiteral("video sink: no picture size or rate");
        return false;
    }
    if (m_sinkDescription.trimmed().isEmpty()) {
        m_error = QStringLiteral("an empty video sink description");
        return false;
    }
    auto pipeline = std::make_unique<Pipeline>();
    const QString caps = capsText(m_format);
    QString why;
    // A single arg() call fills all three places in one pass, so a "%1" typed in the user's
    // description stays as it is. The quotes keep the caps together as one property value.
    pipeline->pipeline =
        parsePipeline(QStringLiteral("appsrc name=%1 caps=\"%2\" ! videoconvert ! %3")
                          .arg(QLatin1String(kSourceName), caps, m_sinkDescription),
                      &why);
    if (!pipeline->pipeline) {
        m_error = QStringLiteral("video sink '%1': %2").arg(m_sinkDescription, why);
        return false;
    }
    const bool known = videoInfo(caps, pipeline->info);
    if (!known) {
        m_error = QStringLiteral("video sink: caps %1 are not video").arg(caps);
        return false;
    }
    pipeline->source = gst_bin_get_by_name(GST_BIN(pipeline->pipeline), kSourceName);
    // g_object_set is variadic and reads max-buffers as 64 bits, hence the cast. do-timestamp
    // supplies the time that push() leaves unset. With two frames waiting, the next one pushed is
    // dropped.
    g_object_set(pipeline->source, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                 "max-buffers", guint64(2), "leaky-type", 1 /* downstream */, nullptr);
    GstBus *bus = gst_element_get_bus(pipeline->pipeline);
    // Installed before PLAYING, so an error raised while starting is caught too. The handler keeps
    // the raw address, which stays valid when the unique_ptr is moved into m_pipeline.
    gst_bus_set_sync_handler(bus, &Pipeline::busMessage, pipeline.get(), nullptr);
    gst_object_unref(bus);
    // Only an outright FAILURE counts here. A sink still starting asynchronously passes, and an
    // error it posts later comes out through push(). The guard's scope ends before pipeline is
    // destroyed, so the destructor never runs with the mutex held.
    if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::lock_guard lock(pipeline->mutex);
        m_error = QStringLiteral("video sink '%1': %2")
                      .arg(m_sinkDescription, pipeline->failure.isEmpty()
                                                  ? QStringLiteral("the pipeline would not start")
                                                  : pipeline->failure);
        return false;
    }
    // Stored only when everything succeeded: a non-null m_pipeline has its source, layout and
    // handler in place.
    m_pipeline = std::move(pipeline);
    return true;
}

bool FrameSink::setFormat(const Format &format)
{
    if (!m_pipeline) {
        // A reason left by a failed start() is kept rather than covered by "not started".
        if (m_error.isEmpty())
            m_error = QStringLiteral("video sink '%1': not started").arg(m_sinkDescription);
        return false;
    }
    const QString caps = capsText(format);
    GstVideoInfo info;
    // A refused format returns before anything is changed, so the stream goes on with the old one.
    if (!usable(format) || !videoInfo(caps, info)) {
        m_error = QStringLiteral("video sink: caps %1 are not video").arg(caps);
        return false;
    }
    GstCaps *parsed = gst_caps_from_string(caps.toUtf8().constData());
    // The buffers pushed after this carry the new caps downstream.
    gst_app_src_set_caps(GST_APP_SRC(m_pipeline->source), parsed);
    gst_caps_unref(parsed);
    // info and m_format change together: push() checks a frame against m_format but copies it by
    // info's stride.
    m_pipeline->info = info;
    m_format = format;
    return true;
}

bool FrameSink::push(const QImage &frame)
{
    if (!m_pipeline) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("video sink '%1': not started").arg(m_sinkDescription);
        return false;
    }
    {
        // Errors arrive on GStreamer's threads, so a failure shows at the next push(), not when it
        // happens.
        const std::lock_guard lock(m_pipeline->mutex);
        if (!m_pipeline->failure.isEmpty()) {
            m_error =
                QStringLiteral("video sink '%1': %2").arg(m_sinkDescription, m_pipeline->failure);
            return false;
        }
    }
    // The copy below relies on this check: one byte per pixel, and exactly as many rows and
    // columns as the buffer was sized for.
    if (frame.size() != m_format.size || frame.format() != QImage::Format_Grayscale8) {
        m_error = QStringLiteral("video sink: a frame of %1 x %2, not the stream's %3 x %4 grey")
                      .arg(frame.width())
                      .arg(frame.height())
                      .arg(m_format.size.width())
                      .arg(m_format.size.height());
        return false;
    }
    const GstVideoInfo &info = m_pipeline->info;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        m_error = QStringLiteral("video sink: no memory for a frame");
        return false;
    }
    // GStreamer's rows are 4-byte aligned; a QImage's may be too, or not.
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // Rows are copied singly because the strides can differ. At width 6 the buffer's stride is 8,
    // so row 2 starts at byte 16 and 6 bytes are written.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(map.data + qsizetype(y) * stride, frame.constScanLine(y),
                    std::size_t(frame.width()));
    gst_buffer_unmap(buffer, &map);
    // In nanoseconds: 25/1 gives 1000000000 * 1 / 25 = 40000000, which is 40 ms.
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(GST_SECOND, guint64(m_format.rateDen), guint64(m_format.rateNum));
    if (m_format.interlaced)
        GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    // A full queue drops the frame, not the stream: not a failure.
    gst_app_src_push_buffer(GST_APP_SRC(m_pipeline->source), buffer);
    // The push took over the buffer's reference, so it must not be released here.
    return true;
}

} // namespace lumaport::video
