/*
 * Turns one board record into an ordered list of JSON objects, in a single pass over its steps and
 * without input or output of its own. A running clock and a line collector are shared by the whole
 * pass: each artifact is stamped with the clock as it stands and numbered by its place in the
 * list, so the order of the calls is the order of the output. Whether a step failed is carried out
 * of the loop, since it decides if the run needs an error line before its end.
 */
#include "OcpExport.h"

#include "line/BoardResult.h"
#include "verdict/MeasurementJson.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace lumaport::line {

namespace {

// Numbers the lines and stamps them.
class RunLines
{
public:
    void add(std::int64_t ms, const char *kind, const QJsonObject &artifact)
    {
        // The number is the list's size before the append, so the first line gets 0 and no gap can
        // arise as long as lines are only appended.
        m_lines << QJsonObject{
            {QStringLiteral("sequenceNumber"), m_lines.size()},
            {QStringLiteral("timestamp"),
             QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs)},
            {QLatin1String(kind), artifact}};
    }
    void addStep(std::int64_t ms, const QJsonObject &artifact)
    {
        add(ms, "testStepArtifact", artifact);
    }
    // Empties the collector by moving the list out: call it last, as the numbering depends on that
    // list.
    QList<QJsonObject> take() { return std::move(m_lines); }

private:
    QList<QJsonObject> m_lines;
};

QJsonObject stepArtifact(const QString &stepId, const char *kind, const QJsonObject &content)
{
    return {{QStringLiteral("testStepId"), stepId}, {QLatin1String(kind), content}};
}

QJsonObject runStart(const BoardRecord &record)
{
    QJsonObject parameters{{QStringLiteral("station"), record.station},
                           {QStringLiteral("fixture"), record.fixture},
                           {QStringLiteral("sequenceSha256"), record.sequenceSha256}};
    if (!record.operatorName.isEmpty())
        parameters.insert(QStringLiteral("operator"), record.operatorName);
    // A board without an id is identified by its record's id, so dutInfoId is filled either way;
    // the name is added only for a real board id.
    QJsonObject dut{
        {QStringLiteral("dutInfoId"), record.boardId.isEmpty() ? record.id : record.boardId}};
    if (!record.boardId.isEmpty())
        dut.insert(QStringLiteral("name"), record.boardId);
    return {
        {QStringLiteral("name"), record.sequenceName},
        {QStringLiteral("version"), record.version},
        {QStringLiteral("commandLine"), QString()},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("dutInfo"), dut},
        {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("recordId"), record.id},
                                                 {QStringLiteral("marginal"), record.marginal}}}};
}

} // namespace

QList<QJsonObject> ocpRun(const BoardRecord &record)
{
    RunLines lines;
    // A record whose end lies before its start (a clock set back) gets its start as the end, and
    // every line then bears that one time.
    const std::int64_t end = std::max(record.endedMs, record.startedMs);
    std::int64_t at = record.startedMs;
    // Moves the clock on by a duration, a negative one counting as 0, and stops at the end. With a
    // start of 1000, an end of 1500 and steps of 300 and 400 ms, the clock reads 1000, 1300, then
    // 1500 rather than 1700.
    const auto later = [&](std::int64_t ms) {
        at = std::min(end, at + std::max<std::int64_t>(ms, 0));
    };
    lines.add(at, "schemaVersion",
              QJsonObject{{QStringLiteral("major"), 2}, {QStringLiteral("minor"), 0}});
    lines.add(at, "testRunArtifact", {{QStringLiteral("testRunStart"), runStart(record)}});
    bool aStepFailed = false;
    int number = 0;
    for (const StepRecord &step : record.steps) {
        const QString id = QStringLiteral("step-%1").arg(++number);
        lines.addStep(at, stepArtifact(id, "testStepStart", {{QStringLiteral("name"), step.text}}));
        for (const StepAttempt &attempt : step.earlier) {
            later(attempt.ms);
            // Outcome and reason go into one arg() call, so a "%3" within the outcome's text is
            // not taken for a placeholder.
            lines.addStep(at, stepArtifact(id, "log",
                                           {{QStringLiteral("severity"), QStringLiteral("WARNING")},
                                            {QStringLiteral("message"),
                                             QStringLiteral("attempt %1 %2: %3")
                                                 .arg(attempt.attempt)
                                                 .arg(attempt.outcome, attempt.reason)}}));
        }
        // Comes after the earlier attempts' times, so measurements, diagnosis and step end share
        // the moment the last attempt ended.
        later(step.ms);
        bool measurementFailed = false;
        for (const verdict::Judged &judged : step.measurements) {
            // Only a failed measurement of the step's final attempt counts here; one from an
            // attempt that was repeated does not explain the final outcome, so the diagnosis below
            // is still written.
            measurementFailed = measurementFailed || (!judged.judgement.passed &&
                                                      judged.measurement.attempt == step.attempt);
            for (const QJsonObject &artifact : verdict::ocpStepArtifacts(judged, id))
                lines.addStep(at, artifact);
        }
        const bool failed = step.outcome != QLatin1String("ok");
        aStepFailed = aStepFailed || failed;
        if (failed && !measurementFailed) {
            QJsonObject diagnosis{
                {QStringLiteral("verdict"), QStringLiteral("step-") + step.outcome},
                {QStringLiteral("type"), QStringLiteral("FAIL")}};
            if (!step.reason.isEmpty())
                diagnosis.insert(QStringLiteral("message"), step.reason);
            lines.addStep(at, stepArtifact(id, "diagnosis", diagnosis));
        }
        // An interrupted step is also not "ok", so it counts as failed above and can carry a FAIL
        // diagnosis as well as the ERROR status.
        const bool interrupted = step.outcome == QLatin1String("interrupted");
        lines.addStep(at, stepArtifact(id, "testStepEnd",
                                       {{QStringLiteral("status"),
                                         interrupted ? QStringLiteral("ERROR")
                                                     : QStringLiteral("COMPLETE")}}));
    }
    // A word of a later release's result is none that OCP can judge.
    const std::optional<BoardResult> result = resultNamed(record.result);
    // An empty count equals neither Passed nor Failed, so an unknown result word falls under
    // stopped below.
    const std::optional<ResultCount> count =
        result ? std::optional(resultCount(*result)) : std::nullopt;
    const bool passed = count == ResultCount::Passed;
    const bool stopped = count != ResultCount::Passed && count != ResultCount::Failed;
    if (!passed && !aStepFailed) {
        // Spaces become hyphens: a result "timed out" gives the symptom "board-timed-out".
        QJsonObject error{{QStringLiteral("symptom"),
                           QStringLiteral("board-") + QString(record.result).replace(u' ', u'-')}};
        if (!record.reason.isEmpty())
            error.insert(QStringLiteral("message"), record.reason);
        // Stamped with the end, not the running clock, which may lag behind it when the steps'
        // times add up to less than the run; it never exceeds the end, so timestamps do not go
        // back.
        lines.add(end, "testRunArtifact", {{QStringLiteral("error"), error}});
    }
    lines.add(end, "testRunArtifact",
              {{QStringLiteral("testRunEnd"),
                QJsonObject{{QStringLiteral("status"),
                             stopped ? QStringLiteral("ERROR") : QStringLiteral("COMPLETE")},
                            {QStringLiteral("result"), passed    ? QStringLiteral("PASS")
                                                       : stopped ? QStringLiteral("NOT_APPLICABLE")
                                                                 : QStringLiteral("FAIL")}}}});
    return lines.take();
}

} // namespace lumaport::line
