// lumaport-sim's video: the screen model as the chip's video would reach a
// grabber (picture/AnalogPicture), sent into the user's GStreamer sink
// (video/FrameSink) by a thread of its own at the standard's frame rate, so
// that the event loop keeps serving the line meanwhile. The event loop hands
// it the screen as it now shows; the thread draws every frame from the
// latest one it was handed.
#pragma once

#include "SimOptions.h"
#include "screen/ChipScreen.h"
#include "video/FrameSink.h"

#include <QByteArrayView>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumaport::sim {

class VideoOut
{
public:
    // told gets, on the thread of context's event loop, what the stream has
    // to say after the start: a new source description when the frame's
    // size changes, a sink that fails (once).
    VideoOut(VideoSettings settings, const ScreenGeometry &geometry, QObject *context,
             std::function<void(const QString &line)> told);
    ~VideoOut(); // stops the thread, then ends the stream

    // Starts the sink with the first frame's format and the thread; "" or
    // why it could not (GStreamer's words).
    QString start();
    // The description that reads the stream back; empty when no such
    // description is known for the sink.
    QString readBack() const;

    // An event of the decoder, as the screen model takes it.
    void apply(const SimEvent &event) { m_changed = m_model.apply(event) || m_changed; }
    // The screen as it now shows, with the open text run written at the
    // cursor: the frames from now on show it (not with the fault frozen).
    void show(QByteArrayView openText);

    // The stream's format for a frame of this size: 576 lines at 25 frames a
    // second, anything else (480 lines) at 29.97.
    static video::FrameSink::Format formatOf(QSize frameSize);

private:
    void run();
    QImage draw(const ChipScreen &screen, int frameIndex) const;
    void tell(const QString &line);

    VideoSettings m_settings;
    ChipScreen m_model; // the event loop's
    bool m_changed = true;
    QObject *m_context;
    std::function<void(const QString &)> m_told;
    std::unique_ptr<video::FrameSink> m_sink; // the thread's, once started
    QString m_readBack;                       // for the first frame's format

    std::mutex m_mutex;
    std::condition_variable m_wake;
    ChipScreen m_shown; // the thread's copy, under m_mutex
    bool m_stop = false;
    QImage m_first; // the first frame, drawn by start(): what frozen keeps
    std::thread m_thread;
};

} // namespace lumaport::sim
