// The build that reaches the line's servers: the database through libpq
// (line/PostgresLink), the broker through libmosquitto (line/BrokerCheck).
#include "LineServers.h"

#include "LineChecks.h"
#include "LineRecords.h"
#include "line/BrokerCheck.h"
#include "line/DatabaseSource.h"
#include "line/Forwarder.h"
#include "line/LineReport.h"
#include "line/MqttPublisher.h"
#include "line/PostgresLink.h"
#include "line/SecretText.h"

#include <QRegularExpression>

namespace lumaport::cli {

namespace {

LineDatabase::Answer answerOf(line::PostgresLink::Answer answer)
{
    switch (answer) {
    case line::PostgresLink::Answer::Done:
        return LineDatabase::Answer::Done;
    case line::PostgresLink::Answer::Down:
        return LineDatabase::Answer::Away;
    case line::PostgresLink::Answer::Refused:
        return LineDatabase::Answer::Refused;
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
        const line::PostgresLink::Answer connected = m_link.connect(error);
        if (connected != line::PostgresLink::Answer::Done)
            return answerOf(connected);
        return answerOf(m_link.select(query, each, error));
    }

    QString report(const line::RecordQuery &query, line::LineReport *report) override
    {
        QString failed;
        if (m_link.connect(&failed) == line::PostgresLink::Answer::Done)
            failed = line::makeReport(*line::databaseSource(m_link), query, report);
        return failed;
    }

    void stop() override { m_link.stop(); }

    Answer forward(line::Journal &journal, std::int64_t *forwarded, QString *error) override
    {
        return answerOf(line::forwardWaiting(journal, m_link, error, forwarded));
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
            *text += QStringLiteral("; but may not insert into lumaport.records");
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
