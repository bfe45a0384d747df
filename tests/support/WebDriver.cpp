/*
 * Launches chromedriver as a child process and steers a headless Chromium through HTTP requests to
 * it on 127.0.0.1. start() comes first: it picks the port, waits until the driver reports itself
 * ready and stores the session id that later requests put in their paths. Each request goes
 * through call(), which blocks in an event loop of its own and returns the answer's "value", or
 * undefined when there is none to give. The destructor undoes this in reverse, session before
 * process.
 */
#include "WebDriver.h"

#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace lumaport::test {

WebDriver::WebDriver(QStringList extraArguments) : m_extraArguments(std::move(extraArguments)) {}

WebDriver::~WebDriver()
{
    // The session is deleted while chromedriver still runs to take the request, which lets it
    // close the browser. m_profile's directory is removed only later, when the members are
    // destroyed.
    if (!m_session.isEmpty())
        call("DELETE", QStringLiteral("/session/") + m_session, {}, 10000);
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        // Up to five seconds to end by itself, then it is killed, so that no driver outlives the
        // test.
        if (!m_driver.waitForFinished(5000)) {
            m_driver.kill();
            m_driver.waitForFinished(5000);
        }
    }
}

QJsonValue WebDriver::call(const QByteArray &method, const QString &path, const QJsonObject &body,
                           int timeoutMs)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Without a timeout a driver that hangs would keep the loop below running for good. When it
    // expires Qt aborts the transfer, and finished still comes.
    request.setTransferTimeout(timeoutMs);
    // GET and DELETE go out without a payload; body is ignored for them.
    const QByteArray payload = method == "GET" || method == "DELETE"
                                   ? QByteArray()
                                   : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks the caller, yet other events of this thread are still handled meanwhile, so timers
    // and slots can run during a call.
    loop.exec();
    const QByteArray answer = reply->readAll();
    // Qt numbers its network and proxy errors below ContentAccessDenied and those made from HTTP
    // statuses from there on. A refused connection counts as failed here; a 404 does not, because
    // chromedriver explains such an answer in its JSON body.
    const bool failed = reply->error() != QNetworkReply::NoError &&
                        reply->error() < QNetworkReply::ContentAccessDenied;
    const QString networkError = reply->errorString();
    reply->deleteLater();
    if (failed && answer.isEmpty()) {
        m_problem = QStringLiteral("chromedriver %1 %2: %3")
                        .arg(QString::fromLatin1(method), path, networkError);
        return QJsonValue(QJsonValue::Undefined);
    }
    // An answer that is no JSON object, or has no "value", gives undefined here. That is not the
    // same as a JSON null, which is a valid result.
    const QJsonValue value =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("value"));
    // WebDriver reports a command's failure as an object with "error" and "message" inside
    // "value".
    if (value.isObject() && value.toObject().contains(QStringLiteral("error"))) {
        m_problem = QStringLiteral("chromedriver %1 %2: %3: %4")
                        .arg(QString::fromLatin1(method), path,
                             value.toObject().value(QStringLiteral("error")).toString(),
                             value.toObject().value(QStringLiteral("message")).toString());
        return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

bool WebDriver::start(int width, int height)
{
    const QString driver = QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (driver.isEmpty() || chromium.isEmpty()) {
        m_problem = QStringLiteral("no chromium or chromedriver (Debian's chromium and "
                                   "chromium-driver; scripts/test.sh installs them)");
        return false;
    }
    m_port = freeLoopbackPort();
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    // Nobody reads the driver's output. Sent to the null device, together with stderr through the
    // merged channels, it cannot fill a pipe and stall the driver.
    m_driver.setStandardOutputFile(QProcess::nullDevice());
    m_driver.start(driver, {QStringLiteral("--port=%1").arg(m_port)});
    if (!m_driver.waitForStarted(10000)) {
        m_problem = QStringLiteral("chromedriver did not start");
        return false;
    }
    const QDeadlineTimer ready(20000);
    // Until the driver listens, call() returns undefined, which reads as not ready. Those early
    // tries leave their text in m_problem, so problem() means something only after a failure.
    while (!call("GET", QStringLiteral("/status"), {}, 2000)
                .toObject()
                .value(QStringLiteral("ready"))
                .toBool()) {
        if (ready.hasExpired() || m_driver.state() == QProcess::NotRunning) {
            m_problem = QStringLiteral("chromedriver did not answer on port %1").arg(m_port);
            return false;
        }
        QThread::msleep(50);
    }
    QJsonArray arguments{QStringLiteral("--headless=new"),
                         QStringLiteral("--no-sandbox"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-dev-shm-usage"),
                         QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
                         QStringLiteral("--user-data-dir=") + m_profile.path()};
    // The caller's arguments follow the fixed ones.
    for (const QString &argument : m_extraArguments)
        arguments.append(argument);
    // The browser logging preference makes chromedriver collect console entries of every level,
    // which consoleLines() fetches.
    const QJsonObject capabilities{
        {QStringLiteral("browserName"), QStringLiteral("chrome")},
        {QStringLiteral("goog:chromeOptions"),
         QJsonObject{{QStringLiteral("binary"), chromium}, {QStringLiteral("args"), arguments}}},
        {QStringLiteral("goog:loggingPrefs"),
         QJsonObject{{QStringLiteral("browser"), QStringLiteral("ALL")}}}};
    // Creating the session starts the browser itself, hence a far longer timeout than the default.
    const QJsonValue session = call("POST", QStringLiteral("/session"),
                                    {{QStringLiteral("capabilities"),
                                      QJsonObject{{QStringLiteral("alwaysMatch"), capabilities}}}},
                                    90000);
    // A failed call gives an empty id here, so start() returns false and the destructor sends no
    // DELETE.
    m_session = session.toObject().value(QStringLiteral("sessionId")).toString();
    return !m_session.isEmpty();
}

bool WebDriver::open(const QUrl &url)
{
    // A successful navigation answers null, so only undefined counts as an error.
    return !call("POST", QStringLiteral("/session/%1/url").arg(m_session),
                 {{QStringLiteral("url"), url.toString()}})
                .isUndefined();
}

QJsonValue WebDriver::run(const QString &script, const QJsonArray &arguments)
{
    // The script finds the values passed along in its own "arguments" array.
    return call("POST", QStringLiteral("/session/%1/execute/sync").arg(m_session),
                {{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
}

QByteArray WebDriver::screenshot()
{
    // The picture arrives as base64 text; undefined turns into an empty string and so into empty
    // bytes.
    return QByteArray::fromBase64(
        call("GET", QStringLiteral("/session/%1/screenshot").arg(m_session), {})
            .toString()
            .toLatin1());
}

QStringList WebDriver::consoleLines()
{
    QStringList lines;
    const QJsonValue entries = call("POST", QStringLiteral("/session/%1/se/log").arg(m_session),
                                    {{QStringLiteral("type"), QStringLiteral("browser")}});
    // A failed call yields an empty list, just as a quiet console does.
    for (const QJsonValue &entry : entries.toArray())
        lines << entry.toObject().value(QStringLiteral("level")).toString() + u' ' +
                     entry.toObject().value(QStringLiteral("message")).toString();
    return lines;
}

} // namespace lumaport::test
