#include "RowsDialog.h"

#include "KeptRows.h"
#include "chip/ChipFont.h"
#include "fontfile/PsfFont.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaport::fonts {

namespace {

int keptCount(const PsfFont &font)
{
    return std::min(font.height(), ChipFont::kCharHeight);
}

} // namespace

RowsDialog::RowsDialog(const RowsQuestion &question, QWidget *parent)
    : QDialog(parent), m_question(question)
{
    setObjectName(QStringLiteral("rowsDialog"));
    setWindowTitle(tr("Rows to keep"));
    const PsfFont &font = *m_question.font;
    auto *intro = new QLabel(tr("%1 has glyphs of %2 x %3 pixels; a chip character has %4 rows. "
                                "The rows in red are cut.")
                                 .arg(m_question.name)
                                 .arg(font.width())
                                 .arg(font.height())
                                 .arg(ChipFont::kCharHeight),
                             this);
    intro->setWordWrap(true);
    m_first = new QSpinBox(this);
    m_first->setObjectName(QStringLiteral("firstRow"));
    m_first->setAccessibleName(tr("First row kept"));
    m_first->setRange(0, font.height() - keptCount(font));
    m_first->setValue(std::clamp(m_question.suggestedFirst, 0, m_first->maximum()));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("keptRows"));
    m_picture->setAccessibleName(tr("The characters, the rows cut in red"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("rowsSummary"));
    m_summary->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_first, &QSpinBox::valueChanged, this, &RowsDialog::showRows);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow(
        tr("First row kept (%1 suggested, cutting the least ink):").arg(m_question.suggestedFirst),
        m_first);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_picture);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    showRows();
}

std::pair<int, int> RowsDialog::rows() const
{
    return {m_first->value(), m_first->value() + keptCount(*m_question.font) - 1};
}

void RowsDialog::setFirstRow(int first)
{
    m_first->setValue(first);
}

QImage RowsDialog::shownPicture() const
{
    return m_picture->pixmap().toImage();
}

QString RowsDialog::summary() const
{
    return m_summary->text();
}

void RowsDialog::showRows()
{
    const auto [first, last] = rows();
    m_picture->setPixmap(
        QPixmap::fromImage(keptRowsPicture(*m_question.font, m_question.codePage, first, last)));
    m_summary->setText(
        keptRowsSummary(*m_question.font, m_question.name, m_question.codePage, first, last));
}

std::optional<std::pair<int, int>> RowsDialog::ask(const RowsQuestion &question, QWidget *parent)
{
    RowsDialog dialog(question, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.rows();
}

} // namespace lumaport::fonts
