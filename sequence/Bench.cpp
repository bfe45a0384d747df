// The command line's bench: sending a step, waiting as it says, and the
// reader's bytes on stdout.
#include "Bench.h"

#include "SerialPorts.h"
#include "StepText.h"
#include "base/HexText.h"
#include "base/OperatorTexts.h"
#include "chip/FontUpload.h"
#include "core/DeviceAwayText.h"
#include "program/StopSignals.h"
#include "sequence/OperatorQuestions.h"
#include "sequence/ScreenCheckRun.h"
#include "video/FrameSource.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>
#include <utility>

namespace lumaport::cli {

Bench::Bench(const GlobalOptions &options, StopSignals &stopSignals)
    : m_options(options),
      m_session(SessionSetup{.messages = &m_messages,
                             .devices = PortDevices::fromEnvironment(),
                             .program = kProgram,
                             .title = kProgram,
                             .byIdFolder = byIdFolder(),
                             .written = [this](const std::uint8_t *data, std::size_t size) {
                                 // What the session reports as written is recorded, and
                                 // checkScreen() later builds the expected screen from that
                                 // record.
                                 m_sent.sent(data, size);
                             }})
{
    QString name = options.port.value_or(QStringLiteral("COM1"));
    // A name that yields no COM number is looked up under portsRoot(). One that does goes to the
    // session unchanged, whether or not such a port exists.
    if (comPortNumber(name.toStdString()) == 0) {
        const ResolvedPort resolved = resolvePortName(name, portsRoot());
        if (!resolved.error.isEmpty())
            throw UsageError(resolved.error.toStdString());
        name = resolved.name;
    }
    m_session.setPortName(QFile::encodeName(name).toStdString());
    // A stop signal only quits a loop that is already running; quitting one before exec() has no
    // effect. Code that enters m_loop therefore tests StopSignals::caught() first, and asks it
    // again afterwards to learn why the loop ended.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &m_loop, &QEventLoop::quit);
}

Bench::Bench(const GlobalOptions &options, StopSignals &stopSignals, const BoardSetup &board)
    : m_options(options), m_uploadProgress(board.uploadProgress),
      m_session(SessionSetup{.messages = board.messages ? board.messages : &m_messages,
                             .devices = PortDevices::fromEnvironment(),
                             .program = kProgram,
                             .title = kProgram,
                             .byIdFolder = byIdFolder(),
                             .written = [this](const std::uint8_t *data, std::size_t size) {
                                 m_sent.sent(data, size);
                             }})
{
    // Set from the start, so nameThePort() prints nothing for a bench that was given its board.
    m_named = true;
    setVideo(board.video);
    setPictures(board.pictures, board.picturesName);
    setFixtureName(board.fixtureName);
    m_session.setPortName(QFile::encodeName(board.device).toStdString());
    m_device = board.device;
    m_grid = board.grid;
    setQuestions(board.questions, board.fixture);
    // Queued to this thread's loop: the signal comes on the program's main
    // thread.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &m_loop, &QEventLoop::quit);
}

QString Bench::portsRoot()
{
    // The variable moves the root under which ports are looked up; unset and empty both mean the
    // real root.
    const QString root = qEnvironmentVariable("LUMAPORT_PORTS_ROOT");
    return root.isEmpty() ? QStringLiteral("/") : root;
}

std::string Bench::byIdFolder()
{
    return QFile::encodeName(QDir::cleanPath(portsRoot() + QString::fromLatin1(kByIdFolder)))
        .toStdString();
}

// The same description keeps the source that is running, so a repeated call costs no new start.
void Bench::setVideo(const QString &description)
{
    if (description == m_video)
        return;
    // A start still under way belongs to the old description. It is waited for and its result
    // dropped, or checkScreen() would pick up the old source for the new description.
    if (m_starting.valid())
        m_starting.wait();
    m_starting = {};
    m_source.reset();
    m_video = description;
}

Bench::~Bench() = default;

void Bench::nameThePort()
{
    // Speaks at most once, and only when the user neither named a port nor asked for quiet.
    if (m_options.port || m_options.quiet || m_named)
        return;
    m_named = true;
    std::fprintf(stderr, "%s: %s is %s\n", kProgram, m_session.PortName().c_str(),
                 m_session.devicePath().c_str());
}

Outcome Bench::startListening(bool hex)
{
    nameThePort();
    // The output has to exist before receiving starts: takeReceivedBytes() prints plain bytes only
    // through it. stop() finishes and removes it.
    m_output.emplace(hex);
    const Outcome started = m_session.startReceiving(*this);
    if (!started.ok() && m_runObjects)
        reportEvent("failed", QDateTime::currentMSecsSinceEpoch(),
                    {{QStringLiteral("reason"), QString::fromStdString(portFailedText(started))}});
    return started;
}

// Returns at once when the device is there. Otherwise it polls until the device appears, limitMs
// runs out (a negative limit waits without end), a stop signal comes or the reader of stdout goes.
bool Bench::waitForDevice(int limitMs)
{
    const QString device = QFile::decodeName(m_session.devicePath().c_str());
    if (QFileInfo::exists(device))
        return true;
    nameThePort();
    std::fprintf(stderr, "%s: %s: absent, waiting for it to appear\n", kProgram,
                 m_session.devicePath().c_str());
    reportEvent("absent", QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer away;
    away.start();
    // As often as the session looks for a device that went away.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &m_loop, [&] {
        if (QFileInfo::exists(device) || Stdout::readerGone())
            m_loop.quit();
    });
    look.start(BenchSession::kReconnectInterval);
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    if (limitMs >= 0)
        total.start(limitMs);
    if (!StopSignals::caught())
        m_loop.exec();
    // Several things can end the loop, so the result comes from looking again, not from which of
    // them did. A device that appeared as a signal came still counts as not present, and no
    // "present" event is reported.
    const bool present = QFileInfo::exists(device) && !StopSignals::caught() && !Stdout::failed();
    if (present)
        reportEvent("present", QDateTime::currentMSecsSinceEpoch(),
                    {{QStringLiteral("absentMs"), away.elapsed()}});
    return present;
}

// Receives until the wait ends, then closes down. startListening() must have succeeded before, or
// waitFor() returns without waiting.
int Bench::listen(const Await &await)
{
    // Points into await, which belongs to the caller, so it is cleared again as soon as the wait
    // is over.
    m_stepUntil = await.until ? &*await.until : nullptr;
    m_untilTail.clear();
    m_untilSeen = false;
    const bool seen = waitFor(await);
    m_stepUntil = nullptr;
    const int stopped = stop();
    // A signal, a failed stdout or a failed port outranks the awaited text. With no text awaited
    // waitFor() returns true, so the timeout status is given only for a text that did not come.
    if (stopped != kExitDone || seen)
        return stopped;
    std::fprintf(stderr, "%s: the listen ended without \"%s\"\n", kProgram,
                 escapeControls(await.untilWritten).toLocal8Bit().constData());
    return kExitTimedOut;
}

int Bench::stop()
{
    // Copied first because m_failed is cleared for the next run before the status is chosen. A
    // signal comes first in that choice, then stdout, then the port.
    const bool failed = m_failed;
    m_session.stopReceiving();
    if (m_output)
        m_output->finish();
    m_output.reset();
    m_failed = false;
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    if (Stdout::failed())
        return kExitFailed;
    return failed ? kExitFailed : kExitDone;
}

namespace {

// The reply a verdict judges: what arrived up to the end of the awaited
// text, the bytes after it belong to what comes next.
QByteArray awaitedReply(const QByteArray &received, const Await &await)
{
    if (!await.until)
        return received;
    const qsizetype at = received.indexOf(*await.until);
    // With "OK" awaited and "v2 OK\r\n" received, at is 3 and the first 3 + 2 = 5 bytes, "v2 OK",
    // are judged. A text that is not found leaves the whole reply.
    return at < 0 ? received : received.first(at + await.until->size());
}

} // namespace

// Returns the last attempt, with the ones before it in its earlier list, oldest first.
StepResult Bench::run(const Step &step)
{
    StepResult result = execute(step, 1);
    std::vector<StepResult> earlier;
    // Attempts count from 1, so retries = 2 allows three: attempts 1 and 2 may be followed by
    // another, attempt 3 may not.
    while (result.attempt <= step.retries && worthRetrying(result)) {
        // Worked out before result is moved into the list.
        const int next = result.attempt + 1;
        earlier.push_back(std::move(result));
        result = execute(step, next);
    }
    result.earlier = std::move(earlier);
    return result;
}

// One attempt at a step: reset what takeReceivedBytes() collects, do the step's action, wait for
// its reply, then turn port, stdout and signal trouble into the outcome. Measures are judged last,
// and only for a reply that came in order and in time.
StepResult Bench::execute(const Step &step, int attempt)
{
    StepResult result;
    result.attempt = attempt;
    QElapsedTimer clock;
    clock.start();
    m_stepBytes.clear();
    // Outside JSON output a reply is kept only when somebody will use it, either the caller or the
    // step's own measures.
    m_keepStepReply = m_keepReplies || !step.verdict.measures.empty();
    // -1 means the awaited text has not been seen, as 0 could be a real time.
    m_untilSeenNs = -1;
    // Bytes may arrive while the step is still sending, and takeReceivedBytes() reads this clock,
    // so it has to be running by then.
    m_sinceSent.start(); // again once the step has sent
    // Set before anything is sent, so that a reply which comes during the sending counts;
    // waitFor() then finds m_untilSeen and returns at once.
    m_stepUntil = step.await.until ? &*step.await.until : nullptr;
    m_untilTail.clear();
    m_untilSeen = false;
    m_inStep = true;
    if (m_output)
        m_output->setHex(step.await.hex);
    const std::vector<std::uint8_t> bytes = step.bytes();
    switch (step.kind) {
    case Step::Kind::Send:
        result.outcome = step.lenient
                             ? m_session.SendCodeString(step.code)
                             : m_session.sendBytes(std::string_view(
                                   reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        break;
    case Step::Kind::Text:
        result.outcome = m_session.sendBytes(step.text);
        break;
    case Step::Kind::FontUpload: {
        Progress progress("font " + std::to_string(step.font), m_options.quiet);
        m_messages.setUploading(true);
        // Steps number fonts from 1 and the session from 0. The functions passed along show the
        // progress, stretch the pause after a block and tell the upload of a stop signal.
        const FontUploadResult upload = m_session.uploadFont(
            step.picture, step.font - 1,
            [&](int percent) {
                progress.show(percent);
                if (m_uploadProgress)
                    m_uploadProgress(percent);
            },
            // --pause lengthens the silence that follows the block's time
            // on the wire.
            [extra = std::chrono::milliseconds(step.pauseMs) -
                     kFontBlockPause](std::chrono::milliseconds pause) { sleepFor(pause + extra); },
            [] { return StopSignals::caught() != 0; });
        m_messages.setUploading(false);
        result.outcome = upload.outcome;
        if (upload.outcome.ok())
            progress.finish();
        else if (!upload.outcome.portFailed())
            // The port's reason has been said; what is left is how much of
            // the font went out. A block written is a block the adapter took:
            // the last may have been in its buffer still as it vanished.
            result.outcome.reason =
                incompleteFontText(step.font - 1, upload.blocksSent) + " to the adapter";
        // Counts whole blocks, each a row packet (2 + 64 + 1 = 67 bytes) and its block-number
        // packet (4 bytes): a full font of 48 blocks makes 48 x 71 = 3408 bytes.
        result.sent =
            std::size_t(upload.blocksSent) * std::size_t(kRowPacketSize + kBlockNumberPacketSize);
        break;
    }
    case Step::Kind::Ask: {
        verdict::Judged judged;
        // A question without a measure name is named after its line, such as ask_line_12, so that
        // its answer can still be told apart in the results.
        judged.measurement.name = step.askMeasure.isEmpty()
                                      ? QStringLiteral("ask_line_%1").arg(step.line)
                                      : step.askMeasure;
        judged.measurement.attempt = attempt;
        // The answer is recorded as a measurement that must equal "yes", which gives it the same
        // form as a measured reply. Its judgement is filled in by hand below.
        verdict::Validator yes;
        yes.kind = verdict::Validator::Kind::Equals;
        yes.value = QStringLiteral("yes");
        judged.validators.push_back(yes);
        const std::optional<bool> answer =
            m_questions
                ? m_questions->ask(m_fixture, m_device, m_boardId, step.question, step.askTimeoutMs)
                : std::nullopt;
        // Nobody to ask fails the step's outcome, no answer in time is a timeout, and "no" is a
        // rejection with the outcome still ok. Only the last two leave a measurement.
        if (!m_questions) {
            result.outcome = Outcome::failed(Outcome::Kind::WriteFailed,
                                             "there is no terminal to ask the operator on");
        } else if (!answer) {
            result.timedOut = true;
            judged.judgement.reason = QString::fromStdString(timedOutText(step));
        } else {
            judged.measurement.value = *answer ? QStringLiteral("yes") : QStringLiteral("no");
            judged.judgement.passed = *answer;
            if (!*answer) {
                judged.judgement.reason =
                    QStringLiteral("the operator answered no to ") + verdict::quoted(step.question);
                result.rejected = true;
                result.rejection = judged.judgement.reason.toStdString();
            }
        }
        if (m_questions)
            result.measurements.push_back(std::move(judged));
        break;
    }
    case Step::Kind::Wait: {
        // With neither a text nor an idle time set, received bytes do not shorten the wait, though
        // they are still taken and printed. Its result says nothing here: it is true when no text
        // is awaited.
        Await await;
        await.timeoutMs = step.waitMs;
        waitFor(await);
        break;
    }
    case Step::Kind::ScreenCheck:
        checkScreen(step, attempt, result);
        break;
    }
    // Only a complete send is counted here; a font upload has already set its own count, which may
    // be partial.
    if ((step.kind == Step::Kind::Send || step.kind == Step::Kind::Text) && result.outcome.ok())
        result.sent = bytes.size();
    // Restarted so that reply times run from the end of the sending. The await is skipped after a
    // failed action or a stop signal.
    m_sinceSent.start();
    if (result.outcome.ok() && step.await.any() && !StopSignals::caught())
        result.timedOut = !waitFor(step.await);
    // Each of the three tests below replaces only an outcome that is still ok, so the earliest
    // cause found is the one reported: the port, then stdout, then the signal. m_failed stays set
    // until stop(), so later steps of the run fail for it too.
    if (m_failed && result.outcome.ok())
        result.outcome = Outcome::failed(Outcome::Kind::ReadFailed, "the port failed");
    // A stdout that failed (a full disk, a file-size limit, a reader gone)
    // ended the wait early: the step failed for it, it did not time out.
    if (Stdout::failed() && result.outcome.ok()) {
        result.timedOut = false;
        result.outcome = Outcome::failed(Outcome::Kind::WriteFailed, Stdout::error());
    }
    if (StopSignals::caught() && result.outcome.ok())
        result.outcome = Outcome::failed(Outcome::Kind::Interrupted,
                                         std::string(operatorText(Outcome::Kind::Interrupted)));
    result.received = std::exchange(m_stepBytes, {});
    result.ms = clock.elapsed();
    if (result.outcome.ok() && !result.timedOut && !step.verdict.measures.empty()) {
        const QByteArray reply = awaitedReply(result.received, step.await);
        // The reply time ends when the awaited text was seen, not when the loop got round to
        // returning. Without such a text it ends now. 2500000 ns reach the rule as 2.5 ms.
        const qint64 ns = m_untilSeenNs >= 0 ? m_untilSeenNs : m_sinceSent.nsecsElapsed();
        for (const verdict::MeasureRule &rule : step.verdict.measures) {
            result.measurements.push_back(verdict::measure(rule, reply, double(ns) / 1e6, attempt));
            const verdict::Judgement &judgement = result.measurements.back().judgement;
            // The remaining rules are still measured after one fails, but the step's reason stays
            // that of the first failure.
            if (!judgement.passed && !result.rejected) {
                result.rejected = true;
                result.rejection = judgement.reason.toStdString();
            }
        }
    }
    m_inStep = false;
    m_stepUntil = nullptr;
    m_untilTail.clear();
    return result;
}

// Opens the port once, runs the steps in order and closes it through stop(). end.status is that of
// the first failed step unless a signal replaces it.
SequenceEnd Bench::runSequence(
    const std::vector<Step> &steps,
    const std::function<void(const Step &, const StepResult &, std::size_t index)> &stepEnded,
    bool keepGoing)
{
    SequenceEnd end;
    if (StopSignals::caught()) {
        end.status = StopSignals::exitStatus();
        return end;
    }
    // One open for the whole run: the reader keeps the port open between
    // steps and prints what the chip says.
    if (Outcome started = startListening(false); !started.ok()) {
        end.status = exitStatusFor(started);
        end.reason = portFailedText(started);
        return end;
    }
    // What the chip says reaches a person's terminal as the pane shows it; a
    // pipe or a file gets its bytes as they came.
    m_output->setAsThePaneShows(stdoutIsTerminal());
    bool failed = false;
    // Filled in only after startListening(), from the session's path; a device given by the board
    // setup is kept.
    if (m_device.isEmpty())
        m_device = QString::fromStdString(m_session.devicePath());
    // A name read from the previous board must not appear in this run's questions.
    m_boardId.clear();
    // A board's model starts from power-up: what is sent from here on.
    m_sent.clear();
    // A sequence that checks its picture starts the source now: the
    // pipeline comes up while the first steps run, not in the check's time.
    // It starts on a thread of its own: GStreamer's start holds no step.
    if (!m_video.isEmpty() && !m_source && !m_starting.valid() &&
        std::any_of(steps.begin(), steps.end(),
                    [](const Step &step) { return step.kind == Step::Kind::ScreenCheck; }))
        m_starting = std::async(std::launch::async, [description = m_video] {
            auto source = std::make_unique<video::FrameSource>(description);
            // A source that does not start becomes null, which loses its error text; checkScreen()
            // then starts one itself to learn the reason.
            return source->start() ? std::move(source) : nullptr;
        });
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const StepResult result = run(steps[index]);
        // An ask step's question names the board once a step has named it.
        if (steps[index].await.namesBoard && exitStatusFor(result) == kExitDone)
            m_boardId = QString::fromLatin1(verdict::withoutLineEnd(result.received)).trimmed();
        const int status = exitStatusFor(result);
        // Called for a failed step as well, and before the run decides whether to go on.
        stepEnded(steps[index], result, index);
        if (status == kExitDone) {
            // Counts the steps done before the first failure: with keepGoing, the results ok,
            // failed, ok give 1, not 2.
            end.done += failed ? 0 : 1;
            continue;
        }
        // The first failure is the board's, but a signal outweighs it.
        if (!failed || StopSignals::caught())
            end.status = status;
        failed = true;
        // Even with keepGoing the run ends at a failure that worthRetrying() turns down.
        if (!keepGoing || !worthRetrying(result))
            break;
    }
    // Reached however the steps ended, so the port is released after a failure too. Its own status
    // counts only when no step has failed.
    const int stopped = stop();
    if (end.status == kExitDone)
        end.status = stopped;
    return end;
}

// Compares a settled video frame with the model of what was sent. Whatever goes wrong here becomes
// a rejection with its reason; result.outcome is left alone.
void Bench::checkScreen(const Step &step, int attempt, StepResult &result)
{
    const auto reject = [&](const QString &why) {
        result.rejected = true;
        result.rejection = why.toStdString();
    };
    if (m_video.isEmpty())
        return reject(QStringLiteral("no --video source for %1")
                          .arg(m_device.isEmpty() ? QString::fromStdString(m_session.devicePath())
                                                  : m_device));
    // Waits here if the early start is still running. get() empties the future, so a later check
    // does not ask it twice.
    if (!m_source && m_starting.valid())
        m_source = m_starting.get();
    // One that did not start is tried again, for its reason.
    if (!m_source) {
        auto source = std::make_unique<video::FrameSource>(m_video);
        if (!source->start())
            return reject(source->error());
        m_source = std::move(source);
    }
    // A copy, because the calibration read below is stored in it and step is const.
    ScreenCheck check = step.screen;
    if (!check.calibrationFolder.isEmpty()) {
        // fileName() drops the folders, so with no fixture name the device /dev/ttyUSB0 looks for
        // ttyUSB0.json in the calibration folder.
        const QString fixture =
            QFileInfo(m_fixtureName.isEmpty() ? m_device : m_fixtureName).fileName();
        const QString path =
            QDir(check.calibrationFolder).filePath(fixture + QStringLiteral(".json"));
        QString why;
        check.calibration = readCalibration(path, &why);
        if (!check.calibration)
            return reject(QStringLiteral("no calibration for %1: %2: %3").arg(fixture, path, why));
    }
    const SettledPicture taken =
        settledPicture(*m_source, check.settleMs, check.timeoutMs, &std::chrono::steady_clock::now,
                       [] { return StopSignals::caught() != 0; });
    if (!taken.frame) {
        // A source that failed is started again for the next check.
        m_source.reset();
        return reject(taken.failure);
    }
    // The model holds what has been written since runSequence() cleared m_sent, so the text and
    // fonts of earlier steps belong to the expected picture.
    const sim::ChipScreen expected = m_sent.expected(check.geometry);
    // Made once and kept by the bench, so a grid remembered in one check is at hand for the next.
    // A grid from the board setup is used instead when there is one.
    if (!m_grid) {
        m_ownGrid = std::make_unique<RememberedGrid>();
        m_grid = m_ownGrid.get();
    }
    const picture::CheckResult checked =
        cli::checkScreen(taken.frame->image, expected, check, attempt, m_grid, m_video);
    result.measurements = checked.measurements;
    if (checked.gridFound)
        result.grid =
            checked.gridFrom == picture::GridFrom::Remembered    ? QStringLiteral("remembered")
            : checked.gridFrom == picture::GridFrom::Calibration ? QStringLiteral("calibration")
                                                                 : QStringLiteral("searched");
    if (!checked.passed)
        reject(checked.reason.isEmpty() ? QStringLiteral("the picture differs from the model")
                                        : checked.reason);
    // A failed check goes on to keep its pictures; a passed one does so only when asked.
    if (checked.passed && !check.keepPictures)
        return;
    QString why;
    result.pictures = m_pictures.keep(
        picture::evidencePictures(taken.frame->image, expected, checked),
        m_picturesName.isEmpty() ? QStringLiteral("check") : m_picturesName, step.line, &why);
    // Pictures that could not be written are only mentioned; the check's verdict stands.
    if (!why.isEmpty())
        m_session.tellPlain("the screen check's pictures were not kept: " + why.toStdString());
}

void Bench::report(const Step &step, const StepResult &result)
{
    if (m_options.json)
        Stdout::write(jsonLine(step, result));
}

// Runs the event loop until the awaited text, the idle time, the total limit, a stop signal or a
// failure ends it. With a text awaited the result says whether it came; without one it is true,
// even when the limit ran out.
bool Bench::waitFor(const Await &await)
{
    // The text may have come while the step was still sending; nothing might arrive later to end
    // the loop.
    if (await.until && m_untilSeen)
        return true;
    if (!m_session.Receiving() || StopSignals::caught() || Stdout::failed())
        return !await.until;
    QTimer total;
    QTimer idle;
    QTimer stdoutCheck;
    bool timedOut = false;
    // A wait step's silence is the point: kept to the millisecond.
    total.setTimerType(Qt::PreciseTimer);
    idle.setTimerType(Qt::PreciseTimer);
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &m_loop, [&] {
        timedOut = true;
        m_loop.quit();
    });
    // Silence is an ordinary end of the wait, so it does not set timedOut.
    QObject::connect(&idle, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    // A pipe whose reader has gone ends the command even while the chip
    // is silent.
    QObject::connect(&stdoutCheck, &QTimer::timeout, &m_loop, [this] {
        if (Stdout::readerGone())
            m_loop.quit();
    });
    if (const int limit = await.limitMs(); limit >= 0)
        total.start(limit);
    if (await.idleMs) {
        // takeReceivedBytes() restarts this timer through m_idle. The timer lives in this
        // function, so m_idle has to be null again before the return.
        m_idle = &idle;
        idle.setSingleShot(true);
        idle.start(*await.idleMs);
    }
    // Lets takeReceivedBytes() quit the loop for the text only while a wait is running.
    m_waitingForUntil = bool(await.until);
    stdoutCheck.start(200);
    m_loop.exec();
    m_idle = nullptr;
    m_waitingForUntil = false;
    if (await.until)
        return m_untilSeen;
    return !timedOut || !await.until;
}

// Receives the reader's bytes: keeps them for the step, looks for the awaited text, then prints or
// reports them. The timer and the loop come last, so a wait that ends here finds all of that done.
void Bench::takeReceivedBytes(ReceivedRun received)
{
    const QByteArrayView run(received.bytes);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(received.bytes.constData());
    const auto count = std::size_t(received.bytes.size());
    const std::int64_t msecsSinceEpoch = received.msecsSinceEpoch;
    // JSON output keeps a step's whole reply. Otherwise it is cut at kKeptReplyBytes: the last run
    // adds only what still fits, while printing goes on in full.
    if (m_inStep && m_options.json)
        m_stepBytes.append(run);
    else if (m_inStep && m_keepStepReply && m_stepBytes.size() < kKeptReplyBytes)
        m_stepBytes.append(run.first(std::min(run.size(), kKeptReplyBytes - m_stepBytes.size())));
    if (m_stepUntil && !m_untilSeen) {
        // The text may begin in an earlier run: its start, at most one byte
        // short of the whole, is what is kept of them.
        m_untilTail.append(run);
        m_untilSeen = m_untilTail.contains(*m_stepUntil);
        if (m_untilSeen)
            m_untilSeenNs = m_sinceSent.nsecsElapsed();
        // Trimmed only after the search. With "OK>" awaited keep is 2: after "abOK" the tail is
        // "OK", and a ">" in the next run completes the text.
        const qsizetype keep = std::max<qsizetype>(0, m_stepUntil->size() - 1);
        if (m_untilTail.size() > keep)
            m_untilTail.remove(0, m_untilTail.size() - keep);
    }
    // Bytes that come between steps or in a plain listen get an object of their own; those of a
    // step are left to its result.
    if (m_runObjects && !m_inStep) {
        std::string hex;
        // Two digits and a space for each byte, with no space before the first: 5 bytes take 14
        // characters of the 15 reserved.
        hex.reserve(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                hex.push_back(' ');
            appendHex(hex, bytes[i]);
        }
        // A null event name marks received bytes: the object then carries a time but no event or
        // device field.
        reportEvent(nullptr, msecsSinceEpoch,
                    {{QStringLiteral("bytes"), qint64(count)},
                     {QStringLiteral("text"), QString::fromLatin1(run)},
                     {QStringLiteral("hex"), QString::fromStdString(hex)}});
        if (Stdout::failed()) {
            // With stdout failed no further output can be delivered, so receiving stops and the
            // wait ends early. execute() and stop() find the cause in Stdout::failed().
            m_session.stopReceiving();
            m_loop.quit();
        }
    } else if (!m_options.json && m_output && !m_output->add(bytes, count)) {
        // stdout has failed: nothing more is read.
        m_session.stopReceiving();
        m_loop.quit();
    }
    // Starting a running timer begins its interval again, so the idle time counts from the latest
    // bytes.
    if (m_idle)
        m_idle->start();
    if (m_waitingForUntil && m_untilSeen)
        m_loop.quit();
}

void Bench::receivingFailed()
{
    // Remembered because the wait that ends here cannot say why it ended: execute() turns the flag
    // into a ReadFailed outcome, and stop() into the exit status.
    m_failed = true;
    const std::string_view text = operatorText(Outcome::Kind::ReadFailed);
    reportEvent(
        "failed", QDateTime::currentMSecsSinceEpoch(),
        {{QStringLiteral("reason"), QString::fromLatin1(text.data(), qsizetype(text.size()))}});
    m_loop.quit();
}

// Only tells of the loss: m_failed stays clear and the loop keeps running, so a wait goes on
// through the absence until its own limits end it.
void Bench::deviceGone(std::int64_t msecsSinceEpoch)
{
    std::fprintf(stderr, "%s: %s: %s, waiting for it to return\n", kProgram,
                 m_session.devicePath().c_str(), deviceGoneText(msecsSinceEpoch).c_str());
    reportEvent("gone", msecsSinceEpoch);
}

// The wait under way is neither ended nor given more time by the return.
void Bench::deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, m_session.devicePath().c_str(),
                 deviceBackText(goneForMsecs).c_str());
    reportEvent("back", msecsSinceEpoch, {{QStringLiteral("goneMs"), qint64(goneForMsecs)}});
}

// Writes one JSON object to stdout when run objects are wanted, and does nothing otherwise, so
// callers need not ask first. fields is a copy, which lets the common fields be added here.
void Bench::reportEvent(const char *event, std::int64_t msecsSinceEpoch, QJsonObject fields)
{
    if (!m_runObjects)
        return;
    // UTC with milliseconds: a script compares the times of runs and events
    // wherever it runs.
    fields.insert(
        QStringLiteral("time"),
        QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs));
    if (event) {
        fields.insert(QStringLiteral("event"), QString::fromLatin1(event));
        fields.insert(QStringLiteral("device"), QFile::decodeName(m_session.devicePath().c_str()));
    }
    Stdout::write(jsonText(fields));
}

void Bench::replugMayDiffer(const std::string &text, std::int64_t /*msecsSinceEpoch*/)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

} // namespace lumaport::cli
