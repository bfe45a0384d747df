// Which characters to bring in from another font file, and where to put them.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QSpinBox;

namespace lumaport::fonts {

struct ImportChoice
{
    QString path;  // a font BMP or a console font
    int first = 0; // the range of codes in that file
    int last = 255;
    int to = 0; // the code the first one goes to in the open font
};

class ImportDialog : public QDialog
{
    Q_OBJECT
public:
    // first..last and to start at the open font's selection.
    ImportDialog(int first, int last, QWidget *parent = nullptr);
    ImportChoice choice() const;

    // Runs the dialog; nothing when it is cancelled or names no file.
    static std::optional<ImportChoice> ask(int first, int last, QWidget *parent);

private:
    QLineEdit *m_path = nullptr;
    QSpinBox *m_first = nullptr;
    QSpinBox *m_last = nullptr;
    QSpinBox *m_to = nullptr;
};

} // namespace lumaport::fonts
