// The received-data pane's vertical scroll bar: one that repaints only when
// its handle moves on the screen. The pane's range and value change with
// every received line, mostly by less than a pixel of the handle, and painting
// a scroll bar is no small matter for some styles. While the pane sets both
// (hold() ... release()), whether anything moved is decided once, at the end.
#pragma once

#include <QRect>
#include <QScrollBar>

namespace lumaport {

class HandleScrollBar final : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    // Changes of range and value until the matching release() are looked at
    // together; holds nest.
    void hold() { ++m_holds; }
    void release();

protected:
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Qt hands a fill of more than a few dozen rows to a pool of threads and
    // waits for them: the bar is drawn in bands of this many rows.
    static constexpr int kBandRows = 90;

    void repaintIfMoved();

    QRect m_handle;
    int m_ends = -1;
    int m_holds = 0;
    bool m_changed = false;
};

} // namespace lumaport
