// A board's record as OCP test and validation output: the shapes a reader
// of that format relies on, for boards that passed, failed in a measurement,
// timed out in a step or were stopped before any step; and `results --ocp`
// printing one run for each record.
#include "line/Journal.h"
#include "line/OcpExport.h"
#include "support/ProgramRun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport::line;
using lumaport::verdict::Judged;
using lumaport::verdict::Validator;

namespace {

// tolerance is fixed at 0. A limit against one value passes that as value; OneOf passes {} as
// value and gives its choices in set.
Validator validator(Validator::Kind kind, lumaport::verdict::Value value, QStringList set = {})
{
    return Validator{.kind = kind, .value = std::move(value), .tolerance = 0, .set = set};
}

// The verdict comes from the caller: nothing here compares value with the validators. A row must
// therefore keep the two in step itself, as 30 against a Max of 50 and a MarginalMax of 20 goes
// with passed and marginal both true.
Judged judged(const QString &name, lumaport::verdict::Value value,
              std::vector<Validator> validators, bool passed, bool marginal = false,
              int attempt = 1)
{
    Judged made;
    made.measurement = {name, std::move(value), QString(), attempt};
    made.validators = std::move(validators);
    // The text stays empty for a clean pass only. A marginal pass and a failure both say that the
    // name is off, so a marginal reply_ms gives "reply_ms is off".
    made.judgement = {passed, marginal, passed && !marginal ? QString() : name + " is off"};
    return made;
}

// A step of 40 ms whose outcome is taken as given. Its attempt is left as StepRecord sets it, so a
// retried step has to change that afterwards.
StepRecord step(int line, const char *outcome, std::vector<Judged> measurements = {})
{
    StepRecord made;
    made.line = line;
    // The text holds double quotes and a backslash followed by r, characters that JSON has to
    // escape, so every exported step exercises that.
    made.text = QStringLiteral("send \"get device id\" --until \"\\r\"");
    made.outcome = QLatin1String(outcome);
    made.ms = 40;
    made.measurements = std::move(measurements);
    // Any outcome but "ok" carries a reason, which matters for a step that measured nothing and so
    // has no judgement to explain it.
    if (made.outcome != QLatin1String("ok"))
        made.reason = QStringLiteral("the chip said no");
    return made;
}

// A board of result with steps; it ran a second and a half.
BoardRecord board(const char *result, std::vector<StepRecord> steps)
{
    // Fields not set below keep what made() gives them. The times are fixed, not read from the
    // clock, so that a test can compare them to the millisecond.
    BoardRecord record = BoardRecord::made();
    record.station = QStringLiteral("st-1");
    record.fixture = QStringLiteral("fx-1");
    record.boardId = QStringLiteral("SN000017");
    record.sequenceName = QStringLiteral("board.seq");
    record.version = QStringLiteral("0.4");
    record.startedMs = 1797400000000;
    record.endedMs = record.startedMs + 1500;
    record.result = QLatin1String(result);
    record.steps = std::move(steps);
    return record;
}

// The validator types that the shape check accepts. There is none for a marginal limit, so one
// that came out under a type of its own would be reported.
const QSet<QString> kValidatorTypes{"EQUAL",        "NOT_EQUAL",
                                    "LESS_THAN",    "LESS_THAN_OR_EQUAL",
                                    "GREATER_THAN", "GREATER_THAN_OR_EQUAL",
                                    "REGEX_MATCH",  "REGEX_NO_MATCH",
                                    "IN_SET",       "NOT_IN_SET"};
// What may stand beside testStepId in a step's artifact. The check looks into testStepEnd,
// measurement and diagnosis; the others need an open step and no more.
const QSet<QString> kStepArtifacts{"testStepStart",
                                   "testStepEnd",
                                   "measurement",
                                   "measurementSeriesStart",
                                   "measurementSeriesEnd",
                                   "measurementSeriesElement",
                                   "error",
                                   "log",
                                   "diagnosis",
                                   "file",
                                   "extension"};
// Allowed in a testStepEnd. The status of the run's end is handed back to the caller, which
// compares it with the one its row expects.
const QSet<QString> kStatuses{"COMPLETE", "ERROR", "SKIP"};

// The one key of object besides the given ones; empty when there is not
// exactly one.
QString onlyOther(const QJsonObject &object, const QSet<QString> &besides)
{
    // No other key and two other keys both end as an empty string, which matches no kind the
    // callers know. A line with sequenceNumber, timestamp and testStepArtifact gives
    // "testStepArtifact".
    QStringList others;
    for (const QString &key : object.keys())
        if (!besides.contains(key))
            others << key;
    return others.size() == 1 ? others.front() : QString();
}

// Checks one run's lines as a reader of the format would; empty, or what is
// wrong. measurements and diagnoses: how many of each it holds.
QString runShapeProblem(const QList<QJsonObject> &lines, int *measurements, int *diagnoses,
                        QJsonObject *runEnd)
{
    *measurements = *diagnoses = 0;
    // The check stops at the first problem and returns its text, so the counts cover the whole run
    // only when the result is empty.
    int starts = 0, ends = 0;
    QDateTime last;
    QMap<QString, QString> stepState; // id -> "open" / "ended"
    // The index is also the sequenceNumber expected, so a gap, a repeat or a run that does not
    // begin at 0 is found at the first line that is out of place.
    for (int n = 0; n < lines.size(); ++n) {
        const QJsonObject &line = lines[n];
        if (!line.value("sequenceNumber").isDouble() || line.value("sequenceNumber").toInt() != n)
            return QStringLiteral("line %1: sequenceNumber %2")
                .arg(n)
                .arg(line.value("sequenceNumber").toInt());
        const QDateTime at =
            QDateTime::fromString(line.value("timestamp").toString(), Qt::ISODateWithMs);
        // A time with an offset or with no zone also parses as valid, so the Z that marks UTC is
        // checked on the text.
        if (!at.isValid() || !line.value("timestamp").toString().endsWith(u'Z'))
            return QStringLiteral("line %1: timestamp %2")
                .arg(n)
                .arg(line.value("timestamp").toString());
        // Equal timestamps are fine, as several artifacts can share a millisecond; going backwards
        // is not.
        if (last.isValid() && at < last)
            return QStringLiteral("line %1: timestamp before the last").arg(n);
        last = at;
        // With the two common keys set aside, the one key left names the artifact. A line with
        // none or with several gets an empty kind and is reported further down.
        const QString kind = onlyOther(line, {"sequenceNumber", "timestamp"});
        const QJsonObject artifact = line.value(kind).toObject();
        if (n == 0) {
            // A missing major reads as 0 and already differs from 2. A missing minor would read as
            // 0 and pass, hence the default of -1.
            if (kind != "schemaVersion" || artifact.value("major").toInt() != 2 ||
                artifact.value("minor").toInt(-1) != 0)
                return QStringLiteral("line 0 is not schemaVersion 2.0");
            continue;
        }
        if (kind == "testRunArtifact") {
            // A run artifact has no key in common with the others, so it must hold exactly one.
            const QString what = onlyOther(artifact, {});
            if (what == "testRunStart") {
                ++starts;
                const QJsonObject start = artifact.value(what).toObject();
                for (const char *key : {"name", "version", "commandLine"})
                    if (!start.value(key).isString())
                        return QStringLiteral("testRunStart without %1").arg(key);
                // toObject() gives an empty object when dutInfo is missing, so the lookup of
                // dutInfoId then yields no string and the same message covers both cases.
                if (!start.value("parameters").isObject() ||
                    !start.value("dutInfo").toObject().value("dutInfoId").isString())
                    return QStringLiteral("testRunStart without parameters or dutInfoId");
                // The start comes straight after schemaVersion. A second start would stand on a
                // later line and is caught here as well.
                if (n != 1)
                    return QStringLiteral("testRunStart on line %1").arg(n);
            } else if (what == "testRunEnd") {
                ++ends;
                *runEnd = artifact.value(what).toObject();
                // Nothing may follow the end, so a second testRunEnd or a late step makes the
                // first end fail here.
                if (n != lines.size() - 1)
                    return QStringLiteral("testRunEnd before the last line");
            } else if (what != "error" && what != "log") {
                return QStringLiteral("testRunArtifact %1").arg(what);
            }
            continue;
        }
        if (kind != "testStepArtifact")
            return QStringLiteral("line %1: %2").arg(n).arg(kind);
        // A testStepId that is missing or is not a string reads as empty, and is refused with the
        // unknown artifacts below.
        const QString id = artifact.value("testStepId").toString();
        const QString what = onlyOther(artifact, {"testStepId"});
        if (id.isEmpty() || !kStepArtifacts.contains(what))
            return QStringLiteral("line %1: step artifact %2 of step \"%3\"").arg(n).arg(what, id);
        if (starts != 1 || ends != 0)
            return QStringLiteral("line %1: a step outside the run").arg(n);
        if (what == "testStepStart") {
            // Ended steps stay in the map, so an id cannot be used again after its step has ended
            // either.
            if (stepState.contains(id))
                return QStringLiteral("step %1 started twice").arg(id);
            stepState[id] = "open";
            continue;
        }
        // value() gives an empty string for an id not seen yet. An artifact before its step's
        // start is thus refused in the same way as one after its end.
        if (stepState.value(id) != "open")
            return QStringLiteral("line %1: %2 of step %3, not open").arg(n).arg(what, id);
        const QJsonObject content = artifact.value(what).toObject();
        if (what == "testStepEnd") {
            if (!kStatuses.contains(content.value("status").toString()))
                return QStringLiteral("testStepEnd status %1")
                    .arg(content.value("status").toString());
            // Marked, not removed: the entry is what makes a later start with this id fail.
            stepState[id] = "ended";
        } else if (what == "measurement") {
            ++*measurements;
            // The value is checked for presence and not for type, since a measurement may be text
            // such as "2.1.4" or a number such as 30.
            if (!content.value("name").isString() || !content.contains("value") ||
                !content.value("validators").isArray())
                return QStringLiteral("measurement without name, value or validators");
            for (const QJsonValue &v : content.value("validators").toArray())
                if (!kValidatorTypes.contains(v.toObject().value("type").toString()) ||
                    !v.toObject().contains("value"))
                    return QStringLiteral("validator %1")
                        .arg(QString::fromUtf8(
                            QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)));
        } else if (what == "diagnosis") {
            ++*diagnoses;
            // A missing type reads as an empty string, which is none of the three and so is
            // reported.
            const QString type = content.value("type").toString();
            if (!content.value("verdict").isString() ||
                (type != "PASS" && type != "FAIL" && type != "UNKNOWN"))
                return QStringLiteral("diagnosis of type %1").arg(type);
        }
    }
    // A step still open here has a start without an end. The loop above cannot see that, as it
    // looks at one line at a time.
    for (auto it = stepState.cbegin(); it != stepState.cend(); ++it)
        if (it.value() != "ended")
            return QStringLiteral("step %1 never ended").arg(it.key());
    // This also catches an empty list: the loop does not run at all and the answer is "0 run
    // starts and 0 run ends".
    if (starts != 1 || ends != 1)
        return QStringLiteral("%1 run starts and %2 run ends").arg(starts).arg(ends);
    return {};
}

} // namespace

// Lets a test data column and QFETCH carry a BoardRecord. The macro specialises a Qt template, so
// it has to stand outside any namespace.
Q_DECLARE_METATYPE(BoardRecord)

class TstOcpExport : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a record with the number of measurements and diagnoses its run must hold, and
    // with the status and result of the run's end.
    void aRunAsAReaderReadsIt_data()
    {
        QTest::addColumn<BoardRecord>("record");
        QTest::addColumn<int>("measurements");
        QTest::addColumn<int>("diagnoses");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("result");
        // Shared by the rows below: 30 is within 50 but above 20, so it passes marginally, while
        // 61 and 70 are above 50 and fail.
        const std::vector<Validator> replyLimits{validator(Validator::Kind::Max, 50.0),
                                                 validator(Validator::Kind::MarginalMax, 20.0)};
        // Four measurements: one in the first step, two in the second and one in the third. The
        // one diagnosis belongs to reply_ms, the only one judged marginal.
        QTest::newRow("passed, one measurement marginal: its PASS diagnosis")
            << board("passed",
                     {step(1, "ok",
                           {judged("reply", QStringLiteral("SN000017\r"),
                                   {validator(Validator::Kind::Matches,
                                              QStringLiteral("^SN[0-9]{6}\\r$"))},
                                   true)}),
                      step(2, "ok",
                           {judged("firmware", QStringLiteral("2.1.4"),
                                   {validator(Validator::Kind::Equals, QStringLiteral("2.1.4"))},
                                   true),
                            judged("mode", QStringLiteral("B"),
                                   {validator(Validator::Kind::OneOf, {}, {"A", "B"})}, true)}),
                      step(3, "ok", {judged("reply_ms", 30.0, replyLimits, true, true)})})
            << 4 << 1 << "COMPLETE"
            << "PASS";
        // Both attempts' measurements sit in the one step, told apart by the last argument, 1 for
        // the 61 and 2 for the 70. That makes two measurements and two diagnoses, though the board
        // has failed once.
        StepRecord retried = step(2, "failed",
                                  {judged("reply_ms", 61.0, replyLimits, false, false, 1),
                                   judged("reply_ms", 70.0, replyLimits, false, false, 2)});
        // The step's own attempt has to agree with its latest measurement, and the first attempt
        // goes into earlier with its outcome and reason.
        retried.attempt = 2;
        retried.earlier = {
            {1, QStringLiteral("failed"), QStringLiteral("reply_ms 61"), 61, {}, false}};
        QTest::newRow("failed in a measurement, tried twice: a FAIL diagnosis for each")
            << board("failed", {step(1, "ok"), retried}) << 2 << 2 << "COMPLETE"
            << "FAIL";
        // There is no judgement to build a diagnosis from, so the expected one must come from the
        // step itself.
        QTest::newRow("timed out in a step that measured nothing: its own diagnosis")
            << board("timed out", {step(1, "timeout")}) << 0 << 1 << "COMPLETE"
            << "FAIL";
        // The shape check wants a value in every measurement, so a value that was not read may not
        // appear as one. The failure still has to show, as the one diagnosis.
        QTest::newRow("a measurement without a value: no measurement, its diagnosis")
            << board("failed",
                     {step(1, "failed",
                           {judged("firmware", {},
                                   {validator(Validator::Kind::Equals, QStringLiteral("2.1.4"))},
                                   false)})})
            << 0 << 1 << "COMPLETE"
            << "FAIL";
        // Status and result answer different questions. The boards above that failed or timed out
        // still expect COMPLETE, as their run took place; this one expects ERROR and has no
        // verdict on the board.
        QTest::newRow("stopped before any step: not applicable")
            << board("stopped", {}) << 0 << 0 << "ERROR"
            << "NOT_APPLICABLE";
    }
    // The shape comes first, since the counts and the run's end are complete only when no problem
    // was found. They start at -1 so that a 0 can only have come from the check.
    void aRunAsAReaderReadsIt()
    {
        QFETCH(BoardRecord, record);
        QFETCH(int, measurements);
        QFETCH(int, diagnoses);
        QFETCH(QString, status);
        QFETCH(QString, result);
        const QList<QJsonObject> lines = ocpRun(record);
        int measured = -1, diagnosed = -1;
        QJsonObject end;
        const QString problem = runShapeProblem(lines, &measured, &diagnosed, &end);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(measured, measurements);
        QCOMPARE(diagnosed, diagnoses);
        QCOMPARE(end.value("status").toString(), status);
        QCOMPARE(end.value("result").toString(), result);
        // The run starts when the board did and ends when it ended.
        QCOMPARE(
            QDateTime::fromString(lines.front().value("timestamp").toString(), Qt::ISODateWithMs)
                .toMSecsSinceEpoch(),
            record.startedMs);
        // The last line is testRunEnd, as the shape check has established, so its time is the
        // run's end: 1500 ms after the start.
        QCOMPARE(
            QDateTime::fromString(lines.back().value("timestamp").toString(), Qt::ISODateWithMs)
                .toMSecsSinceEpoch(),
            record.endedMs);
    }

    // The validators as OCP types them, numbers as numbers; the band, which
    // OCP lacks, in the metadata.
    void aMeasurementsValidators()
    {
        // Three limits go in and two validators come out: Above and Max have an OCP type, while
        // MarginalMax is looked for in the metadata.
        const BoardRecord record =
            board("passed", {step(1, "ok",
                                  {judged("reply_ms", 30.0,
                                          {validator(Validator::Kind::Above, 1.0),
                                           validator(Validator::Kind::Max, 50.0),
                                           validator(Validator::Kind::MarginalMax, 20.0)},
                                          true, true)})});
        QJsonObject measurement;
        // The record has one measurement, so the loop finds one. If none were exported, the object
        // would stay empty and the comparisons below would fail.
        for (const QJsonObject &line : ocpRun(record))
            if (line.value("testStepArtifact").toObject().contains("measurement"))
                measurement =
                    line.value("testStepArtifact").toObject().value("measurement").toObject();
        // Comparing the compact text checks order, names, types and values at once. QJsonObject
        // writes its keys sorted, and 1.0 is written as 1, where a number exported as text would
        // have quotes.
        QCOMPARE(
            QJsonDocument(measurement.value("validators").toArray()).toJson(QJsonDocument::Compact),
            QByteArray(R"([{"name":"above","type":"GREATER_THAN","value":1},)"
                       R"({"name":"max","type":"LESS_THAN_OR_EQUAL","value":50}])"));
        QCOMPARE(measurement.value("value").toDouble(), 30.0);
        // A missing key reads as 0 and so fails against 20.
        QCOMPARE(measurement.value("metadata").toObject().value("marginalMax").toDouble(), 20.0);
    }

    // results --ocp: one run for each record, each numbered from 0.
    void resultsPrintsOneRunARecord()
    {
        QTemporaryDir dir;
        QString error;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        {
            // The block ends the journal's life before the program is started on the same file.
            std::unique_ptr<Journal> journal = Journal::open(path, &error);
            QVERIFY2(journal, qPrintable(error));
            for (BoardRecord record :
                 {board("passed", {step(1, "ok")}), board("failed", {step(1, "timeout")})})
                QCOMPARE(journal->add(record), QString());
        }
        // This runs the built command line program as a process of its own, at the path the build
        // passes in as LUMAPORT_CLI_PATH.
        const lumaport::test::Run run = lumaport::test::runProgram(
            QStringLiteral(LUMAPORT_CLI_PATH), {"results", "--journal", path, "--ocp"});
        QVERIFY2(run.code == 0, run.err.constData());
        QList<QList<QJsonObject>> runs;
        for (const QByteArray &text : run.out.split('\n')) {
            // The line end after the last line leaves an empty piece at the end of the split.
            if (text.isEmpty())
                continue;
            QJsonParseError parsed;
            const QJsonObject line = QJsonDocument::fromJson(text, &parsed).object();
            QVERIFY2(parsed.error == QJsonParseError::NoError, text.constData());
            // A number of 0 opens a new run. A line without a number reads as 0 too and opens one,
            // where the shape check then reports it.
            if (line.value("sequenceNumber").toInt() == 0)
                runs.append(QList<QJsonObject>());
            // Output that does not begin with a 0 stops here, before back() is called on an empty
            // list.
            QVERIFY(!runs.isEmpty());
            runs.back() << line;
        }
        QCOMPARE(runs.size(), 2);
        for (const QList<QJsonObject> &lines : runs) {
            // The check needs somewhere to write these, but here the shape of each run is what
            // counts; the first test compares the numbers.
            int measured = 0, diagnosed = 0;
            QJsonObject end;
            const QString problem = runShapeProblem(lines, &measured, &diagnosed, &end);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
};

// A main with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstOcpExport)
#include "tst_ocpexport.moc"
