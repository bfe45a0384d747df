// lumaport-cli results board as a command, beside the page in the browser
// (tst_board): what cannot work is a usage error, a password never on the
// command line nor in a message; the page's policy allows the one broker and
// the pictures' base address, and a page that holds a password is its
// owner's alone.
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumaport::test;

namespace {

// The build has to define LUMAPORT_CLI_PATH as a string literal, because QStringLiteral accepts
// nothing else.
const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);

// When no tag matches, captured(1) is a null string; directive() then finds nothing, and the
// comparisons in thePageReachesTheBrokerAlone() fail instead of passing on a page without a
// policy.
QString policyOf(const QByteArray &page)
{
    // The pattern fixes the attribute order and the double quotes, so a page that writes the same
    // tag differently counts as having no policy.
    static const QRegularExpression meta(
        QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"));
    return meta.match(QString::fromUtf8(page)).captured(1);
}

// A directive's sources: "connect-src ws://h:1/mqtt" -> {"ws://h:1/mqtt"}.
QStringList directive(const QString &policy, const QString &name)
{
    // A trailing semicolon yields an empty part. Splitting that still gives one empty word, so
    // takeFirst() has something to take.
    for (const QString &part : policy.split(u';')) {
        QStringList words = part.simplified().split(u' ');
        if (words.takeFirst() == name)
            return words;
    }
    // An absent directive and one without sources look alike here, so callers must expect at least
    // one source to tell that it is there.
    return {};
}

} // namespace

// Both tests run the real program and judge it by exit code, output and the page it writes. They
// share one temporary directory, which goes away with the object.
class TstBoardCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The file also serves as the CA that is no certificate, so its content must not become
        // PEM.
        QVERIFY(writeFile(file("board.pw"), "bd-s3cret\n"));
    }

    void whatCannotWorkIsAUsageError_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QString pw = file("board.pw");
        QTest::newRow("no --broker") << QStringList{} << "needs --broker";
        QTest::newRow("a password in the address")
            << QStringList{"--broker", "ws://board:pw-on-the-line@b.line:9001/line"}
            << "holds a password";
        QTest::newRow("a station's scheme")
            << QStringList{"--broker", "mqtt://b.line:1883/line"} << "takes ws://";
        QTest::newRow("no port") << QStringList{"--broker", "ws://b.line/line"} << "the websockets";
        QTest::newRow("no prefix") << QStringList{"--broker", "ws://b.line:9001/"} << "prefix";
        QTest::newRow("a prefix with a wildcard")
            << QStringList{"--broker", "ws://b.line:9001/line/#"} << "prefix";
        QTest::newRow("a CA without TLS")
            << QStringList{"--broker", "ws://b.line:9001/line", "--broker-ca", pw}
            << "goes with wss://";
        QTest::newRow("a CA that is no certificate")
            << QStringList{"--broker", "wss://b.line:9443/line", "--broker-ca", pw}
            << "not a PEM certificate";
        QTest::newRow("a password without a user")
            << QStringList{"--broker", "ws://b.line:9001/line", "--broker-password-file", pw}
            << "needs the board's user";
        // The address names a user, so the missing file is the only fault left; none.pw must never
        // be created in the shared directory.
        QTest::newRow("a password file that is not there")
            << QStringList{"--broker", "ws://board@b.line:9001/line", "--broker-password-file",
                           file("none.pw")}
            << "none.pw";
        QTest::newRow("pictures from a query") << QStringList{"--broker", "ws://b.line:9001/line",
                                                              "--pictures", "http://st.line/j?x=1"}
                                               << "--pictures takes";
        QTest::newRow("pictures from a scheme that is not the web's")
            << QStringList{"--broker", "ws://b.line:9001/line", "--pictures", "ftp://st.line/j/"}
            << "--pictures takes";
    }
    void whatCannotWorkIsAUsageError()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        const Run run = runProgram(
            kCli, QStringList{"results", "board", "--html", file("refused.html")} + options);
        QCOMPARE(run.code, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        // Checked on every row, though only the address with board:pw-on-the-line could leak it.
        QVERIFY(!run.err.contains("pw-on-the-line"));
        // All rows name the same page and nothing removes it, so one wrongly written page fails
        // the rows after it too.
        QVERIFY(!QFile::exists(file("refused.html")));
    }

    // The page may reach the broker's websocket and the pictures' base
    // address, and nothing else; its password is in it only with a user,
    // and such a page is readable by its owner alone.
    void thePageReachesTheBrokerAlone_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("images");
        QTest::addColumn<bool>("password");
        QTest::newRow("ws://, no pictures")
            << QStringList{"--broker", "ws://b.line:9001/line"} << "ws://b.line:9001/mqtt"
            << "'none'" << false;
        // The picture address gains a final slash; in a policy, a path ending in a slash covers
        // everything below it, while one without matches only that exact path.
        QTest::newRow("wss:// with a user, pictures over http")
            << QStringList{"--broker",
                           "wss://board@b.line:9443/line/2",
                           "--broker-password-file",
                           file("board.pw"),
                           "--pictures",
                           "https://st.line/journal"}
            << "wss://b.line:9443/mqtt"
            << "https://st.line/journal/" << true;
        // A local folder is allowed by scheme alone, so its path does not appear in the policy.
        QTest::newRow("pictures from a local folder")
            << QStringList{"--broker", "ws://b.line:9001/line", "--pictures", "file:///var/lib/j/"}
            << "ws://b.line:9001/mqtt"
            << "file:" << false;
    }
    void thePageReachesTheBrokerAlone()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, connect);
        QFETCH(QString, images);
        QFETCH(bool, password);
        const QString page =
            file(QString::fromLatin1(QTest::currentDataTag()).replace(u'/', u'_') + ".html");
        const Run run = runProgram(kCli, QStringList{"results", "board", "--html", page} + options);
        QCOMPARE(run.code, 0);
        QFile made(page);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray text = made.readAll();
        const QString policy = policyOf(text);
        // With 'none' as the fallback, any kind of fetch the policy doesn't name is refused.
        QCOMPARE(directive(policy, "default-src"), QStringList{"'none'"});
        QCOMPARE(directive(policy, "connect-src"), QStringList{connect});
        QCOMPARE(directive(policy, "img-src"), QStringList{images});
        // Only the number of script sources is held, not what they are.
        QCOMPARE(directive(policy, "script-src").size(), 3);
        QCOMPARE(text.contains("bd-s3cret"), password);
        // This works both ways: a page without a password must be readable by others.
        QCOMPARE(bool(made.permissions() & QFileDevice::ReadOther), !password);
        QVERIFY(!run.out.contains("bd-s3cret") && !run.err.contains("bd-s3cret"));
    }
};

// The guiless main needs no display. The moc include below is required because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TstBoardCommand)
#include "tst_boardcommand.moc"
