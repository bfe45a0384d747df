// SIGUSR1 as the simulator's plug: each one pulls the line out or puts it
// back in. The handler only writes to a pipe; a socket notifier on the pipe
// brings the request to the event loop's thread, where the line is changed.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace lumaport::sim {

class PlugSignal : public QObject
{
    Q_OBJECT
public:
    // Catches SIGUSR1 from now on; one object at a time.
    PlugSignal();
    // Puts back what SIGUSR1 did before.
    ~PlugSignal() override;
    PlugSignal(const PlugSignal &) = delete;
    PlugSignal &operator=(const PlugSignal &) = delete;

    // False when the pipe or the handler could not be set up.
    bool ready() const { return m_ready; }

signals:
    // On the owner's thread, once per signal.
    void toggled();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_ready = false;
};

} // namespace lumaport::sim
