// FrameSource through GStreamer: the user's source, then "videoconvert !
// video/x-raw,format=GRAY8 ! appsink" of our own. The appsink's callback and
// the bus's sync handler run on GStreamer's streaming threads and hand what
// they see, under one mutex, to the thread waiting in next().
#include "FrameSource.h"

#include "GstSupport.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace lumaport::video {

namespace {

const char kSinkName[] = "lumaport-frames";

QString endedDescription(const QString &description)
{
    // The converter takes whatever the source gives (colour, grey, any size,
    // interlaced or not) to grey of the same size.
    return description +
           QStringLiteral(" ! videoconvert ! video/x-raw,format=GRAY8 ! appsink name=%1")
               .arg(QLatin1String(kSinkName));
}

// The sample's picture as a Frame; nullopt when its caps or memory cannot
// be read as grey video.
std::optional<Frame> frameOf(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_GRAY8)
        return std::nullopt;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ))
        return std::nullopt;
    const int width = GST_VIDEO_FRAME_WIDTH(&mapped);
    const int height = GST_VIDEO_FRAME_HEIGHT(&mapped);
    const auto *data = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
    Frame frame;
    frame.image = QImage(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.image.scanLine(y), data + qsizetype(y) * stride, std::size_t(width));
    gst_video_frame_unmap(&mapped);
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        frame.ptsNs = std::int64_t(GST_BUFFER_PTS(buffer));
    frame.interlaced = GST_VIDEO_INFO_IS_INTERLACED(&info);
    return frame;
}

} // namespace

struct FrameSource::Pipeline
{
    GstElement *pipeline = nullptr;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Frame> latest; // not yet taken
    QString failure;             // the pipeline's error, once it has one
    bool ended = false;          // end of stream
    bool cancelled = false;      // cancel(): next() returns at once

    ~Pipeline()
    {
        if (pipeline) {
            // Joins the streaming threads: no callback runs after this.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (GstBus *bus = gst_element_get_bus(pipeline)) {
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
            }
            gst_object_unref(pipeline);
        }
    }

    static GstFlowReturn newSample(GstAppSink *sink, gpointer self)
    {
        auto *pipeline = static_cast<Pipeline *>(self);
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        std::optional<Frame> frame = frameOf(sample);
        gst_sample_unref(sample);
        if (frame) {
            const std::lock_guard lock(pipeline->mutex);
            pipeline->latest = std::move(frame);
        }
        pipeline->arrived.notify_all();
        return GST_FLOW_OK;
    }

    static GstBusSyncReply busMessage(GstBus *, GstMessage *message, gpointer self)
    {
        auto *pipeline = static_cast<Pipeline *>(self);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const QString text = busErrorText(message);
            const std::lock_guard lock(pipeline->mutex);
            // The first error is the cause; those after it are its echoes.
            if (pipeline->failure.isEmpty())
                pipeline->failure = text;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            const std::lock_guard lock(pipeline->mutex);
            pipeline->ended = true;
        } else {
            gst_message_unref(message);
            return GST_BUS_DROP;
        }
        pipeline->arrived.notify_all();
        // Nobody runs a main loop on this bus: nothing is left queued on it.
        // A message dropped here is ours to unref: each holds its element,
        // and one left would keep the whole pipeline alive after its end (a
        // shared-memory reader still connected, holding the frames sent to it).
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

bool videoCaptureAvailable()
{
    return true;
}

QString videoNotInThisBuild()
{
    return QStringLiteral("video capture is not in this build");
}

FrameSource::FrameSource(QString description) : m_description(std::move(description)) {}

FrameSource::~FrameSource() = default;

QString FrameSource::checkDescription(const QString &description)
{
    if (description.trimmed().isEmpty())
        return QStringLiteral("an empty video source description");
    QString why;
    GstElement *pipeline = parsePipeline(endedDescription(description), &why);
    if (!pipeline)
        return why;
    gst_object_unref(pipeline);
    return {};
}

bool FrameSource::start()
{
    m_pipeline.reset();
    m_error.clear();
    m_ended = false;
    if (const QString why = checkDescription(m_description); !why.isEmpty()) {
        m_error = QStringLiteral("video source '%1': %2").arg(m_description, why);
        return false;
    }
    QString why;
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = parsePipeline(endedDescription(m_description), &why);
    if (!pipeline->pipeline) {
        m_error = QStringLiteral("video source '%1': %2").arg(m_description, why);
        return false;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline->pipeline), kSinkName);
    // Only the newest frames are of use: a caller that takes none for a while
    // finds the latest, and a slow one never holds the source back.
    g_object_set(sink, "max-buffers", 1U, "drop", TRUE, nullptr);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = &Pipeline::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, pipeline.get(), nullptr);
    gst_object_unref(sink);
    GstBus *bus = gst_element_get_bus(pipeline->pipeline);
    gst_bus_set_sync_handler(bus, &Pipeline::busMessage, pipeline.get(), nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const std::lock_guard lock(pipeline->mutex);
        m_error = QStringLiteral("video source '%1': %2")
                      .arg(m_description, pipeline->failure.isEmpty()
                                              ? QStringLiteral("the pipeline would not start")
                                              : pipeline->failure);
        return false;
    }
    m_pipeline = std::move(pipeline);
    return true;
}

std::optional<Frame> FrameSource::next(std::chrono::steady_clock::time_point deadline)
{
    if (!m_pipeline) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("video source '%1': not started").arg(m_description);
        m_ended = true;
        return std::nullopt;
    }
    const auto asked = std::chrono::steady_clock::now();
    std::unique_lock lock(m_pipeline->mutex);
    m_pipeline->arrived.wait_until(lock, deadline, [this] {
        return m_pipeline->latest || !m_pipeline->failure.isEmpty() || m_pipeline->ended ||
               m_pipeline->cancelled;
    });
    if (m_pipeline->cancelled) {
        m_ended = true;
        m_error = QStringLiteral("video source '%1': stopped").arg(m_description);
        return std::nullopt;
    }
    if (m_pipeline->latest) {
        std::optional<Frame> frame = std::move(m_pipeline->latest);
        m_pipeline->latest.reset();
        return frame;
    }
    m_ended = !m_pipeline->failure.isEmpty() || m_pipeline->ended;
    if (!m_pipeline->failure.isEmpty())
        m_error = QStringLiteral("video source '%1': %2").arg(m_description, m_pipeline->failure);
    else if (m_pipeline->ended)
        m_error = QStringLiteral("video source '%1' ended: no more pictures").arg(m_description);
    else
        m_error =
            QStringLiteral("no picture from '%1' within %2 ms")
                .arg(m_description)
                .arg(std::max<qint64>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(deadline - asked).count()));
    return std::nullopt;
}

void FrameSource::cancel()
{
    if (!m_pipeline)
        return;
    {
        const std::lock_guard lock(m_pipeline->mutex);
        m_pipeline->cancelled = true;
    }
    m_pipeline->arrived.notify_all();
}

bool FrameSource::ended() const
{
    return m_ended;
}

QString FrameSource::error() const
{
    return m_error;
}

} // namespace lumaport::video
