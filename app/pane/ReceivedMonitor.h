// The monitor: a window of its own over what was received, with a hex view
// and a line view (each line with the time it began, in milliseconds), and a
// find box that searches the received bytes. It exists only while it is open:
// closed, it costs nothing.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace lumaport {

class MonitorView;
class ReceivedHistory;

class ReceivedMonitor : public QWidget
{
    Q_OBJECT
public:
    // A window of its own (parent only owns it), deleted when closed.
    explicit ReceivedMonitor(ReceivedHistory &history, QWidget *parent = nullptr);

    MonitorView *hexView() const { return m_hex; }
    MonitorView *lineView() const { return m_lines; }
    MonitorView *currentView() const;
    QTabWidget *views() const { return m_views; }
    QLineEdit *findBox() const { return m_findBox; }
    QCheckBox *findHex() const { return m_findHex; }

    // Finds the find box's text (as bytes, letters in either case; or hex
    // pairs with "Hex" ticked) after the current match, or the top of the
    // view, going round at the end. Shows and returns whether it was found.
    bool find(bool backwards = false);

private:
    void updateSummary();

    ReceivedHistory &m_history;
    MonitorView *m_hex = nullptr;
    MonitorView *m_lines = nullptr;
    QTabWidget *m_views = nullptr;
    QLineEdit *m_findBox = nullptr;
    QCheckBox *m_findHex = nullptr;
    QLabel *m_findStatus = nullptr;
    QLabel *m_summary = nullptr;
    qint64 m_match = -1;
};

} // namespace lumaport
