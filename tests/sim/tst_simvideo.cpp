// lumaport-sim's video: the program itself, streaming into shared memory,
// read back with FrameSource through the description it prints. The picture
// must follow what the line sends, as picture/'s generator draws it, and each
// stream fault must do to the stream what it says.
#include "picture/AnalogPicture.h"
#include "serial/SerialPort.h"
#include "support/ProgramRun.h"
#include "support/ScreenStream.h"
#include "video/FrameSource.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumaport;
using namespace lumaport::sim;
using namespace lumaport::test;
using lumaport::picture::VideoFault;
using namespace std::chrono_literals;

namespace {

class Sim : public ChildProcess
{
public:
    explicit Sim(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(LUMAPORT_SIM_PATH), arguments);
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    // The last capture of pattern in the output, or an empty string.
    QString findLast(const QString &pattern)
    {
        QString found;
        QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        for (auto m = expression.globalMatch(output()); m.hasNext();)
            found = m.next().captured(1);
        return found;
    }

private:
    QString m_output;
};

std::chrono::steady_clock::time_point in(std::chrono::milliseconds wait)
{
    return std::chrono::steady_clock::now() + wait;
}

// Frames until one equals want, within ten seconds: the sim draws the
// screen as it was when the frame was due.
bool comesToShow(video::FrameSource &source, const QImage &want, QImage *last)
{
    const auto until = in(10s);
    while (std::chrono::steady_clock::now() < until) {
        const auto frame = source.next(until);
        if (!frame)
            return false;
        *last = frame->image;
        if (frame->image == want)
            return true;
    }
    return false;
}

const QByteArray kText = kClear + cursorTo(2, 3) + "HELLO 123";

} // namespace

class TstSimVideo : public QObject
{
    Q_OBJECT
private slots:
    // What the line sends shows in the stream, drawn as the generator draws
    // it (noise and jitter off, so that every frame of a screen is alike); a
    // stream fault does to the stream what it says.
    void streamFollowsTheLine_data()
    {
        QTest::addColumn<QString>("fault"); // "": none given
        QTest::addColumn<bool>("follows");  // the text sent comes to show
        QTest::newRow("no fault: the picture follows the commands") << "" << true;
        QTest::newRow("glyph-row: drawn by the generator, following") << "glyph-row" << true;
        QTest::newRow("frozen: the first picture stays") << "frozen" << false;
    }
    void streamFollowsTheLine()
    {
        QFETCH(QString, fault);
        QFETCH(bool, follows);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("video"));
        QStringList args{
            "--log-dir",
            dir.path(),
            "--video-out",
            QStringLiteral("shmsink socket-path=%1 wait-for-connection=false").arg(socket),
            "--video-noise",
            "0",
            "--video-jitter",
            "0",
            "--video-offset",
            "6,2",
            "--video-seed",
            "7"};
        if (!fault.isEmpty())
            args << "--video-fault" << fault;
        Sim sim(args);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QLatin1String("(use --video '")), 10000);
        const QString source = sim.findLast(QStringLiteral("^lumaport-sim: video shmsink "
                                                           "socket-path=\\S+ wait-for-connection="
                                                           "false \\(use --video '(.*)'\\)$"));
        QVERIFY2(!source.isEmpty(), qPrintable(sim.output()));
        QCOMPARE(source, QStringLiteral("shmsrc socket-path=%1 is-live=true ! video/x-raw,"
                                        "format=GRAY8,width=720,height=576,framerate=25/1,"
                                        "interlace-mode=interleaved")
                             .arg(socket));

        picture::AnalogOptions options;
        options.noise = 0;
        options.jitter = 0;
        options.offsetX = 6;
        options.offsetY = 2;
        options.seed = 7;
        const VideoFault drawn =
            fault == QLatin1String("glyph-row") ? VideoFault::GlyphRow : VideoFault::None;
        ChipScreen expected;
        const QImage blank = picture::analogFrame(expected, options, drawn, 0);
        video::FrameSource frames(source);
        QVERIFY2(frames.start(), qPrintable(frames.error()));
        QImage last;
        QVERIFY(comesToShow(frames, blank, &last));

        const QString path = sim.findLast(QStringLiteral("^lumaport-sim: serving (\\S+)"));
        auto opened = SerialPort::open(path.toStdString());
        QVERIFY2(opened.port, opened.detail.c_str());
        QVERIFY(opened.port->write(reinterpret_cast<const std::uint8_t *>(kText.constData()),
                                   std::size_t(kText.size())) == SerialPort::WriteStatus::Written);
        feedScreen(expected, kText);
        const QImage written = picture::analogFrame(expected, options, drawn, 0);
        QVERIFY(written != blank);
        if (follows) {
            QVERIFY(comesToShow(frames, written, &last));
        } else {
            // Frames keep coming, and every one is the first picture.
            for (int i = 0; i < 5; ++i) {
                const auto frame = frames.next(in(10s));
                QVERIFY2(frame, qPrintable(frames.error()));
                QCOMPARE(frame->image, blank);
            }
        }
        ::kill(sim.process().processId(), SIGTERM);
        QVERIFY(sim.process().waitForFinished(10000));
        QCOMPARE(sim.process().exitCode(), 0);
    }

    // --video-fault none: the stream runs and says where, but no frame comes.
    void noPictureSendsNothing()
    {
        QTemporaryDir dir;
        Sim sim({"--log-dir", dir.path(), "--video-out",
                 QStringLiteral("shmsink socket-path=%1 wait-for-connection=false")
                     .arg(dir.filePath(QStringLiteral("video"))),
                 "--video-fault", "none"});
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QLatin1String("(use --video '")), 10000);
        const QString source = sim.findLast(QStringLiteral("\\(use --video '(.*)'\\)$"));
        video::FrameSource frames(source);
        QVERIFY2(frames.start(), qPrintable(frames.error()));
        QVERIFY(!frames.next(in(500ms)));
        QVERIFY2(frames.error().startsWith(QLatin1String("no picture from 'shmsrc")),
                 qPrintable(frames.error()));
    }

    // NTSC: the frame is 720 x 480 at 29.97, said on a line of its own with
    // the description that reads it; over the data protocol on TCP the
    // reader follows by itself.
    void standardChangeChangesTheFrame()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("video"));
        Sim sim({"--log-dir", dir.path(), "--video-out",
                 QStringLiteral("shmsink socket-path=%1 wait-for-connection=false").arg(socket)});
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QLatin1String("(use --video '")), 10000);
        const QString path = sim.findLast(QStringLiteral("^lumaport-sim: serving (\\S+)"));
        auto opened = SerialPort::open(path.toStdString());
        QVERIFY2(opened.port, opened.detail.c_str());
        QVERIFY(opened.port->write(reinterpret_cast<const std::uint8_t *>(kNtsc.constData()),
                                   std::size_t(kNtsc.size())) == SerialPort::WriteStatus::Written);
        QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QLatin1String("video now 720 x 480")),
                                 10000);
        const QString source = sim.findLast(
            QStringLiteral("^lumaport-sim: video now 720 x 480 at 29.97 frames a second \\(use "
                           "--video '(.*)'\\)$"));
        QCOMPARE(source, QStringLiteral("shmsrc socket-path=%1 is-live=true ! video/x-raw,"
                                        "format=GRAY8,width=720,height=480,framerate=30000/1001,"
                                        "interlace-mode=interleaved")
                             .arg(socket));
        video::FrameSource frames(source);
        QVERIFY2(frames.start(), qPrintable(frames.error()));
        const auto frame = frames.next(in(10s));
        QVERIFY2(frame, qPrintable(frames.error()));
        QCOMPARE(frame->image.size(), QSize(720, 480));
    }

    // The options are the generator's, each with its default in the help.
    void helpStatesTheVideo()
    {
        const Run run = runProgram(QStringLiteral(LUMAPORT_SIM_PATH), {"--help"});
        QCOMPARE(run.code, 0);
        // The help's lines are wrapped to the terminal: read it as one line.
        const QString help = QString::fromUtf8(run.out).simplified();
        for (const char *part : {"--video-out",
                                 "appsrc ! videoconvert ! SINK",
                                 "(use --video 'SOURCE')",
                                 "--video-blur",
                                 "(default 1)",
                                 "--video-noise",
                                 "(default 3)",
                                 "--video-black",
                                 "(default 16)",
                                 "--video-white",
                                 "(default 235)",
                                 "--video-offset",
                                 "(default 0,0)",
                                 "--video-jitter",
                                 "(default 0.5)",
                                 "--video-seed",
                                 "--video-fault",
                                 "glyph-row",
                                 "stuck-column",
                                 "shift",
                                 "frozen",
                                 "none",
                                 "standard",
                                 "contrast",
                                 "wrong-char"})
            QVERIFY2(help.contains(QLatin1String(part)), part);
    }
};

QTEST_GUILESS_MAIN(TstSimVideo)
#include "tst_simvideo.moc"
