#include "HandleScrollBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <utility>

namespace lumaport {

void HandleScrollBar::release()
{
    if (--m_holds == 0 && std::exchange(m_changed, false))
        repaintIfMoved();
}

void HandleScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderOrientationChange)
        QScrollBar::sliderChange(change);
    else if (m_holds > 0)
        m_changed = true;
    else
        repaintIfMoved();
}

void HandleScrollBar::resizeEvent(QResizeEvent *event)
{
    m_handle = QRect();
    QScrollBar::resizeEvent(event);
}

void HandleScrollBar::paintEvent(QPaintEvent *event)
{
    // Qt hands a fill of more than a few dozen rows to a pool of threads and
    // waits for them, which costs far more than the fill for a bar this
    // narrow: the bar is drawn in bands short enough to stay on this thread.
    // While the mouse is on it, Qt draws it (hovered and pressed parts
    // included).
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

void HandleScrollBar::repaintIfMoved()
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // The arrows look different at the ends of the range.
    const int ends = (value() == minimum() ? 1 : 0) | (value() == maximum() ? 2 : 0);
    if (handle != m_handle || ends != m_ends) {
        m_handle = handle;
        m_ends = ends;
        QScrollBar::sliderChange(SliderValueChange);
    }
}

} // namespace lumaport
