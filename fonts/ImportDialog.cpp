/*
 * Builds a form for a font file's path, a range of codes in it and a target code, and returns the
 * answers as one ImportChoice. ask() covers the whole exchange: the constructor fills the widgets,
 * exec() blocks until the dialog closes, and choice() then reads the values straight from the
 * widgets.
 */
#include "ImportDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace lumaport::fonts {

namespace {

QSpinBox *codeBox(int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    // The range goes in before the value: a new spin box stops at 99, so 200 set first would be
    // cut to 99.
    box->setRange(0, 255);
    box->setDisplayIntegerBase(16);
    box->setPrefix(QStringLiteral("0x"));
    box->setValue(value);
    return box;
}

} // namespace

ImportDialog::ImportDialog(int first, int last, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Import characters"));
    m_path = new QLineEdit(this);
    m_path->setAccessibleName(tr("Font file"));
    auto *browse = new QPushButton(tr("Choose..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Import characters from"), m_path->text(),
            tr("Fonts (*.bmp *.psf *.psfu *.psf.gz *.psfu.gz);;All files (*)"));
        // A cancelled file dialog returns an empty string, which must not wipe the path already
        // entered.
        if (!path.isEmpty())
            m_path->setText(path);
    });
    auto *file = new QHBoxLayout;
    file->addWidget(m_path, 1);
    file->addWidget(browse);
    m_first = codeBox(first, this);
    m_last = codeBox(last, this);
    // The target starts at the first code of the range, so 65 to 90 left unchanged goes to 65
    // onwards.
    m_to = codeBox(first, this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *form = new QFormLayout(this);
    form->addRow(tr("From the font file:"), file);
    form->addRow(tr("Its characters from:"), m_first);
    form->addRow(tr("to:"), m_last);
    form->addRow(tr("Into this font from:"), m_to);
    form->addRow(buttons);
}

ImportChoice ImportDialog::choice() const
{
    return {m_path->text(), m_first->value(), m_last->value(), m_to->value()};
}

std::optional<ImportChoice> ImportDialog::ask(int first, int last, QWidget *parent)
{
    ImportDialog dialog(first, last, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.choice().path.isEmpty())
        return std::nullopt;
    return dialog.choice();
}

} // namespace lumaport::fonts
