// FrameSource and FrameSink over real GStreamer pipelines: frames as a source
// gives them, a source that fails or stays silent, a description refused
// before anything starts, and the sink's stream read back by its own
// description.
#include "video/FrameSink.h"
#include "video/FrameSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace lumaport::video;
using namespace std::chrono_literals;

namespace {

std::chrono::steady_clock::time_point in(std::chrono::milliseconds wait)
{
    return std::chrono::steady_clock::now() + wait;
}

// A picture whose rows and columns can be told apart: left half dark, a bright
// bar across row band 100..119, the rest mid grey.
QImage testCard(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = (y >= 100 && y < 120) ? 235 : x < size.width() / 2 ? 16 : 128;
    }
    return image;
}

} // namespace

class TstFrameSource : public QObject
{
    Q_OBJECT
private slots:
    // Frames as the source gives them: size, colour or grey, interlaced.
    void framesAsGiven_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("interlaced");
        QTest::newRow("a PAL-sized grey test picture")
            << "videotestsrc is-live=true ! video/x-raw,format=GRAY8,width=720,height=576"
            << QSize(720, 576) << false;
        QTest::newRow("colour, converted to grey")
            << "videotestsrc ! video/x-raw,format=I420,width=640,height=480" << QSize(640, 480)
            << false;
        QTest::newRow("an odd width, rows not 4-byte aligned")
            << "videotestsrc ! video/x-raw,format=RGB,width=321,height=241" << QSize(321, 241)
            << false;
        QTest::newRow("interlaced, as a grabber gives it")
            << "videotestsrc ! video/x-raw,format=GRAY8,width=720,height=480,interlace-mode="
               "interleaved"
            << QSize(720, 480) << true;
    }
    void framesAsGiven()
    {
        QFETCH(QString, description);
        QFETCH(QSize, size);
        QFETCH(bool, interlaced);
        QCOMPARE(FrameSource::checkDescription(description), QString());
        FrameSource source(description);
        QVERIFY2(source.start(), qPrintable(source.error()));
        const auto frame = source.next(in(10s));
        QVERIFY2(frame, qPrintable(source.error()));
        QCOMPARE(frame->image.format(), QImage::Format_Grayscale8);
        QCOMPARE(frame->image.size(), size);
        QCOMPARE(frame->interlaced, interlaced);
        QVERIFY(frame->ptsNs >= 0);
    }

    // A still picture and a file: a PNG the test writes, frozen or decoded.
    void stillPictureAndFile_data()
    {
        QTest::addColumn<QString>("pipeline"); // %1: the PNG
        QTest::newRow("imagefreeze of a PNG") << "filesrc location=%1 ! pngdec ! imagefreeze";
        QTest::newRow("a file through decodebin") << "filesrc location=%1 ! decodebin";
    }
    void stillPictureAndFile()
    {
        QFETCH(QString, pipeline);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("card.png"));
        const QImage card = testCard(QSize(360, 288));
        QVERIFY(card.convertToFormat(QImage::Format_RGB32).save(png));
        FrameSource source(pipeline.arg(png));
        QVERIFY2(source.start(), qPrintable(source.error()));
        const auto frame = source.next(in(10s));
        QVERIFY2(frame, qPrintable(source.error()));
        QCOMPARE(frame->image.size(), card.size());
        // Grey levels survive RGB to grey within a level or two.
        for (const QPoint at : {QPoint(10, 10), QPoint(300, 10), QPoint(50, 110)})
            QVERIFY2(qAbs(frame->image.pixelColor(at).value() - card.pixelColor(at).value()) <= 2,
                     qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
    }

    // No picture, a failing pipeline, a description that does not parse: a
    // clear failure within the deadline, never a hang.
    void failures_data()
    {
        QTest::addColumn<QString>("description"); // %1: a folder of the test's
        QTest::addColumn<QString>("message");     // in error()
        QTest::newRow("a source that never sends: the deadline's message")
            << "videotestsrc ! valve drop=true"
            << "no picture from 'videotestsrc ! valve drop=true' within ";
        QTest::newRow("a live source with nothing pushed")
            << "appsrc is-live=true caps=video/x-raw,format=GRAY8,width=8,height=8,framerate=1/1"
            << "no picture from 'appsrc is-live=true";
        QTest::newRow("a device that does not exist: the pipeline's own message")
            << "v4l2src device=/dev/lumaport-no-such-grabber"
            << "/dev/lumaport-no-such-grabber";
        QTest::newRow("a file that does not exist") << "filesrc location=%1/missing.png ! decodebin"
                                                    << "missing.png";
        QTest::newRow("a file that is no picture: the decoder's own message")
            << "filesrc location=%1/text.png ! decodebin"
            << "Could not determine type of stream";
        QTest::newRow("a stream that has ended") << "videotestsrc num-buffers=0"
                                                 << "ended";
        QTest::newRow("a description that does not parse")
            << "videotestsrc ! ! videoconvert"
            << "video source 'videotestsrc ! ! videoconvert': ";
        QTest::newRow("an element that is not installed") << "lumaportnosuchsrc"
                                                          << "no element \"lumaportnosuchsrc\"";
        QTest::newRow("a sink, not a source") << "fakesink"
                                              << "video source 'fakesink': ";
    }
    void failures()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QFile text(dir.filePath(QStringLiteral("text.png")));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture\n") > 0);
        text.close();
        if (description.contains(QLatin1String("%1")))
            description = description.arg(dir.path());
        FrameSource source(description);
        const auto asked = std::chrono::steady_clock::now();
        // The failure is told by start() or by the first next().
        const bool frame = source.start() && source.next(in(300ms));
        QVERIFY(!frame);
        QVERIFY2(source.error().contains(message), qPrintable(source.error()));
        // Bounded by the deadline, give or take a loaded machine.
        QVERIFY(std::chrono::steady_clock::now() - asked < 5s);
    }

    void refusedBeforeStarting_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "  "
                               << "empty";
        QTest::newRow("two links in a row") << "videotestsrc ! ! videoconvert"
                                            << "";
        QTest::newRow("an unknown element") << "v4l2srcc device=/dev/video0"
                                            << "v4l2srcc";
        QTest::newRow("an unknown property") << "videotestsrc no-such-property=1"
                                             << "no-such-property";
        QTest::newRow("a sink cannot be a source") << "fakesink"
                                                   << "";
    }
    void refusedBeforeStarting()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        const QString refusal = FrameSource::checkDescription(description);
        QVERIFY(!refusal.isEmpty());
        QVERIFY2(refusal.contains(message), qPrintable(refusal));
    }

    // A grabber that changes its size mid-stream: each frame has its own.
    void sizeChangesMidStream()
    {
        FrameSource source(QStringLiteral(
            "videotestsrc num-buffers=3 ! video/x-raw,width=320,height=240,framerate=30/1 ! c. "
            "videotestsrc ! video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! c. "
            "concat name=c"));
        QVERIFY2(source.start(), qPrintable(source.error()));
        QList<QSize> sizes;
        while (sizes.size() < 200) {
            const auto frame = source.next(in(10s));
            QVERIFY2(frame, qPrintable(source.error()));
            if (sizes.isEmpty() || sizes.last() != frame->image.size())
                sizes << frame->image.size();
            if (sizes.size() == 2)
                break;
        }
        QCOMPARE(sizes, (QList<QSize>{QSize(320, 240), QSize(640, 480)}));
    }

    // The sim's sink, read back through the description it gives.
    void sinkReadBackThroughSharedMemory_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("interlaced");
        QTest::newRow("a PAL frame, interlaced") << QSize(720, 576) << true;
        // GStreamer's rows are 4-byte aligned, a QImage's not always.
        QTest::newRow("an odd width, progressive") << QSize(321, 241) << false;
    }
    void sinkReadBackThroughSharedMemory()
    {
        QFETCH(QSize, size);
        QFETCH(bool, interlaced);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("video"));
        FrameSink sink(
            QStringLiteral("shmsink socket-path=%1 wait-for-connection=false").arg(socket),
            FrameSink::Format{.size = size, .interlaced = interlaced});
        QVERIFY2(sink.start(), qPrintable(sink.error()));
        const QString readBack = sink.readBackDescription();
        QCOMPARE(readBack, QStringLiteral("shmsrc socket-path=%1 is-live=true ! video/x-raw,"
                                          "format=GRAY8,width=%2,height=%3,framerate=25/1%4")
                               .arg(socket)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(interlaced ? ",interlace-mode=interleaved" : ""));
        const QImage card = testCard(size);
        QVERIFY(sink.push(card));
        FrameSource source(readBack);
        QVERIFY2(source.start(), qPrintable(source.error()));
        std::optional<Frame> frame;
        // The reader joins a running stream: push until a frame comes back.
        for (int i = 0; i < 100 && !frame; ++i) {
            QVERIFY2(sink.push(card), qPrintable(sink.error()));
            frame = source.next(in(100ms));
        }
        QVERIFY2(frame, qPrintable(source.error()));
        QCOMPARE(frame->image, card);
        QCOMPARE(frame->interlaced, interlaced);
        // A frame of another size is the sim's mistake, said as such.
        QVERIFY(!sink.push(QImage(100, 100, QImage::Format_Grayscale8)));
        QVERIFY2(sink.error().contains(QLatin1String("100 x 100")), qPrintable(sink.error()));
    }

    // A station's readers of one stream, a board's after another's: each gets
    // its frames. A reader that stays connected once its source is gone
    // holds every frame the sink sends it, until the sink's memory (here
    // room for four) is full and nobody gets one more.
    void readersOneAfterAnotherOnSharedMemory()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("video"));
        const QSize size(720, 576);
        FrameSink sink(QStringLiteral("shmsink socket-path=%1 wait-for-connection=false "
                                      "sync=false shm-size=%2")
                           .arg(socket)
                           .arg(4 * size.width() * size.height() + 4096),
                       FrameSink::Format{.size = size});
        QVERIFY2(sink.start(), qPrintable(sink.error()));
        const QImage card = testCard(size);
        for (int reader = 1; reader <= 5; ++reader) {
            std::optional<Frame> frame;
            {
                FrameSource source(sink.readBackDescription());
                QVERIFY2(source.start(), qPrintable(source.error()));
                for (int i = 0; i < 100 && !frame; ++i) {
                    QVERIFY2(sink.push(card), qPrintable(sink.error()));
                    frame = source.next(in(100ms));
                }
                QVERIFY2(
                    frame,
                    qPrintable(QStringLiteral("reader %1: %2").arg(reader).arg(source.error())));
                QCOMPARE(frame->image, card);
            }
            // The stream goes on between boards: more than the sink has room
            // for, sent while no reader is there.
            for (int i = 0; i < 10; ++i)
                QVERIFY2(sink.push(card), qPrintable(sink.error()));
        }
    }

    // The chip switched to the other standard: the frames that follow carry
    // their own caps, and a reader of the data protocol on TCP follows.
    void sinkFormatChangeReachesTheReader()
    {
        // A port of the test's own, or the next when another program has it.
        std::unique_ptr<FrameSink> made;
        for (int attempt = 0; attempt < 10 && !made; ++attempt) {
            const int port = 20000 + int((QCoreApplication::applicationPid() + attempt) % 20000);
            made = std::make_unique<FrameSink>(
                QStringLiteral("gdppay ! tcpserversink host=127.0.0.1 port=%1").arg(port),
                FrameSink::Format{.size = QSize(720, 576)});
            if (!made->start())
                made.reset();
        }
        QVERIFY(made);
        FrameSink &sink = *made;
        FrameSource source(sink.readBackDescription());
        QVERIFY2(source.start(), qPrintable(source.error()));
        const QImage pal = testCard(QSize(720, 576));
        const QImage ntsc = testCard(QSize(720, 480));
        std::optional<Frame> frame;
        for (int i = 0; i < 100 && !frame; ++i) {
            QVERIFY2(sink.push(pal), qPrintable(sink.error()));
            frame = source.next(in(100ms));
        }
        QVERIFY2(frame, qPrintable(source.error()));
        QCOMPARE(frame->image, pal);
        QVERIFY(sink.setFormat({.size = QSize(720, 480), .rateNum = 30000, .rateDen = 1001}));
        QVERIFY(!sink.push(pal)); // the old size is refused now
        for (int i = 0; i < 100 && (!frame || frame->image.size() != ntsc.size()); ++i) {
            QVERIFY2(sink.push(ntsc), qPrintable(sink.error()));
            frame = source.next(in(100ms));
        }
        QVERIFY2(frame, qPrintable(source.error()));
        QCOMPARE(frame->image, ntsc);
    }

    // A reader's thread that must end now: cancel() from another thread
    // ends the wait at once, whatever the deadline.
    void cancelEndsTheWait()
    {
        FrameSource source(QStringLiteral("videotestsrc ! valve drop=true"));
        QVERIFY2(source.start(), qPrintable(source.error()));
        std::optional<Frame> frame;
        std::thread reader([&] { frame = source.next(in(600s)); });
        source.cancel();
        reader.join(); // a missed cancel hangs here, and the test's time limit fails it
        QVERIFY(!frame);
        QVERIFY(source.ended());
        QVERIFY2(source.error().endsWith(QLatin1String(": stopped")), qPrintable(source.error()));
    }

    void readBackDescriptions_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("shared memory, a quoted path")
            << "shmsink socket-path=\"/tmp/a b\" sync=false"
            << "shmsrc socket-path=\"/tmp/a b\" is-live=true ! video/x-raw,format=GRAY8,"
               "width=720,height=480,framerate=30000/1001";
        QTest::newRow("a loopback TCP stream of the data protocol")
            << "gdppay ! tcpserversink host=127.0.0.1 port=5400"
            << "tcpclientsrc host=127.0.0.1 port=5400 ! gdpdepay";
        QTest::newRow("a file: nothing reads it back live") << "filesink location=/tmp/x.raw"
                                                            << "";
    }
    void readBackDescriptions()
    {
        QFETCH(QString, sink);
        QFETCH(QString, readBack);
        const FrameSink frames(sink, FrameSink::Format{.size = QSize(720, 480),
                                                       .rateNum = 30000,
                                                       .rateDen = 1001,
                                                       .interlaced = false});
        QCOMPARE(frames.readBackDescription(), readBack);
    }
};

QTEST_GUILESS_MAIN(TstFrameSource)
#include "tst_framesource.moc"
