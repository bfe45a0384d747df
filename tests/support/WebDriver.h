// Debian's headless Chromium, driven through chromedriver's WebDriver HTTP
// API (W3C), for the tests and benchmarks of a page that lives on in the
// browser (the live board): open a page, run a script in it and read back
// what it returns, read the browser's console, take a screenshot. Every call
// waits for its answer, up to timeoutMs.
//
//     WebDriver browser;
//     QVERIFY2(browser.start(), qPrintable(browser.problem()));
//     QVERIFY(browser.open(QUrl::fromLocalFile(page)));
//     QTRY_COMPARE(browser.run("return document.title").toString(), "The line, live");
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace lumaport::test {

class WebDriver
{
public:
    // extraArguments: Chromium's own (--enable-precise-memory-info ...).
    explicit WebDriver(QStringList extraArguments = {});
    ~WebDriver();
    WebDriver(const WebDriver &) = delete;
    WebDriver &operator=(const WebDriver &) = delete;

    // Starts chromedriver on a free loopback port and opens a headless
    // Chromium session of width x height pixels. False, and problem() says
    // why, when either is missing or did not start.
    bool start(int width = 1400, int height = 1000);
    QString problem() const { return m_problem; }

    // Navigates to url and waits for its load; false on an error.
    bool open(const QUrl &url);
    // Runs script (a function body: "return ...") with arguments; its value,
    // or undefined (and problem() set) when it threw or the call failed.
    QJsonValue run(const QString &script, const QJsonArray &arguments = {});
    // The page as a PNG, empty on an error.
    QByteArray screenshot();
    // The browser console's lines since the last call ("SEVERE ..."),
    // content-security-policy refusals and uncaught errors among them.
    QStringList consoleLines();

private:
    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body,
                    int timeoutMs = 30000);

    QStringList m_extraArguments;
    QTemporaryDir m_profile;
    QProcess m_driver;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
    QString m_session;
    QString m_problem;
};

} // namespace lumaport::test
