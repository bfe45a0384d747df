// lumaport-cli run: a sequence file's steps, all judged before the port
// opens, then run with the port opened once; --dry-run prints their bytes.
#include "Command.h"
#include "Invocation.h"

#include "LineOptions.h"
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"
#include "sequence/OperatorQuestions.h"
#include "sequence/SerialPorts.h"
#include "sequence/StepText.h"
#include "serial/CodeString.h"
#include "station/EnterKey.h"
#include "station/FixtureVideo.h"
#include "station/Station.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace lumaport::cli {

namespace {

// runCommand looks these options up by their plain name, as in line.isSet("each"), so renaming one
// here means renaming its look-ups there too. dry-run is the exception: its value is read from
// invocation.options().
const OptionDeclaration kOptions[] = {
    {.name = "pause",
     .valueName = "MS",
     .help = "the silence after each font block, for every font upload that gives no --pause "
             "of its own: 30 (the default) or more"},
    {.name = "dry-run", .help = "print each step's bytes in hex; the port is not opened"},
    {.name = "keep-going",
     .help = "a step that timed out or whose reply failed does not end the board: the rest of "
             "its steps still run, so that its record holds every measurement; the board's "
             "result is still its first failure's (a failed port or a signal ends it)"},
    {.name = "answers",
     .valueName = "FILE",
     .help = "the operator's answers to ask steps, read from FILE or a pipe, one a line (y, "
             "yes, n or no, optionally after the fixture's number and a colon: \"2: y\"), for "
             "an unattended run; without it a sequence that asks needs a terminal to ask on"},
    {.name = "each",
     .help = "a station loop: each board as its port appears, one at a time per port, until a "
             "signal; then the tally of boards passed and failed"},
    {.name = "count", .valueName = "N", .help = "with --each: end after N boards"},
    {.name = "next",
     .valueName = "HOW",
     .help = "with --each, what says the next board is in its fixture:\n"
             "replug\tits port appears (the default; pull the last one out)\n"
             "enter\tthe operator presses Enter (end of input ends the loop); for fixtures "
             "that stay plugged in, RS-232 ones too\n"
             "probe\tit answers the probe, sent every 500 ms, after the last board stopped "
             "answering; the reply names the board on its result line"},
    {.name = "probe",
     .valueName = "STEP",
     .help = "with --next probe: the step that asks, with its wait, as in FILE (default: send "
             "\"get device id\" --until \"\\r\" --timeout 400)"},
    {.name = "video",
     .valueName = "[PORT=]DESC",
     .help = "the picture source a screen check takes the board's picture from, a GStreamer "
             "source description ('v4l2src device=/dev/v4l/by-id/usb-...-video-index0'); on "
             "a station one for each fixture, PORT=DESC, PORT the port as --port or `ports` "
             "names it (its /dev/serial/by-id name); see docs/picture.md"},
    {.name = "pictures",
     .valueName = "DIR",
     .help = "where a screen check keeps its pictures (default: the folder pictures beside the "
             "journal; with --no-journal the current folder)"},
    kStationOption,
    kJournalOption,
    kNoJournalOption,
    kResultsOption,
    kPublishOption,
    kPublishCaOption,
    kPublishPasswordFileOption,
    kBoardIdOption,
    kOperatorOption,
    kKeepDaysOption,
    kKeepMbOption,
};

// The statuses are the table's (program/ProgramOptions.h), not written again.
const std::string kRunHelp =
    "Runs the steps of FILE (- for standard input) with the port opened once:\n"
    "DTR and RTS are raised once, and the device's settings restored once, at the\n"
    "end. One step a line, in the words of the single commands:\n"
    "    # board bring-up\n"
    "    font upload 1 fonts/main.bmp\n"
    "    send \"clear screen\"\n"
    "    send \"set cursor position\" --x 2 --y 1\n"
    "    text \"BOARD OK\"\n"
    "    send \"get device id\" --until \"\\r\" --timeout 1000\n"
    "    wait 200\n"
    "Words are quoted as in a POSIX shell; # starts a comment; paths are relative\n"
    "to FILE. The whole file is checked before the port opens: a bad step exits\n" +
    std::to_string(kExitUsage) + " (" + std::to_string(kExitRefusedFile) +
    " for a refused font file), naming its line, and sends nothing. The first\n"
    "step that fails ends the run with " +
    std::to_string(kExitFailed) + " (" + std::to_string(kExitTimedOut) +
    " for a wait that timed out), naming its\n"
    "line and how many steps were done. A mistake in FILE is told on one line.\n"
    "\n"
    "Each board's record (station, fixture, board id, the sequence's name and\n"
    "SHA-256, times, result, every step with its reply) is kept in the station's\n"
    "journal before the board is reported done; a record that cannot be kept\n"
    "fails its board. --results and --publish send the records on from there,\n"
    "never holding a board: they wait in the journal while the database or the\n"
    "broker is away. A step with --names-board names the board by its reply:\n"
    "    send \"get device id\" --until \"\\r\" --names-board\n";

} // namespace

// The help field holds a bare pointer into kRunHelp. Objects at this level of one source file are
// initialised from top to bottom, so kRunHelp has to stay defined above this declaration, and it
// must stay unchanged while the declaration is in use.
const CommandDeclaration kRunDeclaration{
    .name = "run",
    .alias = nullptr,
    .synopsis = "FILE|- [--pause MS] [--dry-run] [--keep-going] [--answers FILE] [--each [--count "
                "N] [--next "
                "replug|enter|probe] "
                "[--probe STEP]] [--video [PORT=]DESC]... [--pictures DIR] [--station NAME] "
                "[--journal FILE | --no-journal] "
                "[--results URI] [--publish URI [--publish-ca FILE] [--publish-password-file "
                "FILE]] [--board-id ID] [--operator NAME] [--keep-days DAYS] [--keep-mb MB]",
    .summary = "run a sequence of these steps (and wait MS) with the port opened once; see "
               "lumaport-cli run --help",
    .help = kRunHelp.c_str(),
    .minArguments = 1,
    .maxArguments = 1,
    .countMistake = "run takes one FILE (- for standard input)",
    .options = kOptions,
    .notes = "--pause and --dry-run may stand anywhere on the command line, as --port may.\n"
             "With several --port, or a pattern (--port 'usb-FTDI*', --port '/dev/ttyUSB*'),\n"
             "it runs on every board at once, each failing alone, and ends with a summary;\n"
             "the status is the highest of the boards' (see man lumaport-cli).\n"};

// The work goes in a fixed order: the options, the probe, the steps, who answers, the pictures,
// then either the dry run's print, the station loop or a single board. A mistake on the command
// line leaves as a UsageError, while a mistake in the sequence file returns its exit status
// directly. Whatever needs neither port nor journal is checked before the records are opened, so a
// refusal there leaves no board half done.
int runCommand(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kRunDeclaration);
    // When parse returns false the command ends here with success, before a file is read or a port
    // is asked for.
    if (!line.parse(args, invocation.settings()))
        return kExitDone;
    // The first number is the value when --pause is absent, the second the least one accepted;
    // here they are the same constant. The result becomes the default for each parsed step of the
    // file, not for the probe.
    const int pauseMs = line.milliseconds("pause", kMinimumPauseMs, kMinimumPauseMs);
    StationSetup station;
    station.each = line.isSet("each");
    station.keepGoing = line.isSet("keep-going");
    // This reads a plain count, although the reader is named for milliseconds. 0 means --count was
    // not given, and since the least accepted value is 1, nobody can type that 0.
    station.count = line.milliseconds("count", 0, 1);
    if (line.isSet("count") && !station.each)
        throw UsageError("--count goes with --each");
    if (line.isSet("next")) {
        const QString how = line.value("next");
        if (!station.each)
            throw UsageError("--next goes with --each");
        if (how == QStringLiteral("replug"))
            station.next = NextBoard::Replug;
        else if (how == QStringLiteral("enter"))
            station.next = NextBoard::Enter;
        else if (how == QStringLiteral("probe"))
            station.next = NextBoard::Probe;
        else
            throw UsageError("--next takes replug, enter or probe, not \"" + how.toStdString() +
                             "\"");
    }
    // --next is refused without --each, so this test also ties --probe to --each: station.next can
    // be Probe only when both were given.
    if (line.isSet("probe") && station.next != NextBoard::Probe)
        throw UsageError("--probe goes with --next probe");
    // An empty text means that Enter can be read; otherwise the text is itself the message for the
    // user.
    if (station.next == NextBoard::Enter && !enterKeyRefusal().empty())
        throw UsageError(enterKeyRefusal());
    const LineSetup lineSetup = lineSetupFrom(line, line.fromSettings());
    // Warnings go to standard error and do not stop the run, so the step output on standard output
    // stays free of them.
    for (const std::string &warning : lineSetup.warnings)
        std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
    const QStringList words = line.arguments();
    // Standard input can serve only one purpose. If the steps were read from it to its end,
    // nothing would be left for the operator's Enter. words.first() is there because the
    // declaration asks for exactly one argument.
    if (station.next == NextBoard::Enter && words.first() == QStringLiteral("-"))
        throw UsageError("--next enter reads Enter from standard input: the steps come from a "
                         "FILE, not -");
    // The probe is split and parsed like a line of the sequence file, but here, so that a bad one
    // is refused before a board is waited for.
    if (station.next == NextBoard::Probe) {
        const QString text =
            line.isSet("probe") ? line.value("probe") : QString::fromLatin1(kDefaultProbe);
        QString why;
        const std::optional<QStringList> probeWords = splitWords(text, &why);
        if (!probeWords)
            throw UsageError("--probe \"" + text.toStdString() + "\": " + why.toStdString());
        if (probeWords->isEmpty())
            throw UsageError("--probe needs a step");
        try {
            // Paths in the probe are relative to the current folder, since it was typed on the
            // command line; those in the sequence file are relative to that file.
            std::optional<Step> step = parseStep(*probeWords, QDir::currentPath());
            if (!step)
                throw UsageError("--probe: --help is not a step");
            if (step->kind != Step::Kind::Send && step->kind != Step::Kind::Text)
                throw UsageError("--probe is a send or text step that the board answers");
            // The loop learns that a board is present from its answer, so a step that sends and
            // waits for nothing could not tell it.
            if (!step->await.any())
                throw UsageError("--probe needs a wait for the answer: --until, --idle or "
                                 "--timeout");
            station.probe = std::move(*step);
        } catch (const FileRefused &refusal) {
            return tellRefused(refusal, "--probe: ");
        } catch (const UsageError &usage) {
            // The errors thrown inside the try block land here too, and they already begin with
            // --probe. The test keeps the prefix from being doubled: "--probe needs a wait..."
            // passes as it is, while a message "x" from parseStep becomes "--probe: x".
            throw UsageError(std::string(usage.what()).starts_with("--probe")
                                 ? usage.what()
                                 : "--probe: " + std::string(usage.what()));
        }
    }
    QFile file;
    QString baseDir = QDir::currentPath();
    if (words.first() == QStringLiteral("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            throw UsageError("cannot read standard input");
    } else {
        file.setFileName(words.first());
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable file is a failure of the run and not of the command line, so it
            // returns kExitFailed with the system's reason instead of throwing a UsageError.
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram,
                         QFile::encodeName(words.first()).constData(),
                         file.errorString().toLocal8Bit().constData());
            return kExitFailed;
        }
        // From here on paths start at the sequence's own folder: in /srv/a/seq.txt, fonts/main.bmp
        // means /srv/a/fonts/main.bmp wherever the command is started. With standard input the
        // current folder stands.
        baseDir = QFileInfo(file).absolutePath();
    }
    // A mistake in the file is the file's, not the command line's: one line,
    // without the program's usage.
    auto mistake = [](const std::string &text) {
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
        return kExitUsage;
    };
    // The bytes are kept as read, beside the decoded text that is split into steps, because
    // LineRecords is given these exact bytes later.
    const QByteArray sequenceText = file.readAll();
    const SplitResult split = splitSequence(QString::fromUtf8(sequenceText));
    if (!split.error.isEmpty())
        return mistake(split.error.toStdString());
    // A file with only blank lines or comments ends here. Later code relies on it: steps.front()
    // is used for the first status and for a port that did not open.
    if (split.steps.empty())
        return mistake("no steps in " + words.first().toStdString());

    // Every step is judged before the port opens.
    std::vector<Step> steps;
    // Each line either adds one step or ends the command, so after the loop steps has as many
    // entries as split.steps, in the file's order.
    for (const StepLine &stepLine : split.steps) {
        const std::string where = "line " + std::to_string(stepLine.line) + ": ";
        try {
            std::optional<Step> step = parseStep(stepLine.words, baseDir, nullptr, pauseMs);
            if (!step)
                return mistake(where + "--help is not a step");
            // The line number and source text travel with the step, as the dry run's print, the
            // messages and the journal's status all name a step by its line.
            step->line = stepLine.line;
            step->source = stepLine.text;
            steps.push_back(std::move(*step));
        } catch (const UsageError &usage) {
            return mistake(where + usage.what());
        } catch (const FileRefused &refusal) {
            return tellRefused(refusal, where);
        }
    }

    // A sequence that asks needs someone to answer: the station's terminal,
    // or --answers. Told now, before the port opens.
    std::unique_ptr<OperatorQuestions> questions;
    // This iterator, the one for screen checks and the later failedStep pointer all point into
    // steps, so the vector must not grow, shrink or be reordered from here on.
    const auto asks = std::find_if(steps.begin(), steps.end(),
                                   [](const Step &step) { return step.kind == Step::Kind::Ask; });
    // --answers is tried first, so with it no terminal is needed, even with --next enter. The file
    // is taken up even when no step asks. A dry run without --answers needs nobody to answer.
    if (line.isSet("answers")) {
        questions = OperatorQuestions::fromFile(line.value("answers"));
    } else if (asks != steps.end() && !invocation.options().dryRun) {
        if (station.next == NextBoard::Enter)
            return mistake("line " + std::to_string(asks->line) +
                           ": ask with --next enter, which reads the terminal for Enter: give "
                           "the answers with --answers FILE");
        questions = OperatorQuestions::onTerminal();
        if (!questions)
            return mistake("line " + std::to_string(asks->line) +
                           ": ask needs a terminal to ask the operator on, and there is none; "
                           "give the answers with --answers FILE");
    }
    // The station gets a plain pointer that may be null; questions keeps the ownership and lives
    // until this function returns, which is after runStation has ended.
    station.questions = questions.get();

    // A screen check needs its fixture's picture; the sources are judged
    // now, before the port opens.
    station.video = readVideoOptions(line.parser.values(QStringLiteral("video")));
    const auto checks = std::find_if(steps.begin(), steps.end(), [](const Step &step) {
        return step.kind == Step::Kind::ScreenCheck;
    });
    // --each makes a station even of a single port. The result decides how --video must be
    // written, whether --board-id is allowed and which of the two ways of running is taken.
    const bool onStation = station.each || invocation.options().station();
    if (checks != steps.end() && station.video.empty() && !invocation.options().dryRun)
        return mistake("line " + std::to_string(checks->line) +
                       ": screen check needs the board's picture: give its source with --video " +
                       (onStation ? "PORT=DESC for each fixture" : "DESC"));
    if (onStation) {
        // A description without PORT= leaves the port empty. With one board that is enough, but on
        // a station it would not say whose picture it is, so it is refused even when no step
        // checks the screen.
        for (const VideoPairing &pairing : station.video)
            if (pairing.port.isEmpty())
                throw UsageError("--video on a station: each fixture has its own grabber, "
                                 "paired by its port: --video PORT=DESC");
        // A fixture named outright must have its source; one a pattern
        // finds has it or fails its checks, naming its port.
        if (checks != steps.end())
            for (const QString &name : invocation.options().ports) {
                if (isPortPattern(name))
                    continue;
                const ResolvedPort resolved = resolvePortName(name, Bench::portsRoot());
                // Both the name as typed and the name it resolves to are offered, so --port and
                // --video may spell the same port differently and still match.
                if (videoFor(station.video, {name, resolved.name}).isEmpty())
                    return mistake("line " + std::to_string(checks->line) +
                                   ": screen check needs a picture from each fixture: no "
                                   "--video " +
                                   name.toStdString() + "=DESC");
            }
    }

    // The dry run returns before LineRecords is made and before the bench is asked for, so it
    // opens neither journal nor port.
    if (invocation.options().dryRun) {
        for (const Step &step : steps) {
            std::string text =
                "line " + std::to_string(step.line) + ": " + step.source.toStdString() + "\n";
            const std::vector<std::uint8_t> bytes = step.bytes();
            // The bytes are printed sixteen to a row, and min keeps the last row inside the
            // vector. With 20 bytes, at = 0 gives bytes 0 to 15, and at = 16 ends at min(20, 32) =
            // 20, a row of 4. A step without bytes prints only its heading.
            for (std::size_t at = 0; at < bytes.size(); at += 16) {
                const std::vector<std::uint8_t> row(
                    bytes.begin() + std::ptrdiff_t(at),
                    bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + 16)));
                text += "  " + hexPairs(row) + "\n";
            }
            if (!Stdout::write(text))
                return kExitFailed;
        }
        return kExitDone;
    }

    // One id typed on the command line cannot stand for the many boards of a station.
    if (onStation && !lineSetup.boardId.isEmpty())
        throw UsageError("--board-id names the board of a run on one port; on a station, a step "
                         "with --names-board names each");
    // It is an optional so that it can be built inside the try block and still outlive it. A
    // LineFailure here ends the command before any step is sent.
    std::optional<LineRecords> records;
    try {
        // News from the database's and the broker's threads: one line each.
        records.emplace(lineSetup, words.first(), sequenceText, [](const std::string &news) {
            std::fprintf(stderr, "%s: %s\n", kProgram, news.c_str());
        });
    } catch (const LineFailure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.what());
        return kExitFailed;
    }
    // This pointer is null with --no-journal, and the code below tests it before each use of the
    // records. The object itself is made in both cases.
    LineRecords *kept = lineSetup.journal ? &*records : nullptr;
    // A screen check's pictures: beside the journal, named from its folder,
    // or where --pictures says; with no journal, by their whole path.
    {
        const QString journalFolder =
            kept ? QFileInfo(lineSetup.journalFile()).absolutePath() : QString();
        // --pictures wins over the journal's folder, and that over the current one. A journal at
        // /data/line/j.db gives /data/line/pictures. The shelf also receives the journal's folder,
        // which is empty without a journal.
        const QString folder = line.isSet("pictures") ? line.value("pictures")
                               : kept                 ? journalFolder + QStringLiteral("/pictures")
                                                      : QDir::currentPath();
        station.pictures = PictureShelf(folder, journalFolder);
    }

    if (onStation) {
        // The options are copied because a default port may be added, which leaves the
        // invocation's own options as they were given.
        GlobalOptions options = invocation.options();
        if (options.ports.isEmpty())
            options.ports << QStringLiteral("COM1");
        return runStation(options, invocation.stopSignals(), steps, station, kept);
    }
    // From here on there is one board on one port. The bench is asked for only now, after the
    // checks that need no port.
    Bench &bench = invocation.bench();
    if (kept)
        bench.keepReplies();
    bench.setQuestions(questions.get());
    const QString device = QString::fromStdString(bench.session().devicePath());
    const QString portName = QString::fromStdString(bench.session().PortName());
    const QString video = videoFor(station.video, {portName, device});
    // A missing --video was refused earlier, so this is the case where sources were given but none
    // is paired with this port, under either its name or its device path.
    if (checks != steps.end() && video.isEmpty())
        return mistake("line " + std::to_string(checks->line) + ": no --video for " +
                       portName.toStdString() + ": the --video PORT=DESC name other ports");
    bench.setVideo(video);
    bench.setFixtureName(fixtureName(device));
    // The record is made even without a journal, because its id is what the pictures are filed
    // under.
    line::BoardRecord record = line::BoardRecord::made();
    bench.setPictures(station.pictures, record.id);
    const Step *failedStep = nullptr;
    StepResult failed;
    QElapsedTimer boardClock; // the board's time, on the monotonic clock
    if (kept) {
        const QString id = record.id;
        record = kept->begin(device);
        // kept->begin returns a new record, which would bring its own id. The first id is put
        // back, so that the journal's record and the pictures already tied to that id by
        // setPictures stay together.
        record.id = id;
        // The clock starts after the record is begun, so the time written down is that of the
        // steps and not of the preparation.
        boardClock.start();
        kept->status(device, QStringLiteral("testing"), steps.front().line, record.boardId);
    }
    std::size_t passed = 0; // with --keep-going, not every step before one
    const SequenceEnd end = bench.runSequence(
        steps,
        [&](const Step &step, const StepResult &result, std::size_t done) {
            // Each result is reported first and only then counted and recorded, so the output is
            // the same with and without a journal up to the return below.
            bench.report(step, result);
            if (exitStatusFor(result) == kExitDone)
                ++passed;
            else
                std::fprintf(stderr, "%s: %s\n", kProgram,
                             failedStepText(step, result, passed, steps.size()).c_str());
            if (!kept)
                return;
            kept->addStep(record, step, result);
            // Only the first failure is remembered, as it decides the board's result under
            // --keep-going. The step is kept by pointer, since steps outlives the run, but the
            // result is copied, since the reference belongs to this call.
            if (exitStatusFor(result) != kExitDone && !failedStep) {
                failedStep = &step;
                failed = result;
            } else if (done + 1 < steps.size()) {
                kept->status(device, QStringLiteral("testing"), steps[done + 1].line,
                             record.boardId);
            }
        },
        station.keepGoing);
    // A port that did not open fails the first step: with --json its object
    // says why, as each step's does.
    if (!end.reason.empty()) {
        // This result is made by hand and only reported; it does not pass through the callback, so
        // it adds no step to the record. The record learns the reason from kept->end.
        StepResult result;
        result.outcome = Outcome::failed(Outcome::Kind::PortAbsent, end.reason);
        bench.report(steps.front(), result);
    }
    int status = end.status;
    if (kept) {
        // The record has to be completed before keep stores it. The failed result is passed only
        // together with its step, and both are null when no step failed.
        kept->end(record, boardClock.elapsed(), status, end.reason, failedStep,
                  failedStep ? &failed : nullptr);
        if (const std::string lost = kept->keep(record); !lost.empty()) {
            std::fprintf(stderr, "%s: %s\n", kProgram, lost.c_str());
            // A lost record turns a pass into a failure, but a run that had already failed keeps
            // its own status, such as the one for a wait that timed out.
            if (status == kExitDone)
                status = kExitFailed;
        }
        // The board is announced as ended only after keep was tried, and also when keep failed;
        // finish comes last, once nothing more is to be recorded.
        kept->ended(device, record);
        kept->finish();
    }
    return status;
}

} // namespace lumaport::cli
