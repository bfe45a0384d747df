/*
 * Checks the two readings of a comma-separated string of decimal codes, and the hex text made from
 * bytes. The lenient encoder turns odd input into bytes and refuses it only for length, while the
 * strict parser gives an error text and no bytes for a malformed value. Both are driven by tables
 * whose expected bytes are written in hex.
 */
#include "serial/CodeString.h"

#include <QTest>

using namespace lumaport;
// Lets the data tables hold std::string in a column and QFETCH read it back.
Q_DECLARE_METATYPE(std::string)

class TstCodeString : public QObject
{
    Q_OBJECT
private slots:
    void encodes_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QByteArray>("bytes");
        auto row = [](const char *name, std::string text, const char *hex) {
            QTest::newRow(name) << text << QByteArray::fromHex(hex);
        };
        row("two values", "27,67", "1b43");
        row("cursor with parameters", "27,83,3,3", "1b530303");
        // A comma ends the value before it. Nothing follows this one, so no second value is begun,
        // whereas in the next row the second comma ends an empty value, which counts as zero.
        row("trailing comma adds no byte", "27,", "1b");
        row("adjacent commas give a zero", "27,,67", "1b0043");
        row("leading comma gives a zero", ",27", "001b");
        row("single comma", ",", "00");
        // Characters that are not digits are skipped without ending the value, so 1 and 2 join to
        // 12, which is 0c.
        row("space does not split a value", "1 2", "0c");
        row("space inside escape", "2 7", "1b");
        // Only the low eight bits are kept: 300 - 256 = 44, which is 2c.
        row("above 255 wraps", "300", "2c");
        row("256 is zero", "256", "00");
        row("511 is FF", "511", "ff");
        row("letters only give a zero", "abc", "00");
        row("empty gives nothing", "", "");
        row("last character ends the value even if not a digit", "27,67x", "1b43");
        row("sign ignored", "-1", "01");
        // The literal is split because a hex escape takes every hex digit after it, so the 7 would
        // otherwise become part of the escape.
        row("high bytes ignored",
            "2\xe9"
            "7",
            "1b");
        // 4294967296 + 65 wraps the accumulator to 65 before the byte is taken.
        row("accumulator overflow wraps", "4294967361", "41");
    }
    void encodes()
    {
        QFETCH(std::string, text);
        QFETCH(QByteArray, bytes);
        const auto encoded = encodeCodeString(text);
        QVERIFY(!encoded.tooLong);
        // The length is passed explicitly because encoded bytes may be zero, as in 1b0043, and a
        // bare pointer would end the array there.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(encoded.bytes.data()),
                            qsizetype(encoded.bytes.size())),
                 bytes);
    }

    void capacityBoundary_data()
    {
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("2047 bytes fit") << 2047 << false;
        QTest::newRow("2048 bytes fit exactly") << 2048 << false;
        QTest::newRow("2049 bytes refused") << 2049 << true;
        QTest::newRow("far too long refused") << 100000 << true;
    }
    void capacityBoundary()
    {
        QFETCH(int, values);
        QFETCH(bool, tooLong);
        std::string text;
        // Every value gets a comma, the last one too. As a trailing comma adds no byte, the number
        // of values equals the number of bytes.
        for (int i = 0; i < values; ++i)
            text += std::to_string(i % 256) + ",";
        const auto encoded = encodeCodeString(text);
        QCOMPARE(encoded.tooLong, tooLong);
        // This holds for refused strings as well: the result never grows past the capacity, even
        // with 100000 values.
        QVERIFY(encoded.bytes.size() <= kCodeStringCapacity);
        if (!tooLong) {
            QCOMPARE(int(encoded.bytes.size()), values);
            // The last value shows that nothing was cut off or shifted: for 2048 values it is 2047
            // % 256 = 255.
            QCOMPARE(int(encoded.bytes.back()), (values - 1) % 256);
        }
    }

    // lumaport-cli's code strings: exactly decimal 0..255 and single commas;
    // each mistake names the value it is about.
    void strict_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("two values") << std::string("27,67") << QByteArray::fromHex("1b43") << "";
        // Leading zeros are accepted within three digits, so 007 is 7. The four-digit row below is
        // refused although 0255 would be in range.
        QTest::newRow("edges") << std::string("0,255,007") << QByteArray::fromHex("00ff07") << "";
        QTest::newRow("a space is not a comma")
            << std::string("27 67") << QByteArray() << "value 1, \"27 67\", is not";
        QTest::newRow("over 255") << std::string("27,300") << QByteArray()
                                  << "value 2, \"300\", is not";
        QTest::newRow("negative") << std::string("27,-1") << QByteArray()
                                  << "value 2, \"-1\", is not";
        QTest::newRow("four digits")
            << std::string("0255") << QByteArray() << "value 1, \"0255\", is not";
        // Characters count from 1, so the missing value is reported at 4, just past the end of the
        // text. With two commas, 4 is the second comma itself.
        QTest::newRow("trailing comma")
            << std::string("27,") << QByteArray() << "value 2 is empty (at character 4)";
        QTest::newRow("two commas")
            << std::string("27,,67") << QByteArray() << "value 2 is empty (at character 4)";
        QTest::newRow("empty") << std::string() << QByteArray() << "value 1 is empty";
    }
    void strict()
    {
        QFETCH(std::string, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const StrictCodeString parsed = parseStrictCodeString(text);
        // Error rows expect no bytes at all: the valid 27 before a bad 300 must not be left in the
        // result.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(parsed.bytes.data()),
                            qsizetype(parsed.bytes.size())),
                 bytes);
        // An empty expectation needs an exact comparison, since every string starts with the empty
        // one and any error would pass. The other rows fix only the beginning of the message.
        if (error.isEmpty())
            QCOMPARE(parsed.error, std::string());
        else
            QVERIFY2(QString::fromStdString(parsed.error).startsWith(error), parsed.error.c_str());
    }

    void hexPairsForTooltips()
    {
        // Digits are upper case, with one space between pairs and none at the end.
        QCOMPARE(hexPairs({0x1b, 0x43}), std::string("1B 43"));
        QCOMPARE(hexPairs({0xcf}), std::string("CF"));
        QCOMPARE(hexPairs({}), std::string());
    }
};

QTEST_GUILESS_MAIN(TstCodeString)
#include "tst_codestring.moc"
