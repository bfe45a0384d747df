/*
 * Turns the typed line into two pictures by way of a screen model one row high. An edit of the
 * text, another font choice and a glyph change in the chosen font all end in redraw(), which
 * builds a new screen, loads the fonts into it, writes the text and renders m_line and m_scaled.
 * LinePicture refers to those two images rather than copying them, so redraw() only has to ask it
 * for a repaint.
 */
#include "ChipPreview.h"

#include "FontDocument.h"
#include "chip/CommandTable.h"
#include "screen/ChipScreen.h"
#include "screen/ScreenImage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace lumaport::fonts {

namespace {

// The chip's command whose caption is caption, as the decoder would hand it
// to the screen.
sim::SimEvent commandEvent(std::string_view caption)
{
    // The caption must match the table's spelling exactly: with no match, command.command keeps
    // its initial value and the event names no row of kCommandRows.
    sim::CommandEvent command;
    for (const CommandRow &row : kCommandRows)
        if (row.caption == caption)
            command.command = &row;
    return {{}, command};
}

// The two pictures of the line, one under the other.
class LinePicture : public QWidget
{
public:
    LinePicture(const QImage &line, const QImage &scaled, QWidget *parent)
        : QWidget(parent), m_line(line), m_scaled(scaled)
    {
        // This promises Qt that paintEvent() covers every pixel, which is why that method fills
        // the whole rectangle before it draws the images.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("previewPicture"));
        setAccessibleName(tr("Preview on the chip's screen"));
    }
    QSize sizeHint() const override
    {
        // 30 columns of 8 pixels at scale 3 give a width of 720. The height is 12 rows once plain
        // and once tripled, plus the gap: 12 * 4 + 6 = 54.
        const int width = ChipPreview::kColumns * ChipFont::kCharWidth * ChipPreview::kScale;
        const int height = ChipFont::kCharHeight * (ChipPreview::kScale + 1) + kGap;
        return {width, height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawImage(QPoint(0, 0), m_line);
        painter.drawImage(QPoint(0, m_line.height() + kGap), m_scaled);
    }

private:
    static constexpr int kGap = 6;
    const QImage &m_line;
    const QImage &m_scaled;
};

} // namespace

ChipPreview::ChipPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chipPreview"));
    m_text = new QLineEdit(QStringLiteral("Hello! 0123 ABC abc"), this);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setAccessibleName(tr("Preview text"));
    m_text->setMaxLength(kColumns);
    m_fontChoice = new QComboBox(this);
    m_fontChoice->setObjectName(QStringLiteral("previewFont"));
    m_fontChoice->setAccessibleName(tr("Preview font"));
    m_fontChoice->addItems({tr("Font 1"), tr("Font 2"), tr("Font 3")});
    m_picture = new LinePicture(m_line, m_scaled, this);

    auto *label = new QLabel(tr("&Preview:"), this);
    label->setBuddy(m_text);
    auto *controls = new QHBoxLayout;
    controls->addWidget(label);
    controls->addWidget(m_text, 1);
    controls->addWidget(m_fontChoice);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(controls);
    layout->addWidget(m_picture);

    connect(m_text, &QLineEdit::textChanged, this, &ChipPreview::redraw);
    connect(m_fontChoice, &QComboBox::currentIndexChanged, this, &ChipPreview::redraw);
    redraw();
}

void ChipPreview::setFonts(const std::array<FontDocument *, 3> &fonts)
{
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        // The old connection goes first; otherwise a document set again would trigger one more
        // redraw per change after each call. The documents are not owned, so the caller must set
        // the fonts anew after deleting one, before the next redraw.
        disconnect(m_connections[i]);
        m_fonts[i] = fonts[i];
        if (fonts[i])
            m_connections[i] = connect(fonts[i], &FontDocument::glyphsChanged, this, [this, i] {
                // Changes in the other two fonts can wait, because redraw() reads all the fonts
                // afresh when the choice moves.
                if (int(i) == fontIndex())
                    redraw();
            });
    }
    redraw();
}

void ChipPreview::setText(const QString &text)
{
    m_text->setText(text);
}

QString ChipPreview::text() const
{
    return m_text->text();
}

void ChipPreview::setFontIndex(int index)
{
    m_fontChoice->setCurrentIndex(index);
}

int ChipPreview::fontIndex() const
{
    return m_fontChoice->currentIndex();
}

void ChipPreview::redraw()
{
    sim::ChipScreen screen(sim::ScreenGeometry{kColumns, 1, 1});
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i])
            screen.setFont(int(i), m_fonts[i]->font());
    screen.apply(commandEvent("Hide Cursor"));
    static constexpr std::string_view kSelect[3] = {"Select Font1", "Select Font2", "Select Font3"};
    // A combo box with nothing chosen reports -1, which the clamp turns into 0, so kSelect is
    // indexed within its three entries.
    screen.apply(commandEvent(kSelect[std::clamp(fontIndex(), 0, 2)]));
    // One byte a character, as the window sends text; '?' outside Latin-1.
    screen.write(m_text->text().toLatin1());
    m_line = renderScreenRow(screen, 0, 1);
    m_scaled = renderScreenRow(screen, 0, kScale);
    m_picture->update();
}

} // namespace lumaport::fonts
