#include "MosquittoServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

namespace lumaport::test {

namespace {

const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kPasswd = QStringLiteral("/usr/bin/mosquitto_passwd");
const QString kPub = QStringLiteral("/usr/bin/mosquitto_pub");
const QString kSub = QStringLiteral("/usr/bin/mosquitto_sub");
// mosquitto_sub writes its own lines (the subscription confirmed) through a
// buffer that a pipe only gets when full: a line at a time instead.
const QString kLineBuffered = QStringLiteral("/usr/bin/stdbuf");

// How a message reaches the subscriber's parser: the retain flag, the topic,
// then the payload in hex, so a payload with line ends or any byte still
// reads as one line. A line of mosquitto_sub's own (-d) never starts so.
const QByteArray kMessagePrefix = "MESSAGE ";

// Only the user decides: a password without a user counts as anonymous and is left out. {"line",
// "s3cret"} gives -u line -P s3cret.
QStringList loginArguments(const MqttLogin &login)
{
    if (login.anonymous())
        return {};
    return {QStringLiteral("-u"), login.user, QStringLiteral("-P"), login.password};
}

} // namespace

// The log path is built from m_dir, which works because the class declares m_dir before m_process.
// Destruction runs the other way round, so the process object goes before the folder.
MosquittoServer::MosquittoServer(const MqttLogin &login)
    : m_login(login),
      m_dir(QDir(QDir::tempPath()).filePath(QStringLiteral("lumaport-mqtt-XXXXXX"))),
      m_process(QDir(m_dir.path()).filePath(QStringLiteral("broker.log")), SIGTERM)
{
}

MosquittoServer::~MosquittoServer()
{
    // The broker has to end while its folder still exists; m_dir removes it after this body.
    stop();
}

QString MosquittoServer::caFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("ca.crt"));
}

bool MosquittoServer::useTls()
{
    const QDir dir(m_dir.path());
    // Clients reach the broker by IP address, which TLS matches against an IP entry in
    // subjectAltName rather than the common name.
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    // Flushes the buffered line to disk, since openssl opens the file by name in the last step.
    extensions.close();
    const auto openssl = [&](const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        // waitForFinished() is also false when openssl could not be started, and an exit code
        // means something only after a normal exit, hence this order of tests.
        const bool done = process.waitForFinished(30000) &&
                          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!done)
            m_setupLog += "openssl " + arguments.join(u' ').toUtf8() + ": " + process.readAll();
        return done;
    };
    // First the CA, then the server's key and signing request, then the certificate the CA signs
    // from that request. Each step needs files from the ones before, so the chain stops at the
    // first failure and m_tls stays false, which keeps the certificate lines out of the
    // configuration.
    m_tls =
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=lumaport test CA", "-keyout", "ca.key", "-out", "ca.crt"}) &&
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                 "server.key", "-out", "server.csr"}) &&
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.crt"});
    return m_tls;
}

bool MosquittoServer::configure()
{
    m_port = freeLoopbackPort();
    if (!m_dir.isValid() || m_port == 0) {
        m_setupLog = "no temporary folder or no free port\n";
        return false;
    }
    const QDir dir(m_dir.path());
    // The broker is started as the unprivileged account already (see
    // ServerProcess), so it has no "user" to drop to.
    QByteArray conf = "log_dest stderr\n";
    const QByteArray folder = QFile::encodeName(dir.path());
    // A listener's certificates follow its own line.
    const QByteArray certificates = m_tls ? "cafile " + folder + "/ca.crt\ncertfile " + folder +
                                                "/server.crt\nkeyfile " + folder + "/server.key\n"
                                          : QByteArray();
    conf += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" + certificates;
    if (m_websockets) {
        // Beside the plain listener, which mosquitto wants: websockets bind
        // every address family unless told one, and then the address given.
        m_wsPort = freeLoopbackPort();
        // The broker has not bound m_port yet, so the second search can come back with the same
        // number, and the two listeners cannot share it.
        if (m_wsPort == 0 || m_wsPort == m_port) {
            m_setupLog = "no free port for the websockets listener\n";
            return false;
        }
        conf += "listener " + QByteArray::number(m_wsPort) +
                " 127.0.0.1\nprotocol websockets\nsocket_domain ipv4\n" + certificates;
    }
    // With persistence on, mosquitto saves its store here when SIGTERM ends it and reads it back
    // at the next start. The folder belongs to this object, so it outlasts the process.
    conf += m_keepSessions ? "persistence true\npersistence_location " +
                                 QFile::encodeName(m_dir.path()) + "/\n"
                           : QByteArray("persistence false\n");
    if (m_login.anonymous()) {
        conf += "allow_anonymous true\n";
    } else {
        const QString passwordFile = dir.filePath(QStringLiteral("passwords"));
        QProcess passwd;
        passwd.setProcessChannelMode(QProcess::MergedChannels);
        // -c creates the file anew, and -b takes the password from the arguments instead of
        // prompting for it.
        passwd.start(kPasswd, {QStringLiteral("-c"), QStringLiteral("-b"), passwordFile,
                               m_login.user, m_login.password});
        if (!passwd.waitForFinished(20000) || passwd.exitStatus() != QProcess::NormalExit ||
            passwd.exitCode() != 0) {
            m_setupLog = "mosquitto_passwd failed: " + passwd.readAll();
            return false;
        }
        if (!m_reader.anonymous()) {
            QProcess reader;
            reader.setProcessChannelMode(QProcess::MergedChannels);
            // No -c this time: it would start the file over and lose the first user.
            reader.start(kPasswd,
                         {QStringLiteral("-b"), passwordFile, m_reader.user, m_reader.password});
            if (!reader.waitForFinished(20000) || reader.exitStatus() != QProcess::NormalExit ||
                reader.exitCode() != 0) {
                m_setupLog = "mosquitto_passwd failed: " + reader.readAll();
                return false;
            }
        }
        conf += "allow_anonymous false\n"
                "password_file " +
                QFile::encodeName(passwordFile) + '\n';
    }
    // Once mosquitto has an ACL file, a user gets only what the file grants. Adding a reader alone
    // therefore means the broker's own login needs a grant as well: for "line" without filters
    // that is "user line" and "topic readwrite #".
    if (!m_allowedTopics.isEmpty() || !m_reader.anonymous()) {
        // The broker's own login may do everything unless told its topics.
        QByteArray acl = "user " + m_login.user.toUtf8() + '\n';
        for (const QString &filter :
             m_allowedTopics.isEmpty() ? QStringList{QStringLiteral("#")} : m_allowedTopics)
            acl += "topic readwrite " + filter.toUtf8() + '\n';
        // Topic lines belong to the last "user" line above them, so the reader's block has to
        // follow the login's complete block.
        if (!m_reader.anonymous()) {
            acl += "user " + m_reader.user.toUtf8() + '\n';
            for (const QString &filter : m_readerTopics)
                acl += "topic read " + filter.toUtf8() + '\n';
        }
        QFile aclFile(dir.filePath(QStringLiteral("acl")));
        if (!aclFile.open(QIODevice::WriteOnly) || aclFile.write(acl) != acl.size()) {
            m_setupLog = "could not write the ACL file\n";
            return false;
        }
        conf += "acl_file " + QFile::encodeName(aclFile.fileName()) + '\n';
    }
    QFile file(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size()) {
        m_setupLog = "could not write the configuration\n";
        return false;
    }
    file.close();
    // Comes last, once the folder holds everything the broker's account has to read.
    if (!handToServer(m_dir.path())) {
        m_setupLog = "could not give the temporary folder to the broker's account\n";
        return false;
    }
    return true;
}

bool MosquittoServer::start()
{
    if (running())
        return true;
    // Port 0 means configure() has not picked one yet. Afterwards the same port and files serve
    // the later starts, so clients can reconnect after a restart.
    if (m_port == 0 && !configure())
        return false;
    // A launched process is not enough: the listeners are open only when mosquitto logs that its
    // version is running, and log_dest stderr is what brings that line here.
    return m_process.start(kBroker,
                           {QStringLiteral("-c"), QDir(m_dir.path()).filePath("mosquitto.conf")},
                           m_dir.path()) &&
           m_process.waitForLog(" running", 20000);
}

bool MosquittoServer::stop()
{
    return m_process.signalAndWait(SIGTERM, 20000);
}

bool MosquittoServer::restart()
{
    return stop() && start();
}

bool MosquittoServer::publish(const QString &topic, const QByteArray &payload, Retain retain) const
{
    return publish(topic, payload, retain, m_login);
}

bool MosquittoServer::publish(const QString &topic, const QByteArray &payload, Retain retain,
                              const MqttLogin &as) const
{
    // At QoS 1 mosquitto_pub waits for the broker's acknowledgement before it exits, so its exit
    // code covers more than having sent the bytes.
    QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"), QString::number(m_port),
                          QStringLiteral("-q"), QStringLiteral("1"),
                          QStringLiteral("-t"), topic};
    arguments << loginArguments(as);
    if (m_tls)
        arguments << QStringLiteral("--cafile") << caFile();
    if (retain == Retain::Yes)
        arguments << QStringLiteral("-r");
    // The payload goes through stdin, so any byte can be in it; -n for an
    // empty one (which, retained, clears the topic's stored message).
    arguments << (payload.isEmpty() ? QStringLiteral("-n") : QStringLiteral("-s"));
    QProcess pub;
    pub.setProcessEnvironment(serverEnvironment());
    pub.start(kPub, arguments);
    pub.write(payload);
    // mosquitto_pub -s reads up to the end of its input and would otherwise wait until the
    // timeout. The payload may still be queued here; waitForFinished() sends it without an event
    // loop.
    pub.closeWriteChannel();
    if (!pub.waitForFinished(20000)) {
        pub.kill();
        pub.waitForFinished(5000);
        return false;
    }
    return pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
}

QByteArray MosquittoServer::log() const
{
    return m_setupLog + m_process.log();
}

MqttSubscriber::MqttSubscriber(const MosquittoServer &broker, const QStringList &topics,
                               Stored stored, const QString &session)
{
    // -oL and the program's path are for stdbuf; what follows is for mosquitto_sub. -d makes it
    // print the confirmations that take() counts.
    QStringList arguments{QStringLiteral("-oL"),
                          kSub,
                          QStringLiteral("-h"),
                          QStringLiteral("127.0.0.1"),
                          QStringLiteral("-p"),
                          QString::number(broker.port()),
                          QStringLiteral("-q"),
                          QStringLiteral("1"),
                          QStringLiteral("-d"),
                          QStringLiteral("-F"),
                          QString::fromLatin1(kMessagePrefix) + QStringLiteral("%r %t %x")};
    arguments << loginArguments(broker.login());
    if (stored == Stored::Skipped)
        arguments << QStringLiteral("-R");
    // The broker finds a kept session by its client id, so -c needs a fixed one from -i.
    if (!session.isEmpty())
        arguments << QStringLiteral("-c") << QStringLiteral("-i") << session;
    for (const QString &topic : topics)
        arguments << QStringLiteral("-t") << topic;
    // Read as soon as it comes, so a message's time is when it arrived.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { take(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { take(); });
    m_process.setProcessEnvironment(serverEnvironment());
    // Returns before the child is up; if it cannot be started, waitSubscribed() sees the process
    // as not running.
    m_process.start(kLineBuffered, arguments);
}

MqttSubscriber::~MqttSubscriber()
{
    // m_process is declared first and so destroyed last. Ending the child here means that no
    // output reaches take() after the buffers it fills are gone.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void MqttSubscriber::take()
{
    m_log += m_process.readAllStandardError();
    m_pending += m_process.readAllStandardOutput();
    // One time for the whole read: messages found in the same call share it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype end;
    // A line without its end yet stays in m_pending for the next call.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith(kMessagePrefix)) {
            // "MESSAGE r topic hex": the topic may hold spaces, the hex never.
            const QByteArray rest = line.mid(kMessagePrefix.size());
            // For "1 a b 4142" the last space is at 5: the topic is the 3 characters from 2, "a
            // b", and the payload is "AB". An empty payload leaves that space at the end and
            // decodes to nothing.
            const qsizetype lastSpace = rest.lastIndexOf(' ');
            MqttMessage message;
            message.retained = rest.startsWith('1');
            message.topic = QString::fromUtf8(rest.mid(2, lastSpace - 2));
            message.payload = QByteArray::fromHex(rest.mid(lastSpace + 1));
            message.arrived = now;
            m_messages << message;
            continue;
        }
        if (line.startsWith("Subscribed (mid:"))
            ++m_subscriptions;
        m_log += line + '\n';
    }
}

bool MqttSubscriber::waitSubscribed(int n, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Read before the deadline is tested, so a confirmation that is already there counts even
        // with a timeout of 0. The count is not reset: after one reconnection, wait for 2.
        take();
        if (m_subscriptions >= n)
            return true;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return false;
        // Runs the event loop, through which QProcess notices new output and the child's end.
        QTest::qWait(10);
    }
}

int MqttSubscriber::subscriptions()
{
    take();
    return m_subscriptions;
}

QList<MqttMessage> MqttSubscriber::messages()
{
    // Reading does not consume: the list holds everything since the subscriber began.
    take();
    return m_messages;
}

QByteArray MqttSubscriber::log()
{
    take();
    return m_log;
}

} // namespace lumaport::test
