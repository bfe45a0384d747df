// lumaport-cli run: a sequence file's steps, all judged before the port
// opens, then run with the port opened once; --dry-run prints their bytes.
#include "Command.h"

#include "Bench.h"
#include "CliTerminal.h"
#include "HelpText.h"
#include "Station.h"
#include "StepText.h"
#include "core/StopSignals.h"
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
    line.parser.addOptions({pause, each, count});
    if (!line.parse(args, runHelp()))
        return kExitDone;
    const int pauseMs = line.milliseconds(pause, kMinimumPauseMs, kMinimumPauseMs);
    StationSetup station{.each = line.parser.isSet(each), .count = line.milliseconds(count, 0, 1)};
    if (line.parser.isSet(count) && !station.each)
        throw UsageError("--count goes with --each");
    const QStringList words = line.positionals();
    if (words.size() != 1)
        throw UsageError("run takes one FILE (- for standard input)");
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
    return end.status;
}

} // namespace lumaport::cli
