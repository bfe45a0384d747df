// How the editor names a character code to the operator and to assistive
// technology: "65  0x41  A".
#pragma once

#include <QString>

namespace lumaport::fonts {

// The code in decimal, in hex, and as the Latin-1 character it stands for,
// or the control's name for codes 0..31, 127 and 128..159 ("NUL", "DEL",
// "control 0x85"), and "space" and "no-break space" for 32 and 160.
QString characterName(int code);

// The character code of text's first character when it is Latin-1
// (U+0000..U+00FF), else -1.
int latin1Code(const QString &text);

} // namespace lumaport::fonts
