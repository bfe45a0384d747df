// A font picture as the font upload sees it: its size and the ink of its top rows.
//
// A font is drawn as a bitmap 2048 pixels wide; character c occupies columns
// 8c..8c+7 of pixel rows 0..11, counted from the top of the picture as it is
// displayed. Only those rows ever reach the chip, so a picture keeps the ink of
// its top twelve rows and nothing more, however tall the file is.
//
// A pixel is ink (its bit is 1) when its red component is zero: black ink on a
// white ground gives set bits for the ink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QImage;
class QString;

namespace lumaport {

class FontPicture
{
public:
    // The width of every font picture, 256 characters of 8 pixels.
    static constexpr int kWidth = 2048;
    // The pixel rows that carry a font, counted from the top.
    static constexpr int kInkRows = 12;

    // The empty picture: 0 x 0, no ink.
    FontPicture() = default;

    // The picture of image: its size, and the ink of its top rows.
    static FontPicture fromImage(const QImage &image);
    // A picture whose top rows are topRows (at most kInkRows of them are kept)
    // and whose full height is height, for a loader that decoded the top only.
    static FontPicture fromTopRows(const QImage &topRows, int height);
    // A picture that has a size but no pixels to read (an icon, or a bitmap
    // that is not a font's width; see loadFontPicture); every bit reads 0.
    static FontPicture sizeOnly(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Rows whose ink is held: min(height, kInkRows), or 0 for a size-only picture.
    int inkRows() const { return m_inkRows; }

    // 1 when the pixel at column x of row y (0 = top) is ink. Pixels outside
    // the held rows read 0.
    bool ink(int x, int y) const;

    // Row y of the held rows, 8 pixels a byte, leftmost pixel in the most
    // significant bit, (width + 7) / 8 bytes. y must be below inkRows().
    const std::uint8_t *packedRow(int y) const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_inkRows = 0;
    int m_bytesPerRow = 0;
    std::vector<std::uint8_t> m_bits; // m_inkRows rows of m_bytesPerRow bytes
};

// Loads a font picture file, choosing the reader by the file name's extension
// compared in lower case:
//   bmp       a Windows bitmap: OS/2 (12-byte), Windows (40-byte), V4 (108-byte)
//             and V5 (124-byte) headers; 1, 4, 8, 16, 24 and 32 bits a pixel;
//             palettes, bit fields, RLE4 and RLE8; bottom-up or top-down rows.
//   ico       an icon; it has the system icon size (32 x 32) and no pixels to
//             read, so it never passes as a font.
//   emf, wmf  refused: a metafile is a drawing, not pixels that could be sent.
// An empty file loads as the empty picture. The headers and the presence of
// all pixel data are checked for every bitmap, but pixels are decoded only for
// a picture kWidth wide, since no other can be a font: decoding cost then
// never follows a width the header merely claims. Of uncompressed pictures
// only the top kInkRows rows are decoded, so memory stays small whatever
// height the file declares.
//
// Throws PictureError, whose what() is the window's message without its final
// period, and whose cause() says more, for the font editor and the command line:
//   "Unknown picture file extension (.ext)"  any other extension, or none
//   "Cannot open file <path>"                the file cannot be opened, or is
//                                            a directory (whatever its name)
//   "Bitmap image is not valid"              not "BM", a header size other than
//                                            12, 40, 108, 124, a palette longer
//                                            than its bits a pixel can index,
//                                            or pixels that cannot be decoded
//   "Stream read error"                      the file ends before its headers,
//                                            palette or pixel data end, or is
//                                            shorter than a file header and does
//                                            not start "BM"
// with the cause, where what() does not say it:
//   "not a BMP picture (it starts with "...")"  not "BM", the first bytes quoted
//   "the file ends after N of M bytes"          ends before byte M of what its
//                                               headers say it holds
//   "the file ends after N bytes, inside its run-length pixel data"
//   "Bitmap image is too large"              decoding would need more memory
//                                            than the image reader allows
//   "A metafile cannot be used as a font"    emf and wmf files
//
// The path as Qt holds it reaches every file on every system; <path> in the
// message is then in UTF-8.
FontPicture loadFontPicture(const QString &path);
// The same for a path in the system's 8-bit file name encoding
// (QFile::encodeName()). On Windows that is the ANSI code page, in which a
// name outside it (Cyrillic on a Western system, say) cannot be written: such
// a file cannot be opened this way. <path> in the message is path itself.
FontPicture loadFontPicture(const std::string &path);

} // namespace lumaport
