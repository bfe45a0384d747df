// The serial numbers of --serial, made from the operator's pattern without
// printf: what each pattern makes, and every pattern refused with its fault.
#include "sim/SerialFormat.h"

#include <QTest>

using namespace lumaport::sim;

// Each pattern goes through SerialFormat::parse, which either yields a format or fills in the
// fault. The first table runs accepted patterns on to serial(), the second stops at the refusal
// and checks its wording.
class TstSerialFormat : public QObject
{
    Q_OBJECT
private slots:
    void makesSerialNumbers_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("board");
        QTest::addColumn<QByteArray>("serial");
        QTest::newRow("%06d pads with zeros") << "SN%06d" << qint64(1) << QByteArray("SN000001");
        QTest::newRow("%6d pads with spaces") << "SN%6d" << qint64(42) << QByteArray("SN    42");
        QTest::newRow("%d takes the digits it needs")
            << "B-%d-X" << qint64(1234567) << QByteArray("B-1234567-X");
        QTest::newRow("a width shorter than the number cuts nothing")
            << "%02d" << qint64(12345) << QByteArray("12345");
        // Read from the left: "%%" gives a percent sign, the "d" after it is plain text, "%d"
        // gives 7 and the last "%%" another percent sign.
        QTest::newRow("%% is one percent sign, not a number's place")
            << "%%d%d%%" << qint64(7) << QByteArray("%d7%");
        // The largest qint64 has 19 digits, so a width of 20 pads any board number that is not
        // negative. Here it puts 19 zeros before the 3.
        QTest::newRow("width 20 is the widest")
            << "%020d" << qint64(3) << QByteArray("00000000000000000003");
        QTest::newRow("board 0") << "%03d" << qint64(0) << QByteArray("000");
        // The serial is bytes, one per character: U+00E9 becomes the single byte E9, not the two
        // bytes of its UTF-8 form.
        QTest::newRow("Latin-1 text kept as its own byte")
            << QString::fromUtf8("Caf\u00e9-%d") << qint64(2) << QByteArray("Caf\xe9-2");
    }
    void makesSerialNumbers()
    {
        QFETCH(QString, pattern);
        QFETCH(qint64, board);
        QFETCH(QByteArray, serial);
        QString fault;
        const auto format = SerialFormat::parse(pattern, fault);
        // The check comes before format is dereferenced, and a refusal prints the parser's own
        // fault.
        QVERIFY2(format, qPrintable(fault));
        QCOMPARE(format->serial(board), serial);
    }

    // The quoted part of a fault runs from the percent sign to the character that settled the
    // matter, so "%-6d" is reported as '%-' but "%06x" whole.
    void refusesPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("fault");
        QTest::newRow("no number") << "SN"
                                   << "there is none";
        QTest::newRow("empty") << ""
                               << "there is none";
        QTest::newRow("only a percent sign") << "SN%%"
                                             << "there is none";
        QTest::newRow("two numbers") << "%d-%03d"
                                     << "there are two";
        QTest::newRow("%s, which printf reads as a pointer to text") << "SN%s"
                                                                     << "'%s' is none of these";
        // A good number earlier in the pattern does not excuse a bad one later: the parser reads
        // on to the end.
        QTest::newRow("%n, which printf writes through") << "%d%n"
                                                         << "'%n' is none of these";
        QTest::newRow("a flag other than 0") << "%-6d"
                                             << "'%-' is none of these";
        QTest::newRow("a length modifier") << "%ld"
                                           << "'%l' is none of these";
        QTest::newRow("a width taken from the arguments") << "%*d"
                                                          << "'%*' is none of these";
        QTest::newRow("a precision") << "%6.3d"
                                     << "'%6.' is none of these";
        QTest::newRow("another conversion with a width") << "%06x"
                                                         << "'%06x' is none of these";
        QTest::newRow("a lone % at the end") << "SN%d%"
                                             << "'%' at its end is unfinished";
        QTest::newRow("a width without its d") << "SN%06"
                                               << "'%06' at its end is unfinished";
        QTest::newRow("width 21") << "%021d"
                                  << "'%021d' is wider than 20";
        // This width is more than a signed 64-bit integer can hold. It must come out as too wide,
        // and not wrap round to some small number that would be accepted.
        QTest::newRow("a width past any integer") << "%99999999999999999999d"
                                                  << "'%99999999999999999999d' is wider than 20";
        QTest::newRow("a line end, which would end the reply early")
            << "SN\r%d"
            << "it holds a control character (0x0D)";
        // Built from a QChar because a C string literal would end at the NUL and leave the pattern
        // empty.
        QTest::newRow("a NUL") << QString(QChar(0)) + "%d"
                               << "it holds a control character (0x00)";
        QTest::newRow("DEL") << "%d\x7f"
                             << "it holds a control character (0x7F)";
        // U+0085 lies within Latin-1, so the range check alone would let it pass; the control
        // check has to cover 80 to 9F as well. As a lone byte in a literal it would not be valid
        // UTF-8, hence the QChar.
        QTest::newRow("a C1 control") << QString(QChar(0x85)) + "%d"
                                      << "it holds a control character (0x85)";
        QTest::newRow("beyond Latin-1")
            << QString::fromUtf8("\u20ac%d") << QString::fromUtf8("'\u20ac' is not Latin-1");
        // QString holds this character as two UTF-16 units. The fault must quote both, as half a
        // pair is no character.
        QTest::newRow("beyond the Basic Multilingual Plane, named whole")
            << QString::fromUtf8("%d\U0001F600")
            << QString::fromUtf8("'\U0001F600' is not Latin-1");
    }
    void refusesPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, fault);
        QString got;
        QVERIFY(!SerialFormat::parse(pattern, got));
        // The whole text is compared, so a change to the wording of a fault has to be made here
        // too.
        QCOMPARE(got, fault);
    }
};

QTEST_GUILESS_MAIN(TstSerialFormat)
#include "tst_serialformat.moc"
