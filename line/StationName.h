// What may name a station: its name is in every record, on the terminal, in
// the database and in the broker's topics (one level of
// PREFIX/STATION/FIXTURE/...), so it is a short line of printable text.
#pragma once

#include <QString>

namespace lumaport::line {

// The longest name a station may have, in characters (UTF-16 units).
inline constexpr int kMaxStationNameLength = 200;

// Whether an MQTT topic cannot carry the code point c: a control character
// (C0 with the tab and the line ends, DEL, C1 with U+0085), a noncharacter,
// or, as kHalfPair, half of a surrogate pair. The line and paragraph
// separators U+2028 and U+2029 are counted with them: they end a line too.
inline constexpr char32_t kHalfPair = 0xFFFFFFFF;
bool unprintable(char32_t c);

// The code point at i in text, and how many UTF-16 units it takes (1 or 2);
// kHalfPair for half of a pair.
char32_t codePointAt(const QString &text, qsizetype i, int *units);

// Why name cannot name a station (empty when it can): longer than
// kMaxStationNameLength, or with an unprintable() character. The reason
// names the character's code and place, never quotes the name.
QString stationNameProblem(const QString &name);

} // namespace lumaport::line
