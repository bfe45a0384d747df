// A board's result words: each word of the table as a record stores it, read
// back the same through the record's JSON and the journal, taken by `results
// --result`, and counted by the report where its kind says (a refused board
// among the failures and their causes); an unknown word refused naming every
// word; and the documentation listing exactly the table's words.
#include "line/BoardRecord.h"
#include "line/BoardResult.h"
#include "line/Journal.h"
#include "line/LineReport.h"
#include "line/ReportSource.h"
#include "support/ProgramRun.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport;
using namespace lumaport::line;

namespace {

// The words as records already in journals and databases hold them, and how
// the report counts each: written here, not taken from the table, so that a
// word that changes or a count that moves is caught.
struct Expected
{
    const char *word;
    ResultCount count;
};
constexpr Expected kExpected[] = {
    {"passed", ResultCount::Passed},    {"failed", ResultCount::Failed},
    {"timed out", ResultCount::Failed}, {"stopped", ResultCount::Stopped},
    {"refused", ResultCount::Failed},
};

constexpr qint64 kMorningMs = 1797400800000;

BoardRecord recordWith(const QString &word, int index)
{
    BoardRecord made = BoardRecord::made();
    made.station = QStringLiteral("st-1");
    made.fixture = QStringLiteral("fixture-%1").arg(index);
    made.boardId = QStringLiteral("SN%1").arg(index);
    made.sequenceName = QStringLiteral("board.seq");
    made.version = QStringLiteral("test");
    made.startedMs = kMorningMs + index * 10000;
    made.endedMs = made.startedMs + 1500;
    made.result = word;
    made.exitStatus = word == QLatin1String("passed") ? 0 : 1;
    if (word != QLatin1String("passed")) {
        made.failedLine = 2;
        made.failedStep = QStringLiteral("send \"get device id\"");
        made.reason = QStringLiteral("why %1").arg(word);
    }
    return made;
}

} // namespace

class TestBoardResult : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Journal> m_journal;
    QHash<QString, QString> m_ids; // word -> its record's id

    QString journalPath() const { return m_dir.filePath(QStringLiteral("journal.sqlite")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_journal = Journal::open(journalPath(), &error);
        QVERIFY2(m_journal, qPrintable(error));
        int index = 0;
        for (const Expected &expected : kExpected) {
            BoardRecord record = recordWith(QLatin1String(expected.word), index++);
            QCOMPARE(m_journal->add(record), QString());
            m_ids.insert(record.result, record.id);
        }
    }

    void everyWordIsExpected()
    {
        QSet<QString> table;
        for (const BoardResult result : boardResults())
            table.insert(resultText(result));
        QSet<QString> expected;
        for (const Expected &row : kExpected)
            expected.insert(QLatin1String(row.word));
        QCOMPARE(table, expected);
    }

    void wordRoundTrips_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("count");
        for (const Expected &expected : kExpected)
            QTest::newRow(expected.word)
                << QString::fromLatin1(expected.word) << int(expected.count);
    }

    void wordRoundTrips()
    {
        QFETCH(QString, word);
        QFETCH(int, count);
        const std::optional<BoardResult> result = resultNamed(word);
        QVERIFY(result);
        QCOMPARE(resultText(*result), word);
        QCOMPARE(int(resultCount(*result)), count);

        // The record's JSON: what the broker carries and the database takes.
        const BoardRecord made = recordWith(word, 0);
        QCOMPARE(made.toJson().value(QStringLiteral("result")).toString(), word);
        QCOMPARE(BoardRecord::fromJson(made.toJson()).result, word);

        // The journal, by the result's filter: this record alone, its word
        // as it was stored.
        RecordQuery query;
        query.result = *result;
        QStringList found;
        QCOMPARE(m_journal->select(query,
                                   [&](const BoardRecord &record) {
                                       found << record.id + u' ' + record.result;
                                       return true;
                                   }),
                 QString());
        QCOMPARE(found, QStringList{m_ids.value(word) + u' ' + word});

        // results --result WORD, as a shell gives it.
        const test::Run run = test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                                               {QStringLiteral("--json"), QStringLiteral("results"),
                                                QStringLiteral("list"), QStringLiteral("--journal"),
                                                journalPath(), QStringLiteral("--result"), word});
        QCOMPARE(run.code, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject listed = QJsonDocument::fromJson(lines.front()).object();
        QCOMPARE(listed.value(QStringLiteral("id")).toString(), m_ids.value(word));
        QCOMPARE(listed.value(QStringLiteral("result")).toString(), word);

        // The report over this result alone: its one board where its count
        // says, and a failure among the causes and the latest failures.
        std::unique_ptr<ReportSource> source = journalSource(*m_journal);
        LineReport report;
        QCOMPARE(makeReport(*source, query, &report), QString());
        const auto counted = ResultCount(count);
        QCOMPARE(report.totals.records, 1);
        QCOMPARE(report.totals.passed, counted == ResultCount::Passed ? 1 : 0);
        QCOMPARE(report.totals.failed, counted == ResultCount::Failed ? 1 : 0);
        QCOMPARE(report.totals.stopped, counted == ResultCount::Stopped ? 1 : 0);
        QCOMPARE(report.failures, counted == ResultCount::Failed ? 1 : 0);
        QCOMPARE(qsizetype(report.causes.size()), counted == ResultCount::Failed ? 1 : 0);
        QCOMPARE(qsizetype(report.latest.size()), counted == ResultCount::Failed ? 1 : 0);
        if (counted == ResultCount::Failed) {
            QCOMPARE(report.causes.front().reason, QStringLiteral("why ") + word);
            QCOMPARE(report.latest.front().result, word);
        }
    }

    // Every failure the totals count has its cause: none is left out of the
    // causes for a word the report's statements did not spell.
    void causesAddUpToTheFailures()
    {
        std::unique_ptr<ReportSource> source = journalSource(*m_journal);
        LineReport report;
        QCOMPARE(makeReport(*source, RecordQuery(), &report), QString());
        std::int64_t causes = 0;
        for (const FailureCause &cause : report.causes)
            causes += cause.count;
        QCOMPARE(causes, report.failures);
        QCOMPARE(report.totals.failed, report.failures);
    }

    // A station whose clock stood before 1970 keeps its records' times as
    // they were; the report still counts each board by its result, and a
    // board tested again by its last record.
    void aClockBefore1970CountsTheSame()
    {
        QString error;
        std::unique_ptr<Journal> journal =
            Journal::open(m_dir.filePath(QStringLiteral("before1970.sqlite")), &error);
        QVERIFY2(journal, qPrintable(error));
        int index = 0;
        std::int64_t expected[3] = {};
        for (const Expected &row : kExpected) {
            BoardRecord record = recordWith(QLatin1String(row.word), index++);
            record.startedMs -= 2 * kMorningMs;
            record.endedMs -= 2 * kMorningMs;
            QCOMPARE(journal->add(record), QString());
            ++expected[int(row.count)];
        }
        // SN0 passed first; tried again, it failed last.
        BoardRecord again = recordWith(QStringLiteral("failed"), 0);
        again.startedMs -= 2 * kMorningMs - 60000;
        again.endedMs -= 2 * kMorningMs - 60000;
        QCOMPARE(journal->add(again), QString());
        --expected[int(ResultCount::Passed)];
        ++expected[int(ResultCount::Failed)];

        std::unique_ptr<ReportSource> source = journalSource(*journal);
        LineReport report;
        QCOMPARE(makeReport(*source, RecordQuery(), &report), QString());
        QCOMPARE(report.totals.boards, std::int64_t(std::size(kExpected)));
        QCOMPARE(report.totals.passed, expected[int(ResultCount::Passed)]);
        QCOMPARE(report.totals.failed, expected[int(ResultCount::Failed)]);
        QCOMPARE(report.totals.stopped, expected[int(ResultCount::Stopped)]);
        QCOMPARE(report.totals.firstPassed, std::int64_t(1));
    }

    void anUnknownWordIsRefusedNamingTheWords()
    {
        const test::Run run =
            test::runProgram(QStringLiteral(LUMAPORT_CLI_PATH),
                             {QStringLiteral("results"), QStringLiteral("--journal"), journalPath(),
                              QStringLiteral("--result"), QStringLiteral("marginal")});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("--result takes passed, failed, timed out, stopped or refused, "
                                  "not \"marginal\""),
                 run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // Where a page lists the results, it lists the table's words, all of
    // them and no other: each list starts "passed, failed, timed out" and
    // goes on as the table does.
    void documentationListsTheWords_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("docs/line.md") << QStringLiteral("docs/line.md");
        QTest::newRow("the man page") << QStringLiteral("data/man/lumaport-cli.1.in");
    }

    void documentationListsTheWords()
    {
        QFETCH(QString, file);
        QFile page(QStringLiteral(LUMAPORT_SOURCE_DIR "/") + file);
        QVERIFY(page.open(QIODevice::ReadOnly));
        // Lines run on as a reader reads them; roff's escaped hyphens are
        // hyphens.
        const QString text =
            QString::fromUtf8(page.readAll())
                .replace(QStringLiteral("\\-"), QStringLiteral("-"))
                .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        const QString words = QString::fromStdString(resultWords());
        const QString start = QStringLiteral("passed, failed, timed out");
        int lists = 0;
        for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at + 1)) {
            ++lists;
            const QString list = text.mid(at, words.size() + 4);
            QVERIFY2(list.startsWith(words) && !list.mid(words.size()).startsWith(u',') &&
                         !list.mid(words.size()).startsWith(QStringLiteral(" or")),
                     qPrintable(file + ": " + text.mid(at, 80)));
        }
        QVERIFY2(lists > 0, qPrintable(file + " lists no results"));
    }
};

QTEST_GUILESS_MAIN(TestBoardResult)
#include "tst_boardresult.moc"
