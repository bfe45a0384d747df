// lumaport-cli run: a sequence file's steps, all judged before the port
// opens, then run with the port opened once; --dry-run prints their bytes.
#include "Command.h"

#include "Bench.h"
#include "CliTerminal.h"
#include "HelpText.h"
#include "Station.h"
#include "StepText.h"
#include "program/StopSignals.h"
#include "serial/CodeString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace lumaport::cli {

int runCommand(Invocation &invocation, const QStringList &args)
{
    CommandParser line;
    const QCommandLineOption pause(QStringLiteral("pause"), QString(), QStringLiteral("MS"));
    const QCommandLineOption each(QStringLiteral("each"));
    const QCommandLineOption count(QStringLiteral("count"), QString(), QStringLiteral("N"));
    const QCommandLineOption next(QStringLiteral("next"), QString(), QStringLiteral("HOW"));
    const QCommandLineOption probe(QStringLiteral("probe"), QString(), QStringLiteral("STEP"));
    line.parser.addOptions({pause, each, count, next, probe});
    if (!line.parse(args, runHelp()))
        return kExitDone;
    const int pauseMs = line.milliseconds(pause, kMinimumPauseMs, kMinimumPauseMs);
    StationSetup station;
    station.each = line.parser.isSet(each);
    station.count = line.milliseconds(count, 0, 1);
    if (line.parser.isSet(count) && !station.each)
        throw UsageError("--count goes with --each");
    if (line.parser.isSet(next)) {
        const QString how = line.parser.value(next);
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
    if (line.parser.isSet(probe) && station.next != NextBoard::Probe)
        throw UsageError("--probe goes with --next probe");
#ifdef _WIN32
    if (station.next == NextBoard::Enter)
        throw UsageError("--next enter is not available on Windows yet; use --next probe");
#endif
    const QStringList words = line.positionals();
    if (words.size() != 1)
        throw UsageError("run takes one FILE (- for standard input)");
    if (station.next == NextBoard::Enter && words.first() == QStringLiteral("-"))
        throw UsageError("--next enter reads Enter from standard input: the steps come from a "
                         "FILE, not -");
    if (station.next == NextBoard::Probe) {
        const QString text = line.parser.isSet(probe) ? line.parser.value(probe)
                                                      : QString::fromLatin1(kDefaultProbe);
        QString why;
        const std::optional<QStringList> probeWords = splitWords(text, &why);
        if (!probeWords)
            throw UsageError("--probe \"" + text.toStdString() + "\": " + why.toStdString());
        if (probeWords->isEmpty())
            throw UsageError("--probe needs a step");
        try {
            std::optional<Step> step = parseStep(*probeWords, QDir::currentPath());
            if (!step)
                throw UsageError("--probe: --help is not a step");
            if (step->kind != Step::Kind::Send && step->kind != Step::Kind::Text)
                throw UsageError("--probe is a send or text step that the board answers");
            if (!step->await.any())
                throw UsageError("--probe needs a wait for the answer: --until, --idle or "
                                 "--timeout");
            station.probe = std::move(*step);
        } catch (const FileRefused &refusal) {
            return tellRefused(refusal, "--probe: ");
        } catch (const UsageError &usage) {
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
            std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram,
                         QFile::encodeName(words.first()).constData(),
                         file.errorString().toLocal8Bit().constData());
            return kExitFailed;
        }
        baseDir = QFileInfo(file).absolutePath();
    }
    // A mistake in the file is the file's, not the command line's: one line,
    // without the program's usage.
    auto mistake = [](const std::string &text) {
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
        return kExitUsage;
    };
    const SplitResult split = splitSequence(QString::fromUtf8(file.readAll()));
    if (!split.error.isEmpty())
        return mistake(split.error.toStdString());
    if (split.steps.empty())
        return mistake("no steps in " + words.first().toStdString());

    // Every step is judged before the port opens.
    std::vector<Step> steps;
    for (const StepLine &stepLine : split.steps) {
        const std::string where = "line " + std::to_string(stepLine.line) + ": ";
        try {
            std::optional<Step> step = parseStep(stepLine.words, baseDir, nullptr, pauseMs);
            if (!step)
                return mistake(where + "--help is not a step");
            step->line = stepLine.line;
            step->source = stepLine.text;
            steps.push_back(std::move(*step));
        } catch (const UsageError &usage) {
            return mistake(where + usage.what());
        } catch (const FileRefused &refusal) {
            return tellRefused(refusal, where);
        }
    }

    if (invocation.options().dryRun) {
        for (const Step &step : steps) {
            std::string text =
                "line " + std::to_string(step.line) + ": " + step.source.toStdString() + "\n";
            const std::vector<std::uint8_t> bytes = step.bytes();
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

    if (station.each || invocation.options().station()) {
        GlobalOptions options = invocation.options();
        if (options.ports.isEmpty())
            options.ports << QStringLiteral("COM1");
        return runStation(options, invocation.stopSignals(), steps, station);
    }
    Bench &bench = invocation.bench();
    const SequenceEnd end =
        bench.runSequence(steps, [&](const Step &step, const StepResult &result, std::size_t done) {
            bench.report(step, result);
            if (exitStatusFor(result) != kExitDone)
                std::fprintf(stderr, "%s: %s\n", kProgram,
                             failedStepText(step, result, done, steps.size()).c_str());
        });
    // A port that did not open fails the first step: with --json its object
    // says why, as each step's does.
    if (!end.reason.empty()) {
        StepResult result;
        result.outcome = Outcome::failed(Outcome::Kind::PortAbsent, end.reason);
        bench.report(steps.front(), result);
    }
    return end.status;
}

} // namespace lumaport::cli
