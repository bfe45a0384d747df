// The window with a pseudo-terminal as COM1, offscreen.
#include "app/RunEnd.h"
#include "app/Startup.h"
#include "app/main_window.h"
#include "app/pane/ReceivedMonitor.h"
#include "dialogs/DialogPresenter.h"
#include "history/ReceivedHistory.h"
#include "program/StopSignals.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/WindowHelpers.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {
const std::string kBusyOrAbsent = "COM port is busy or absent.\n\rTry other port.";

// The command column as the window has always shown it, written out here
// rather than read from the tables the window is built from: each row's top
// in its panels, its button's height and caption, its default code, and the
// bytes its button sends with the parameter fields' defaults (x 3, y 3,
// pos 16).
struct ExpectedRow
{
    int top;
    int buttonHeight;
    const char *caption;
    const char *code;
    const char *bytes; // in hex
};
const ExpectedRow kExpectedRows[] = {
    {15, 19, "Clear Screen", "27,67", "1b43"},
    {34, 20, "Set Cursor Position", "27,83", "1b530303"},
    {54, 21, "Set Cursor Home", "27,72", "1b48"},
    {75, 19, "Show Cursor", "27,84", "1b54"},
    {94, 21, "Hide Cursor", "27,70", "1b46"},
    {115, 20, "Select Font1", "27,49", "1b31"},
    {135, 19, "Select Font2", "27,50", "1b32"},
    {154, 21, "Select Font3", "27,51", "1b33"},
    {183, 19, "Show version info", "27,42", "1b2a"},
    {202, 21, "Get Device ID", "27,63", "1b3f"},
    {223, 19, "Screen ON", "27,43", "1b2b"},
    {242, 20, "Screen OFF", "27,45", "1b2d"},
    {262, 21, "Normal Mode", "27,46", "1b2e"},
    {283, 19, "Inverted Mode", "27,33", "1b21"},
    {302, 21, "PAL/SECAM Mode", "27,62", "1b3e"},
    {323, 20, "NTSC Mode", "27,60", "1b3c"},
    {343, 19, "Set Vertical Position", "27,86", "1b5610"},
    {362, 21, "Save current state", "27,94", "1b5e"},
    {383, 19, "Restore saved state", "27,95", "1b5f"},
};
} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<PtyPair> m_com1;
    std::unique_ptr<PtyPair> m_com2;
    std::unique_ptr<MessageRecorder> m_messages;
    // Holds a plain pointer to the recorder and uses the devices of both terminals, so it has to
    // go before them. Being declared last, it is also destroyed first if cleanup never ran.
    std::unique_ptr<TForm1> m_form;

    QPushButton *commandButton(const QString &caption) const
    {
        // The qualified name is needed: unqualified, it would find this member and not the helper.
        return test::commandButton(*m_form, caption);
    }

private slots:
    void init()
    {
        m_com1 = std::make_unique<PtyPair>();
        m_com2 = std::make_unique<PtyPair>();
        m_messages = std::make_unique<MessageRecorder>();
        // The order of the devices gives the ports their names: the first is COM1, the second
        // COM2.
        m_form = std::make_unique<TForm1>(SessionSetup{
            .messages = m_messages.get(), .devices = {m_com1->slavePath(), m_com2->slavePath()}});
    }
    void cleanup()
    {
        // The window goes first, while the recorder and the terminals it uses still exist.
        m_form.reset();
        m_messages.reset();
        m_com1.reset();
        m_com2.reset();
    }

    void startsOnCom1()
    {
        QCOMPARE(m_form->session().PortName(), std::string("COM1"));
        QCOMPARE(m_form->ComboBox1->currentIndex(), 0);
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        auto row = [](const char *name, const char *parent, QRect g, const char *text,
                      bool enabled = true) {
            QTest::newRow(name) << name << parent << g << QString::fromUtf8(text) << enabled;
        };
        row("Label1", "Form1", {10, 2, 66, 13}, "User string:", false);
        row("Edit1", "Form1", {10, 15, 179, 21}, "Hello! ");
        row("Button23", "Form1", {189, 16, 40, 21}, "Send");
        row("Label2", "Form1", {276, 2, 44, 13}, "Port:", false);
        row("ComboBox1", "Form1", {262, 16, 75, 21}, "COM1");
        row("Button2", "Form1", {340, 16, 47, 21}, "Start");
        row("Button3", "Form1", {392, 16, 44, 20}, "Stop", false);
        row("Button1", "Form1", {441, 16, 15, 19}, "?");
        row("Memo2", "Form1", {190, 102, 25, 26}, "", false);
        row("Memo1", "Form1", {260, 42, 202, 398}, "Received data:\n\n");
        row("Panel1", "Form1", {4, 39, 57, 403}, "");
        row("Panel2", "Form1", {60, 39, 129, 404}, "");
        row("Label3", "Panel1", {11, -1, 42, 13}, "Code:", false);
        row("Label4", "Panel2", {29, -1, 63, 13}, "Command:", false);
        row("Label5", "Form1", {186, 58, 23, 13}, "x");
        row("Edit21", "Form1", {189, 73, 24, 21}, "3");
        row("Label6", "Form1", {215, 58, 23, 13}, "y");
        row("Edit22", "Form1", {216, 73, 25, 21}, "3");
        row("Label7", "Form1", {189, 366, 23, 13}, "pos.");
        row("Edit23", "Form1", {189, 380, 24, 21}, "16");
        row("Button24", "Form1", {188, 152, 69, 21}, "Load Font1..");
        row("Button25", "Form1", {188, 172, 69, 21}, "Load Font2..");
        row("Button26", "Form1", {188, 192, 69, 21}, "Load Font3..");
        row("Image1", "Form1", {208, 268, 33, 25}, "");
        int i = 0;
        for (const ExpectedRow &r : kExpectedRows) {
            const QByteArray edit = "Edit" + QByteArray::number(i + 2);
            const QByteArray button = "Button" + QByteArray::number(i + 4);
            QTest::newRow(edit.constData()) << QString(edit) << "Panel1" << QRect(4, r.top, 50, 21)
                                            << QString::fromLatin1(r.code) << true;
            QTest::newRow(button.constData())
                << QString(button) << "Panel2" << QRect(4, r.top, 120, r.buttonHeight)
                << QString::fromLatin1(r.caption) << true;
            ++i;
        }
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Lumaprobe"));
        QCOMPARE(m_form->size(), QSize(467, 443));
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));

        auto *w = m_form->findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->isEnabled(), enabled);
        QString actual;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            actual = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            actual = l->text();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            actual = e->text();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            actual = c->currentText();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w); m && name != "Memo2")
            actual = m->toPlainText();
        else if (auto *r = qobject_cast<ReceivedView *>(w))
            actual = r->toPlainText();
        QCOMPARE(actual, text);
    }

    void hiddenHoldersAndSelector()
    {
        // Children of a window that is not shown all count as invisible, so without this the two
        // checks below would pass for any widget.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY(!m_form->Memo2->isVisible());
        QVERIFY(!m_form->Image1->isVisible());
        QCOMPARE(m_form->ComboBox1->count(), 2);
        QCOMPARE(m_form->ComboBox1->itemText(1), QStringLiteral("COM2"));
        QVERIFY(!m_form->ComboBox1->isEditable());
    }

    void tabWalksTheGivenOrder()
    {
        m_form->show();
        // Without an active window there is no focus widget, and the walk below would use a null
        // pointer.
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // The walk starts at the port selector. A disabled widget is passed over by Tab, so
        // enabling Stop at startup would change this list.
        QStringList expected{"ComboBox1", "Button1", "Edit1",  "Button2",
                             "Memo1",     "Edit21",  "Edit22", "Edit23"}; // Stop is disabled
        for (int i = 2; i <= 20; ++i)
            expected << QStringLiteral("Edit%1").arg(i);
        for (int i = 4; i <= 22; ++i)
            expected << QStringLiteral("Button%1").arg(i);
        // The selector stands at the end again to prove that the chain closes on itself.
        expected << "Button23"
                 << "Button24"
                 << "Button25"
                 << "Button26"
                 << "ComboBox1";
        m_form->ComboBox1->setFocus();
        QStringList walked{QApplication::focusWidget()->objectName()};
        // Starts at 1 because the starting widget is already in the list: 51 names take 50 presses
        // of Tab.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, expected);
        // A text pane could take Tab as input; here it has to pass the focus on and leave the text
        // as it was.
        QVERIFY(!m_form->Memo1->toPlainText().contains(QLatin1Char('\t')));
    }

    void commandButtonsSendTheirDefaults_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("bytes");
        int row = 0;
        for (const ExpectedRow &r : kExpectedRows)
            QTest::newRow(r.caption) << row++ << QByteArray::fromHex(r.bytes);
    }
    void commandButtonsSendTheirDefaults()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, bytes);
        QTest::mouseClick(m_form->Commands[row], Qt::LeftButton);
        QCOMPARE(m_com1->readExactly(bytes.size()), bytes);
        QCOMPARE(m_com1->readAvailable(30), QByteArray());
        QVERIFY(!m_form->session().portOpen());
        QVERIFY(m_messages->messages.empty());
    }

    void editedFieldsChangeOnlyTheirCommand_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("bytes");
        // Codes are written in decimal: 27, 49 and 0 go out as 1b 31 00. The zero is a byte like
        // the others and does not end the command.
        QTest::newRow("row 5 code edited") << "Edit7"
                                           << "27,49,0"
                                           << "Select Font1" << QByteArray::fromHex("1b3100");
        // The same edit as above, but the neighbouring button is pressed and must still send its
        // default.
        QTest::newRow("row 5 edit leaves row 6 alone")
            << "Edit7"
            << "27,49,0"
            << "Select Font2" << QByteArray::fromHex("1b32");
        // The zero holds the place of x, so that the 03 of y is not taken for it.
        QTest::newRow("x cleared sends a zero in its place")
            << "Edit21"
            << ""
            << "Set Cursor Position" << QByteArray::fromHex("1b530003");
        // Nothing follows y, so there is no place to hold and the command is simply one byte
        // shorter.
        QTest::newRow("y cleared adds no byte")
            << "Edit22"
            << ""
            << "Set Cursor Position" << QByteArray::fromHex("1b5303");
        QTest::newRow("pos cleared adds no byte")
            << "Edit23"
            << ""
            << "Set Vertical Position" << QByteArray::fromHex("1b56");
        // Only the low byte is sent: 300 - 256 = 44, which is 2c.
        QTest::newRow("x above 255 wraps")
            << "Edit21"
            << "300"
            << "Set Cursor Position" << QByteArray::fromHex("1b532c03");
        // A parameter field is read as a list like a code field, so 1,2 gives 01 02 and y follows
        // as a third byte.
        QTest::newRow("x holding two values gives two bytes")
            << "Edit21"
            << "1,2"
            << "Set Cursor Position" << QByteArray::fromHex("1b53010203");
    }
    void editedFieldsChangeOnlyTheirCommand()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QByteArray, bytes);
        m_form->findChild<QLineEdit *>(field)->setText(value);
        QTest::mouseClick(commandButton(button), Qt::LeftButton);
        QCOMPARE(m_com1->readExactly(bytes.size()), bytes);
        // The cleared rows depend on this: a byte sent where none is due would only show up here.
        QCOMPARE(m_com1->readAvailable(30), QByteArray());
    }

    // The two rules for a cleared field together: x leaves its zero and y leaves nothing, so 1b 53
    // 00 is all that goes out.
    void bothParametersCleared()
    {
        m_form->Edit21->clear();
        m_form->Edit22->clear();
        QTest::mouseClick(commandButton("Set Cursor Position"), Qt::LeftButton);
        // Takes whatever comes instead of a fixed count, so one comparison finds both a lacking
        // and a surplus byte.
        QCOMPARE(m_com1->readAvailable(100), QByteArray::fromHex("1b5300"));
    }

    void userString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("default") << "Hello! " << QByteArray::fromHex("48656c6c6f2120");
        // é is e9 and ± is b1, one byte each; as UTF-8 both would take two.
        QTest::newRow("latin-1 goes out as one byte each")
            << QString::fromUtf8("café ±") << QByteArray::fromHex("636166e920b1");
        // The euro sign has no Latin-1 code. It becomes a single question mark, so the length in
        // characters is kept.
        QTest::newRow("outside latin-1 becomes ?") << QString::fromUtf8("a€b") << QByteArray("a?b");
    }
    void userString()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        m_form->Edit1->setText(text);
        QTest::mouseClick(m_form->Button23, Qt::LeftButton);
        QCOMPARE(m_com1->readAvailable(100), bytes);
        QVERIFY(!m_form->session().portOpen());
    }

    void portSelection()
    {
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user, so it is emitted by hand.
        auto choose = [&](int index) {
            m_form->ComboBox1->setCurrentIndex(index);
            emit m_form->ComboBox1->activated(index);
        };
        choose(1);
        QCOMPARE(m_form->session().PortName(), std::string("COM2"));
        QTest::mouseClick(m_form->Button23, Qt::LeftButton);
        QCOMPARE(m_com2->readAvailable(100), QByteArray("Hello! "));
        QCOMPARE(m_com1->readAvailable(30), QByteArray());
        // Choosing the port already in use must leave it in use.
        choose(1);
        QCOMPARE(m_form->session().PortName(), std::string("COM2"));
        choose(0);
        QCOMPARE(m_form->session().PortName(), std::string("COM1"));
        QTest::mouseClick(m_form->Button23, Qt::LeftButton);
        QCOMPARE(m_com1->readAvailable(100), QByteArray("Hello! "));
    }

    void absentPortOneMessagePerClick()
    {
        // The new window is built before the old one is destroyed. Both report to the same
        // recorder, which is still empty at this point.
        m_form = std::make_unique<TForm1>(
            SessionSetup{.messages = m_messages.get(), .devices = {"/nonexistent/ttyS9", {}}});
        QTest::mouseClick(commandButton("Clear Screen"), Qt::LeftButton);
        QTest::mouseClick(m_form->Button23, Qt::LeftButton);
        // One message for each click: a failure to open is neither repeated within a click nor
        // silenced after the first.
        QCOMPARE(m_messages->messages.size(), size_t(2));
        for (const auto &m : m_messages->messages) {
            QCOMPARE(m.text, kBusyOrAbsent);
            QCOMPARE(m.caption, std::string("Problem"));
        }
        QVERIFY(!m_form->session().portOpen());
        // Start stays available, so the user can choose another port and try again.
        QVERIFY(m_form->Button2->isEnabled());
    }

    void aboutIsTheSameEveryClick()
    {
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
        QCOMPARE(m_messages->messages.size(), size_t(2));
        const std::string text = m_messages->messages[0].text;
        QCOMPARE(m_messages->messages[1].text, text);
        QCOMPARE(m_messages->messages[0].kind, MessageKind::Plain);
        const std::string tail = "\r\n\r\nWorks with ZQ4800 series of Video Chip.\r\n"
                                 "Sends and receives data via COM port.\r\n";
        // Finding the name at position 0 is a test for how the text starts.
        QVERIFY(text.rfind("Lumaport", 0) == 0);
        QCOMPARE(text.substr(text.size() - tail.size()), tail);
        // The tail alone has four line feeds: two around the blank line and one after each
        // sentence. So the part before it has to be a single line.
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), 4);

        // The first line never stands in clear in the program.
        QFile exe(QStringLiteral(LUMAPORT_EXE));
        QVERIFY(exe.open(QIODevice::ReadOnly));
        // The first line runs up to the first carriage return, the one that opens the tail.
        const QByteArray firstLine = QByteArray::fromStdString(text.substr(0, text.find('\r')));
        QVERIFY(!exe.readAll().contains(firstLine));
    }

    void startupErrorIsShownAndEndsWithZero()
    {
        // The window is made by a function passed in, so that an exception thrown while making it
        // is caught and told by the code under test.
        const int code = runMainWindow(
            []() -> std::unique_ptr<QWidget> {
                throw std::runtime_error("Cannot create the window");
            },
            *m_messages, "Lumaport");
        QCOMPARE(code, 0);
        QCOMPARE(m_messages->messages.size(), size_t(1));
        QCOMPARE(m_messages->messages[0].kind, MessageKind::Error);
        // The full stop is added to the exception's text, which has none.
        QCOMPARE(m_messages->messages[0].text, std::string("Cannot create the window."));
    }

    // A port shared with other programs is left as it was found, by a send
    // and by Start and Stop.
    void theDeviceKeepsItsOwnSettings()
    {
        // These settings differ from the ones used for receiving in speed, echo and line mode, so
        // a port that was not put back cannot pass for one that was.
        termios odd = m_com1->slaveSettings();
        cfsetispeed(&odd, B57600);
        cfsetospeed(&odd, B57600);
        odd.c_lflag |= ECHO | ICANON;
        m_com1->setSlaveSettings(odd);
        // Read back instead of reusing what was asked for, since the terminal may not take over
        // every setting as given.
        const termios before = m_com1->slaveSettings();
        QTest::mouseClick(m_form->Commands[0], Qt::LeftButton);
        QCOMPARE(m_com1->readExactly(2), QByteArray::fromHex("1b43"));
        QVERIFY(sameTerminalSettings(m_com1->slaveSettings(), before));
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
        QVERIFY(m_form->session().portOpen());
        // Makes sure the unusual speed was really taken; otherwise the comparisons with the
        // settings found would prove little.
        QCOMPARE(cfgetospeed(&odd), cfgetospeed(&before));
        const termios receiving = m_com1->slaveSettings();
        // While receiving, the port runs at its own 9600, so there is something to put back at
        // Stop.
        QCOMPARE(cfgetospeed(&receiving), speed_t(B9600));
        QTest::mouseClick(m_form->Button3, Qt::LeftButton);
        QVERIFY(!m_form->session().portOpen());
        QVERIFY(sameTerminalSettings(m_com1->slaveSettings(), before));
        QVERIFY(m_messages->messages.empty());
    }

    // Each code field shows the bytes its button will send, as the field's
    // text is read: "27 67" is one byte, CF.
    void codeFieldsShowTheirBytes()
    {
        QLineEdit *clear = m_form->Codes[0];
        QCOMPARE(clear->toolTip(), QStringLiteral("Sends: 1B 43"));
        clear->setText(QStringLiteral("27 67"));
        QCOMPARE(clear->toolTip(), QStringLiteral("Sends: CF"));
        clear->clear();
        QCOMPARE(clear->toolTip(), QStringLiteral("Sends: no bytes"));
        // A row with parameters follows its parameter fields too.
        QLineEdit *cursor = m_form->Codes[1]; // Set Cursor Position
        QCOMPARE(cursor->toolTip(), QStringLiteral("Sends: 1B 53 03 03"));
        m_form->Edit22->setText(QStringLiteral("300"));
        QCOMPARE(cursor->toolTip(), QStringLiteral("Sends: 1B 53 03 2C"));
    }

    // A closed terminal, Ctrl+C, QUIT, TERM or PIPE close the window as its
    // close button does: the port is put back as it was found and let go.
    void aStopSignalClosesTheWindowAndLeavesThePortAsFound_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("HUP") << SIGHUP;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("QUIT") << SIGQUIT;
        QTest::newRow("TERM") << SIGTERM;
        // Not ended on the spot, the port left exclusive and raw.
        QTest::newRow("PIPE") << SIGPIPE;
    }
    void aStopSignalClosesTheWindowAndLeavesThePortAsFound()
    {
        QFETCH(int, sig);
        const termios before = m_com1->slaveSettings();
        StopSignals stopSignals(StopSignals::Set::EndOfWindowSession);
        // The window is closed through its ordinary close, so a signal takes the same path as the
        // close button.
        connect(&stopSignals, &StopSignals::stopRequested, m_form.get(), &QWidget::close);
        int told = 0;
        connect(&stopSignals, &StopSignals::stopRequested, this, [&](int s) { told = s; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // Start keeps the port open, so there are changed settings and an exclusive mark for the
        // close to undo.
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
        QVERIFY(m_form->session().portOpen());
        QCOMPARE(::raise(sig), 0);
        // The request reaches the window through the event loop, which this wait keeps turning.
        QTRY_VERIFY(!m_form->isVisible());
        QCOMPARE(told, sig);
        QVERIFY(!m_form->session().portOpen());
        QVERIFY(sameTerminalSettings(m_com1->slaveSettings(), before));
        // Starts at 1, so that a query which leaves it untouched cannot look like a port that was
        // let go.
        int exclusive = 1;
        // Must not make the terminal the controlling one of the test, nor block while opening it.
        const int fd = ::open(m_com1->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        // Asked for explicitly because a privileged process may open a terminal even while it is
        // marked exclusive, so the open above is not proof enough.
        QCOMPARE(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        ::close(fd);
        QCOMPARE(exclusive, 0);
    }

    // A chip that stops reading holds a write until its deadline (22.8 s for
    // a 20,000-character user string, 2 s for a command or a font block).
    // Meanwhile the window repaints and drops a click on another control;
    // Stop, a close or a stop signal end the wait at once, and nothing is
    // told. Left alone, the write ends at its deadline with "Data not send".
    void aWriteThatWaitsLeavesTheWindowResponsive_data()
    {
        QTest::addColumn<QString>("action"); // send, command or font
        QTest::addColumn<QString>("ender");  // stop, close, signal or none
        QTest::newRow("a long user string, then Stop") << "send"
                                                       << "stop";
        QTest::newRow("a long user string, then a stop signal") << "send"
                                                                << "signal";
        QTest::newRow("a command button, then the window closed") << "command"
                                                                  << "close";
        QTest::newRow("a font block, then Stop") << "font"
                                                 << "stop";
        QTest::newRow("a command button, to its deadline") << "command"
                                                           << "none";
    }
    void aWriteThatWaitsLeavesTheWindowResponsive()
    {
        QFETCH(QString, action);
        QFETCH(QString, ender);
        const termios before = m_com1->slaveSettings();
        StopSignals stopSignals(StopSignals::Set::EndOfWindowSession);
        connect(&stopSignals, &StopSignals::stopRequested, m_form.get(), &QWidget::close);
        QTemporaryDir dir;
        const QString font = dir.filePath(QStringLiteral("font.bmp"));
        QImage picture(2048, 12, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(font, "BMP"));
        // Answers without a dialog, so the font case goes straight from the click to the upload.
        m_form->setFileChooser([&](const QString &) { return font; });
        m_form->Edit1->setText(QString(20000, u'x'));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // Start comes first: Stop is enabled only while receiving, and the stop cases click it.
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
        QVERIFY(m_form->session().Receiving());
        // Fills the way to the chip, which nothing reads, so the very next write has to wait.
        QVERIFY(m_com1->fillTowardsChip() > 0);

        struct PaintWatch : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                // The comparison counts as 0 or 1, so only paint events are added.
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } watch;
        m_form->Label1->installEventFilter(&watch);
        // Set once the click has returned. A later tick of the timer must not click or close
        // anything, as the checks are running by then.
        bool returned = false;
        // 0 until the first tick, 1 while a repaint is awaited, 2 once the repaint came and the
        // wait was ended.
        int step = 0;
        QTimer during;
        connect(&during, &QTimer::timeout, this, [&] {
            if (returned)
                return;
            if (step == 0) {
                // The write waits, and the loop turns.
                step = 1;
                // Forgets the paints from showing the window, so the next one counted was made
                // during the write.
                watch.paints = 0;
                // Only asks for a repaint, which comes when the event loop turns. If the waiting
                // write blocked the loop, step would never reach 2.
                m_form->Label1->update();
                // Another control takes nothing: no about box comes.
                QTest::mouseClick(m_form->Button1, Qt::LeftButton);
            } else if (step == 1 && watch.paints > 0) {
                // Set before acting, so that a tick arriving while the window closes or stops does
                // not do it a second time.
                step = 2;
                if (ender == "stop")
                    QTest::mouseClick(m_form->Button3, Qt::LeftButton);
                else if (ender == "close")
                    m_form->close();
                else if (ender == "signal")
                    StopSignals::raiseForTest(SIGTERM);
            }
        });
        // The ticks arrive during the click below, through the loop that turns while the write
        // waits.
        during.start(20);
        QPushButton *clicked = action == "send"      ? m_form->Button23
                               : action == "command" ? m_form->Commands[0]
                                                     : m_form->FontButtons[0];
        // Returns only when the write has ended, by the timer's action or at its deadline.
        QTest::mouseClick(clicked, Qt::LeftButton);
        returned = true;
        QCOMPARE(step, 2);
        if (ender == "none") {
            // Exactly one message: the dropped click on the about button adds none. Receiving
            // outlives the failed write.
            QCOMPARE(m_messages->texts(), std::vector<std::string>{"Data not send"});
            QVERIFY(m_form->session().Receiving());
            return;
        }
        // Empty for two reasons: a wait ended by the user is no failure to report, and the click
        // on the about button was dropped, not put off.
        QVERIFY(m_messages->messages.empty());
        if (ender == "stop") {
            QVERIFY(m_form->Button2->isEnabled());
            if (action == "font")
                QCOMPARE(clicked->text(), QStringLiteral("Load Font1.."));
        } else {
            // A signal's close may come after the write it ended.
            QTRY_VERIFY(!m_form->isVisible());
        }
        QVERIFY(!m_form->session().portOpen());
        QVERIFY(sameTerminalSettings(m_com1->slaveSettings(), before));
        QVERIFY(m_messages->messages.empty());
    }

    // lumaport --capture FILE: the window's data captures from the start,
    // every byte as it came, with no pane shown; a file that cannot be opened
    // is told through the window's presenter.
    void aCaptureFromTheStartNeedsNoPaneShown()
    {
        QTemporaryDir dir;
        // The euro sign is outside Latin-1, so a file name that loses characters on the way would
        // not be found again below.
        const QString path = dir.filePath(QString::fromUtf8("chip €.bin"));
        QVERIFY(m_form->received().startCapture(path));
        QVERIFY(!m_form->isVisible());
        // The handler is called directly, since the window is never shown in this test.
        m_form->Button2Click();
        QVERIFY(m_form->session().portOpen());
        // The literal is split after the escape byte because C is a hex digit and would be read as
        // part of it. The length of 9 is given because the zero byte inside would otherwise end
        // the text.
        const QByteArray bytes("\x1b"
                               "C\r\nok\0\xff\r",
                               9);
        m_com1->write(bytes);
        // The end of the history counts bytes received, so this waits for the whole run before the
        // capture is stopped.
        QTRY_COMPARE(m_form->received().history().receivedEnd(), qint64(bytes.size()));
        // Stopped before the file is read, so that nothing is still held back in the capture's
        // buffer.
        m_form->received().stopCapture();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(m_messages->messages.empty());

        // The directory does not exist, so the file cannot be created.
        QVERIFY(!m_form->received().startCapture(dir.filePath("absent/chip.bin")));
        QCOMPARE(m_messages->messages.size(), size_t(1));
        QCOMPARE(m_messages->messages[0].caption, std::string("Problem"));
        QVERIFY(m_messages->messages[0].text.rfind("Could not capture to ", 0) == 0);
    }

    // Each dialog runs an event loop of its own: the signal's wake-up reaches
    // it there, and every dialog and window closes, the port put back as it
    // was found.
    void aStopSignalEndsTheRunWhateverDialogIsOpen_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("About box, TERM") << SIGTERM << "about";
        QTest::newRow("About box over the monitor, HUP") << SIGHUP << "monitor";
        QTest::newRow("font file dialog, INT") << SIGINT << "font file";
    }
    void aStopSignalEndsTheRunWhateverDialogIsOpen()
    {
        QFETCH(int, sig);
        QFETCH(QString, dialog);
        const termios before = m_com1->slaveSettings();
        // The real presenter instead of the recorder: this test needs dialogs that open and run
        // their loops.
        DialogPresenter dialogs;
        TForm1 form(SessionSetup{.messages = &dialogs,
                                 .devices = {m_com1->slavePath(), m_com2->slavePath()}});
        // The window needs the presenter to be built, so the presenter learns of its owner only
        // afterwards.
        dialogs.setOwner(&form);
        StopSignals stopSignals;
        RunEnd end(stopSignals, dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QVERIFY(form.session().portOpen());
        // The monitor is a window besides the main one, and the about box then opens on top of
        // both.
        if (dialog == "monitor") {
            form.Memo1->openMonitor();
            QVERIFY(form.Memo1->monitor()->isVisible());
        }
        // The signal comes once the dialog is up, from inside its own loop.
        bool raised = false;
        // Dialog loops deliver timers too, so this one goes on ticking while the click below is
        // held up.
        QTimer whenUp;
        connect(&whenUp, &QTimer::timeout, this, [&] {
            // The timer may tick before the dialog is there, and again after the signal; it is
            // raised once, with a dialog open.
            if (!raised && QApplication::activeModalWidget()) {
                raised = true;
                QCOMPARE(::raise(sig), 0);
            }
        });
        whenUp.start(10);
        // No chooser is set on this window, so the font button opens the actual file dialog.
        QTest::mouseClick(dialog == "font file" ? form.FontButtons[0] : form.Button1,
                          Qt::LeftButton);
        // The click returns once the dialog's loop has ended.
        QVERIFY(raised);
        QVERIFY(end.ended());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!form.isVisible());
        // The monitor may have been deleted or just hidden by now; either counts as closed.
        if (dialog == "monitor")
            QVERIFY(!form.Memo1->monitor() || !form.Memo1->monitor()->isVisible());
        QVERIFY(!form.session().portOpen());
        QVERIFY(sameTerminalSettings(m_com1->slaveSettings(), before));
        // A message that comes up while the handlers unwind opens no box.
        form.session().tellPlain("after the end");
        // A box opened here would find no signal to close it and would hold up the end of the run.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A capture that fails while bytes arrive is told once, after the append
    // it failed in has returned (never from inside it), and the window
    // receives on.
    void aFailingCaptureIsToldOnceAfterTheAppend()
    {
        ReceivedHistory &history = m_form->received().history();
        // The connections below hang on this object and end with it. The window outlives this
        // function, and they would otherwise reach flags that are gone.
        QObject scope;
        bool appending = false;
        // The two signals bracket an append: the flag is up from the arrival of the bytes until
        // the append is complete.
        connect(&history, &ReceivedHistory::bytesReceived, &scope, [&] { appending = true; });
        connect(&history, &ReceivedHistory::receivedAppended, &scope, [&] { appending = false; });
        bool toldWhileAppending = false;
        // Notes whether an append was under way when the message came, which the message itself
        // cannot tell.
        m_messages->onMessage = [&](const Message &) { toldWhileAppending = appending; };
        // This device opens like a file but refuses every write for lack of space, so the capture
        // starts well and fails later.
        QVERIFY(m_form->received().startCapture(QStringLiteral("/dev/full")));
        m_form->Button2Click();
        QVERIFY(m_form->session().Receiving());
        // 64 times 16 bytes, 1024 in all: little enough to stay in the file's buffer, so nothing
        // has failed when the burst comes.
        const QByteArray run = QByteArray("0123456789abcde\r").repeated(64);
        m_com1->write(run);
        QTRY_COMPARE(history.receivedEnd(), qint64(run.size()));
        // A burst of more than the file's buffer: the write inside the append
        // fails, and the operator hears of it only once the append returned.
        const QByteArray burst(100000, 'x');
        // Handed over directly instead of through the port, so the whole burst is one append and
        // the write fails inside it.
        m_form->received().appendReceived(burst, QDateTime::currentMSecsSinceEpoch());
        // The append has returned and the event loop has not turned since, so the failure is known
        // but not yet told.
        QVERIFY(m_messages->messages.empty());
        const QByteArray flood = run + burst;
        QTRY_COMPARE(m_messages->messages.size(), size_t(1));
        QVERIFY(!toldWhileAppending);
        QCOMPARE(m_messages->messages[0].caption, std::string("Problem"));
        // Only the start is compared, up to the system's reason for the failure.
        QVERIFY2(m_messages->messages[0].text.rfind(
                     "Capture to /dev/full stopped: No space left on device", 0) == 0,
                 m_messages->messages[0].text.c_str());
        QVERIFY(!m_form->received().isCapturing());
        // The history loses nothing by the failed capture: 1024 + 100000 bytes.
        QTRY_COMPARE(history.receivedEnd(), qint64(flood.size()));
        m_com1->write("more\r");
        // Five more bytes through the port, counting the carriage return, show that receiving goes
        // on.
        QTRY_COMPARE(history.receivedEnd(), qint64(flood.size()) + 5);
        QVERIFY(m_form->session().Receiving());
        // The bytes that came after the failure bring no second message.
        QCOMPARE(m_messages->messages.size(), size_t(1));
        // The callback refers to variables of this function, while the recorder lives on until
        // cleanup.
        m_messages->onMessage = nullptr;
    }

    void closingTheWindowClosesThePort()
    {
        // Opened without Start, so it is the close itself that has to let the port go, not the end
        // of receiving.
        m_form->session().OpenPort();
        QVERIFY(m_form->session().portOpen());
        m_form->show();
        m_form->close();
        QVERIFY(!m_form->session().portOpen());
    }
};

// Creates a full QApplication, which the widgets, dialogs and focus handling in these tests need.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
