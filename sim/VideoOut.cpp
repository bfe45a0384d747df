/*
 * Paces and feeds a GStreamer stream from a screen model that another thread keeps changing.
 * start() draws the first frame, opens the sink in that frame's format and starts the thread,
 * which from then on is the sink's one user. The event loop keeps m_model and m_changed to itself,
 * and show() passes a finished copy over in m_shown under m_mutex. run() copies it under the same
 * lock, then draws and pushes with the lock released, so a slow sink does not hold up show().
 */
#include "VideoOut.h"

#include "picture/AnalogPicture.h"

#include <QMetaObject>

namespace lumaport::sim {

using lumaport::picture::VideoFault;

namespace {

constexpr int kPalLines = 576;

} // namespace

VideoOut::VideoOut(VideoSettings settings, const ScreenGeometry &geometry, QObject *context,
                   std::function<void(const QString &)> told)
    : m_settings(std::move(settings)), m_model(geometry), m_context(context),
      m_told(std::move(told)), m_shown(geometry)
{
}

// The flag is set under the mutex so that run() cannot test it, miss the change and then sleep
// through the notification. The thread is not joinable when start() failed or was not called.
VideoOut::~VideoOut()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

video::FrameSink::Format VideoOut::formatOf(QSize frameSize)
{
    if (frameSize.height() == kPalLines)
        return {.size = frameSize, .rateNum = 25, .rateDen = 1, .interlaced = true};
    // Kept as a fraction because 29.97 is itself rounded: 30 frames take 1.001 seconds.
    return {.size = frameSize, .rateNum = 30000, .rateDen = 1001, .interlaced = true};
}

QImage VideoOut::draw(const ChipScreen &screen, int frameIndex) const
{
    return lumaport::picture::analogFrame(screen, m_settings.analog, m_settings.fault, frameIndex);
}

QString VideoOut::start()
{
    // Drawn before the sink exists, as its size decides the sink's format.
    m_first = draw(m_model, 0);
    m_sink = std::make_unique<video::FrameSink>(m_settings.sink, formatOf(m_first.size()));
    if (!m_sink->start())
        return m_sink->error();
    // Asked before the thread takes over the sink, so readBack() can answer without a lock.
    m_readBack = m_sink->readBackDescription();
    m_changed = false;
    m_shown = m_model;
    m_thread = std::thread([this] { run(); });
    return {};
}

QString VideoOut::readBack() const
{
    return m_readBack;
}

void VideoOut::show(QByteArrayView openText)
{
    // Nothing new to show: the thread keeps the copy it has.
    if (!m_changed && openText.isEmpty())
        return;
    // The open text goes into a copy so that it does not stay in m_model: a run shown as "AB" and
    // then as "ABC" would otherwise read "ABABC".
    ChipScreen shown = m_model;
    shown.write(openText);
    m_changed = false;
    // Locked this late, the thread waits for a move at most, not for the copying and writing.
    const std::lock_guard lock(m_mutex);
    m_shown = std::move(shown);
}

void VideoOut::tell(const QString &line)
{
    // The call carries its own copies of told and line, so it may still run after this object is
    // gone.
    QMetaObject::invokeMethod(
        m_context, [told = m_told, line] { told(line); }, Qt::QueuedConnection);
}

void VideoOut::run()
{
    using Clock = std::chrono::steady_clock;
    // Each frame is due at its own time from the start of its format, so
    // that the rate holds over a long run: 29.97 frames a second is 1001/30000
    // of a second a frame, never rounded to a whole millisecond.
    video::FrameSink::Format format = m_sink->format();
    Clock::time_point formatStart = Clock::now();
    long long framesInFormat = 0;
    bool failing = false;
    for (int frameIndex = 0;; ++frameIndex) {
        const auto due = formatStart + std::chrono::nanoseconds(framesInFormat * 1'000'000'000LL *
                                                                format.rateDen / format.rateNum);
        ChipScreen screen;
        {
            std::unique_lock lock(m_mutex);
            // True means stop; a wake-up without m_stop goes back to waiting, and false means that
            // the frame is due.
            if (m_wake.wait_until(lock, due, [this] { return m_stop; }))
                return;
            screen = m_shown;
        }
        // Counted before the fault is looked at: without a picture the loop would otherwise keep
        // the same due time and spin.
        ++framesInFormat;
        // A frame that came too late is not made up for: the next is due a
        // frame's time from now.
        if (Clock::now() - due > std::chrono::milliseconds(200)) {
            // At 25 frames a second the next frame is now due in 40 ms. A delay of up to 200 ms
            // keeps the old schedule, and the frames behind it follow without a wait until they
            // have caught up.
            formatStart = Clock::now();
            framesInFormat = 1;
        }
        if (m_settings.fault == VideoFault::NoPicture)
            continue; // the pipeline runs, no frame goes in
        const QImage frame =
            m_settings.fault == VideoFault::Frozen ? m_first : draw(screen, frameIndex);
        if (frame.size() != format.size) {
            // Taken over even if the sink then refuses it, so that setFormat is not tried again at
            // every frame of this size.
            format = formatOf(frame.size());
            formatStart = Clock::now();
            framesInFormat = 1;
            if (m_sink->setFormat(format)) {
                const QString readBack = m_sink->readBackDescription();
                tell(QStringLiteral("lumaport-sim: video now %1 x %2 at %3 frames a second%4")
                         .arg(format.size.width())
                         .arg(format.size.height())
                         .arg(double(format.rateNum) / format.rateDen, 0, 'g', 4)
                         .arg(readBack.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (use --video '%1')").arg(readBack)));
            }
        }
        const bool pushed = m_sink->push(frame);
        if (!pushed && !failing)
            tell(QStringLiteral("lumaport-sim: video stopped: %1").arg(m_sink->error()));
        // A push that succeeds clears this, so a run of failures is told once and a later run is
        // told again.
        failing = !pushed;
    }
}

} // namespace lumaport::sim
