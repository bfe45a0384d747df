// Whether a picture file would upload as a font, judged exactly as the
// window's font buttons judge it.
#pragma once

#include "chip/FontPicture.h"

#include <QString>

namespace lumaport {

// A font picture that passed, and what is worth saying about it.
struct CheckedFont
{
    FontPicture picture;
    QString format;        // "BMP, 24 bits a pixel", "BMP, 8-bit palette, RLE8", ...
    int inkCharacters = 0; // characters with at least one bit set, of 256
};

// Loads path with loadFontPicture() and checks it with
// fontPictureSizeComplaint(), as an upload does.
//
// Throws FontInputError with the window's message: a PictureError's what()
// and its period ("Cannot open file x.bmp.", "Bitmap image is not valid.",
// ...), or the size complaint ("File unproper format.\nHorizontal size
// should be 2048.", ...).
CheckedFont checkFontFile(const QString &path);

// The characters (0..255) of picture with at least one bit set in the blocks
// an upload sends.
int inkCharacterCount(const FontPicture &picture);

} // namespace lumaport
