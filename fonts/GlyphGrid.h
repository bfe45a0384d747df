// The large 8 x 12 grid of the current character, drawn on with the mouse:
// the left button sets ink, the right button clears it, by click or by drag.
// A drag is one pen stroke, one step of the history.
#pragma once

#include <QPoint>
#include <QWidget>

namespace lumaport::fonts {

class FontDocument;

class GlyphGrid : public QWidget
{
    Q_OBJECT
public:
    // Each chip pixel's square, in pixels.
    static constexpr int kPixel = 26;

    explicit GlyphGrid(FontDocument &document, QWidget *parent = nullptr);

    void setCode(int code);
    int code() const { return m_code; }
    // The square of chip pixel (x, y), in the widget.
    QRect pixelRect(int x, int y) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The chip pixel under pos, or (-1, -1).
    QPoint pixelAt(QPoint pos) const;
    // Every pixel from the last one drawn to to, so that a fast drag leaves
    // no gaps.
    void drawTo(QPoint to);
    void describe();

    FontDocument &m_document;
    int m_code = 0;
    bool m_inking = true;  // the stroke's button: left sets ink, right clears
    QPoint m_last{-1, -1}; // the last pixel of the stroke
};

} // namespace lumaport::fonts
