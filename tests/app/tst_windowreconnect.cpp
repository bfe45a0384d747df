// The window with "Reconnect when the device returns": a device unplugged and
// plugged back in behind the same name (a symbolic link the test points at a
// fresh pseudo-terminal, as /dev/serial/by-id points at a replugged adapter).
#include "app/main_window.h"
#include "app/pane/MonitorView.h"
#include "app/pane/ReceivedMonitor.h"
#include "base/OperatorTexts.h"
#include "history/ReceivedHistory.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/ReplugPort.h"
#include "support/StderrCapture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport;
using namespace lumaport::test;

class TstWindowReconnect : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReplugPort> m_port;
    MessageRecorder m_messages;
    std::unique_ptr<TForm1> m_form;

    PtyPair &chip() { return m_port->chip(); }
    void plugIn() { QVERIFY(m_port->plugIn()); }
    void unplug() { m_port->unplug(); }
    bool receiving() const
    {
        return !m_form->Button2->isEnabled() && m_form->Button3->isEnabled() &&
               !m_form->ComboBox1->isEnabled();
    }
    bool idle() const
    {
        return m_form->Button2->isEnabled() && !m_form->Button3->isEnabled() &&
               m_form->ComboBox1->isEnabled();
    }
    const ReceivedHistory &history() { return m_form->received().history(); }
    QAction *reconnectAction(QMenu &menu)
    {
        for (QAction *action : menu.actions())
            if (action->text() == QStringLiteral("Reconnect when the device returns"))
                return action;
        return nullptr;
    }

private slots:
    void init()
    {
        m_port = std::make_unique<ReplugPort>();
        m_messages.messages.clear();
        m_form = std::make_unique<TForm1>(SessionSetup{
            .messages = &m_messages, .devices = PortDevices{.com1 = m_port->name(), .com2 = {}}});
        m_form->show();
    }
    void cleanup()
    {
        m_form.reset();
        m_port.reset();
    }

    // The menu item is checkable, off at first, and is the session's mode.
    void theMenuItemTurnsItOn()
    {
        std::unique_ptr<QMenu> menu(m_form->Memo1->createContextMenu());
        QAction *action = reconnectAction(*menu);
        QVERIFY(action);
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        QVERIFY(!m_form->session().reconnect());
        action->trigger();
        QVERIFY(m_form->session().reconnect());
        std::unique_ptr<QMenu> again(m_form->Memo1->createContextMenu());
        QVERIFY(reconnectAction(*again)->isChecked());
    }

    // Five cycles with the option on: receiving never ends, no message box,
    // one mark per event in the pane and one timed line per event in the
    // monitor; the pane's text, the received bytes and the monitor's bytes
    // hold exactly what the chip sent. Stop ends the last wait.
    void cyclesWithTheOptionOn()
    {
        m_form->Memo1->setReconnect(true);
        m_form->Memo1->openMonitor();
        m_form->Button2Click();
        QVERIFY(receiving());
        QByteArray sent;
        constexpr int kCycles = 5;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            const QByteArray before = "AB" + QByteArray::number(cycle) + '\r';
            chip().write(before);
            sent += before;
            QTRY_COMPARE(history().received(history().receivedBegin(), history().receivedEnd()),
                         sent);
            unplug();
            QTRY_COMPARE(history().deviceEvents().size(), size_t(2 * cycle + 1));
            QVERIFY(receiving());
            plugIn();
            const QByteArray after = "C" + QByteArray::number(cycle);
            chip().write(after);
            sent += after;
            QTRY_COMPARE(history().deviceEvents().size(), size_t(2 * cycle + 2));
            QVERIFY(receiving());
            QTRY_COMPARE(history().received(history().receivedBegin(), history().receivedEnd()),
                         sent);
        }
        QVERIFY(m_messages.messages.empty());
        const auto &events = history().deviceEvents();
        for (std::size_t i = 0; i < events.size(); ++i)
            QVERIFY(events[i].text.startsWith(i % 2 ? QStringLiteral("back after ")
                                                    : QStringLiteral("device gone ")));
        // The marks are drawn, not text: the pane's text is the chip's.
        QString expected = QStringLiteral("Received data:\n");
        expected += QString::fromLatin1(sent).replace(u'\r', u'\n') + u'\n';
        QCOMPARE(m_form->Memo1->toPlainText(), expected);
        const QImage drawn = m_form->Memo1->viewport()->grab().toImage();
        const QColor mark = m_form->Memo1->palette().color(QPalette::Link);
        bool markDrawn = false;
        for (int y = 0; y < drawn.height() && !markDrawn; ++y)
            for (int x = 0; x < drawn.width() && !markDrawn; ++x)
                markDrawn = drawn.pixelColor(x, y) == mark;
        QVERIFY2(markDrawn, "no mark in the pane");
        // The monitor's timed lines list every event among the lines.
        MonitorView *lines = m_form->Memo1->monitor()->lineView();
        int gone = 0;
        int back = 0;
        for (qint64 row = 0; row < lines->rowCount(); ++row) {
            const QString text = lines->rowText(row);
            gone += text.contains(QStringLiteral("  device gone "));
            back += text.contains(QStringLiteral("  back after "));
        }
        QCOMPARE(gone, kCycles);
        QCOMPARE(back, kCycles);
        QCOMPARE(lines->rowCount(), history().receivedLineCount() + 2 * kCycles);
        // Gone once more: Stop ends the wait, quietly.
        unplug();
        QTRY_COMPARE(history().deviceEvents().size(), size_t(2 * kCycles + 1));
        // A send meanwhile: the usual message, and nothing changes.
        m_form->Edit1->setText(QStringLiteral("x"));
        m_form->Button23Click();
        QCOMPARE(m_messages.messages.size(), size_t(1));
        QCOMPARE(m_messages.messages[0].text, std::string(operatorText(Outcome::Kind::PortAbsent)));
        QCOMPARE(m_messages.messages[0].caption, std::string("Problem"));
        QVERIFY(receiving());
        m_form->Button3Click();
        QVERIFY(idle());
        QVERIFY(!m_form->session().Receiving());
        QCOMPARE(m_messages.messages.size(), size_t(1));
    }

    // Receiving with the option on from a device named by the system's own
    // name, which a replug may give to another device: said once, as a mark
    // in the pane and the monitor and a line on stderr, naming the by-id link
    // that follows the device when one does. A by-id name needs no word.
    void aNameAReplugMayNotBringBackIsSaidOnce_data()
    {
        QTest::addColumn<QString>("named");    // how COM1 names the device
        QTest::addColumn<QString>("expected"); // after the device, or empty
        QTest::newRow("its own name, a by-id link follows it")
            << "device"
            << "; %1/usb-Lumaport_Test_Chip_0001-if00-port0 follows this one";
        QTest::newRow("its own name, no by-id link") << "unlinked"
                                                     << ", and no %1 name follows this one";
        QTest::newRow("its by-id name") << "by-id" << QString();
    }
    void aNameAReplugMayNotBringBackIsSaidOnce()
    {
        QFETCH(QString, named);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString byId = root.filePath(QStringLiteral("dev/serial/by-id"));
        QVERIFY(QDir().mkpath(byId));
        ReplugPort adapter(
            (byId + QStringLiteral("/usb-Lumaport_Test_Chip_0001-if00-port0")).toStdString());
        QVERIFY(adapter.plugIn());
        PtyPair unlinked;
        const std::string device = named == "by-id"      ? adapter.name()
                                   : named == "unlinked" ? unlinked.slavePath()
                                                         : adapter.chip().slavePath();
        m_form = std::make_unique<TForm1>(
            SessionSetup{.messages = &m_messages,
                         .devices = PortDevices{.com1 = device, .com2 = {}},
                         .byIdFolder = byId.toStdString()});
        m_form->Memo1->setReconnect(true);
        StderrCapture err;
        m_form->Button2Click();
        QVERIFY(receiving());
        // Once for the device: not again at the next Start, nor when the
        // option is turned on again.
        m_form->Button3Click();
        m_form->Button2Click();
        m_form->Memo1->setReconnect(false);
        m_form->Memo1->setReconnect(true);
        QVERIFY(receiving());
        const QString said = QString::fromLocal8Bit(err.take());
        QVERIFY(m_messages.messages.empty());
        if (expected.isEmpty()) {
            QVERIFY(history().deviceEvents().empty());
            QCOMPARE(said, QString());
            return;
        }
        const QString text = QString::fromStdString(device) +
                             QStringLiteral(": a replug may come back as another device") +
                             expected.arg(byId);
        QCOMPARE(history().deviceEvents().size(), size_t(1));
        QCOMPARE(history().deviceEvents()[0].text, text);
        QCOMPARE(said, QStringLiteral("lumaport: ") + text + u'\n');
    }

    // With the option off, as always: the one message, and idle.
    void withTheOptionOffOneMessage()
    {
        m_form->Button2Click();
        QVERIFY(receiving());
        unplug();
        QTRY_VERIFY(idle());
        QCOMPARE(m_messages.messages.size(), size_t(1));
        QCOMPARE(m_messages.messages[0].caption, std::string("Problem"));
        QVERIFY(m_messages.messages[0].text.rfind("Receiving stopped", 0) == 0);
        QVERIFY(history().deviceEvents().empty());
    }
};

QTEST_MAIN(TstWindowReconnect)
#include "tst_windowreconnect.moc"
