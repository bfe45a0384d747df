// A judged measurement as the record's JSON and back, numbers as numbers;
// what the record refuses to read; and the OCP artifacts, each validator's
// type and value as that output format has them.
#include "VerdictWords.h"
#include "verdict/MeasurementJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumaport::verdict;

namespace {

// Parses the options and judges the reply against the last measure. Where both a check of the
// reply and a --measure are given, the check comes first, so the last one is the --measure. The
// attempt is fixed at 2, which is the number the expected JSON and metadata below carry.
Judged judgedOf(const QStringList &options, const QByteArray &reply, double elapsedMs = 0)
{
    const VerdictRules rule = rulesOf(options);
    // back() on an empty vector is undefined, so options that yield no measure end the run here
    // with the options named, not with a crash.
    if (rule.measures.empty())
        qFatal("no measurement: %s", qPrintable(options.join(u' ')));
    return measure(rule.measures.back(), reply, elapsedMs, 2);
}

// Text that is not valid JSON gives an empty object, so a typo in an expected value shows as a
// failed comparison. Comparing objects also leaves key order and spacing out of it.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TstMeasurementJson : public QObject
{
    Q_OBJECT

private slots:
    void aMeasurementComesBackAsItWent_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("elapsedMs");

        // 30 lies within -5 to 50 but above the band's 20, so the row carries a pass with its
        // marginal flag set, and four validators at once.
        QTest::newRow("closed limits and a band")
            << QStringList{"--measure", "v",  "--units",        "mV", "--min",          "-5",
                           "--max",     "50", "--marginal-min", "0",  "--marginal-max", "20"}
            << QByteArray("30\r") << 0.0;
        // 2 passes between 0.5 and 1000. The limit written as 1e3 has to come back as the same
        // number, whatever its spelling.
        QTest::newRow("open limits")
            << QStringList{"--measure", "v", "--above", "0.5", "--below", "1e3"}
            << QByteArray("2\r") << 0.0;
        // 3.3 with 0.1 either side ends at 3.4, so 3.5 fails. Neither number is exact in binary,
        // so this row also shows that the JSON text loses no digits.
        QTest::newRow("a tolerance")
            << QStringList{"--measure", "v", "--equals", "3.3", "--tolerance", "0.1"}
            << QByteArray("3.5\r") << 0.0;
        // 2.1.4 is not a number, so both the value taken from the reply and the limit have to stay
        // strings through the JSON.
        QTest::newRow("a text equals")
            << QStringList{"--measure", "firmware", "--take", "v([0-9.]+)", "--equals", "2.1.4"}
            << QByteArray("v2.1.4\r") << 0.0;
        // Two digits where six are asked for, so this is a failure. The expression carries a
        // backslash that must survive JSON's own escaping.
        QTest::newRow("a match on the reply")
            << QStringList{"--expect-match", "^SN[0-9]{6}\\r$"} << QByteArray("SN12\r") << 0.0;
        // The validator's value is a list here, not a single number or text, and its entries
        // contain carriage returns.
        QTest::newRow("a choice") << QStringList{"--expect-one-of", "OK\r,BUSY\r"}
                                  << QByteArray("BUSY\r") << 0.0;
        // Nothing in the reply matches, so the measurement has no value at all; it must come back
        // without one, not as 0 or an empty text.
        QTest::newRow("no value") << QStringList{"--measure", "f", "--take", "v([0-9]+)"}
                                  << QByteArray("x\r") << 0.0;
        // The reply is empty because the value comes from elapsedMs; 12.5 has a fraction, which a
        // conversion to whole numbers would lose.
        QTest::newRow("the step's time")
            << QStringList{"--measure", "reply_ms", "--of", "time", "--max", "50"} << QByteArray()
            << 12.5;
    }

    void aMeasurementComesBackAsItWent()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reply);
        QFETCH(double, elapsedMs);
        // The original is kept beside the text made from it, so the three comparisons at the end
        // cover the measurement, its validators and the judgement separately.
        const Judged judged = judgedOf(options, reply, elapsedMs);
        // Through the text a record stores, not only the object.
        const QByteArray text = QJsonDocument(toJson(judged)).toJson(QJsonDocument::Compact);
        QString why;
        // A refusal gives no value and puts its reason in why, which the next check prints;
        // without that check the dereferences below would read an empty optional.
        const std::optional<Judged> back =
            judgedFromJson(QJsonDocument::fromJson(text).object(), &why);
        QVERIFY2(back, qPrintable(why));
        QCOMPARE(back->measurement, judged.measurement);
        // QVERIFY reports just that the two lists differ, so a failure here has to be looked up by
        // the row's name.
        QVERIFY(back->validators == judged.validators);
        QCOMPARE(back->judgement, judged.judgement);
    }

    // 61 is above both the maximum 50 and the band's 20. The outcome is fail and marginal stays
    // false: the flag belongs to a value within the limits but outside the band. The comparison is
    // LE alone, since the band's limit does not count towards it.
    void numbersAreNumbers()
    {
        const QJsonObject json = toJson(judgedOf(
            {"--measure", "reply_ms", "--of", "time", "--max", "50", "--marginal-max", "20"}, {},
            61));
        // Compares the stored text itself, so 50 and "50" would differ. QJsonObject writes its
        // keys sorted, which keeps the text stable; a field added to the record or a reworded
        // reason has to be added here too.
        QCOMPARE(
            QJsonDocument(json).toJson(QJsonDocument::Compact),
            QByteArray("{\"attempt\":2,\"comparison\":\"LE\",\"marginal\":false,"
                       "\"name\":\"reply_ms\",\"outcome\":\"fail\",\"reason\":\"reply_ms 61 ms "
                       "is above the maximum 50 ms\",\"units\":\"ms\",\"validators\":[{\"kind\":"
                       "\"max\",\"value\":50},{\"kind\":\"marginal-max\",\"value\":20}],"
                       "\"value\":61}"));
    }

    void aRecordThatIsNotOursIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");

        // The sound part of a record, without its braces. Each row that uses it adds the opening
        // brace and the rest, so that the refusal comes from what the row adds.
        const char *good = "\"name\":\"v\",\"value\":1,\"attempt\":1,\"outcome\":\"pass\","
                           "\"marginal\":false";
        // The quotes around 50 are the mistake: a numeric limit has to be a JSON number, and its
        // text form is not converted.
        QTest::newRow("a limit kept as text")
            << QByteArray("{") + good +
                   ",\"comparison\":\"LE\",\"validators\":[{\"kind\":\"max\",\"value\":\"50\"}]}"
            << "\"value\" is missing or of the wrong type";
        // No comparison is given here, yet the error expected is the one about the kind.
        QTest::newRow("a kind that is none of ours")
            << QByteArray("{") + good + ",\"validators\":[{\"kind\":\"near\",\"value\":1}]}"
            << "no validator is called \"near\"";
        // A lone max makes LE. GELE would need a lower limit as well, so the stored word disagrees
        // with the one worked out from the validators.
        QTest::newRow("a comparison that is not the validators'")
            << QByteArray("{") + good +
                   ",\"comparison\":\"GELE\",\"validators\":[{\"kind\":\"max\",\"value\":5}]}"
            << "\"comparison\" \"GELE\" is not the validators' own (LE)";
        // Written out in full because the shared part already says pass. LOG agrees with an empty
        // validator list, which leaves the outcome as the thing to refuse.
        QTest::newRow("an outcome outside pass and fail")
            << QByteArray("{\"name\":\"v\",\"value\":1,\"attempt\":1,\"outcome\":\"ok\","
                          "\"marginal\":false,\"comparison\":\"LOG\",\"validators\":[]}")
            << "\"outcome\" is pass or fail, not \"ok\"";
        // The expression is compiled again when a record is read, so a lone parenthesis is refused
        // then. The words after the colon are the regex library's own and follow the platform's.
        QTest::newRow("an expression that no longer compiles")
            << QByteArray("{") + good + ",\"validators\":[{\"kind\":\"matches\",\"value\":\"(\"}]}"
            << "matches \"(\": Unmatched ( or \\(";
    }

    void aRecordThatIsNotOursIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QString why;
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // A row with broken JSON would parse to an empty object and be refused for another reason;
        // this catches the mistake in the row itself.
        QVERIFY(!object.isEmpty());
        QVERIFY(!judgedFromJson(object, &why));
        QCOMPARE(why, error);
    }

    // Each validator as OCP's validator: type and value, numbers as numbers.
    void eachValidatorHasOcpsTypeAndValue_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("validators"); // [[type, value], ...]

        // Shared start of the rows that judge a measured value; each adds its own limits.
        const QStringList v{"--measure", "v"};
        QTest::newRow("--min") << v + QStringList{"--min", "5"} << QByteArray("6\r")
                               << QByteArray("[[\"GREATER_THAN_OR_EQUAL\",5]]");
        QTest::newRow("--max") << v + QStringList{"--max", "50"} << QByteArray("6\r")
                               << QByteArray("[[\"LESS_THAN_OR_EQUAL\",50]]");
        QTest::newRow("--above") << v + QStringList{"--above", "5"} << QByteArray("6\r")
                                 << QByteArray("[[\"GREATER_THAN\",5]]");
        QTest::newRow("--below") << v + QStringList{"--below", "50"} << QByteArray("6\r")
                                 << QByteArray("[[\"LESS_THAN\",50]]");
        QTest::newRow("--equals a number") << v + QStringList{"--equals", "6"} << QByteArray("6\r")
                                           << QByteArray("[[\"EQUAL\",6]]");
        // A tolerance becomes two closed limits in place of an EQUAL: 5 - 0.5 = 4.5 and 5 + 0.5 =
        // 5.5. Both are exact in binary, so their text can be compared.
        QTest::newRow("--equals with a tolerance")
            << v + QStringList{"--equals", "5", "--tolerance", "0.5"} << QByteArray("5\r")
            << QByteArray("[[\"GREATER_THAN_OR_EQUAL\",4.5],[\"LESS_THAN_OR_EQUAL\",5.5]]");
        QTest::newRow("--equals a text")
            << v + QStringList{"--equals", "2.1.4"} << QByteArray("2.1.4\r")
            << QByteArray("[[\"EQUAL\",\"2.1.4\"]]");
        QTest::newRow("--expect") << QStringList{"--expect", "OK\r"} << QByteArray("OK\r")
                                  << QByteArray("[[\"EQUAL\",\"OK\\r\"]]");
        // The four backslashes are two in the JSON and one in the value: the artifact holds the
        // expression as it was written, not with the escape turned into a carriage return.
        QTest::newRow("--expect-match")
            << QStringList{"--expect-match", "^SN[0-9]{6}\\r$"} << QByteArray("SN123456\r")
            << QByteArray("[[\"REGEX_MATCH\",\"^SN[0-9]{6}\\\\r$\"]]");
        QTest::newRow("--expect-one-of") << QStringList{"--expect-one-of", "A,B"} << QByteArray("A")
                                         << QByteArray("[[\"IN_SET\",[\"A\",\"B\"]]]");
        // 6 is within the maximum and below the band's 20, so there is no marginal diagnosis
        // either; the band itself goes in the metadata.
        QTest::newRow("a band is no validator")
            << v + QStringList{"--max", "50", "--marginal-max", "20"} << QByteArray("6\r")
            << QByteArray("[[\"LESS_THAN_OR_EQUAL\",50]]");
        // An absent validators key and an empty list read the same here, since toArray gives an
        // empty array for both.
        QTest::newRow("no limit") << v << QByteArray("6\r") << QByteArray("[]");
    }

    void eachValidatorHasOcpsTypeAndValue()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, validators);
        const QList<QJsonObject> artifacts = ocpStepArtifacts(judgedOf(options, reply), "3");
        // Each row's reply passes outside any marginal range, so the measurement stands alone; a
        // failing or marginal reply would add a diagnosis and break this count.
        QCOMPARE(artifacts.size(), 1);
        QCOMPARE(artifacts[0].value("testStepId").toString(), QStringLiteral("3"));
        const QJsonObject measurement = artifacts[0].value("measurement").toObject();
        QJsonArray pairs;
        for (const QJsonValue validator : measurement.value("validators").toArray()) {
            const QJsonObject object = validator.toObject();
            // OCP's validator: type and value required, name and metadata
            // optional, nothing else.
            for (const QString &key : object.keys())
                QVERIFY2(QStringList({"name", "type", "value", "metadata"}).contains(key),
                         qPrintable(key));
            // Pairs keep the order in which the validators were written, so a row with two of them
            // checks their order too.
            pairs.append(QJsonArray{object.value("type"), object.value("value")});
        }
        QCOMPARE(QJsonDocument(pairs).toJson(QJsonDocument::Compact), validators);
        // OCP's measurement: name and value required, "unit" its units' name.
        for (const QString &key : measurement.keys())
            QVERIFY2(QStringList({"name", "value", "unit", "validators", "hardwareInfoId",
                                  "subcomponent", "metadata"})
                         .contains(key),
                     qPrintable(key));
        QVERIFY(measurement.value("name").isString());
        // Undefined means that the key is absent; a value of JSON null would still pass this
        // check.
        QVERIFY(!measurement.value("value").isUndefined());
    }

    // 30 ms is within the maximum 50 but above the band's 20, so it passes as marginal and gives
    // two artifacts, the measurement first and its diagnosis second.
    void theBandAndTheAttemptGoInTheMetadata()
    {
        const QList<QJsonObject> artifacts =
            ocpStepArtifacts(judgedOf({"--measure", "reply_ms", "--of", "time", "--max", "50",
                                       "--marginal-max", "20"},
                                      {}, 30),
                             "1");
        QCOMPARE(artifacts.size(), 2);
        const QJsonObject measurement = artifacts[0].value("measurement").toObject();
        QCOMPARE(measurement.value("unit").toString(), QStringLiteral("ms"));
        QCOMPARE(measurement.value("value").toDouble(), 30.0);
        const QJsonObject metadata = measurement.value("metadata").toObject();
        QCOMPARE(metadata.value("marginalMax").toDouble(), 20.0);
        QCOMPARE(metadata.value("marginal").toBool(), true);
        QCOMPARE(metadata.value("attempt").toInt(), 2);
        // A marginal pass is a passing diagnosis, not a failure.
        QCOMPARE(artifacts[1].value("diagnosis").toObject(),
                 parsed("{\"verdict\":\"reply_ms-marginal\",\"type\":\"PASS\",\"message\":"
                        "\"reply_ms 30 ms is above the marginal maximum 20 ms\"}"));
    }

    void aFailureHasItsDiagnosis_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("artifacts");
        QTest::addColumn<QByteArray>("diagnosis");

        // An empty diagnosis means that there is no text to compare; the list of artifacts, with
        // just a measurement in it, is what shows that a plain pass has none.
        QTest::newRow("a pass with a diagnosis")
            << QStringList{"--expect", "OK\r"} << QByteArray("OK\r") << QStringList{"measurement"}
            << QByteArray();
        // The x in 00x7 breaks the run of four digits. A check given without --measure goes by the
        // name reply, hence the verdict reply-fail.
        QTest::newRow("a failure without its diagnosis")
            << QStringList{"--expect-match", "^ZQ4800 SN [0-9]{4}\\r$"}
            << QByteArray("ZQ4800 SN 00x7\r") << QStringList{"measurement", "diagnosis"}
            << QByteArray(
                   "{\"verdict\":\"reply-fail\",\"type\":\"FAIL\",\"message\":\"reply "
                   "\\\"ZQ4800 SN 00x7\\\\r\\\" does not match ^ZQ4800 SN [0-9]{4}\\\\r$\"}");
        // A measurement artifact requires a value, and nothing was taken from the reply, so the
        // failure is told by the diagnosis alone.
        QTest::newRow("a measurement without a value written")
            << QStringList{"--measure", "f", "--take", "v([0-9]+)"} << QByteArray("x\r")
            << QStringList{"diagnosis"}
            << QByteArray("{\"verdict\":\"f-fail\",\"type\":\"FAIL\",\"message\":\"f: reply "
                          "\\\"x\\\\r\\\" has nothing that matches v([0-9]+)\"}");
    }

    void aFailureHasItsDiagnosis()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, artifacts);
        QFETCH(QByteArray, diagnosis);
        const QList<QJsonObject> written = ocpStepArtifacts(judgedOf(options, reply), "7");
        QStringList kinds;
        for (const QJsonObject &artifact : written) {
            QCOMPARE(artifact.value("testStepId").toString(), QStringLiteral("7"));
            // One artifact a line: testStepId and exactly one artifact.
            QCOMPARE(artifact.size(), 2);
            // Keys come sorted and "diagnosis" sorts before "testStepId", so the first key is the
            // artifact's kind. A kind that sorts after "testStepId" would be listed wrongly here.
            kinds << (artifact.contains("measurement") ? "measurement" : artifact.keys().first());
        }
        QCOMPARE(kinds, artifacts);
        // The diagnosis is the last artifact written, after the measurement if there is one.
        if (!diagnosis.isEmpty())
            QCOMPARE(written.back().value("diagnosis").toObject(), parsed(diagnosis));
    }
};

// Makes a main without a GUI, so the tests run with no display. The moc file has to be included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstMeasurementJson)
#include "tst_measurementjson.moc"
