// The font upload: block cutting, packets, and the bytes and silences a chip
// sees on a real pseudo-terminal.
#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "serial/SerialLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumaport;
using namespace lumaport::test;
using Clock = std::chrono::steady_clock;

namespace {

const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);
constexpr int kBlockBytesOnWire = 67 + 4;

// What the chip should receive for image as font fontIndex, worked out from
// the image's pixels alone.
QByteArray expectedStream(const QImage &image, int fontIndex)
{
    QByteArray out;
    int number = 48 * fontIndex;
    for (int r = 0; r < 12; ++r) {
        for (int q = 0; q < 4; ++q) {
            out += "\x1b\x40";
            for (int k = 0; k < 64; ++k) {
                int byte = 0;
                for (int l = 0; l < 8; ++l)
                    if (qRed(image.pixel(512 * q + 8 * k + l, r)) == 0)
                        byte |= 0x80 >> l;
                out += char(byte);
            }
            out += '\0';
            out += "\x1b\x23";
            out += char(number);
            out += char(number);
            ++number;
        }
    }
    return out;
}

// A picture with ink that differs in every character, row and quarter.
QImage patternImage(int height = 12)
{
    QImage image(2048, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 2048; ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) & 1)
                image.setPixel(x, y, qRgb(0, (seed >> 8) & 0xFF, 0));
        }
    return image;
}

FontPicture savedAndLoaded(const QImage &image, const QTemporaryDir &dir)
{
    const QString path = dir.path() + "/font.bmp";
    if (!image.save(path, "BMP"))
        qFatal("cannot save %s", qPrintable(path));
    return loadFontPicture(path.toStdString());
}

// The chip's side: reads everything the port sends, noting for each read when
// the listener began waiting for it (before the bytes came, as long as the
// listener keeps up) and when it returned (after they came).
class ChipListener
{
public:
    struct Read
    {
        Clock::time_point waitBegan;
        Clock::time_point returned;
        qsizetype end; // stream offset after this read
    };

    // Returns once the listener is waiting, so that no byte comes before it.
    explicit ChipListener(int masterFd) : m_fd(masterFd)
    {
        if (::pipe(m_stopPipe) != 0)
            qFatal("pipe failed");
        std::promise<void> waiting;
        auto ready = waiting.get_future();
        m_thread = std::thread([this, &waiting] { run(waiting); });
        ready.wait();
    }
    ~ChipListener()
    {
        stop();
        ::close(m_stopPipe[0]);
        ::close(m_stopPipe[1]);
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        const char wake = 1;
        (void)!::write(m_stopPipe[1], &wake, 1);
        m_thread.join();
    }
    const QByteArray &bytes() const { return m_bytes; }
    const std::vector<Read> &reads() const { return m_reads; }

private:
    void run(std::promise<void> &waiting)
    {
        auto began = Clock::now();
        waiting.set_value();
        for (;;) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0)
                continue;
            char buf[4096];
            const ssize_t n = (p[0].revents & POLLIN) ? ::read(m_fd, buf, sizeof buf) : 0;
            if (n > 0) {
                m_bytes.append(buf, n);
                m_reads.push_back({began, Clock::now(), m_bytes.size()});
                began = Clock::now();
            } else if (p[1].revents & POLLIN) {
                return;
            } else if (p[0].revents & (POLLHUP | POLLERR)) {
                ::usleep(1000); // the port is closed between actions
            }
        }
    }

    int m_fd;
    int m_stopPipe[2] = {-1, -1};
    QByteArray m_bytes;
    std::vector<Read> m_reads;
    std::thread m_thread;
};

} // namespace

class TstFontUpload : public QObject
{
    Q_OBJECT
    std::unique_ptr<PtyPair> m_chip;
    std::unique_ptr<MessageRecorder> m_messages;
    PortHandleCell m_handle;
    bool m_receiverIdle = true;
    std::unique_ptr<SerialLink> m_link;

    // What happened besides the bytes, in order: "pause 30 after N writes" and
    // "N%" for each progress report.
    struct Upload
    {
        QByteArray stream;
        QStringList events;
        int writeCalls = 0;
        FontUploadResult result;
    };

    // One upload as the window makes it, its pauses recorded rather than slept.
    // The pseudo-terminal holds the whole stream until the chip's side reads it.
    Upload upload(const FontPicture &picture, int fontIndex)
    {
        Upload out;
        if (!m_link->open().ok())
            return out;
        const auto port = m_handle.get();
        out.result = sendFontBlocks(
            *m_link, picture, fontIndex,
            [&](int percent) { out.events << QString("%1%").arg(percent); },
            [&](std::chrono::milliseconds pause) {
                out.events << QString("pause %1 after %2 writes")
                                  .arg(pause.count())
                                  .arg(port->writeCalls());
            });
        out.writeCalls = port->writeCalls();
        m_link->closeAfterUse();
        // The whole stream ends in the last block's number packet.
        const QByteArray last =
            QByteArray("\x1b\x23") + char(48 * fontIndex + 47) + char(48 * fontIndex + 47);
        QElapsedTimer waited;
        waited.start();
        while (!out.stream.endsWith(last) && waited.elapsed() < 5000)
            out.stream += m_chip->readAvailable(5);
        out.stream += m_chip->readAvailable(20);
        return out;
    }

    static QStringList eventsOfACompleteUpload()
    {
        QStringList events;
        for (int b = 0; b < 48; ++b)
            events << QString("pause 30 after %1 writes").arg(2 * (b + 1))
                   << QString("%1%").arg(b * 100 / 48);
        return events;
    }

private slots:
    void init()
    {
        m_chip = std::make_unique<PtyPair>();
        m_messages = std::make_unique<MessageRecorder>();
        m_receiverIdle = true;
        m_link = std::make_unique<SerialLink>(
            m_handle, LinkSetup{.devicePath = [this] { return m_chip->slavePath(); },
                                .messages = m_messages.get(),
                                .receiverIdle = [this] { return m_receiverIdle; }});
    }
    void cleanup()
    {
        m_link->close();
        m_link.reset();
        m_messages.reset();
        m_chip.reset();
    }

    // --- pure parts -------------------------------------------------------

    void blockNumbers_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("quarter");
        QTest::addColumn<int>("number");
        QTest::newRow("font 1 first") << 0 << 0 << 0 << 0;
        QTest::newRow("quarter is the inner count") << 0 << 0 << 1 << 1;
        QTest::newRow("row is the outer count") << 0 << 1 << 0 << 4;
        QTest::newRow("font 1 row 2 quarter 1") << 0 << 2 << 1 << 9;
        QTest::newRow("font 1 last") << 0 << 11 << 3 << 47;
        QTest::newRow("font 2 first") << 1 << 0 << 0 << 0x30;
        QTest::newRow("font 2 last") << 1 << 11 << 3 << 0x5F;
        QTest::newRow("font 3 first") << 2 << 0 << 0 << 0x60;
        QTest::newRow("font 3 last, above 127") << 2 << 11 << 3 << 0x8F;
    }
    void blockNumbers()
    {
        QFETCH(int, font);
        QFETCH(int, row);
        QFETCH(int, quarter);
        QFETCH(int, number);
        QCOMPARE(int(fontBlockNumber(font, row, quarter)), number);
        const BlockNumberPacket packet = blockNumberPacket(fontBlockNumber(font, row, quarter));
        QCOMPARE(packet, (BlockNumberPacket{0x1B, 0x23, quint8(number), quint8(number)}));
    }

    void percents_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("quarter");
        QTest::addColumn<int>("percent");
        QTest::newRow("after the first block") << 0 << 0 << 0;
        QTest::newRow("integer division rounds down") << 0 << 1 << 2;
        QTest::newRow("half way") << 6 << 0 << 50;
        QTest::newRow("after the last block, never 100") << 11 << 3 << 97;
    }
    void percents()
    {
        QFETCH(int, row);
        QFETCH(int, quarter);
        QFETCH(int, percent);
        QCOMPARE(fontUploadPercent(row, quarter), percent);
    }

    void rowPacketLayout()
    {
        FontBlock block;
        for (int k = 0; k < 64; ++k)
            block[k] = quint8(k + 1);
        const RowPacket packet = rowPacket(block);
        QCOMPARE(packet.size(), size_t(67));
        QCOMPARE(packet[0], quint8(0x1B));
        QCOMPARE(packet[1], quint8(0x40));
        for (int k = 0; k < 64; ++k)
            QCOMPARE(packet[2 + k], quint8(k + 1));
        QCOMPARE(packet[66], quint8(0x00));
    }

    void singlePixelLandsInItsBit_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("quarter");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("bit");
        QTest::newRow("x 515 y 2: block 9, byte 0, bit 0x10") << 515 << 2 << 2 << 1 << 0 << 0x10;
        QTest::newRow("leftmost pixel is the top bit") << 0 << 0 << 0 << 0 << 0 << 0x80;
        QTest::newRow("rightmost pixel is the low bit") << 2047 << 11 << 11 << 3 << 63 << 0x01;
        QTest::newRow("quarter starts at 512") << 512 << 5 << 5 << 1 << 0 << 0x80;
        QTest::newRow("last pixel of quarter 0") << 511 << 7 << 7 << 0 << 63 << 0x01;
    }
    void singlePixelLandsInItsBit()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, row);
        QFETCH(int, quarter);
        QFETCH(int, byte);
        QFETCH(int, bit);
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setPixel(x, y, qRgb(0, 0, 0));
        const FontPicture picture = FontPicture::fromImage(image);
        for (int r = 0; r < 12; ++r)
            for (int q = 0; q < 4; ++q) {
                const FontBlock block = fontBlock(picture, r, q);
                for (int k = 0; k < 64; ++k) {
                    const int want = (r == row && q == quarter && k == byte) ? bit : 0;
                    if (block[k] != want)
                        QFAIL(qPrintable(QString("block %1,%2 byte %3 is %4")
                                             .arg(r)
                                             .arg(q)
                                             .arg(k)
                                             .arg(block[k])));
                }
            }
    }

    void sizeComplaints_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("complaint");
        const QString wide = "File unproper format.\nHorizontal size should be 2048.";
        const QString high = "File unproper format. Vertical size should be 12 or more.";
        QTest::newRow("empty picture") << 0 << 0 << wide;
        QTest::newRow("2047 wide") << 2047 << 12 << wide;
        QTest::newRow("2049 wide") << 2049 << 12 << wide;
        QTest::newRow("11 high") << 2048 << 11 << high;
        QTest::newRow("width judged first") << 2047 << 11 << wide;
        QTest::newRow("icon size") << 32 << 32 << wide;
        QTest::newRow("2048 x 12 fits") << 2048 << 12 << QString();
        QTest::newRow("2048 x 20 fits") << 2048 << 20 << QString();
    }
    void sizeComplaints()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, complaint);
        QCOMPARE(
            QString::fromStdString(fontPictureSizeComplaint(FontPicture::sizeOnly(width, height))),
            complaint);
    }

    void refusesPicturesThatAreNoFont_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("font");
        QTest::newRow("2047 wide") << 2047 << 12 << 0;
        QTest::newRow("11 high") << 2048 << 11 << 0;
        QTest::newRow("font index 3") << 2048 << 12 << 3;
        QTest::newRow("font index -1") << 2048 << 12 << -1;
    }
    void refusesPicturesThatAreNoFont()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, font);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QVERIFY(m_link->open().ok());
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            sendFontBlocks(*m_link, FontPicture::fromImage(image), font, nullptr));
        QCOMPARE(m_handle.get()->writeCalls(), 0);
        m_link->close();
        QCOMPARE(m_chip->readAvailable(50), QByteArray());
    }

    // --- on the line ------------------------------------------------------

    void streamIsTheImageCutIntoBlocks_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QByteArray>("firstNumber");
        QTest::addColumn<QByteArray>("lastNumber");
        QTest::newRow("font 1, pattern")
            << 0 << "pattern" << QByteArray::fromHex("1b230000") << QByteArray::fromHex("1b232f2f");
        QTest::newRow("font 2, pattern")
            << 1 << "pattern" << QByteArray::fromHex("1b233030") << QByteArray::fromHex("1b235f5f");
        QTest::newRow("font 3, pattern")
            << 2 << "pattern" << QByteArray::fromHex("1b236060") << QByteArray::fromHex("1b238f8f");
        QTest::newRow("font 1, all white")
            << 0 << "white" << QByteArray::fromHex("1b230000") << QByteArray::fromHex("1b232f2f");
        QTest::newRow("font 3, all black")
            << 2 << "black" << QByteArray::fromHex("1b236060") << QByteArray::fromHex("1b238f8f");
        QTest::newRow("font 2, 2048 x 20, rows 12 to 19 ignored")
            << 1 << "tall" << QByteArray::fromHex("1b233030") << QByteArray::fromHex("1b235f5f");
    }
    void streamIsTheImageCutIntoBlocks()
    {
        QFETCH(int, font);
        QFETCH(QString, image);
        QFETCH(QByteArray, firstNumber);
        QFETCH(QByteArray, lastNumber);

        QImage picture;
        if (image == "pattern") {
            picture = patternImage();
        } else if (image == "tall") {
            picture = patternImage(20);
            for (int y = 12; y < 20; ++y)
                for (int x = 0; x < 2048; ++x)
                    picture.setPixel(x, y, qRgb(x % 2 ? 0 : 255, 0, 0));
        } else {
            picture = QImage(2048, 12, QImage::Format_RGB32);
            picture.fill(image == "white" ? Qt::white : Qt::black);
        }
        QTemporaryDir dir;
        const Upload sent = upload(savedAndLoaded(picture, dir), font);
        const QByteArray &stream = sent.stream;

        QCOMPARE(stream.size(), 48 * kBlockBytesOnWire);
        QCOMPARE(stream, expectedStream(picture, font));
        QCOMPARE(stream.mid(67, 4), firstNumber);
        QCOMPARE(stream.right(4), lastNumber);
        for (int b = 0; b < 48; ++b) {
            const QByteArray block = stream.mid(b * kBlockBytesOnWire, kBlockBytesOnWire);
            QCOMPARE(block.at(66), '\0');
            if (image == "white" || image == "black")
                QCOMPARE(block.mid(2, 64), QByteArray(64, image == "white" ? '\0' : '\xff'));
        }
        // One write for each packet; after each block's two, a 30 ms pause
        // and then its progress.
        QCOMPARE(sent.writeCalls, 96);
        QCOMPARE(sent.events, eventsOfACompleteUpload());
        QVERIFY(sent.result.outcome.ok());
        QCOMPARE(sent.result.blocksSent, 48);
        QVERIFY(m_handle.empty());
        QVERIFY(m_messages->messages.empty());
    }

    void oneBitAndRunLengthFixturesSendTheSameBytes()
    {
        QTemporaryDir dir;
        const FontPicture reference = loadFontPicture((kFixtures + "/font_1bit.bmp").toStdString());
        const FontPicture rle = loadFontPicture((kFixtures + "/font_8bit_rle8.bmp").toStdString());
        const QByteArray a = upload(reference, 0).stream;
        const QByteArray b = upload(rle, 0).stream;
        QCOMPARE(a.size(), 48 * kBlockBytesOnWire);
        QCOMPARE(b, a);
        // Character c of row r carries (c XOR 37r) & 0xFF in every fixture.
        for (int r = 0; r < 12; ++r)
            for (int q = 0; q < 4; ++q)
                for (int k = 0; k < 64; ++k)
                    QCOMPARE(quint8(a[(4 * r + q) * kBlockBytesOnWire + 2 + k]),
                             quint8(((64 * q + k) ^ (37 * r)) & 0xFF));
    }

    // The chip stores a block while the line is silent: at least 30 ms pass
    // between the last byte of one block and the first byte of the next.
    void silenceBetweenBlocks()
    {
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::black);
        // The real pause, with the chip listening throughout.
        ChipListener listener(m_chip->masterFd());
        QVERIFY(m_link->open().ok());
        sendFontBlocks(*m_link, FontPicture::fromImage(image), 0, nullptr);
        m_link->closeAfterUse();
        // Everything has left the port once the writes returned; give the
        // listener a moment to take the last bytes off the pseudo-terminal.
        QTest::qWait(50);
        listener.stop();
        const std::vector<ChipListener::Read> &reads = listener.reads();
        QCOMPARE(listener.bytes().size(), 48 * kBlockBytesOnWire);

        // On a pseudo-terminal a block's 71 bytes arrive together, so the
        // time from the start of one block to the start of the next is the
        // silence between them.
        auto readWith = [&](qsizetype offset) {
            return std::find_if(reads.begin(), reads.end(),
                                [&](const auto &r) { return r.end > offset; });
        };
        using std::chrono::microseconds;
        auto us = [](auto d) {
            return qlonglong(std::chrono::duration_cast<microseconds>(d).count());
        };

        // Across the whole upload the bound is exact: the listener was waiting
        // before the first block came and the last one had come when its read
        // returned, so 47 silences of 30 ms lie between the two.
        const auto span = reads.back().returned - reads.front().waitBegan;
        QVERIFY2(span >= 47 * std::chrono::milliseconds(30),
                 qPrintable(QString("47 silences took only %1 us").arg(us(span))));

        // Each silence on its own, timed arrival to arrival: a listener woken
        // late on a busy machine shortens one gap and lengthens the next, so
        // the typical gap is judged, less an allowance for waking up. The
        // recorded pause sequence (streamIsTheImageCutIntoBlocks) already
        // shows a pause after every block.
        std::vector<Clock::duration> gaps;
        for (int b = 1; b < 48; ++b) {
            const auto previous = readWith(qsizetype(b - 1) * kBlockBytesOnWire);
            const auto next = readWith(qsizetype(b) * kBlockBytesOnWire);
            QVERIFY(next != reads.end());
            gaps.push_back(next->returned - previous->returned);
        }
        std::sort(gaps.begin(), gaps.end());
        const auto median = gaps[gaps.size() / 2];
        QVERIFY2(median >= std::chrono::milliseconds(30) - std::chrono::milliseconds(5),
                 qPrintable(QString("blocks came %1 us apart").arg(us(median))));
    }

    // On a device with a wire the silence after a block begins once the
    // block's 71 bytes can have left it at 9600 baud (73.96 ms from the start
    // of its first write), however early the drain returned; a pseudo-terminal
    // and a drain that returns after the wire time add nothing. The clock is
    // the test's: each write's drain takes drainMs, each pause what it asked.
    void silenceBeginsWhenTheBlockHasLeftTheWire_data()
    {
        QTest::addColumn<bool>("wire");
        QTest::addColumn<int>("drainMs");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("pseudo-terminal: the drain is the end") << false << 0 << 30;
        QTest::newRow("wire, drain returns at once: all of the wire time") << true << 0 << 74 + 30;
        QTest::newRow("wire, drain returns early: the rest of the wire time")
            << true << 20 << 34 + 30;
        QTest::newRow("wire, drain after the wire time: not lengthened") << true << 80 << 30;
    }
    void silenceBeginsWhenTheBlockHasLeftTheWire()
    {
        QFETCH(bool, wire);
        QFETCH(int, drainMs);
        QFETCH(int, pauseMs);
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        ChipListener listener(m_chip->masterFd());
        QVERIFY(m_link->open().ok());
        const auto port = m_handle.get();
        std::chrono::milliseconds paused{0};
        LineTiming timing;
        timing.wire = wire;
        timing.now = [&] {
            return std::chrono::steady_clock::time_point() + paused +
                   port->writeCalls() * std::chrono::milliseconds(drainMs);
        };
        QList<qint64> pauses;
        const FontUploadResult result = sendFontBlocks(
            *m_link, FontPicture::fromImage(image), 0, nullptr,
            [&](std::chrono::milliseconds pause) {
                pauses << pause.count();
                paused += pause;
            },
            {}, timing);
        m_link->closeAfterUse();
        listener.stop();
        QVERIFY(result.outcome.ok());
        QCOMPARE(pauses, QList<qint64>(48, pauseMs));
    }

    // The device goes away mid-upload: one "Data not send" that names the
    // device, the reason and how far the font got; the rest of the upload is
    // not attempted.
    void deviceGoneEndsTheUploadWithOneMessage()
    {
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::black);
        QVERIFY(m_link->open().ok());
        const auto port = m_handle.get();
        QStringList events;
        const FontUploadResult result = sendFontBlocks(
            *m_link, FontPicture::fromImage(image), 1,
            [&](int percent) { events << QString("%1%").arg(percent); },
            [&](std::chrono::milliseconds) {
                if (events.size() == 2)
                    m_chip->closeMaster(); // unplugged during the second block's pause
                events << "pause";
            });
        QCOMPARE(result.outcome.kind, Outcome::Kind::DeviceGone);
        QCOMPARE(result.blocksSent, 2);
        QCOMPARE(events, (QStringList{"pause", "0%", "pause", "2%"}));
        QCOMPARE(port->writeCalls(), 5); // the third block's row packet failed
        QCOMPARE(m_messages->messages.size(), size_t(1));
        const QString told = QString::fromStdString(m_messages->messages[0].text);
        QVERIFY2(
            told.startsWith("Data not send\nwrite " + QString::fromStdString(m_chip->slavePath())),
            qPrintable(told));
        QVERIFY2(told.endsWith("; font 2 is incomplete: 2 of 48 blocks sent"), qPrintable(told));
        m_link->closeAfterUse();
        QVERIFY(m_handle.empty());
    }

    // A wedged line (the chip, or an adapter whose output never drains,
    // takes nothing more): the first packet gives up at its deadline, about
    // two seconds, and ends the upload. Nothing follows the cut-off packet,
    // which the chip would otherwise misread with every block after it, and
    // the operator is told once instead of once a packet for three minutes.
    void stalledWriteEndsTheUploadAtItsFirstFailedPacket()
    {
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::black);
        const qsizetype filled = m_chip->fillTowardsChip();
        QVERIFY(filled > 0);
        QVERIFY(m_link->open().ok());
        const auto port = m_handle.get();
        QStringList events;
        const auto began = Clock::now();
        const FontUploadResult result = sendFontBlocks(
            *m_link, FontPicture::fromImage(image), 0,
            [&](int percent) { events << QString("%1%").arg(percent); },
            [&](std::chrono::milliseconds) { events << "pause"; });
        const auto took = Clock::now() - began;
        m_link->closeAfterUse();
        QCOMPARE(result.outcome.kind, Outcome::Kind::WriteFailed);
        QCOMPARE(result.blocksSent, 0);
        QCOMPARE(events, QStringList());
        QCOMPARE(port->writeCalls(), 1);
        QCOMPARE(m_messages->messages.size(), size_t(1));
        const std::string &told = m_messages->messages[0].text;
        QVERIFY2(told.rfind("Data not send\n", 0) == 0, told.c_str());
        QVERIFY2(
            QString::fromStdString(told).endsWith("; font 1 is incomplete: 0 of 48 blocks sent"),
            told.c_str());
        QVERIFY(took >= SerialPort::writeDeadline(67) - std::chrono::milliseconds(50));
        QVERIFY2(took < SerialPort::writeDeadline(67) + std::chrono::seconds(5),
                 "the stalled write did not give up at its deadline");
        // What reached the line: the filling, then at most the start of the
        // first row packet, and nothing after it.
        const QByteArray line = m_chip->readAvailable(100);
        QCOMPARE(line.left(filled), QByteArray(filled, 'f'));
        const QByteArray rest = line.mid(filled);
        QVERIFY(rest.size() < 67);
        QCOMPARE(rest, expectedStream(image, 0).left(rest.size()));
    }

    // A stop asked for between blocks (lumaport-cli's signals) ends the upload
    // there, with nothing told: the face says how it ended.
    void stopRequestEndsTheUploadBetweenBlocks()
    {
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(m_link->open().ok());
        int blocks = 0;
        const FontUploadResult result = sendFontBlocks(
            *m_link, FontPicture::fromImage(image), 2, [&](int) { ++blocks; }, nullptr,
            [&] { return blocks == 5; });
        QCOMPARE(result.outcome.kind, Outcome::Kind::Interrupted);
        QCOMPARE(result.blocksSent, 5);
        QCOMPARE(m_chip->readExactly(5 * kBlockBytesOnWire).size(), 5 * kBlockBytesOnWire);
        QCOMPARE(m_chip->readAvailable(50), QByteArray());
        QVERIFY(m_messages->messages.empty());
    }

    // While the receiver runs, the upload shares its open port and leaves it open.
    void uploadWhileReceivingKeepsThePortOpen()
    {
        m_receiverIdle = false;
        QImage image(2048, 12, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(m_link->open().ok());
        const auto port = m_handle.get();
        QCOMPARE(upload(FontPicture::fromImage(image), 1).stream.size(), 48 * kBlockBytesOnWire);
        QCOMPARE(m_handle.get(), port);
        m_receiverIdle = true;
        m_link->closeAfterUse();
        QVERIFY(m_handle.empty());
    }
};

QTEST_GUILESS_MAIN(TstFontUpload)
#include "tst_fontupload.moc"
