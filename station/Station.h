// lumaport-cli run on a station: one sequence on every port that --port
// names, at once, or, with --each, on each board as it is plugged into a
// fixture.
//
// Each board has its own thread, which owns its bench (session, reader and
// open of the port) and runs the sequence there: a font upload holds its
// thread for seconds, and the other boards go on meanwhile. A board that
// fails ends only its own sequence. The program's thread tells what the
// boards report, draws their progress and the summary, and on a stop signal
// waits until every board has stopped between two packets and put its port
// back as it was found.
#pragma once

#include "sequence/GlobalOptions.h"
#include "sequence/PictureShelf.h"
#include "sequence/Steps.h"
#include "station/FixtureVideo.h"

#include <vector>

namespace lumaport {
class StopSignals;
}

namespace lumaport::cli {

class LineRecords;
class OperatorQuestions;

// What tells a station loop that the next board is in its fixture.
enum class NextBoard
{
    // Its port appears (a USB adapter on the board, plugged in): the board
    // that ended must be pulled out first.
    Replug,
    // The operator presses Enter (a line on standard input); end of input
    // ends the loop once the boards running have ended.
    Enter,
    // The probe step, sent every kProbeEveryMs (NextBoards.h), is
    // answered: the board that ended must first stop answering (taken out
    // of the fixture). Its reply names the board.
    Probe,
};

struct StationSetup
{
    // Waits for boards to appear, one at a time per fixture, rather than
    // running on the ports there are now.
    bool each = false;
    // With each: ends after this many boards; 0 runs until a signal.
    int count = 0;
    // With each: how the next board is told from the last.
    NextBoard next = NextBoard::Replug;
    // With NextBoard::Probe: the step that asks a board for its name.
    Step probe;
    // A board's steps go on after one that timed out or failed its verdict
    // (--keep-going), so that its record holds every measurement.
    bool keepGoing = false;
    // Where ask steps ask the operator (the station's terminal or
    // --answers); nullptr when the steps do not ask.
    OperatorQuestions *questions = nullptr;
    // Each fixture's picture source, for a sequence's screen checks
    // (FixtureVideo.h), and where their pictures are kept.
    std::vector<VideoPairing> video;
    PictureShelf pictures;
};

// The probe a station loop sends when none is given: the chip's device id,
// answered within 400 ms, asked every half second.
inline constexpr const char *kDefaultProbe = "send \"get device id\" --until \"\\r\" --timeout 400";

// Runs the judged steps on the station's ports; returns the exit status: 0
// when every board passed, else the highest of theirs. Throws UsageError for
// a --port name that was refused. records, when given, keeps each board's
// record before the board is reported done; a record that cannot be kept
// fails its board.
int runStation(const GlobalOptions &options, StopSignals &stopSignals,
               const std::vector<Step> &steps, const StationSetup &setup,
               LineRecords *records = nullptr);

} // namespace lumaport::cli
