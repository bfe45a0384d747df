// One of the monitor window's views of what was received: hex rows (offset,
// sixteen hex pairs, the bytes as text) or the received lines, each with the
// time it began. Only the rows in view are drawn; new data scrolls into view
// while the view is scrolled to its end, and leaves it alone otherwise.
#pragma once

#include <QAbstractScrollArea>

#include <memory>

namespace lumaport {

class ByteGlyphs;
class ReceivedHistory;

class MonitorView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Kind
    {
        Hex,
        Lines
    };
    static constexpr int kHexBytesPerRow = 16;
    // A line shows at most this many bytes, then how long it is.
    static constexpr qint64 kLineBytesShown = 1024;

    MonitorView(ReceivedHistory &history, Kind kind, QWidget *parent = nullptr);
    ~MonitorView() override;

    Kind kind() const { return m_kind; }
    qint64 rowCount() const;
    qint64 topRow() const;
    int visibleRows() const;
    // Scrolled to the end: new data scrolls into view.
    bool isFollowing() const { return m_following; }
    void scrollToEnd();
    void scrollToRow(qint64 row);

    // A row as text: "00000010  41 42 0D 0A ...  AB.." or "14:03:07.250  AB"
    // (an event of the device: "14:03:07.250  device gone 14:03:07").
    QString rowText(qint64 row) const;
    // The received offset a row starts at, and the row that holds an offset.
    qint64 rowOffset(qint64 row) const;
    qint64 rowOfOffset(qint64 offset) const;

    // Marks [offset, offset + length) and scrolls it into view.
    void showMatch(qint64 offset, qint64 length);
    void setMatch(qint64 offset, qint64 length);
    qint64 matchOffset() const { return m_matchOffset; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void historyChanged();
    void updateScrollBars();
    qint64 hexBase() const;
    int offsetDigits() const;
    QString lineTime(qint64 line) const;
    // The bytes of a received line as shown: without its line end, at most
    // kLineBytesShown of them; *total is the line's length without its end.
    QByteArray lineBytes(qint64 line, qint64 *total) const;
    // The line view's rows are the received lines and, among them, the
    // device's events (ReceivedHistory::DeviceEvent), each before the first
    // line that began at or after its offset.
    struct LineRow
    {
        qint64 line = -1;  // the received line the row shows, or -1
        qint64 event = -1; // the event it shows, or -1
    };
    LineRow lineRow(qint64 row) const;
    qint64 rowOfLine(qint64 line) const;
    // How many received lines began before offset.
    qint64 linesBefore(qint64 offset) const;
    void paintHex(QPainter &painter, const QRect &area);
    void paintLines(QPainter &painter, const QRect &area);

    ReceivedHistory &m_history;
    Kind m_kind;
    std::unique_ptr<ByteGlyphs> m_glyphs;
    QFont m_fixedFont;
    qint64 m_topOffset = 0; // the received offset of the top row
    bool m_following = true;
    bool m_settingScrollBars = false;
    qint64 m_matchOffset = -1;
    qint64 m_matchLength = 0;
    int m_widest = 0; // the widest row drawn so far, for the horizontal scroll bar
};

} // namespace lumaport
