/*
 * Turns the received history into rows, sixteen bytes each or one per received line or device
 * event, and draws those in view. The vertical scroll bar counts rows, but the place in the data
 * is kept as a received offset, since row numbers shift when the oldest bytes are dropped. History
 * signals lead to updateScrollBars(), which works out the range and top row anew, and then to a
 * repaint from that row. Painting measures row widths and calls updateScrollBars() again when one
 * exceeds the widest so far. Scrolling by the user arrives in scrollContentsBy(), which decides
 * whether the view follows new data.
 */
#include "MonitorView.h"

#include "app/pane/ByteGlyphs.h"
#include "base/HexText.h"
#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace lumaport {
namespace {

constexpr int kMargin = 4;
// Twelve characters; rowText() puts two spaces after them, and paintLines() cuts event rows at 12
// and 14 accordingly.
const QString kTimeFormat = QStringLiteral("hh:mm:ss.zzz");

QChar hexTextChar(std::uint8_t byte)
{
    // Printable Latin-1 bytes have the same number as their character, so 0x41 gives "A"; control
    // bytes such as 0x0D or 0x85 give a dot. One character for each byte keeps the text column in
    // step with the highlight in paintHex().
    const bool printable = (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
    return printable ? QChar(char16_t(byte)) : QLatin1Char('.');
}

} // namespace

// The history is kept by reference and has to outlive the view. The glyphs are made for the
// widget's font, while hex rows use the system's fixed font.
MonitorView::MonitorView(ReceivedHistory &history, Kind kind, QWidget *parent)
    : QAbstractScrollArea(parent), m_history(history), m_kind(kind),
      m_glyphs(std::make_unique<ByteGlyphs>(font())),
      m_fixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    setFocusPolicy(Qt::StrongFocus);
    // A bar that came and went would change the viewport's width as the data grew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(&m_history, &ReceivedHistory::bytesReceived, this, &MonitorView::historyChanged);
    connect(&m_history, &ReceivedHistory::receivedDropped, this, &MonitorView::historyChanged);
    connect(&m_history, &ReceivedHistory::deviceEventAdded, this, &MonitorView::historyChanged);
    // After a reset the old offsets mean nothing, so the place, the match and the measured width
    // start afresh. m_widest otherwise only grows, so this is where the horizontal range can
    // shrink again.
    connect(&m_history, &ReceivedHistory::reset, this, [this] {
        m_topOffset = 0;
        m_following = true;
        m_matchOffset = -1;
        m_widest = 0;
        historyChanged();
    });
    updateScrollBars();
}

// Defined here, where ByteGlyphs is a complete type: the unique_ptr can't delete it with the
// header's forward declaration alone.
MonitorView::~MonitorView() = default;

qint64 MonitorView::hexBase() const
{
    // Rounds down to a whole row, so that rows start at multiples of 16 even after bytes were
    // dropped: a history that begins at 37 has its first row at 32.
    return m_history.receivedBegin() / kHexBytesPerRow * kHexBytesPerRow;
}

int MonitorView::offsetDigits() const
{
    // Eight digits last until the end offset reaches 0x100000000, which takes nine. paintHex()
    // derives its columns from the same number.
    return std::max(8, int(QString::number(m_history.receivedEnd(), 16).size()));
}

qint64 MonitorView::linesBefore(qint64 offset) const
{
    if (m_history.receivedLineCount() == 0 || offset <= m_history.receivedBegin())
        return 0;
    return m_history.receivedLineAt(std::min(offset, m_history.receivedEnd()) - 1) + 1;
}

MonitorView::LineRow MonitorView::lineRow(qint64 row) const
{
    // Event i stands at row linesBefore(its offset) + i, which grows with i:
    // the events before row are found by halving, however many there are.
    const auto &events = m_history.deviceEvents();
    qint64 low = 0;
    qint64 high = qint64(events.size());
    while (low < high) {
        const qint64 mid = (low + high) / 2;
        if (linesBefore(events[std::size_t(mid)].offset) + mid < row)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < qint64(events.size()) && linesBefore(events[std::size_t(low)].offset) + low == row)
        return {-1, low};
    return {row - low, -1};
}

qint64 MonitorView::rowOfLine(qint64 line) const
{
    // The events that stand before the line: those whose lines before are at
    // most line.
    const auto &events = m_history.deviceEvents();
    const auto after = std::partition_point(
        events.begin(), events.end(), [&](const auto &e) { return linesBefore(e.offset) <= line; });
    return line + qint64(after - events.begin());
}

qint64 MonitorView::rowCount() const
{
    if (m_kind == Kind::Lines)
        return m_history.receivedLineCount() + qint64(m_history.deviceEvents().size());
    const qint64 span = m_history.receivedEnd() - hexBase();
    // The empty case is tested by itself because hexBase() may lie below receivedBegin(): with
    // both ends at 37 the span is still 5 and would round up to one row. With bytes 37 to 69 held,
    // the span of 70 - 32 = 38 gives 3 rows.
    return m_history.receivedEnd() == m_history.receivedBegin()
               ? 0
               : (span + kHexBytesPerRow - 1) / kHexBytesPerRow;
}

qint64 MonitorView::rowOffset(qint64 row) const
{
    if (m_kind == Kind::Lines) {
        if (row >= rowCount())
            return m_history.receivedEnd();
        const LineRow at = lineRow(row);
        return at.event >= 0 ? m_history.deviceEvents()[std::size_t(at.event)].offset
                             : m_history.receivedLineStart(at.line);
    }
    // The first row may start below the oldest byte held, so its offset is raised to that byte.
    return std::max(m_history.receivedBegin(), hexBase() + row * kHexBytesPerRow);
}

qint64 MonitorView::rowOfOffset(qint64 offset) const
{
    if (rowCount() == 0)
        return 0;
    // An offset already dropped is taken as the oldest byte, and one past the end as the last. A
    // view whose top row was let go thus lands on the oldest data left.
    offset = std::clamp(offset, m_history.receivedBegin(), m_history.receivedEnd() - 1);
    if (m_kind == Kind::Lines)
        return rowOfLine(m_history.receivedLineAt(offset));
    return (offset - hexBase()) / kHexBytesPerRow;
}

qint64 MonitorView::topRow() const
{
    return verticalScrollBar()->value();
}

int MonitorView::visibleRows() const
{
    const int height =
        m_kind == Kind::Hex ? QFontMetrics(m_fixedFont).height() : m_glyphs->lineHeight();
    // Counts whole rows below the top margin: 304 pixels with rows of 15 hold 20. At least one, so
    // that the page step and the last top row stay usable in a tiny viewport.
    return std::max(1, (viewport()->height() - kMargin) / height);
}

void MonitorView::historyChanged()
{
    // The scroll bars come first, as painting reads its top row from them.
    updateScrollBars();
    viewport()->update();
}

void MonitorView::updateScrollBars()
{
    // Setting range and value makes the scroll area call scrollContentsBy(). The flag keeps it
    // from taking these changes for the user's scrolling and overwriting m_following and
    // m_topOffset halfway through.
    m_settingScrollBars = true;
    QScrollBar *bar = verticalScrollBar();
    const qint64 last = std::max<qint64>(0, rowCount() - visibleRows());
    // The range is set before the value, because a scroll bar cuts its value to the range it has
    // at that moment.
    bar->setRange(0, int(last));
    bar->setPageStep(visibleRows());
    // While following, the last page is shown. Otherwise the row is looked up again from the kept
    // offset, so the same data stays on top when rows before it are dropped.
    const qint64 row = m_following ? last : std::min(rowOfOffset(m_topOffset), last);
    bar->setValue(int(row));
    m_topOffset = rowOffset(row);
    QScrollBar *across = horizontalScrollBar();
    // The measured width plus a margin on each side, less what fits: a widest row of 900 in a
    // viewport of 600 leaves 308 pixels to scroll.
    across->setRange(0, std::max(0, m_widest + 2 * kMargin - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(QFontMetrics(font()).averageCharWidth() * 4);
    m_settingScrollBars = false;
}

void MonitorView::scrollContentsBy(int, int)
{
    if (m_settingScrollBars)
        return;
    const QScrollBar *bar = verticalScrollBar();
    // Reaching the bottom turns following on and leaving it turns following off. When all rows
    // fit, value and maximum are both 0 and the view follows.
    m_following = bar->value() == bar->maximum();
    m_topOffset = rowOffset(bar->value());
    viewport()->update();
}

void MonitorView::scrollToEnd()
{
    m_following = true;
    updateScrollBars();
    viewport()->update();
}

void MonitorView::scrollToRow(qint64 row)
{
    QScrollBar *bar = verticalScrollBar();
    // The maximum is the top row of the last page, so a row further down shows that page and turns
    // following on.
    row = std::clamp<qint64>(row, 0, bar->maximum());
    m_following = row == bar->maximum();
    m_topOffset = rowOffset(row);
    updateScrollBars();
    viewport()->update();
}

void MonitorView::setMatch(qint64 offset, qint64 length)
{
    m_matchOffset = offset;
    m_matchLength = length;
    viewport()->update();
}

void MonitorView::showMatch(qint64 offset, qint64 length)
{
    setMatch(offset, length);
    const qint64 row = rowOfOffset(offset);
    // A match already in view leaves the rows where they are. Otherwise its row goes a third of
    // the way down, with context above: row 100 with 30 rows visible puts row 90 on top.
    if (row < topRow() || row >= topRow() + visibleRows())
        scrollToRow(row - visibleRows() / 3);
    if (m_kind == Kind::Lines) {
        // Across, so that the match is in view.
        qint64 total = 0;
        const QByteArray bytes = lineBytes(lineRow(row).line, &total);
        // A match beyond the bytes shown of a long line counts as being at their end.
        const qint64 within = std::clamp<qint64>(offset - rowOffset(row), 0, bytes.size());
        const int timeWidth =
            QFontMetrics(font()).horizontalAdvance(QStringLiteral("00:00:00.000  "));
        const int x = timeWidth + int(m_glyphs->width(bytes.constData(), within));
        QScrollBar *across = horizontalScrollBar();
        // Scrolls across just when the start of the match is out of view, and then puts it
        // mid-viewport: x = 700 in a viewport of 600 sets the bar to 400.
        if (x < across->value() || x > across->value() + viewport()->width() - 4 * kMargin)
            across->setValue(std::max(0, x - viewport()->width() / 2));
    }
}

QString MonitorView::lineTime(qint64 line) const
{
    return QDateTime::fromMSecsSinceEpoch(m_history.receivedLineTime(line)).toString(kTimeFormat);
}

QByteArray MonitorView::lineBytes(qint64 line, qint64 *total) const
{
    const qint64 start = m_history.receivedLineStart(line);
    qint64 end = m_history.receivedLineEnd(line);
    // The line end is not shown: LF, CR or CR LF.
    if (end > start && m_history.receivedBytes().at(end - 1) == '\n')
        --end;
    // Tested after LF, so that both bytes of CR LF go.
    if (end > start && m_history.receivedBytes().at(end - 1) == '\r')
        --end;
    *total = end - start;
    // Callers see from a *total larger than the returned size that the line was cut: 1500 bytes
    // give 1024 and a total of 1500.
    return m_history.received(start, std::min(end - start, kLineBytesShown));
}

QString MonitorView::rowText(qint64 row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (m_kind == Kind::Lines) {
        const LineRow at = lineRow(row);
        if (at.event >= 0) {
            const ReceivedHistory::DeviceEvent &event =
                m_history.deviceEvents()[std::size_t(at.event)];
            return QDateTime::fromMSecsSinceEpoch(event.msecsSinceEpoch).toString(kTimeFormat) +
                   QStringLiteral("  ") + event.text;
        }
        qint64 total = 0;
        const QByteArray bytes = lineBytes(at.line, &total);
        QString text = lineTime(at.line) + QStringLiteral("  ");
        for (const char c : bytes)
            text += paneChar(std::uint8_t(c));
        if (total > bytes.size())
            text += tr("\u2026 (%1 bytes)").arg(total);
        return text;
    }
    // paintHex() computes its highlights from this layout: offset, two spaces, three columns for
    // each byte with one extra space after the eighth, one more space, then the text. With eight
    // offset digits, byte 8 has its hex pair at column 35 and its character at 68.
    const qint64 base = hexBase() + row * kHexBytesPerRow;
    QString text = QStringLiteral("%1  ").arg(base, offsetDigits(), 16, QLatin1Char('0')).toUpper();
    QString chars;
    for (int i = 0; i < kHexBytesPerRow; ++i) {
        const qint64 at = base + i;
        if (i == kHexBytesPerRow / 2)
            text += QLatin1Char(' ');
        if (at >= m_history.receivedBegin() && at < m_history.receivedEnd()) {
            const auto byte = std::uint8_t(m_history.receivedBytes().at(at));
            text += QString::fromLatin1(hexByte(byte)) + QLatin1Char(' ');
            chars += hexTextChar(byte);
        } else {
            // Cells without a byte are filled with spaces to keep the columns aligned. The text
            // part needs that just before the oldest byte, since nothing follows the missing bytes
            // at the end.
            text += QStringLiteral("   ");
            if (at < m_history.receivedBegin())
                chars += QLatin1Char(' ');
        }
    }
    return text + QLatin1Char(' ') + chars;
}

void MonitorView::paintEvent(QPaintEvent *event)
{
    // A scroll area's content is painted on its viewport, not on the widget itself.
    QPainter painter(viewport());
    if (m_kind == Kind::Hex)
        paintHex(painter, event->rect());
    else
        paintLines(painter, event->rect());
}

void MonitorView::paintHex(QPainter &painter, const QRect &area)
{
    painter.setFont(m_fixedFont);
    const QFontMetricsF metrics(m_fixedFont);
    const qreal height = std::ceil(metrics.height());
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('0'));
    const bool fixedPitch = QFontInfo(m_fixedFont).fixedPitch();
    const int digits = offsetDigits();
    const qreal left = kMargin - horizontalScrollBar()->value();
    const QColor text = palette().color(QPalette::Text);
    const QColor dim = palette().color(QPalette::PlaceholderText);
    const QColor highlight = palette().color(QPalette::Highlight);
    const qint64 rows = rowCount();
    int widest = 0;
    qreal y = kMargin;
    for (qint64 row = topRow(); row < rows && y <= area.bottom(); ++row, y += height) {
        const QString line = rowText(row);
        const qint64 base = hexBase() + row * kHexBytesPerRow;
        if (m_matchOffset >= 0) {
            for (int i = 0; i < kHexBytesPerRow; ++i) {
                const qint64 at = base + i;
                if (at < m_matchOffset || at >= m_matchOffset + m_matchLength)
                    continue;
                const int hexColumn = digits + 2 + i * 3 + (i >= kHexBytesPerRow / 2 ? 1 : 0);
                const int textColumn = digits + 2 + kHexBytesPerRow * 3 + 2 + i;
                // Filled before the text is drawn, which would otherwise be covered.
                painter.fillRect(QRectF(left + hexColumn * cell, y, 2 * cell, height), highlight);
                painter.fillRect(QRectF(left + textColumn * cell, y, cell, height), highlight);
            }
        }
        const qreal baseline = y + metrics.ascent();
        painter.setPen(dim);
        painter.drawText(QPointF(left, baseline), line.left(digits));
        painter.setPen(text);
        if (fixedPitch) {
            painter.drawText(QPointF(left + (digits + 2) * cell, baseline), line.mid(digits + 2));
        } else {
            // Column by column, so that every cell sits where its highlight is.
            for (qsizetype column = digits + 2; column < line.size(); ++column)
                if (line[column] != QLatin1Char(' '))
                    painter.drawText(QPointF(left + column * cell, baseline),
                                     QString(line[column]));
        }
        widest = std::max(widest, int(std::ceil(line.size() * cell)));
    }
    // Just a wider row than before touches the scroll bars, so painting the same rows again
    // doesn't set them anew.
    if (widest > m_widest) {
        m_widest = widest;
        updateScrollBars();
    }
}

void MonitorView::paintLines(QPainter &painter, const QRect &area)
{
    const QFontMetrics metrics(font());
    const int height = m_glyphs->lineHeight();
    const int left = kMargin - horizontalScrollBar()->value();
    // Measured once from a sample time, so that the text of all rows starts at the same x whatever
    // digits their times have.
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00.000  "));
    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    const QColor dim = palette().color(QPalette::PlaceholderText);
    const QColor highlight = palette().color(QPalette::Highlight);
    const qint64 rows = rowCount();
    int widest = 0;
    painter.setFont(font());
    for (qint64 row = topRow(), y = kMargin; row < rows && y <= area.bottom(); ++row, y += height) {
        const LineRow at = lineRow(row);
        if (at.event >= 0) {
            // An event of the device: its time, and what happened, in the
            // colour of the pane's marks.
            const QString line = rowText(row);
            painter.setPen(dim);
            painter.drawText(left, int(y) + int(m_glyphs->ascent()), line.left(12));
            painter.setPen(palette().color(QPalette::Link));
            painter.drawText(left + timeWidth, int(y) + int(m_glyphs->ascent()), line.mid(14));
            widest = std::max(widest, timeWidth + metrics.horizontalAdvance(line.mid(14)));
            continue;
        }
        painter.setPen(dim);
        painter.drawText(left, int(y) + int(m_glyphs->ascent()), lineTime(at.line));
        qint64 total = 0;
        const QByteArray bytes = lineBytes(at.line, &total);
        const qint64 start = m_history.receivedLineStart(at.line);
        const qreal x = left + timeWidth;
        if (m_matchOffset >= 0 && m_matchOffset < start + bytes.size() &&
            m_matchOffset + m_matchLength > start) {
            // Cuts the match to the bytes shown: for a line that starts at 100 with 20 bytes
            // shown, a match from 115 to 125 marks bytes 15 to 20. A match that runs over a line
            // end is marked in each line it touches.
            const qint64 from = std::max<qint64>(0, m_matchOffset - start);
            const qint64 to = std::min<qint64>(bytes.size(), m_matchOffset + m_matchLength - start);
            const qreal x0 = x + m_glyphs->width(bytes.constData(), from);
            painter.fillRect(
                QRectF(x0, y, m_glyphs->width(bytes.constData() + from, to - from), height),
                highlight);
        }
        m_glyphs->draw(painter, x, qreal(y), bytes.constData(), bytes.size(), text, base);
        qreal end = x + m_glyphs->width(bytes.constData(), bytes.size());
        if (total > bytes.size()) {
            painter.setPen(dim);
            const QString more = tr("\u2026 (%1 bytes)").arg(total);
            painter.drawText(QPointF(end + 4, y + m_glyphs->ascent()), more);
            end += 4 + metrics.horizontalAdvance(more);
        }
        // Taking left away removes the margin and the scroll position, so the width doesn't depend
        // on how far the view is scrolled.
        widest = std::max(widest, int(end) - left);
    }
    if (widest > m_widest) {
        m_widest = widest;
        updateScrollBars();
    }
}

void MonitorView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The height decides how many rows make a page, so the last top row changes; a following view
    // stays at the end.
    updateScrollBars();
}

void MonitorView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_End) {
        scrollToEnd();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Home) {
        // Also ends following, unless all rows fit.
        scrollToRow(0);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MonitorView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The glyphs belong to one font. They are replaced before the scroll bars are set, as
        // visibleRows() asks them for the line height.
        m_glyphs = std::make_unique<ByteGlyphs>(font());
        updateScrollBars();
    }
}

} // namespace lumaport
