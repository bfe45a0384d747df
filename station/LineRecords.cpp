/*
 * Builds the record of each board, commits it to the local journal and passes it on to the
 * database and the broker. The caller owns the record: begin() makes it, addStep() adds to it
 * after a step, end() settles its times and result, and keep() stores it. The constructor opens
 * the journal first, since the servers work from it. Without a journal there are no servers
 * either, and then keeping and publishing do nothing and report no error. Fixture statuses go to
 * the servers directly, not through the journal.
 */
#include "LineRecords.h"

#include "StationReport.h"
#include "chip/FontUpload.h"
#include "line/Journal.h"
#include "line/SecretText.h"
#include "sequence/Bench.h"
#include "serial/PortDevices.h"
#include "verdict/MeasurementJson.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

namespace lumaport::cli {

namespace {

// How long a run that ends waits for the database and the broker to take
// what waits, when they answer.
constexpr int kFinishGraceMs = 5000;
// How many records a run keeps between two prunings of the journal.
constexpr int kPruneEvery = 1000;

// Puts text under key, cut at kStatusTextCap characters (and then cutKey
// true), never inside a surrogate pair.
void insertCut(QJsonObject &object, const QString &key, const QString &text, const QString &cutKey)
{
    if (text.size() <= kStatusTextCap) {
        object.insert(key, text);
        return;
    }
    // The last character kept is at keep - 1. If that is the first half of a surrogate pair, its
    // second half would be cut off, so 1023 characters are kept instead of 1024.
    qsizetype keep = kStatusTextCap;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    object.insert(key, text.left(keep));
    object.insert(cutKey, true);
}

// The measurement that failed the board: the first that failed in the
// failing step's last try, or none.
const verdict::Judged *failedMeasurement(const line::BoardRecord &record)
{
    if (!record.failedLine)
        return nullptr;
    // Searched from the back, so that the latest record of the failed line is found if the line
    // ran more than once.
    const auto step = std::find_if(
        record.steps.rbegin(), record.steps.rend(),
        [&](const line::StepRecord &candidate) { return candidate.line == *record.failedLine; });
    if (step == record.steps.rend())
        return nullptr;
    // The list also holds the measurements of earlier tries, which addStep() puts in front, so the
    // attempt number has to match: after three tries only those of the third count. The pointer
    // returned points into record and holds only while its steps stay unchanged.
    for (const verdict::Judged &judged : step->measurements)
        if (judged.measurement.attempt == step->attempt && !judged.judgement.passed)
            return &judged;
    return nullptr;
}

} // namespace

void notInThisBuild(const char *option)
{
    throw UsageError(std::string(option) +
                     " is not in this build: the Windows build keeps the journal only");
}

QString LineSetup::journalFile() const
{
    return journalPath.isEmpty() ? line::Journal::defaultPath() : journalPath;
}

// A path already in the by-id folder gives its own file name, without a lookup; absolutePath()
// does not follow links, so the link's name survives. For another path the first by-id name found
// is taken, and a device that has none keeps its path.
QString fixtureName(const QString &device)
{
    const QString folder = QString::fromStdString(Bench::byIdFolder());
    const QFileInfo info(device);
    if (info.absolutePath() == folder)
        return info.fileName();
    const std::vector<std::string> names = byIdNamesFor(device.toStdString(), folder.toStdString());
    if (!names.empty())
        return QFileInfo(QString::fromStdString(names.front())).fileName();
    return device;
}

LineRecords::LineRecords(LineSetup setup, QString sequenceName, const QByteArray &sequenceText,
                         std::function<void(const std::string &)> tell,
                         std::function<qint64()> wallClock)
    : m_setup(std::move(setup)), m_sequenceName(std::move(sequenceName)),
      m_sequenceSha256(line::sha256Hex(sequenceText)), m_tell(std::move(tell)),
      m_wallClock(wallClock ? std::move(wallClock)
                            : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    if (!m_setup.journal)
        return;
    QString error;
    // m_journal is still null while open() runs, so the message takes the path from m_setup.
    m_journal = line::Journal::open(m_setup.journalFile(), &error, [this](std::int64_t found) {
        if (m_tell)
            m_tell("journal " + m_setup.journalFile().toStdString() +
                   ": upgrading it from version " + std::to_string(found) +
                   " to this release's, once (a large journal takes minutes; the first board "
                   "waits for it)");
    });
    if (!m_journal)
        throw LineFailure("journal " + m_setup.journalFile().toStdString() + ": " +
                          error.toStdString());
    // The servers are given a reference to the journal. m_servers is declared after m_journal and
    // so is destroyed before it, an order the members must keep.
    m_servers = recordServers(
        m_setup, *m_journal,
        [this](const QString &text) {
            // The broker's password is taken out of the text before it reaches the operator.
            if (m_tell)
                m_tell(line::withoutSecret(text, m_setup.publishPassword).toStdString());
        },
        m_wallClock);
    prune(true);
}

// Needs an open journal; both callers make sure of that. A failure is told but not thrown, so the
// run goes on with the old records still there.
void LineRecords::prune(bool fullVacuum)
{
    // Reset before the attempt, so after a failure the next try comes a full kPruneEvery records
    // later, not at the next board.
    m_keptSincePrune = 0;
    line::Journal::Keeping keeping;
    // Widened before multiplying, because the defaults already overflow a 32-bit int: 30 days are
    // 2,592,000,000 ms, and 2048 MB are 2,147,483,648 bytes, one more than its maximum.
    keeping.maxAgeMs = std::int64_t(m_setup.keepDays) * 24 * 3600 * 1000;
    keeping.maxBytes = std::int64_t(m_setup.keepMb) * 1024 * 1024;
    QString error;
    const line::Journal::Pruned pruned =
        m_journal->prune(keeping, m_wallClock(), fullVacuum, &error);
    if (!m_tell)
        return;
    if (!error.isEmpty())
        m_tell("journal " + m_journal->path().toStdString() +
               ": cannot let old records go: " + error.toStdString());
    for (const QString &target : pruned.forgotten)
        m_tell("journal " + m_journal->path().toStdString() + ": " + target.toStdString() +
               " was not reached for " + std::to_string(m_setup.keepDays) +
               " days: the journal no longer keeps its records for it (it gets what is left "
               "when it is back)");
}

LineRecords::~LineRecords()
{
    // Runs while the servers and the journal still exist; it does nothing if the caller has
    // finished already.
    finish();
}

line::BoardRecord LineRecords::begin(const QString &device) const
{
    line::BoardRecord record = line::BoardRecord::made();
    record.station = m_setup.station;
    record.fixture = fixtureName(device);
    record.boardId = m_setup.boardId;
    record.operatorName = m_setup.operatorName;
    record.sequenceName = m_sequenceName;
    record.sequenceSha256 = m_sequenceSha256;
    record.version = QStringLiteral(LUMAPORT_VERSION);
    // Provisional: end() works the start out again from the elapsed time.
    record.startedMs = m_wallClock();
    return record;
}

// Files one step with all its tries. A step that passed on its third try with two measurements a
// try gets two entries in earlier and six measurements. The board's id is tested against the
// setup's, not the record's, so with several naming steps the last that succeeds names the board.
void LineRecords::addStep(line::BoardRecord &record, const Step &step,
                          const StepResult &result) const
{
    line::StepRecord kept;
    kept.line = step.line;
    kept.text = step.source;
    kept.outcome = QString::fromStdString(jsonResult(result));
    if (exitStatusFor(result) != kExitDone)
        kept.reason = QString::fromStdString(stepFailureText(step, result));
    kept.ms = result.ms;
    kept.setReply(result.received);
    kept.attempt = result.attempt;
    // Every try's measurements, the earlier ones first: a retried step's
    // record shows what each try measured, not only the last.
    for (const StepResult &before : result.earlier) {
        line::StepAttempt tried;
        tried.attempt = before.attempt;
        tried.outcome = QString::fromStdString(jsonResult(before));
        tried.reason = QString::fromStdString(stepFailureText(step, before));
        tried.ms = before.ms;
        // The cut is noted from the full size, before the reply is shortened to the cap.
        tried.replyCut = before.received.size() > line::kReplyCap;
        tried.reply = before.received.left(line::kReplyCap);
        kept.earlier.push_back(std::move(tried));
        kept.measurements.insert(kept.measurements.end(), before.measurements.begin(),
                                 before.measurements.end());
    }
    kept.measurements.insert(kept.measurements.end(), result.measurements.begin(),
                             result.measurements.end());
    for (const StepPicture &picture : result.pictures)
        kept.pictures.push_back({picture.kind, picture.file, picture.sha256});
    // Marginal is the board's when a try that counts, the last, passed so.
    for (const verdict::Judged &judged : result.measurements)
        record.marginal = record.marginal || (judged.judgement.passed && judged.judgement.marginal);
    record.steps.push_back(std::move(kept));
    // The operator's id wins over the chip's: it is what the operator read
    // off the board.
    if (step.await.namesBoard && exitStatusFor(result) == kExitDone && m_setup.boardId.isEmpty())
        record.boardId = QString::fromLatin1(withoutLineEnd(result.received));
}

void LineRecords::end(line::BoardRecord &record, qint64 elapsedMs, int status,
                      const std::string &reason, const Step *stoppedAt,
                      const StepResult *failed) const
{
    // The end is the wall clock's latest reading, after any correction made
    // while the board ran; the start follows from the board's own time.
    record.endedMs = m_wallClock();
    // A board that ends at 1,000,000 after 42,000 ms gets the start 958,000. A negative elapsed
    // time counts as 0, so the start never lies after the end.
    record.startedMs = record.endedMs - std::max<qint64>(0, elapsedMs);
    record.exitStatus = status;
    record.result = line::resultText(boardResult(status));
    record.reason = QString::fromStdString(reason);
    if (stoppedAt) {
        record.failedLine = stoppedAt->line;
        record.failedStep = stoppedAt->source;
        if (failed)
            record.reason = QString::fromStdString(stepFailureText(*stoppedAt, *failed));
        // Whole division: a block sent only in part, its row packet without its block number
        // packet for instance, is not counted.
        if (failed && stoppedAt->kind == Step::Kind::FontUpload)
            record.blocksSent =
                int(failed->sent / std::size_t(kRowPacketSize + kBlockNumberPacketSize));
    }
}

void LineRecords::status(const QString &fixture, const QString &state, int line,
                         const QString &boardId)
{
    QJsonObject status{{QStringLiteral("state"), state}};
    if (line > 0)
        status.insert(QStringLiteral("line"), line);
    if (!boardId.isEmpty())
        status.insert(QStringLiteral("boardId"), boardId);
    publishStatus(fixture, std::move(status));
}

void LineRecords::ended(const QString &fixture, const line::BoardRecord &record)
{
    QJsonObject status{{QStringLiteral("state"), record.result}};
    if (!record.boardId.isEmpty())
        status.insert(QStringLiteral("boardId"), record.boardId);
    // A passed board's status carries only its result, its id if it has one, and the time.
    if (record.result != line::resultText(line::BoardResult::Passed)) {
        if (record.failedLine)
            status.insert(QStringLiteral("failedLine"), *record.failedLine);
        if (!record.reason.isEmpty())
            insertCut(status, QStringLiteral("reason"), record.reason, QStringLiteral("reasonCut"));
        if (const verdict::Judged *failed = failedMeasurement(record)) {
            QJsonObject measurement = verdict::toJson(*failed);
            // The board's reason says it already.
            measurement.remove(QStringLiteral("reason"));
            // Only a text value can be long; a value of another type stays as toJson() wrote it.
            // insertCut() replaces the value under the same key.
            if (const QString *value = std::get_if<QString>(&failed->measurement.value))
                insertCut(measurement, QStringLiteral("value"), *value, QStringLiteral("valueCut"));
            status.insert(QStringLiteral("measurement"), measurement);
        }
    }
    publishStatus(fixture, std::move(status));
}

void LineRecords::publishStatus(const QString &fixture, QJsonObject status)
{
    if (!m_servers)
        return;
    status.insert(QStringLiteral("time"), m_wallClock());
    // Goes through fixtureName() as begin() does, so that a device's status and its records carry
    // the same name.
    m_servers->status(fixtureName(fixture), status);
}

std::string LineRecords::keep(line::BoardRecord &record)
{
    if (!m_journal)
        return {};
    // The journal comes first: a record it could not take is neither handed to the servers nor
    // counted, and the caller gets the reason.
    const QString error = m_journal->add(record);
    if (!error.isEmpty())
        return "journal " + m_journal->path().toStdString() + ": " + error.toStdString();
    if (m_servers)
        m_servers->kept(record);
    // The 1000th record kept since the last pruning starts the next one, without the full vacuum.
    // Its failure does not change the return value, since this record is already in the journal.
    if (++m_keptSincePrune >= kPruneEvery)
        prune(false);
    return {};
}

std::string LineRecords::waitingText() const
{
    return m_servers ? m_servers->waitingText() : std::string();
}

void LineRecords::finish()
{
    if (m_finished)
        return;
    // Set before the wait, so that a second call, such as the destructor's, does not wait another
    // five seconds.
    m_finished = true;
    if (m_servers)
        m_servers->finish(kFinishGraceMs);
}

} // namespace lumaport::cli
