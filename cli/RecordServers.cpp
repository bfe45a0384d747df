// The build that reaches the line's servers: the database through libpq,
// the broker through libmosquitto (line/Forwarder, line/MqttPublisher).
#include "RecordServers.h"

#include "LineRecords.h"
#include "line/Forwarder.h"
#include "line/Journal.h"
#include "line/MqttPublisher.h"

namespace lumaport::cli {

namespace {

// Either member may be null: the forwarder exists with --results, the publisher with --publish, so
// each method tests before it calls.
class ReachedServers : public RecordServers
{
public:
    ReachedServers(LineSetup &setup, line::Journal &journal,
                   const std::function<void(const QString &)> &news)
        : m_reachesDatabase(setup.results.has_value())
    {
        QString error;
        if (setup.publish) {
            const std::optional<line::BrokerAddress> address =
                line::BrokerAddress::parse(*setup.publish, &error);
            if (!address)
                throw UsageError(error.toStdString());
            // A copy, because the certificate file and perhaps the password are filled in from the
            // setup.
            line::BrokerAddress broker = *address;
            broker.caFile = setup.publishCa;
            // A password written in the address wins over the one from the setup. The one in force
            // is then stored back in the setup, which is why the setup is not const.
            if (broker.password.isEmpty())
                broker.password = setup.publishPassword;
            setup.publishPassword = broker.password;
            m_publisher = std::make_unique<line::MqttPublisher>(broker, setup.station, news);
            if (!m_publisher->error().isEmpty())
                throw LineFailure(m_publisher->error().toStdString());
        }
        // The forwarder gets the journal's path, not the open journal.
        if (setup.results) {
            m_forwarder = std::make_unique<line::Forwarder>(journal.path(), *setup.results, news);
            m_shownDatabase = m_forwarder->shownAddress().toStdString();
        }
    }

    void kept(const line::BoardRecord &record) override
    {
        // The forwarder is just woken and is not handed the record, while the publisher gets the
        // record itself.
        if (m_forwarder)
            m_forwarder->wake();
        if (m_publisher)
            m_publisher->publishRecord(record);
    }

    void status(const QString &fixture, const QJsonObject &status) override
    {
        if (m_publisher)
            m_publisher->publishStatus(fixture, status);
    }

    std::string waitingText() const override
    {
        // After finish() the forwarder is gone, so the number it left behind is used. One record
        // reads "1 record waits for", two read "2 records wait for", and none gives an empty text.
        const std::int64_t waiting = m_forwarder ? m_forwarder->waiting() : m_leftWaiting;
        if (m_reachesDatabase && waiting > 0)
            return std::to_string(waiting) + (waiting == 1 ? " record waits" : " records wait") +
                   " for " + m_shownDatabase;
        return {};
    }

    void finish(int graceMs) override
    {
        if (m_publisher)
            m_publisher->finish(graceMs);
        if (m_forwarder) {
            m_forwarder->finish(graceMs);
            // What still waits stays on the station's last line.
            m_leftWaiting = m_forwarder->waiting();
        }
        // From here on kept() and status() do nothing, and a second finish() changes nothing.
        m_publisher.reset();
        m_forwarder.reset();
    }

private:
    bool m_reachesDatabase;
    std::unique_ptr<line::Forwarder> m_forwarder;
    std::unique_ptr<line::MqttPublisher> m_publisher;
    std::int64_t m_leftWaiting = 0;
    // Kept as a copy since waitingText() needs the address after the forwarder is destroyed.
    std::string m_shownDatabase;
};

} // namespace

const char *serversHelpNote()
{
    return "";
}

void refuseServersNotInBuild(const std::optional<QString> &, const std::optional<QString> &) {}

// Null when neither server is asked for; the caller must test for it.
std::unique_ptr<RecordServers> recordServers(LineSetup &setup, line::Journal &journal,
                                             std::function<void(const QString &)> news)
{
    if (!setup.results && !setup.publish)
        return nullptr;
    return std::make_unique<ReachedServers>(setup, journal, news);
}

} // namespace lumaport::cli
