/*
 * Builds the live results board as a single HTML page whose script, style and settings are all
 * inline. The caller's addresses are first checked and normalised: BoardBroker::parse() turns the
 * broker's into its parts, and picturesBase() gives the pictures' one form. boardPage() then joins
 * these with the compiled-in files. The page's security policy names each inline block by a hash
 * of its bytes, so what is hashed and what is written must stay identical. Failures come back as
 * an empty result with the reason in *error.
 */
#include "BoardPage.h"

#include "ReportPage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace lumaport::report {

namespace {

// The page's own files, compiled in (report/CMakeLists.txt): the board's
// style and script, the report's script that shows a script error on the
// page, and MQTT.js with its licence, when the build installed it.
QByteArray resource(const QString &path)
{
    // A missing file and an empty one both give an empty array; boardPage() refuses to go on only
    // when that happens to the client.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kClient = QStringLiteral(":/board/client/mqtt.min.js");
const QString kClientLicence = QStringLiteral(":/board/client/LICENSE.md");
const QString kClientPackage = QStringLiteral(":/board/client/package.json");

// The browser hashes the text between the tags, so text must be exactly what is inlined: one
// newline added there and the block no longer runs. The 32 bytes of the digest become 44
// characters of base64.
QString cspHash(const QByteArray &text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
}

// What a policy's source or an HTML attribute cannot hold unescaped.
bool plainAddressText(const QString &text)
{
    // Refuses spaces, control characters and everything beyond ASCII. In the list, ";" would end a
    // directive, "," would start another policy and a double quote would close the content
    // attribute.
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || QStringLiteral(";,'\"<>\\").contains(c))
            return false;
    return true;
}

// id and label go into the markup unescaped, so pass literals only.
QString card(const char *id, const char *label)
{
    return QStringLiteral("<div class=\"card\"><span class=\"value\" id=\"%1\">-</span>"
                          "<span class=\"label\">%2</span></div>")
        .arg(QLatin1String(id), QLatin1String(label));
}

// The policy's img-src for the pictures' base address: the address itself
// (a policy matches what lies under a path that ends in "/"); file: for a
// local folder, since a policy cannot name a path without a host. The page
// only ever asks for a picture under the base.
QString picturesSource(const QString &base)
{
    // The base goes into the policy as it stands, so it must have come through picturesBase(),
    // which keeps out what would break the policy.
    if (base.isEmpty())
        return QStringLiteral("'none'");
    return base.startsWith(QLatin1String("file:")) ? QStringLiteral("file:") : base;
}

} // namespace

std::optional<BoardBroker> BoardBroker::parse(const QString &uri, QString *error)
{
    const QUrl url(uri, QUrl::StrictMode);
    BoardBroker broker;
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))) {
        *error = QStringLiteral("--broker takes ws://[USER@]HOST:PORT/PREFIX or wss://..., the "
                                "broker's websockets listener");
        return std::nullopt;
    }
    broker.tls = scheme == QLatin1String("wss");
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("--broker's address holds a password, which any user's ps "
                                "reads: give the board's password with --broker-password-file");
        return std::nullopt;
    }
    broker.user = url.userName();
    broker.host = url.host();
    // port() is -1 when the address names none, so the test below refuses it rather than assuming
    // a default.
    broker.port = url.port();
    // Drops the leading slash: "/plant/a" becomes "plant/a", while a bare "/" becomes empty and is
    // refused below.
    broker.prefix = url.path().mid(1);
    if (broker.host.isEmpty() || broker.port <= 0) {
        *error = QStringLiteral("--broker needs a host and the websockets listener's port: "
                                "ws://HOST:PORT/PREFIX");
        return std::nullopt;
    }
    // "+" and "#" are wildcards in MQTT topic filters. A plain "#" in the address starts a
    // fragment and never reaches the path, hence the separate hasFragment() test.
    if (broker.prefix.isEmpty() || broker.prefix.endsWith(u'/') || broker.prefix.contains(u'+') ||
        broker.prefix.contains(u'#') || url.hasQuery() || url.hasFragment()) {
        *error = QStringLiteral("--broker needs the stations' topic prefix as its path, without "
                                "+, # or a trailing /: ws://HOST:PORT/PREFIX");
        return std::nullopt;
    }
    return broker;
}

QString BoardBroker::socketUrl() const
{
    QUrl url;
    url.setScheme(tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/mqtt"));
    return url.toString(QUrl::FullyEncoded);
}

// For people to read. It carries the user but no password, and is not fully encoded, so HTML must
// take it through htmlText().
QString BoardBroker::shown() const
{
    QUrl url;
    url.setScheme(tls ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(u'/' + prefix);
    return url.toString();
}

bool boardClientPresent()
{
    return QFile::exists(kClient);
}

QString picturesBase(const QString &address, QString *error)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.hasQuery() || url.hasFragment() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
         scheme != QLatin1String("file")) ||
        (scheme != QLatin1String("file") && url.host().isEmpty())) {
        *error = QStringLiteral("--pictures takes the base address the pictures' files are "
                                "served from: http://, https:// or file://, without ? or #");
        return {};
    }
    // Encoded before the check below, so that the text checked is the very text the policy will
    // hold.
    QString base = url.toString(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    if (!plainAddressText(base)) {
        *error = QStringLiteral("--pictures: the address holds a character that the page's "
                                "policy cannot name (a ; , quote or backslash)");
        return {};
    }
    return base;
}

QByteArray boardPage(const BoardSetup &setup, QString *error)
{
    const QByteArray client = resource(kClient);
    if (client.isEmpty()) {
        *error = QStringLiteral("results board is not in this build: MQTT.js, the browser's MQTT "
                                "client, was not installed when it was built (it needs npm: see "
                                "docs/board.md)");
        return {};
    }
    // Inline, a "</script" in it would end its block early.
    if (client.toLower().contains("</script")) {
        *error = QStringLiteral("MQTT.js cannot be inlined: it holds \"</script\"");
        return {};
    }
    // Each file is read once, and the same bytes serve for the hash and for the page.
    const QByteArray errors = resource(QStringLiteral(":/report/page/errors.js"));
    const QByteArray script = resource(QStringLiteral(":/board/board.js"));
    const QByteArray style = resource(QStringLiteral(":/board/board.css"));
    const QString socket = setup.broker.socketUrl();
    const QJsonObject package = QJsonDocument::fromJson(resource(kClientPackage)).object();

    // Only these scripts and this style run; the one connection is the
    // broker's, and pictures come from their base address alone.
    const QString policy =
        QStringLiteral("default-src 'none'; script-src %1 %2 %3; style-src %4; connect-src %5; "
                       "img-src %6; base-uri 'none'; form-action 'none'")
            .arg(cspHash(errors), cspHash(client), cspHash(script), cspHash(style), socket,
                 picturesSource(setup.picturesBase));

    // The url here must equal the policy's connect-src, or the browser blocks the connection; both
    // use socket.
    const QJsonObject config{{QStringLiteral("url"), socket},
                             {QStringLiteral("shown"), setup.broker.shown()},
                             {QStringLiteral("prefix"), setup.broker.prefix},
                             {QStringLiteral("username"), setup.broker.user},
                             {QStringLiteral("password"), setup.password},
                             {QStringLiteral("pictures"), setup.picturesBase},
                             {QStringLiteral("madeMs"), qint64(setup.madeMs)}};

    // Both values go in through one arg() call, so a "%2" inside the broker's address is not taken
    // for a placeholder.
    QString body =
        QStringLiteral(
            "<header><h1>The line, live</h1><p id=\"broker\">%1%2</p>"
            "<p id=\"connection\" data-state=\"connecting\">Connecting to the broker ...</p>"
            "</header><p id=\"page-errors\" class=\"errors\" hidden></p>"
            "<section id=\"counts\" class=\"cards\">")
            .arg(htmlText(setup.broker.shown()),
                 setup.caFingerprint.isEmpty()
                     ? QString()
                     : QStringLiteral("; the browser must trust the line's CA, SHA-256 %1")
                           .arg(htmlText(setup.caFingerprint)));
    body += card("boards", "boards in the last hour");
    body += card("passed", "passed");
    body += card("failed", "failed");
    body += card("first-pass-yield", "first-pass yield");
    body += card("per-hour", "boards per hour");
    body += QStringLiteral(
        "</section><p class=\"note\">The last hour's counts are of the records this page has "
        "seen since it was opened, by their end times; a board is its board id, its first "
        "record decides whether it passed first time, its last whether it passed.</p>"
        "<div class=\"layout\"><main id=\"stations\"><p class=\"empty\" id=\"no-stations\">No "
        "station has been heard of yet.</p></main><aside id=\"latest\"><h2>Latest boards</h2>"
        "<ol id=\"latest-list\"></ol></aside></div>");

    QByteArray page;
    page.reserve(client.size() + 64 * 1024);
    // A policy in a meta element governs only what follows it, so it stands ahead of the style and
    // every script.
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    page += policy.toUtf8();
    page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"generator\" content=\"lumaport-cli results board\">\n"
            "<title>The line, live</title>\n<style>";
    page += style;
    // Runs before the other scripts, so that it is in place when one of them fails.
    page += "</style>\n</head>\n<body>\n<script>";
    page += errors;
    page += "</script>\n";
    page += body.toUtf8();
    // A JSON block is data and is not run, so script-src needs no hash for it.
    page += "\n<script type=\"application/json\" id=\"board-config\">";
    page += scriptJson(QJsonDocument(config).toJson(QJsonDocument::Compact));
    page += "</script>\n<!-- MQTT.js ";
    page += package.value(QStringLiteral("version")).toString().toUtf8();
    page += ", inlined below:\n";
    // Its licence asks for its notice in every copy; "--" cannot end a comment in it.
    page += resource(kClientLicence).replace("--", "- -");
    // Inline scripts run in page order: the client comes before the board's script, and both come
    // after the elements and settings above.
    page += "-->\n<script>";
    page += client;
    page += "</script>\n<script>";
    page += script;
    page += "</script>\n</body></html>\n";
    return page;
}

} // namespace lumaport::report
