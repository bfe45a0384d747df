// The received-data pane's view: the caret, the selection and the operator's
// edits, by keys and by the mouse, and the caret's blinking.
#include "ReceivedView.h"

#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>
#include <array>

namespace lumaport {

// -- Caret and selection.

void ReceivedView::setCursorPosition(qint64 position, bool keepAnchor)
{
    // Changes guards nest, and drawing waits for the outermost one to end. A caller that holds its
    // own guard around several steps therefore gets one drawing for them all.
    const Changes changes(*this);
    // The size itself is a valid position, behind the last byte. Callers may pass one step too
    // far: Left at position 0 asks for -1 and stays at 0.
    position = std::clamp<qint64>(position, 0, m_history.size());
    // Read before the caret and anchor change, because a selection that disappears has to be
    // redrawn just like one that appears.
    const bool selectionBefore = hasSelection();
    const bool moved = position != m_cursor;
    const qint64 caretBefore = m_cursor;
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    // Forgets the column kept for vertical moves; moveCursor puts it back after calling this.
    m_preferredX = -1;
    showCaret();
    // A plain move marks only the earlier of the two places, as repainting runs from the marked
    // row to the bottom and so covers both. From 500 to 120 marks 120.
    if (selectionBefore || hasSelection())
        markAllChanged();
    else if (moved)
        markChanged(std::min(caretBefore, m_cursor));
    if (QAccessible::isActive()) {
        // A selection that has just ended is reported too, with start and end equal.
        if (selectionBefore || hasSelection()) {
            QAccessibleTextSelectionEvent event(this, int(std::min(m_cursor, m_anchor)),
                                                int(std::max(m_cursor, m_anchor)));
            event.setCursorPosition(int(m_cursor));
            QAccessible::updateAccessibility(&event);
        } else if (moved) {
            QAccessibleTextCursorEvent event(this, int(m_cursor));
            QAccessible::updateAccessibility(&event);
        }
    }
    // Only the caret counts here: selecting all with the caret already at the end changes the
    // anchor but sends no signal.
    if (moved)
        emit cursorPositionChanged();
}

QString ReceivedView::selectedText() const
{
    const qint64 start = std::min(m_cursor, m_anchor);
    return m_history.text(start, std::max(m_cursor, m_anchor) - start);
}

void ReceivedView::selectAll()
{
    const Changes changes(*this);
    // The anchor goes first, since the call below keeps it and moves only the caret. The view does
    // not scroll to the caret.
    m_anchor = 0;
    setCursorPosition(m_history.size(), true);
}

void ReceivedView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceivedView::cut()
{
    if (!hasSelection())
        return;
    // Copying comes first, as selectedText reads the bytes from the history that the next step
    // removes them from.
    copy();
    replaceSelection({});
}

void ReceivedView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    // With no text on the clipboard the selection stays; replacing it with nothing would delete
    // it.
    if (!text.isEmpty())
        replaceSelection(paneBytes(text));
}

void ReceivedView::insertText(const QString &text)
{
    replaceSelection(paneBytes(text));
}

void ReceivedView::replaceSelection(QByteArrayView bytes)
{
    const Changes changes(*this);
    // Caret and anchor may stand in either order. With caret 8, anchor 5 and two new bytes, three
    // bytes go from 5, two come in at 5, and the caret ends at 7. Equal ends remove nothing, and
    // empty bytes make this a plain deletion.
    const qint64 start = std::min(m_cursor, m_anchor);
    const qint64 end = std::max(m_cursor, m_anchor);
    m_history.remove(start, end - start);
    m_history.insert(start, bytes);
    setCursorPosition(start + bytes.size());
    ensureCursorVisible();
}

void ReceivedView::deleteSelectionOr(qint64 from, qint64 to)
{
    const Changes changes(*this);
    // A selection takes precedence, and the range passed in is then ignored.
    if (hasSelection()) {
        replaceSelection({});
        return;
    }
    // Clamping makes the keys harmless at both ends. Backspace at 0 passes -1 to 0, which becomes
    // 0 to 0, and Delete at the end of 40 bytes passes 40 to 41, which becomes 40 to 40; both
    // return below.
    from = std::clamp<qint64>(from, 0, m_history.size());
    to = std::clamp<qint64>(to, 0, m_history.size());
    if (from >= to)
        return;
    m_history.remove(from, to - from);
    setCursorPosition(from);
    ensureCursorVisible();
}

void ReceivedView::selectWordAt(qint64 position)
{
    const Changes changes(*this);
    const qint64 size = m_history.size();
    // Behind the last byte there is nothing to read, so only the caret is placed; the same goes
    // for the end of a line below.
    if (position >= size)
        return setCursorPosition(position);
    const qint64 line = m_history.lineAt(position);
    const qint64 lineStart = m_history.lineStart(line);
    const qint64 lineEnd = lineStart + m_history.lineLength(line);
    if (position == lineEnd)
        return setCursorPosition(position);
    // The run takes in neighbours of the same kind as the byte hit, word or not. In "ab  cd",
    // position 2 selects both spaces, 2 to 4. It stays within the line, and the segment-sized
    // limit on each side bounds the scan in a very long one.
    const bool word = isPaneWordByte(m_history.at(position));
    qint64 start = position;
    qint64 end = position + 1;
    while (start > lineStart && isPaneWordByte(m_history.at(start - 1)) == word &&
           position - start < ReceivedHistory::kSegmentBytes)
        --start;
    while (end < lineEnd && isPaneWordByte(m_history.at(end)) == word &&
           end - position < ReceivedHistory::kSegmentBytes)
        ++end;
    // The first call puts caret and anchor at the start; the second moves the caret alone, leaving
    // the run selected.
    setCursorPosition(start);
    setCursorPosition(end, true);
}

// -- Caret blinking.

void ReceivedView::showCaret()
{
    m_caretOn = true;
    // Restarting gives the caret a full lit phase after each move. A stopped timer stays stopped,
    // so a move without the focus does not start the blinking.
    if (m_blink.isActive()) {
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    }
}

void ReceivedView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The flash time covers both phases, so 1000 ms toggles every 500. At zero no timer starts and
    // the caret stays lit.
    if (QApplication::cursorFlashTime() > 0)
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    m_caretOn = true;
    markChanged(m_cursor);
}

void ReceivedView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // m_caretOn may stay true, since painting also asks for the focus before it shows the caret.
    m_blink.stop();
    markChanged(m_cursor);
}

void ReceivedView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretOn = !m_caretOn;
    const QRect caret = cursorRect();
    // A paint during a pending draw forces a full redraw, so the blink then joins that draw.
    // Otherwise only a strip three pixels wide is updated, and nothing when the caret's row is out
    // of view.
    if (m_drawPending)
        markChanged(m_cursor);
    else if (!caret.isEmpty())
        viewport()->update(caret.adjusted(-1, 0, 1, 0));
}

// -- Keys.

bool ReceivedView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the pane while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool typing =
            !key->text().isEmpty() && key->text().front().isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typing || key == QKeySequence::Copy || key == QKeySequence::Cut ||
            key == QKeySequence::Paste || key == QKeySequence::SelectAll ||
            key == QKeySequence::Delete || key == QKeySequence::Backspace ||
            key == QKeySequence::MoveToStartOfDocument ||
            key == QKeySequence::MoveToEndOfDocument) {
            // Accepting the override makes Qt send the key on as an ordinary key press, which
            // keyPressEvent handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceivedView::keyPressEvent(QKeyEvent *event)
{
    const Changes changes(*this);
    struct KeyMove
    {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    static constexpr std::array kMoves{
        KeyMove{QKeySequence::MoveToNextChar, Move::Right, false},
        KeyMove{QKeySequence::MoveToPreviousChar, Move::Left, false},
        KeyMove{QKeySequence::MoveToNextWord, Move::WordRight, false},
        KeyMove{QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
        KeyMove{QKeySequence::MoveToNextLine, Move::Down, false},
        KeyMove{QKeySequence::MoveToPreviousLine, Move::Up, false},
        KeyMove{QKeySequence::MoveToStartOfLine, Move::RowStart, false},
        KeyMove{QKeySequence::MoveToEndOfLine, Move::RowEnd, false},
        KeyMove{QKeySequence::MoveToStartOfDocument, Move::Start, false},
        KeyMove{QKeySequence::MoveToEndOfDocument, Move::End, false},
        KeyMove{QKeySequence::MoveToNextPage, Move::PageDown, false},
        KeyMove{QKeySequence::MoveToPreviousPage, Move::PageUp, false},
        KeyMove{QKeySequence::SelectNextChar, Move::Right, true},
        KeyMove{QKeySequence::SelectPreviousChar, Move::Left, true},
        KeyMove{QKeySequence::SelectNextWord, Move::WordRight, true},
        KeyMove{QKeySequence::SelectPreviousWord, Move::WordLeft, true},
        KeyMove{QKeySequence::SelectNextLine, Move::Down, true},
        KeyMove{QKeySequence::SelectPreviousLine, Move::Up, true},
        KeyMove{QKeySequence::SelectStartOfLine, Move::RowStart, true},
        KeyMove{QKeySequence::SelectEndOfLine, Move::RowEnd, true},
        KeyMove{QKeySequence::SelectStartOfDocument, Move::Start, true},
        KeyMove{QKeySequence::SelectEndOfDocument, Move::End, true},
        KeyMove{QKeySequence::SelectNextPage, Move::PageDown, true},
        KeyMove{QKeySequence::SelectPreviousPage, Move::PageUp, true},
    };
    for (const KeyMove &m : kMoves) {
        // Movement is matched first, through the platform's own bindings for each standard key.
        if (event->matches(m.key)) {
            moveCursor(m.move, m.select);
            return;
        }
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Delete)) {
        deleteSelectionOr(m_cursor, m_cursor + 1);
    } else if (event->key() == Qt::Key_Backspace &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        deleteSelectionOr(m_cursor - 1, m_cursor);
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Return carries a control character as its text, which the printable test below would
        // turn down, so the pane's line-break byte is inserted directly.
        static constexpr char kLineBreak = char(kPaneLineBreak);
        replaceSelection(QByteArrayView(&kLineBreak, 1));
    } else if (const QString text = event->text();
               !text.isEmpty() &&
               std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertText(text);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        // Leaves without accept(), so that the base class decides whether the key goes on to the
        // parent.
        return;
    }
    event->accept();
}

void ReceivedView::inputMethodEvent(QInputMethodEvent *event)
{
    const Changes changes(*this);
    // Only committed text enters the history; text still being composed is not inserted.
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

void ReceivedView::moveCursor(Move move, bool select)
{
    const Changes changes(*this);
    const qint64 size = m_history.size();
    qint64 to = m_cursor;
    qreal preferredX = -1;
    switch (move) {
    case Move::Left:
        // Without extending, Left and Right collapse a selection to its edge: with caret 9 and
        // anchor 4, Left goes to 4, not 8.
        to = hasSelection() && !select ? std::min(m_cursor, m_anchor) : m_cursor - 1;
        break;
    case Move::Right:
        to = hasSelection() && !select ? std::max(m_cursor, m_anchor) : m_cursor + 1;
        break;
    case Move::WordLeft:
        // Skips what lies between words, then the word itself. In "ab, cd", this goes from 4 to 0,
        // and WordRight goes from 0 to 4.
        while (to > 0 && !isPaneWordByte(m_history.at(to - 1)))
            --to;
        while (to > 0 && isPaneWordByte(m_history.at(to - 1)))
            --to;
        break;
    case Move::WordRight:
        while (to < size && isPaneWordByte(m_history.at(to)))
            ++to;
        while (to < size && !isPaneWordByte(m_history.at(to)))
            ++to;
        break;
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
        Row row = rowOf(m_cursor);
        // The x of the first vertical move is kept through the following ones, so crossing a short
        // row does not lose the column.
        preferredX = m_preferredX >= 0 ? m_preferredX : xOf(row, m_cursor);
        // A page is one row less than the view holds, so ten visible rows move nine; a view of one
        // row still moves one.
        const int steps =
            move == Move::Up || move == Move::Down ? 1 : std::max(1, visibleRows() - 1);
        const bool down = move == Move::Down || move == Move::PageDown;
        int moved = 0;
        while (moved < steps && (down ? nextRow(row) : previousRow(row)))
            ++moved;
        // Already on the first or last row, the caret goes to the very start or end of the data.
        if (moved == 0)
            to = down ? size : 0;
        else
            to = positionInRow(row, preferredX);
        // The top moves by as many rows as the caret did, which keeps the caret at its height in
        // the view unless the data's start or lastTop stops it.
        if (move == Move::PageUp || move == Move::PageDown) {
            Row newTop = top();
            for (int k = 0; k < moved && (down ? nextRow(newTop) : previousRow(newTop)); ++k) {
            }
            setTop(std::min(newTop, lastTop()));
        }
        break;
    }
    case Move::RowStart:
        to = rowStart(rowOf(m_cursor));
        break;
    case Move::RowEnd: {
        const Row row = rowOf(m_cursor);
        to = rowEnd(row);
        // If a row covers 0 to 80 and wraps, 80 belongs to the next row, so the caret stops at 79.
        // The first test keeps an empty row from stepping back.
        if (to > rowStart(row) && rowOf(to) != row)
            to -= 1; // the end of a wrapped row shows at the start of the next
        break;
    }
    case Move::Start:
        to = 0;
        break;
    case Move::End:
        to = size;
        break;
    }
    setCursorPosition(to, select);
    // This must follow setCursorPosition, which resets the kept column; after horizontal moves the
    // local value is -1 and the reset stands.
    if (preferredX >= 0)
        m_preferredX = preferredX;
    ensureCursorVisible();
}

// -- Mouse.

void ReceivedView::mousePressEvent(QMouseEvent *event)
{
    // Taking the guard first brings the view up to date, so that positionAt finds the byte in the
    // rows as drawn.
    const Changes changes(*this);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const qint64 at = positionAt(event->position().toPoint());
    setCursorPosition(at, event->modifiers() & Qt::ShiftModifier);
    m_dragging = true;
    event->accept();
}

void ReceivedView::mouseMoveEvent(QMouseEvent *event)
{
    const Changes changes(*this);
    // The button is checked as well, in case its release never reached this view.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    QPoint point = event->position().toPoint();
    // Dragging past the top or the bottom scrolls a row at a time.
    if (point.y() < 0) {
        Row row = top();
        if (previousRow(row))
            setTop(row);
        // Pulled back inside the view, the point finds a byte in the edge row, and the selection
        // grows with each row scrolled.
        point.setY(0);
    } else if (point.y() >= viewport()->height()) {
        Row row = top();
        // lastTop is the limit, so dragging cannot scroll beyond the last full view.
        if (nextRow(row) && row <= lastTop())
            setTop(row);
        point.setY(viewport()->height() - 1);
    }
    setCursorPosition(positionAt(point), true);
    event->accept();
}

void ReceivedView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // This is the separate mouse selection that some platforms, such as X11, offer; the
        // ordinary clipboard keeps its contents.
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void ReceivedView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Changes changes(*this);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // m_dragging is not set here, so moving the mouse with the button still down leaves the
    // selected word as it is.
    selectWordAt(positionAt(event->position().toPoint()));
    event->accept();
}

} // namespace lumaport
