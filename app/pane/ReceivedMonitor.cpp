/*
 * A window that shows the received history in two tabs, as hex rows and as timed lines, with one
 * search over both. The search box and buttons lead to find(), which keeps the offset of the last
 * match and continues from it, while both views are given the same match to mark. Editing the
 * search text or resetting the history forgets that offset, and the next search starts from what
 * the current tab shows. The summary below is rewritten whenever bytes arrive or are dropped.
 */
#include "ReceivedMonitor.h"

#include "app/pane/MonitorView.h"
#include "history/PaneBytes.h"
#include "history/ReceivedHistory.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumaport {
namespace {

// "1b 43", "1B43": hex pairs, spaces between them allowed. Empty when the text
// is not that.
QByteArray hexPairs(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    // An odd count leaves half a byte: "1b 4" is refused, while "1b 43" gives the two bytes 1B 43.
    if (digits.size() % 2 != 0)
        return {};
    // Checked here because fromHex() skips characters that aren't hex digits instead of failing.
    for (const QChar c : digits)
        if (!isxdigit(c.toLatin1()))
            return {};
    return QByteArray::fromHex(digits.toLatin1());
}

} // namespace

ReceivedMonitor::ReceivedMonitor(ReceivedHistory &history, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history)
{
    // Closing the window deletes it, so it has to be created with new, and a plain pointer to it
    // is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Received data monitor"));

    m_findBox = new QLineEdit(this);
    m_findBox->setObjectName(QStringLiteral("findBox"));
    m_findBox->setPlaceholderText(tr("Find"));
    m_findBox->setClearButtonEnabled(true);
    m_findHex = new QCheckBox(tr("Hex"), this);
    auto *previous = new QPushButton(tr("Previous"), this);
    auto *next = new QPushButton(tr("Next"), this);
    m_findStatus = new QLabel(this);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(m_findBox, 1);
    findRow->addWidget(m_findHex);
    findRow->addWidget(previous);
    findRow->addWidget(next);

    m_hex = new MonitorView(history, MonitorView::Kind::Hex, this);
    m_lines = new MonitorView(history, MonitorView::Kind::Lines, this);
    m_views = new QTabWidget(this);
    m_views->addTab(m_hex, tr("Hex"));
    m_views->addTab(m_lines, tr("Lines with time"));
    m_summary = new QLabel(this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(findRow);
    layout->addWidget(m_views, 1);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(m_summary, 1);
    bottomRow->addWidget(m_findStatus);
    layout->addLayout(bottomRow);

    // Return searches forwards, Shift+Return backwards.
    connect(m_findBox, &QLineEdit::returnPressed, this,
            [this] { find(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    // The old match belongs to the old text, so the next search starts from the view again.
    connect(m_findBox, &QLineEdit::textChanged, this, [this] {
        m_match = -1;
        m_findStatus->clear();
    });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(&m_history, &ReceivedHistory::bytesReceived, this, &ReceivedMonitor::updateSummary);
    connect(&m_history, &ReceivedHistory::receivedDropped, this, &ReceivedMonitor::updateSummary);
    connect(&m_history, &ReceivedHistory::reset, this, [this] {
        m_match = -1;
        updateSummary();
    });
    updateSummary();
    resize(760, 480);
}

MonitorView *ReceivedMonitor::currentView() const
{
    // The cast is unchecked and relies on each tab being a MonitorView.
    return static_cast<MonitorView *>(m_views->currentWidget());
}

void ReceivedMonitor::updateSummary()
{
    const qint64 held = m_history.receivedEnd() - m_history.receivedBegin();
    QString text = tr("%1 bytes received, %2 lines")
                       .arg(m_history.receivedEnd())
                       .arg(m_history.receivedLineCount());
    // Offsets count from the first byte received, so fewer held than the end offset means some
    // were dropped: an end of 5000 and a begin of 1000 report 5000 received and 1000 let go.
    if (held < m_history.receivedEnd())
        text += tr(" (the oldest %1 bytes let go)").arg(m_history.receivedBegin());
    m_summary->setText(text);
}

bool ReceivedMonitor::find(bool backwards)
{
    const bool hex = m_findHex->isChecked();
    const QByteArray needle = hex ? hexPairs(m_findBox->text()) : paneBytes(m_findBox->text());
    if (needle.isEmpty()) {
        // An empty box just clears the status; the message is for hex text that hexPairs()
        // refused.
        m_findStatus->setText(hex && !m_findBox->text().isEmpty() ? tr("Not hex pairs")
                                                                  : QString());
        return false;
    }
    MonitorView *view = currentView();
    qint64 from = 0;
    // Going on one byte after the last match, rather than after its end, also finds overlapping
    // ones: "AA" in "AAA" is found at 0 and then at 1. Without a last match, a forward search
    // starts at the top row in view and a backward one at the end of the data.
    if (m_match >= 0)
        from = backwards ? m_match : m_match + 1;
    else
        from = backwards ? m_history.receivedEnd() : view->rowOffset(view->topRow());
    qint64 found = m_history.findReceived(needle, from, backwards, hex);
    // The second search may come back to the match it started from, so a sole match is found again
    // each time.
    if (found < 0) // round from the other end
        found = m_history.findReceived(
            needle, backwards ? m_history.receivedEnd() : m_history.receivedBegin(), backwards,
            hex);
    if (found < 0) {
        // Both views drop their marks, or an earlier match would stay highlighted beside "Not
        // found".
        m_match = -1;
        m_hex->setMatch(-1, 0);
        m_lines->setMatch(-1, 0);
        m_findStatus->setText(tr("Not found"));
        return false;
    }
    m_match = found;
    // The tab in front scrolls to the match; the other one marks it and keeps its place.
    for (MonitorView *v : {m_hex, m_lines}) {
        if (v == view)
            v->showMatch(found, needle.size());
        else
            v->setMatch(found, needle.size());
    }
    m_findStatus->setText(tr("At byte %1").arg(found));
    return true;
}

} // namespace lumaport
