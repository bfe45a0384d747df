// Whether a picture file would upload as a font, judged exactly as the
// window's font buttons judge it.
#pragma once

#include "chip/FontPicture.h"
#include "chip/PictureError.h"

#include <QString>

#include <string>

namespace lumaport {

// A font picture that passed, and what is worth saying about it.
struct CheckedFont
{
    FontPicture picture;
    QString format;        // "BMP, 24 bits a pixel", "BMP, 8-bit palette, RLE8", ...
    int inkCharacters = 0; // characters with at least one bit set, of 256
};

// Loads path with loadFontPicture() and checks it with
// fontFileSizeComplaint(), as an upload does.
//
// Throws FontInputError with fontFileProblem()'s text.
CheckedFont checkFontFile(const QString &path);

// A font picture refused, as lumaport-cli tells it after its own name: the
// file as it was given, then what is wrong with it and a period (the error's
// cause()), else the window's message on one line (its line break a space)
// and its period, or the system's reason for a file that could not be opened:
//   "fonts/main.bmp: File unproper format. Horizontal size should be 2048."
//   "fonts/main.bmp: the file ends after 1000 of 24630 bytes."
//   "fonts/main.bmp: not a BMP picture (it starts with "hello\n")."
//   "fonts/main.bmp: the file is empty."
//   "fonts/main.bmp: Cannot open file fonts/main.bmp: No such file or directory"
// complaint: a fontFileSizeComplaint().
std::string fontFileProblem(const QString &path, const std::string &complaint);
std::string fontFileProblem(const QString &path, const PictureError &error);

// The characters (0..255) of picture with at least one bit set in the blocks
// an upload sends.
int inkCharacterCount(const FontPicture &picture);

} // namespace lumaport
