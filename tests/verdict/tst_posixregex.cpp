// The POSIX matcher over replies as Latin-1 text: the escapes an expression
// may spell bytes with, bytes the locale would make no characters, a NUL,
// leftmost-longest groups, the matcher's own words for a mistake.
#include "verdict/PosixRegex.h"

#include <QTest>

#include <clocale>
#ifndef _WIN32
#include <locale.h>
#endif

using namespace lumaport::verdict;

class TstPosixRegex : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the rows below are matched with that
    // locale set for the whole process.
    void initTestCase()
    {
        // A station runs in the operator's UTF-8 locale; the matcher must not.
        // Where there is none (Windows), the rows still hold byte for byte.
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    void anExpressionSpellsBytes_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("translated");

        QTest::newRow("\\r read as r") << "OK\\r$" << QByteArray("OK\r$");
        QTest::newRow("\\e and \\t read as letters") << "\\e\\t" << QByteArray("\x1b\t");
        // \x takes one or two hex digits: \x41 is the letter A, and \x7 at the end is the single
        // byte 7.
        QTest::newRow("\\xHH read as x") << "\\x41\\x7" << QByteArray("A\x07");
        // 0x2e is a dot, which would match any character if put in bare. It is written with a
        // backslash so that a byte spelled by its number matches just itself.
        QTest::newRow("a byte from \\x taken as an operator") << "a\\x2eb" << QByteArray("a\\.b");
        QTest::newRow("the expression's own escape changed") << "v\\.\\(" << QByteArray("v\\.\\(");
        // \1 refers back to the first group and passes through unchanged; it does not become the
        // byte 1.
        QTest::newRow("a back-reference taken as an octal byte")
            << "(a)\\1" << QByteArray("(a)\\1");
        // Inside a bracket POSIX takes a backslash as an ordinary character, so an untranslated \r
        // would exclude a backslash and the letter r, not the carriage return.
        QTest::newRow("a control escape left out of a bracket")
            << "[^\\r]+" << QByteArray("[^\r]+");
        // For the same reason this backslash is a member of the set and has to stay.
        QTest::newRow("a backslash in a bracket taken as an escape")
            << "[\\.]" << QByteArray("[\\.]");
        // The ] that closes [:digit:] does not close the bracket, so the \r after it is still
        // inside.
        QTest::newRow("a class in a bracket taken as its end")
            << "[[:digit:]\\r]" << QByteArray("[[:digit:]\r]");
        // A ] directly after the opening bracket is a member of the set; the bracket ends at the
        // second one.
        QTest::newRow("a leading ] taken as a bracket's end") << "[]\\r]" << QByteArray("[]\r]");
    }

    void anExpressionSpellsBytes()
    {
        QFETCH(QString, written);
        QFETCH(QByteArray, translated);
        QCOMPARE(PosixRegex::translated(written), translated);
    }

    void aReplyIsMatchedByteForByte_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("matches");

        // 0xE9 on its own is an incomplete UTF-8 sequence, so a matcher working in that locale
        // would find no character for the dot to match.
        QTest::newRow("a Latin-1 byte no character in the UTF-8 locale")
            << "^caf.$" << QByteArray("caf\xe9") << true;
        // fromLatin1 is needed because a QString made straight from the literal would decode it as
        // UTF-8 and lose the letter.
        QTest::newRow("a Latin-1 letter in the expression read as UTF-8")
            << QString::fromLatin1("^caf\xe9$") << QByteArray("caf\xe9") << true;
        // The length 5 is given because a QByteArray made from the bare literal would stop at the
        // NUL. The match lies after it, so the whole reply has to be searched.
        QTest::newRow("a reply cut at a NUL") << "end$" << QByteArray("a\0end", 5) << true;
        QTest::newRow("a line end matched where there is none")
            << "^SN[0-9]{6}\\r$" << QByteArray("SN123456") << false;
        QTest::newRow("an interval read as text") << "^[0-9]{4}$" << QByteArray("0047") << true;
    }

    void aReplyIsMatchedByteForByte()
    {
        QFETCH(QString, written);
        QFETCH(QByteArray, reply);
        QFETCH(bool, matches);
        QString why;
        const std::optional<PosixRegex> regex = PosixRegex::compile(written, &why);
        QVERIFY2(regex, qPrintable(why));
        QCOMPARE(regex->matches(reply), matches);
    }

    void theFirstGroupIsTheLeftmostLongest()
    {
        // An ERE's alternation takes the longest; a PCRE's the first.
        const std::optional<PosixRegex> regex = PosixRegex::compile(QStringLiteral("(a|ab)"));
        QVERIFY(regex);
        QCOMPARE(regex->firstGroup("ab"), std::optional<QByteArray>("ab"));
        // Counts the groups in the expression, not the alternatives inside one.
        QCOMPARE(regex->groups(), 1);
    }

    // Two ways to get nothing: "b" matches with the optional group skipped, and "c" does not match
    // at all. Neither may be given as an empty text, which a group can rightly match.
    void aGroupThatTakesNoPartGivesNothing()
    {
        const std::optional<PosixRegex> regex = PosixRegex::compile(QStringLiteral("(x)?b"));
        QVERIFY(regex);
        QCOMPARE(regex->firstGroup("b"), std::nullopt);
        QCOMPARE(regex->firstGroup("c"), std::nullopt);
        QCOMPARE(regex->firstGroup("xb"), std::optional<QByteArray>("x"));
    }

    void aMistakeIsToldInTheMatchersWords_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("error");

        // regerror's words, as glibc has them (Windows' matcher has its own).
        QTest::newRow("an open group") << "(ab"
                                       << "Unmatched ( or \\(";
        QTest::newRow("an open bracket") << "[ab"
                                         << "Unmatched [, [^, [:, [., or [=";
        // The euro sign is U+20AC, beyond the 0xFF that one Latin-1 byte can hold, so it is
        // refused before matching and named in the error.
        QTest::newRow("a character outside Latin-1")
            << QStringLiteral("SN\u20ac") << "\"\u20ac\" is not Latin-1";
        // The NUL is spelled by its escape, so it has to be caught after translation; a matcher
        // reading a C string would otherwise compile just the a.
        QTest::newRow("a NUL cut the expression short") << "a\\x00b"
                                                        << "a NUL cannot stand in an expression";
    }

    void aMistakeIsToldInTheMatchersWords()
    {
        QFETCH(QString, written);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!PosixRegex::compile(written, &why));
        QCOMPARE(why, error);
    }

#ifndef _WIN32
    // Linux's matcher switches its thread to the C locale while it works.
    void theThreadsLocaleIsPutBack()
    {
        QVERIFY(PosixRegex::compile(QStringLiteral("a"))->matches("a"));
        // uselocale with a null argument changes nothing and returns the thread's current locale.
        // LC_GLOBAL_LOCALE means that the thread has none of its own, as before the match; a C
        // locale left behind would affect later calls on this thread.
        QCOMPARE(uselocale(locale_t(nullptr)), LC_GLOBAL_LOCALE);
    }
#endif
};

QTEST_GUILESS_MAIN(TstPosixRegex)
#include "tst_posixregex.moc"
