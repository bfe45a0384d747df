// What tells a station loop that the next board is in its fixture
// (NextBoard in Station.h): the fixtures whose port is there (a board's
// adapter plugged in), Enter on standard input, or a probe the board
// answers. Each tells; the station decides which fixture takes a board.
#pragma once

#include "EnterKey.h"
#include "sequence/SerialPorts.h"
#include "sequence/Steps.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace lumaport {
class StopSignals;
}

namespace lumaport::cli {

struct GlobalOptions;

// How often a station loop looks for boards that appeared or went: a few
// times a second, which a person plugging a board in does not notice.
inline constexpr int kLookEveryMs = 250;

// How often a probe is sent to a fixture, answered or not.
inline constexpr int kProbeEveryMs = 500;

// The ports of present that are there now: a name that is no pattern stands
// for its port even while it is absent; COM1 and COM2 are always there.
std::vector<StationPort> portsThere(const StationPorts &present);

// NextBoard::Probe: the probe step sent every kProbeEveryMs to a fixture's
// board, on that board's thread, with nothing told (a fixture without a
// board fails its probe twice a second, which is the answer asked for, not
// news).
class BoardProbe
{
public:
    // ending: true once the station ends; it is read on the boards'
    // threads.
    BoardProbe(const GlobalOptions &options, StopSignals &stopSignals, const Step &probe,
               const std::atomic<bool> &ending);
    // Sends the probe until a board answers it (answered) or a probe goes
    // unanswered (!answered). Returns the reply; nullopt when the station
    // ends first, a signal comes or stdout fails.
    std::optional<QByteArray> until(const QString &device, bool answered) const;

private:
    const GlobalOptions &m_options;
    StopSignals &m_stopSignals;
    const Step &m_probe;
    const std::atomic<bool> &m_ending;
};

} // namespace lumaport::cli
