// The screen check at work: lumaport-cli runs a sequence on lumaport-sim's
// pseudo-terminal and checks its picture, read through --video from the
// simulator's stream in shared memory, against what it sent. A clean board
// passes; each fault the simulator injects fails, naming the cells or the
// measurement; a failed check's pictures are beside the journal with their
// SHA-256, in the step's JSON and in the record; a run without --video, or
// with a description GStreamer refuses, is refused before the port opens;
// a source that sends nothing fails within the step's --timeout, naming it.
#include "picture/AnalogPicture.h"
#include "sequence/SentScreen.h"
#include "sequence/StepText.h"
#include "sequence/Steps.h"
#include "support/VideoSim.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::test;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

// A board's bring-up: the checkout's font, two lines of text, the check.
QByteArray sequence(const QString &check = QStringLiteral("screen check"))
{
    return QStringLiteral("font upload 1 %1/data/fonts/latin1.bmp\n"
                          "send \"clear screen\"\n"
                          "text \"LUMAPORT ZQ4800\"\n"
                          "send \"set cursor position\" --x 2 --y 3\n"
                          "text \"PICTURE CHECK 0123\"\n"
                          "%2\n")
        .arg(QStringLiteral(LUMAPORT_SOURCE_DIR), check)
        .toUtf8();
}

// The screen those steps leave, as the model reads them.
sim::ChipScreen sequenceScreen()
{
    cli::SentScreen sent;
    for (const cli::StepLine &line : cli::splitSequence(QString::fromUtf8(sequence())).steps) {
        const std::optional<cli::Step> step = cli::parseStep(line.words, QDir::currentPath());
        const std::vector<std::uint8_t> bytes = step->bytes();
        sent.sent(bytes.data(), bytes.size());
    }
    return sent.expected({});
}

QJsonObject checkLine(const QByteArray &out)
{
    for (const QByteArray &line : out.split('\n'))
        if (const QJsonObject object = QJsonDocument::fromJson(line).object();
            object.value("step").toString().startsWith("screen check"))
            return object;
    return {};
}

QString measurementsText(const QJsonObject &step)
{
    return QString::fromUtf8(
        QJsonDocument(step.value("measurements").toArray()).toJson(QJsonDocument::Compact));
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class TstScreenCheck : public QObject
{
    Q_OBJECT

private slots:
    void aBoardsPicture_data()
    {
        QTest::addColumn<QStringList>("sim"); // the simulator's picture options
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failing"); // a measurement that fails; "" none
        QTest::addColumn<bool>("namesCells"); // the reason names cells that differ

        QTest::newRow("a clean picture") << QStringList{} << 0 << "" << false;
        QTest::newRow("a clean picture through a harsh path")
            << QStringList{"--video-noise", "8",  "--video-blur",  "1.8", "--video-offset", "9,5",
                           "--video-black", "40", "--video-white", "190"}
            << 0 << "" << false;
        QTest::newRow("a glyph row missing")
            << QStringList{"--video-fault", "glyph-row"} << 1 << "cells_differing" << true;
        QTest::newRow("a stuck column")
            << QStringList{"--video-fault", "stuck-column"} << 1 << "cells_differing" << true;
        QTest::newRow("a wrong character")
            << QStringList{"--video-fault", "wrong-char"} << 1 << "cells_differing" << true;
        QTest::newRow("a picture that stopped following")
            << QStringList{"--video-fault", "frozen"} << 1 << "" << false;
        QTest::newRow("the other standard")
            << QStringList{"--video-fault", "standard"} << 1 << "lines_per_field" << false;
        QTest::newRow("too little contrast")
            << QStringList{"--video-fault", "contrast"} << 1 << "contrast" << false;
        QTest::newRow("a picture shifted")
            << QStringList{"--video-fault", "shift"} << 1 << "grid_offset" << false;
    }
    void aBoardsPicture()
    {
        QFETCH(QStringList, sim);
        QFETCH(int, status);
        QFETCH(QString, failing);
        QFETCH(bool, namesCells);
        QTemporaryDir dir;
        VideoSim chip(dir.path(), sim);
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty() && !chip.video().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("board.seq"), sequence()));
        const QString journal = dir.filePath("line/journal.sqlite");

        const Run run =
            runProgram(kCli, {"--port", chip.path(), "--json", "run", "--journal", journal,
                              "--video", chip.video(), dir.filePath("board.seq")});
        QVERIFY2(run.code == status, run.err.constData());
        const QJsonObject step = checkLine(run.out);
        QVERIFY2(!step.isEmpty(), run.out.constData());
        QCOMPARE(step.value("result").toString(), status == 0 ? "ok" : "failed");
        // Every measurement reaches the step's object, as --measure's do.
        const QString measurements = measurementsText(step);
        for (const char *name : {"grid_offset_x", "grid_scale_y", "black_level", "contrast",
                                 "lines_per_field", "worst_cell_similarity", "cells_differing"})
            QVERIFY2(measurements.contains(QLatin1String(name)) || status != 0,
                     qPrintable(measurements));
        const QString reason = step.value("reason").toString();
        if (!failing.isEmpty())
            QVERIFY2(reason.contains(failing), qPrintable(reason));
        if (namesCells)
            QVERIFY2(reason.contains(QRegularExpression("row \\d+ column \\d+")),
                     qPrintable(reason));
        if (QTest::currentDataTag() == QByteArray("a wrong character")) {
            // The very cell the simulator changed.
            const picture::FaultPlace place =
                picture::faultPlace(sequenceScreen(), {}, picture::VideoFault::WrongChar);
            QVERIFY2(
                reason.contains(
                    QStringLiteral("row %1 column %2").arg(place.cell.y()).arg(place.cell.x())),
                qPrintable(reason));
        }

        // A failed check keeps its three pictures beside the journal, named
        // in the step's object and the record with their SHA-256; a passed
        // one keeps none.
        const QJsonArray pictures = step.value("pictures").toArray();
        QCOMPARE(pictures.size(), status == 0 ? 0 : 3);
        const QDir journalFolder = QFileInfo(journal).absoluteDir();
        for (const QJsonValue &value : pictures) {
            const QJsonObject picture = value.toObject();
            const QString file = journalFolder.filePath(picture.value("file").toString());
            QVERIFY2(picture.value("file").toString().startsWith("pictures/"),
                     qPrintable(picture.value("file").toString()));
            QCOMPARE(sha256Of(file), picture.value("sha256").toString());
            QVERIFY(!QImage(file).isNull());
        }
        const Run records = runProgram(kCli, {"--json", "results", "--journal", journal});
        QCOMPARE(records.code, 0);
        const QJsonObject record = QJsonDocument::fromJson(records.out.trimmed()).object();
        QJsonArray recordPictures;
        for (const QJsonValue &kept : record.value("steps").toArray())
            if (kept.toObject().value("step").toString().startsWith("screen check"))
                recordPictures = kept.toObject().value("pictures").toArray();
        QCOMPARE(recordPictures, pictures);
        if (status != 0)
            QVERIFY(pictures[0].toObject().value("file").toString().contains(
                record.value("id").toString()));
    }

    // The same check against a still picture of the board, as a grabber
    // would have seen it, played by imagefreeze: the step reads a file as
    // it reads a grabber.
    void aStillPicture_data()
    {
        QTest::addColumn<int>("fault"); // picture::VideoFault
        QTest::addColumn<int>("status");
        QTest::newRow("the board's picture") << int(picture::VideoFault::None) << 0;
        QTest::newRow("a wrong character") << int(picture::VideoFault::WrongChar) << 1;
        QTest::newRow("a glyph row missing") << int(picture::VideoFault::GlyphRow) << 1;
    }
    void aStillPicture()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        const sim::ChipScreen screen = sequenceScreen();
        const auto kind = picture::VideoFault(fault);
        QVERIFY(picture::analogFrame(screen, {}, kind, 0).save(dir.filePath("board.png")));
        QVERIFY(writeFile(dir.filePath("board.seq"), sequence()));
        const QString still = QStringLiteral("filesrc location=%1 ! pngdec ! imagefreeze")
                                  .arg(dir.filePath("board.png"));
        const Run run = runProgram(kCli, {"--port", chip.path(), "--json", "run", "--no-journal",
                                          "--pictures", dir.filePath("evidence"), "--video", still,
                                          dir.filePath("board.seq")});
        QVERIFY2(run.code == status, run.out + run.err);
        const QString reason = checkLine(run.out).value("reason").toString();
        if (kind == picture::VideoFault::WrongChar) {
            const picture::FaultPlace place = picture::faultPlace(screen, {}, kind);
            QVERIFY2(
                reason.contains(
                    QStringLiteral("row %1 column %2").arg(place.cell.y()).arg(place.cell.x())),
                qPrintable(reason));
        }
        if (kind == picture::VideoFault::GlyphRow)
            QVERIFY2(reason.contains("cells_differing"), qPrintable(reason));
        // The failure's line on stderr says where its pictures are.
        if (status != 0)
            QVERIFY2(
                run.err.contains("(pictures " +
                                 QFile::encodeName(QDir(dir.filePath("evidence")).absolutePath())),
                run.err.constData());
    }

    // --keep-pictures keeps a passed check's too; --no-journal puts them in
    // --pictures DIR, named by their whole path.
    void picturesOfAPassedCheck()
    {
        QTemporaryDir dir;
        VideoSim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty() && !chip.video().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("board.seq"),
                          sequence(QStringLiteral("screen check --keep-pictures"))));
        const Run run = runProgram(kCli, {"--port", chip.path(), "--json", "run", "--no-journal",
                                          "--pictures", dir.filePath("evidence"), "--video",
                                          chip.video(), dir.filePath("board.seq")});
        QVERIFY2(run.code == 0, run.err.constData());
        const QJsonArray pictures = checkLine(run.out).value("pictures").toArray();
        QCOMPARE(pictures.size(), 3);
        QStringList kinds;
        for (const QJsonValue &value : pictures) {
            const QString file = value.toObject().value("file").toString();
            QVERIFY2(file.startsWith(QDir(dir.filePath("evidence")).absolutePath() + "/"),
                     qPrintable(file));
            QCOMPARE(sha256Of(file), value.toObject().value("sha256").toString());
            kinds << value.toObject().value("kind").toString();
        }
        QCOMPARE(kinds, (QStringList{"captured", "expected", "difference"}));
    }

    // Judged before the port opens: nothing is sent.
    void refusedBeforeTheBoard_data()
    {
        QTest::addColumn<QStringList>("video");
        QTest::addColumn<QString>("error");
        QTest::newRow("no --video")
            << QStringList{} << "line 6: screen check needs the board's picture";
        QTest::newRow("a description GStreamer refuses")
            << QStringList{"--video", "nosuchsourceelement ! fakesink"} << "--video '";
        QTest::newRow("a limit of no measurement")
            << QStringList{"--video", "videotestsrc"} << "line 6: --limit";
    }
    void refusedBeforeTheBoard()
    {
        QFETCH(QStringList, video);
        QFETCH(QString, error);
        QTemporaryDir dir;
        Sim chip(dir.path());
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty(), kSimTimeoutMs);
        QVERIFY(
            writeFile(dir.filePath("board.seq"),
                      sequence(QTest::currentDataTag() == QByteArray("a limit of no measurement")
                                   ? QStringLiteral("screen check --limit focus:min=1")
                                   : QStringLiteral("screen check"))));
        const Run run = runProgram(kCli, QStringList{"--port", chip.path(), "run", "--no-journal"} +
                                             video + QStringList{dir.filePath("board.seq")});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
        QVERIFY(chip.events("font").isEmpty());
        QVERIFY(chip.events("text").isEmpty());
    }

    // The simulator's stream runs and carries no picture: the check fails
    // at its --timeout, naming the source.
    void noPictureFailsInTime()
    {
        QTemporaryDir dir;
        VideoSim chip(dir.path(), {"--video-fault", "none"});
        QVERIFY(chip.started());
        QTRY_VERIFY_WITH_TIMEOUT(!chip.path().isEmpty() && !chip.video().isEmpty(), kSimTimeoutMs);
        QVERIFY(writeFile(dir.filePath("board.seq"),
                          "send \"clear screen\"\nscreen check --timeout 1500\n"));
        const Run run = runProgram(kCli, {"--port", chip.path(), "--json", "run", "--no-journal",
                                          "--video", chip.video(), dir.filePath("board.seq")});
        QCOMPARE(run.code, 1);
        const QJsonObject step = checkLine(run.out);
        const QString reason = step.value("reason").toString();
        QVERIFY2(reason.contains(chip.video()) && reason.contains("1500 ms"), qPrintable(reason));
        // Its time is the limit's, not a hang's.
        QVERIFY2(step.value("ms").toInteger() < 1500 + 2000,
                 qPrintable(QString::number(step.value("ms").toInteger())));
    }
};

QTEST_GUILESS_MAIN(TstScreenCheck)
#include "tst_screencheck.moc"
