// Reads the simulator's port on a thread of its own, so that the time of each
// arrival is taken when the bytes come, not when the event loop gets round to
// them (a screen to draw, a reply to write, a log line to flush).
//
// The thread waits in poll() for the port or for its stop pipe. Bytes it was
// waiting for are stamped with the moment poll() woke: the scheduler's wake-up
// and the system's hand-over are all that separate that from their arrival,
// well under kReadingTolerance on an idle machine. Bytes that were already there when it
// read (it was busy with the ones before) are stamped with the read and marked
// so: when they came is not known. Each arrival also says when the read
// before it began: none of its bytes had come then.
#pragma once

#include "screen/SimEvent.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumaport::sim {

class SimPort;

// How late the reading thread's stamps may be: its own wake-up, and the system
// handing the bytes over (a pseudo-terminal passes them on from a kernel
// worker, which a busy machine can hold up by a few milliseconds). The
// simulator reports a short silence between font blocks only when it is short
// by more than this.
inline constexpr std::chrono::milliseconds kReadingTolerance{10};

class PortReader : public QObject
{
    Q_OBJECT
public:
    struct Arrival
    {
        QByteArray bytes;
        SimTime at;           // watched: when the first byte woke the thread; else the read
        SimTime notBefore;    // none of them had come yet then: the read before began
        bool watched = false; // the thread was waiting for them
    };

    // Starts reading port at once. port must outlive the reader.
    explicit PortReader(SimPort &port);
    // Stops the thread and waits for it.
    ~PortReader() override;
    // Stops the thread and waits for it; what it took stays for take(), and
    // what it had not read yet stays on the port.
    void stop();
    PortReader(const PortReader &) = delete;
    PortReader &operator=(const PortReader &) = delete;

    // What arrived since the last call, in order.
    std::vector<Arrival> take();
    // Empty while the port reads; once it has failed or gone away, why (and
    // nothing more arrives).
    std::string failure();

signals:
    // On the owner's thread: take() has something, or the port failed.
    void arrived();

private:
    void run();
    void hand(Arrival arrival);
    void fail(std::string why);

    SimPort &m_port;
    int m_stop[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<Arrival> m_arrivals; // guarded by m_mutex
    std::string m_failure;           // guarded by m_mutex
    bool m_told = false;             // guarded by m_mutex: arrived() is on its way
    std::thread m_thread;
};

} // namespace lumaport::sim
