// What the tests of the line's MQTT broker share: a simulated board in a
// fresh folder, the board's sequence and the station's journal there, and
// the broker's messages read back as JSON.
#pragma once

#include "line/BoardRecord.h"
#include "line/MqttPublisher.h"
#include "support/MosquittoServer.h"
#include "support/ProgramRun.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>

namespace lumaport::test {

using namespace lumaport::line;

inline const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);
inline const QByteArray kSequence =
    "send \"clear screen\"\n"
    "send \"get device id\" --until \"\\r\" --timeout 2000 --names-board\n";
constexpr int kArriveMs = 20000;

inline QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The payloads of the messages on topic, in the order they arrived.
inline QList<QJsonObject> on(MqttSubscriber &subscriber, const QString &topic)
{
    QList<QJsonObject> found;
    for (const MqttMessage &message : subscriber.messages())
        if (message.topic == topic)
            found << json(message.payload);
    return found;
}

inline QSet<QString> recordIds(MqttSubscriber &subscriber)
{
    QSet<QString> ids;
    for (const MqttMessage &message : subscriber.messages())
        if (message.topic.endsWith(QLatin1String("/record")))
            ids << json(message.payload).value("id").toString();
    return ids;
}

inline BrokerAddress loopback(const MosquittoServer &broker)
{
    BrokerAddress address;
    address.host = QStringLiteral("127.0.0.1");
    address.port = broker.port();
    address.prefix = QStringLiteral("line");
    return address;
}

// What a publisher told: written on its thread, read on the test's.
class News
{
public:
    void add(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_texts << text;
    }
    std::function<void(QString)> teller()
    {
        return [this](const QString &text) { add(text); };
    }
    QStringList texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

inline BoardRecord made(const QString &station, int n)
{
    BoardRecord record = BoardRecord::made();
    record.station = station;
    record.fixture = QStringLiteral("fx");
    record.boardId = QStringLiteral("SN%1").arg(n);
    record.result = QStringLiteral("passed");
    return record;
}

// The simulator, its folder and the station's files: a test class derives
// from it, starts the simulator in init() and ends it in cleanup().
class BrokerFixture : public QObject
{
protected:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Sim> m_sim;

    QString sequence() const
    {
        const QString path = m_dir->filePath(QStringLiteral("board.seq"));
        return writeFile(path, kSequence) ? path : QString();
    }
    QString journal() const { return m_dir->filePath(QStringLiteral("journal.sqlite")); }
    static QString address(const MosquittoServer &broker, const QString &user = {})
    {
        return QStringLiteral("mqtt://") + (user.isEmpty() ? QString() : user + u'@') +
               QStringLiteral("127.0.0.1:%1/line").arg(broker.port());
    }

    // A simulator on a pseudo-terminal in a fresh folder; fails the test
    // when it does not start.
    void startSim()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString simDir = m_dir->filePath(QStringLiteral("sim"));
        QVERIFY(QDir().mkpath(simDir));
        m_sim = std::make_unique<Sim>(simDir, QStringList{"--serial", "SN%06d"});
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
    }
};

} // namespace lumaport::test
