// lumaport-sim's --screen-window: the virtual chip's screen, live, in a window
// of its own. It only shows pictures made elsewhere (ScreenImage.h); the
// screen model knows nothing of it.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace lumaport::sim {

class ScreenWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenWindow(QWidget *parent = nullptr);

    // Shows picture; text is what the cells hold, one line per row, for
    // screen readers.
    void showScreen(const QImage &picture, const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

} // namespace lumaport::sim
