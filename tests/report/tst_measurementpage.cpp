// The report page's measurements and boards as headless Chromium shows them:
// made by lumaport-cli results report from a journal of known measurements,
// its capability table coloured by the thresholds, each charted
// measurement's histogram and run chart drawn, the search by board id, a
// failed board's record whole with its picture embedded from beside the
// journal (and one changed since named), and a record's hostile texts shown
// as text, running nothing. (The figures themselves, in both engines:
// tests/line/tst_measurementreport.)
#include "line/Journal.h"
#include "support/HeadlessPage.h"
#include "support/JournalRecords.h"
#include "support/MeasuredRecords.h"
#include "support/PageText.h"
#include "support/ProgramRun.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::test;

namespace {

const QString kHostileId = QStringLiteral("<img src=x onerror=\"document.title='owned'\">SN4&'");
const QString kHostileName = QStringLiteral("</script><b>vout</b>");

// The cell of the row of table whose first cells are these, by column.
QString cellOf(const QList<QStringList> &rows, const QString &first, const QString &third,
               int column)
{
    for (const QStringList &row : rows)
        if (row.value(0) == first && row.value(2) == third)
            return row.value(column);
    return QStringLiteral("<no row %1, %2>").arg(first, third);
}

} // namespace

class TstMeasurementPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::vector<line::BoardRecord> m_records;
    QString m_page;
    QByteArray m_png;
    ShownPage m_shown; // the page as it opens

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_records = measuredLine();
        // The newest: a failed board of a hostile id, whose failing step
        // measured a hostile name and kept two pictures.
        line::BoardRecord hostile =
            record(QStringLiteral("line-1"), QStringLiteral("fixture-a"), kHostileId,
                   m_records.back().endedMs + 20000, 1500, QStringLiteral("failed"), 5,
                   QStringLiteral("screen check"), QStringLiteral("the picture differs"),
                   "</script><!--\r\n");
        hostile.steps.back().measurements = {
            judged(kHostileName, QStringLiteral("<i>V</i>"), 9.0, 0.0, 5.0)};
        m_records.push_back(hostile);
        const QString journal = m_dir.filePath(QStringLiteral("journal.sqlite"));
        QCOMPARE(journalOf(journal, m_records), QString());

        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer(&m_png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("pictures")));
        const QString sha = QString::fromLatin1(
            QCryptographicHash::hash(m_png, QCryptographicHash::Sha256).toHex());
        for (const char *name : {"captured", "expected"}) {
            QFile file(m_dir.filePath(QStringLiteral("pictures/h-5-%1.png").arg(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_png + (QByteArray(name) == "expected" ? "changed since" : ""));
        }
        // The step's pictures as a station names them.
        QCOMPARE(
            journalSql(journal,
                       QStringLiteral("UPDATE records SET steps = json_set(steps, '$[1].pictures',"
                                      " json('[{\"kind\":\"captured\",\"file\":\"pictures/"
                                      "h-5-captured.png\",\"sha256\":\"%1\"},{\"kind\":"
                                      "\"expected\",\"file\":\"pictures/h-5-expected.png\","
                                      "\"sha256\":\"%1\"}]')) WHERE id = '%2'")
                           .arg(sha, hostile.id)
                           .toUtf8()),
            QString());

        m_page = m_dir.filePath(QStringLiteral("report.html"));
        const Run made =
            runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                       {QStringLiteral("results"), QStringLiteral("report"),
                        QStringLiteral("--html"), m_page, QStringLiteral("--journal"), journal});
        QVERIFY2(made.code == 0, made.err.constData());
        m_shown = showPage(m_page, m_dir.filePath(QStringLiteral("profile")));
        QVERIFY2(m_shown.problem.isEmpty(), qPrintable(m_shown.problem));
        QCOMPARE(scriptTrouble(m_shown), QString());
    }

    // Each measurement's capability as a number of two decimals, "too few
    // values" or none, coloured red below 1.0, amber to 1.33, green above.
    void capabilityShownAndColoured_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QString>("cp");
        QTest::addColumn<QString>("cpk");
        QTest::addColumn<QString>("colour");
        QTest::newRow("one limit: Cpk alone, poor") << "reply_ms"
                                                    << "at most 50"
                                                    << "-"
                                                    << "0.59"
                                                    << "cap-poor";
        QTest::newRow("off centre: a good Cp, a poor Cpk")
            << "vout"
            << "3 to 3.6 (marginal outside 3.1 to 3.5)"
            << "1.99"
            << "0.66"
            << "cap-poor";
        QTest::newRow("fair, just below 1.33") << "current"
                                               << "10 to 20"
                                               << "1.50"
                                               << "1.32"
                                               << "cap-fair";
        QTest::newRow("the same name, other limits: a row of its own") << "gain"
                                                                       << "10 to 22"
                                                                       << "1.41"
                                                                       << "1.19"
                                                                       << "cap-fair";
        QTest::newRow("good") << "offset"
                              << "at most 5"
                              << "-"
                              << "1.94"
                              << "cap-good";
        QTest::newRow("ten values: too few") << "temp"
                                             << "0 to 100"
                                             << "too few values"
                                             << "too few values"
                                             << "";
    }
    void capabilityShownAndColoured()
    {
        QFETCH(QString, name);
        QFETCH(QString, limits);
        QFETCH(QString, cp);
        QFETCH(QString, cpk);
        QFETCH(QString, colour);
        const QList<QStringList> rows = tableRows(m_shown.dom, QStringLiteral("measurement-table"));
        // name, units, limits, count, failures, marginal, mean, sd, min, max, Cp, Cpk
        QCOMPARE(cellOf(rows, name, limits, 10), cp);
        QCOMPARE(cellOf(rows, name, limits, 11), cpk);
        const QRegularExpression cell(
            QStringLiteral("<td class=\"text\">%1</td>.*?<td class=\"text\">%2</td>.*?"
                           "<td class=\"n cpk ?([a-z-]*)\">")
                .arg(QRegularExpression::escape(name),
                     QRegularExpression::escape(limits.toHtmlEscaped())));
        QCOMPARE(cell.match(m_shown.dom).captured(1), colour);
    }

    // The measurements with values get a histogram, its bins holding every
    // value, and a run chart a line for each station; the least capable
    // first.
    void chartsDrawn()
    {
        const QList<QStringList> rows = tableRows(m_shown.dom, QStringLiteral("measurement-table"));
        QCOMPARE(rows.first().value(0), QStringLiteral("reply_ms"));
        QCOMPARE(
            attributeOf(m_shown.dom, QStringLiteral("histogram-0"), QStringLiteral("data-values")),
            rows.first().value(3));
        QVERIFY(attributeOf(m_shown.dom, QStringLiteral("histogram-0"), QStringLiteral("data-bins"))
                    .toInt() >= 10);
        QCOMPARE(attributeOf(m_shown.dom, QStringLiteral("run-0"), QStringLiteral("data-series")),
                 QStringLiteral("2"));
        QVERIFY2(m_shown.dom.contains(
                     QStringLiteral("data-measurement-charts=\"%1\"").arg(2 * rows.size())),
                 "not every measurement's two charts drawn");
    }

    // A search by part of a board id finds each record of the boards that
    // hold it, as text, a failed one's linked to its record whole; the
    // address may name the board or the record.
    void searchFindsTheBoards()
    {
        const ShownPage shown = showPage(m_page, m_dir.filePath(QStringLiteral("profile-search")),
                                         QStringLiteral("board=sn4"));
        QVERIFY2(shown.problem.isEmpty(), qPrintable(shown.problem));
        QCOMPARE(scriptTrouble(shown), QString());
        QStringList expected;
        for (auto r = m_records.rbegin(); r != m_records.rend(); ++r)
            if (r->boardId.contains(QStringLiteral("SN4")))
                expected << r->boardId + u' ' + r->result;
        QStringList found;
        for (const QStringList &row : tableRows(shown.dom, QStringLiteral("search-table")))
            found << row.value(1) + u' ' + row.value(4);
        QCOMPARE(found, expected);
        QVERIFY(!shown.dom.contains(QStringLiteral("document.title='owned'\">")));
        QVERIFY(shown.dom.contains(QStringLiteral("<a href=\"#record-0\">whole record</a>")));

        const ShownPage opened = showPage(m_page, m_dir.filePath(QStringLiteral("profile-record")),
                                          QStringLiteral("record-0"));
        QVERIFY2(opened.problem.isEmpty(), qPrintable(opened.problem));
        QVERIFY(QRegularExpression(QStringLiteral("<details class=\"record\" id=\"record-0\" open"))
                    .match(opened.dom)
                    .hasMatch());
    }

    // The newest failed board whole: its steps, its reply and measurement
    // as text, the picture beside the journal embedded, the one changed
    // since named with why; nothing of its texts runs or makes an element.
    void failedRecordWhole()
    {
        const qsizetype from = m_shown.dom.indexOf(QStringLiteral("id=\"record-0\""));
        QVERIFY(from > 0);
        const QString record =
            m_shown.dom.mid(from, m_shown.dom.indexOf(QStringLiteral("</details>"), from) - from);
        QVERIFY2(record.contains(QStringLiteral("<img src=\"data:image/png;base64,") +
                                 QString::fromLatin1(m_png.toBase64()) + u'"'),
                 "the picture beside the journal is not embedded");
        QVERIFY(record.contains(QStringLiteral("its SHA-256 is not the record's")));
        QVERIFY(record.contains(QStringLiteral("pictures/h-5-expected.png")));
        int pictures = 0;
        for (auto it = QRegularExpression(QStringLiteral("<img ")).globalMatch(m_shown.dom);
             it.hasNext(); it.next())
            ++pictures;
        QCOMPARE(pictures, 1);
        QVERIFY(m_shown.dom.contains(QStringLiteral("<title>The line's report</title>")));
        QVERIFY2(!m_shown.dom.contains(QStringLiteral("<b>vout")), "an element from a record");
        const QString text = decoded(record);
        QVERIFY2(text.contains(kHostileId), qPrintable(text.left(400)));
        QVERIFY(text.contains(kHostileName));
        QVERIFY(text.contains(QStringLiteral("</script><!--\\r\\n")));
        QVERIFY(text.contains(QStringLiteral("min 0, max 5")));
        QVERIFY(text.contains(QStringLiteral("screen check")));
        const QList<QStringList> steps = tableRows(record, QStringLiteral("steps-0"));
        QCOMPARE(steps.first().value(0), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TstMeasurementPage)
#include "tst_measurementpage.moc"
