// The report's measurements and boards as each engine counts them, the
// journal's SQLite and the line's PostgreSQL (a real one on loopback), held
// to what the records say, worked out here without SQL: each measurement's
// count, failures, marginal passes, mean, deviation, range, Cp and Cpk
// (and a few worked out by hand), its histogram and run chart; the yields
// first time and after retests per station, fixture and sequence version;
// the latest failures whole, with their pictures beside the journal.
#include "line/BoardRecord.h"
#include "line/DatabaseSource.h"
#include "line/Journal.h"
#include "line/LineReport.h"
#include "line/PostgresLink.h"
#include "line/ReportSource.h"
#include "support/JournalRecords.h"
#include "support/MeasuredRecords.h"
#include "support/PostgresServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

using namespace lumaport;
using namespace lumaport::test;
using verdict::Judged;
using verdict::Validator;

namespace {

using Keep = std::function<bool(const line::BoardRecord &)>;

// The expected figures of one report row, gathered straight from the records. count takes in a
// measurement that has no number, values does not, so the two can differ: offset has 84 and 83
// over the whole line.
struct Figures
{
    std::int64_t count = 0;
    std::int64_t failures = 0;
    std::int64_t marginals = 0;
    std::vector<double> values;
    std::map<QString, std::vector<std::pair<std::int64_t, double>>> byStation; // ended, value
};

// Name, units and then each validator's kind and value, in the order the record lists them. The
// overload for a report row must build the same text for the same limits, so both format numbers
// with the same arg() call. std::get throws if a validator holds something other than a double,
// which is why figuresOf() asks comparisonOf() first.
QString keyOf(const Judged &j)
{
    QString key = j.measurement.name + u'|' + j.measurement.units;
    for (const Validator &v : j.validators)
        key += QStringLiteral("|%1:%2").arg(int(v.kind)).arg(std::get<double>(v.value));
    return key;
}

// The same key from the report's side. A limit the row lacks adds nothing to the text, so a row
// with a maximum alone matches a measurement whose one validator is that maximum.
QString keyOf(const line::MeasurementRow &row)
{
    QString key = row.name + u'|' + row.units;
    const line::MeasurementLimits &l = row.limits;
    // This order is part of the key: Min, Max, MarginalMin, MarginalMax. A record listing its
    // validators in another order would give a different key, and its row would look both absent
    // and unexpected.
    for (const auto &[kind, value] :
         {std::pair{Validator::Kind::Min, l.low}, std::pair{Validator::Kind::Max, l.high},
          std::pair{Validator::Kind::MarginalMin, l.marginalLow},
          std::pair{Validator::Kind::MarginalMax, l.marginalHigh}})
        if (value)
            key += QStringLiteral("|%1:%2").arg(int(kind)).arg(*value);
    return key;
}

// The numeric measurements of records, by name, units and limits.
std::map<QString, Figures> figuresOf(const std::vector<line::BoardRecord> &records)
{
    std::map<QString, Figures> figures;
    for (const line::BoardRecord &r : records)
        for (const line::StepRecord &step : r.steps)
            for (const Judged &j : step.measurements) {
                // A measurement whose validators make no comparison, such as a text reply, gets no
                // row in the report, so it must not make a key here either.
                if (!verdict::comparisonOf(j.validators))
                    continue;
                // The first measurement with a key creates its entry with zero counts. Two limits
                // under one name give two entries, as with gain's 20 and 22 dB maxima.
                Figures &f = figures[keyOf(j)];
                ++f.count;
                f.failures += !j.judgement.passed;
                f.marginals += j.judgement.marginal;
                // Counted and judged above whether or not it holds a number; only a number goes on
                // to the mean, the histogram and the run chart.
                if (const double *value = std::get_if<double>(&j.measurement.value)) {
                    f.values.push_back(*value);
                    // Paired with the end of the record, not its start, because the run chart's
                    // periods are cut from the end times.
                    f.byStation[r.station].emplace_back(r.endedMs, *value);
                }
            }
    return figures;
}

bool near(double got, double want, double tolerance = 1e-9)
{
    // The tolerance is relative for wanted values beyond 1 in size and absolute below that: 2406 /
    // 84 = 28.64 with 1e-12 allows about 2.9e-11, while 0.05 with 1e-9 allows 1e-9. The equality
    // test comes first because two equal infinities differ by NaN, which would fail the second
    // test. A NaN on either side is not near.
    return got == want || std::abs(got - want) <= tolerance * std::max(1.0, std::abs(want));
}

// Seventeen significant digits tell any two different doubles apart, so the message does not print
// the same number twice for a failed comparison. The arguments are used again in the message, so
// they must be free of side effects. As with QVERIFY2, a failure returns from the calling
// function.
#define QVERIFY_NEAR(got, want, tolerance)                                                         \
    QVERIFY2(near((got), (want), (tolerance)), qPrintable(QStringLiteral("%1 is %2, not %3")       \
                                                              .arg(QLatin1String(#got))            \
                                                              .arg(got, 0, 'g', 17)                \
                                                              .arg(want, 0, 'g', 17)))

// A group's boards as the report counts them, worked out here.
struct Boards
{
    std::int64_t boards = 0;
    std::int64_t firstPassed = 0;
    std::int64_t finalPassed = 0;
    std::int64_t retested = 0;
};

// Sorts the records into groups, then into boards within each group, and judges each board by its
// own records there. A board tested in two groups counts in both. One that failed and then passed
// in a group adds 1 to boards, 0 to firstPassed, 1 to finalPassed and 1 to retested.
std::map<QString, Boards> boardsBy(const std::vector<line::BoardRecord> &records,
                                   const std::function<QString(const line::BoardRecord &)> &group)
{
    // Group name, then board, then that board's records. The pointers refer into the caller's
    // vector, which stays unchanged while they are in use.
    std::map<QString, std::map<QString, std::vector<const line::BoardRecord *>>> grouped;
    for (const line::BoardRecord &r : records)
        grouped[group(r)][r.boardId.isEmpty() ? u'#' + r.id : r.boardId].push_back(&r);
    std::map<QString, Boards> out;
    for (auto &[name, boards] : grouped)
        for (auto &[id, own] : boards) {
            // By start time, so that the front is the first attempt and the back the last. A board
            // with one record has the same record at both ends and so counts in both passes or in
            // neither. Two records with the same start would have no fixed order.
            std::sort(own.begin(), own.end(),
                      [](auto *a, auto *b) { return a->startedMs < b->startedMs; });
            Boards &b = out[name];
            ++b.boards;
            b.firstPassed += own.front()->result == QLatin1String("passed");
            b.finalPassed += own.back()->result == QLatin1String("passed");
            b.retested += own.size() > 1;
        }
    return out;
}

// Brings the report's rows to the shape boardsBy() returns, keyed "first/second". A grouping
// function given to boardsBy() must therefore put the same slash between its two parts, even where
// the second is empty.
std::map<QString, Boards> shownBoards(const std::vector<line::BoardYield> &rows)
{
    std::map<QString, Boards> out;
    for (const line::BoardYield &row : rows)
        out[row.first + u'/' + row.second] = {row.boards, row.firstPassed, row.finalPassed,
                                              row.retested};
    return out;
}

} // namespace

// Needed for addColumn and QFETCH to carry these types in a QVariant. The macro specialises a Qt
// template, so it has to stand at global scope, outside the namespaces above.
Q_DECLARE_METATYPE(lumaport::line::RecordQuery)
Q_DECLARE_METATYPE(Keep)

class TstMeasurementReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The one set of records behind everything: the journal and the database are both filled from
    // it, and the expected figures are worked out from it.
    std::vector<line::BoardRecord> m_records;
    std::unique_ptr<line::Journal> m_journal;
    PostgresServer m_pg;
    // Declared after the server, so that it is destroyed first and the connection goes before the
    // server it leads to.
    std::unique_ptr<line::PostgresLink> m_link;

    // The report of what query keeps, from the journal or the database.
    QString reportOf(bool database, const line::RecordQuery &query, line::LineReport *report)
    {
        // The source is a temporary that lives until the end of this statement, and so through the
        // whole of makeReport(). The answer is an error text; the tests take an empty one as
        // success.
        if (!database)
            return line::makeReport(*line::journalSource(*m_journal), query, report);
        return line::makeReport(*line::databaseSource(*m_link), query, report);
    }

    // Adds one case twice, as "journal: ..." and "database: ...". query says what the report is
    // asked for and kept says the same thing as a C++ predicate; the two must pick the same
    // records, or the expected figures belong to another selection.
    static void addEngines(const char *what, const line::RecordQuery &query, const Keep &kept)
    {
        for (const bool database : {false, true})
            QTest::addRow("%s: %s", database ? "database" : "journal", what)
                << database << query << kept;
    }

private slots:
    // Qt Test runs this once before the tests, and a failure here keeps them from running. The
    // tests share the records, the journal and the link made here.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_records = measuredLine();
        QString error;
        m_journal = line::Journal::open(m_dir.filePath(QStringLiteral("journal.sqlite")), &error);
        QVERIFY2(m_journal, qPrintable(error));
        // The journal is given the records themselves, not copies, and the same vector goes to the
        // database below. Anything add() sets in a record is thus in both engines and in the
        // expected figures.
        for (line::BoardRecord &made : m_records)
            QCOMPARE(m_journal->add(made), QString());
        // The server has to run before the link is made, since its address is asked for next.
        QVERIFY2(m_pg.start(), m_pg.log().constData());
        m_link = std::make_unique<line::PostgresLink>(m_pg.uri());
        QCOMPARE(m_link->connect(&error), line::PostgresLink::Answer::Done);
        QCOMPARE(m_link->insert(m_records, &error), line::PostgresLink::Answer::Done);
    }

    void columns()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<line::RecordQuery>("query");
        QTest::addColumn<Keep>("kept");
        // The window runs from 600,000 ms to 1,400,000 ms after the morning's start. It includes
        // its beginning and excludes its end, as the predicate below spells out.
        const std::int64_t since = kMorningMs + 30 * 20000;
        const std::int64_t until = kMorningMs + 70 * 20000;
        line::RecordQuery station;
        station.station = QStringLiteral("line-2");
        line::RecordQuery window;
        window.sinceMs = since;
        window.untilMs = until;
        line::RecordQuery last;
        last.last = 50;
        std::vector<std::int64_t> ends;
        for (const line::BoardRecord &r : m_records)
            ends.push_back(r.endedMs);
        // Sorting through reverse iterators puts the latest end first, so index 49 is the fiftieth
        // newest. This needs at least fifty records, and the predicate keeps exactly fifty only if
        // no other record ends at that same moment.
        std::sort(ends.rbegin(), ends.rend());
        const std::int64_t fiftieth = ends[49];
        addEngines("every record", {}, [](const line::BoardRecord &) { return true; });
        addEngines("a station's records", station,
                   [](const line::BoardRecord &r) { return r.station == QLatin1String("line-2"); });
        addEngines("a window of time", window, [since, until](const line::BoardRecord &r) {
            return r.endedMs >= since && r.endedMs < until;
        });
        addEngines("the newest fifty", last,
                   [fiftieth](const line::BoardRecord &r) { return r.endedMs >= fiftieth; });
    }

    // Each measurement's figures, histogram and run chart are the values'
    // of the records kept, a row for each name, units and limits, worst
    // capability first.
    void figuresAreTheValues_data() { columns(); }
    void figuresAreTheValues()
    {
        QFETCH(bool, database);
        QFETCH(line::RecordQuery, query);
        QFETCH(Keep, kept);
        std::vector<line::BoardRecord> records;
        std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(records), kept);
        line::LineReport report;
        QCOMPARE(reportOf(database, query, &report), QString());
        const line::MeasurementReport &m = report.measured;
        const std::map<QString, Figures> expected = figuresOf(records);

        // Keys are compared as lists, not sets, so a row shown twice for the same name, units and
        // limits is caught as well as one absent or unexpected. The expected keys come out of a
        // std::map already in order; only the report's need sorting.
        QStringList shownKeys;
        for (const line::MeasurementRow &row : m.measurements)
            shownKeys << keyOf(row);
        QStringList expectedKeys;
        for (const auto &[key, f] : expected)
            expectedKeys << key;
        shownKeys.sort();
        QCOMPARE(shownKeys, expectedKeys);

        for (const line::MeasurementRow &row : m.measurements) {
            // The key lists have just been found equal, so at() finds an entry for each row.
            const Figures &f = expected.at(keyOf(row));
            QCOMPARE(row.count, f.count);
            QCOMPARE(row.values, std::int64_t(f.values.size()));
            QCOMPARE(row.failures, f.failures);
            QCOMPARE(row.marginals, f.marginals);
            // Two passes, as a calculator would.
            double sum = 0;
            for (const double v : f.values)
                sum += v;
            const double mean = sum / double(f.values.size());
            double squares = 0;
            for (const double v : f.values)
                squares += (v - mean) * (v - mean);
            // The sample deviation, divided by one less than the number of values: 83 for vout's
            // 84.
            const double sd = std::sqrt(squares / double(f.values.size() - 1));
            QVERIFY_NEAR(row.mean, mean, 1e-12);
            QVERIFY_NEAR(row.sd, sd, 1e-9);
            QCOMPARE(row.min, *std::min_element(f.values.begin(), f.values.end()));
            QCOMPARE(row.max, *std::max_element(f.values.begin(), f.values.end()));
            const line::MeasurementLimits &l = row.limits;
            // No Cpk is expected with too few values or without an upper limit. Otherwise it is
            // the distance from the mean to the nearer limit over 3 s. For vout over the whole
            // line that is 0.1 / 0.1509 = 0.663 above against 0.5 / 0.1509 = 3.31 below, so 0.663.
            if (f.values.size() < std::size_t(line::kCapabilityLeastValues) || !l.high) {
                QVERIFY2(!row.cpk, qPrintable(row.name));
            } else {
                QVERIFY(row.cpk);
                const double above = (*l.high - mean) / (3 * sd);
                QVERIFY_NEAR(*row.cpk, l.low ? std::min(above, (mean - *l.low) / (3 * sd)) : above,
                             1e-9);
                // Cp needs the width between two limits, so it is there exactly when the lower
                // limit is there too.
                QCOMPARE(row.cp.has_value(), l.low.has_value());
                if (l.low)
                    QVERIFY_NEAR(*row.cp, (*l.high - *l.low) / (6 * sd), 1e-9);
            }

            // Every value in its bin, the bins over the values and the limits
            // near them.
            QVERIFY(!row.bins.empty());
            QVERIFY(row.binFrom <= row.min);
            QVERIFY(row.binFrom + row.binWidth * double(row.bins.size()) >= row.max);
            // The bins must reach both limits only where these lie less than twice the spread of
            // the values apart. Over the whole line vout's limits are 0.6 apart and its values
            // spread over 0.1, so 0.6 < 0.2 fails and its bins need cover only the values.
            if (l.low && l.high && *l.high - *l.low < 2 * (row.max - row.min))
                QVERIFY(row.binFrom <= *l.low &&
                        row.binFrom + row.binWidth * double(row.bins.size()) >= *l.high);
            // Counts the values again into bins of the report's own start and width. A value on
            // the last bin's upper edge would land one past the end: with five bins of width 2
            // from 10, the value 20 gives index 5, and the clamp puts it in bin 4. The index stays
            // signed until clamped, so one rounded below zero goes to bin 0 instead of wrapping
            // round.
            std::vector<std::int64_t> bins(row.bins.size());
            for (const double v : f.values)
                ++bins[std::size_t(std::clamp<std::int64_t>(
                    std::int64_t(std::floor((v - row.binFrom) / row.binWidth)), 0,
                    std::int64_t(bins.size()) - 1))];
            QCOMPARE(row.bins, bins);

            // The run chart: each station's values per period.
            QCOMPARE(row.runs.size(), f.byStation.size());
            for (const line::RunSeries &series : row.runs) {
                // Whole-number division takes an end time down to the start of its period: with a
                // period of 60,000 ms, 125,000 becomes 120,000. The report chooses the period, and
                // its points must carry these starts.
                std::map<std::int64_t, std::vector<double>> periods;
                for (const auto &[ended, value] : f.byStation.at(series.station))
                    periods[ended / m.periodMs * m.periodMs].push_back(value);
                QCOMPARE(series.points.size(), periods.size());
                for (const line::RunPoint &point : series.points) {
                    // at() throws for a period in which the station had no value, so the chart may
                    // not show a point for an empty period.
                    const std::vector<double> &values = periods.at(point.periodMs);
                    QCOMPARE(point.values, std::int64_t(values.size()));
                    double total = 0;
                    for (const double v : values)
                        total += v;
                    QVERIFY_NEAR(point.mean, total / double(values.size()), 1e-12);
                    QCOMPARE(point.min, *std::min_element(values.begin(), values.end()));
                    QCOMPARE(point.max, *std::max_element(values.begin(), values.end()));
                }
            }
        }

        // Worst first: the capabilities rise, and those without one follow.
        for (std::size_t i = 1; i < m.measurements.size(); ++i) {
            const line::MeasurementRow &a = m.measurements[i - 1];
            const line::MeasurementRow &b = m.measurements[i];
            // Once a row has no capability, no row after it may have one. Only neighbours are
            // compared, which is enough to order the whole list.
            QVERIFY2(a.cpk || !b.cpk, qPrintable(a.name + QStringLiteral(" before ") + b.name));
            if (a.cpk && b.cpk)
                QVERIFY2(*a.cpk <= *b.cpk, qPrintable(a.name));
        }
    }

    // The capabilities of the whole line, worked out by hand from the values
    // the records were made with.
    void capabilityByHand_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("journal") << false;
        QTest::newRow("database") << true;
    }
    void capabilityByHand()
    {
        QFETCH(bool, database);
        line::LineReport report;
        QCOMPARE(reportOf(database, {}, &report), QString());
        // Gain has two rows under one name, so the one with a maximum of 22 is filed as "gain to
        // 22"; otherwise one would replace the other. An absent maximum compares unequal to 22.
        // The pointers lead into report, which must outlive them unchanged.
        std::map<QString, const line::MeasurementRow *> rows;
        for (const line::MeasurementRow &row : report.measured.measurements)
            rows[row.name + (row.limits.high == 22.0 ? QStringLiteral(" to 22") : QString())] =
                &row;
        // Gives null for a name without a row, so each pointer is verified before it is read, and
        // a measurement that should have no row can be asked for too.
        const auto row = [&](const char *name) {
            const auto found = rows.find(QString::fromLatin1(name));
            return found == rows.end() ? nullptr : found->second;
        };
        // vout: 42 values of 3.45 and 42 of 3.55; mean 3.5, s = 0.05 *
        // sqrt(84 / 83) = 0.0503003; against 3.0 and 3.6: Cp = 0.6 / (6 s)
        // = 1.98806, Cpk = 0.1 / (3 s) = 0.662687; the 42 above 3.5 marginal.
        const line::MeasurementRow *vout = row("vout");
        QVERIFY(vout);
        QCOMPARE(vout->count, 84);
        QCOMPARE(vout->marginals, 42);
        QVERIFY_NEAR(vout->mean, 3.5, 1e-12);
        QVERIFY_NEAR(vout->sd, 0.0503003, 1e-5);
        QVERIFY_NEAR(*vout->cp, 1.98806, 1e-5);
        QVERIFY_NEAR(*vout->cpk, 0.662687, 1e-5);
        QCOMPARE(vout->comparison, QStringLiteral("GELE"));
        // reply_ms: 10 to 49 twice, then 10 to 13 (2406 ms in all): against
        // 50 alone, Cpk = (50 - 28.642857) / (3 * 11.973508) = 0.594567, and
        // no Cp.
        const line::MeasurementRow *reply = row("reply_ms");
        QVERIFY(reply);
        QVERIFY_NEAR(reply->mean, 2406.0 / 84, 1e-12);
        QVERIFY_NEAR(*reply->cpk, 0.594567, 1e-5);
        QVERIFY(!reply->cp);
        // temp: ten values, too few for a capability.
        const line::MeasurementRow *temp = row("temp");
        QVERIFY(temp);
        QCOMPARE(temp->values, 10);
        QVERIFY(!temp->cpk && !temp->cp);
        // offset: one measurement without a value, counted and failed.
        const line::MeasurementRow *offset = row("offset");
        QVERIFY(offset);
        QCOMPARE(offset->count, 84);
        QCOMPARE(offset->values, 83);
        QCOMPARE(offset->failures, 1);
        // current: the first attempt's 25 mA failed, the second's counted too.
        const line::MeasurementRow *current = row("current");
        QVERIFY(current);
        QCOMPARE(current->count, 85);
        QCOMPARE(current->failures, 1);
        QCOMPARE(current->max, 25.0);
        // gain: a row for each maximum it had, 20 dB and then 22 dB.
        QVERIFY(row("gain") && row("gain to 22"));
        // The two rows split the line's 84 gain measurements between them, 40 and 44.
        QCOMPARE(row("gain")->count, 40);
        QCOMPARE(row("gain to 22")->count, 44);
        QCOMPARE(*row("gain to 22")->limits.high, 22.0);
        // The text reply has no capability and no row.
        QVERIFY(!row("reply"));
        // The least capable first.
        QCOMPARE(report.measured.measurements.front().name, QStringLiteral("reply_ms"));
    }

    // First-pass and final yields per station, fixture and sequence version:
    // a board retested counts once in each group it was tested in, its
    // first record there deciding the first pass, its last the end.
    void yieldsCountRetests_data() { columns(); }
    void yieldsCountRetests()
    {
        QFETCH(bool, database);
        QFETCH(line::RecordQuery, query);
        QFETCH(Keep, kept);
        std::vector<line::BoardRecord> records;
        std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(records), kept);
        line::LineReport report;
        QCOMPARE(reportOf(database, query, &report), QString());
        const line::MeasurementReport &m = report.measured;
        // Writes each group as a line of text with its name and four counts, so that a failed
        // QCOMPARE shows which group differs and how. Both maps iterate in name order, so the
        // lists line up without sorting.
        const auto compare = [](const std::map<QString, Boards> &got,
                                const std::map<QString, Boards> &want) {
            QStringList a;
            QStringList b;
            for (const auto &[name, x] : got)
                a << QStringLiteral("%1: %2 %3 %4 %5")
                         .arg(name)
                         .arg(x.boards)
                         .arg(x.firstPassed)
                         .arg(x.finalPassed)
                         .arg(x.retested);
            for (const auto &[name, x] : want)
                b << QStringLiteral("%1: %2 %3 %4 %5")
                         .arg(name)
                         .arg(x.boards)
                         .arg(x.firstPassed)
                         .arg(x.finalPassed)
                         .arg(x.retested);
            return std::pair{a, b};
        };
        // A station's rows have nothing in their second part, so the expected key ends in the
        // slash, as in "line-2/".
        const auto [stations, stationsWanted] =
            compare(shownBoards(m.stations),
                    boardsBy(records, [](const line::BoardRecord &r) { return r.station + u'/'; }));
        QCOMPARE(stations, stationsWanted);
        // Fixtures are told apart within their station: the same fixture name at two stations
        // makes two groups.
        const auto [fixtures, fixturesWanted] =
            compare(shownBoards(m.fixtures), boardsBy(records, [](const line::BoardRecord &r) {
                        return r.station + u'/' + r.fixture;
                    }));
        QCOMPARE(fixtures, fixturesWanted);
        // The hash is part of the group, so two versions of a sequence under one name have
        // separate yields.
        const auto [sequences, sequencesWanted] =
            compare(shownBoards(m.sequences), boardsBy(records, [](const line::BoardRecord &r) {
                        return r.sequenceName + u'/' + r.sequenceSha256;
                    }));
        QCOMPARE(sequences, sequencesWanted);
        // Lowest first-pass yield first. Rows with equal yields may stand in any order, since a
        // strict comparison accepts ties.
        for (const auto *rows : {&m.stations, &m.fixtures, &m.sequences})
            QVERIFY(std::is_sorted(rows->begin(), rows->end(), [](const auto &a, const auto &b) {
                return a.firstPassYield() < b.firstPassYield();
            }));
    }

    // The latest failures whole, newest first: every step with its reply
    // and its measurements' validators; a picture beside the journal whose
    // SHA-256 is the record's embedded, one changed since or missing named
    // with why; from the database, named.
    void failedRecordsWhole_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("journal") << false;
        QTest::newRow("database") << true;
    }
    void failedRecordsWhole()
    {
        QFETCH(bool, database);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Opening a file for writing does not create its directory, so this one has to exist
        // first.
        QDir(dir.path()).mkpath(QStringLiteral("pictures"));
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p');
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
        // Each QFile goes out of scope at the end of its turn, which writes it out and closes it
        // before the second is reopened below.
        for (const char *name : {"pictures/a-4-captured.png", "pictures/a-4-expected.png"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        // Appending changes this file's hash while sha stays that of the first bytes, so the file
        // stands for a picture altered after it was recorded. It is closed before the report reads
        // it, so that the added bytes are on disk.
        QFile changed(dir.filePath(QStringLiteral("pictures/a-4-expected.png")));
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("changed");
        changed.close();

        line::LineReport report;
        QCOMPARE(reportOf(database, {}, &report), QString());
        std::vector<const line::BoardRecord *> failed;
        for (const line::BoardRecord &r : m_records)
            if (r.result == QLatin1String("failed"))
                failed.push_back(&r);
        // Newest end first, the order the report must have. The report holds at most
        // kReportLatestFailuresWhole of them, so the loop below compares just the front of this
        // list.
        std::sort(failed.begin(), failed.end(),
                  [](auto *a, auto *b) { return a->endedMs > b->endedMs; });
        line::MeasurementReport &m = report.measured;
        QCOMPARE(m.failed.size(),
                 std::min<std::size_t>(failed.size(), line::kReportLatestFailuresWhole));
        for (std::size_t i = 0; i < m.failed.size(); ++i) {
            QCOMPARE(m.failed[i].id, failed[i]->id);
            QCOMPARE(m.failed[i].boardId, failed[i]->boardId);
            QCOMPARE(m.failed[i].failedLine, 4);
            QCOMPARE(m.failed[i].steps.size(), qsizetype(failed[i]->steps.size()));
        }

        // A record's steps with pictures as the step's record names them.
        line::FullRecord &shown = m.failed.back();
        // toObject() gives a copy, so the changed step has to be put back into the record below.
        // The four entries share one hash and differ in their files: one intact, one changed, one
        // that does not exist and one whose path leads out of the directory.
        QJsonObject step = shown.steps[0].toObject();
        step.insert(
            QStringLiteral("pictures"),
            QJsonArray{
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("captured")},
                            {QStringLiteral("file"), QStringLiteral("pictures/a-4-captured.png")},
                            {QStringLiteral("sha256"), sha}},
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("expected")},
                            {QStringLiteral("file"), QStringLiteral("pictures/a-4-expected.png")},
                            {QStringLiteral("sha256"), sha}},
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("difference")},
                            {QStringLiteral("file"), QStringLiteral("pictures/gone.png")},
                            {QStringLiteral("sha256"), sha}},
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("captured")},
                            {QStringLiteral("file"), QStringLiteral("../journal.sqlite")},
                            {QStringLiteral("sha256"), sha}}});
        shown.steps[0] = step;
        // Pictures are embedded only from a directory beside the journal. For the database this
        // step is left out, and the entries must keep their names without gaining a src.
        if (!database)
            line::embedPictures(&m, dir.path());
        // Read through shown, which refers into m.failed, so that this sees what embedPictures()
        // has just written there.
        const QJsonArray pictures = shown.steps[0].toObject()[QStringLiteral("pictures")].toArray();
        QCOMPARE(pictures.size(), 4);
        if (database) {
            for (const QJsonValue picture : pictures)
                QVERIFY(!picture.toObject().contains(QStringLiteral("src")));
            return;
        }
        QCOMPARE(pictures[0].toObject()[QStringLiteral("src")].toString(),
                 QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        // Each of the three that cannot be embedded has to give its own reason: a hash that
        // differs, a file not found, and a path that is refused.
        QVERIFY(pictures[1].toObject()[QStringLiteral("missing")].toString().contains(
            QStringLiteral("SHA-256")));
        QVERIFY(pictures[2].toObject()[QStringLiteral("missing")].toString().contains(
            QStringLiteral("not beside the journal")));
        QVERIFY(pictures[3].toObject()[QStringLiteral("missing")].toString().contains(
            QStringLiteral("not a file beside the journal")));
    }

    // A report's role made before the measurements were read (SELECT on
    // the records alone) still makes its report, and says why it has no
    // measurements.
    void aRoleThatMayNotReadThem()
    {
        QVERIFY(m_pg.createRole(QStringLiteral("reader"), QStringLiteral("reader-pw")));
        // PostgreSQL asks for USAGE on the schema besides SELECT on its tables. The measurements
        // table is left out of the grant on purpose here, as that is the case under test.
        QCOMPARE(m_pg.psql(QStringLiteral("GRANT USAGE ON SCHEMA lumaport TO reader; GRANT SELECT "
                                          "ON lumaport.records, lumaport.schema_version TO reader"))
                     .code,
                 0);
        // A link of its own under the new role; the shared one keeps its rights for the other
        // tests.
        line::PostgresLink link(m_pg.uri(QStringLiteral("reader"), QStringLiteral("reader-pw")),
                                line::PostgresLink::Use::Reads);
        QString error;
        QCOMPARE(link.connect(&error), line::PostgresLink::Answer::Done);
        line::LineReport report;
        QCOMPARE(line::makeReport(*line::databaseSource(link), {}, &report), QString());
        QVERIFY(report.measured.measurements.empty());
        // The explanation must contain the very statement that would give the role its
        // measurements.
        QVERIFY2(report.measured.unmeasured.contains(
                     QStringLiteral("GRANT SELECT ON lumaport.measurements")),
                 qPrintable(report.measured.unmeasured));
        // The yields need the records alone, so both stations still appear.
        QCOMPARE(report.measured.stations.size(), std::size_t(2));
    }

    // A database of the first schema, as the previous release left it (the
    // dump kept as a fixture), is read as it stands: its boards counted, no
    // measurements, and the page told why.
    void aDatabaseOfTheFirstSchema()
    {
        // A second database on the same server, so loading the old dump leaves the shared one's
        // records untouched.
        QVERIFY(m_pg.createDatabase(QStringLiteral("first")));
        const QString uri = m_pg.uri(PostgresServer::superuser(),
                                     PostgresServer::superuserPassword(), QStringLiteral("first"));
        QFile dump(QStringLiteral(LUMAPORT_LINE_FIXTURES "/database-v1.sql"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        // The uri sends the dump to the new database. A nonzero code from psql would mean that it
        // did not load.
        QCOMPARE(m_pg.psql(QString::fromUtf8(dump.readAll()), uri).code, 0);
        line::PostgresLink link(uri, line::PostgresLink::Use::Reads);
        QString error;
        QCOMPARE(link.connect(&error), line::PostgresLink::Answer::Done);
        line::LineReport report;
        QCOMPARE(line::makeReport(*line::databaseSource(link), {}, &report), QString());
        QVERIFY(report.totals.records > 0);
        QVERIFY(report.measured.measurements.empty());
        QVERIFY2(report.measured.unmeasured.contains(QStringLiteral("schema version 1")),
                 qPrintable(report.measured.unmeasured));
        QVERIFY(!report.measured.stations.empty());
        QVERIFY(!report.measured.searched.empty());
    }

    // The newest records, for the page's search, newest first.
    void searchedAreTheNewest()
    {
        // Both engines run in one test, the journal first; a failure there returns before the
        // database is tried.
        for (const bool database : {false, true}) {
            line::LineReport report;
            QCOMPARE(reportOf(database, {}, &report), QString());
            const std::vector<line::SearchRow> &rows = report.measured.searched;
            // The whole line is expected in the search list, with no record left out.
            QCOMPARE(rows.size(), m_records.size());
            QVERIFY(std::is_sorted(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
                return a.endedMs > b.endedMs;
            }));
            // This relies on measuredLine() placing the record that ended last at the end of its
            // vector.
            QCOMPARE(rows.front().id, m_records.back().id);
        }
    }
};

// The guiless main sets up a core application without a display, so the test also runs on a
// machine that has none.
QTEST_GUILESS_MAIN(TstMeasurementReport)
#include "tst_measurementreport.moc"
