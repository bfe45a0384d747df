// The question the editor asks of a console font whose glyphs are taller
// than a chip character: which 12 rows to keep. Every character is shown
// whole, the rows that would be cut in red, with the characters that would
// lose ink named; the rows that cut the least ink are offered first.
#pragma once

#include "FontDocument.h"

#include <QDialog>

#include <optional>
#include <utility>

class QLabel;
class QSpinBox;

namespace lumaport::fonts {

class RowsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RowsDialog(const RowsQuestion &question, QWidget *parent = nullptr);

    // The rows chosen, first..last.
    std::pair<int, int> rows() const;
    // Keeps the 12 rows (or all, for fewer) from first on.
    void setFirstRow(int first);
    // The characters as they are shown now, and what is said of them.
    QImage shownPicture() const;
    QString summary() const;

    // Runs the dialog; nothing when it is cancelled.
    static std::optional<std::pair<int, int>> ask(const RowsQuestion &question, QWidget *parent);

private:
    void showRows();

    RowsQuestion m_question;
    QSpinBox *m_first = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_summary = nullptr;
};

} // namespace lumaport::fonts
