#include "VideoFeed.h"

namespace lumaport::fonts {

VideoFeed::VideoFeed(QString description, std::chrono::milliseconds quiet, QObject *parent)
    : QObject(parent), m_description(std::move(description)), m_quiet(quiet),
      m_source(m_description)
{
}

VideoFeed::~VideoFeed()
{
    stop();
}

bool VideoFeed::start()
{
    if (m_thread.joinable())
        return true;
    if (!m_source.start()) {
        emit problem(m_source.error());
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void VideoFeed::stop()
{
    m_stopping = true;
    m_source.cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void VideoFeed::run()
{
    // The signals cross to the window's thread queued: they reach the window
    // in order, on its own thread, and none after the feed is gone.
    while (!m_stopping) {
        if (const auto got = m_source.next(std::chrono::steady_clock::now() + m_quiet)) {
            emit frame(got->image);
            continue;
        }
        if (m_stopping)
            return;
        emit problem(m_source.error());
        if (m_source.ended())
            return;
    }
}

} // namespace lumaport::fonts
