#include "main_window.h"

#include "AboutText.h"
#include "WriteWait.h"
#include "app/CommandColumnPlaces.h"
#include "base/Messages.h"
#include "chip/CommandTable.h"
#include "chip/FontUpload.h"
#include "core/DeviceAwayText.h"
#include "serial/CodeString.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>

#include <cstdio>
#include <exception>
#include <utility>

namespace lumaport {

namespace {

// Each control's place in its parent's tab order, as the form lays it out; the
// command handlers pair a button with its code field through it.
const char *const kTabPosition = "TabOrder";
// The font index of a font button.
const char *const kTag = "Tag";

template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *text, int left, int top, int width,
                  int height, bool greyed, bool centred)
{
    auto *label =
        place(new QLabel(QString::fromLatin1(text), parent), name, left, top, width, height);
    label->setEnabled(!greyed);
    label->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, const QString &text, int left, int top,
                    int width, int height)
{
    auto *edit = place(new QLineEdit(text, parent), name, left, top, width, height);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, int left,
                        int top, int width, int height)
{
    auto *button = place(new QPushButton(caption, parent), name, left, top, width, height);
    button->setAutoDefault(false);
    return button;
}

std::string toEightBit(const QString &text)
{
    // One byte per character; a character outside Latin-1 becomes '?'.
    return text.toLatin1().toStdString();
}

} // namespace

namespace {

SessionSetup withWrites(
    SessionSetup setup,
    std::function<void(std::chrono::milliseconds, const std::function<void()> &)> whileWriting)
{
    setup.whileWriting = std::move(whileWriting);
    return setup;
}

} // namespace

TForm1::TForm1(SessionSetup setup, QWidget *parent)
    : QWidget(parent),
      m_session(std::make_unique<BenchSession>(withWrites(
          std::move(setup),
          [this](std::chrono::milliseconds onTheLine, const std::function<void()> &write) {
              spendWrite(onTheLine, write);
          }))),
      m_received(m_session->messages())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Lumaprobe"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(467, 443);
    createControls();
    setTabOrder();
    wireHandlers();
    m_writeWait = new WriteWait(*this, *Button3);
    m_chooseFile = [this](const QString &previous) {
        QFileDialog dialog(this, QStringLiteral("Select Font File to load"));
        dialog.setNameFilter(QString::fromUtf8("Файлы *.bmp (*.bmp)"));
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (!previous.isEmpty())
            dialog.selectFile(previous);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    };
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
}

TForm1::~TForm1()
{
    // Ends a running reader before what it appends to goes away; the pane
    // goes before the data it shows.
    m_session.reset();
    delete Memo1;
    Memo1 = nullptr;
}

void TForm1::createControls()
{
    Label1 = makeLabel(this, "Label1", "User string:", 10, 2, 66, 13, true, false);
    Edit1 = makeEdit(this, "Edit1", QStringLiteral("Hello! "), 10, 15, 179, 21);
    Button23 = makeButton(this, "Button23", QStringLiteral("Send"), 189, 16, 40, 21);

    Label2 = makeLabel(this, "Label2", "Port:", 276, 2, 44, 13, true, true);
    ComboBox1 = place(new QComboBox(this), "ComboBox1", 262, 16, 75, 21);
    ComboBox1->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    ComboBox1->setEditable(false);
    ComboBox1->setBackgroundRole(QPalette::Button);

    Button2 = makeButton(this, "Button2", QStringLiteral("Start"), 340, 16, 47, 21);
    Button3 = makeButton(this, "Button3", QStringLiteral("Stop"), 392, 16, 44, 20);
    Button3->setEnabled(false);
    Button1 = makeButton(this, "Button1", QStringLiteral("?"), 441, 16, 15, 19);

    Memo2 = place(new QPlainTextEdit(this), "Memo2", 190, 102, 25, 26);
    {
        QString text;
        for (const auto &line : aboutHolderLines())
            text += QString::fromLatin1(line.data(), qsizetype(line.size())) + QLatin1Char('\n');
        Memo2->setPlainText(text);
    }
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo2->setEnabled(false);
    Memo2->hide();

    // The code column lists its label before its fields: field of row p is
    // child p + 1.
    Panel1 = place(new QWidget(this), "Panel1", 4, 39, 57, 403);
    Panel2 = place(new QWidget(this), "Panel2", 60, 39, 129, 404);
    Label3 = makeLabel(Panel1, "Label3", "Code:", 11, -1, 42, 13, true, true);
    Label4 = makeLabel(Panel2, "Label4", "Command:", 29, -1, 63, 13, true, true);
    for (std::size_t row = 0; row < kCommandRows.size(); ++row) {
        const CommandRow &command = kCommandRows[row];
        const CommandRowPlace &place = kCommandRowPlaces[row];
        const QByteArray editName = "Edit" + QByteArray::number(int(row) + 2);
        const QByteArray buttonName = "Button" + QByteArray::number(int(row) + 4);
        Codes[row] = makeEdit(
            Panel1, editName.constData(),
            QString::fromLatin1(command.defaultCode.data(), qsizetype(command.defaultCode.size())),
            4, place.top, 50, 21);
        Codes[row]->setProperty(kTabPosition, int(row));
        Commands[row] = makeButton(
            Panel2, buttonName.constData(),
            QString::fromLatin1(command.caption.data(), qsizetype(command.caption.size())), 4,
            place.top, 120, place.buttonHeight);
        Commands[row]->setProperty(kTabPosition, int(row));
    }

    Label5 = makeLabel(this, "Label5", "x", 186, 58, 23, 13, false, true);
    Edit21 = makeEdit(this, "Edit21", QStringLiteral("3"), 189, 73, 24, 21);
    Label6 = makeLabel(this, "Label6", "y", 215, 58, 23, 13, false, true);
    Edit22 = makeEdit(this, "Edit22", QStringLiteral("3"), 216, 73, 25, 21);
    Label7 = makeLabel(this, "Label7", "pos.", 189, 366, 23, 13, false, true);
    Edit23 = makeEdit(this, "Edit23", QStringLiteral("16"), 189, 380, 24, 21);

    for (int font = 0; font < 3; ++font) {
        const QByteArray name = "Button" + QByteArray::number(24 + font);
        FontButtons[font] =
            makeButton(this, name.constData(), QStringLiteral("Load Font%1..").arg(font + 1), 188,
                       152 + 20 * font, 69, 21);
        FontButtons[font]->setProperty(kTag, font);
    }
    Image1 = place(new QLabel(this), "Image1", 208, 268, 33, 25);
    Image1->hide();

    // The received-data pane shows the history, held compactly, and lays out
    // only the rows in view: a chip left talking all day costs about a byte a
    // byte.
    Memo1 = place(new ReceivedView(m_received, this), "Memo1", 260, 42, 202, 398);
    // The pane's "Reconnect when the device returns" is the session's
    // reconnect mode.
    connect(Memo1, &ReceivedView::reconnectChanged, this,
            [this](bool on) { guarded([&] { m_session->setReconnect(on); }); });
}

void TForm1::setTabOrder()
{
    // Port selector, about button, user string, Start, pane, Stop, x, y, pos,
    // the code column, the command column, Send, the font buttons. (The about
    // holder, position 1, is hidden and takes no focus.)
    QList<QWidget *> chain{ComboBox1, Button1, Edit1,  Button2, Memo1,
                           Button3,   Edit21,  Edit22, Edit23};
    for (auto *edit : Codes)
        chain << edit;
    for (auto *button : Commands)
        chain << button;
    chain << Button23;
    for (auto *button : FontButtons)
        chain << button;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void TForm1::guarded(const std::function<void()> &handler)
{
    // Errors stop at the handler: Qt's event loop does not carry exceptions.
    try {
        handler();
    } catch (const std::exception &error) {
        m_session->tellError(error.what());
    } catch (...) {
        m_session->tellError("Unknown error");
    }
}

void TForm1::wireHandlers()
{
    auto on = [this](QPushButton *button, void (TForm1::*handler)(QObject *)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { guarded([&] { (this->*handler)(button); }); });
    };
    auto onPlain = [this](QPushButton *button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    connect(ComboBox1, &QComboBox::activated, this,
            [this] { guarded([&] { ComboBox1Change(); }); });
    onPlain(Button1, &TForm1::Button1Click);
    onPlain(Button23, &TForm1::Button23Click);
    onPlain(Button2, &TForm1::Button2Click);
    onPlain(Button3, &TForm1::Button3Click);
    for (std::size_t row = 0; row < kCommandRows.size(); ++row) {
        switch (kCommandRows[row].params) {
        case CommandParams::CursorXY:
            on(Commands[row], &TForm1::Button5Click);
            break;
        case CommandParams::VerticalPos:
            on(Commands[row], &TForm1::Button20Click);
            break;
        case CommandParams::None:
            on(Commands[row], &TForm1::Button4Click);
            break;
        }
    }
    for (auto *button : FontButtons)
        on(button, &TForm1::Button24Click);
    // The tooltips follow every field a command's bytes come from.
    for (std::size_t row = 0; row < kCommandRows.size(); ++row) {
        auto update = [this, row] { showBytesToSend(int(row)); };
        connect(Codes[row], &QLineEdit::textChanged, this, update);
        if (kCommandRows[row].params == CommandParams::CursorXY) {
            connect(Edit21, &QLineEdit::textChanged, this, update);
            connect(Edit22, &QLineEdit::textChanged, this, update);
        } else if (kCommandRows[row].params == CommandParams::VerticalPos) {
            connect(Edit23, &QLineEdit::textChanged, this, update);
        }
        update();
    }
}

std::string TForm1::codeStringFor(int row) const
{
    const CommandRow &command = kCommandRows[std::size_t(row)];
    return commandCodeString(command.params, toEightBit(Codes[std::size_t(row)]->text()),
                             toEightBit(Edit21->text()), toEightBit(Edit22->text()),
                             toEightBit(Edit23->text()));
}

void TForm1::showBytesToSend(int row)
{
    // What the lenient encoding makes of the text: "27 67" is one byte, CF.
    const EncodedCodeString encoded = encodeCodeString(codeStringFor(row));
    const QString bytes =
        encoded.tooLong
            ? QStringLiteral("more than %1 bytes: too long to send").arg(kCodeStringCapacity)
        : encoded.bytes.empty() ? QStringLiteral("no bytes")
                                : QString::fromLatin1(hexPairs(encoded.bytes));
    Codes[std::size_t(row)]->setToolTip(QStringLiteral("Sends: ") + bytes);
}

void TForm1::spendWrite(std::chrono::milliseconds onTheLine, const std::function<void()> &write)
{
    if (m_writeWait)
        m_writeWait->run(onTheLine, write);
    else
        write();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    guarded([&] { FormClose(); });
    event->accept();
}

void TForm1::ComboBox1Change()
{
    // Fixed names, not the item texts. An open port keeps its device until it
    // closes; the selector is disabled while the receiver holds it.
    const std::string wanted = ComboBox1->currentIndex() == 0 ? "COM1" : "COM2";
    if (m_session->PortName() != wanted)
        m_session->setPortName(wanted);
}

void TForm1::Button1Click()
{
    std::string line = storedAboutLine();
    unscrambleAboutLine(line);
    QTextBlock first = Memo2->document()->firstBlock();
    QTextCursor cursor(first);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromLatin1(line.data(), qsizetype(line.size())));

    std::string message;
    for (QTextBlock block = Memo2->document()->firstBlock(); block.isValid();
         block = block.next()) {
        if (!block.next().isValid() && block.text().isEmpty())
            break; // the holder's text ends with a line break
        message += toEightBit(block.text()) + "\r\n";
    }
    m_session->tellPlain(message);
}

void TForm1::Button23Click()
{
    m_session->sendBytes(toEightBit(Edit1->text()));
}

QLineEdit *TForm1::codeFieldFor(QObject *button) const
{
    const int p = button->property(kTabPosition).toInt();
    const auto children = Panel1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return qobject_cast<QLineEdit *>(children.value(p + 1));
}

void TForm1::Button4Click(QObject *Sender)
{
    m_session->SendCodeString(toEightBit(codeFieldFor(Sender)->text()));
}

void TForm1::Button5Click(QObject *Sender)
{
    m_session->SendCodeString(
        commandCodeString(CommandParams::CursorXY, toEightBit(codeFieldFor(Sender)->text()),
                          toEightBit(Edit21->text()), toEightBit(Edit22->text()), {}));
}

void TForm1::Button20Click(QObject *Sender)
{
    m_session->SendCodeString(commandCodeString(CommandParams::VerticalPos,
                                                toEightBit(codeFieldFor(Sender)->text()), {}, {},
                                                toEightBit(Edit23->text())));
}

void TForm1::Button2Click()
{
    if (!m_session->startReceiving(*this).ok())
        return;
    ComboBox1->setEnabled(false);
    Button2->setEnabled(false);
    Button3->setEnabled(true);
}

void TForm1::Button3Click()
{
    m_session->stopReceiving();
    showReceiverIdle();
}

void TForm1::showReceiverIdle()
{
    Button2->setEnabled(true);
    Button3->setEnabled(false);
    ComboBox1->setEnabled(true);
}

void TForm1::takeReceivedBytes(ReceivedRun run)
{
    guarded([&] {
        // In the history (and a capture file) at once, with the time the run
        // came; the pane draws it with its next frame, the caret behind it.
        m_received.appendReceived(run.bytes, run.msecsSinceEpoch);
    });
}

void TForm1::receivingFailed()
{
    // The session has closed the port and tells the operator next.
    showReceiverIdle();
}

void TForm1::deviceGone(std::int64_t msecsSinceEpoch)
{
    // Still receiving: Start, Stop and the port selector stay as they are.
    // The pane marks the gap after the bytes taken so far; it is no text.
    m_received.history().addDeviceEvent(msecsSinceEpoch,
                                        QString::fromStdString(deviceGoneText(msecsSinceEpoch)));
}

void TForm1::deviceBack(std::int64_t msecsSinceEpoch, std::int64_t goneForMsecs)
{
    m_received.history().addDeviceEvent(msecsSinceEpoch,
                                        QString::fromStdString(deviceBackText(goneForMsecs)));
}

void TForm1::replugMayDiffer(const std::string &text, std::int64_t msecsSinceEpoch)
{
    // Said where the gone and back marks will be, and to whoever started the
    // window, as lumaport-cli says it. Every run taken so far is in the
    // history already.
    m_received.history().addDeviceEvent(msecsSinceEpoch, QString::fromStdString(text));
    std::fprintf(stderr, "%s: %s\n", m_session->setup().program.c_str(), text.c_str());
}

void TForm1::Button24Click(QObject *Sender)
{
    auto *button = qobject_cast<QPushButton *>(Sender);
    const int fontIndex = Sender->property(kTag).toInt();
    const QString path = m_chooseFile(m_lastFontFile);
    if (path.isEmpty())
        return;
    m_lastFontFile = path;
    // A file that cannot be loaded throws: the error display tells the
    // operator, and the holder keeps the picture it had.
    m_heldPicture = loadFontPicture(path);
    if (const std::string complaint = fontPictureSizeComplaint(m_heldPicture); !complaint.empty()) {
        m_session->tellPlain(complaint);
        return;
    }
    // The upload holds the UI thread for about five seconds: only these
    // explicit repaints reach the screen meanwhile, as long as the chip takes
    // the blocks. A block that waits for the device lets the window repaint
    // and take Stop or a close, which end the upload (WriteWait.h).
    const QString caption = button->text();
    struct Restore
    {
        QPushButton *button;
        QString caption;
        ~Restore() { button->setText(caption); }
    } restore{button, caption};
    repaint();
    // The first failed packet ends the upload, told once.
    m_session->uploadFont(m_heldPicture, fontIndex, [button](int percent) {
        button->setText(QString::number(percent) + QLatin1Char('%'));
        button->repaint();
    });
}

void TForm1::FormClose()
{
    // The reader, if any, wakes up, finds its port closed and ends; the
    // destructor waits for it.
    m_session->shutDown();
}

} // namespace lumaport
