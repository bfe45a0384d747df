#include "ReceivedView.h"

#include "app/pane/ByteGlyphs.h"
#include "app/pane/ReceivedMonitor.h"
#include "app/pane/ReceivedViewAccessible.h"
#include "history/PaneBytes.h"
#include "history/ReceivedCapture.h"
#include "history/ReceivedHistory.h"
#include "serial/Messages.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace lumaport {
namespace {

// The accessible events carry at most this much of a change's text.
constexpr qint64 kAccessibleChangeText = 1 << 16;

std::vector<int> wrapRows(const ByteGlyphs &glyphs, const char *bytes, int count, qreal width)
{
    // Rows break after a space or hyphen when a word does not fit, anywhere in
    // a word longer than a row. Spaces at the end of a row hang over its edge.
    std::vector<int> starts{0};
    int rowStart = 0;
    qreal x = 0;
    int breakAt = -1;
    qreal xAtBreak = 0;
    for (int i = 0; i < count; ++i) {
        const auto byte = std::uint8_t(bytes[i]);
        const qreal w = glyphs.advance(byte);
        if (byte == ' ') {
            x += w;
            breakAt = i + 1;
            xAtBreak = x;
            continue;
        }
        if (x + w > width && i > rowStart) {
            if (breakAt > rowStart) {
                rowStart = breakAt;
                x -= xAtBreak;
            } else {
                rowStart = i;
                x = 0;
            }
            starts.push_back(rowStart);
            breakAt = -1;
        }
        x += w;
        if (byte == '-') {
            breakAt = i + 1;
            xAtBreak = x;
        }
    }
    return starts;
}

bool isWordByte(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || byte == '_' ||
           (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7);
}

// A scroll bar that repaints only when its handle moves on the screen. The
// pane's range and value change with every received line, mostly by less
// than a pixel of the handle, and painting a scroll bar is no small matter
// for some styles. While the pane sets both (hold() ... release()), whether
// anything moved is decided once, at the end.
class HandleScrollBar final : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    void hold() { ++m_holds; }
    void release()
    {
        if (--m_holds == 0 && std::exchange(m_changed, false))
            repaintIfMoved();
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderOrientationChange)
            QScrollBar::sliderChange(change);
        else if (m_holds > 0)
            m_changed = true;
        else
            repaintIfMoved();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        m_handle = QRect();
        QScrollBar::resizeEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        // Qt hands a fill of more than a few dozen rows to a pool of threads
        // and waits for them, which costs far more than the fill for a bar
        // this narrow: the bar is drawn in bands short enough to stay on this
        // thread. While the mouse is on it, Qt draws it (hovered and pressed
        // parts included).
        if (underMouse() || isSliderDown()) {
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        QPainter painter(this);
        const QRect area = event->rect();
        for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
            painter.setClipRect(QRect(area.left(), top, area.width(), kBandRows));
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
    }

private:
    static constexpr int kBandRows = 90;

    void repaintIfMoved()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, this);
        // The arrows look different at the ends of the range.
        const int ends = (value() == minimum() ? 1 : 0) | (value() == maximum() ? 2 : 0);
        if (handle != m_handle || ends != m_ends) {
            m_handle = handle;
            m_ends = ends;
            QScrollBar::sliderChange(SliderValueChange);
        }
    }

    QRect m_handle;
    int m_ends = -1;
    int m_holds = 0;
    bool m_changed = false;
};

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&ReceivedViewAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ReceivedView::ReceivedView(QWidget *parent)
    : QAbstractScrollArea(parent), m_history(std::make_unique<ReceivedHistory>()),
      m_capture(std::make_unique<ReceivedCapture>(*m_history)),
      m_glyphs(std::make_unique<ByteGlyphs>(font()))
{
    installAccessibleFactory();
    setVerticalScrollBar(new HandleScrollBar(Qt::Vertical, this));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_KeyCompression);

    m_chooseFile = [this](FileQuestion question) {
        if (question == FileQuestion::SaveReceived)
            return QFileDialog::getSaveFileName(this, tr("Save received data as"));
        // A capture appends to a file that exists.
        return QFileDialog::getSaveFileName(this, tr("Capture to file"), QString(), QString(),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ReceivedView::drawChanges);
    connect(m_history.get(), &ReceivedHistory::textAboutToBeRemoved, this,
            &ReceivedView::onTextAboutToBeRemoved);
    connect(m_history.get(), &ReceivedHistory::textChanged, this, &ReceivedView::onTextChanged);
    connect(m_history.get(), &ReceivedHistory::reset, this, &ReceivedView::onReset);
    connect(m_capture.get(), &ReceivedCapture::failed, this,
            [this](const QString &file, const QString &reason) {
                tellOperator(tr("Capture to %1 stopped: %2").arg(file, reason));
            });

    // "Received data:" and an empty line, each closed by a line break: the
    // first bytes build up the second line.
    setPlainText(QStringLiteral("Received data:\n\n"));
    setCursorPosition(0);
}

ReceivedView::~ReceivedView()
{
    // The monitor reads the history, which goes before the view's children.
    delete m_monitor;
}

// -- Bringing what is drawn up to date.

ReceivedView::Changes::Changes(ReceivedView &view, bool paced) : m_view(view), m_paced(paced)
{
    if (m_view.m_changes == 0) {
        // The operator acts on the view as it is drawn, brought up to date.
        if (!paced)
            m_view.drawChanges();
        m_view.m_pacing = paced;
    }
    ++m_view.m_changes;
}

ReceivedView::Changes::~Changes()
{
    if (--m_view.m_changes > 0)
        return;
    m_view.m_pacing = false;
    if (!m_view.m_drawPending)
        return;
    if (!m_paced) {
        m_view.drawChanges();
        return;
    }
    if (m_view.m_frame.isActive())
        return;
    int &frame = m_view.m_frameMilliseconds;
    const qint64 since = m_view.m_lastFrame.isValid() ? m_view.m_lastFrame.elapsed() : frame;
    if (since >= frame) {
        // The bytes came after a quiet spell: frames are short again.
        frame = kFrameMilliseconds;
        m_view.drawChanges();
    } else {
        // They keep coming: the frame waits for them, and the next one is longer.
        m_view.m_frame.start(int(frame - since));
        frame = std::min(2 * frame, kLongestFrameMilliseconds);
    }
}

void ReceivedView::markChanged(qint64 position)
{
    m_changedFrom = m_changedFrom < 0 ? position : std::min(m_changedFrom, position);
    requestDraw();
}

void ReceivedView::markAllChanged()
{
    m_redrawAll = true;
    requestDraw();
}

void ReceivedView::requestDraw()
{
    m_drawPending = true;
    if (m_changes == 0 && !m_drawing)
        drawChanges();
}

void ReceivedView::drawChanges()
{
    if (!m_drawPending || m_drawing)
        return;
    m_drawing = true;
    m_frame.stop();
    m_lastFrame.start();
    if (m_scrollBarPending || m_followPending) {
        // The scroll bar moves once, to where the view ends up.
        auto *bar = static_cast<HandleScrollBar *>(verticalScrollBar());
        bar->hold();
        if (std::exchange(m_scrollBarPending, false))
            updateScrollBar();
        if (std::exchange(m_followPending, false))
            setTop(lastTop());
        bar->release();
    }
    if (!m_redrawAll && m_drawnTop != m_topPosition) {
        // A few rows on or back: what is drawn moves, and only the rows that
        // come into view are drawn.
        const int height = m_glyphs->lineHeight();
        const QRect rows(0, kMargin, viewport()->width(), viewport()->height() - kMargin);
        const auto k = rowsBetween(rowOf(m_drawnTop), top(), visibleRows());
        if (k && std::abs(*k) * height < rows.height())
            viewport()->scroll(0, -*k * height, rows);
        else
            m_redrawAll = true;
    }
    if (m_redrawAll)
        viewport()->update();
    else if (m_changedFrom >= 0)
        repaintFrom(m_changedFrom);
    m_drawnTop = m_topPosition;
    m_changedFrom = -1;
    m_redrawAll = false;
    m_drawPending = false;
    m_drawing = false;
}

// -- Text.

QString ReceivedView::toPlainText() const
{
    return m_history->toPlainText();
}

void ReceivedView::setPlainText(const QString &text)
{
    const Changes changes(*this);
    m_history->setText(paneBytes(text));
    setCursorPosition(m_history->size());
    m_topPosition = 0;
    updateScrollBar();
}

void ReceivedView::clear()
{
    const Changes changes(*this);
    m_history->setText({});
}

void ReceivedView::clearHistory()
{
    const Changes changes(*this);
    m_history->clear();
}

void ReceivedView::appendReceived(QByteArrayView bytes)
{
    appendReceived(bytes, QDateTime::currentMSecsSinceEpoch());
}

void ReceivedView::appendReceived(QByteArrayView bytes, qint64 msecsSinceEpoch)
{
    if (bytes.isEmpty())
        return;
    const Changes changes(*this, true);
    m_history->appendReceived(bytes, msecsSinceEpoch);
    // Behind the last received byte, in front of the final line break; the
    // view goes to the end, where the caret is, with the next frame.
    setCursorPosition(m_history->size() - 1);
    m_followPending = true;
    requestDraw();
}

// -- Caret and selection.

void ReceivedView::setCursorPosition(qint64 position, bool keepAnchor)
{
    const Changes changes(*this);
    position = std::clamp<qint64>(position, 0, m_history->size());
    const bool selectionBefore = hasSelection();
    const bool moved = position != m_cursor;
    const qint64 caretBefore = m_cursor;
    m_cursor = position;
    if (!keepAnchor)
        m_anchor = position;
    m_preferredX = -1;
    showCaret();
    if (selectionBefore || hasSelection())
        markAllChanged();
    else if (moved)
        markChanged(std::min(caretBefore, m_cursor));
    if (QAccessible::isActive()) {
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
    if (moved)
        emit cursorPositionChanged();
}

QString ReceivedView::selectedText() const
{
    const qint64 start = std::min(m_cursor, m_anchor);
    return m_history->text(start, std::max(m_cursor, m_anchor) - start);
}

void ReceivedView::selectAll()
{
    const Changes changes(*this);
    m_anchor = 0;
    setCursorPosition(m_history->size(), true);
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
    copy();
    replaceSelection({});
}

void ReceivedView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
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
    const qint64 start = std::min(m_cursor, m_anchor);
    const qint64 end = std::max(m_cursor, m_anchor);
    m_history->remove(start, end - start);
    m_history->insert(start, bytes);
    setCursorPosition(start + bytes.size());
    ensureCursorVisible();
}

void ReceivedView::deleteSelectionOr(qint64 from, qint64 to)
{
    const Changes changes(*this);
    if (hasSelection()) {
        replaceSelection({});
        return;
    }
    from = std::clamp<qint64>(from, 0, m_history->size());
    to = std::clamp<qint64>(to, 0, m_history->size());
    if (from >= to)
        return;
    m_history->remove(from, to - from);
    setCursorPosition(from);
    ensureCursorVisible();
}

void ReceivedView::selectWordAt(qint64 position)
{
    const Changes changes(*this);
    const qint64 size = m_history->size();
    if (position >= size)
        return setCursorPosition(position);
    const qint64 line = m_history->lineAt(position);
    const qint64 lineStart = m_history->lineStart(line);
    const qint64 lineEnd = lineStart + m_history->lineLength(line);
    if (position == lineEnd)
        return setCursorPosition(position);
    const bool word = isWordByte(m_history->at(position));
    qint64 start = position;
    qint64 end = position + 1;
    while (start > lineStart && isWordByte(m_history->at(start - 1)) == word &&
           position - start < ReceivedHistory::kSegmentBytes)
        --start;
    while (end < lineEnd && isWordByte(m_history->at(end)) == word &&
           end - position < ReceivedHistory::kSegmentBytes)
        ++end;
    setCursorPosition(start);
    setCursorPosition(end, true);
}

// -- Layout.

qreal ReceivedView::textWidth() const
{
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

int ReceivedView::visibleRows() const
{
    return std::max(1, (viewport()->height() - kMargin) / m_glyphs->lineHeight());
}

QByteArray ReceivedView::segmentBytes(qint64 segment) const
{
    if (segment != m_bytesSegment) {
        m_bytes =
            m_history->bytes(m_history->segmentStart(segment), m_history->segmentLength(segment));
        m_bytesSegment = segment;
    }
    return m_bytes;
}

const std::vector<int> &ReceivedView::rowStarts(qint64 segment) const
{
    LaidOut &slot = m_rows[std::size_t(segment) % kLaidOutSlots];
    if (slot.segment != segment) {
        const QByteArray bytes = segmentBytes(segment);
        slot.rowStarts = wrapRows(*m_glyphs, bytes.constData(), int(bytes.size()), textWidth());
        slot.segment = segment;
    }
    return slot.rowStarts;
}

ReceivedView::Row ReceivedView::rowOf(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_history->size());
    const qint64 segment = m_history->segmentAt(position);
    const auto within = int(position - m_history->segmentStart(segment));
    const std::vector<int> &starts = rowStarts(segment);
    const auto row = int(std::upper_bound(starts.begin(), starts.end(), within) - starts.begin());
    return Row{segment, std::max(0, row - 1)};
}

qint64 ReceivedView::rowStart(const Row &row) const
{
    return m_history->segmentStart(row.segment) + rowStarts(row.segment)[std::size_t(row.row)];
}

qint64 ReceivedView::rowEnd(const Row &row) const
{
    const std::vector<int> &starts = rowStarts(row.segment);
    const qint64 start = m_history->segmentStart(row.segment);
    return std::size_t(row.row) + 1 < starts.size() ? start + starts[std::size_t(row.row) + 1]
                                                    : start + m_history->segmentLength(row.segment);
}

bool ReceivedView::nextRow(Row &row) const
{
    if (std::size_t(row.row) + 1 < rowStarts(row.segment).size()) {
        ++row.row;
        return true;
    }
    if (row.segment + 1 < m_history->segmentCount()) {
        row = Row{row.segment + 1, 0};
        return true;
    }
    return false;
}

bool ReceivedView::previousRow(Row &row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    if (row.segment > 0) {
        row.segment -= 1;
        row.row = int(rowStarts(row.segment).size()) - 1;
        return true;
    }
    return false;
}

qreal ReceivedView::xOf(const Row &row, qint64 position) const
{
    const QByteArray bytes = segmentBytes(row.segment);
    const qint64 segmentStart = m_history->segmentStart(row.segment);
    const int from = rowStarts(row.segment)[std::size_t(row.row)];
    const auto to = int(std::clamp<qint64>(position - segmentStart, from, bytes.size()));
    return kMargin + m_glyphs->width(bytes.constData() + from, to - from);
}

qint64 ReceivedView::positionInRow(const Row &row, qreal x) const
{
    const QByteArray bytes = segmentBytes(row.segment);
    const qint64 segmentStart = m_history->segmentStart(row.segment);
    const qint64 start = rowStart(row);
    const qint64 end = rowEnd(row);
    qreal left = kMargin;
    for (qint64 p = start; p < end; ++p) {
        const qreal w = m_glyphs->advance(std::uint8_t(bytes[p - segmentStart]));
        if (x < left + w / 2)
            return p;
        left += w;
    }
    // Past the end of a row that wraps: in front of its last character, as the
    // end itself shows at the start of the next row.
    if (end > start && rowOf(end) != row)
        return end - 1;
    return end;
}

ReceivedView::Row ReceivedView::rowAtY(int y, int *rowTop) const
{
    const int height = m_glyphs->lineHeight();
    const int wanted = std::clamp((y - kMargin) / height, 0, visibleRows());
    Row row = top();
    int k = 0;
    while (k < wanted && nextRow(row))
        ++k;
    if (rowTop)
        *rowTop = kMargin + k * height;
    return row;
}

ReceivedView::Row ReceivedView::lastTop() const
{
    const qint64 last = m_history->segmentCount() - 1;
    Row row{last, int(rowStarts(last).size()) - 1};
    for (int k = 1; k < visibleRows() && previousRow(row); ++k) {
    }
    return row;
}

std::optional<int> ReceivedView::rowsBetween(const Row &from, const Row &to, int limit) const
{
    Row row = from;
    for (int k = 0; k <= limit; ++k) {
        if (row == to)
            return k;
        if (!nextRow(row))
            break;
    }
    row = from;
    for (int k = 0; k <= limit; ++k) {
        if (row == to)
            return -k;
        if (!previousRow(row))
            break;
    }
    return std::nullopt;
}

void ReceivedView::setTop(const Row &row)
{
    const qint64 before = m_topPosition;
    m_topPosition = rowStart(row);
    m_settingScrollBar = true;
    auto *bar = static_cast<HandleScrollBar *>(verticalScrollBar());
    bar->hold();
    bar->setValue(int(row.segment));
    bar->release();
    m_settingScrollBar = false;
    if (m_topPosition != before)
        requestDraw();
}

void ReceivedView::repaintFrom(qint64 position)
{
    const Row changed = rowOf(position);
    Row row = top();
    if (changed < row) {
        viewport()->update();
        return;
    }
    const int height = m_glyphs->lineHeight();
    for (int y = kMargin; y < viewport()->height(); y += height) {
        if (row == changed) {
            viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
            return;
        }
        if (!nextRow(row))
            return;
    }
}

void ReceivedView::updateScrollBar()
{
    const Row last = lastTop();
    Row current = top();
    if (current > last)
        current = last;
    if (rowStart(current) != m_topPosition) {
        m_topPosition = rowStart(current);
        requestDraw();
    }
    m_settingScrollBar = true;
    auto *bar = static_cast<HandleScrollBar *>(verticalScrollBar());
    bar->hold();
    bar->setRange(0, int(last.segment));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    bar->setValue(int(current.segment));
    bar->release();
    m_settingScrollBar = false;
}

void ReceivedView::scrollContentsBy(int, int)
{
    if (m_settingScrollBar)
        return;
    // The operator moved the scroll bar: its value is the top segment.
    const Changes changes(*this);
    const Row wanted{verticalScrollBar()->value(), 0};
    m_topPosition = rowStart(std::min(wanted, lastTop()));
    requestDraw();
}

void ReceivedView::ensureCursorVisible()
{
    const Changes changes(*this);
    const Row caret = rowOf(m_cursor);
    const Row first = top();
    if (caret < first) {
        setTop(caret);
        return;
    }
    const int rows = visibleRows();
    Row row = first;
    for (int k = 0; k < rows; ++k) {
        if (row == caret)
            return;
        if (!nextRow(row))
            break;
    }
    // Below the view: the caret's row becomes the last one in view.
    Row newTop = caret;
    for (int k = 1; k < rows && previousRow(newTop); ++k) {
    }
    setTop(newTop);
}

void ReceivedView::scrollToPosition(qint64 position)
{
    const Changes changes(*this);
    const qint64 caret = m_cursor;
    m_cursor = std::clamp<qint64>(position, 0, m_history->size());
    ensureCursorVisible();
    m_cursor = caret;
}

qint64 ReceivedView::firstVisiblePosition() const
{
    return m_topPosition;
}

qint64 ReceivedView::lastVisiblePosition() const
{
    Row row = top();
    for (int k = 1; k < visibleRows() && nextRow(row); ++k) {
    }
    return rowEnd(row);
}

QRect ReceivedView::characterRect(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_history->size());
    const Row row = rowOf(position);
    // Rows in view: the whole ones and the part of one below them.
    Row at = top();
    int y = kMargin;
    for (int k = 0; at != row; ++k) {
        if (k >= visibleRows() || !nextRow(at))
            return {};
        y += m_glyphs->lineHeight();
    }
    const qreal x = xOf(row, position);
    const qreal w = position < rowEnd(row) ? m_glyphs->advance(m_history->at(position)) : 1;
    return QRectF(x, y, std::max<qreal>(1, w), m_glyphs->lineHeight()).toAlignedRect();
}

QRect ReceivedView::cursorRect() const
{
    const QRect character = characterRect(m_cursor);
    return character.isEmpty() ? QRect()
                               : QRect(character.left(), character.top(), 1, character.height());
}

qint64 ReceivedView::positionAt(const QPoint &point) const
{
    return positionInRow(rowAtY(point.y()), point.x());
}

void ReceivedView::forgetLayout()
{
    for (LaidOut &slot : m_rows)
        slot.segment = -1;
    m_bytesSegment = -1;
}

// -- Changes of the history.

void ReceivedView::onTextAboutToBeRemoved(qint64 position, qint64 size)
{
    if (QAccessible::isActive())
        m_removedText = m_history->text(position, std::min(size, kAccessibleChangeText));
}

void ReceivedView::onTextChanged(qint64 position, qint64 removed, qint64 added)
{
    // What lies before the change keeps its layout.
    const qint64 firstChanged = m_history->segmentAt(std::min(position, m_history->size()));
    for (LaidOut &slot : m_rows)
        if (slot.segment >= firstChanged)
            slot.segment = -1;
    m_bytesSegment = -1;

    const auto follow = [&](qint64 &p) {
        if (p <= position)
            return;
        p = p < position + removed ? position : p - removed + added;
    };
    const qint64 caret = m_cursor;
    const qint64 topBefore = m_topPosition;
    follow(m_cursor);
    follow(m_anchor);
    follow(m_topPosition);
    m_cursor = std::min(m_cursor, m_history->size());
    m_anchor = std::min(m_anchor, m_history->size());
    m_topPosition = rowStart(rowOf(m_topPosition));
    const Changes changes(*this);
    if (m_pacing)
        m_scrollBarPending = true;
    else
        updateScrollBar();
    // Rows above the change stay as they are drawn, unless they moved.
    if (m_topPosition != topBefore || position < m_drawnTop)
        markAllChanged();
    else
        markChanged(position);

    if (QAccessible::isActive()) {
        if (removed > 0) {
            QAccessibleTextRemoveEvent event(this, int(position), m_removedText);
            QAccessible::updateAccessibility(&event);
            m_removedText.clear();
        }
        if (added > 0) {
            QAccessibleTextInsertEvent event(
                this, int(position),
                m_history->text(position, std::min(added, kAccessibleChangeText)));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (m_cursor != caret)
        emit cursorPositionChanged();
}

void ReceivedView::onReset()
{
    const Changes changes(*this);
    m_cursor = 0;
    m_anchor = 0;
    m_topPosition = 0;
    m_drawnTop = 0;
    forgetLayout();
    updateScrollBar();
    markAllChanged();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
    emit cursorPositionChanged();
}

// -- Painting.

void ReceivedView::paintEvent(QPaintEvent *event)
{
    // This draws the rows as they are now; the rest of what is drawn will
    // follow with the pending draw, which therefore cannot move it.
    if (m_drawPending)
        m_redrawAll = true;
    QPainter painter(viewport());
    const QPalette &colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor base = colours.color(QPalette::Base);
    const QColor highlight = colours.color(QPalette::Highlight);
    const QColor highlightedText = colours.color(QPalette::HighlightedText);
    const int height = m_glyphs->lineHeight();
    const qint64 selectionStart = std::min(m_cursor, m_anchor);
    const qint64 selectionEnd = std::max(m_cursor, m_anchor);
    const bool caretShown = m_caretOn && hasFocus();
    const Row caretRow = rowOf(m_cursor);
    const int bottom = event->rect().bottom();

    // Highlights and the caret first, then the characters of all rows in one
    // go per colour.
    m_plain.clear();
    m_selected.clear();
    std::optional<qreal> caretX;
    int caretY = 0;
    Row row = top();
    for (int y = kMargin; y <= bottom; y += height) {
        if (y + height >= event->rect().top()) {
            const QByteArray bytes = segmentBytes(row.segment);
            const qint64 segmentStart = m_history->segmentStart(row.segment);
            const qint64 start = rowStart(row);
            const qint64 end = rowEnd(row);
            const char *rowBytes = bytes.constData() + (start - segmentStart);
            const qint64 from = std::clamp(selectionStart, start, end);
            const qint64 to = std::clamp(selectionEnd, start, end);
            qreal x = kMargin;
            m_glyphs->add(m_plain, x, y, rowBytes, from - start);
            x += m_glyphs->width(rowBytes, from - start);
            if (to > from) {
                const qreal w = m_glyphs->width(rowBytes + (from - start), to - from);
                painter.fillRect(QRectF(x, y, w, height), highlight);
                m_glyphs->add(m_selected, x, y, rowBytes + (from - start), to - from);
                x += w;
            }
            m_glyphs->add(m_plain, x, y, rowBytes + (to - start), end - to);
            if (selectionEnd > selectionStart) {
                // A selected line break shows as a little room behind its line.
                const qint64 line = m_history->lineAt(start);
                const qint64 lineEnd = m_history->lineStart(line) + m_history->lineLength(line);
                if (end == lineEnd && line + 1 < m_history->lineCount() && selectionStart <= end &&
                    selectionEnd > end) {
                    const qreal rowRight = kMargin + m_glyphs->width(rowBytes, end - start);
                    painter.fillRect(QRectF(rowRight, y, m_glyphs->advance(' '), height),
                                     highlight);
                }
            }
            if (caretShown && row == caretRow) {
                caretX = kMargin + m_glyphs->width(rowBytes, m_cursor - start);
                caretY = y;
            }
        }
        if (!nextRow(row))
            break;
    }
    m_glyphs->draw(painter, m_plain, text, base);
    m_glyphs->draw(painter, m_selected, highlightedText, highlight);
    if (caretX)
        painter.fillRect(QRectF(*caretX, caretY, 1, height), text);
}

void ReceivedView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const Changes changes(*this);
    forgetLayout();
    updateScrollBar();
    markAllChanged();
}

void ReceivedView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const Changes changes(*this);
        m_glyphs = std::make_unique<ByteGlyphs>(font());
        forgetLayout();
        updateScrollBar();
        markAllChanged();
    }
}

// -- Caret blinking.

void ReceivedView::showCaret()
{
    m_caretOn = true;
    if (m_blink.isActive()) {
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    }
}

void ReceivedView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (QApplication::cursorFlashTime() > 0)
        m_blink.start(QApplication::cursorFlashTime() / 2, this);
    m_caretOn = true;
    markChanged(m_cursor);
}

void ReceivedView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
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
        static constexpr char kLineBreak = char(kPaneLineBreak);
        replaceSelection(QByteArrayView(&kLineBreak, 1));
    } else if (const QString text = event->text();
               !text.isEmpty() &&
               std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        insertText(text);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ReceivedView::inputMethodEvent(QInputMethodEvent *event)
{
    const Changes changes(*this);
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

void ReceivedView::moveCursor(Move move, bool select)
{
    const Changes changes(*this);
    const qint64 size = m_history->size();
    qint64 to = m_cursor;
    qreal preferredX = -1;
    switch (move) {
    case Move::Left:
        to = hasSelection() && !select ? std::min(m_cursor, m_anchor) : m_cursor - 1;
        break;
    case Move::Right:
        to = hasSelection() && !select ? std::max(m_cursor, m_anchor) : m_cursor + 1;
        break;
    case Move::WordLeft:
        while (to > 0 && !isWordByte(m_history->at(to - 1)))
            --to;
        while (to > 0 && isWordByte(m_history->at(to - 1)))
            --to;
        break;
    case Move::WordRight:
        while (to < size && isWordByte(m_history->at(to)))
            ++to;
        while (to < size && !isWordByte(m_history->at(to)))
            ++to;
        break;
    case Move::Up:
    case Move::Down:
    case Move::PageUp:
    case Move::PageDown: {
        Row row = rowOf(m_cursor);
        preferredX = m_preferredX >= 0 ? m_preferredX : xOf(row, m_cursor);
        const int steps =
            move == Move::Up || move == Move::Down ? 1 : std::max(1, visibleRows() - 1);
        const bool down = move == Move::Down || move == Move::PageDown;
        int moved = 0;
        while (moved < steps && (down ? nextRow(row) : previousRow(row)))
            ++moved;
        if (moved == 0)
            to = down ? size : 0;
        else
            to = positionInRow(row, preferredX);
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
    if (preferredX >= 0)
        m_preferredX = preferredX;
    ensureCursorVisible();
}

// -- Mouse.

void ReceivedView::mousePressEvent(QMouseEvent *event)
{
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
        point.setY(0);
    } else if (point.y() >= viewport()->height()) {
        Row row = top();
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
    selectWordAt(positionAt(event->position().toPoint()));
    event->accept();
}

// -- The context menu.

QMenu *ReceivedView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(tr("Copy"), this, &ReceivedView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu->addAction(tr("Select All"), this, &ReceivedView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(m_history->size() > 0);
    menu->addAction(tr("Clear"), this, &ReceivedView::clearHistory);
    menu->addSeparator();
    menu->addAction(tr("Save received data as\u2026"), this, &ReceivedView::saveReceivedAs);
    if (isCapturing())
        menu->addAction(tr("Stop capture"), this, &ReceivedView::stopCapture);
    else
        menu->addAction(tr("Capture to file\u2026"), this, &ReceivedView::chooseCaptureFile);
    menu->addAction(tr("Monitor\u2026"), this, &ReceivedView::openMonitor);
    return menu;
}

void ReceivedView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ReceivedView::tellOperator(const QString &text)
{
    const Message message =
        applicationMessage(text.toLatin1().toStdString(), std::string(kProblemCaption));
    if (m_messages) {
        m_messages->present(message);
    } else {
        StderrPresenter stderrPresenter;
        stderrPresenter.present(message);
    }
}

void ReceivedView::saveReceivedAs()
{
    const QString path = m_chooseFile(FileQuestion::SaveReceived);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveReceived(*m_history, path, &error))
        tellOperator(tr("Could not save the received data to %1: %2").arg(path, error));
}

void ReceivedView::chooseCaptureFile()
{
    const QString path = m_chooseFile(FileQuestion::Capture);
    if (!path.isEmpty())
        startCapture(path);
}

bool ReceivedView::startCapture(const QString &path)
{
    QString error;
    if (m_capture->start(path, &error))
        return true;
    tellOperator(tr("Could not capture to %1: %2").arg(path, error));
    return false;
}

void ReceivedView::stopCapture()
{
    m_capture->stop();
}

bool ReceivedView::isCapturing() const
{
    return m_capture->isActive();
}

ReceivedMonitor *ReceivedView::monitor() const
{
    return m_monitor;
}

void ReceivedView::openMonitor()
{
    if (!m_monitor)
        m_monitor = new ReceivedMonitor(*m_history, this);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

} // namespace lumaport
