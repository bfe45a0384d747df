/*
 * Translates the requests of assistive technology into calls on the received-data pane and its
 * history, and the answers back into Qt's offsets and screen coordinates. It keeps no text, caret
 * or selection of its own: each request reads the view as it is at that moment, and does nothing
 * or gives an empty answer when the view is gone. The text units before, at and after an offset
 * all come from one boundary search, which gives half-open ranges. Edits are made by selecting a
 * range in the view and inserting over it, so they move the operator's caret and selection.
 */
#include "ReceivedViewAccessible.h"

#include "app/pane/ReceivedMonitor.h"
#include "app/pane/ReceivedView.h"
#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace lumaport {

ReceivedViewAccessible::ReceivedViewAccessible(ReceivedView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

// Qt tries a factory with the class name of the object and then with those of its base classes.
// Matching the name as well as the type answers at the view's own class only; nullptr lets Qt go
// on looking.
QAccessibleInterface *ReceivedViewAccessible::create(const QString &className, QObject *object)
{
    auto *view = qobject_cast<ReceivedView *>(object);
    if (view && className == QLatin1StringView(ReceivedView::staticMetaObject.className()))
        return new ReceivedViewAccessible(view);
    return nullptr;
}

ReceivedView *ReceivedViewAccessible::view() const
{
    // The cast fails once the ReceivedView part of the object has been destroyed, so callers test
    // the result each time instead of keeping it.
    return qobject_cast<ReceivedView *>(object());
}

void *ReceivedViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The text interfaces are separate bases at addresses of their own, and the result is an
    // untyped pointer: it must be converted to the base asked for before it is returned.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State ReceivedViewAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString ReceivedViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value && view())
        return view()->toPlainText();
    return QAccessibleWidget::text(type);
}

// -- Selection and caret.

void ReceivedViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const ReceivedView *v = view();
    if (!v || selectionIndex != 0 || !v->hasSelection())
        return;
    *startOffset = int(std::min(v->cursorPosition(), v->anchorPosition()));
    *endOffset = int(std::max(v->cursorPosition(), v->anchorPosition()));
}

int ReceivedViewAccessible::selectionCount() const
{
    return view() && view()->hasSelection() ? 1 : 0;
}

void ReceivedViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The pane has a single selection, so adding one replaces what was selected.
    setSelection(0, startOffset, endOffset);
}

void ReceivedViewAccessible::removeSelection(int selectionIndex)
{
    // Setting the caret where it already is, without keeping the anchor, collapses the selection
    // and leaves the caret in place.
    if (ReceivedView *v = view(); v && selectionIndex == 0)
        v->setCursorPosition(v->cursorPosition());
}

void ReceivedViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (ReceivedView *v = view(); v && selectionIndex == 0) {
        // The first call puts caret and anchor at the start; the second moves the caret alone. The
        // caret thus ends at endOffset.
        v->setCursorPosition(startOffset);
        v->setCursorPosition(endOffset, true);
    }
}

int ReceivedViewAccessible::cursorPosition() const
{
    return view() ? int(view()->cursorPosition()) : 0;
}

void ReceivedViewAccessible::setCursorPosition(int position)
{
    if (ReceivedView *v = view())
        v->setCursorPosition(position);
}

// -- Text.

int ReceivedViewAccessible::characterCount() const
{
    return view() ? int(std::min<qint64>(view()->history().size(), INT_MAX)) : 0;
}

QString ReceivedViewAccessible::text(int startOffset, int endOffset) const
{
    const ReceivedView *v = view();
    if (!v)
        return {};
    const qint64 size = v->history().size();
    const qint64 start = std::clamp<qint64>(startOffset, 0, size);
    // A negative end means the end of the text, and an end before the start gives an empty range.
    // With 10 characters, (7, -1) reads 7 to 10 and (4, 2) reads nothing.
    const qint64 end = endOffset < 0 ? size : std::clamp<qint64>(endOffset, start, size);
    return v->history().text(start, end - start);
}

bool ReceivedViewAccessible::unitAt(int offset, QAccessible::TextBoundaryType type, int *start,
                                    int *end) const
{
    const ReceivedView *v = view();
    if (!v)
        return false;
    const ReceivedHistory &history = v->history();
    const qint64 size = history.size();
    if (offset == -2) // the caret
        offset = int(v->cursorPosition());
    // The position behind the last character is accepted here: it has a line, but the character
    // and word cases refuse it.
    if (offset < 0 || offset > size)
        return false;
    switch (type) {
    case QAccessible::CharBoundary:
        if (offset >= size)
            return false;
        *start = offset;
        *end = offset + 1;
        return true;
    case QAccessible::WordBoundary: {
        if (offset >= size)
            return false;
        const qint64 line = history.lineAt(offset);
        const qint64 lineStart = history.lineStart(line);
        const qint64 lineEnd = lineStart + history.lineLength(line);
        if (offset == lineEnd) { // the line break
            *start = offset;
            *end = offset + 1;
            return true;
        }
        // A run of non-word bytes counts as a unit too, and neither kind crosses a line. In a line
        // of two word bytes, two others and a word byte, offset 2 gives [2, 4).
        const bool word = isPaneWordByte(history.at(offset));
        qint64 s = offset;
        qint64 e = offset + 1;
        while (s > lineStart && isPaneWordByte(history.at(s - 1)) == word)
            --s;
        while (e < lineEnd && isPaneWordByte(history.at(e)) == word)
            ++e;
        *start = int(s);
        *end = int(e);
        return true;
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary: {
        // The pane's lines, each with its line break.
        const qint64 line = history.lineAt(offset);
        *start = int(history.lineStart(line));
        *end = int(line + 1 < history.lineCount() ? history.lineStart(line + 1) : size);
        return true;
    }
    case QAccessible::NoBoundary:
        *start = 0;
        *end = characterCount();
        return true;
    }
    return false;
}

QString ReceivedViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                             int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!unitAt(offset, type, startOffset, endOffset))
        return {};
    return text(*startOffset, *endOffset);
}

QString ReceivedViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                 int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    int start = 0;
    int end = 0;
    // The caret's offset is resolved before the search, because the end-of-text test and offset -
    // 1 below need the real position.
    if (offset == -2 && view())
        offset = int(view()->cursorPosition());
    if (!unitAt(offset, type, &start, &end)) {
        // Behind the last character there is no character or word, so the unit before is the one
        // that ends there. With 5 characters, offset 5 fails, offset 4 gives [4, 5), and that is
        // returned.
        if (offset != characterCount() || !unitAt(offset - 1, type, &start, &end))
            return {};
        return textAtOffset(start, type, startOffset, endOffset);
    }
    if (start == 0)
        return {};
    // The start belongs to this unit, so the position before it lies in the previous one.
    return textAtOffset(start - 1, type, startOffset, endOffset);
}

QString ReceivedViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                                int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    int start = 0;
    int end = 0;
    if (offset == -2 && view())
        offset = int(view()->cursorPosition());
    // The end is exclusive: it is the first position of the next unit, unless the text stops
    // there.
    if (!unitAt(offset, type, &start, &end) || end >= characterCount())
        return {};
    return textAtOffset(end, type, startOffset, endOffset);
}

// -- Geometry.

QRect ReceivedViewAccessible::characterRect(int offset) const
{
    const ReceivedView *v = view();
    if (!v)
        return {};
    const QRect r = v->characterRect(offset);
    // An empty box is returned unmapped, as mapping would give a character out of view a place on
    // the screen.
    if (r.isEmpty())
        return {};
    return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int ReceivedViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const ReceivedView *v = view();
    if (!v)
        return -1;
    const QPoint local = v->viewport()->mapFromGlobal(point);
    // positionAt() gives the nearest position for whatever point it gets, so points outside the
    // viewport are turned away first.
    if (!v->viewport()->rect().contains(local))
        return -1;
    return int(v->positionAt(local));
}

void ReceivedViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    if (ReceivedView *v = view()) {
        // The start is scrolled to last, so that it has the final say when the range does not fit
        // in the view.
        v->scrollToPosition(endIndex);
        v->scrollToPosition(startIndex);
    }
}

QString ReceivedViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // The whole text is reported as one run without attributes.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// -- Editing.

void ReceivedViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void ReceivedViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void ReceivedViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (ReceivedView *v = view()) {
        // Anchor at the start, caret at the end, then the text goes in over the selection. Equal
        // offsets select nothing, which makes it a plain insertion; an empty text makes it a
        // deletion.
        v->setCursorPosition(startOffset);
        v->setCursorPosition(endOffset, true);
        v->insertText(text);
    }
}

} // namespace lumaport
