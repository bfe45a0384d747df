// A report page as headless Chromium (Debian's) shows it once its scripts
// have run: the DOM and the browser's log, and what the page's own scripts
// said went wrong.
#pragma once

#include "support/PageText.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lumaport::test {

struct ShownPage
{
    QString dom;
    QString log; // the browser's, its console's messages among them
    QString problem;
};

// The page at path (with fragment after a '#', when given), shown with a
// profile of its own.
inline ShownPage showPage(const QString &path, const QString &profile,
                          const QString &fragment = QString())
{
    ShownPage shown;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        shown.problem = QStringLiteral("no chromium (scripts/test.sh installs Debian's)");
        return shown;
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    QProcess browser;
    browser.start(chromium, {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--user-data-dir=") + profile,
                             QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
                             QStringLiteral("--virtual-time-budget=5000"),
                             QStringLiteral("--dump-dom"), url.toString(QUrl::FullyEncoded)});
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        shown.problem = QStringLiteral("chromium did not end within 90 s");
        return shown;
    }
    shown.dom = QString::fromUtf8(browser.readAllStandardOutput());
    shown.log = QString::fromUtf8(browser.readAllStandardError());
    if (shown.dom.isEmpty())
        shown.problem = QStringLiteral("chromium showed nothing: ") + shown.log;
    return shown;
}

// Errors the page's error handler wrote on it, and those the browser logged
// (an uncaught exception, a script or picture the page's policy refused).
inline QString scriptTrouble(const ShownPage &shown)
{
    QString trouble = byId(shown.dom, QStringLiteral("page-errors"));
    for (const QString &line : shown.log.split(u'\n'))
        if (line.contains(QStringLiteral("CONSOLE")) &&
            (line.contains(QStringLiteral("Uncaught")) ||
             line.contains(QStringLiteral("Content Security Policy")) ||
             line.contains(QStringLiteral("Refused"))))
            trouble += line + u'\n';
    if (!shown.dom.contains(QStringLiteral("data-drawn=")))
        trouble += QStringLiteral("the page's script did not reach its end\n");
    return trouble;
}

} // namespace lumaport::test
