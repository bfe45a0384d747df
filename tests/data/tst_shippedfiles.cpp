// The font and the sequence file the checkout ships, and the README's
// examples that use them: the font is what the font tools make of the
// console font its README names, and the examples run as written from the
// top of a fresh checkout.
#include "cli/font/FontTool.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;

namespace {

const QString kSource = QStringLiteral(LUMAPORT_SOURCE_DIR);
const QString kShippedFont = QStringLiteral("data/fonts/latin1.bmp");

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstShippedFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // The command data/fonts/README.md gives, made again: the same bytes.
    void shippedFontIsTheConsoleFontAsMade()
    {
        const QString made = m_dir.filePath("latin1.bmp");
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int status = runFontTool(
            {"from-psf", LUMAPORT_CONSOLE_FONTS "/Lat15-Terminus12x6.psf.gz", "-o", made},
            outStream, errStream);
        QCOMPARE(err, QString());
        QCOMPARE(status, 0);
        QVERIFY(!contents(made).isEmpty());
        QVERIFY2(contents(made) == contents(kSource + u'/' + kShippedFont),
                 "data/fonts/latin1.bmp is not what its README's command makes");
        QVERIFY(contents(kSource + "/data/fonts/README.md")
                    .contains("font from-psf \\\n    "
                              "/usr/share/consolefonts/Lat15-Terminus12x6.psf.gz -o "
                              "data/fonts/latin1.bmp"));
    }

    // The README's examples name only files a checkout has.
    void readmeNamesShippedFiles_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("README.md") << "README.md";
        QTest::newRow("data/fonts/README.md") << "data/fonts/README.md";
        QTest::newRow("docs/command-line.md") << "docs/command-line.md";
        QTest::newRow("docs/fonts.md") << "docs/fonts.md";
    }
    void readmeNamesShippedFiles()
    {
        QFETCH(QString, document);
        const QString text = QString::fromUtf8(contents(kSource + u'/' + document));
        QVERIFY(!text.isEmpty());
        const QRegularExpression path(QStringLiteral("\\bdata/[A-Za-z0-9_./-]*[A-Za-z0-9_]"));
        int named = 0;
        for (const QRegularExpressionMatch &match : path.globalMatch(text)) {
            ++named;
            QVERIFY2(QFileInfo::exists(kSource + u'/' + match.captured()),
                     qPrintable(match.captured()));
        }
        QVERIFY(named > 0);
        QVERIFY2(!text.contains("fonts/main.bmp"), "a font that nothing makes");
    }

    // Every relative link of the README and of the pages under docs/ (a page,
    // a picture) names a file of the checkout, next to the page that links
    // it; the package installs them the same way.
    void documentsLinkToFilesTheyHave_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("README.md") << "README.md";
        const QStringList pages =
            QDir(kSource + "/docs").entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
        for (const QString &page : pages)
            QTest::newRow(qPrintable("docs/" + page)) << "docs/" + page;
    }
    void documentsLinkToFilesTheyHave()
    {
        QFETCH(QString, document);
        const QString path = kSource + u'/' + document;
        const QString text = QString::fromUtf8(contents(path));
        QVERIFY(!text.isEmpty());
        const QRegularExpression link(QStringLiteral("\\]\\(([^)#\\s]+)|src=\"([^\"#]+)\""));
        for (const QRegularExpressionMatch &match : link.globalMatch(text)) {
            const QString target =
                match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            if (target.contains(u':'))
                continue; // https:, mailto:
            QVERIFY2(QFileInfo::exists(QFileInfo(path).dir().filePath(target)),
                     qPrintable(document + " links to " + target));
        }
    }

    // The README's commands on the shipped files, from the top of the
    // checkout as it shows them; outputs go to a temporary folder.
    void readmeExamplesRunAsWritten_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::newRow("font check")
            << QStringList{"font", "check", kShippedFont}
            << kShippedFont + ": 2048 x 12, BMP, 24 bits a pixel, 189 of 256 "
                              "characters have ink\n";
        QTest::newRow("font preview --text") << QStringList{"font",
                                                            "preview",
                                                            kShippedFont,
                                                            "--text",
                                                            "HELLO 123",
                                                            "-o",
                                                            m_dir.filePath("hello.png")}
                                             << "";
        QTest::newRow("run --dry-run of the board sequence")
            << QStringList{"run", "--dry-run", "data/examples/board.seq"} << "*";
    }
    void readmeExamplesRunAsWritten()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        QProcess process;
        process.setWorkingDirectory(kSource);
        process.start(QStringLiteral(LUMAPORT_CLI_PATH), args);
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(err));
        if (out != u'*')
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), out);
    }

    // The README's station runs the shipped sequence: a record it makes must
    // carry the board's id, or the line's boards, first-pass yield and
    // retests count records instead. Run from the top of the checkout as
    // written, on a simulator that answers a serial number.
    void shippedSequenceNamesItsBoard()
    {
        const QString chipDir = m_dir.filePath("named-chip");
        QVERIFY(QDir().mkpath(chipDir));
        test::Sim sim(chipDir, {"--serial", "SN%06d", "--serial-start", "117"});
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.path().isEmpty(), test::kSimTimeoutMs);
        const QString journal = m_dir.filePath("named.sqlite");

        QProcess run;
        run.setWorkingDirectory(kSource);
        run.start(QStringLiteral(LUMAPORT_CLI_PATH),
                  {"--port", sim.path(), "--quiet", "run", "data/examples/board.seq", "--journal",
                   journal});
        QVERIFY(run.waitForFinished(30000));
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 run.readAllStandardError().constData());

        const test::Run results = test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                                                   {"--json", "results", "--journal", journal});
        QCOMPARE(results.code, 0);
        const QList<QByteArray> lines = results.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject record = QJsonDocument::fromJson(lines.first()).object();
        QCOMPARE(record.value("result").toString(), QString("passed"));
        QCOMPARE(record.value("boardId").toString(), QString("SN000117"));
        // It checks the id's reply and measures the firmware's version.
        QStringList measured;
        for (const QJsonValue &step : record.value("steps").toArray())
            for (const QJsonValue &m : step.toObject().value("measurements").toArray())
                measured << m.toObject().value("name").toString() + "=" +
                                m.toObject().value("value").toVariant().toString() + " " +
                                m.toObject().value("outcome").toString();
        QCOMPARE(measured, QStringList({"reply=SN000117\r pass", "firmware=0.1 pass"}));
    }

    // A chip whose version line holds no version fails the shipped sequence.
    void shippedSequenceChecksTheVersion()
    {
        const QString chipDir = m_dir.filePath("versionless-chip");
        QVERIFY(QDir().mkpath(chipDir));
        test::Sim sim(chipDir, {"--version-reply", "ZQ4800"});
        QVERIFY(sim.started());
        QTRY_VERIFY_WITH_TIMEOUT(!sim.path().isEmpty(), test::kSimTimeoutMs);
        QProcess run;
        run.setWorkingDirectory(kSource);
        run.start(QStringLiteral(LUMAPORT_CLI_PATH), {"--port", sim.path(), "--quiet", "run",
                                                      "data/examples/board.seq", "--no-journal"});
        QVERIFY(run.waitForFinished(30000));
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 1, err.constData());
        QVERIFY2(err.contains("line 7: "), err.constData());
    }
};

QTEST_GUILESS_MAIN(TstShippedFiles)
#include "tst_shippedfiles.moc"
