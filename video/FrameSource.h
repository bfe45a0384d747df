// Pictures from a video source: a GStreamer source pipeline description of
// the user's (a grabber's v4l2src, "filesrc ... ! decodebin", a still
// picture's "... ! imagefreeze", a stream on loopback), which the program
// ends in a grey converter and an appsink of its own. Frames come as the
// source gives them: any size, interlaced or not, from colour or grey, a new
// size whenever the source changes it. Every wait ends at the caller's
// deadline; nothing here sleeps.
#pragma once

#include "Frame.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace lumaport::video {

// False on a build without video capture (the Windows build).
bool videoCaptureAvailable();
// What such a build says for the capture ("... not in this build").
QString videoNotInThisBuild();

// One source pipeline, started by start() and stopped by its destruction.
// The pipeline runs on GStreamer's threads; next() may be called from any one
// thread at a time.
class FrameSource
{
public:
    explicit FrameSource(QString description);
    ~FrameSource(); // stops the pipeline
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;

    // Empty when description parses as a source pipeline that the program
    // can end in its own sink, else GStreamer's own message (so a sequence
    // is refused before any board). Starts nothing.
    static QString checkDescription(const QString &description);

    // Builds and starts the pipeline. False when it cannot be built or
    // started: error() says why, in the pipeline's own words. A source that
    // fails later says so through next().
    bool start();

    // The newest frame that arrived since the last one taken, waiting for
    // one until deadline. nullopt when none came by then ("no picture from
    // 'DESC' within N ms"), when the pipeline failed (its own message) or
    // when the stream ended: error() says which.
    std::optional<Frame> next(std::chrono::steady_clock::time_point deadline);

    // From any thread but while start() runs: a next() that waits returns
    // at once, and every one after it too, nullopt, error() saying the
    // source was stopped. For a reader's thread that must end now (a window
    // closing).
    void cancel();

    // True once no frame will ever come: the pipeline failed or its stream
    // ended (not a mere deadline passed), or cancel() was called.
    bool ended() const;

    QString error() const;
    const QString &description() const { return m_description; }

private:
    struct Pipeline;
    QString m_description;
    std::unique_ptr<Pipeline> m_pipeline;
    QString m_error; // start()'s failure, or the last one next() met
    bool m_ended = false;
};

} // namespace lumaport::video
