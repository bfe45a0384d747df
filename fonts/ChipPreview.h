// A line of text drawn as the chip would draw it: through the screen model
// that lumaport-sim shows (screen/ChipScreen), which holds the board's three
// fonts, and its picture (renderScreenRow()), once at the chip's own size and
// once scaled up. The text is typed; each character is its Latin-1 code, and
// one outside Latin-1 shows as '?', as the window sends it.
#pragma once

#include "chip/ChipFont.h"

#include <QImage>
#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;

namespace lumaport::fonts {

class FontDocument;

class ChipPreview : public QWidget
{
    Q_OBJECT
public:
    // The chip's line: the screen model's columns.
    static constexpr int kColumns = 30;
    static constexpr int kScale = 3;

    explicit ChipPreview(QWidget *parent = nullptr);

    // The board's fonts 1..3; a missing one is blank. The preview follows
    // their changes until they are set anew.
    void setFonts(const std::array<FontDocument *, 3> &fonts);
    void setText(const QString &text);
    QString text() const;
    // Which of the three fonts the line is drawn in (0..2).
    void setFontIndex(int index);
    int fontIndex() const;

    // The line as last drawn, at the chip's size.
    const QImage &line() const { return m_line; }

private:
    void redraw();

    std::array<FontDocument *, 3> m_fonts{};
    std::array<QMetaObject::Connection, 3> m_connections;
    QLineEdit *m_text = nullptr;
    QComboBox *m_fontChoice = nullptr;
    QWidget *m_picture = nullptr;
    QImage m_line;   // scale 1
    QImage m_scaled; // kScale
};

} // namespace lumaport::fonts
