// The Windows build has no GStreamer: video capture and the virtual chip's
// video output are not in this build, and say so.
#include "FrameSink.h"
#include "FrameSource.h"

namespace lumaport::video {

// Empty, but it makes the nested type complete before the defaulted destructor below is compiled.
struct FrameSource::Pipeline
{
};

struct FrameSink::Pipeline
{
};

bool videoCaptureAvailable()
{
    return false;
}

QString videoNotInThisBuild()
{
    return QStringLiteral("video capture is not in this build");
}

FrameSource::FrameSource(QString description) : m_description(std::move(description)) {}

FrameSource::~FrameSource() = default;

// Any description gets the same text back, even a well-formed one; m_error is left untouched.
QString FrameSource::checkDescription(const QString &)
{
    return videoNotInThisBuild();
}

bool FrameSource::start()
{
    m_error = videoNotInThisBuild();
    return false;
}

// Returns at once whatever time point is passed, so a caller gets no pacing from this call.
std::optional<Frame> FrameSource::next(std::chrono::steady_clock::time_point)
{
    m_error = videoNotInThisBuild();
    return std::nullopt;
}

void FrameSource::cancel() {}

// True even before start(), so a loop that reads until the end stops straight away.
bool FrameSource::ended() const
{
    return true;
}

QString FrameSource::error() const
{
    return m_error;
}

FrameSink::FrameSink(QString sinkDescription, Format format)
    : m_sinkDescription(std::move(sinkDescription)), m_format(format)
{
}

FrameSink::~FrameSink() = default;

bool FrameSink::start()
{
    m_error = videoNotInThisBuild();
    return false;
}

// The format passed in is dropped: m_format keeps the constructor's value.
bool FrameSink::setFormat(const Format &)
{
    m_error = videoNotInThisBuild();
    return false;
}

bool FrameSink::push(const QImage &)
{
    m_error = videoNotInThisBuild();
    return false;
}

} // namespace lumaport::video
