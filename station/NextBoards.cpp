#include "NextBoards.h"

#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"
#include "serial/PortDevices.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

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
    for (const StationPort &port : present.ports)
        if (comPortNumber(port.name.toStdString()) != 0 || QFileInfo::exists(port.device))
            there.push_back(port);
    return there;
}

#ifndef _WIN32
EnterKey::EnterKey(std::function<void()> pressed, std::function<void()> ended)
    : m_notifier(std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                     [this, pressed = std::move(pressed), ended = std::move(ended)] {
                         char buffer[256];
                         const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                         if (got > 0 && std::memchr(buffer, '\n', std::size_t(got))) {
                             pressed();
                         } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                             // End of input: no next board will be asked for.
                             m_notifier->setEnabled(false);
                             ended();
                         }
                     });
}
#else
EnterKey::EnterKey(std::function<void()>, std::function<void()>) {}
#endif

EnterKey::~EnterKey() = default;

BoardProbe::BoardProbe(const GlobalOptions &options, StopSignals &stopSignals, const Step &probe,
                       const std::atomic<bool> &ending)
    : m_options(options), m_stopSignals(stopSignals), m_probe(probe), m_ending(ending)
{
}

std::optional<QByteArray> BoardProbe::until(const QString &device, bool answered) const
{
    SilentMessages silent;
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
        if (!reply.isEmpty() == answered && !ending())
            return reply;
        while (clock.elapsed() < kProbeEveryMs && !ending())
            QThread::msleep(20);
    }
    return std::nullopt;
}

} // namespace lumaport::cli
