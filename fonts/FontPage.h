// One open font in the editor's window, a tab of its own: the grid of the
// current character, the code of that character, and the overview.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace lumaport::fonts {

class FontDocument;
class FontOverview;
class GlyphGrid;

class FontPage : public QWidget
{
    Q_OBJECT
public:
    explicit FontPage(std::unique_ptr<FontDocument> document, QWidget *parent = nullptr);
    ~FontPage() override;

    FontDocument &document() { return *m_document; }
    GlyphGrid &grid() { return *m_grid; }
    FontOverview &overview() { return *m_overview; }
    // The current character's code as it is shown beside the grid.
    QString codeText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<FontDocument> m_document;
    GlyphGrid *m_grid = nullptr;
    FontOverview *m_overview = nullptr;
    QLabel *m_code = nullptr;
};

} // namespace lumaport::fonts
