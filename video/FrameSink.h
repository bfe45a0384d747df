// Pictures into a video sink: lumaport-sim's screen as the chip's video
// would reach a grabber, pushed into "appsrc ! videoconvert ! SINK", where
// SINK is the user's GStreamer sink description (shared memory, a loopback
// stream, a file). Pushing never blocks: a sink that does not keep up, or
// waits for a reader, loses frames, as a live picture does.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace lumaport::video {

class FrameSink
{
public:
    struct Format
    {
        QSize size;
        int rateNum = 25, rateDen = 1;
        bool interlaced = true; // both fields woven in each frame
    };

    FrameSink(QString sinkDescription, Format format); // appsrc ! videoconvert ! <sinkDescription>
    ~FrameSink();                                      // ends the stream and stops the pipeline
    FrameSink(const FrameSink &) = delete;
    FrameSink &operator=(const FrameSink &) = delete;

    // Builds and starts the pipeline; false: error() says why, in
    // GStreamer's own words (a description that does not parse too).
    bool start();
    QString error() const;

    // Sends one frame, Grayscale8 of the format's size; false (error() says
    // why) when it is of another size or the pipeline has failed.
    bool push(const QImage &frame);

    // The frames that follow are of format (a chip switched to the other
    // standard): the stream's caps change. A reader whose description names
    // the old caps (shared memory) must be given the new readBackDescription().
    // False when the pipeline has failed or format has no size or rate.
    bool setFormat(const Format &format);

    // The source description that reads this sink back, for "lumaport-sim:
    // video ... (use --video '...')": for "shmsink socket-path=P",
    // "shmsrc socket-path=P is-live=true ! video/x-raw,format=GRAY8,width=...,
    // height=...,framerate=...[,interlace-mode=interleaved]"; for udpsink and
    // tcpserversink of a raw stream (rtpvrawpay, gdppay) the matching source.
    // Empty when the sink is none of those.
    QString readBackDescription() const;

    const QString &sinkDescription() const { return m_sinkDescription; }
    const Format &format() const { return m_format; }

private:
    struct Pipeline;
    QString m_sinkDescription;
    Format m_format;
    std::unique_ptr<Pipeline> m_pipeline;
    QString m_error;
};

} // namespace lumaport::video
