// The serial link against a real pseudo-terminal playing the chip.
#include "serial/CodeString.h"
#include "serial/PortDevices.h"
#include "serial/PortSettings.h"
#include "serial/SerialLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/StderrCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumaport;
using namespace lumaport::test;

namespace {
// Exercises the serial link and the port under it over a pseudo-terminal whose master end plays
// the chip: line settings, sending, failures to open, write deadlines and waits broken off from
// another thread. Before each test init builds a fresh terminal pair, a message recorder and a
// link; cleanup takes them down, the link first. The link asks for its device path and the
// receiver's state through callbacks into the fixture, so a test steers it by changing those
// members after the link exists. The open port sits in PortHandle, where tests see whether the
// link has closed it.
const std::string kBusyOrAbsent = "COM port is busy or absent.\n\rTry other port.";
const std::string kNotObtained = "COM parameters not obtained.";

// Counts directory entries, so the figure includes the two dot entries and the descriptor that
// opendir itself holds. These extras are the same at both calls, so the difference between two
// counts is meaningful, not the number itself. Gives 0 if the directory cannot be opened.
int openDescriptors()
{
    int count = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++count;
        ::closedir(d);
    }
    return count;
}
} // namespace

// Members are destroyed in reverse order, so the link, declared last, goes before the cell and the
// data its callbacks read.
class TstPort : public QObject
{
    Q_OBJECT
    std::unique_ptr<PtyPair> m_chip;
    std::unique_ptr<MessageRecorder> m_messages;
    // A link as a session sets one up: the port name, the devices behind COM1
    // and COM2, and the receiver state.
    std::string PortName = "COM1";
    PortDevices m_devices;
    // An empty function counts as an idle receiver, the state init sets; a send then closes the
    // port behind it.
    std::function<bool()> m_receiverIdle;
    PortHandleCell PortHandle;
    std::unique_ptr<SerialLink> m_link;

    void OpenPort() { m_link->open(); }
    void ClosePort() { m_link->close(); }
    void SendCodeString(std::string_view text) { m_link->sendCodeString(text); }
    void closeAfterUse() { m_link->closeAfterUse(); }
    void setReceiverIdleProbe(std::function<bool()> probe) { m_receiverIdle = std::move(probe); }
    void setCom1(const QString &path) { m_devices.com1 = QFile::encodeName(path).toStdString(); }

private slots:
    void init()
    {
        m_chip = std::make_unique<PtyPair>();
        m_messages = std::make_unique<MessageRecorder>();
        // COM1 leads to the slave side of the fresh terminal, so the pair must exist first; COM2
        // is left empty and takes its default.
        m_devices = PortDevices{m_chip->slavePath(), {}};
        PortName = "COM1";
        m_receiverIdle = nullptr;
        // Both callbacks read the members when called, not now. That is why setCom1, a new
        // PortName or a new probe takes effect on a link already built.
        m_link = std::make_unique<SerialLink>(
            PortHandle,
            LinkSetup{.devicePath = [this] { return m_devices.pathFor(PortName); },
                      .messages = m_messages.get(),
                      .receiverIdle = [this] { return !m_receiverIdle || m_receiverIdle(); }});
    }
    void cleanup()
    {
        // Closing comes first, while the terminal still exists and the recorder can still take a
        // message.
        m_link->close();
        m_link.reset();
        m_messages.reset();
        m_chip.reset();
    }

    void devicePaths_data()
    {
        QTest::addColumn<QString>("com1");
        QTest::addColumn<QString>("com2");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("defaults") << ""
                                  << ""
                                  << "COM1"
                                  << "/dev/ttyS0";
        QTest::newRow("second default") << ""
                                        << ""
                                        << "COM2"
                                        << "/dev/ttyS1";
        QTest::newRow("named") << ""
                               << "/dev/ttyUSB3"
                               << "COM2"
                               << "/dev/ttyUSB3";
        QTest::newRow("any case") << "/dev/ttyUSB0"
                                  << ""
                                  << "com1"
                                  << "/dev/ttyUSB0";
        QTest::newRow("mixed case") << ""
                                    << ""
                                    << "Com2"
                                    << "/dev/ttyS1";
        QTest::newRow("a path as it stands") << "/dev/ttyUSB0"
                                             << ""
                                             << "/dev/ttyACM0"
                                             << "/dev/ttyACM0";
        // COM1 and COM2 are the names that get translated, in any case; another name comes back
        // unchanged, as a path does.
        QTest::newRow("not a COM name") << ""
                                        << ""
                                        << "COM3"
                                        << "COM3";
    }
    void devicePaths()
    {
        QFETCH(QString, com1);
        QFETCH(QString, com2);
        QFETCH(QString, name);
        QFETCH(QString, path);
        const PortDevices devices{com1.toStdString(), com2.toStdString()};
        QCOMPARE(QString::fromStdString(devices.pathFor(name.toStdString())), path);
    }

    // The environment is read when a session is made, and what the command
    // line names wins over it.
    // The by-id names that follow a device: the links in the folder that lead
    // to it, however the device itself is named; none without such a link or
    // such a folder.
    void byIdNamesFollowTheDevice_data()
    {
        QTest::addColumn<QString>("named"); // how the device is named
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("its own name, two links to it among others")
            << "device" << QStringList{"usb-Maker_Chip_1-if00", "usb-Maker_Chip_1-if00-port0"};
        QTest::newRow("a link of its own outside the folder")
            << "own link" << QStringList{"usb-Maker_Chip_1-if00", "usb-Maker_Chip_1-if00-port0"};
        QTest::newRow("another device, no link to it") << "other" << QStringList{};
        QTest::newRow("no such folder") << "no folder" << QStringList{};
    }
    void byIdNamesFollowTheDevice()
    {
        QFETCH(QString, named);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        const QString byId = root.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(byId));
        // Two more terminals: other is linked under another board's name, while unlinked has no
        // link and must yield an empty list although the folder holds links.
        PtyPair other;
        PtyPair unlinked;
        const auto link = [&](const QString &name, const std::string &to) {
            return ::symlink(to.c_str(), QFile::encodeName(byId + u'/' + name).constData()) == 0;
        };
        // The longer name is linked first, yet the expected list starts with the shorter one: the
        // names must come sorted, not in order of creation.
        QVERIFY(link(QStringLiteral("usb-Maker_Chip_1-if00-port0"), m_chip->slavePath()));
        QVERIFY(link(QStringLiteral("usb-Maker_Chip_1-if00"), m_chip->slavePath()));
        QVERIFY(link(QStringLiteral("usb-Other_Board_2-if00-port0"), other.slavePath()));
        // This link leads nowhere and must be passed over without disturbing the rest.
        QVERIFY(link(QStringLiteral("usb-Gone_3-if00-port0"), "/nonexistent/ttyUSB9"));
        std::string device = m_chip->slavePath();
        // The device is named through a link outside the folder, so the name has to be resolved
        // before it can be matched with the targets of the links inside.
        if (named == "own link") {
            device = root.filePath(QStringLiteral("chip")).toStdString();
            QCOMPARE(::symlink(m_chip->slavePath().c_str(), device.c_str()), 0);
        } else if (named == "other") {
            device = unlinked.slavePath();
        }
        const std::string folder =
            named == "no folder" ? root.filePath("absent").toStdString() : byId.toStdString();
        std::vector<std::string> wanted;
        for (const QString &name : expected)
            wanted.push_back((byId + u'/' + name).toStdString());
        QCOMPARE(byIdNamesFor(device, folder), wanted);
        QCOMPARE(namedByLink(device), named == "own link");
    }

    void devicesFromTheEnvironment()
    {
        // COM1 is changed again after the read to show that the object keeps the values of that
        // moment. COM2 is unset, so its default applies.
        qputenv("LUMAPORT_COM1", "/dev/from-environment1");
        qunsetenv("LUMAPORT_COM2");
        const PortDevices read = PortDevices::fromEnvironment();
        qputenv("LUMAPORT_COM1", "/dev/changed-later");
        QCOMPARE(read.pathFor("COM1"), std::string("/dev/from-environment1"));
        QCOMPARE(read.pathFor("COM2"), std::string("/dev/ttyS1"));
        // An empty field in the overriding set leaves the earlier value: COM1 stays as the
        // environment gave it, COM2 becomes /dev/pts/7.
        const PortDevices given = read.overriddenBy({{}, "/dev/pts/7"});
        QCOMPARE(given.pathFor("COM1"), std::string("/dev/from-environment1"));
        QCOMPARE(given.pathFor("COM2"), std::string("/dev/pts/7"));
        // The environment belongs to the whole process, so the variable is removed again for the
        // tests that follow.
        qunsetenv("LUMAPORT_COM1");
    }

    void sendDeliversEncodedBytesAndCloses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("clear screen") << QByteArray("27,67") << QByteArray::fromHex("1b43");
        QTest::newRow("cursor position")
            << QByteArray("27,83,3,3") << QByteArray::fromHex("1b530303");
        // Many of these are values a terminal in its usual mode would act on or alter: 3
        // interrupts, 4 ends the input, 10 and 13 are line ends, 17 and 19 control the flow, 26
        // suspends, 127 erases. In raw mode they must pass as data.
        QTest::newRow("all byte values survive raw mode")
            << QByteArray("0,3,4,10,13,17,19,26,27,127,128,255")
            << QByteArray::fromHex("0003040a0d11131a1b7f80ff");
    }
    void sendDeliversEncodedBytesAndCloses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        // No port is open and the receiver counts as idle, so this call opens the port, writes and
        // closes it again before it returns.
        SendCodeString(text.toStdString());
        QVERIFY(PortHandle.empty());
        QCOMPARE(m_chip->readExactly(bytes.size()), bytes);
        QCOMPARE(m_chip->readAvailable(50), QByteArray());
        QVERIFY(m_messages->messages.empty());
    }

    void sendWhileReceivingUsesOneWriteOnTheOpenPort()
    {
        // While the probe says that the receiver is busy, a send must leave the port open for it.
        bool idle = false;
        setReceiverIdleProbe([&] { return idle; });
        OpenPort();
        // This copy keeps the port object usable after the cell is emptied, for the check of
        // isOpen() at the end.
        const auto port = PortHandle.get();
        QVERIFY(port);
        SendCodeString("27,83,3,3");
        SendCodeString(""); // an empty code string still makes its (empty) write
        QCOMPARE(PortHandle.get(), port);
        // Two sends make two writes but four bytes: the numbers of a code string go out together,
        // not one write each.
        QCOMPARE(port->writeCalls(), 2);
        QCOMPARE(m_chip->readExactly(4), QByteArray::fromHex("1b530303"));
        idle = true;
        closeAfterUse();
        QVERIFY(PortHandle.empty());
        QVERIFY(!port->isOpen());
    }

    // The chip's line while the port is open; the device's own settings again
    // once it is closed, so a port shared with other programs is left as found.
    void lineSettingsOnTheDeviceAndRestoredAfter()
    {
        // These settings differ from the chip's line in speed, data bits, parity, stop bits, flow
        // control and input handling, so opening has something to change and closing something to
        // restore.
        termios odd = m_chip->slaveSettings();
        cfsetispeed(&odd, B38400);
        cfsetospeed(&odd, B38400);
        odd.c_cflag = (odd.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
        odd.c_lflag |= ICANON | ECHO | ISIG;
        odd.c_iflag |= ICRNL | IXON;
        odd.c_oflag |= OPOST;
        m_chip->setSlaveSettings(odd);
        // Read back instead of reusing odd: a terminal driver may accept a request and keep just
        // part of it, and what the device really held is what has to return.
        const termios before = m_chip->slaveSettings();

        OpenPort();
        QVERIFY(!PortHandle.empty());
        const termios t = m_chip->slaveSettings();
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        QCOMPARE(cfgetispeed(&t), speed_t(B9600));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QVERIFY(t.c_cflag & CREAD);
        QVERIFY(t.c_cflag & CLOCAL);
        QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), tcflag_t(0));
        QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
        QVERIFY(hasChipPortSettings(t));
        ClosePort();
        QVERIFY(sameTerminalSettings(m_chip->slaveSettings(), before));

        // The same must hold when a single send opens and closes the port by itself.
        SendCodeString("27,67");
        QCOMPARE(m_chip->readExactly(2), QByteArray::fromHex("1b43"));
        QVERIFY(sameTerminalSettings(m_chip->slaveSettings(), before));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("absent device") << "absent" << QString::fromStdString(kBusyOrAbsent);
        QTest::newRow("held by another program with flock")
            << "flock" << QString::fromStdString(kBusyOrAbsent);
        QTest::newRow("held exclusively with TIOCEXCL")
            << "tiocexcl" << QString::fromStdString(kBusyOrAbsent);
        // A plain file can be opened but has no terminal settings to read, so it fails one step
        // later than the other rows and with another message.
        QTest::newRow("a regular file is not a port")
            << "file" << QString::fromStdString(kNotObtained);
    }
    void openFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QTemporaryDir dir;
        int holder = -1;
        if (how == "absent") {
            setCom1(dir.path() + "/ttyNone");
        } else if (how == "file") {
            const QString path = dir.path() + "/plain";
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.close();
            setCom1(path);
        } else {
            // O_NOCTTY keeps the terminal from becoming this process's controlling one. A flock
            // belongs to the open file description, so this holder conflicts with the link's own
            // open even within one process.
            holder = ::open(m_chip->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            if (how == "flock")
                QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
            else
                QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
        }

        SendCodeString("27,67");
        QVERIFY(PortHandle.empty());
        QCOMPARE(m_messages->messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_messages->messages[0].text), message);
        QCOMPARE(m_messages->messages[0].caption, std::string("Problem"));
        QCOMPARE(m_messages->messages[0].kind, MessageKind::Application);
        QCOMPARE(m_chip->readAvailable(50), QByteArray());

        // Once the other program lets go, the next action simply works.
        if (holder >= 0) {
            ::ioctl(holder, TIOCNXCL);
            ::close(holder);
            // TIOCEXCL marks the terminal and not the descriptor, so it is cleared explicitly
            // before the close; the flock goes with the descriptor. The message count staying at 1
            // shows that this second send had nothing to report.
            SendCodeString("27,67");
            QCOMPARE(m_chip->readExactly(2), QByteArray::fromHex("1b43"));
            QCOMPARE(m_messages->messages.size(), size_t(1));
        }
    }

    // COM1 may name anything. Each odd name ends in its message at once, with
    // nothing left open, and the reason on stderr.
    void oddDeviceNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("message"); // empty: the port opens
        const QString absent = QString::fromStdString(kBusyOrAbsent);
        const QString notObtained = QString::fromStdString(kNotObtained);
        QTest::newRow("missing path") << QByteArray("missing") << absent;
        QTest::newRow("directory") << QByteArray("dir") << absent;
        QTest::newRow("FIFO: opens without a writer, but is no terminal")
            << QByteArray("fifo") << notObtained;
        QTest::newRow("/dev/null") << QByteArray("/dev/null") << notObtained;
        // Unlike a FIFO or /dev/null, a socket file is refused by open() itself, so it counts as
        // absent and not as a device without settings.
        QTest::newRow("Unix socket") << QByteArray("socket") << absent;
        QTest::newRow("regular file") << QByteArray("file") << notObtained;
        QTest::newRow("symlink loop") << QByteArray("loop") << absent;
        QTest::newRow("empty name") << QByteArray("") << absent;
        QTest::newRow("spaces and non-UTF-8 bytes, missing")
            << QByteArray("my port \xff\xfe") << absent;
        QTest::newRow("spaces and non-UTF-8 bytes, a link to the port")
            << QByteArray("link \xff\xfe to pty") << QString();
        QTest::newRow("no read permission") << QByteArray("unreadable") << absent;
    }
    void oddDeviceNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The path is put together as bytes, since a name that is not valid UTF-8 might not
        // survive a QString.
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        const QByteArray path = name.startsWith('/') || name.isEmpty() ? name : base + name;
        // Qt cannot remove a name that is not UTF-8 with the directory.
        struct Unlink
        {
            // Left empty for absolute names and for the empty one; otherwise the destructor would
            // try to unlink /dev/null itself. The object is declared after the temporary
            // directory, so its unlink runs before the directory is removed.
            QByteArray path;
            ~Unlink() { ::unlink(path.constData()); }
        } unlinkLater{name.startsWith('/') || name.isEmpty() ? QByteArray() : path};
        if (name == "dir") {
            QVERIFY(QDir(dir.path()).mkdir("dir"));
        } else if (name == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (name == "socket") {
            // bind() creates the file, and it stays after the socket is closed. The zeroed address
            // supplies the byte that ends the path, so the length must be less than the field's
            // size, not equal to it.
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
            QCOMPARE(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(s);
        } else if (name == "file") {
            QFile f(QFile::decodeName(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (name == "loop") {
            // The link points to itself, so the system gives up following it and open() fails.
            QCOMPARE(::symlink((base + "loop").constData(), path.constData()), 0);
        } else if (name.startsWith("link")) {
            QCOMPARE(::symlink(m_chip->slavePath().c_str(), path.constData()), 0);
        } else if (name == "unreadable") {
            if (::geteuid() == 0)
                QSKIP("root may open any device");
            QFile f(QFile::decodeName(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            // Write permission alone is not enough, as the link also reads from the port. Root is
            // not held by permissions, hence the skip above.
            QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        }
        // Taken after the setup, so that nothing the setup left open is counted against the link.
        const int descriptorsBefore = openDescriptors();
        // This test has a cell and a link of its own. The setup gives no receiverIdle, and the
        // handle must be empty even after the send that succeeds, so a missing probe counts as
        // idle.
        PortHandleCell handle;
        SerialLink link(handle, LinkSetup{.devicePath = [&] { return path.toStdString(); },
                                          .messages = m_messages.get()});
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = link.sendCodeString("27,67");
        QVERIFY2(timer.elapsed() < 2000, "an odd device name held the window");
        QVERIFY(handle.empty());
        QCOMPARE(openDescriptors(), descriptorsBefore);
        if (message.isEmpty()) {
            QVERIFY(outcome.ok());
            QCOMPARE(m_chip->readExactly(2), QByteArray::fromHex("1b43"));
            QVERIFY(m_messages->messages.empty());
            return;
        }
        QVERIFY(outcome.portFailed());
        QCOMPARE(m_messages->messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_messages->messages[0].text), message);
    }

    void writeDeadlines_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("milliseconds");
        // The deadline is 2000 ms plus the time on the line at 9600 baud with ten bits a byte,
        // rounded up. One byte takes 10/9600 s, or 1.04 ms, giving 2002; 67 bytes take 69.8 ms,
        // giving 2070; 2048 bytes take 2133.3 ms, giving 4134.
        QTest::newRow("an empty write still has the margin") << 0 << 2000;
        QTest::newRow("one byte is 1.04 ms on the line, rounded up") << 1 << 2002;
        QTest::newRow("a row packet") << 67 << 2070;
        QTest::newRow("the longest code string") << 2048 << 4134;
    }
    void writeDeadlines()
    {
        QFETCH(int, bytes);
        QFETCH(int, milliseconds);
        QCOMPARE(int(SerialPort::writeDeadline(size_t(bytes)).count()), milliseconds);
    }

    void secondOpenOfAHeldPortIsBusy()
    {
        OpenPort();
        QVERIFY(!PortHandle.empty());
        // Opened directly, past the link, so that the result shows which step failed: the open
        // itself, before any settings are read.
        auto second = SerialPort::open(m_chip->slavePath());
        QVERIFY(!second.port);
        QCOMPARE(second.failedStep, SerialPort::OpenStep::Open);
        ClosePort();
        // Closing lets go of both locks.
        auto third = SerialPort::open(m_chip->slavePath());
        QVERIFY(third.port);
    }

    void openPortWhileOpenDoesNothing()
    {
        OpenPort();
        const auto port = PortHandle.get();
        QVERIFY(port);
        // If the second call looked at the name again, it would meet a path that does not exist
        // and report it; the unchanged handle and the empty message list rule that out.
        m_devices.com2 = "/nonexistent/tty";
        PortName = "COM2";
        OpenPort();
        QCOMPARE(PortHandle.get(), port);
        QVERIFY(m_messages->messages.empty());
    }

    void writeFailureReportsOnceAndCloses()
    {
        OpenPort();
        QVERIFY(!PortHandle.empty());
        // With the master end closed, a write on the slave end fails although the port was opened
        // properly.
        m_chip->closeMaster(); // the chip's side goes away with the port open
        SendCodeString("27,67");
        QCOMPARE(m_messages->texts(), std::vector<std::string>{"Data not send"});
        QCOMPARE(m_messages->messages[0].kind, MessageKind::Plain);
        QVERIFY(PortHandle.empty());
    }

    // The system's reason goes with the operator's message to the presenter,
    // bytes as the system gave them; the link writes nothing on stderr itself.
    void theReasonGoesToThePresenter_data()
    {
        QTest::addColumn<QByteArray>("device"); // empty: the chip, hung up
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("absent device")
            << QByteArray("/nonexistent/ttyS8") << int(MessageKind::Application)
            << QByteArray(kBusyOrAbsent.c_str());
        QTest::newRow("absent device whose name is not UTF-8")
            << QByteArray("/nonexistent/tty\xff\xfe") << int(MessageKind::Application)
            << QByteArray(kBusyOrAbsent.c_str());
        QTest::newRow("write to a line that hung up")
            << QByteArray() << int(MessageKind::Plain) << QByteArray("Data not send");
    }
    void theReasonGoesToThePresenter()
    {
        QFETCH(QByteArray, device);
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        QByteArray reason;
        // The hang-up needs a port that is already open, since a device missing from the start
        // fails at the open with another message. The reason is fixed up to the colon; the
        // system's own words after it are not compared.
        if (device.isEmpty()) {
            OpenPort();
            m_chip->closeMaster();
            reason = "write " + QByteArray(m_chip->slavePath().c_str()) + ": ";
        } else {
            m_devices.com1 = device.toStdString();
            reason = "open " + device + ": No such file or directory";
        }
        StderrCapture stderrLines;
        SendCodeString("27,67");
        QCOMPARE(stderrLines.take(), QByteArray());
        QCOMPARE(m_messages->messages.size(), size_t(1));
        const Message &told = m_messages->messages[0];
        QCOMPARE(int(told.kind), kind);
        QCOMPARE(QByteArray(told.text.c_str()), text);
        QVERIFY2(QByteArray::fromStdString(told.reason).startsWith(reason), told.reason.c_str());
        QCOMPARE(told.program, std::string("lumaport"));
    }

    // The string is judged before the port is opened: a refused one leaves
    // the device alone (no DTR raised, no settings changed), so an absent
    // device is not even looked for.
    void tooLongCodeStringSendsNothing_data()
    {
        QTest::addColumn<bool>("deviceThere");
        QTest::newRow("device there") << true;
        QTest::newRow("device absent: only the refusal is told") << false;
    }
    void tooLongCodeStringSendsNothing()
    {
        QFETCH(bool, deviceThere);
        if (!deviceThere)
            setCom1(QStringLiteral("/nonexistent/ttyS8"));
        std::string text;
        // Each "65," gives one byte, so 2049 of them go one past the limit of 2048.
        for (int i = 0; i < 2049; ++i)
            text += "65,";
        const Outcome outcome = m_link->sendCodeString(text);
        QCOMPARE(outcome.kind, Outcome::Kind::Refused);
        // One message even with the device absent: had the port been opened first, its failure
        // would have been told instead or as well.
        QCOMPARE(m_messages->messages.size(), size_t(1));
        QCOMPARE(m_messages->messages[0].text,
                 std::string("Code string too long: it gives more than 2048 bytes, the most "
                             "that one command can send. Nothing was sent."));
        QVERIFY(PortHandle.empty());
        QCOMPARE(m_chip->readAvailable(50), QByteArray());
    }

    // A chip that stops reading holds a write until its deadline (64.5 s for
    // these 60,000 bytes): the end of the run (a stop signal) and a close from
    // another thread end the wait at once, and nobody is told.
    void aWriteThatWaitsEndsWhenTheRunEndsOrThePortCloses_data()
    {
        QTest::addColumn<bool>("runEnds");
        QTest::newRow("a stop signal ends the run") << true;
        QTest::newRow("Stop closes the port under it") << false;
    }
    void aWriteThatWaitsEndsWhenTheRunEndsOrThePortCloses()
    {
        QFETCH(bool, runEnds);
        OpenPort();
        auto port = PortHandle.get();
        QVERIFY(port);
        // With the buffer towards the chip full and nobody reading, the next write has to wait;
        // otherwise there would be nothing to break off.
        QVERIFY(m_chip->fillTowardsChip() > 0);
        const std::vector<std::uint8_t> bytes(60000, 'x');
        // Set after outcome is stored, and outcome is read after the join, so that plain variable
        // needs no lock.
        std::atomic<bool> ended{false};
        Outcome outcome;
        std::thread writer([&] {
            outcome = m_link->write(bytes.data(), bytes.size());
            ended = true;
        });
        // Waits until the writer has entered the write; the 50 ms that follow show that it is held
        // there.
        QTRY_COMPARE(port->writeCalls(), 1);
        QTest::qWait(50);
        QVERIFY(!ended.load());
        if (runEnds)
            SerialPort::interruptWrites();
        else
            ClosePort();
        // Five seconds is far below the 64.5 s deadline, so a write that ends in this time was
        // broken off and did not run out of time.
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 5000);
        writer.join();
        QCOMPARE(outcome.kind, Outcome::Kind::Interrupted);
        QVERIFY2(
            QString::fromStdString(outcome.reason)
                .startsWith(
                    QStringLiteral("write %1: ").arg(QString::fromStdString(m_chip->slavePath()))),
            outcome.reason.c_str());
        QVERIFY(m_messages->messages.empty());
        // A write that would wait is refused until the next run.
        if (runEnds) {
            // The stop stays in force after the write it broke off: while the line is full, even a
            // single byte is refused.
            QCOMPARE(port->write(bytes.data(), 1), SerialPort::WriteStatus::Interrupted);
            // interruptWrites acts on no particular port, so without this call its effect would
            // reach the writes of later tests too.
            SerialPort::resumeWrites();
            m_chip->readAvailable(50);
            QCOMPARE(port->write(bytes.data(), 2), SerialPort::WriteStatus::Written);
        }
    }

    void abortWakesABlockedReadAndCloseWaitsForIt()
    {
        OpenPort();
        auto port = PortHandle.get();
        std::atomic<int> status{-1};
        std::thread reader([&] {
            std::uint8_t b = 0;
            status = int(port->readByte(b));
        });
        // The chip has sent nothing, so a status still at -1 after this pause shows that the read
        // is waiting when the abort comes.
        QTest::qWait(50);
        QCOMPARE(status.load(), -1);
        port->abortRead();
        reader.join();
        QCOMPARE(status.load(), int(SerialPort::ReadStatus::Aborted));

        std::thread reader2([&] {
            std::uint8_t b = 0;
            status = int(port->readByte(b));
        });
        QTest::qWait(50);
        ClosePort();
        reader2.join();
        // The port was closed under a waiting read. Whether the read notices the abort or the
        // closed state first is a matter of timing, so both results are accepted.
        QVERIFY(status.load() == int(SerialPort::ReadStatus::Aborted) ||
                status.load() == int(SerialPort::ReadStatus::Closed));
        // The copy of the port outlives its closing. Using it afterwards must give a status and
        // not touch a descriptor number that may belong to another file by then.
        std::uint8_t b = 0;
        QCOMPARE(port->readByte(b), SerialPort::ReadStatus::Closed);
        QCOMPARE(port->write(&b, 1), SerialPort::WriteStatus::DeviceGone);
    }
};

QTEST_GUILESS_MAIN(TstPort)
#include "tst_port.moc"
