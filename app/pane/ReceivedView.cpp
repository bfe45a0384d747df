// The received-data pane's view: what it is made of, its text, and how it
// follows the changes of the history it shows (see ReceivedView.h). Layout,
// drawing, editing and the context menu's actions are in ReceivedView*.cpp.
#include "ReceivedView.h"

#include "app/pane/HandleScrollBar.h"
#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedMonitor.h"
#include "app/pane/ReceivedViewAccessible.h"
#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"

#include <QAccessible>

#include <algorithm>

namespace lumaport {
namespace {

// The accessible events carry at most this much of a change's text.
constexpr qint64 kAccessibleChangeText = 1 << 16;

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&ReceivedViewAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

ReceivedView::ReceivedView(ReceivedData &received, QWidget *parent)
    : QAbstractScrollArea(parent), m_data(received), m_history(received.history()),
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

    m_chooseFile = [this](FileQuestion question) { return askForFile(question); };
    m_clock.start();
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ReceivedView::drawChanges);
    connect(&m_history, &ReceivedHistory::textAboutToBeRemoved, this,
            &ReceivedView::onTextAboutToBeRemoved);
    connect(&m_history, &ReceivedHistory::textChanged, this, &ReceivedView::onTextChanged);
    connect(&m_history, &ReceivedHistory::reset, this, &ReceivedView::onReset);
    connect(&m_history, &ReceivedHistory::deviceEventAdded, this, [this] {
        // A mark takes room in its row: the rows are laid out again. Marks
        // are rare, so all of them.
        const Changes changes(*this);
        forgetLayout();
        updateScrollBar();
        markAllChanged();
    });
    connect(&m_history, &ReceivedHistory::bytesReceived, this, &ReceivedView::onBytesReceived);
    connect(&m_history, &ReceivedHistory::receivedAppended, this,
            &ReceivedView::onReceivedAppended);
    // The caret behind the text there is, the view at its top.
    setCursorPosition(m_history.size());
    updateScrollBar();
}

ReceivedView::~ReceivedView()
{
    // The monitor, a window of its own over the history, goes with the view
    // that opened it.
    delete m_monitor;
}

HandleScrollBar *ReceivedView::scrollBar() const
{
    return static_cast<HandleScrollBar *>(verticalScrollBar());
}

// -- Text.

QString ReceivedView::toPlainText() const
{
    return m_history.toPlainText();
}

void ReceivedView::setPlainText(const QString &text)
{
    const Changes changes(*this);
    m_history.setText(paneBytes(text));
    setCursorPosition(m_history.size());
    m_topPosition = 0;
    updateScrollBar();
}

void ReceivedView::clear()
{
    const Changes changes(*this);
    m_history.setText({});
}

void ReceivedView::clearHistory()
{
    const Changes changes(*this);
    m_history.clear();
}

// -- Changes of the history.

void ReceivedView::onBytesReceived()
{
    if (!m_receiving)
        m_receiving.emplace(*this, true);
}

void ReceivedView::onReceivedAppended()
{
    // Behind the last received byte, in front of the final line break; the
    // view goes to the end, where the caret is, with the next frame.
    setCursorPosition(m_history.size() - 1);
    m_followPending = true;
    requestDraw();
    m_receiving.reset();
}

void ReceivedView::onTextAboutToBeRemoved(qint64 position, qint64 size)
{
    if (QAccessible::isActive())
        m_removedText = m_history.text(position, std::min(size, kAccessibleChangeText));
}

void ReceivedView::onTextChanged(qint64 position, qint64 removed, qint64 added)
{
    // What lies before the change keeps its layout.
    const qint64 firstChanged = m_history.segmentAt(std::min(position, m_history.size()));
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
    m_cursor = std::min(m_cursor, m_history.size());
    m_anchor = std::min(m_anchor, m_history.size());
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
                m_history.text(position, std::min(added, kAccessibleChangeText)));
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

} // namespace lumaport
