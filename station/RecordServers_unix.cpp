// The build that reaches the line's servers: the database through libpq,
// the broker through libmosquitto (line/Forwarder, line/MqttPublisher).
#include "RecordServers.h"

#include "LineRecords.h"
#include "line/BrokerMark.h"
#include "line/Forwarder.h"
#include "line/Journal.h"
#include "line/MqttPublisher.h"
#include "program/StopSignals.h"

namespace lumaport::cli {

namespace {

// How many records that wait for the broker a station publishes when it
// starts: the rest are for `results publish`.
constexpr int kStartBacklog = 5000;

// Feeds each record the station keeps to up to two servers, the database and the broker, either of
// which may be absent. The constructor connects the broker and hands it the journal's backlog
// before it creates the database's forwarder. From then on kept() wakes the forwarder and
// publishes to the broker, whose acknowledgements move a shared mark that is copied into the
// journal later. finish() must come last: it drains both, notes what is left and drops them. The
// journal is held by reference and must outlive this object.
class ReachedServers : public RecordServers
{
public:
    ReachedServers(LineSetup &setup, line::Journal &journal,
                   std::function<void(const QString &)> news, std::function<qint64()> wallClock)
        : m_journal(journal), m_news(std::move(news)), m_wallClock(std::move(wallClock)),
          m_reachesDatabase(setup.results.has_value())
    {
        QString error;
        if (setup.publish) {
            const std::optional<line::BrokerAddress> address =
                line::BrokerAddress::parse(*setup.publish, &error);
            if (!address)
                throw UsageError(error.toStdString());
            line::BrokerAddress broker = *address;
            broker.caFile = setup.publishCa;
            // A password in the address wins; the one from setup only fills in when the address
            // has none.
            if (broker.password.isEmpty())
                broker.password = setup.publishPassword;
            setup.publishPassword = broker.password;
            m_publisher = std::make_unique<line::MqttPublisher>(broker, setup.station, m_news);
            if (!m_publisher->error().isEmpty())
                throw LineFailure(m_publisher->error().toStdString());
            // The journal is the broker's queue: what the last run could not
            // publish goes first.
            m_brokerTarget = line::brokerTarget(broker, setup.station);
            m_shownBroker = broker.shown();
            m_journal.know(m_brokerTarget, m_wallClock());
            m_brokerMark = std::make_shared<line::BrokerMark>(m_journal.markOf(m_brokerTarget));
            // Set before anything is published, so that no acknowledgement is missed. The callback
            // holds its own share of the mark and touches only that, not this object or the
            // journal.
            m_publisher->onRecordAcknowledged(
                [mark = m_brokerMark](std::int64_t seq) { mark->acknowledged(seq); });
            QString journalError;
            const std::int64_t handed =
                line::publishWaiting(m_journal, m_brokerTarget, setup.station, *m_publisher,
                                     *m_brokerMark, kStartBacklog, &journalError);
            // With 7200 records waiting and 5000 handed over, 2200 are left. A negative handed
            // means the journal could not be read, so left has no meaning then and is not
            // reported.
            const std::int64_t left =
                m_journal.waitingCount(m_brokerTarget, nullptr, setup.station) - handed;
            if (handed < 0)
                m_news(QStringLiteral("journal %1: cannot read what waits for broker %2: %3")
                           .arg(m_journal.path(), m_shownBroker, journalError));
            if (handed >= 0 && left > 0)
                m_news(QStringLiteral("%1 records wait for broker %2 beyond the %3 a station "
                                      "publishes when it starts: lumaport-cli results publish "
                                      "sends them")
                           .arg(left)
                           .arg(m_shownBroker)
                           .arg(kStartBacklog));
        }
        // Comes after the broker, so a refused address or broker throws before a forwarder exists.
        if (setup.results) {
            m_forwarder =
                std::make_unique<line::Forwarder>(m_journal.path(), *setup.results, m_news);
            m_shownDatabase = m_forwarder->shownAddress().toStdString();
        }
    }

    void kept(const line::BoardRecord &record) override
    {
        // The forwarder gets no record, only a wake-up: it was given the journal's path, so the
        // record must be in the journal before this call.
        if (m_forwarder)
            m_forwarder->wake();
        if (m_publisher) {
            // Noted before publishing, because the acknowledgement can arrive on another thread
            // before publishRecord returns.
            m_brokerMark->handed(record.seq);
            m_publisher->publishRecord(record);
            // Writes whatever has been acknowledged by now, which may not yet include this record.
            markPublished();
        }
    }

    void status(const QString &fixture, const QJsonObject &status) override
    {
        if (m_publisher)
            m_publisher->publishStatus(fixture, status);
    }

    std::string waitingText() const override
    {
        // After finish() the forwarder is gone and the count saved there answers instead.
        const std::int64_t waiting = m_forwarder ? m_forwarder->waiting() : m_leftWaiting;
        if (m_reachesDatabase && waiting > 0)
            return std::to_string(waiting) + (waiting == 1 ? " record waits" : " records wait") +
                   " for " + m_shownDatabase;
        return {};
    }

    void finish(int graceMs) override
    {
        if (m_publisher) {
            // A stop signal is passed on as a reason to give up before graceMs is over.
            m_publisher->finish(graceMs, [] { return StopSignals::caught() != 0; });
            // Acknowledgements that came in during the wait reach the journal here; without this
            // the next run could publish those records again.
            markPublished();
            const std::int64_t left = m_brokerMark->unacknowledged();
            if (left > 0)
                m_news(QString::fromStdString(
                    std::to_string(left) + (left == 1 ? " record waits" : " records wait") +
                    " for broker " + m_shownBroker.toStdString() +
                    " in the journal: the next run, or lumaport-cli results publish, sends " +
                    (left == 1 ? "it" : "them")));
        }
        if (m_forwarder) {
            m_forwarder->finish(graceMs);
            // What still waits stays on the station's last line.
            m_leftWaiting = m_forwarder->waiting();
        }
        // From here kept() and status() do nothing, and a second finish() finds nothing to do.
        m_publisher.reset();
        m_forwarder.reset();
    }

private:
    // The broker's mark, as far as its acknowledgements let it move.
    void markPublished()
    {
        if (!m_brokerMark || m_brokerMark->upTo() == m_brokerMarkWritten)
            return;
        // Read once and kept, so the value remembered is the value written even if an
        // acknowledgement moves the mark meanwhile.
        m_brokerMarkWritten = m_brokerMark->upTo();
        m_journal.markUpTo(m_brokerTarget, m_brokerMarkWritten, m_wallClock());
    }

    line::Journal &m_journal;
    std::function<void(const QString &)> m_news;
    std::function<qint64()> m_wallClock;
    bool m_reachesDatabase;
    std::unique_ptr<line::Forwarder> m_forwarder;
    std::unique_ptr<line::MqttPublisher> m_publisher;
    std::shared_ptr<line::BrokerMark> m_brokerMark;
    QString m_brokerTarget;
    QString m_shownBroker;
    // Starts below any real mark, so the first markPublished() writes even a mark of 0.
    std::int64_t m_brokerMarkWritten = -1;
    std::int64_t m_leftWaiting = 0;
    // A copy, since waitingText() still names the database after finish() has dropped the
    // forwarder.
    std::string m_shownDatabase;
};

} // namespace

const char *serversHelpNote()
{
    return "";
}

void refuseServersNotInBuild(const std::optional<QString> &, const std::optional<QString> &) {}

std::unique_ptr<RecordServers> recordServers(LineSetup &setup, line::Journal &journal,
                                             std::function<void(const QString &)> news,
                                             std::function<qint64()> wallClock)
{
    // Callers must expect null when neither server is named.
    if (!setup.results && !setup.publish)
        return nullptr;
    return std::make_unique<ReachedServers>(setup, journal, std::move(news), std::move(wallClock));
}

} // namespace lumaport::cli
