// Reading a step's verdict options: every contradiction refused with the
// words that contradict, before the port opens; what is right accepted.
#include "VerdictWords.h"
#include "verdict/VerdictOptions.h"

#include <QTest>

#include <stdexcept>

using namespace lumaport::verdict;

class TstVerdictOptions : public QObject
{
    Q_OBJECT

private slots:
    void aContradictionIsRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");

        // A measurement with no limits, valid by itself, so a refusal comes from the options that
        // a row adds.
        const QStringList v{"--measure", "v"};
        QTest::newRow("a minimum above the maximum") << v + QStringList{"--min", "5", "--max", "3"}
                                                     << "--min 5 and --max 3: no value passes";
        // Nothing is both above 5 and below 5. The same number with --min and --max is accepted,
        // as a row further down shows.
        QTest::newRow("open limits that meet") << v + QStringList{"--above", "5", "--below", "5"}
                                               << "--above 5 and --below 5: no value passes";
        // One open side is enough: 5 is allowed by --max but not by --above, and everything larger
        // is over the maximum.
        QTest::newRow("an open limit on a closed one")
            << v + QStringList{"--above", "5", "--max", "5"}
            << "--above 5 and --max 5: no value passes";
        // Values above 2 would satisfy both, but two limits on one side are refused whatever their
        // numbers.
        QTest::newRow("two lower limits") << v + QStringList{"--min", "1", "--above", "2"}
                                          << "--min and --above are both lower limits; give one";
        QTest::newRow("two upper limits") << v + QStringList{"--max", "1", "--below", "2"}
                                          << "--max and --below are both upper limits; give one";
        QTest::newRow("--equals beside a limit")
            << v + QStringList{"--equals", "5", "--max", "9"}
            << "--equals and --max both limit the value; give one";
        QTest::newRow("a band below the limits")
            << v + QStringList{"--min", "5", "--max", "50", "--marginal-min", "3"}
            << "--marginal-min 3 is below --min 5: the marginal band lies inside the limits";
        QTest::newRow("a band above the limits")
            << v + QStringList{"--max", "50", "--marginal-max", "60"}
            << "--marginal-max 60 is above --max 50: the marginal band lies inside the limits";
        // A band edge is checked against the limit on the other side as well: with no lower limit
        // given, 60 is still outside a maximum of 50.
        QTest::newRow("a band's minimum above the upper limit")
            << v + QStringList{"--max", "50", "--marginal-min", "60"}
            << "--marginal-min 60 is above --max 50: the marginal band lies inside the limits";
        // The tolerance gives limits of 4 and 6, so 7 lies outside. The message names the two
        // options that make the limit, since no --max was written.
        QTest::newRow("a band outside a tolerance")
            << v + QStringList{"--equals", "5", "--tolerance", "1", "--marginal-max", "7"}
            << "--marginal-max 7 is above --equals 5 --tolerance 1: the marginal band lies "
               "inside the limits";
        // Both edges are within the maximum, so it is their order that is refused: nothing is at
        // least 30 and at most 20.
        QTest::newRow("an empty band")
            << v + QStringList{"--max", "50", "--marginal-min", "30", "--marginal-max", "20"}
            << "--marginal-min 30 is above --marginal-max 20: the band is empty";
        QTest::newRow("a band without limits")
            << v + QStringList{"--marginal-max", "20"}
            << "--marginal-max needs limits to lie in: --min, --max, --above, --below, or "
               "--equals with --tolerance";
        // An exact --equals leaves no range for a band to lie in; a tolerance would give it one.
        QTest::newRow("a band around an exact --equals")
            << v + QStringList{"--equals", "5", "--marginal-min", "4"}
            << "--marginal-min needs limits to lie in: --min, --max, --above, --below, or "
               "--equals with --tolerance";
        QTest::newRow("--tolerance without --equals")
            << v + QStringList{"--tolerance", "1"} << "--tolerance needs a number's --equals";
        // 2.1.4 does not read as a number, so --equals takes it as a text, and a distance from a
        // text means nothing.
        QTest::newRow("--tolerance with a text --equals")
            << v + QStringList{"--equals", "2.1.4", "--tolerance", "1"}
            << "--tolerance 1 needs a number's --equals, not the text \"2.1.4\"";
        QTest::newRow("a negative tolerance")
            << v + QStringList{"--equals", "5", "--tolerance", "-1"}
            << "--tolerance -1: a tolerance is 0 or more";
        QTest::newRow("a limit that is no number")
            << v + QStringList{"--max", "fifty"} << "--max takes a number, not \"fifty\"";
        QTest::newRow("--take without --measure")
            << QStringList{"--take", "v([0-9.]+)"}
            << "--take needs --measure NAME: it judges a measured value";
        QTest::newRow("a limit without --measure")
            << QStringList{"--max", "50"}
            << "--max needs --measure NAME: it judges a measured value";
        QTest::newRow("a --take that does not compile")
            << v + QStringList{"--take", "v([0-9.]+"} << "--take \"v([0-9.]+\": Unmatched ( or \\(";
        // The interval's brace is never closed. As with --take, the message gives the option, the
        // quoted expression and then the regex library's own words, here glibc's.
        QTest::newRow("an --expect-match that does not compile")
            << QStringList{"--expect-match", "^SN[0-9]{6"}
            << "--expect-match \"^SN[0-9]{6\": Unmatched \\{";
        // This expression compiles; it is refused because the value is read from the first group
        // and there is none.
        QTest::newRow("a --take without a group")
            << v + QStringList{"--take", "v[0-9.]+"}
            << "--take v[0-9.]+ has no group: its first (...) is the value";
        QTest::newRow("two checks of the reply")
            << QStringList{"--expect", "OK\r", "--expect-match", "^OK"}
            << "--expect and --expect-match both judge the reply; give one";
        QTest::newRow("an empty --expect")
            << QStringList{"--expect", ""} << "--expect \"\": a reply is never empty";
        // Splitting at the commas gives A, an empty text and B; the empty one in the middle is
        // refused, not skipped.
        QTest::newRow("an empty choice")
            << QStringList{"--expect-one-of", "A,,B"} << "--expect-one-of A,,B: an empty choice";
        QTest::newRow("--of another thing")
            << v + QStringList{"--of", "reply"}
            << "--of takes time (the reply is the default), not \"reply\"";
        QTest::newRow("--take with --of time")
            << v + QStringList{"--of", "time", "--take", "(x)"}
            << "--take reads the reply; --of time measures the step's time: give one";
        // The time is in milliseconds, and a different --units would relabel the number without
        // converting it, so it is refused.
        QTest::newRow("the step's time in other units")
            << v + QStringList{"--of", "time", "--units", "s"}
            << "--of time measures milliseconds: --units ms, or none";
        // --equals accepts a text for a value from the reply, but the elapsed time is a number and
        // could not equal one.
        QTest::newRow("the step's time equal to a text")
            << v + QStringList{"--of", "time", "--equals", "fast"}
            << "--equals \"fast\": --of time measures a number";
        QTest::newRow("a name with a space")
            << QStringList{"--measure", "reply ms"}
            << "--measure \"reply ms\": a name is letters, digits, _ . and -";
        // The repeat is refused, so neither the first nor the last value wins silently.
        QTest::newRow("an option given twice")
            << v + QStringList{"--max", "5", "--max", "6"} << "--max is given twice";
    }

    void aContradictionIsRefused()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!parseVerdictOptions(givenOptions(options), &why));
        // The whole message is compared, so rewording an error in the parser means changing its
        // row here.
        QCOMPARE(why, error);
    }

    void whatIsRightIsAccepted_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("measures");

        // Closed limits include their own number, so 5 passes and the range is not empty.
        QTest::newRow("limits that meet on closed bounds")
            << QStringList{"--measure", "v", "--min", "5", "--max", "5"} << 1;
        // A band may share its edges with the limits: 0 and 50 count as inside.
        QTest::newRow("a band on the limits' edges")
            << QStringList{"--measure",      "v", "--min",          "0", "--max", "50",
                           "--marginal-min", "0", "--marginal-max", "50"}
            << 1;
        // With no lower limit there is nothing for 5 to be below; it just has to stay under the
        // maximum of 50.
        QTest::newRow("a band on one side of a one-sided limit")
            << QStringList{"--measure", "v", "--max", "50", "--marginal-min", "5"} << 1;
        // The tolerance gives 4 to 6, and 4.5 to 5.5 lies within it.
        QTest::newRow("a band inside a tolerance")
            << QStringList{"--measure",      "v",   "--equals",       "5",  "--tolerance", "1",
                           "--marginal-min", "4.5", "--marginal-max", "5.5"}
            << 1;
        // The reply's check and the measurement are separate measures, which makes two.
        QTest::newRow("the reply's check beside a measurement")
            << QStringList{"--expect-match", "^v",         "--measure", "firmware",
                           "--take",         "v([0-9.]+)", "--equals",  "2.1.4"}
            << 2;
        QTest::newRow("the issue's time measurement")
            << QStringList{"--measure", "reply_ms", "--of", "time",           "--units",
                           "ms",        "--max",    "50",   "--marginal-max", "20"}
            << 1;
        // No options is not an error: the parser returns rules with no measures, so a caller has
        // to check before taking one.
        QTest::newRow("nothing to judge") << QStringList{} << 0;
    }

    void whatIsRightIsAccepted()
    {
        QFETCH(QStringList, options);
        QFETCH(int, measures);
        QString why;
        const std::optional<VerdictRules> rule = parseVerdictOptions(givenOptions(options), &why);
        QVERIFY2(rule, qPrintable(why));
        QCOMPARE(int(rule->measures.size()), measures);
    }

    // --measure is given first, yet the reply's check is still placed ahead of it. Code that takes
    // the last measure to get the measured value depends on this order.
    void theReplysCheckComesFirstAndIsNamedReply()
    {
        const VerdictRules rule = rulesOf({"--measure", "firmware", "--expect", "OK\r"});
        QCOMPARE(rule.measures.size(), std::size_t(2));
        QCOMPARE(rule.measures[0].name, QStringLiteral("reply"));
        QCOMPARE(rule.measures[0].source, MeasureRule::Source::Reply);
        QCOMPARE(rule.measures[1].name, QStringLiteral("firmware"));
    }

    // A rule that judges just the elapsed time can do without a reply. A measurement with no
    // limits still needs one, since its value is taken from it.
    void onlyTheStepsTimeNeedsNoReply()
    {
        QVERIFY(!rulesOf({"--measure", "t", "--of", "time", "--max", "50"}).readsReply());
        QVERIFY(rulesOf({"--measure", "t"}).readsReply());
        QVERIFY(rulesOf({"--expect", "OK"}).readsReply());
    }

    void theTimeIsInMilliseconds()
    {
        // No --units was given; the unit comes with --of time.
        QCOMPARE(rulesOf({"--measure", "t", "--of", "time"}).measures[0].units,
                 QStringLiteral("ms"));
    }

    // The step's declaration lists every option the parser reads, and the
    // parser takes every option the declaration lists.
    void everyDeclaredOptionIsRead()
    {
        // Each option is tried alone with the value 1, and many are then refused for other
        // reasons, such as --max without --measure. The result is therefore ignored, and just the
        // words for an unknown option count as a failure.
        for (const VerdictOption &option : kVerdictOptions) {
            QString why;
            parseVerdictOptions({{QString::fromLatin1(option.name), QStringLiteral("1")}}, &why);
            QVERIFY2(!why.contains(QStringLiteral("no verdict option")), option.name);
        }
        // A name outside the declared list throws instead of returning a reason in why. A declared
        // name that the parser did not know would throw in the loop above too, and fail the test
        // there.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, parseVerdictOptions({{QStringLiteral("until"),
                                                                         QStringLiteral("x")}}));
    }
};

QTEST_GUILESS_MAIN(TstVerdictOptions)
#include "tst_verdictoptions.moc"
