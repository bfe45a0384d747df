// A single step on the command line: send, text and font upload. The port
// opens for the step alone, with the reader started first when it waits, so
// that nothing the chip answers is missed.
#include "Command.h"
#include "Invocation.h"

#include "program/StopSignals.h"
#include "sequence/Bench.h"

#include <QDir>

#include <cstdio>

namespace lumaport::cli {

int stepCommand(Invocation &invocation, const QStringList &words)
{
    Bench &bench = invocation.bench();
    std::optional<Step> step;
    std::string help;
    try {
        step = parseStep(words, QDir::currentPath(), &help);
    } catch (const FileRefused &refusal) {
        return tellRefused(refusal);
    }
    if (!step) {
        Stdout::write(help);
        return kExitDone;
    }
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    const bool waits = step->await.any() || bench.json();
    if (waits) {
        if (Outcome started = bench.startListening(step->await.hex); !started.ok()) {
            // A script reading --json learns of the failure from stdout too.
            StepResult result;
            result.outcome = Outcome::failed(started.kind, portFailedText(started));
            bench.report(*step, result);
            return exitStatusFor(started);
        }
    } else {
        bench.nameThePort();
    }
    const StepResult result = bench.run(*step);
    const int stopped = waits ? bench.stop() : kExitDone;
    bench.report(*step, result);
    if ((result.timedOut || result.rejected) && !bench.json())
        std::fprintf(stderr, "%s: %s\n", kProgram, stepFailureText(*step, result).c_str());
    // An upload that failed or was stopped says how much of the font was sent.
    if (step->kind == Step::Kind::FontUpload && !result.outcome.ok() &&
        !result.outcome.portFailed())
        std::fprintf(stderr, "%s: %s\n", kProgram, result.outcome.reason.c_str());
    const int status = exitStatusFor(result);
    return status != kExitDone ? status : stopped;
}

int sendCommand(Invocation &invocation, const QStringList &args)
{
    return stepCommand(invocation, QStringList{QStringLiteral("send")} + args);
}

int textCommand(Invocation &invocation, const QStringList &args)
{
    return stepCommand(invocation, QStringList{QStringLiteral("text")} + args);
}

} // namespace lumaport::cli
