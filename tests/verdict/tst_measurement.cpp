// Judging a measured value: each validator kind and limit comparison, rows
// named for the fault they catch; the value a reply gives; the comparison
// kind each combination of limits makes.
#include "VerdictWords.h"
#include "verdict/Measurement.h"

#include <QTest>

using namespace lumaport::verdict;

namespace {

// The step's one measurement, as the words make it.
MeasureRule only(const QStringList &words)
{
    QString error;
    // Refused words come back as empty rules with the reason in error, so the size check below
    // catches them too. qFatal ends the whole test program: a row with bad options is a mistake in
    // the test, not a result to report.
    const VerdictRules rule = rulesOf(words, &error);
    if (rule.measures.size() != 1)
        qFatal("%s: %s", qPrintable(words.join(u' ')), qPrintable(error));
    return rule.measures.front();
}

} // namespace

// Qt Test runs each private slot as a test, and one that has a partner ending in _data once for
// every row the partner adds. Most rows check the verdict module's measure(), which turns a rule,
// a reply, an elapsed time and an attempt number into a kept value and a judgement; the later
// slots check the helpers for comparison kinds, number reading and quoting on their own.
class TstMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // Rows come in groups, each guarding one rule. One case rests on floating point: with --equals
    // 3.3 --tolerance 0.1 a reply of 3.4 must pass, though 3.4 - 3.3 in doubles is slightly more
    // than 0.1, so a bare comparison of the difference with the tolerance would refuse it. Others
    // rest on type: --equals 10 accepts "10.0" because both are numbers, while 2.1.4 is none and
    // is compared as text, so "2.1.40" fails.
    void aValueIsJudged_data()
    {
        QTest::addColumn<QStringList>("options");
        // The bytes as they arrived, line end included. A measured value loses its line end before
        // it is judged, so "SN1\r\n" equals SN1, whereas --expect and its relatives compare the
        // line end as well: "OK\n" is not "OK\r".
        QTest::addColumn<QByteArray>("reply");
        // Matters only to rows with --of time, which judge this number instead of the reply:
        // "SN123456\r" with 61.0 fails a maximum of 50 as 61 ms. The other rows leave it at 0.
        QTest::addColumn<double>("elapsedMs");
        QTest::addColumn<bool>("passed");
        // Marginal is a kind of pass. With --max 50 and --marginal-max 20, a time of 20 passes
        // plainly, 30 passes as marginal, and 61 fails and is not marginal, although it also lies
        // above 20.
        QTest::addColumn<bool>("marginal");
        // The exact text, units and quoting included. It is empty only for a plain pass; a
        // marginal pass has a reason too, naming the marginal limit that was crossed.
        QTest::addColumn<QString>("reason");

        // The start of the rows that measure the reply itself under the name v; the name opens
        // their reasons, as in "v 5 is not above 5".
        const QStringList v{"--measure", "v"};
        // Returns a pointer because a lambda's deduced return type would drop the reference, and
        // QTestData cannot be copied. Hence the star before each row.
        auto row = [](const char *name) { return &QTest::newRow(name); };
        // Closed and open bounds.
        *row("closed --min taken as open")
            << v + QStringList{"--min", "5"} << QByteArray("5\r") << 0.0 << true << false << "";
        *row("closed --max taken as open")
            << v + QStringList{"--max", "50"} << QByteArray("50\r") << 0.0 << true << false << "";
        *row("open --above taken as closed") << v + QStringList{"--above", "5"} << QByteArray("5\r")
                                             << 0.0 << false << false << "v 5 is not above 5";
        *row("open --below taken as closed")
            << v + QStringList{"--below", "50"} << QByteArray("50\r") << 0.0 << false << false
            << "v 50 is not below 50";
        *row("a value under --min passed")
            << v + QStringList{"--min", "5"} << QByteArray("4.9\r") << 0.0 << false << false
            << "v 4.9 is below the minimum 5";
        *row("the step's time over --max passed")
            << QStringList{"--measure", "reply_ms", "--of", "time", "--units", "ms", "--max", "50"}
            << QByteArray("SN123456\r") << 61.0 << false << false
            << "reply_ms 61 ms is above the maximum 50 ms";
        *row("a lower bound that passes everything above it checked as an upper")
            << v + QStringList{"--min", "5", "--max", "50"} << QByteArray("51\r") << 0.0 << false
            << false << "v 51 is above the maximum 50";
        // Numbers as numbers.
        *row("a number compared as text (\"10\" < \"9\")")
            << v + QStringList{"--min", "9"} << QByteArray("10\r") << 0.0 << true << false << "";
        *row("a number compared as text (\"10\" > \"9\")")
            << v + QStringList{"--max", "9"} << QByteArray("10\r") << 0.0 << false << false
            << "v 10 is above the maximum 9";
        *row("a numeric --equals compared as text")
            << v + QStringList{"--equals", "10"} << QByteArray("10.0\r") << 0.0 << true << false
            << "";
        *row("a text that is no number judged against a limit")
            << v + QStringList{"--max", "50"} << QByteArray("fast\r") << 0.0 << false << false
            << "v \"fast\" is not a number";
        *row("an empty reply read as 0") << v + QStringList{"--max", "50"} << QByteArray("\r\n")
                                         << 0.0 << false << false << "v \"\" is not a number";
        *row("a number with text around it read as the number")
            << v + QStringList{"--max", "50"} << QByteArray("12 ms\r") << 0.0 << false << false
            << "v \"12 ms\" is not a number";
        // Equals and its tolerance.
        *row("an exact --equals given a tolerance")
            << v + QStringList{"--equals", "5"} << QByteArray("5.001\r") << 0.0 << false << false
            << "v 5.001 is not 5";
        *row("a tolerance applied one-sided (below)")
            << v + QStringList{"--equals", "3.3", "--tolerance", "0.1", "--units", "V"}
            << QByteArray("3.25\r") << 0.0 << true << false << "";
        *row("a tolerance applied one-sided (above)")
            << v + QStringList{"--equals", "3.3", "--tolerance", "0.1", "--units", "V"}
            << QByteArray("3.35\r") << 0.0 << true << false << "";
        *row("a tolerance's edge lost to rounding")
            << v + QStringList{"--equals", "3.3", "--tolerance", "0.1"} << QByteArray("3.4\r")
            << 0.0 << true << false << "";
        *row("a value past the tolerance passed")
            << v + QStringList{"--equals", "3.3", "--tolerance", "0.1", "--units", "V"}
            << QByteArray("3.45\r") << 0.0 << false << false
            << "v 3.45 V is not within 0.1 V of 3.3 V";
        *row("a text --equals matched as a prefix")
            << QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << QByteArray("v2.1.40\r") << 0.0 << false << false
            << "firmware \"2.1.40\" is not \"2.1.4\"";
        *row("a text --equals that fits failed")
            << QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << QByteArray("ZQ4800 v2.1.4\r") << 0.0 << true << false << "";
        // The marginal band.
        *row("a marginal value counted as a failure")
            << QStringList{"--measure", "reply_ms", "--of",           "time",
                           "--max",     "50",       "--marginal-max", "20"}
            << QByteArray() << 30.0 << true << true
            << "reply_ms 30 ms is above the marginal maximum 20 ms";
        *row("the band's edge counted as marginal")
            << QStringList{"--measure", "reply_ms", "--of",           "time",
                           "--max",     "50",       "--marginal-max", "20"}
            << QByteArray() << 20.0 << true << false << "";
        *row("a failure inside a band's reach called marginal")
            << QStringList{"--measure", "reply_ms", "--of",           "time",
                           "--max",     "50",       "--marginal-max", "20"}
            << QByteArray() << 61.0 << false << false
            << "reply_ms 61 ms is above the maximum 50 ms";
        *row("a value under --marginal-min not marginal")
            << v + QStringList{"--min", "0", "--max", "100", "--marginal-min", "10"}
            << QByteArray("5\r") << 0.0 << true << true << "v 5 is below the marginal minimum 10";
        // The reply's checks: the reply as it arrived.
        *row("a reply that does not match passed")
            << QStringList{"--expect-match", "^ZQ4800 SN [0-9]{4}\\r$"}
            << QByteArray("ZQ4800 SN 00x7\r") << 0.0 << false << false
            << "reply \"ZQ4800 SN 00x7\\r\" does not match ^ZQ4800 SN [0-9]{4}\\r$";
        *row("\\r in an expression read as r")
            << QStringList{"--expect-match", "^SN[0-9]{6}\\r$"} << QByteArray("SN123456\r") << 0.0
            << true << false << "";
        *row("another line end taken for the awaited one")
            << QStringList{"--expect", "OK\r"} << QByteArray("OK\n") << 0.0 << false << false
            << "reply \"OK\\n\" is not \"OK\\r\"";
        *row("--expect matched as a prefix")
            << QStringList{"--expect", "OK\r"} << QByteArray("OKAY\r") << 0.0 << false << false
            << "reply \"OKAY\\r\" is not \"OK\\r\"";
        *row("a choice of --expect-one-of matched as a part")
            << QStringList{"--expect-one-of", "OK\r,BUSY\r"} << QByteArray("NOT OK\r") << 0.0
            << false << false << "reply \"NOT OK\\r\" is not one of \"OK\\r\", \"BUSY\\r\"";
        *row("the last choice of --expect-one-of lost")
            << QStringList{"--expect-one-of", "OK\r,BUSY\r"} << QByteArray("BUSY\r") << 0.0 << true
            << false << "";
        // The value a reply gives.
        *row("--take's whole match taken for its group")
            << QStringList{"--measure",        "firmware", "--take",
                           "v([0-9.]+) build", "--equals", "2.1.4"}
            << QByteArray("v2.1.4 build 7\r") << 0.0 << true << false << "";
        *row("a --take that finds nothing passed")
            << QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << QByteArray("version?\r") << 0.0 << false << false
            << "firmware: reply \"version?\\r\" has nothing that matches v([0-9.]+)";
        *row("a line end left on the measured value")
            << QStringList{"--measure", "id", "--equals", "SN1"} << QByteArray("SN1\r\n") << 0.0
            << true << false << "";
    }

    void aValueIsJudged()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reply);
        QFETCH(double, elapsedMs);
        QFETCH(bool, passed);
        QFETCH(bool, marginal);
        QFETCH(QString, reason);
        // The last argument is the attempt number, which has no part in what is compared here.
        const Judged judged = measure(only(options), reply, elapsedMs, 1);
        // QCOMPARE leaves the slot at the first mismatch. With the reason compared first, a
        // failing row prints the judgement's own words rather than just a true or false.
        QCOMPARE(judged.judgement.reason, reason);
        QCOMPARE(judged.judgement.passed, passed);
        QCOMPARE(judged.judgement.marginal, marginal);
    }

    // What the record keeps: a number as a number where it is one.
    void theValueKept_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QVariant>("value"); // a double, a QString, or none

        // Without any limit the value is only logged, yet "61" must still become the double 61.
        QTest::newRow("a logged number kept as text, never averaged")
            << QStringList{"--measure", "t"} << QByteArray("61\r") << QVariant(61.0);
        // Two points make this no number, so the text is kept whole instead of a leading 2.1.
        QTest::newRow("a logged text read as a number")
            << QStringList{"--measure", "t"} << QByteArray("2.1.4\r") << QVariant("2.1.4");
        // SN007 is no number, which makes the comparison one of texts. The reply "007" then keeps
        // its zeros, where reading it as a number would record 7.
        QTest::newRow("a text compared as a text turned into a number")
            << QStringList{"--measure", "id", "--equals", "SN007"} << QByteArray("007\r")
            << QVariant("007");
        QTest::newRow("a limit's number kept as text")
            << QStringList{"--measure", "t", "--max", "50"} << QByteArray("7\r") << QVariant(7.0);
        // The judgement fails for this reply, but the record must still show what arrived.
        QTest::newRow("a limit's non-number lost") << QStringList{"--measure", "t", "--max", "50"}
                                                   << QByteArray("fast\r") << QVariant("fast");
        // A check on the whole reply keeps the reply untouched, unlike --measure, which drops the
        // line end.
        QTest::newRow("the reply's check given without its line end")
            << QStringList{"--expect", "OK\r"} << QByteArray("OK\r") << QVariant("OK\r");
        // The expression wants a v followed by digits and "x" has neither. The empty QVariant
        // stands for a value that holds nothing, which differs from an empty text.
        QTest::newRow("nothing taken recorded as something")
            << QStringList{"--measure", "f", "--take", "v([0-9]+)"} << QByteArray("x\r")
            << QVariant();
    }

    void theValueKept()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reply);
        QFETCH(QVariant, value);
        // The kept value is a variant of nothing, a number or a text, and the expected QVariant's
        // type selects the branch below. The alternative is checked along with the content:
        // std::get throws when the value holds another one, so a number kept as text fails the row
        // even if it looks the same.
        const Value kept = measure(only(options), reply, 0, 1).measurement.value;
        if (!value.isValid())
            QVERIFY(std::holds_alternative<std::monostate>(kept));
        else if (value.typeId() == QMetaType::Double)
            QCOMPARE(std::get<double>(kept), value.toDouble());
        else
            QCOMPARE(std::get<QString>(kept), value.toString());
    }

    void theAttemptIsKept()
    {
        // Attempt 3 rather than the 1 passed elsewhere, so that a fixed or defaulted number would
        // show.
        const Judged judged = measure(only({"--measure", "t"}), "1\r", 0, 3);
        QCOMPARE(judged.measurement.attempt, 3);
    }

    // Each combination of our limits is one comparison kind, kept in the data.
    void theComparisonKind_data()
    {
        QTest::addColumn<QStringList>("limits");
        // The expected name, or "" where the limits make no numeric comparison at all.
        QTest::addColumn<QString>("kind");

        // The closed bounds --min and --max give GE and LE, the open ones --above and --below give
        // GT and LT. The four rows with two bounds join these names, lower bound first: --min 1
        // with --below 2 is GELT.
        QTest::newRow("--min") << QStringList{"--min", "1"} << "GE";
        QTest::newRow("--max") << QStringList{"--max", "1"} << "LE";
        QTest::newRow("--above") << QStringList{"--above", "1"} << "GT";
        QTest::newRow("--below") << QStringList{"--below", "1"} << "LT";
        QTest::newRow("--min --max") << QStringList{"--min", "1", "--max", "2"} << "GELE";
        QTest::newRow("--above --below") << QStringList{"--above", "1", "--below", "2"} << "GTLT";
        QTest::newRow("--min --below") << QStringList{"--min", "1", "--below", "2"} << "GELT";
        QTest::newRow("--above --max") << QStringList{"--above", "1", "--max", "2"} << "GTLE";
        QTest::newRow("--equals a number") << QStringList{"--equals", "1"} << "EQ";
        // A tolerance makes a kind of its own, even though the expected number is the same as in
        // the row before.
        QTest::newRow("--equals --tolerance")
            << QStringList{"--equals", "1", "--tolerance", "0.5"} << "EQT";
        // The marginal limit only marks passes, so --max 50 with --marginal-max 20 stays what
        // --max alone is.
        QTest::newRow("a band does not change the kind")
            << QStringList{"--max", "50", "--marginal-max", "20"} << "LE";
        // A measurement without limits still has a kind, LOG. That sets it apart from the text
        // comparison in the next row, which has none.
        QTest::newRow("no limit") << QStringList{} << "LOG";
        QTest::newRow("--equals a text") << QStringList{"--equals", "abc"} << "";
    }

    void theComparisonKind()
    {
        QFETCH(QStringList, limits);
        QFETCH(QString, kind);
        // The measurement's name is added here because limits alone, and above all the empty list,
        // would not make the one measurement that only() insists on.
        const std::optional<NumericComparison> comparison =
            comparisonOf(only(QStringList{"--measure", "v"} + limits).validators);
        QCOMPARE(comparison ? comparisonName(*comparison) : QString(), kind);
        // The name must also lead back to the same kind, so that a kind written out by name can be
        // read again. A text comparison has no name to try.
        if (comparison)
            QCOMPARE(comparisonNamed(kind), comparison);
    }

    // What readNumber() takes decides whether a value is judged and kept as a number or as text,
    // so a string accepted wrongly here would change verdicts elsewhere.
    void readNumberTakesDecimalsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");

        QTest::newRow("a plain integer") << "61" << true;
        QTest::newRow("a sign and a fraction") << "-0.5" << true;
        QTest::newRow("a plus sign") << "+3" << true;
        QTest::newRow("an exponent") << "1e3" << true;
        // A point needs at least one digit beside it.
        QTest::newRow("a bare point") << "." << false;
        // C's strtod accepts hex, inf and nan, so a reader built on it alone would let this row
        // and the next two through.
        QTest::newRow("hex read as a number") << "0x10" << false;
        QTest::newRow("inf read as a number") << "inf" << false;
        QTest::newRow("nan read as a number") << "nan" << false;
        // Surrounding space is not trimmed away: the whole text has to be the number.
        QTest::newRow("a space around it ignored") << " 5" << false;
        QTest::newRow("a version read as a number") << "2.1.4" << false;
        // The largest double is about 1.8e308. This text has the form of a number, but its value
        // would overflow to infinity, so it must be refused.
        QTest::newRow("a number too large for a double") << "1e999" << false;
    }

    void readNumberTakesDecimalsOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        // Only whether the text is accepted is checked here; the numbers themselves show in the
        // rows of theValueKept().
        QCOMPARE(readNumber(text).has_value(), number);
    }

    void aReasonQuotesControlBytes()
    {
        // Quotes and backslashes gain a backslash, the common control bytes get their short
        // escapes, with \e for 0x1b, and the rest become \x and two upper-case hex digits, as 0x7f
        // becomes \x7F. The expected literal is escaped once more for C++.
        QCOMPARE(quoted(QStringLiteral("a\"b\\c\r\n\t\x1b\x01\x7f")),
                 QStringLiteral("\"a\\\"b\\\\c\\r\\n\\t\\e\\x01\\x7F\""));
        // Numbers in reasons take their short form: 0.1 without the digits of its binary
        // approximation, and 50 without a decimal point. The reasons expected in
        // aValueIsJudged_data() rely on this.
        QCOMPARE(numberText(0.1), QStringLiteral("0.1"));
        QCOMPARE(numberText(50), QStringLiteral("50"));
    }
};

// Runs the slots under a QCoreApplication, so the test needs no display. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstMeasurement)
#include "tst_measurement.moc"
