// The line's live board as one HTML page for a browser: it connects to the
// line's MQTT broker over its websockets listener and draws each station and
// each fixture's tile from the stations' statuses and records as they arrive
// (report/board/board.js). The browser's MQTT client, MQTT.js, is inlined
// into the page as the report inlines Chart.js; it is installed by the build
// (npm ci, pinned by report/board/package-lock.json) and compiled into the
// program as a resource, so a build without it has no board.
//
// The page fetches nothing but the broker: its Content-Security-Policy lets
// run only its own scripts and style (by their hashes), allows a connection
// to the one broker address, and pictures only from the base address given
// for them. Every text from a message is put on the page as text, never as
// markup; the page's settings are JSON in a <script type="application/json">
// block with <, > and & escaped.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumaport::report {

// Where the board reads the line: ws://[user@]host:port/PREFIX, or wss://.
struct BoardBroker
{
    bool tls = false;
    QString user;
    QString host;
    int port = 0;
    QString prefix;

    // Parses an address; nullopt and why for one that is not a board's (a
    // password in it is refused: the page's password comes from a file).
    static std::optional<BoardBroker> parse(const QString &uri, QString *error);
    // The websocket the page opens: ws://host:port/mqtt.
    QString socketUrl() const;
    // The address as given, without a password (it holds none).
    QString shown() const;
};

struct BoardSetup
{
    BoardBroker broker;
    QString password;        // the board's own user's, from its file; empty for none
    QString picturesBase;    // where the pictures' files are served, ending in "/"; empty: none
    QString caFingerprint;   // SHA-256 of the CA the browser should trust (wss), shown; or empty
    std::int64_t madeMs = 0; // when the page was made
};

// Whether this build carries MQTT.js (the build installed it with npm).
bool boardClientPresent();

// Checks a base address for the pictures (http://, https:// or file://, no
// query, no fragment, nothing a policy cannot name); returns it ending in
// "/", or an empty text and why in error.
QString picturesBase(const QString &address, QString *error);

// The page. Empty, and why in error, when this build has no MQTT.js.
QByteArray boardPage(const BoardSetup &setup, QString *error);

} // namespace lumaport::report
