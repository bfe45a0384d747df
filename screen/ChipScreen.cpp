/*
 * Keeps a grid of character cells, the current and saved settings and three fonts, and changes
 * them one decoder event at a time through apply(). Text goes to write(), which fills cells at the
 * cursor, and commands go to command(), which changes settings or empties the grid. A font block
 * takes two events: the row packet is held until its block number arrives, and text or a command
 * in between drops it. Cell access is unchecked, so every change of cursor or standard must leave
 * the cursor within the rows shown.
 */
#include "ChipScreen.h"

#include <algorithm>

namespace lumaport::sim {

namespace {

// Rows of the command table, in its order.
enum class Command
{
    ClearScreen,
    SetCursorPosition,
    SetCursorHome,
    ShowCursor,
    HideCursor,
    SelectFont1,
    SelectFont2,
    SelectFont3,
    ShowVersionInfo,
    GetDeviceId,
    ScreenOn,
    ScreenOff,
    NormalMode,
    InvertedMode,
    PalSecamMode,
    NtscMode,
    SetVerticalPosition,
    SaveState,
    RestoreState,
};

constexpr bool captionIs(Command command, std::string_view caption)
{
    return kCommandRows[std::size_t(command)].caption == caption;
}
// The enumerators serve as indexes into kCommandRows, so a row inserted before Select Font1 would
// move it from 5 to 6 and stop the build here.
static_assert(captionIs(Command::ClearScreen, "Clear Screen"));
static_assert(captionIs(Command::SelectFont1, "Select Font1"));
static_assert(captionIs(Command::ScreenOn, "Screen ON"));
static_assert(captionIs(Command::InvertedMode, "Inverted Mode"));
static_assert(captionIs(Command::NtscMode, "NTSC Mode"));
static_assert(captionIs(Command::RestoreState, "Restore saved state"));
static_assert(kCommandRows.size() == std::size_t(Command::RestoreState) + 1);

} // namespace

ChipScreen::ChipScreen(const ScreenGeometry &geometry) : m_geometry(geometry)
{
    // With every size at least 1, the cursor limits columns() - 1 and rows() - 1 never fall below
    // 0, as std::clamp needs.
    m_geometry.columns = std::clamp(m_geometry.columns, 1, ScreenGeometry::kMaxColumns);
    m_geometry.palRows = std::clamp(m_geometry.palRows, 1, ScreenGeometry::kMaxRows);
    m_geometry.ntscRows = std::clamp(m_geometry.ntscRows, 1, ScreenGeometry::kMaxRows);
    // Sized for the taller standard, so switching needs no resize: the default 30 x 16 gives 480
    // cells, of which NTSC shows the first 390.
    m_gridRows = std::max(m_geometry.palRows, m_geometry.ntscRows);
    m_cells.resize(std::size_t(m_geometry.columns) * std::size_t(m_gridRows));
    m_saved = m_settings;
}

int ChipScreen::rows() const
{
    return m_settings.standard == VideoStandard::Pal ? m_geometry.palRows : m_geometry.ntscRows;
}

const ScreenCell &ChipScreen::cell(int x, int y) const
{
    return m_cells[std::size_t(y) * std::size_t(m_geometry.columns) + std::size_t(x)];
}

ScreenCell &ChipScreen::cellAt(int x, int y)
{
    return m_cells[std::size_t(y) * std::size_t(m_geometry.columns) + std::size_t(x)];
}

bool ChipScreen::apply(const SimEvent &event)
{
    if (const auto *text = std::get_if<TextEvent>(&event.what)) {
        m_pendingRow.reset();
        write(text->bytes);
        return !text->bytes.isEmpty();
    }
    if (const auto *command = std::get_if<CommandEvent>(&event.what)) {
        m_pendingRow.reset();
        const Settings before = m_settings;
        // Clear Screen changes cells but no setting, so comparing the settings alone would miss
        // it.
        const bool clears = command->command == &kCommandRows[std::size_t(Command::ClearScreen)];
        this->command(*command);
        return clears || m_settings != before;
    }
    if (const auto *row = std::get_if<RowPacketEvent>(&event.what)) {
        m_pendingRow = row->data;
        return false;
    }
    if (const auto *block = std::get_if<BlockPacketEvent>(&event.what)) {
        // The decoder stores a block under its first block number whenever a
        // row packet came just before; so does the chip here.
        const std::optional<QByteArray> data = std::exchange(m_pendingRow, std::nullopt);
        // The held row is already used up here, so a repeated block number finds none and changes
        // nothing. The size is checked because the copy below runs to the end of data.
        if (!data || block->font < 0 || data->size() != kFontBlockSize)
            return false;
        FontBlock bytes{};
        std::transform(data->cbegin(), data->cend(), bytes.begin(),
                       [](char c) { return static_cast<std::uint8_t>(c); });
        m_fonts[std::size_t(block->font)].setBlock(block->row, block->quarter, bytes);
        return true;
    }
    if (const auto *violation = std::get_if<ViolationEvent>(&event.what)) {
        // Other violations leave a held row waiting for its block number.
        if (violation->kind == Violation::RowWithoutBlockNumber)
            m_pendingRow.reset();
        return false;
    }
    return false;
}

void ChipScreen::write(QByteArrayView text)
{
    for (char byte : text) {
        QPoint &cursor = m_settings.cursor;
        cellAt(cursor.x(), cursor.y()) = {true, static_cast<std::uint8_t>(byte), m_settings.font,
                                          m_settings.inverted};
        cursor.rx() += 1;
        // On the default PAL grid, a byte written at 29,15 moves the cursor to 0,15, then 0,16,
        // then 0,0.
        if (cursor.x() >= columns()) {
            cursor.setX(0);
            cursor.ry() += 1;
            if (cursor.y() >= rows())
                cursor.setY(0);
        }
    }
}

void ChipScreen::command(const CommandEvent &event)
{
    if (!event.command)
        return;
    Settings &s = m_settings;
    // The pointer's distance from the table's start is the command's number, so event.command must
    // point into kCommandRows itself, not to a copy of a row.
    switch (Command(event.command - kCommandRows.data())) {
    case Command::ClearScreen:
        std::fill(m_cells.begin(), m_cells.end(), ScreenCell{});
        return;
    case Command::SetCursorPosition:
        s.cursor = QPoint(event.x, event.y);
        clampCursor();
        return;
    case Command::SetCursorHome:
        s.cursor = QPoint(0, 0);
        return;
    case Command::ShowCursor:
        s.cursorShown = true;
        return;
    case Command::HideCursor:
        s.cursorShown = false;
        return;
    case Command::SelectFont1:
        s.font = 0;
        return;
    case Command::SelectFont2:
        s.font = 1;
        return;
    case Command::SelectFont3:
        s.font = 2;
        return;
    case Command::ShowVersionInfo:
    case Command::GetDeviceId:
        return;
    case Command::ScreenOn:
        s.screenOn = true;
        return;
    case Command::ScreenOff:
        s.screenOn = false;
        return;
    case Command::NormalMode:
        s.inverted = false;
        return;
    case Command::InvertedMode:
        s.inverted = true;
        return;
    case Command::PalSecamMode:
        s.standard = VideoStandard::Pal;
        // Must follow the change of standard, since rows() reads it: with the default sizes, row
        // 15 becomes 12 on NTSC, and switching back leaves it at 12.
        clampCursor();
        return;
    case Command::NtscMode:
        s.standard = VideoStandard::Ntsc;
        clampCursor();
        return;
    case Command::SetVerticalPosition:
        s.verticalPosition = std::max(event.pos, 0);
        return;
    case Command::SaveState:
        m_saved = s;
        return;
    case Command::RestoreState:
        s = m_saved;
        // Cursor and standard were saved together and come back together, so this changes nothing
        // while the saved cursor fits its standard.
        clampCursor();
        return;
    }
}

void ChipScreen::clampCursor()
{
    QPoint &cursor = m_settings.cursor;
    cursor.setX(std::clamp(cursor.x(), 0, columns() - 1));
    cursor.setY(std::clamp(cursor.y(), 0, rows() - 1));
}

// Codes are copied as they are, whatever their font or mode; y may also name a hidden row of the
// grid.
QByteArray ChipScreen::rowText(int y) const
{
    QByteArray text(columns(), ' ');
    for (int x = 0; x < columns(); ++x)
        if (cell(x, y).written)
            text[x] = char(cell(x, y).code);
    return text;
}

} // namespace lumaport::sim
