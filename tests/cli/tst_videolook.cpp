// lumaport-cli video look, the way a fixture's grabber is set up: against
// lumaport-sim's stream after a sequence has drawn, it says the grid, the
// levels and the standard, writes the three pictures and stores the grid,
// which a screen check then takes as the fixture's calibration; a faulty
// picture is told cell by cell and exits 1.
#include "support/VideoSim.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::test;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

// What a board is sent before it is looked at. It is sent twice to the same
// chip, which keeps its cursor where the text left it: the model starts
// from power-up, so the sequence puts the cursor where it writes.
QByteArray drawing()
{
    return QStringLiteral("font upload 1 %1/data/fonts/latin1.bmp\n"
                          "send \"clear screen\"\n"
                          "send \"set cursor position\" --x 0 --y 0\n"
                          "text \"GRABBER SET-UP\"\n")
        .arg(QStringLiteral(LUMAPORT_SOURCE_DIR))
        .toUtf8();
}

} // namespace

class TstVideoLook : public QObject
{
    Q_OBJECT

private slots:
    void aCleanPicture()
    {
        QTemporaryDir dir;
        VideoSim chip(dir.path(), {"--video-offset", "14,6"});
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty() && !chip.video().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("draw.seq"), drawing()));
        const Run drawn = runProgram(
            kCli, {"--port", chip.path(), "run", "--no-journal", dir.filePath("draw.seq")});
        QVERIFY2(drawn.code == 0, drawn.err.constData());

        const Run look =
            runProgram(kCli, {"video", "look", "--video", chip.video(), "--sequence",
                              dir.filePath("draw.seq"), "--out", dir.filePath("shots/fixture1"),
                              "--save-calibration", dir.filePath("grid.json")});
        QVERIFY2(look.code == 0, look.out + look.err);
        QVERIFY2(look.out.contains("frame       720 x 576"), look.out.constData());
        QVERIFY2(look.out.contains("288 lines a field: PAL/SECAM"), look.out.constData());
        QVERIFY2(look.out.contains("check       passes"), look.out.constData());
        for (const char *kind : {"captured", "expected", "difference"})
            QVERIFY(!QImage(dir.filePath(QStringLiteral("shots/fixture1-0-%1.png").arg(kind)))
                         .isNull());

        // The grid stored is the fixture's calibration for its checks.
        QFile grid(dir.filePath("grid.json"));
        QVERIFY(grid.open(QIODevice::ReadOnly));
        const QJsonObject fit = QJsonDocument::fromJson(grid.readAll()).object();
        QVERIFY(fit.value("scaleX").toDouble() > 0);
        QVERIFY(writeFile(dir.filePath("check.seq"),
                          drawing() + "screen check --calibration grid.json\n"));
        const Run checked =
            runProgram(kCli, {"--port", chip.path(), "--json", "run", "--no-journal", "--video",
                              chip.video(), dir.filePath("check.seq")});
        QVERIFY2(checked.code == 0, checked.out + checked.err);

        // A station's folder of grids, one a fixture by its port's name:
        // this one's is taken, and a fixture without one fails, naming it.
        QVERIFY(QDir(dir.path()).mkpath("grids"));
        QVERIFY(QDir(dir.path()).mkpath("none"));
        QVERIFY(QFile::copy(dir.filePath("grid.json"),
                            dir.filePath("grids/" + QFileInfo(chip.path()).fileName() + ".json")));
        for (const char *folder : {"grids", "none"}) {
            QVERIFY(writeFile(dir.filePath("check.seq"),
                              drawing() + "screen check --calibration " + folder + "\n"));
            const Run run = runProgram(kCli, {"--port", chip.path(), "run", "--no-journal",
                                              "--video", chip.video(), dir.filePath("check.seq")});
            QVERIFY2(run.code == (folder == QByteArray("grids") ? 0 : 1), run.err.constData());
            if (run.code == 1)
                QVERIFY2(run.err.contains("no calibration for " +
                                          QFileInfo(chip.path()).fileName().toUtf8()),
                         run.err.constData());
        }
    }

    void aFaultyPicture()
    {
        QTemporaryDir dir;
        VideoSim chip(dir.path(), {"--video-fault", "wrong-char"});
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty() && !chip.video().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("draw.seq"), drawing()));
        QCOMPARE(runProgram(
                     kCli, {"--port", chip.path(), "run", "--no-journal", dir.filePath("draw.seq")})
                     .code,
                 0);
        const Run look =
            runProgram(kCli, {"--json", "video", "look", "--video", chip.video(), "--sequence",
                              dir.filePath("draw.seq"), "--out", dir.filePath("look")});
        QCOMPARE(look.code, 1);
        const QJsonObject found = QJsonDocument::fromJson(look.out).object();
        QVERIFY2(!found.value("passed").toBool(), look.out.constData());
        QCOMPARE(found.value("differing").toArray().size(), 1);
        // The text is on row 0 of the model: the changed cell is there.
        QCOMPARE(found.value("differing").toArray()[0].toObject().value("row").toInt(), 0);
        QCOMPARE(found.value("pictures").toArray().size(), 3);
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("error");
        QTest::newRow("no source") << QStringList{"video", "look"} << "video look needs --video";
        QTest::newRow("a source GStreamer refuses")
            << QStringList{"video", "look", "--video", "nosuchsourceelement"} << "--video '";
        QTest::newRow("no such command")
            << QStringList{"video", "peek"} << "unknown video command 'peek'";
    }
    void refused()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, error);
        const Run run = runProgram(kCli, words);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TstVideoLook)
#include "tst_videolook.moc"
