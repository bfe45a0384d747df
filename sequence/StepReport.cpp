#include "StepReport.h"

#include "StepText.h"
#include "base/OperatorTexts.h"
#include "program/ProgramOptions.h"
#include "program/StopSignals.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace lumaport::cli {

int exitStatusFor(const StepResult &result)
{
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    if (result.timedOut)
        return kExitTimedOut;
    switch (result.outcome.kind) {
    case Outcome::Kind::Done:
        return kExitDone;
    case Outcome::Kind::Refused:
        return kExitUsage;
    default:
        return kExitFailed;
    }
}

int exitStatusFor(const Outcome &outcome)
{
    StepResult result;
    result.outcome = outcome;
    return exitStatusFor(result);
}

std::string jsonResult(const StepResult &result)
{
    if (StopSignals::caught() || result.outcome.kind == Outcome::Kind::Interrupted)
        return "interrupted";
    if (result.timedOut)
        return "timeout";
    return result.outcome.ok() ? "ok" : "failed";
}

std::string jsonLine(const Step &step, const StepResult &result)
{
    return jsonText(jsonObject(step, result));
}

std::string jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

QJsonObject jsonObject(const Step &step, const StepResult &result)
{
    QJsonObject object{{QStringLiteral("step"), step.source},
                       {QStringLiteral("sent"), qint64(result.sent)},
                       {QStringLiteral("received"), qint64(result.received.size())},
                       {QStringLiteral("reply"), QString::fromLatin1(result.received)},
                       {QStringLiteral("result"), QString::fromStdString(jsonResult(result))},
                       {QStringLiteral("ms"), result.ms}};
    if (step.line > 0)
        object.insert(QStringLiteral("line"), step.line);
    if (!result.outcome.ok() && !result.outcome.reason.empty())
        object.insert(QStringLiteral("reason"), QString::fromStdString(result.outcome.reason));
    return object;
}

std::string portFailedText(const Outcome &outcome)
{
    std::string text = std::string(operatorText(outcome.kind)) + " " + outcome.reason;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string timedOutText(const Step &step)
{
    // As it was written, escapes and all: the bytes themselves could be a
    // CR that sends the cursor back over the line, or a NUL that ends it.
    return "no \"" + escapeControls(step.await.untilWritten).toStdString() + "\" within " +
           std::to_string(step.await.limitMs()) + " ms";
}

std::string stepFailureText(const Step &step, const StepResult &result)
{
    return result.timedOut ? timedOutText(step) : result.outcome.reason;
}

std::string failedStepText(const Step &step, const StepResult &result, std::size_t done,
                           std::size_t total)
{
    const std::string what = stepFailureText(step, result);
    return "line " + std::to_string(step.line) + ": " + step.source.toStdString() + ": " + what +
           "; " + std::to_string(done) + " of " + std::to_string(total) + " steps done";
}

} // namespace lumaport::cli
