/*
 * Finds out whether a fixture has a board, by its port or by its answer to a probe. portsThere()
 * looks once at the ports it is given. BoardProbe::until() blocks its thread and repeats the probe
 * step until the answer turns as asked or the station ends. The probe object keeps references to
 * all it is given, so those must outlive it.
 */
#include "NextBoards.h"

#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"
#include "serial/PortDevices.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace lumaport::cli {

namespace {

// A probe's messages: none is news.
class SilentMessages final : public MessagePresenter
{
public:
    void present(const Message &) override {}
};

} // namespace

std::vector<StationPort> portsThere(const StationPorts &present)
{
    std::vector<StationPort> there;
    // A COM port counts as there by its name alone; any other needs its device file.
    for (const StationPort &port : present.ports)
        if (comPortNumber(port.name.toStdString()) != 0 || QFileInfo::exists(port.device))
            there.push_back(port);
    return there;
}

BoardProbe::BoardProbe(const GlobalOptions &options, StopSignals &stopSignals, const Step &probe,
                       const std::atomic<bool> &ending)
    : m_options(options), m_stopSignals(stopSignals), m_probe(probe), m_ending(ending)
{
}

std::optional<QByteArray> BoardProbe::until(const QString &device, bool answered) const
{
    SilentMessages silent;
    // A copy, so that silencing the probe leaves the shared options alone.
    GlobalOptions options = m_options;
    options.quiet = true;
    options.json = true;
    Bench bench(options, m_stopSignals,
                BoardSetup{.device = device, .messages = &silent, .uploadProgress = {}});
    const std::vector<Step> probe{m_probe};
    auto ending = [this] { return StopSignals::caught() || m_ending || Stdout::failed(); };
    while (!ending()) {
        QElapsedTimer clock;
        clock.start();
        QByteArray reply;
        bench.runSequence(probe, [&](const Step &, const StepResult &result, std::size_t) {
            if (exitStatusFor(result) == kExitDone)
                reply = result.received;
        });
        // A reply is wanted when answered is true, none when it is false; an empty successful
        // reply counts as none. Ending is checked again because a probe cut short by a stop looks
        // like a board taken away.
        if (!reply.isEmpty() == answered && !ending())
            return reply;
        // Waits out the rest of the period: after a probe of 300 ms another 200 ms, in short
        // sleeps so that a stop is noticed soon.
        while (clock.elapsed() < kProbeEveryMs && !ending())
            QThread::msleep(20);
    }
    return std::nullopt;
}

} // namespace lumaport::cli
