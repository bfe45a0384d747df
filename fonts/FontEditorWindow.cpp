/*
 * Runs the editing window around a set of open fonts, where a tab's position decides which of the
 * board's fonts it stands for. A font enters through addPage(), which puts its page in the tabs
 * and its undo stack in the shared group; closeFont() takes both out again. Commands work on the
 * current page: they collect (code, glyph) pairs and pass them to the document in one change(), so
 * each is one undo step. pagesChanged() then rebuilds tab texts, preview and title from the
 * documents. Dialog seams in the setup are used where given, else the real dialogs. m_ending, set
 * by endBySignal(), makes closing go ahead without questions.
 */
#include "FontEditorWindow.h"

#include "CapturedPicture.h"
#include "ChipPreview.h"
#include "FontDocument.h"
#include "FontOverview.h"
#include "RowsDialog.h"
#include "UploadRun.h"
#include "VideoFeed.h"
#include "chip/FontPicture.h"
#include "fontfile/FontToolError.h"
#include "program/ProgramOptions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUndoGroup>
#include <QVBoxLayout>

namespace lumaport::fonts {

namespace {

// This only narrows what the dialog lists. "All files" lets any name through, so openFont() still
// has to handle a file that is no font.
const char *const kFontFilter = "Fonts (*.bmp *.psf *.psfu *.psf.gz *.psfu.gz);;All files (*)";

// The port box's least width, in characters: a by-id name of a USB adapter
// ("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") whole,
// in the window's first size.
constexpr int kPortBoxCharacters = 56;

// "COM1 (/dev/ttyUSB0)"; "COM1" where the name is the device (Windows).
QString portLabel(const PortDevices &devices, const char *name)
{
    // The text made here is also what port() searches for in the box, to get back from the label
    // to the plain name.
    const QString device = QString::fromStdString(devices.pathFor(name));
    const QString port = QString::fromLatin1(name);
    return device == port ? port : QStringLiteral("%1 (%2)").arg(port, device);
}

} // namespace

// The session is built from m_setup, not from the parameter, which has been moved from by then;
// this relies on m_setup being declared before m_session. The tabs and the undo group must exist
// before createActions(), which uses both, and the currentChanged connection must be in place
// before the first addPage(), so that the first font's undo stack becomes active.
FontEditorWindow::FontEditorWindow(EditorSetup setup, QWidget *parent)
    : QMainWindow(parent), m_setup(std::move(setup)),
      m_session(std::make_unique<BenchSession>(m_setup.session))
{
    setObjectName(QStringLiteral("fontEditor"));
    m_undo = new QUndoGroup(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("fonts"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_preview = new ChipPreview(this);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(m_tabs, 1);
    // Without a video source m_captured and m_videoFeed stay null, which is why closeEvent() and
    // endBySignal() test the feed before stopping it.
    if (m_setup.videoSource.isEmpty()) {
        layout->addWidget(m_preview);
    } else {
        // The glyphs as the model draws them, and beside them as the
        // monitor shows them.
        m_captured = new CapturedPicture(m_setup.videoSource, central);
        auto *pictures = new QHBoxLayout;
        // Stretch 0 against 1: the preview keeps its own width and the captured picture takes what
        // is left.
        pictures->addWidget(m_preview, 0, Qt::AlignTop);
        pictures->addWidget(m_captured, 1);
        layout->addLayout(pictures);
        m_videoFeed = new VideoFeed(m_setup.videoSource, m_setup.videoQuiet, this);
        connect(m_videoFeed, &VideoFeed::frame, m_captured, &CapturedPicture::showFrame);
        connect(m_videoFeed, &VideoFeed::problem, m_captured, &CapturedPicture::showProblem);
        // Started only after both connections are made, so that neither an early frame nor an
        // early problem is missed.
        m_videoFeed->start();
    }
    setCentralWidget(central);

    createActions();
    // Keeps Undo and Redo on the font in view. When the last tab goes there is no page to
    // activate; its stack has already been taken out of the group, which leaves the group with no
    // active stack and both actions disabled.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (FontPage *current = currentPage())
            m_undo->setActiveStack(&current->document().undoStack());
        updateTitle();
    });
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &FontEditorWindow::closeFont);
    statusBar();
    updateTitle();
}

FontEditorWindow::~FontEditorWindow()
{
    // The pages' stacks leave the group before the pages go.
    while (m_tabs->count() > 0) {
        FontPage *page = this->page(0);
        m_undo->removeStack(&page->document().undoStack());
        // removeTab() takes the page out of the tabs but does not delete it, hence the delete
        // below. It can also fire currentChanged, whose lambda uses m_tabs, m_undo and m_setup;
        // all three still exist while the destructor's body runs.
        m_tabs->removeTab(0);
        delete page;
    }
}

// Must run after m_undo and m_tabs are created and once only, since it adds menus and a tool bar
// each time.
void FontEditorWindow::createActions()
{
    // Makes one menu entry and returns it, so that the upload loop below can put the same action
    // in the tool bar as well. An empty key sequence means no shortcut.
    auto add = [this](QMenu *menu, const char *name, const QString &text, const QKeySequence &keys,
                      auto slot) {
        auto *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu *file = menuBar()->addMenu(tr("&File"));
    add(file, "actionNew", tr("&New font"), QKeySequence::New, [this] { newFont(); });
    add(file, "actionOpen", tr("&Open..."), QKeySequence::Open, [this] {
        const QString path = dialogOpenFile(tr("Open font"), QString::fromLatin1(kFontFilter));
        if (!path.isEmpty())
            openFont(path);
    });
    add(file, "actionSave", tr("&Save"), QKeySequence::Save, [this] { save(); });
    add(file, "actionSaveAs", tr("Save &as..."), QKeySequence::SaveAs, [this] { saveAs(); });
    // With no tab open currentIndex() is -1; page() then gives nullptr and closeFont() returns
    // false, so the entry needs no check of its own.
    add(file, "actionCloseFont", tr("&Close font"), QKeySequence::Close,
        [this] { closeFont(m_tabs->currentIndex()); });
    file->addSeparator();
    add(file, "actionQuit", tr("&Quit"), QKeySequence::Quit, [this] { close(); });

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    // The group's actions act on whichever stack is active, so one Undo and one Redo serve all
    // tabs. The currentChanged handler sets that stack.
    QAction *undo = m_undo->createUndoAction(this, tr("&Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction *redo = m_undo->createRedoAction(this, tr("&Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    redo->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    add(edit, "actionCopy", tr("&Copy"), QKeySequence::Copy, [this] { copy(); });
    add(edit, "actionPaste", tr("&Paste"), QKeySequence::Paste, [this] { paste(); });
    edit->addSeparator();
    struct Change
    {
        const char *name;
        QString text;
        QKeySequence keys;
        GlyphChange change;
    };
    const Change changes[] = {
        {"actionClear", tr("C&lear"), QKeySequence::Delete, GlyphChange::Clear},
        {"actionInvert", tr("&Invert"), QKeySequence(Qt::CTRL | Qt::Key_I), GlyphChange::Invert},
        {"actionShiftLeft", tr("Shift &left"), QKeySequence(Qt::ALT | Qt::Key_Left),
         GlyphChange::ShiftLeft},
        {"actionShiftRight", tr("Shift &right"), QKeySequence(Qt::ALT | Qt::Key_Right),
         GlyphChange::ShiftRight},
        {"actionShiftUp", tr("Shift &up"), QKeySequence(Qt::ALT | Qt::Key_Up),
         GlyphChange::ShiftUp},
        {"actionShiftDown", tr("Shift &down"), QKeySequence(Qt::ALT | Qt::Key_Down),
         GlyphChange::ShiftDown},
        {"actionFlipHorizontal", tr("Flip &horizontally"), QKeySequence(Qt::CTRL | Qt::Key_H),
         GlyphChange::FlipHorizontal},
        {"actionFlipVertical", tr("Flip &vertically"), QKeySequence(Qt::CTRL | Qt::Key_J),
         GlyphChange::FlipVertical},
    };
    // The change is captured by value: c refers to the local table, which is gone by the time an
    // action is triggered.
    for (const Change &c : changes)
        add(edit, c.name, c.text, c.keys, [this, change = c.change] { changeSelection(change); });
    edit->addSeparator();
    add(edit, "actionImport", tr("I&mport characters..."), QKeySequence(),
        [this] { importCharacters(); });

    QMenu *chip = menuBar()->addMenu(tr("&Chip"));
    QToolBar *bar = addToolBar(tr("Upload"));
    bar->setObjectName(QStringLiteral("uploadBar"));
    bar->setMovable(false);
    bar->addWidget(new QLabel(tr("Port: "), bar));
    m_port = new QComboBox(bar);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setAccessibleName(tr("Port"));
    // Editable, so that a device outside the list can be typed; port() hands such text on as it
    // is.
    m_port->setEditable(true);
    // Each name with the device behind it, which is where an upload goes;
    // the name is what port() gives.
    for (const char *name : {"COM1", "COM2"})
        m_port->addItem(portLabel(m_setup.session.devices, name), QString::fromLatin1(name));
    // A device path typed in shows whole: /dev/serial/by-id names run long.
    m_port->setMinimumContentsLength(kPortBoxCharacters);
    // Under this policy the minimum length set above decides the width, and a longer entry does
    // not widen the box.
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_port->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_port, &QComboBox::currentTextChanged, this,
            [this] { m_port->setToolTip(m_port->currentText()); });
    // The items were added before the connection was made, so the first text never reached the
    // lambda; the tool tip is set once by hand.
    m_port->setToolTip(m_port->currentText());
    bar->addWidget(m_port);
    // The bar's buttons say only the font's number, after one label: the
    // port box takes the width a device path needs.
    bar->addWidget(new QLabel(tr("  Upload as font: "), bar));
    // font counts from 0, as upload() expects, while names and texts count from 1: font 0 is
    // "actionUpload1", "Upload as font 1", and shows as "1" on the bar.
    for (int font = 0; font < kFontCount; ++font) {
        const QByteArray name = "actionUpload" + QByteArray::number(font + 1);
        QAction *action = add(chip, name.constData(), tr("Upload as font %1").arg(font + 1),
                              QKeySequence(), [this, font] { upload(font); });
        action->setIconText(QString::number(font + 1));
        action->setToolTip(action->text());
        bar->addAction(action);
        // widgetForAction() finds the button only after addAction() has put the action on this
        // bar. The accessible name gives a screen reader the whole text, where the button shows
        // just a digit.
        bar->widgetForAction(action)->setAccessibleName(action->text());
    }
}

void FontEditorWindow::newFont()
{
    addPage(std::make_unique<FontDocument>());
}

// The seam is looked up when the question is asked, not here. The chooser holds this window's
// pointer, so the result must not outlive the window; both callers use it up within one load.
ConsoleRows FontEditorWindow::consoleRows(std::optional<std::pair<int, int>> given)
{
    return ConsoleRows{.given = given, .choose = [this](const RowsQuestion &question) {
                           return m_setup.dialogs.chooseRows ? m_setup.dialogs.chooseRows(question)
                                                             : RowsDialog::ask(question, this);
                       }};
}

bool FontEditorWindow::openFont(const QString &path, std::optional<std::pair<int, int>> rows)
{
    try {
        std::unique_ptr<FontDocument> document =
            FontDocument::open(path, m_setup.codePage, consoleRows(rows));
        // No document and no exception means that no rows were chosen: the operator's own
        // decision, so nothing is reported.
        if (!document)
            return false;
        addPage(std::move(document));
        return true;
    } catch (const FontOpenError &error) {
        // The exception itself says which kind of message it wants; importCharacters() makes the
        // same choice.
        if (error.error())
            m_session->tellError(error.what());
        else
            m_session->tellPlain(error.what());
        return false;
    }
}

void FontEditorWindow::addPage(std::unique_ptr<FontDocument> document)
{
    // Taken before the move, because document is empty afterwards. The page now owns the font, so
    // the reference holds as long as the page does.
    FontDocument &doc = *document;
    auto *page = new FontPage(std::move(document));
    // The stack joins the group before the tab is added: the first tab becomes current as soon as
    // it is added, and the currentChanged lambda then activates this stack.
    m_undo->addStack(&doc.undoStack());
    connect(&doc, &FontDocument::modifiedChanged, this, &FontEditorWindow::pagesChanged);
    // The tab starts without text; pagesChanged() below names it, since the name depends on its
    // position.
    m_tabs->addTab(page, QString());
    m_tabs->setCurrentWidget(page);
    pagesChanged();
    page->setFocus();
}

int FontEditorWindow::fontCount() const
{
    return m_tabs->count();
}

FontPage *FontEditorWindow::page(int index) const
{
    // An index outside the tabs, -1 included, gives nullptr, which closeFont() relies on.
    return qobject_cast<FontPage *>(m_tabs->widget(index));
}

FontPage *FontEditorWindow::currentPage() const
{
    return qobject_cast<FontPage *>(m_tabs->currentWidget());
}

void FontEditorWindow::setCurrentFont(int index)
{
    m_tabs->setCurrentIndex(index);
}

// Works everything out afresh from tab order, so closing a tab renumbers those after it: with four
// fonts open, closing the first moves the fourth from index 3 to 2, into the preview's set. Slots
// without a font stay nullptr. The preview is given plain pointers, so addPage() and closeFont()
// both call this to keep it in step with the open documents.
void FontEditorWindow::pagesChanged()
{
    std::array<FontDocument *, 3> board{};
    for (int i = 0; i < m_tabs->count(); ++i) {
        FontDocument &doc = page(i)->document();
        if (i < int(board.size()))
            board[std::size_t(i)] = &doc;
        const QString name = doc.displayName() + (doc.modified() ? QStringLiteral("*") : QString());
        // The name is filled in last, so a percent sign in a file name is not taken for a place
        // marker. A changed second font reads "Font 2: font.bmp*".
        m_tabs->setTabText(i, i < kFontCount ? tr("Font %1: %2").arg(i + 1).arg(name) : name);
    }
    m_preview->setFonts(board);
    updateTitle();
}

void FontEditorWindow::updateTitle()
{
    const QString title = QString::fromStdString(m_setup.session.title);
    FontPage *current = currentPage();
    if (!current) {
        setWindowTitle(title);
        return;
    }
    const FontDocument &doc = current->document();
    // One call with three arguments fills all the markers in a single pass, so a "%2" within a
    // file name stays as it is. A changed font gives "font.bmp* (unsaved changes) - " and the
    // program's title.
    setWindowTitle(
        QStringLiteral("%1%2 - %3")
            .arg(doc.displayName(), doc.modified() ? tr("* (unsaved changes)") : QString(), title));
}

QString FontEditorWindow::dialogOpenFile(const QString &caption, const QString &filter)
{
    if (m_setup.dialogs.openFile)
        return m_setup.dialogs.openFile(caption, filter);
    return QFileDialog::getOpenFileName(this, caption, QString(), filter);
}

// False covers no font, a cancelled dialog and a failed write alike; closeFont() keeps the tab
// open on any of them.
bool FontEditorWindow::save()
{
    FontPage *current = currentPage();
    if (!current)
        return false;
    // A blank font and one converted from a console font have no file to write to yet, so the
    // operator is asked for one.
    if (current->document().path().isEmpty())
        return saveAs();
    return saveTo(*current, current->document().path());
}

bool FontEditorWindow::saveAs()
{
    FontPage *current = currentPage();
    if (!current)
        return false;
    const QString name = current->document().displayName();
    QString path;
    if (m_setup.dialogs.saveFile)
        path = m_setup.dialogs.saveFile(name);
    else
        path =
            QFileDialog::getSaveFileName(this, tr("Save font"), name, tr("Font pictures (*.bmp)"));
    // An empty path is a cancelled dialog: false, without a message.
    return !path.isEmpty() && saveTo(*current, path);
}

bool FontEditorWindow::saveTo(FontPage &page, const QString &path)
{
    try {
        page.document().save(path);
    } catch (const FontOutputError &error) {
        // The message's closing period is dropped before the session gets it: "Cannot write file
        // a.bmp: disk full." is passed on as "Cannot write file a.bmp: disk full".
        std::string text = error.what();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        m_session->tellError(text);
        return false;
    }
    // Needed besides the modifiedChanged connection: an unchanged font saved under another name
    // gets a new display name while its modified state stays the same.
    pagesChanged();
    statusBar()->showMessage(tr("Saved %1").arg(path), 5000);
    return true;
}

// Any path that returns false leaves the tab, the page and its undo stack in place. On the way out
// the order matters: the stack leaves the group while the document still exists, then the tab
// goes, then the page with its document.
bool FontEditorWindow::closeFont(int index)
{
    FontPage *closing = page(index);
    if (!closing)
        return false;
    if (closing->document().modified()) {
        const QString name = closing->document().displayName();
        CloseAnswer answer = CloseAnswer::Cancel;
        if (m_setup.dialogs.askClose) {
            answer = m_setup.dialogs.askClose(name);
        } else {
            const auto button = QMessageBox::question(
                this, QString::fromStdString(m_setup.session.title),
                tr("%1 has unsaved changes. Save them?").arg(name),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
            // Whatever is neither Save nor Discard counts as Cancel, so dismissing the box loses
            // nothing.
            answer = button == QMessageBox::Save      ? CloseAnswer::Save
                     : button == QMessageBox::Discard ? CloseAnswer::Discard
                                                      : CloseAnswer::Cancel;
        }
        if (answer == CloseAnswer::Cancel)
            return false;
        if (answer == CloseAnswer::Save) {
            // save() works on the current tab, which need not be the one being closed, so that one
            // is brought to the front first.
            m_tabs->setCurrentIndex(index);
            if (!save())
                return false;
        }
    }
    m_undo->removeStack(&closing->document().undoStack());
    m_tabs->removeTab(index);
    delete closing;
    // The tabs behind the closed one have moved down by one, so their numbers and the preview's
    // fonts change.
    pagesChanged();
    return true;
}

// Goes from the last tab to the first, because closeFont() removes tab i and shifts those after
// it. Unmodified fonts are passed over here and deleted by the destructor. A refusal stops the
// close, unless endBySignal() ran meanwhile: m_ending then ends the loop and the window closes
// even though closeFont() returned false.
void FontEditorWindow::closeEvent(QCloseEvent *event)
{
    // A signal that comes while a question is open ends the run, whatever
    // the question's answer was.
    for (int i = m_tabs->count() - 1; i >= 0 && !m_ending; --i)
        if (page(i)->document().modified() && !closeFont(i) && !m_ending) {
            event->ignore();
            return;
        }
    // Reached only when the close is certain; after an ignored event the session must remain
    // usable.
    m_session->shutDown();
    // The source's pipeline and thread end with the window, not after it.
    if (m_videoFeed)
        m_videoFeed->stop();
    event->accept();
}

// The order is the point: unsaved fonts are written first, before any dialog is touched, so that
// nothing later can cost the operator's work. The signal's number makes no difference.
void FontEditorWindow::endBySignal(int)
{
    // A second signal, arriving while the first is being handled, changes nothing.
    if (m_ending)
        return;
    // Set before the dialogs are ended and before close(), because closeEvent() reads it to leave
    // out its questions.
    m_ending = true;
    // closeEvent() calls stop() again on the same feed, so stop() has to accept a second call.
    if (m_videoFeed)
        m_videoFeed->stop();
    const QString program = QString::fromStdString(m_setup.session.program);
    const QString folder =
        !m_setup.asideFolder.isEmpty()
            ? m_setup.asideFolder
            : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    auto tell = [this](const QString &line) {
        if (m_setup.tellTerminal)
            m_setup.tellTerminal(line);
        else
            printText(stderr, line + u'\n');
    };
    for (int i = 0; i < m_tabs->count(); ++i) {
        const FontDocument &doc = page(i)->document();
        if (!doc.modified())
            continue;
        // Each font has its own try, so one that cannot be written is reported as lost and the
        // rest are still set aside.
        try {
            tell(tr("%1: the unsaved changes to %2 are in %3")
                     .arg(program, doc.displayName(), doc.saveAside(folder)));
        } catch (const FontOutputError &error) {
            tell(tr("%1: the unsaved changes to %2 are lost: %3")
                     .arg(program, doc.displayName(), QString::fromStdString(error.what())));
        }
    }
    // A dialog's own loop ends with it; an upload's progress, cancelled,
    // stops the upload between two blocks. Closing one may delete another.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows) {
        // A progress dialog is a QDialog too, so it must be tested first to be cancelled rather
        // than rejected. A window deleted earlier in this loop has become a null pointer, fails
        // both casts and is skipped.
        if (auto *progress = qobject_cast<QProgressDialog *>(window.data()))
            progress->cancel();
        else if (auto *dialog = qobject_cast<QDialog *>(window.data());
                 dialog && dialog->isVisible())
            dialog->reject();
    }
    close();
}

// Copies glyphs by value into the window's own m_clipboard, not the system's. Later edits do not
// alter the copy, and it can be pasted into another tab.
void FontEditorWindow::copy()
{
    FontPage *current = currentPage();
    if (!current)
        return;
    m_clipboard.clear();
    const FontOverview &overview = current->overview();
    for (int code = overview.selectionFirst(); code <= overview.selectionLast(); ++code)
        m_clipboard.push_back(current->document().glyph(code));
    statusBar()->showMessage(tr("Copied %n character(s)", nullptr, int(m_clipboard.size())), 3000);
}

void FontEditorWindow::paste()
{
    FontPage *current = currentPage();
    if (!current || m_clipboard.empty())
        return;
    std::vector<std::pair<int, Glyph>> glyphs;
    int code = current->overview().current();
    // Stops at the end of the font instead of wrapping round: ten glyphs pasted at 250 fill 250 to
    // 255 with the first six, and the last four are dropped.
    for (const Glyph &glyph : m_clipboard) {
        if (code > 255)
            break;
        glyphs.emplace_back(code++, glyph);
    }
    current->document().change(tr("Paste"), glyphs);
}

void FontEditorWindow::changeSelection(GlyphChange change)
{
    FontPage *current = currentPage();
    if (!current)
        return;
    std::vector<std::pair<int, Glyph>> glyphs;
    const FontOverview &overview = current->overview();
    // The selection's last code is included, so a single selected character has first equal to
    // last. New glyphs are only collected here; the document changes in the one call below.
    for (int code = overview.selectionFirst(); code <= overview.selectionLast(); ++code)
        glyphs.emplace_back(code, changed(current->document().glyph(code), change));
    current->document().change(tr("Change characters"), glyphs);
}

// The other file is loaded completely before the current font is touched, so a cancelled or failed
// load leaves the font as it was.
void FontEditorWindow::importCharacters()
{
    FontPage *current = currentPage();
    if (!current)
        return;
    const FontOverview &overview = current->overview();
    const std::optional<ImportChoice> choice =
        m_setup.dialogs.chooseImport
            ? m_setup.dialogs.chooseImport(overview.selectionFirst(), overview.selectionLast())
            : ImportDialog::ask(overview.selectionFirst(), overview.selectionLast(), this);
    if (!choice)
        return;
    std::optional<LoadedFont> source;
    try {
        // No rows are given here, so a console font with glyphs taller than 12 rows leads to the
        // same question as in openFont().
        source = loadFont(choice->path, m_setup.codePage, consoleRows({}));
        if (!source)
            return;
    } catch (const FontOpenError &error) {
        if (error.error())
            m_session->tellError(error.what());
        else
            m_session->tellPlain(error.what());
        return;
    }
    std::vector<std::pair<int, Glyph>> glyphs;
    for (int code = choice->first; code <= choice->last; ++code) {
        // Keeps the distance from the first character: 65 to 90 imported at 97 land on 97 to 122.
        // Codes past the end are left out: 0 to 31 imported at 240 stop after source character 15,
        // which lands on 255.
        const int to = choice->to + code - choice->first;
        if (to > 255)
            break;
        glyphs.emplace_back(to, glyphOf(source->font, code));
    }
    current->document().change(tr("Import characters"), glyphs);
}

void FontEditorWindow::setPort(const QString &port)
{
    // Only the listed names are matched without regard to case or outer spaces, so " com1" selects
    // COM1. Other text goes into the box unchanged, as device paths can depend on case.
    const int item = m_port->findData(port.trimmed().toUpper());
    if (item >= 0)
        m_port->setCurrentIndex(item);
    else
        m_port->setCurrentText(port);
}

QString FontEditorWindow::port() const
{
    const QString text = m_port->currentText().trimmed();
    // Goes by the text, not the current index, because the box can be typed in. "COM1
    // (/dev/ttyUSB0)" is a list entry and gives "COM1"; a typed "/dev/ttyUSB1" is not and is
    // returned itself.
    const int item = m_port->findText(text);
    return item >= 0 ? m_port->itemData(item).toString() : text;
}

FontUploadResult FontEditorWindow::upload(int fontIndex)
{
    FontPage *current = currentPage();
    if (!current)
        return {Outcome::failed(Outcome::Kind::Refused, "no font is open"), 0};
    // Set anew for each upload, so the choice now in the box counts.
    m_session->setPortName(port().toStdString());
    // Taken from the document in memory, not from its file, so unsaved changes are uploaded and a
    // font never saved can be sent too.
    const FontPicture picture = FontPicture::fromImage(current->document().picture());
    const FontUploadResult result =
        uploadWithProgress(*m_session, this, picture, fontIndex, current->document().displayName(),
                           m_setup.pause ? m_setup.pause : FontUploadPause(pauseWithEvents));
    // Only success is shown in the status bar; the caller gets the outcome either way.
    if (result.outcome.ok())
        statusBar()->showMessage(tr("%1 uploaded as font %2 to %3")
                                     .arg(current->document().displayName())
                                     .arg(fontIndex + 1)
                                     .arg(port()),
                                 5000);
    return result;
}

} // namespace lumaport::fonts
