#include "ScreenWindow.h"

#include "screen/ScreenImage.h"

#include <QPainter>

namespace lumaport::sim {

ScreenWindow::ScreenWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("lumaport-sim: screen"));
    setAccessibleName(QStringLiteral("Virtual chip screen"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScreenWindow::showScreen(const QImage &picture, const QString &text)
{
    const bool resized = picture.size() != m_picture.size();
    m_picture = picture;
    setAccessibleDescription(text);
    if (resized) {
        // PAL and NTSC fields differ in size: the window follows.
        updateGeometry();
        resize(sizeHint());
    }
    update();
}

QSize ScreenWindow::sizeHint() const
{
    return m_picture.isNull() ? QSize(320, 240) : m_picture.size();
}

void ScreenWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(kScreenField));
    if (m_picture.isNull())
        return;
    // Unscaled, centred: each chip pixel stays a whole square of pixels.
    const QPoint at((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2);
    painter.drawImage(at, m_picture);
}

} // namespace lumaport::sim
