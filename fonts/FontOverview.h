// The 256 characters of a font, 16 x 16, each drawn at the chip's pixels
// (doubled), with the current character and the selection marked, and the
// characters the editor points out (FontMarks.h, hidden ink) flagged.
//
// A click chooses a character, a click with Shift extends the selection to
// it; the arrow keys move (with Shift, extend); typing a character jumps to
// its Latin-1 code. The current character's code reaches assistive
// technology as the widget's description.
#pragma once

#include <QImage>
#include <QWidget>

#include <bitset>

namespace lumaport::fonts {

class FontDocument;

class FontOverview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kScale = 2; // screen pixels per chip pixel
    static constexpr int kPad = 3;   // around a character in its cell
    static constexpr int kCellWidth = 8 * kScale + 2 * kPad;
    static constexpr int kCellHeight = 12 * kScale + 2 * kPad;

    explicit FontOverview(FontDocument &document, QWidget *parent = nullptr);

    int current() const { return m_current; }
    // The selection, first..last; a single character when nothing is extended.
    int selectionFirst() const { return std::min(m_anchor, m_current); }
    int selectionLast() const { return std::max(m_anchor, m_current); }
    // Makes code current; extend keeps the selection's other end.
    void setCurrent(int code, bool extend = false);

    // The cell of code, in the widget.
    QRect cellRect(int code) const;
    // What the overview flags, as last computed.
    const std::bitset<256> &blankMarks() const { return m_blank; }

    // The arrow keys and typed characters, also when the grid has the focus.
    bool takeKey(QKeyEvent *event);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void currentChanged(int code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void redrawGlyphs(int first, int last);
    void updateMarks();
    void updateSelection(int first, int last);

    FontDocument &m_document;
    QImage m_glyphs; // the 256 characters at kScale, in the overview's order
    std::bitset<256> m_blank;
    int m_current = 0;
    int m_anchor = 0;
};

} // namespace lumaport::fonts
