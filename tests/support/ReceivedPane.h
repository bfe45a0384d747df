// How a received byte lands in the received-data pane.
//
// The pane's text ends with a line break once the receiver has written to it;
// the line before that break is the current line. A byte extends the current
// line, a carriage return starts a new one. Lines longer than the pane wrap
// softly and keep their text. The operator may type into the pane or clear it;
// an empty pane's first byte becomes its first line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCursor>

#include <cstdint>

class QTextDocument;

namespace lumaport {

// The text a received byte shows as. Printable Latin-1 as itself; control bytes
// (line feed included) as visible symbols that never break a line; nothing for
// a zero byte and for the carriage return, which the pane turns into a new line.
QString receivedByteText(std::uint8_t byte);

// Appends byte to the cursor's document and leaves the cursor just behind it.
// The cursor may be inside an edit block that collects a run of bytes.
void appendReceivedByte(QTextCursor &cursor, std::uint8_t byte);

// Appends a run of received bytes in one insertion, with the same text as
// appending them one at a time; the cursor ends behind the last.
void appendReceivedBytes(QTextCursor &cursor, const QByteArray &bytes);

// The same with a cursor of its own, which it returns.
QTextCursor appendReceivedByte(QTextDocument &document, std::uint8_t byte);

} // namespace lumaport
