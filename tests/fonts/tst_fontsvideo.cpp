// The font editor's captured picture beside its preview: frames from a real
// GStreamer source (a test picture, lumaport-sim's stream), a source that
// fails or stays silent said under the picture, and a window that closes at
// once whatever its source is doing.
#include "EditorHarness.h"

#include "fonts/CapturedPicture.h"
#include "fonts/FontsCommandLine.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace lumaport;
using namespace lumaport::fonts;
using namespace lumaport::test;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<FontEditorWindow> editorWith(MessageRecorder &messages, const QString &source,
                                             std::chrono::milliseconds quiet = 5s)
{
    return std::make_unique<FontEditorWindow>(
        EditorSetup{.session = SessionSetup{.messages = &messages,
                                            .devices = {},
                                            .program = "lumaport-fonts",
                                            .title = "Lumaport-fonts"},
                    .videoSource = source,
                    .videoQuiet = quiet});
}

} // namespace

class TstFontsVideo : public QObject
{
    Q_OBJECT
private slots:
    void showsWhatTheSourceSays_data()
    {
        QTest::addColumn<QString>("source"); // %1: a folder of the test's
        QTest::addColumn<QSize>("frame");    // empty: none comes
        QTest::addColumn<QString>("status");
        QTest::newRow("a test picture")
            << "videotestsrc ! video/x-raw,width=320,height=240" << QSize(320, 240)
            << "Captured from videotestsrc ! video/x-raw,width=320,height=240, 320 x 240";
        QTest::newRow("a file that is not there: the pipeline's words")
            << "filesrc location=%1/grabber.png ! decodebin" << QSize()
            << "video source 'filesrc location=%1/grabber.png ! decodebin': ";
        QTest::newRow("a source that stays silent, after the quiet")
            << "videotestsrc ! valve drop=true" << QSize()
            << "no picture from 'videotestsrc ! valve drop=true' within 200 ms";
    }
    void showsWhatTheSourceSays()
    {
        QFETCH(QString, source);
        QFETCH(QSize, frame);
        QFETCH(QString, status);
        QTemporaryDir dir;
        source.replace(QLatin1String("%1"), dir.path());
        status.replace(QLatin1String("%1"), dir.path());
        MessageRecorder messages;
        auto window = editorWith(messages, source, 200ms);
        window->newFont();
        window->show();
        CapturedPicture *captured = window->capturedPicture();
        QVERIFY(captured);
        QVERIFY(captured->isVisible());
        if (frame.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(captured->status().startsWith(status),
                                      qPrintable(captured->status()), 10000);
            QVERIFY(captured->frame().isNull());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(captured->frame().size(), frame, 10000);
            QCOMPARE(captured->status(), status);
        }
        // Nothing reaches the message boxes: the window goes on.
        QVERIFY(messages.messages.empty());
        QVERIFY(window->close());
    }

    // Closing ends the reading at once, even while the source has sent
    // nothing and the window would wait ten minutes before saying so: a
    // wait that is not cut short outlasts the test's time limit.
    void closesWhileTheSourceIsSilent()
    {
        MessageRecorder messages;
        auto window = editorWith(messages, QStringLiteral("videotestsrc ! valve drop=true"), 600s);
        window->newFont();
        window->show();
        QVERIFY(window->close());
        window.reset();
    }

    // TERM ends the real program at once while its source sends nothing: the
    // reading thread is stopped, not waited out.
    void termEndsTheProgramWhileTheSourceIsSilent()
    {
        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess editor;
        editor.setProcessEnvironment(environment);
        editor.start(QStringLiteral(LUMAPORT_FONTS_PATH),
                     {"--video", "videotestsrc ! valve drop=true"});
        QVERIFY(editor.waitForStarted());
        // Its handler is in place once the process catches TERM.
        const QString status = QStringLiteral("/proc/%1/status").arg(editor.processId());
        auto catchesTerm = [&]() -> bool {
            QFile file(status);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(), kSimTimeoutMs);
        QCOMPARE(::kill(editor.processId(), SIGTERM), 0);
        QVERIFY(editor.waitForFinished(kSimTimeoutMs));
        QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor.exitCode(), 128 + SIGTERM);
    }

    // The simulator's stream, through the description it prints, as the
    // editor's --video takes it.
    void showsTheSimulatorsPicture()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("video"));
        Sim sim(dir.path(),
                {"--video-out",
                 QStringLiteral("shmsink socket-path=%1 wait-for-connection=false").arg(socket)});
        QVERIFY(sim.started());
        QString source;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(source = sim.log().filter(QStringLiteral("(use --video '")).value(0)).isEmpty(),
            kSimTimeoutMs);
        source = source.section(QStringLiteral("(use --video '"), 1).chopped(2);
        const FontsCommandLine line =
            parseFontsCommandLine({QStringLiteral("lumaport-fonts"), "--video", source});
        QCOMPARE(int(line.action), int(FontsCommandLine::Action::RunWindow));
        QCOMPARE(line.video, source);
        MessageRecorder messages;
        auto window = editorWith(messages, line.video);
        window->newFont();
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(window->capturedPicture()->frame().size(), QSize(720, 576),
                                  10000);
        QVERIFY(window->close());
        QVERIFY(sim.stop());
    }
};

QTEST_MAIN(TstFontsVideo)
#include "tst_fontsvideo.moc"
