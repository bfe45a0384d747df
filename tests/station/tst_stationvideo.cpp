// A station whose fixtures each have their own grabber: two virtual chips,
// each sending its own picture, paired with their ports by --video PORT=DESC
// or a settings file's [video] section; the faulty one fails alone, its
// pictures in its own record. A station's --video that pairs no port, or a
// fixture left without a source, is refused before any board.
#include "support/VideoSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::test;

namespace {

// Both this macro and LUMAPORT_SOURCE_DIR must expand to string literals, since QStringLiteral
// takes nothing else.
const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

QByteArray sequence()
{
    return QStringLiteral("font upload 1 %1/data/fonts/latin1.bmp\n"
                          "send \"clear screen\"\n"
                          "text \"FIXTURE\"\n"
                          "screen check\n")
        .arg(QStringLiteral(LUMAPORT_SOURCE_DIR))
        .toUtf8();
}

} // namespace

// The _data slots give the rows for the tests they are named after, so a column name there must
// match its QFETCH.
class TstStationVideo : public QObject
{
    Q_OBJECT

private slots:
    void eachFixtureItsOwnPicture_data()
    {
        // Both rows must lead to the same results; only the way the ports get their sources
        // differs.
        QTest::addColumn<bool>("settingsFile");
        QTest::newRow("paired on the command line") << false;
        QTest::newRow("paired in the settings file") << true;
    }
    void eachFixtureItsOwnPicture()
    {
        QFETCH(bool, settingsFile);
        // Declared before the simulators, so it is destroyed after them and their directories
        // outlast them.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("a");
        QDir(dir.path()).mkpath("b");
        VideoSim good(dir.filePath("a"));
        // The wrong character is what makes this fixture's screen check fail while the other
        // passes.
        VideoSim faulty(dir.filePath("b"), {"--video-fault", "wrong-char"});
        QVERIFY(good.started() && faulty.started());
        // The ports and video descriptions may still be empty once the simulators have started,
        // and the arguments below are built from them. The macro runs the event loop while it
        // waits.
        QTRY_VERIFY_WITH_TIMEOUT(!good.video().isEmpty() && !faulty.video().isEmpty() &&
                                     !good.path().isEmpty() && !faulty.path().isEmpty(),
                                 kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("board.seq"), sequence()));
        const QString journal = dir.filePath("journal.sqlite");
        QStringList args;
        if (settingsFile) {
            // The [video] keys are the ports' file names, where the command line takes whole
            // paths: a port ending in /ttyA would be keyed ttyA. The two file names must therefore
            // differ to give two keys.
            QVERIFY(writeFile(dir.filePath("station.ini"),
                              QStringLiteral("port = %1, %2\n"
                                             "[video]\n"
                                             "%3 = \"%4\"\n"
                                             "%5 = \"%6\"\n")
                                  .arg(good.path(), faulty.path(),
                                       QFileInfo(good.path()).fileName(), good.video(),
                                       QFileInfo(faulty.path()).fileName(), faulty.video())
                                  .toUtf8()));
            args = {"--settings", dir.filePath("station.ini"), "--json", "run", "--journal",
                    journal,      dir.filePath("board.seq")};
        } else {
            args = {"--port",
                    good.path(),
                    "--port",
                    faulty.path(),
                    "--json",
                    "run",
                    "--journal",
                    journal,
                    "--video",
                    good.path() + "=" + good.video(),
                    "--video",
                    faulty.path() + "=" + faulty.video(),
                    dir.filePath("board.seq")};
        }
        const Run run = runProgram(kCli, args);
        // One failing board is enough for exit status 1, though the other one passes.
        QVERIFY2(run.code == 1, run.err.constData());
        QMap<QString, QJsonObject> checks;
        // A line that is not a JSON object, such as the empty one after the last newline, parses
        // to an empty object and is passed over.
        for (const QByteArray &line : run.out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("step").toString() == "screen check")
                checks[object.value("port").toString()] = object;
        }
        // Compared before the lookups, because operator[] on this map adds an empty object for a
        // port that is absent.
        QCOMPARE(checks.size(), 2);
        QCOMPARE(checks[good.path()].value("result").toString(), "ok");
        QCOMPARE(checks[faulty.path()].value("result").toString(), "failed");
        QVERIFY(checks[good.path()].value("pictures").toArray().isEmpty());
        const QJsonArray pictures = checks[faulty.path()].value("pictures").toArray();
        QCOMPARE(pictures.size(), 3);

        // The faulty board's record holds its pictures, named by its id.
        const Run records =
            runProgram(kCli, {"--json", "results", "--journal", journal, "--result", "failed"});
        QCOMPARE(records.code, 0);
        // Two records on separate lines would not parse as one document and would leave this
        // object empty, so the comparisons below also require a single failed record.
        const QJsonObject record = QJsonDocument::fromJson(records.out.trimmed()).object();
        QCOMPARE(record.value("fixture").toString(), faulty.path());
        // The screen check ends the sequence, so it is the last step recorded.
        const QJsonObject check = record.value("steps").toArray().last().toObject();
        QCOMPARE(check.value("pictures").toArray(), pictures);
        for (const QJsonValue &picture : pictures) {
            const QString file = picture.toObject().value("file").toString();
            QVERIFY2(file.startsWith("pictures/" + record.value("id").toString() + "-4-"),
                     qPrintable(file));
            // The recorded name is relative to the directory that holds the journal, here the
            // test's own.
            QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(file)));
        }
    }

    // A fixture's grabber stays where it is between boards: the station's
    // next boards on it are checked with the grid its first one found,
    // without a search. Each board's reader of the simulator's stream is
    // its own: five of them, one after another in one station process, each
    // gets its picture (a reader left connected after its board fills the
    // stream's shared memory within a few boards).
    void aFixturesNextBoardTakesItsLastGrid()
    {
        QTemporaryDir dir;
        VideoSim sim(dir.path());
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.video().isEmpty() && !sim.path().isEmpty(), kSimTimeoutMs);
        // The chip keeps its cursor from board to board: the sequence puts it.
        QVERIFY(writeFile(dir.filePath("board.seq"),
                          QStringLiteral("font upload 1 %1/data/fonts/latin1.bmp\n"
                                         "send \"clear screen\"\n"
                                         "send \"set cursor position\" --x 0 --y 0\n"
                                         "text \"FIXTURE\"\n"
                                         "screen check\n")
                              .arg(QStringLiteral(LUMAPORT_SOURCE_DIR))
                              .toUtf8()));
        // Run directly and not through runProgram, because the test has to write to its input
        // while it is running.
        QProcess cli;
        cli.start(kCli,
                  {"--port", sim.path(), "--json", "run", "--no-journal", "--each", "--next",
                   "enter", "--video", sim.path() + "=" + sim.video(), dir.filePath("board.seq")});
        QVERIFY(cli.waitForStarted(kSimTimeoutMs));
        QByteArray out;
        QStringList grids;
        const int boards = 5;
        for (int board = 1; board <= boards; ++board) {
            cli.write("\n");
            // The condition is evaluated again and again, and each pass adds the new output to
            // what came before. On the third board it waits until the text has appeared three
            // times in total, so the next newline goes out only after this board's check was
            // reported.
            QTRY_VERIFY_WITH_TIMEOUT(
                (out += cli.readAllStandardOutput()).count("\"screen check\"") >= board,
                kSimTimeoutMs);
        }
        // With --next enter a newline starts a board; the end of the input lets the station
        // finish.
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(kSimTimeoutMs));
        // Picks up what came after the last check was seen. Lines are parsed only now, when none
        // can be cut in half.
        out += cli.readAllStandardOutput();
        for (const QByteArray &line : out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("step").toString() != "screen check")
                continue;
            QVERIFY2(object.value("result").toString() == "ok", line.constData());
            grids << object.value("grid").toString();
        }
        // The list has one entry for each board, so it must change together with boards.
        QCOMPARE(grids,
                 (QStringList{"searched", "remembered", "remembered", "remembered", "remembered"}));
        QCOMPARE(cli.exitCode(), 0);
    }

    void refusedBeforeAnyBoard_data()
    {
        QTest::addColumn<bool>("bare"); // --video DESC, no port
        // Part of the expected message; the second one stops where the port's name follows, which
        // is checked separately.
        QTest::addColumn<QString>("error");
        QTest::newRow("one description for every fixture")
            << true << "--video on a station: each fixture has its own grabber";
        QTest::newRow("a fixture without its source")
            << false << "line 4: screen check needs a picture from each fixture: no --video ";
    }
    void refusedBeforeAnyBoard()
    {
        QFETCH(bool, bare);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("a");
        QDir(dir.path()).mkpath("b");
        // Simulators without video are enough, as the run must stop before it needs a picture.
        Sim a(dir.filePath("a"));
        Sim b(dir.filePath("b"));
        QVERIFY(a.started() && b.started());
        QTRY_VERIFY_WITH_TIMEOUT(!a.path().isEmpty() && !b.path().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("board.seq"), sequence()));
        // In the second row only a is given a source, so b is the fixture the message must name.
        const QString video =
            bare ? QStringLiteral("videotestsrc") : a.path() + QStringLiteral("=videotestsrc");
        const Run run =
            runProgram(kCli, {"--port", a.path(), "--port", b.path(), "run", "--no-journal",
                              "--video", video, dir.filePath("board.seq")});
        // A refused run exits with 2, apart from the 1 of a run with a failed board.
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
        if (!bare)
            QVERIFY2(run.err.contains(b.path().toUtf8()), run.err.constData());
        // The sequence starts with a font upload, so a board that had been started would have left
        // a font event.
        QVERIFY(a.events("font").isEmpty() && b.events("font").isEmpty());
    }
};

// No display is needed, but the application object is, for the event loop behind the waits.
QTEST_GUILESS_MAIN(TstStationVideo)
#include "tst_stationvideo.moc"
