#include "LineRecords.h"

#include "StationReport.h"
#include "chip/FontUpload.h"
#include "line/Journal.h"
#include "line/SecretText.h"
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "serial/PortDevices.h"

#ifdef LUMAPORT_LINE_NETWORK
#include "line/BrokerMark.h"
#include "line/Forwarder.h"
#include "line/MqttPublisher.h"
#endif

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
// How many records that wait for the broker a station publishes when it
// starts: the rest are for `results publish`.
constexpr int kStartBacklog = 5000;

} // namespace

#ifndef LUMAPORT_LINE_NETWORK
void notInThisBuild(const char *option)
{
    throw UsageError(std::string(option) +
                     " is not in this build: the Windows build keeps the journal only");
}
#endif

QString LineSetup::journalFile() const
{
    return journalPath.isEmpty() ? line::Journal::defaultPath() : journalPath;
}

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
    m_journal = line::Journal::open(m_setup.journalFile(), &error);
    if (!m_journal)
        throw LineFailure("journal " + m_setup.journalFile().toStdString() + ": " +
                          error.toStdString());
#ifdef LUMAPORT_LINE_NETWORK
    auto news = [this](const QString &text) {
        if (m_tell)
            m_tell(line::withoutSecret(text, m_setup.publishPassword).toStdString());
    };
    if (m_setup.publish) {
        const std::optional<line::BrokerAddress> address =
            line::BrokerAddress::parse(*m_setup.publish, &error);
        if (!address)
            throw UsageError(error.toStdString());
        line::BrokerAddress broker = *address;
        broker.caFile = m_setup.publishCa;
        if (broker.password.isEmpty())
            broker.password = m_setup.publishPassword;
        m_setup.publishPassword = broker.password;
        m_publisher = std::make_unique<line::MqttPublisher>(broker, m_setup.station, news);
        if (!m_publisher->error().isEmpty())
            throw LineFailure(m_publisher->error().toStdString());
        // The journal is the broker's queue: what the last run could not
        // publish goes first.
        m_brokerTarget = line::brokerTarget(broker, m_setup.station);
        m_shownBroker = broker.shown();
        m_journal->know(m_brokerTarget, m_wallClock());
        m_brokerMark = std::make_shared<line::BrokerMark>(m_journal->markOf(m_brokerTarget));
        m_publisher->onRecordAcknowledged(
            [mark = m_brokerMark](std::int64_t seq) { mark->acknowledged(seq); });
        QString journalError;
        const std::int64_t handed =
            line::publishWaiting(*m_journal, m_brokerTarget, m_setup.station, *m_publisher,
                                 *m_brokerMark, kStartBacklog, &journalError);
        const std::int64_t left =
            m_journal->waitingCount(m_brokerTarget, nullptr, m_setup.station) - handed;
        if (handed < 0)
            news(QStringLiteral("journal %1: cannot read what waits for broker %2: %3")
                     .arg(m_journal->path(), m_shownBroker, journalError));
        if (handed >= 0 && left > 0)
            news(QStringLiteral("%1 records wait for broker %2 beyond the %3 a station "
                                "publishes when it starts: lumaport-cli results publish sends "
                                "them")
                     .arg(left)
                     .arg(m_shownBroker)
                     .arg(kStartBacklog));
    }
    if (m_setup.results) {
        m_forwarder = std::make_unique<line::Forwarder>(m_journal->path(), *m_setup.results, news);
        m_shownDatabase = m_forwarder->shownAddress().toStdString();
    }
#endif
    prune(true);
}

void LineRecords::prune(bool fullVacuum)
{
    m_keptSincePrune = 0;
    line::Journal::Keeping keeping;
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

void LineRecords::markPublished()
{
#ifdef LUMAPORT_LINE_NETWORK
    if (!m_brokerMark || m_brokerMark->upTo() == m_brokerMarkWritten)
        return;
    m_brokerMarkWritten = m_brokerMark->upTo();
    m_journal->markUpTo(m_brokerTarget, m_brokerMarkWritten, m_wallClock());
#endif
}

LineRecords::~LineRecords()
{
    finish();
}

line::BoardRecord LineRecords::begin(const QString &device) const
{
    line::BoardRecord record = line::BoardRecord::made();
    record.station = m_setup.station;
    record.fixture = fixtureName(device);
    record.boardId = m_setup.boardId;
    record.sequenceName = m_sequenceName;
    record.sequenceSha256 = m_sequenceSha256;
    record.version = QStringLiteral(LUMAPORT_VERSION);
    record.startedMs = m_wallClock();
    return record;
}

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
    record.startedMs = record.endedMs - std::max<qint64>(0, elapsedMs);
    record.exitStatus = status;
    record.result = QString::fromStdString(boardResultWord(status));
    record.reason = QString::fromStdString(reason);
    if (stoppedAt) {
        record.failedLine = stoppedAt->line;
        record.failedStep = stoppedAt->source;
        if (failed)
            record.reason = QString::fromStdString(stepFailureText(*stoppedAt, *failed));
        if (failed && stoppedAt->kind == Step::Kind::FontUpload)
            record.blocksSent =
                int(failed->sent / std::size_t(kRowPacketSize + kBlockNumberPacketSize));
    }
}

void LineRecords::status(const QString &fixture, const QString &state, int line,
                         const QString &boardId)
{
#ifdef LUMAPORT_LINE_NETWORK
    if (!m_publisher)
        return;
    QJsonObject status{{QStringLiteral("state"), state}, {QStringLiteral("time"), m_wallClock()}};
    if (line > 0)
        status.insert(QStringLiteral("line"), line);
    if (!boardId.isEmpty())
        status.insert(QStringLiteral("boardId"), boardId);
    m_publisher->publishStatus(fixtureName(fixture), status);
#else
    (void)fixture, (void)state, (void)line, (void)boardId;
#endif
}

std::string LineRecords::keep(line::BoardRecord &record)
{
    if (!m_journal)
        return {};
    const QString error = m_journal->add(record);
    if (!error.isEmpty())
        return "journal " + m_journal->path().toStdString() + ": " + error.toStdString();
#ifdef LUMAPORT_LINE_NETWORK
    if (m_forwarder)
        m_forwarder->wake();
    if (m_publisher) {
        m_brokerMark->handed(record.seq);
        m_publisher->publishRecord(record);
        markPublished();
    }
#endif
    if (++m_keptSincePrune >= kPruneEvery)
        prune(false);
    return {};
}

std::string LineRecords::waitingText() const
{
#ifdef LUMAPORT_LINE_NETWORK
    const std::int64_t waiting = m_forwarder ? m_forwarder->waiting() : m_leftWaiting;
    if (m_setup.results && waiting > 0)
        return std::to_string(waiting) + (waiting == 1 ? " record waits" : " records wait") +
               " for " + m_shownDatabase;
#endif
    return {};
}

void LineRecords::finish()
{
    if (m_finished)
        return;
    m_finished = true;
#ifdef LUMAPORT_LINE_NETWORK
    if (m_publisher) {
        m_publisher->finish(kFinishGraceMs, [] { return StopSignals::caught() != 0; });
        markPublished();
        const std::int64_t left = m_brokerMark->unacknowledged();
        if (left > 0 && m_tell)
            m_tell(std::to_string(left) + (left == 1 ? " record waits" : " records wait") +
                   " for broker " + m_shownBroker.toStdString() +
                   " in the journal: the next run, or lumaport-cli results publish, sends " +
                   (left == 1 ? "it" : "them"));
    }
    if (m_forwarder) {
        m_forwarder->finish(kFinishGraceMs);
        // What still waits stays on the station's last line.
        m_leftWaiting = m_forwarder->waiting();
    }
    m_publisher.reset();
    m_forwarder.reset();
#endif
}

} // namespace lumaport::cli
