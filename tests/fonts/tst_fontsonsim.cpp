// The font editor with the real programs: a font made by "lumaport-cli font
// from-psf" opens and saves back byte for byte, and "font check" passes what
// it saves; uploaded to lumaport-sim, the font the simulator rebuilds has the
// same ink; a cancelled upload stops between blocks and says how many went.
#include "EditorHarness.h"

#include "chip/FontUpload.h"
#include "fonts/FontDocument.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <csignal>

using namespace lumaport;
using namespace lumaport::fonts;
using namespace lumaport::test;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstFontsOnSim : public QObject
{
    Q_OBJECT

private slots:
    void fromPsfOpensSavesAndUploadsUnchanged()
    {
        QTemporaryDir dir;
        const QString made = dir.filePath(QStringLiteral("terminus.bmp"));
        const Run fromPsf = runProgram(
            QStringLiteral(LUMAPORT_CLI_PATH),
            {"font", "from-psf", LUMAPORT_CONSOLE_FONTS "/Lat15-Terminus12x6.psf.gz", "-o", made});
        QCOMPARE(fromPsf.code, 0);

        EditorHarness editor;
        QVERIFY(editor.window->openFont(made));
        QVERIFY(!editor.document().modified());
        const QString saved = dir.filePath(QStringLiteral("saved.bmp"));
        editor.nextSavePath = saved;
        QVERIFY(editor.window->saveAs());
        QCOMPARE(contents(saved), contents(made));
        QCOMPARE(runProgram(QStringLiteral(LUMAPORT_CLI_PATH), {"font", "check", saved}).code, 0);

        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sim"))));
        Sim sim(dir.filePath(QStringLiteral("sim")));
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.path().isEmpty(), kSimTimeoutMs);
        editor.window->setPort(sim.path());
        const FontUploadResult result = editor.window->upload(1);
        QVERIFY2(result.outcome.ok(), result.outcome.reason.c_str());
        QCOMPARE(result.blocksSent, kFontBlocks);
        QTRY_VERIFY_WITH_TIMEOUT(!sim.savedFont(2).isEmpty(), kSimTimeoutMs);
        const QImage rebuilt(sim.savedFont(2));
        QCOMPARE(firstDifference(QImage(made), rebuilt), QString());
        QVERIFY(editor.messages.messages.empty());
        QVERIFY(sim.stop());
    }

    // TERM from outside (a logout, a shutdown): the real program sets its
    // unsaved font aside in the user's data folder, says where, and exits
    // with 128 + 15. A console font is unsaved until it is saved as a
    // picture; of a tall one, --rows keeps the rows from-psf keeps.
    void termSetsTheUnsavedFontAside_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("changes lost to TERM") << "Lat15-Terminus12x6" << QStringList();
        QTest::newRow("--rows not taken")
            << "Lat15-Fixed16" << QStringList{QStringLiteral("--rows"), QStringLiteral("3-14")};
    }
    void termSetsTheUnsavedFontAside()
    {
        QFETCH(QString, font);
        QFETCH(QStringList, rows);
        const QString psf = QStringLiteral(LUMAPORT_CONSOLE_FONTS "/") + font + ".psf.gz";
        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess editor;
        editor.setProcessEnvironment(environment);
        editor.start(QStringLiteral(LUMAPORT_FONTS_PATH), rows + QStringList{psf});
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
        const QString aside = dir.filePath("lumaport-fonts/" + font + ".unsaved.bmp");
        // Among Qt's own words about the offscreen platform.
        const QStringList lines =
            QString::fromLocal8Bit(editor.readAllStandardError()).split(u'\n');
        QVERIFY2(lines.contains("lumaport-fonts: the unsaved changes to " + font + ".bmp are in " +
                                aside),
                 qPrintable(lines.join(u'\n')));
        // The font as from-psf makes it.
        const QString made = dir.filePath(QStringLiteral("made.bmp"));
        QCOMPARE(runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                            QStringList{"font", "from-psf", psf, "-o", made} + rows)
                     .code,
                 0);
        QCOMPARE(contents(aside), contents(made));
    }

    // The percent the window's button shows, shown once: on the bar; the
    // upload goes to the device the port box shows behind COM1.
    void progressShowsThePercentOnce()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sim"))));
        Sim sim(dir.filePath(QStringLiteral("sim")));
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.path().isEmpty(), kSimTimeoutMs);
        EditorHarness *harness = nullptr;
        int pauses = 0;
        QStringList shown; // the label's and the bar's text at the 19th pause
        // COM1 chosen in the box, the simulator behind it.
        EditorHarness editor(
            [&](std::chrono::milliseconds) {
                if (++pauses != 19)
                    return;
                auto *progress =
                    harness->window->findChild<QProgressDialog *>(QStringLiteral("uploadProgress"));
                shown << progress->findChild<QLabel *>()->text()
                      << progress->findChild<QProgressBar *>()->text();
            },
            PortDevices{.com1 = sim.path().toStdString(), .com2 = {}});
        harness = &editor;
        editor.window->newFont();
        auto *box = editor.window->findChild<QComboBox *>(QStringLiteral("port"));
        box->setCurrentIndex(0);
        QCOMPARE(box->currentText(), "COM1 (" + sim.path() + ")");
        QCOMPARE(editor.window->port(), QStringLiteral("COM1"));
        QVERIFY(editor.window->upload(0).outcome.ok());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.savedFont(1).isEmpty(), kSimTimeoutMs);
        QCOMPARE(shown.size(), 2);
        // After 18 blocks the button shows 17 * 100 / 48 percent.
        QCOMPARE(shown.join(u'|').count(QStringLiteral("35%")), 1);
        QCOMPARE(shown[1], QStringLiteral("35%"));
        QVERIFY(shown[0].startsWith(QStringLiteral("Uploading Untitled as font 1 to ")));
        QVERIFY(sim.stop());
    }

    void cancelStopsBetweenBlocksAndTellsThem()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sim"))));
        Sim sim(dir.filePath(QStringLiteral("sim")));
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.path().isEmpty(), kSimTimeoutMs);
        int pauses = 0;
        EditorHarness *harness = nullptr;
        // The operator presses Cancel in the tenth block's pause.
        EditorHarness editor([&](std::chrono::milliseconds) {
            if (++pauses != 10)
                return;
            auto *progress =
                harness->window->findChild<QProgressDialog *>(QStringLiteral("uploadProgress"));
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        });
        harness = &editor;
        editor.window->newFont();
        editor.window->setPort(sim.path());
        const FontUploadResult result = editor.window->upload(2);
        QCOMPARE(result.outcome.kind, Outcome::Kind::Interrupted);
        QCOMPARE(result.blocksSent, 10);
        QCOMPARE(pauses, 10);
        QCOMPARE(editor.messages.texts(),
                 std::vector<std::string>{
                     "Upload cancelled: font 3 is incomplete: 10 of 48 blocks sent."});
        // The chip saw ten blocks of font 3 and no more.
        QTRY_COMPARE_WITH_TIMEOUT(
            sim.events(QStringLiteral("font      block-number packet")).size(), 10, kSimTimeoutMs);
        QVERIFY(sim.stop());
        QVERIFY(sim.savedFont(3).isEmpty());
    }
};

QTEST_MAIN(TstFontsOnSim)
#include "tst_fontsonsim.moc"
