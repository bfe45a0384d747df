// The received-data pane's text as bytes.
//
// The pane holds its text one byte per character: a received byte as it came,
// and what the operator types as 8-bit characters. A carriage return (13) is
// the pane's line break. Every other byte is one character of the pane's text:
// the character the pane reads as (for copying, for screen readers) and the
// way it is drawn are given here.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QStringView>

#include <cstdint>

namespace lumaport {

// The byte that ends a line of the pane, a received carriage return.
constexpr std::uint8_t kPaneLineBreak = 13;

// The character a pane byte reads as: '\n' for the line break, printable
// Latin-1 as itself, control bytes as the Unicode control pictures (U+2400
// onwards, U+2421 for DEL, U+2426 for the C1 controls; a zero byte, which
// only the operator can put in, as U+2400).
QChar paneChar(std::uint8_t byte);

// The bytes for text typed or pasted into the pane: line breaks ('\n', '\r' or
// U+2029) as kPaneLineBreak, Latin-1 as itself, the control symbols back as
// their bytes. A character with no byte of its own becomes '?', as in any
// 8-bit text.
QByteArray paneBytes(QStringView text);

// How a byte is drawn when no character of the font can show it on every
// machine: its name (LF, ESC, DEL) or, for the C1 controls, its value in hex
// ("85"). Empty for the bytes drawn as characters (printable Latin-1).
QByteArray byteMnemonic(std::uint8_t byte);

// Whether a byte belongs to a word, for moving the caret by words, selecting
// a word with a double click and reading by words: Latin-1 letters, digits
// and the underscore.
bool isPaneWordByte(std::uint8_t byte);

} // namespace lumaport
