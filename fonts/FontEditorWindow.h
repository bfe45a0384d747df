// The font editor's window: the open fonts as tabs (the first three are the
// board's fonts 1, 2 and 3), the preview line under them, and the menus and
// the tool bar that edit, save and upload.
//
// Every dialog goes through a seam (EditorDialogs) that a test answers, and
// every message through the session's presenter.
#pragma once

#include "FontDocument.h"
#include "FontPage.h"
#include "Glyph.h"
#include "ImportDialog.h"
#include "core/BenchSession.h"

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QTabWidget;
class QUndoGroup;

namespace lumaport {
class CodePage;
}

namespace lumaport::fonts {

class CapturedPicture;
class ChipPreview;
class VideoFeed;
class FontPage;

enum class CloseAnswer
{
    Save,
    Discard,
    Cancel,
};

// The dialogs the window asks through; an empty one is the real dialog.
struct EditorDialogs
{
    // A file to open (caption, filter); "" when cancelled.
    std::function<QString(const QString &caption, const QString &filter)> openFile;
    // Where to save the font now called name; "" when cancelled.
    std::function<QString(const QString &name)> saveFile;
    // What to do with the unsaved changes of the font called name.
    std::function<CloseAnswer(const QString &name)> askClose;
    // What to import, the selection first..last offered.
    std::function<std::optional<ImportChoice>(int first, int last)> chooseImport;
    // Which glyph rows of a console font taller than a chip character to keep.
    RowsChooser chooseRows = {};
};

struct EditorSetup
{
    // The bench session's setup: the messages, the devices behind COM1 and
    // COM2, the program's name and title.
    SessionSetup session;
    EditorDialogs dialogs = {};
    // The silence after each uploaded block; empty: pauseWithEvents().
    FontUploadPause pause = {};
    // The code page console fonts are read in; nullptr: ISO-8859-1.
    const CodePage *codePage = nullptr;
    // Where endBySignal() sets aside a font that has no file of its own, or
    // whose folder cannot be written; empty: the user's data folder
    // (~/.local/share/lumaport-fonts).
    QString asideFolder = {};
    // Tells one line to whoever started the program from a terminal; empty:
    // the line on stderr.
    std::function<void(const QString &line)> tellTerminal = {};
    // A GStreamer source description of the chip's video (a grabber, or
    // lumaport-sim's stream): its picture is shown live beside the preview.
    // Empty: none.
    QString videoSource = {};
    // How long without a picture before the window says so (it keeps
    // waiting for one).
    std::chrono::milliseconds videoQuiet = std::chrono::seconds(5);
};

class FontEditorWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit FontEditorWindow(EditorSetup setup, QWidget *parent = nullptr);
    ~FontEditorWindow() override;

    // A blank font in a new tab.
    void newFont();
    // path (a font BMP or a console font) in a new tab; on failure the
    // operator is told, as the window's font buttons tell it, and false.
    // Of a console font taller than a chip character, rows are kept (the
    // command line's --rows), or else the operator chooses them; false,
    // told nothing, when none are chosen.
    bool openFont(const QString &path, std::optional<std::pair<int, int>> rows = {});

    int fontCount() const;
    FontPage *page(int index) const;
    FontPage *currentPage() const;
    void setCurrentFont(int index);
    ChipPreview &preview() { return *m_preview; }
    // The captured picture beside the preview; nullptr without a video
    // source.
    CapturedPicture *capturedPicture() const { return m_captured; }

    // Saves the current font where it came from, or asks where. False when
    // it was not saved.
    bool save();
    bool saveAs();
    // Closes tab index, asking first when its font has unsaved changes.
    // False when the operator kept it.
    bool closeFont(int index);

    // The current selection of the current font.
    void copy();
    // The copied characters from the current character on, in the current font.
    void paste();
    void changeSelection(GlyphChange change);
    void importCharacters();

    // The port an upload goes to: "COM1", "COM2" or a device.
    void setPort(const QString &port);
    QString port() const;
    // Uploads the current font as font fontIndex (0..2).
    FontUploadResult upload(int fontIndex);

    BenchSession &session() { return *m_session; }

    // Ends the run on a stop signal (a closed terminal, Ctrl+C, QUIT, TERM),
    // whatever is open at the time, without a question: nobody may be there
    // to answer one (a logout, a shutdown), and whoever sent the signal kills
    // the program a few seconds later if it has not gone. Every font with
    // unsaved changes is set aside first (FontDocument::saveAside()), each
    // told on the terminal:
    //   "lumaport-fonts: the unsaved changes to font.bmp are in /fonts/font.unsaved.bmp"
    //   "lumaport-fonts: the unsaved changes to Untitled are lost: Cannot write file ..."
    // then an upload stops between two blocks, every open dialog is
    // cancelled and the window closes, the port put back and released.
    void endBySignal(int signal);
    // True once endBySignal() has run.
    bool ending() const { return m_ending; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void addPage(std::unique_ptr<FontDocument> document);
    void pagesChanged();
    void updateTitle();
    bool saveTo(FontPage &page, const QString &path);
    QString dialogOpenFile(const QString &caption, const QString &filter);
    // The rows of a console font: given, else asked through the seam.
    ConsoleRows consoleRows(std::optional<std::pair<int, int>> given);

    EditorSetup m_setup;
    std::unique_ptr<BenchSession> m_session;
    QTabWidget *m_tabs = nullptr;
    ChipPreview *m_preview = nullptr;
    CapturedPicture *m_captured = nullptr;
    VideoFeed *m_videoFeed = nullptr; // reads the video source on its own thread
    QComboBox *m_port = nullptr;
    std::vector<Glyph> m_clipboard;
    QUndoGroup *m_undo = nullptr;
    bool m_ending = false;
};

} // namespace lumaport::fonts
