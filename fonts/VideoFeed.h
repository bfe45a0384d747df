// The captured picture the font editor shows beside its preview: a video
// source (video/FrameSource) read on a thread of its own, each new frame
// handed to the window's thread through a queued signal. No widget here.
#pragma once

#include "video/FrameSource.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumaport::fonts {

class VideoFeed : public QObject
{
    Q_OBJECT
public:
    // quiet: how long without a frame before the feed says so (it keeps
    // waiting for one all the same).
    explicit VideoFeed(QString description,
                       std::chrono::milliseconds quiet = std::chrono::seconds(5),
                       QObject *parent = nullptr);
    ~VideoFeed() override; // stop()

    // Starts the source and the thread that reads it. False when the source
    // will not start: problem() has been told why.
    bool start();
    // Ends the reading at once, whatever the source is doing, and joins the
    // thread; no signal is emitted after it returns. Idempotent.
    void stop();

    const QString &description() const { return m_description; }

signals:
    // A new frame (Format_Grayscale8, as the source gave it).
    void frame(const QImage &image);
    // What is wrong with the source, in its words: "no picture from ...
    // within N ms" (the feed keeps waiting), or the pipeline's failure (the
    // feed has ended).
    void problem(const QString &text);

private:
    void run();

    QString m_description;
    std::chrono::milliseconds m_quiet;
    video::FrameSource m_source;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace lumaport::fonts
