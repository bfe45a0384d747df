// The command line's face over a bench session: it owns the session, sends a
// step and waits as the step says, hands the reader's bytes to stdout and
// turns the end of receiving into an exit status. Messages go to stderr.
#pragma once

#include "core/BenchSession.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"
#include "sequence/PictureShelf.h"
#include "sequence/SentScreen.h"
#include "sequence/StepReport.h"
#include "sequence/Steps.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace lumaport::video {
class FrameSource;
}

namespace lumaport {
class StopSignals;
}

namespace lumaport::cli {

class OperatorQuestions;
class RememberedGrid;

// A bench of one board of a station: its device, where its messages go
// and its font uploads' percentages. Nothing of it reaches stdout or stderr
// by itself: the station tells it all.
struct BoardSetup
{
    QString device;
    MessagePresenter *messages = nullptr;
    std::function<void(int percent)> uploadProgress;
    // Where an ask step asks the operator (nullptr: it fails), and the
    // fixture's number its questions name (0: the only one).
    OperatorQuestions *questions = nullptr;
    int fixture = 0;
    // The fixture's picture source, a GStreamer source description (its
    // grabber's); empty: none, and a screen check fails.
    QString video = {};
    // Where a screen check keeps its pictures, and the name they take (the
    // board's record's id).
    PictureShelf pictures = {};
    QString picturesName = {};
    // The fixture's name as its record shows it (its port's by-id name),
    // for a screen check's --calibration DIR.
    QString fixtureName = {};
    // The grid the fixture's last check found, kept by the station across
    // its boards (nullptr: the bench keeps its own, for its board's checks).
    RememberedGrid *grid = nullptr;
};

// How a sequence of steps ended.
struct SequenceEnd
{
    int status = kExitDone; // as the exit status of a run on one port
    std::size_t done = 0;   // steps done before the one that failed
    // Why it ended before its first step: the port did not open.
    std::string reason;
};

class Bench final : public ReceivedBytesConsumer
{
public:
    // Names the session's port: COM1, COM2 or what --port says (a device,
    // a by-id name or its prefix). Throws UsageError for a name that fits no
    // port. A stop signal ends any wait.
    Bench(const GlobalOptions &options, StopSignals &stopSignals);
    // A board's bench, on the thread that makes it, which then owns it (its
    // reader hands its bytes to that thread). options is kept; --quiet and
    // --json should be set in it so that nothing is printed and replies
    // are kept.
    Bench(const GlobalOptions &options, StopSignals &stopSignals, const BoardSetup &board);
    ~Bench() override;

    // Where /dev and /sys are: "/" but for tests ($LUMAPORT_PORTS_ROOT).
    static QString portsRoot();
    // The /dev/serial/by-id folder under portsRoot().
    static std::string byIdFolder();

    BenchSession &session() { return m_session; }
    MessagePresenter &messages() { return m_messages; }
    bool quiet() const { return m_options.quiet; }
    bool json() const { return m_options.json; }
    // A run that keeps records keeps the start of each step's reply too
    // (kKeptReplyBytes), where only --json kept it.
    void keepReplies() { m_keepReplies = true; }
    static constexpr qsizetype kKeptReplyBytes = 8192;

    // Where an ask step asks (nullptr: it fails, the port fine), and the
    // fixture's number its questions give (0 when it is the only one).
    void setQuestions(OperatorQuestions *questions, int fixture = 0)
    {
        m_questions = questions;
        m_fixture = fixture;
    }

    // The source a screen check takes its picture from (a GStreamer source
    // description), started at the first check and kept for the board's
    // other checks; empty: none.
    void setVideo(const QString &description);
    // Where a screen check's pictures go, and the name they take.
    void setPictures(const PictureShelf &shelf, const QString &name)
    {
        m_pictures = shelf;
        m_picturesName = name;
    }
    // The fixture's name, as a screen check's --calibration DIR finds its
    // grid by it.
    void setFixtureName(const QString &name) { m_fixtureName = name; }
    // The board's model of what it was sent since its sequence began.
    const SentScreen &sentScreen() const { return m_sent; }

    // Says which device a command without --port uses, once.
    void nameThePort();

    // A listen's way with --json: one JSON object a run of received bytes,
    // the device's comings and goings as objects of their own.
    void setRunObjects(bool on) { m_runObjects = on; }

    // Start, as the window's button: the port opens and unread input is
    // dropped; the reader's bytes go to stdout from now on, as they are, in
    // hex, or as objects (setRunObjects()).
    Outcome startListening(bool hex);

    // With reconnecting on, a device absent at the start is waited for as
    // one that went away would be: said once on stderr (and as a JSON
    // object), until it appears, a signal, a failed stdout or limitMs (-1:
    // none). True when it is there.
    bool waitForDevice(int limitMs);

    // Runs the reader's hand-offs until what await asks for (its timeout,
    // its silence, its text), a signal, a failed port or a failed stdout;
    // then Stop. A wait for --until's text that ends without it is status
    // 4, said on stderr.
    int listen(const Await &await);

    // Stop: what the reader still holds is printed, then the port is closed.
    // Returns the exit status receiving ended with.
    int stop();

    // Sends a step and waits as it says, then judges the reply as the
    // step's verdict says (a measurement that fails rejects the step). The
    // port is open already (run, or a step that waits), or opens and closes
    // for the step alone. attempt is the try's number, kept with its
    // measurements.
    StepResult execute(const Step &step, int attempt = 1);

    // execute(), and again while it fails in a way worth trying again
    // (worthRetrying()), up to the step's --retries: the last try's result,
    // the tries before it in its earlier.
    StepResult run(const Step &step);

    // Runs steps in one open of the port, the first that fails ending
    // them; each step's result goes to stepEnded as soon as it is known,
    // with the step's index (the steps done before it, until one failed).
    // With keepGoing, a step that timed out or whose reply failed its
    // verdict does not end them: the rest still run (a failed port or a
    // signal still ends them), and the end is the first failure's. What the
    // chip says goes to stdout as it came, or as the received-data pane
    // shows it when stdout is a terminal.
    SequenceEnd runSequence(
        const std::vector<Step> &steps,
        const std::function<void(const Step &, const StepResult &, std::size_t index)> &stepEnded,
        bool keepGoing = false);

    // Prints a step's JSON object, one line, with --json.
    void report(const Step &step, const StepResult &result);
    // With --json, a listen's event as an object of its own: its time, the
    // event ("gone", "back", "absent", "present", "failed"), the device and
    // fields.
    void reportEvent(const char *event, std::int64_t msecsSinceEpoch, QJsonObject fields = {});

private:
    // Runs hand-offs until what await asks for: true when --until's text came
    // (or nothing was awaited), false at the timeout without it. A signal, a
    // failed port or a failed stdout end it too.
    bool waitFor(const Await &await);
    // A screen check: the settled picture against the model, its
    // measurements and, when it failed or keeps them, its pictures.
    void checkScreen(const Step &step, int attempt, StepResult &result);

    void takeReceivedBytes(ReceivedRun received) override;
    void receivingFailed() override;
    void deviceGone(std::int64_t msecsSinceEpoch) override;
    void deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs) override;
    void replugMayDiffer(const std::string &text, std::int64_t msecsSinceEpoch) override;

    const GlobalOptions &m_options;
    CliPresenter m_messages;
    std::function<void(int percent)> m_uploadProgress;
    // Before the session, which tells it every write.
    SentScreen m_sent;
    BenchSession m_session;
    QEventLoop m_loop;
    std::optional<ReceivedOutput> m_output;
    // What a step keeps of the bytes that arrive while it runs: the whole
    // reply for --json, which prints it, its start for a record; for
    // --until, only the bytes a match could still begin with. A listen keeps
    // nothing.
    QByteArray m_stepBytes; // the reply, with --json or a record
    bool m_keepReplies = false;
    bool m_keepStepReply = false; // this step's: a record's, or its verdict's
    QElapsedTimer m_sinceSent;    // from the step's last byte sent
    qint64 m_untilSeenNs = -1;    // when --until's text came, after m_sinceSent
    const QByteArray *m_stepUntil = nullptr;
    QByteArray m_untilTail; // the last bytes, fewer than --until's text
    bool m_untilSeen = false;
    bool m_inStep = false;
    bool m_waitingForUntil = false;
    QTimer *m_idle = nullptr;
    bool m_failed = false;
    bool m_named = false;
    bool m_runObjects = false; // a listen's runs as JSON objects
    OperatorQuestions *m_questions = nullptr;
    int m_fixture = 0;
    QString m_device;  // as an ask step's question names it
    QString m_boardId; // what a --names-board step's reply said, for ask
    QString m_video;
    // The source, started as a sequence with a check begins (m_starting,
    // on a thread of its own) or by the first check.
    std::unique_ptr<video::FrameSource> m_source;
    std::future<std::unique_ptr<video::FrameSource>> m_starting;
    PictureShelf m_pictures;
    QString m_picturesName;
    QString m_fixtureName;
    // The grid a check found, tried first by the next (the station's for the
    // fixture, or the bench's own).
    std::unique_ptr<RememberedGrid> m_ownGrid;
    RememberedGrid *m_grid = nullptr;
};

} // namespace lumaport::cli
