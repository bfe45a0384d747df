/*
 * Turns the result of a step into what the program tells of it: an exit status, a JSON object or
 * line, and text for a person. The functions keep no state, but the exit status, the JSON result
 * word and the retry decision also ask StopSignals, and a caught signal outranks whatever the
 * result holds. After that a timeout is looked at before the outcome and the verdict. The JSON is
 * built from one object per try, the last try carrying the earlier ones, and the failure line
 * takes its reason from the same timeout, verdict or outcome.
 */
#include "StepReport.h"

#include "StepText.h"
#include "base/OperatorTexts.h"
#include "program/ProgramOptions.h"
#include "program/StopSignals.h"
#include "verdict/MeasurementJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace lumaport::cli {

int exitStatusFor(const StepResult &result)
{
    // The order matters: a wait that timed out can have an outcome that is ok, as worthRetrying()
    // expects, and the switch alone would then report it as done.
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    if (result.timedOut)
        return kExitTimedOut;
    switch (result.outcome.kind) {
    case Outcome::Kind::Done:
        // Done speaks for the port alone; a reply that came but failed its verdict still ends as
        // failed.
        return result.rejected ? kExitFailed : kExitDone;
    case Outcome::Kind::Refused:
        return kExitUsage;
    default:
        return kExitFailed;
    }
}

int exitStatusFor(const Outcome &outcome)
{
    // Wrapped in a result with neither timeout nor rejection, so that both overloads follow one
    // order.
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
    return result.outcome.ok() && !result.rejected ? "ok" : "failed";
}

bool worthRetrying(const StepResult &result)
{
    // The outcome must be ok, so a failed or refused step is not repeated even if its timeout flag
    // is set.
    return !StopSignals::caught() && result.outcome.ok() && (result.timedOut || result.rejected);
}

std::string jsonLine(const Step &step, const StepResult &result)
{
    return jsonText(jsonObject(step, result));
}

std::string jsonText(const QJsonObject &object)
{
    // Compact output has no line breaks of its own and those inside strings are escaped, so one
    // object is exactly one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

namespace {

// A try's own fields: what it sent and got, how it went, what it measured.
QJsonObject attemptObject(const Step &step, const StepResult &result)
{
    // Latin-1 maps each byte to one character, so a reply that is not valid UTF-8 loses nothing:
    // byte 0xE9 becomes U+00E9, and the reply's length agrees with "received".
    QJsonObject object{{QStringLiteral("sent"), qint64(result.sent)},
                       {QStringLiteral("received"), qint64(result.received.size())},
                       {QStringLiteral("reply"), QString::fromLatin1(result.received)},
                       {QStringLiteral("result"), QString::fromStdString(jsonResult(result))},
                       {QStringLiteral("ms"), result.ms}};
    if (!result.outcome.ok() && !result.outcome.reason.empty())
        object.insert(QStringLiteral("reason"), QString::fromStdString(result.outcome.reason));
    else if (result.rejected)
        object.insert(QStringLiteral("reason"), QString::fromStdString(result.rejection));
    // A step that judges its reply gets the array even when it is empty, as after a timeout, which
    // tells it apart from a step that measures nothing.
    if (!step.verdict.measures.empty() || step.kind == Step::Kind::Ask ||
        step.kind == Step::Kind::ScreenCheck) {
        QJsonArray measurements;
        for (const verdict::Judged &judged : result.measurements)
            measurements.append(verdict::toJson(judged));
        object.insert(QStringLiteral("measurements"), measurements);
    }
    if (!result.pictures.empty()) {
        QJsonArray pictures;
        for (const StepPicture &picture : result.pictures)
            pictures.append(QJsonObject{{QStringLiteral("kind"), picture.kind},
                                        {QStringLiteral("file"), picture.file},
                                        {QStringLiteral("sha256"), picture.sha256}});
        object.insert(QStringLiteral("pictures"), pictures);
    }
    if (!result.grid.isEmpty())
        object.insert(QStringLiteral("grid"), result.grid);
    return object;
}

} // namespace

QJsonObject jsonObject(const Step &step, const StepResult &result)
{
    QJsonObject object = attemptObject(step, result);
    object.insert(QStringLiteral("step"), step.source);
    if (step.line > 0)
        object.insert(QStringLiteral("line"), step.line);
    // Decided by the step's option, not by what happened: a first try that passes has attempt 1
    // and an empty earlier. If the third try passes, attempt is 3 and earlier holds tries 1 and 2.
    if (step.retries > 0) {
        object.insert(QStringLiteral("attempt"), result.attempt);
        QJsonArray earlier;
        for (const StepResult &before : result.earlier) {
            QJsonObject tried = attemptObject(step, before);
            tried.insert(QStringLiteral("attempt"), before.attempt);
            earlier.append(tried);
        }
        object.insert(QStringLiteral("earlier"), earlier);
    }
    return object;
}

std::string portFailedText(const Outcome &outcome)
{
    std::string text = std::string(operatorText(outcome.kind)) + " " + outcome.reason;
    // Carriage returns go first, so that "\n\r" becomes one space and not two.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string timedOutText(const Step &step)
{
    // A negative limit means the question had none, so the wait can have ended only with the
    // answers. A limit of 30000 reads "within 30 s".
    if (step.kind == Step::Kind::Ask)
        return "no answer to " + verdict::quoted(step.question).toStdString() +
               (step.askTimeoutMs < 0
                    ? std::string(": the answers ended")
                    : " within " + std::to_string(step.askTimeoutMs / 1000) + " s");
    // As it was written, escapes and all: the bytes themselves could be a
    // CR that sends the cursor back over the line, or a NUL that ends it.
    return "no \"" + escapeControls(step.await.untilWritten).toStdString() + "\" within " +
           std::to_string(step.await.limitMs()) + " ms";
}

std::string stepFailureText(const Step &step, const StepResult &result)
{
    // Checked first because a timeout may leave the outcome ok, with no reason of its own to show.
    if (result.timedOut)
        return timedOutText(step);
    return result.outcome.ok() && result.rejected ? result.rejection : result.outcome.reason;
}

std::string failedStepText(const Step &step, const StepResult &result, std::size_t done,
                           std::size_t total)
{
    // The loop below adds the brackets with the first and last file: two give " (pictures a.png,
    // b.png)", and none leaves the reason as it is.
    std::string what = stepFailureText(step, result);
    // Where a failed screen check's pictures are, for the person at the
    // station.
    for (std::size_t i = 0; i < result.pictures.size(); ++i)
        what += (i == 0 ? " (pictures " : ", ") + result.pictures[i].file.toStdString() +
                (i + 1 == result.pictures.size() ? ")" : "");
    return "line " + std::to_string(step.line) + ": " + step.source.toStdString() + ": " + what +
           "; " + std::to_string(done) + " of " + std::to_string(total) + " steps done";
}

} // namespace lumaport::cli
