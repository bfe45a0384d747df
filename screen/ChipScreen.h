// What the virtual chip would show: a model of its screen, fed by the
// decoder's events (ChipDecoder.h).
//
// The chip's real geometry and some of its semantics are not known. This is a
// model with plain, stated assumptions, and every one of them is a choice made
// here, not a measurement:
//   - a grid of ScreenGeometry::columns x rows cells of 8 x 12 pixels; the
//     rows are palRows on PAL/SECAM (the start) and ntscRows on NTSC;
//   - every text byte is a character code: no byte is a control character;
//     it is written at the cursor in the selected font and mode, and the
//     cursor advances; past the last column it goes to the next row, past
//     the last row back to the top left (the screen does not scroll);
//   - a cell is empty until written, and an empty cell shows only ground;
//   - Normal and Inverted Mode, like the font, apply to the text that follows;
//   - Clear Screen empties every cell and leaves the cursor where it is;
//   - Set Cursor Position takes column x and row y from 0, and a position
//     beyond the grid is taken as the last column or row;
//   - Screen OFF hides the picture; text still goes into the cells, and
//     Screen ON shows it;
//   - switching to a standard with fewer rows hides the rows below (they keep
//     their cells) and brings the cursor up into the rows shown;
//   - Set Vertical Position moves the picture down by pos scan lines, one scan
//     line per pixel row;
//   - Save current state keeps the cursor, its visibility, the font, the mode,
//     screen on or off, the standard and the vertical position, not the cells
//     or the fonts; Restore saved state brings them back. Before any save, the
//     saved state is the one at power-up;
//   - at power-up: every cell empty, cursor at 0,0 and shown, Font1, normal,
//     screen on, PAL/SECAM, vertical position 0, and all three fonts blank;
//   - fonts change block by block as their upload arrives, so a half-uploaded
//     font shows the blocks that came; a block counts once its block-number
//     packet follows its row packet, whatever the order of the blocks.
#pragma once

#include "SimEvent.h"
#include "chip/ChipFont.h"

#include <QByteArray>
#include <QPoint>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumaport::sim {

struct ScreenGeometry
{
    static constexpr int kMaxColumns = 80;
    static constexpr int kMaxRows = 40;

    int columns = 30;
    int palRows = 16;
    int ntscRows = 13;
};

enum class VideoStandard
{
    Pal, // PAL/SECAM
    Ntsc,
};

struct ScreenCell
{
    bool written = false; // false: empty, shows only ground
    std::uint8_t code = 0;
    int font = 0; // 0..2
    bool inverted = false;

    friend bool operator==(const ScreenCell &, const ScreenCell &) = default;
};

class ChipScreen
{
public:
    // The settings that Save current state keeps.
    struct Settings
    {
        QPoint cursor{0, 0};
        bool cursorShown = true;
        int font = 0; // 0..2, for the text that follows
        bool inverted = false;
        bool screenOn = true;
        VideoStandard standard = VideoStandard::Pal;
        int verticalPosition = 0; // scan lines

        friend bool operator==(const Settings &, const Settings &) = default;
    };

    // geometry's sizes are clamped to 1..kMaxColumns and 1..kMaxRows.
    explicit ChipScreen(const ScreenGeometry &geometry = {});

    // Takes one event of the decoder. Returns true when what the screen shows
    // may have changed.
    bool apply(const SimEvent &event);
    // Writes text at the cursor as a text run would.
    void write(QByteArrayView text);

    const ScreenGeometry &geometry() const { return m_geometry; }
    int columns() const { return m_geometry.columns; }
    // Rows shown with the current standard.
    int rows() const;
    // The cell at column x, row y; x below columns(), y below the larger of
    // the two standards' rows (cells of hidden rows are kept).
    const ScreenCell &cell(int x, int y) const;

    const Settings &settings() const { return m_settings; }
    QPoint cursor() const { return m_settings.cursor; }
    // The three fonts as uploaded so far.
    const ChipFont &font(int index) const { return m_fonts[std::size_t(index)]; }
    // Font index (0..2) as a whole upload of font would leave it, for a
    // screen that is shown fonts not sent on a line (the font editor's
    // preview). Other indexes are ignored.
    void setFont(int index, const ChipFont &font)
    {
        if (index >= 0 && index < int(m_fonts.size()))
            m_fonts[std::size_t(index)] = font;
    }

    // The characters of row y, empty cells as spaces (for logs and
    // accessibility; not the picture).
    QByteArray rowText(int y) const;

private:
    void command(const CommandEvent &command);
    void clampCursor();
    ScreenCell &cellAt(int x, int y);

    ScreenGeometry m_geometry;
    int m_gridRows = 0; // the larger of palRows and ntscRows
    std::vector<ScreenCell> m_cells;
    Settings m_settings;
    Settings m_saved;
    std::array<ChipFont, 3> m_fonts{};
    std::optional<QByteArray> m_pendingRow; // a row packet waiting for its block number
};

} // namespace lumaport::sim
