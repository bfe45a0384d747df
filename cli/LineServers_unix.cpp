// The build that reaches the line's servers: the database through libpq
// (line/PostgresLink), the broker through libmosquitto (line/BrokerCheck).
#include "LineServers.h"

#include "Command.h"
#include "LineChecks.h"
#include "line/BrokerCheck.h"
#include "line/BrokerMark.h"
#include "line/DatabaseSource.h"
#include "line/Forwarder.h"
#include "line/LineReport.h"
#include "line/MqttPublisher.h"
#include "line/PostgresLink.h"
#include "line/SecretText.h"
#include "line/StationName.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"
#include "station/LineRecords.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <cstdio>

namespace lumaport::cli {

namespace {

// How many records `results publish` hands the broker at a time, and how
// long their acknowledgements are waited for.
constexpr int kPublishChunk = 1000;
constexpr int kPublishGraceMs = 30000;

LineDatabase::Answer answerOf(line::PostgresLink::Answer answer)
{
    switch (answer) {
    case line::PostgresLink::Answer::Done:
        return LineDatabase::Answer::Done;
    case line::PostgresLink::Answer::Down:
        return LineDatabase::Answer::Away;
    case line::PostgresLink::Answer::Refused:
        return LineDatabase::Answer::Refused;
    case line::PostgresLink::Answer::Rejected:
        return LineDatabase::Answer::Rejected;
    }
    return LineDatabase::Answer::Away;
}

class PostgresDatabase : public LineDatabase
{
public:
    explicit PostgresDatabase(const QString &address) : m_link(address) {}

    QString shownAddress() const override { return m_link.shownAddress(); }

    Answer select(const line::RecordQuery &query,
                  const std::function<bool(const line::BoardRecord &)> &each,
                  QString *error) override
    {
        // Reading leaves a database of the previous version as it is.
        m_link.setUse(line::PostgresLink::Use::Reads);
        const line::PostgresLink::Answer connected = m_link.connect(error);
        if (connected != line::PostgresLink::Answer::Done)
            return answerOf(connected);
        return answerOf(m_link.select(query, each, error));
    }

    QString report(const line::RecordQuery &query, line::LineReport *report) override
    {
        QString failed;
        m_link.setUse(line::PostgresLink::Use::Reads);
        if (m_link.connect(&failed) == line::PostgresLink::Answer::Done)
            failed = line::makeReport(*line::databaseSource(m_link), query, report);
        return failed;
    }

    void stop() override { m_link.stop(); }

    Answer forward(line::Journal &journal, const std::function<void(const QString &)> &news,
                   std::int64_t *forwarded, std::int64_t *waiting, QString *error) override
    {
        const Answer answer =
            answerOf(line::forwardWaiting(journal, m_link, error, forwarded, nullptr, news));
        *waiting = journal.waitingCount(line::databaseTarget(m_link));
        return answer;
    }

    bool check(QString *text) override
    {
        QString error;
        const line::PostgresLink::Answer answer = m_link.connect(&error);
        if (answer != line::PostgresLink::Answer::Done) {
            *text =
                (answer == line::PostgresLink::Answer::Refused ? "refused: " : "away: ") + error;
            return false;
        }
        bool mayInsert = false;
        const line::PostgresLink::Answer asked = m_link.query(
            QStringLiteral("SELECT current_user, coalesce((SELECT ssl FROM pg_stat_ssl WHERE pid "
                           "= pg_backend_pid()), false), (SELECT max(version) FROM "
                           "lumaport.schema_version), has_table_privilege('lumaport.records', "
                           "'INSERT') AND has_table_privilege('lumaport.measurements', "
                           "'INSERT')"),
            {},
            [&](const std::vector<QString> &row) {
                mayInsert = row.at(3) == QLatin1String("t");
                *text = QStringLiteral("logged in as %1%2, schema version %3")
                            .arg(row.at(0),
                                 row.at(1) == QLatin1String("t") ? QStringLiteral(" over TLS")
                                                                 : QStringLiteral(" without TLS"),
                                 row.at(2));
            },
            &error);
        if (asked != line::PostgresLink::Answer::Done) {
            *text = error;
            return false;
        }
        if (!mayInsert) {
            *text += QStringLiteral(
                "; but may not insert into lumaport.records and lumaport.measurements");
            return false;
        }
        *text += QStringLiteral(", records may be inserted");
        return true;
    }

private:
    line::PostgresLink m_link;
};

} // namespace

std::unique_ptr<LineDatabase> lineDatabase(const QString &address)
{
    return std::make_unique<PostgresDatabase>(address);
}

BrokerTry tryBroker(const LineSetup &setup, int waitMs)
{
    QString error;
    line::BrokerAddress broker = *line::BrokerAddress::parse(*setup.publish, &error);
    broker.caFile = setup.publishCa;
    if (broker.password.isEmpty())
        broker.password = setup.publishPassword;
    const QString topic =
        broker.prefix + "/" + line::MqttPublisher::topicLevel(setup.station) + "/check";
    const line::BrokerCheck check = line::checkBroker(broker, topic, waitMs);
    return {.shown = broker.shown(), .ok = check.ok, .text = check.text};
}

int publishWaitingRecords(const CommandParser &line,
                          const std::function<std::unique_ptr<line::Journal>()> &openJournal)
{
    checkBrokerAddress(line.value("publish"), line.value("publish-ca"));
    if (!line.fromSettings().contains(QStringLiteral("publish")))
        if (const std::string warning = passwordWarning("--publish", line.value("publish"));
            !warning.empty())
            std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
    QString error;
    std::optional<line::BrokerAddress> address =
        line::BrokerAddress::parse(line.value("publish"), &error);
    if (!address)
        throw UsageError(error.toStdString());
    address->caFile = line.value("publish-ca");
    if (address->password.isEmpty()) {
        if (line.isSet("publish-password-file")) {
            QFile file(line.value("publish-password-file"));
            if (!file.open(QIODevice::ReadOnly))
                throw UsageError("--publish-password-file " + file.fileName().toStdString() + ": " +
                                 file.errorString().toStdString());
            address->password = QString::fromUtf8(file.readLine()).trimmed();
        } else {
            address->password = qEnvironmentVariable(kMqttPasswordVariable);
        }
    }
    QString station = line.isSet("station") ? line.value("station") : QSysInfo::machineHostName();
    if (station.isEmpty())
        station = QStringLiteral("station");
    if (const QString problem = line::stationNameProblem(station); !problem.isEmpty())
        throw UsageError("--station: " + problem.toStdString());
    std::unique_ptr<line::Journal> journal = openJournal();
    const QString target = line::brokerTarget(*address, station);
    const auto journalFailed = [&](const QString &why) {
        return LineFailure("journal " + journal->path().toStdString() + ": " + why.toStdString());
    };
    if (!(error = journal->know(target, QDateTime::currentMSecsSinceEpoch())).isEmpty())
        throw journalFailed(error);
    const QString password = address->password;
    const auto news = [&password](const QString &text) {
        std::fprintf(stderr, "%s: %s\n", kProgram,
                     line::withoutSecret(text, password).toLocal8Bit().constData());
    };
    std::int64_t published = 0;
    bool away = false;
    // A chunk at a time, each acknowledged before the next: the publisher
    // holds what it has not handed over in memory.
    for (;;) {
        const std::int64_t mark = journal->markOf(target, &error);
        if (mark < 0)
            throw journalFailed(error);
        line::BrokerMark acknowledged(mark);
        line::MqttPublisher publisher(*address, station, news,
                                      line::MqttPublisher::Voice::RecordsOnly);
        if (!publisher.error().isEmpty())
            throw LineFailure(publisher.error().toStdString());
        publisher.onRecordAcknowledged(
            [&acknowledged](std::int64_t seq) { acknowledged.acknowledged(seq); });
        const std::int64_t handed = line::publishWaiting(*journal, target, station, publisher,
                                                         acknowledged, kPublishChunk, &error);
        if (handed < 0)
            throw journalFailed(error);
        if (handed == 0)
            break;
        publisher.finish(kPublishGraceMs);
        if (!(error = journal->markUpTo(target, acknowledged.upTo(),
                                        QDateTime::currentMSecsSinceEpoch()))
                 .isEmpty())
            throw journalFailed(error);
        published += handed - acknowledged.unacknowledged();
        if (acknowledged.unacknowledged() > 0) {
            away = true;
            break;
        }
    }
    const std::int64_t waiting = journal->waitingCount(target, nullptr, station);
    Stdout::write(std::to_string(published) + (published == 1 ? " record" : " records") +
                  " published to " + address->shown().toStdString() + "; " +
                  std::to_string(waiting) + " wait\n");
    if (away) {
        std::fprintf(stderr,
                     "%s: broker %s did not take them all; the records stay in the "
                     "journal\n",
                     kProgram, address->shown().toLocal8Bit().constData());
        return kExitFailed;
    }
    return kExitDone;
}

void checkDatabaseAddress(const QString &address)
{
    QString problem = line::PostgresLink::addressProblem(address);
    if (problem.isEmpty())
        return;
    // A URI's password with a character the URI gives a meaning to reads as
    // something else: the likeliest mistake is told.
    for (const auto &[start, length] : line::secretSpans(address))
        if (address.mid(start, length).contains(QRegularExpression(QStringLiteral("[/?#@:]")))) {
            problem += QStringLiteral(" (in a URI's password, write / ? # @ : as %2F %3F %23 "
                                      "%40 %3A)");
            break;
        }
    throw UsageError("--results " + line::maskedAddress(address).toStdString() + ": " +
                     problem.toStdString());
}

void checkBrokerAddress(const QString &address, const QString &caFile)
{
    QString error;
    const std::optional<line::BrokerAddress> broker = line::BrokerAddress::parse(address, &error);
    if (!broker)
        throw UsageError(line::maskedText(error, {address}).toStdString());
    if (broker->tls && caFile.isEmpty())
        throw UsageError("mqtts:// needs --publish-ca FILE: the CA certificate the broker's "
                         "certificate is checked against");
    if (!broker->tls && !caFile.isEmpty())
        throw UsageError("--publish-ca goes with mqtts://: mqtt:// has no TLS to check the "
                         "broker with");
    if (!caFile.isEmpty())
        if (const QString problem = certificateProblem(caFile); !problem.isEmpty())
            throw UsageError("--publish-ca " + caFile.toStdString() + ": " + problem.toStdString());
}

} // namespace lumaport::cli
