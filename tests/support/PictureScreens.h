// Screens for the picture check's tests and benchmark: real console fonts
// (Debian's console-setup-linux) and the fixture font, and screens of text,
// inverted text, every cell, a few cells, fed through the real decoder.
#pragma once

#include "chip/ChipFont.h"
#include "chip/FontPicture.h"
#include "fontfile/PsfFont.h"
#include "screen/ChipScreen.h"
#include "support/ScreenStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumaport::test {

// The console fonts the picture tests draw with, 12 rows or fewer, and up to
// 14 (the 12 rows that cut the least ink are kept, as from-psf keeps them).
inline QStringList pictureFontNames()
{
    return {QStringLiteral("Lat15-Terminus12x6.psf.gz"), QStringLiteral("Lat15-Fixed13.psf.gz"),
            QStringLiteral("Lat15-VGA14.psf.gz"), QStringLiteral("Lat15-TerminusBold14.psf.gz"),
            QStringLiteral("Lat15-VGA8.psf.gz")};
}

// A console font as a chip font: Latin-1 codes, 12 rows from row first.
inline ChipFont chipFontFromPsf(const QString &path)
{
    const PsfFont psf = PsfFont::load(path);
    const int first = psf.height() > 12 ? (psf.height() - 12) / 2 : 0;
    ChipFont font;
    for (int code = 0; code < ChipFont::kCharacters; ++code) {
        const int glyph = psf.hasUnicodeTable() ? psf.glyphForLatin1(code) : code;
        if (glyph < 0)
            continue;
        for (int y = 0; y < 12; ++y) {
            std::uint8_t bits = 0;
            for (int x = 0; x < 8; ++x)
                if (psf.pixel(glyph, x, first + y))
                    bits |= std::uint8_t(0x80 >> x);
            font.setRow(std::uint8_t(code), y, bits);
        }
    }
    return font;
}

inline ChipFont chipFontFromPicture(const QString &path)
{
    return ChipFont::fromPicture(loadFontPicture(path));
}

enum class ScreenKind
{
    Text,     // lines of text, some short
    Inverted, // inverted lines among normal ones
    Full,     // every cell written
    FewCells, // three cells
    Cursor,   // text with the cursor shown
};

inline QByteArray screenText(ScreenKind kind, int columns, int rows, unsigned seed)
{
    static const char *const lines[] = {
        "LUMAPORT ZQ4800 TEST", "The quick brown fox",  "jumps over 13 lazy dogs.",
        "0123456789 +-*/=<>",   "CH 07  VOL 42  -12dB", "Menu: Setup > Video",
        "abcdefghijklm",        "NOPQRSTUVWXYZ",        "[OK]  {CANCEL}  #5",
        "Temp 21.5C 67%",
    };
    QByteArray bytes = kClear + kHideCursor;
    switch (kind) {
    case ScreenKind::Text:
    case ScreenKind::Cursor:
    case ScreenKind::Inverted:
        for (int r = 0; r < rows; ++r) {
            if ((r + seed) % 4 == 3)
                continue; // an empty row
            if (kind == ScreenKind::Inverted)
                bytes += (r + seed) % 2 ? kInverted : kNormal;
            const QByteArray line = QByteArray(lines[(r + seed) % 10]).left(columns);
            bytes +=
                cursorTo(int((r * 3 + seed) % 4), r) + line.left(columns - int((r * 3 + seed) % 4));
        }
        bytes += kNormal;
        if (kind == ScreenKind::Cursor)
            bytes += cursorTo(int(seed % unsigned(columns)), rows - 1) + kShowCursor;
        break;
    case ScreenKind::Full: {
        QByteArray all;
        for (int i = 0; i < columns * rows; ++i)
            all += char(0x21 + (i * 7 + int(seed)) % 94);
        bytes += kHome + all.left(columns * rows - 1);
        break;
    }
    case ScreenKind::FewCells:
        bytes += cursorTo(int(seed % 7), int(seed % unsigned(rows))) + "A" +
                 cursorTo(int(columns - 1 - seed % 5), int((seed * 3) % unsigned(rows))) + "7" +
                 cursorTo(int(columns / 2), int(rows / 2)) + kInverted + "k" + kNormal;
        break;
    }
    return bytes;
}

// A screen of kind drawn in font (all three fonts), on PAL or NTSC.
inline sim::ChipScreen pictureScreen(ScreenKind kind, const ChipFont &font, bool ntsc,
                                     unsigned seed, sim::ScreenGeometry geometry = {})
{
    sim::ChipScreen screen(geometry);
    for (int f = 0; f < 3; ++f)
        screen.setFont(f, font);
    QByteArray bytes = ntsc ? kNtsc : QByteArray();
    const int rows = ntsc ? screen.geometry().ntscRows : screen.geometry().palRows;
    bytes += screenText(kind, screen.columns(), rows, seed);
    feedScreen(screen, bytes);
    return screen;
}

} // namespace lumaport::test
