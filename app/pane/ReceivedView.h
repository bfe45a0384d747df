// The received-data pane: an editable, soft-wrapped view of the window's
// ReceivedData (see ReceivedData.h) that lays out only the rows in view. The
// window owns what is shown; the view shows it and offers its actions.
//
// It behaves as the pane always has: received bytes are appended behind the
// last received line (a carriage return starts a new one), the caret goes
// behind them and the view follows; the operator may select, copy, type,
// delete and clear; the vertical scroll bar is always there. Its text
// (toPlainText(), copying, the accessible text) is what the pane's text
// always was: control bytes as the Unicode control symbols. It draws them as small named boxes
// instead (see ByteGlyphs.h), which are legible whatever fonts are installed.
//
// The events of the device (see ReceivedHistory::DeviceEvent) are drawn as
// marks between the bytes, a bar and a label ("device gone 12:03:01"), laid
// out with the bytes as if each were one wide character before the byte it
// precedes; they are no text: copying, saving and the accessible text never
// hold them, and the caret steps over them.
//
// The context menu adds "Save received data as..." (the bytes exactly as
// received), "Capture to file..." / "Stop capture" and "Monitor..." (a window
// with a hex view and a timed line view of what was received).
//
// Received bytes are drawn at most once a frame (see FramePacer.h); the
// operator's actions are drawn at once.
//
// The vertical scroll bar counts segments (lines, see ReceivedHistory.h), so
// nothing beyond the rows in view is ever laid out: appending, painting and a
// click cost the same however long the history is.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "app/pane/ByteGlyphs.h"
#include "app/pane/FramePacer.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace lumaport {

class HandleScrollBar;
class ReceivedData;

// A mark of the device's events as the view lays it out: the offset (in its
// segment) of the byte it stands before, the room it takes, its label.
struct PaneMark
{
    int offset = 0;
    qreal width = 0;
    QString text;
};
class ReceivedHistory;
class ReceivedMonitor;

class ReceivedView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class FileQuestion
    {
        SaveReceived, // "Save received data as..."
        Capture       // "Capture to file..."
    };
    // Asks the operator for a file; returns an empty string when cancelled.
    // Tests answer it instead of a dialog.
    using FileChooser = std::function<QString(FileQuestion question)>;

    // Room between the frame and the text, as the pane always had.
    static constexpr int kMargin = 4;

    // Shows what was received, which must outlive the view; the caret starts
    // at the end of its text.
    explicit ReceivedView(ReceivedData &received, QWidget *parent = nullptr);
    ~ReceivedView() override;

    // The history it shows.
    const ReceivedHistory &history() const { return m_history; }

    // -- Text, as a plain text edit has it ('\n' between lines).
    QString toPlainText() const;
    // Replaces the pane's text (what was received stays).
    void setPlainText(const QString &text);
    // Empties the pane's text (what was received stays).
    void clear();
    // The menu's Clear: empties the pane and lets go of what was received.
    void clearHistory();

    // -- Caret and selection, as positions in the text.
    qint64 cursorPosition() const { return m_cursor; }
    qint64 anchorPosition() const { return m_anchor; }
    void setCursorPosition(qint64 position, bool keepAnchor = false);
    bool hasSelection() const { return m_cursor != m_anchor; }
    QString selectedText() const;
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    // As if typed at the caret: replaces the selection.
    void insertText(const QString &text);
    void ensureCursorVisible();

    // -- Geometry, in viewport coordinates.
    // The caret's rectangle, or an empty one when its row is not in view.
    QRect cursorRect() const;
    // The character's box, or an empty one when its row is not in view.
    QRect characterRect(qint64 position) const;
    // The position nearest to point among the rows in view.
    qint64 positionAt(const QPoint &point) const;
    // The first position of the top row, and the end of the last row in view.
    qint64 firstVisiblePosition() const;
    qint64 lastVisiblePosition() const;
    void scrollToPosition(qint64 position);

    // -- The context menu and what it offers. A file that cannot be written
    // is told by the data (ReceivedData.h).
    QMenu *createContextMenu(QWidget *parent = nullptr);
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Asks for a file and saves what was received to it.
    void saveReceivedAs();
    // Asks for a file and captures to it.
    void chooseCaptureFile();
    // Opens the monitor window, or raises it when it is open.
    void openMonitor();
    // The menu's checkable "Reconnect when the device returns": what the
    // view offers; the window acts on reconnectChanged().
    bool reconnect() const { return m_reconnect; }
    void setReconnect(bool on);
    ReceivedMonitor *monitor() const;

signals:
    void cursorPositionChanged();
    void reconnectChanged(bool on);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A row in view: a segment of the text and a wrapped row within it.
    struct Row
    {
        qint64 segment = 0;
        int row = 0;
        friend bool operator==(const Row &, const Row &) = default;
        friend auto operator<=>(const Row &, const Row &) = default;
    };
    enum class Move
    {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        RowStart,
        RowEnd,
        Start,
        End,
        PageUp,
        PageDown
    };

    // Where each wrapped row of a segment starts, relative to the segment.
    const std::vector<int> &rowStarts(qint64 segment) const;
    // The device's marks a row of a segment shows: indexes [first, end) into
    // marksIn(segment). A row may hold marks alone (they did not fit before
    // its first byte); it then starts where the next row starts.
    std::pair<std::size_t, std::size_t> rowMarks(const Row &row) const;
    QByteArray segmentBytes(qint64 segment) const;
    Row rowOf(qint64 position) const;
    Row top() const { return rowOf(m_topPosition); }
    qint64 rowStart(const Row &row) const;
    qint64 rowEnd(const Row &row) const;
    bool nextRow(Row &row) const;
    bool previousRow(Row &row) const;
    int visibleRows() const;
    qreal textWidth() const;
    qreal xOf(const Row &row, qint64 position) const;
    qint64 positionInRow(const Row &row, qreal x) const;
    // How many rows `to` is after `from` (negative: before), when that is at
    // most `limit` rows either way.
    std::optional<int> rowsBetween(const Row &from, const Row &to, int limit) const;
    HandleScrollBar *scrollBar() const;
    // The file dialogs the menu's actions ask with, unless a test answers.
    QString askForFile(FileQuestion question);
    // Repaints the rows from the one that shows position to the bottom.
    void repaintFrom(qint64 position);
    // What is drawn is brought up to date once per change of the view (see
    // Changes below): scrolled by whole rows where it can be, and redrawn
    // from the first row that changed.
    void markChanged(qint64 position);
    void markAllChanged();
    void requestDraw();
    void drawChanges();
    // Collects the changes of one operation; the outermost one draws them,
    // at once or (paced, for received bytes) with the next frame.
    class Changes
    {
    public:
        explicit Changes(ReceivedView &view, bool paced = false);
        ~Changes();
        Changes(const Changes &) = delete;
        Changes &operator=(const Changes &) = delete;

    private:
        ReceivedView &m_view;
        bool m_paced;
    };
    // The row under y in view (clamped to the rows shown).
    Row rowAtY(int y, int *rowTop = nullptr) const;
    Row lastTop() const;
    void setTop(const Row &row);
    void updateScrollBar();
    void moveCursor(Move move, bool select);
    void replaceSelection(QByteArrayView bytes);
    void deleteSelectionOr(qint64 from, qint64 to);
    void selectWordAt(qint64 position);
    void showCaret();
    // Received bytes: their changes are drawn with the next frame; then the
    // caret goes behind the last of them and the view scrolls to it.
    void onBytesReceived();
    void onReceivedAppended();
    void onTextAboutToBeRemoved(qint64 position, qint64 size);
    void onTextChanged(qint64 position, qint64 removed, qint64 added);
    void onReset();
    void forgetLayout();
    // The marks of the device's events in a segment: where each stands (the
    // offset of the byte it comes before) and the room it takes, in order.
    std::vector<PaneMark> marksIn(qint64 segment) const;
    QFont markFont() const;
    qreal markWidth(const QString &text) const;

    ReceivedData &m_data;
    ReceivedHistory &m_history;
    std::unique_ptr<ByteGlyphs> m_glyphs;
    // Rows of the segments laid out lately, for the width they were laid out
    // at: a slot per segment number modulo the slots (the rows in view and a
    // few pages around them).
    struct LaidOut
    {
        qint64 segment = -1;
        std::vector<int> rowStarts;
        std::vector<std::size_t> firstMarks; // of each row, into marksIn()
        std::size_t marks = 0;
    };
    static constexpr std::size_t kLaidOutSlots = 512;
    mutable std::vector<LaidOut> m_rows{kLaidOutSlots};
    mutable qint64 m_bytesSegment = -1;
    // The characters and boxes of a paint, kept for the next.
    ByteGlyphs::Batch m_plain;
    ByteGlyphs::Batch m_selected;
    mutable QByteArray m_bytes;
    qint64 m_topPosition = 0; // the start of the top row in view
    // What is drawn: the top row's start when it was last brought up to date,
    // and what changed since.
    qint64 m_drawnTop = 0;
    qint64 m_changedFrom = -1; // -1: nothing
    bool m_redrawAll = false;
    bool m_drawPending = false;
    bool m_drawing = false;
    int m_changes = 0;     // Changes open
    bool m_pacing = false; // the outermost Changes is paced
    // Open from bytesReceived() to receivedAppended() of the history.
    std::optional<Changes> m_receiving;
    // Left for the next frame by received bytes: the scroll bar's range, and
    // the view to go to the end.
    bool m_scrollBarPending = false;
    bool m_followPending = false;
    QTimer m_frame;
    QElapsedTimer m_clock;
    FramePacer m_pacer;
    qint64 m_cursor = 0;
    qint64 m_anchor = 0;
    qreal m_preferredX = -1; // kept while moving up and down
    bool m_caretOn = true;
    bool m_dragging = false;
    bool m_settingScrollBar = false;
    QBasicTimer m_blink;
    QString m_removedText; // for the accessibility event of a removal
    FileChooser m_chooseFile;
    QPointer<ReceivedMonitor> m_monitor;
    bool m_reconnect = false;
};

} // namespace lumaport
