/*
 * Lays out one font's grid, code label and overview, and keeps them on the same character. The
 * overview holds the choice: its currentChanged signal sets the grid and the label, and the grid
 * never sets the overview. The page owns the document, to which both widgets hold a reference.
 */
#include "FontPage.h"

#include "CharacterName.h"
#include "FontDocument.h"
#include "FontOverview.h"
#include "GlyphGrid.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace lumaport::fonts {

FontPage::FontPage(std::unique_ptr<FontDocument> document, QWidget *parent)
    : QWidget(parent), m_document(std::move(document))
{
    m_grid = new GlyphGrid(*m_document, this);
    m_overview = new FontOverview(*m_document, this);
    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("characterCode"));
    m_code->setAccessibleName(tr("Current character"));
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont codeFont = m_code->font();
    codeFont.setPointSizeF(codeFont.pointSizeF() * 1.4);
    m_code->setFont(codeFont);

    auto *legend = new QLabel(tr("Left button: ink, right button: clear.\n"
                                 "Amber corner: blank among filled characters.\n"
                                 "Red bar: ink in rows the chip does not show."),
                              this);
    legend->setObjectName(QStringLiteral("legend"));
    legend->setWordWrap(true);

    auto *left = new QVBoxLayout;
    left->addWidget(m_code);
    left->addWidget(m_grid, 0, Qt::AlignLeft | Qt::AlignTop);
    left->addWidget(legend);
    left->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addSpacing(12);
    layout->addWidget(m_overview, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    auto show = [this](int code) {
        m_grid->setCode(code);
        m_code->setText(characterName(code));
    };
    connect(m_overview, &FontOverview::currentChanged, this, show);
    // The overview chose its first character in its constructor, before the connection above
    // existed, so the label is filled by hand once.
    show(m_overview->current());
    // Focus given to the page lands on the overview, where the arrow keys and typing work.
    setFocusProxy(m_overview);
}

// Members are destroyed before the QWidget base deletes its children, so widgets left to Qt would
// outlive the document they refer to.
FontPage::~FontPage()
{
    // The widgets watch the document: they go first.
    delete m_grid;
    delete m_overview;
}

QString FontPage::codeText() const
{
    return m_code->text();
}

void FontPage::keyPressEvent(QKeyEvent *event)
{
    // Keys the grid does not take move between characters too.
    if (!m_overview->takeKey(event))
        QWidget::keyPressEvent(event);
}

} // namespace lumaport::fonts
