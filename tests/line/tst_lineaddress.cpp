// A station's addresses, tried as an engineer types them: no message of any
// command shows a password, however it is written (every character a URI
// gives a meaning to, raw or percent-encoded, in the user info, a parameter
// or a key=value string, for the database and the broker alike); what cannot
// work is refused before the first board with the usage status; a login the
// database refuses is told as refused; a password on the command line is
// warned of; results check tells each connection OK or why; a station's
// settings come from a file, the command line over it. Against a real
// PostgreSQL and a real mosquitto on loopback.
#include "support/MosquittoServer.h"
#include "support/PostgresServer.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace lumaport::test;

namespace {

const QString kCli = QStringLiteral(LUMAPORT_CLI_PATH);
const QString kRole = QStringLiteral("station");
const QString kRolePassword = QStringLiteral("right-one");
const MqttLogin kBrokerLogin{QStringLiteral("line"), QStringLiteral("broker-pw")};
// Every password of the table holds this, on both sides of the character
// tried, so that a piece of one shows as well as the whole.
const QByteArray kMark = "SeKrEt";

// The characters a URI or a key=value string gives a meaning to, and those
// that a quote or an escape would.
const char *const kSpecials[] = {":", "/", "?", "#", "[", "]", "@", "!", "$",  "&",  "'",  "(",
                                 ")", "*", "+", ",", ";", "=", "%", " ", "\"", "\\", "@@/"};

} // namespace

class TstLineAddress : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PostgresServer> m_pg;
    std::unique_ptr<MosquittoServer> m_broker;
    QProcessEnvironment m_environment;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString sequence() const
    {
        const QString file = path(QStringLiteral("board.seq"));
        return writeFile(file, "wait 1\n") ? file : QString();
    }
    Run cli(const QStringList &args) const { return runProgram(kCli, args, m_environment); }
    // A board on a port that is not there: it fails, and its record goes
    // on to where the options send it.
    Run runBoard(const QStringList &extra) const
    {
        return cli(QStringList{"--port", path("no-such-port"), "run", sequence(), "--journal",
                               path("journal.sqlite")} +
                   extra);
    }
    QString databaseUri(const QString &password = kRolePassword,
                        const QString &database = QStringLiteral("postgres")) const
    {
        return m_pg->uri(kRole, password, database);
    }
    QString brokerUri(const QString &login = QString()) const
    {
        return QStringLiteral("mqtt://") + (login.isEmpty() ? QString() : login + "@") +
               QStringLiteral("127.0.0.1:%1/lumaport").arg(m_broker->port());
    }

private slots:
    void initTestCase()
    {
        m_pg = std::make_unique<PostgresServer>();
        QVERIFY2(m_pg->start(), m_pg->log().constData());
        QVERIFY(m_pg->createRole(kRole, kRolePassword));
        QVERIFY(m_pg->createRole(QStringLiteral("reader"), QStringLiteral("reader-pw")));
        m_broker = std::make_unique<MosquittoServer>(kBrokerLogin);
        m_broker->allowTopics({QStringLiteral("lumaport/st-1/#")});
        QVERIFY2(m_broker->start(), m_broker->log().constData());
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_environment = QProcessEnvironment::systemEnvironment();
        // No settings file, journal or password of the user running the
        // tests is read.
        m_environment.insert("XDG_CONFIG_HOME", path("config"));
        m_environment.insert("XDG_DATA_HOME", path("data"));
        m_environment.insert("PGPASSFILE", path("no-pgpass"));
        m_environment.remove("PGPASSWORD");
        m_environment.remove("LUMAPORT_MQTT_PASSWORD");
    }
    void cleanupTestCase()
    {
        m_broker.reset();
        m_pg.reset();
    }

    // Every command that may quote an address, against every way of
    // writing a password with each special character: the password shows
    // nowhere, whole or in part, on stdout or stderr.
    void noMessageShowsThePassword_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("broker");
        const QString port = QString::number(m_pg->port());
        const QString brokerPort = QString::number(m_broker->port());
        for (const char *special : kSpecials) {
            const QString password = QString::fromLatin1(kMark + special + kMark);
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
            QString quoted = password;
            quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
            const QByteArray c(special);
            QTest::addRow("user info, raw '%s'", c.constData())
                << QStringLiteral("postgresql://station:%1@127.0.0.1:%2/postgres")
                       .arg(password, port)
                << false;
            QTest::addRow("user info, percent-encoded '%s'", c.constData())
                << QStringLiteral("postgresql://station:%1@127.0.0.1:%2/postgres")
                       .arg(encoded, port)
                << false;
            QTest::addRow("password= parameter '%s'", c.constData())
                << QStringLiteral("postgresql://station@127.0.0.1:%2/postgres?password=%1")
                       .arg(password, port)
                << false;
            QTest::addRow("key=value, quoted '%s'", c.constData())
                << QStringLiteral("host=127.0.0.1 port=%2 user=station password='%1'")
                       .arg(quoted, port)
                << false;
            QTest::addRow("key=value, unquoted '%s'", c.constData())
                << QStringLiteral("host=127.0.0.1 port=%2 user=station password=%1")
                       .arg(password, port)
                << false;
            QTest::addRow("another scheme '%s'", c.constData())
                << QStringLiteral("mysql://station:%1@127.0.0.1/x").arg(password) << false;
            QTest::addRow("broker, raw '%s'", c.constData())
                << QStringLiteral("mqtt://line:%1@127.0.0.1:%2/lumaport").arg(password, brokerPort)
                << true;
            QTest::addRow("broker, percent-encoded '%s'", c.constData())
                << QStringLiteral("mqtt://line:%1@127.0.0.1:%2/lumaport").arg(encoded, brokerPort)
                << true;
        }
    }
    void noMessageShowsThePassword()
    {
        QFETCH(QString, address);
        QFETCH(bool, broker);
        const QString option = broker ? QStringLiteral("--publish") : QStringLiteral("--results");
        QList<QPair<QString, Run>> runs;
        runs.append({"run", runBoard({"--station", "st-1", option, address})});
        runs.append(
            {"results check", cli({"results", "check", "--station", "st-1", option, address})});
        runs.append({"a usage error quoting it", cli({"results", "list", address})});
        runs.append({"a usage error on its option", cli({"results", "list", "--last=" + address})});
        if (broker)
            runs.append({"results publish", cli({"results", "publish", "--publish", address,
                                                 "--journal", path("journal.sqlite")})});
        if (!broker) {
            runs.append({"results", cli({"results", "--results", address})});
            runs.append({"results forward", cli({"results", "forward", "--results", address,
                                                 "--journal", path("journal.sqlite")})});
            runs.append({"results report", cli({"results", "report", "--html", path("page.html"),
                                                "--results", address})});
        }
        for (const auto &[command, run] : runs) {
            QVERIFY2(run.code >= 0, qPrintable(command + " did not end"));
            const QByteArray shown = run.out + run.err;
            QVERIFY2(!shown.contains(kMark), qPrintable(command + ": " + shown));
        }
    }

    // What cannot work is refused before the first board, with the usage
    // status: no board runs, no journal is made, and the message says why.
    void aSettingThatCannotWorkIsRefusedAtStart_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("variable"); // NAME=value in the environment
        QTest::addColumn<QByteArray>("told");
        const QString uri =
            QStringLiteral("postgresql://station@127.0.0.1:%1/postgres").arg(m_pg->port());
        QTest::newRow("an sslmode libpq does not know")
            << QStringList{"--results", uri + "?sslmode=bogus"} << QString()
            << QByteArray("sslmode in the address is \"bogus\"");
        QTest::newRow("an sslmode from PGSSLMODE")
            << QStringList{"--results", uri} << QStringLiteral("PGSSLMODE=bogus")
            << QByteArray("sslmode in PGSSLMODE is \"bogus\"");
        QTest::newRow("no scheme") << QStringList{"--results", "db.line"} << QString()
                                   << QByteArray("neither a postgresql:// URI nor key=value");
        QTest::newRow("another database's scheme")
            << QStringList{"--results", "mysql://station@127.0.0.1/x"} << QString()
            << QByteArray("mysql:// is not PostgreSQL's");
        QTest::newRow("an option libpq does not know")
            << QStringList{"--results", uri + "?colour=blue"} << QString() << QByteArray("colour");
        QTest::newRow("a port that is not a number")
            << QStringList{"--results", "postgresql://station@127.0.0.1:54x/postgres"} << QString()
            << QByteArray("port in the address is \"54x\"");
        QTest::newRow("a broker address of another scheme")
            << QStringList{"--publish", "http://127.0.0.1/lumaport"} << QString()
            << QByteArray("--publish takes mqtt://");
        QTest::newRow("mqtts:// without a CA")
            << QStringList{"--publish", "mqtts://127.0.0.1/lumaport"} << QString()
            << QByteArray("mqtts:// needs --publish-ca FILE");
        QTest::newRow("a CA with mqtt://")
            << QStringList{"--publish", "mqtt://127.0.0.1/lumaport", "--publish-ca", "CA"}
            << QString() << QByteArray("--publish-ca goes with mqtts://");
        QTest::newRow("a password file as the CA")
            << QStringList{"--publish", "mqtts://127.0.0.1/lumaport", "--publish-ca", "PASSWORDS"}
            << QString() << QByteArray("not a PEM certificate");
        QTest::newRow("a CA file that is not there")
            << QStringList{"--publish", "mqtts://127.0.0.1/lumaport", "--publish-ca", "NONE"}
            << QString() << QByteArray("--publish-ca");
    }
    void aSettingThatCannotWorkIsRefusedAtStart()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, variable);
        QFETCH(QByteArray, told);
        QVERIFY(writeFile(path("passwords"), "broker-pw\n"));
        QVERIFY(writeFile(path("ca.pem"), "-----BEGIN CERTIFICATE-----\nMIIB\n"
                                          "-----END CERTIFICATE-----\n"));
        options.replaceInStrings(QRegularExpression("^PASSWORDS$"), path("passwords"));
        options.replaceInStrings(QRegularExpression("^CA$"), path("ca.pem"));
        options.replaceInStrings(QRegularExpression("^NONE$"), path("none.pem"));
        if (!variable.isEmpty())
            m_environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QList<QStringList> commands{{"run"}, {"results", "check"}};
        if (options.first() == "--results")
            commands +=
                {{"results", "forward"}, {"results", "report", "--html", path("page.html")}};
        else
            commands << QStringList{"results", "publish"};
        for (const QStringList &command : commands) {
            const Run run = command.first() == "run" ? runBoard(options) : cli(command + options);
            QVERIFY2(run.code == 2, run.err.constData());
            QVERIFY2(run.err.contains(told), run.err.constData());
            QVERIFY2(run.err.contains("Usage: lumaport-cli"), run.err.constData());
        }
        QVERIFY2(!QFile::exists(path("journal.sqlite")), "a board ran");
    }

    // A login the database refuses is told as refused, not as a database
    // that is away; one that is away as away.
    void aRefusalIsToldAsOne_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("a wrong password")
            << databaseUri(QStringLiteral("wrong")) << QByteArray("refused");
        QTest::newRow("no password where one is asked for")
            << QStringLiteral("postgresql://station@127.0.0.1:%1/postgres").arg(m_pg->port())
            << QByteArray("refused");
        QTest::newRow("a database that is not there")
            << databaseUri(kRolePassword, QStringLiteral("nothere")) << QByteArray("refused");
        QTest::newRow("no server on the port")
            << QStringLiteral("postgresql://station:x@127.0.0.1:%1/postgres")
                   .arg(freeLoopbackPort())
            << QByteArray("away");
    }
    void aRefusalIsToldAsOne()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, told);
        const Run run = runBoard({"--results", address});
        QCOMPARE(linesWith(run.err, "database "), 1);
        QVERIFY2(linesWith(run.err, "database ") ==
                     linesWith(run.err, " " + told + " ") + linesWith(run.err, " " + told + ":"),
                 run.err.constData());
        const Run check = cli({"results", "check", "--results", address});
        QCOMPARE(check.code, 1);
        QVERIFY2(check.out.contains("NOT OK: " + told), check.out.constData());
    }

    // A password written into an address is warned of once; one from a
    // password file, the environment or the settings file is not.
    void aPasswordOnTheCommandLineIsWarnedOf_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("warnings");
        const QString bare =
            QStringLiteral("postgresql://station@127.0.0.1:%1/postgres").arg(m_pg->port());
        QTest::newRow("database, in the user info")
            << QStringList{"results", "forward", "--results", databaseUri()} << 1;
        QTest::newRow("database, as password=")
            << QStringList{"results", "forward", "--results", bare + "?password=right-one"} << 1;
        QTest::newRow("database, none")
            << QStringList{"results", "forward", "--results", bare} << 0;
        QTest::newRow("run, database and broker") << QStringList{"run",
                                                                 "SEQ",
                                                                 "--dry-run",
                                                                 "--results",
                                                                 databaseUri(),
                                                                 "--publish",
                                                                 brokerUri("line:broker-pw")}
                                                  << 2;
        QTest::newRow("run, broker with a password file") << QStringList{"run",
                                                                         "SEQ",
                                                                         "--dry-run",
                                                                         "--publish",
                                                                         brokerUri("line"),
                                                                         "--publish-password-file",
                                                                         "PASSWORDS"}
                                                          << 0;
        QTest::newRow("from the settings file")
            << QStringList{"--settings", "SETTINGS", "results", "forward"} << 0;
    }
    void aPasswordOnTheCommandLineIsWarnedOf()
    {
        QFETCH(QStringList, args);
        QFETCH(int, warnings);
        QVERIFY(writeFile(path("passwords"), "broker-pw\n"));
        QVERIFY(writeFile(path("station.ini"), "results = \"" + databaseUri().toUtf8() + "\"\n"));
        args.replaceInStrings(QRegularExpression("^SEQ$"), sequence());
        args.replaceInStrings(QRegularExpression("^PASSWORDS$"), path("passwords"));
        args.replaceInStrings(QRegularExpression("^SETTINGS$"), path("station.ini"));
        args << "--journal" << path("journal.sqlite");
        QVERIFY(writeFile(path("journal.sqlite"), ""));
        const Run run = cli(args);
        QVERIFY2(run.code >= 0, run.err.constData());
        QCOMPARE(linesWith(run.err, "warning: the password in"), warnings);
        if (warnings > 0)
            QVERIFY2(run.err.contains(args.contains("--publish") ? "--publish-password-file"
                                                                 : "~/.pgpass"),
                     run.err.constData());
    }

    // results check: each connection OK or why, the status for all.
    void theCheckTellsEachConnection_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("both OK") << QStringList{"--results", databaseUri(), "--publish",
                                                brokerUri("line:broker-pw")}
                                 << 0
                                 << QList<QByteArray>{
                                        "database postgresql://station:***@127.0.0.1",
                                        ": OK (logged in as station without TLS, schema version "
                                        "3, records may be inserted)",
                                        ": OK (logged in, published on lumaport/st-1/check)"};
        QTest::newRow("the broker's password wrong")
            << QStringList{"--publish", brokerUri("line:wrong")} << 1
            << QList<QByteArray>{"NOT OK: login refused: "};
        QTest::newRow("a station the broker does not let publish")
            << QStringList{"--publish", brokerUri("line:broker-pw"), "--station", "st-2"} << 1
            << QList<QByteArray>{"NOT OK: logged in; a message on lumaport/st-2/check "
                                 "refused: Not authorized"};
        QTest::newRow("no broker on the port")
            << QStringList{"--publish",
                           QStringLiteral("mqtt://127.0.0.1:%1/lumaport").arg(freeLoopbackPort())}
            << 1 << QList<QByteArray>{"NOT OK: not reached: "};
        QTest::newRow("a role that may not insert")
            << QStringList{"--results", m_pg->uri("reader", "reader-pw")} << 1
            << QList<QByteArray>{"but may not insert into lumaport.records"};
    }
    void theCheckTellsEachConnection()
    {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QList<QByteArray>, lines);
        if (!options.contains("--station"))
            options << "--station"
                    << "st-1";
        // The schema is there, made by the line's administrator, for the
        // role that may only read.
        QCOMPARE(cli({"results", "check", "--results", m_pg->uri()}).code, 0);
        QCOMPARE(m_pg->psql("GRANT USAGE ON SCHEMA lumaport TO reader, station; "
                            "GRANT SELECT ON ALL TABLES IN SCHEMA lumaport TO reader; "
                            "GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA lumaport TO station")
                     .code,
                 0);
        const Run run = cli(QStringList{"results", "check"} + options);
        QVERIFY2(run.code == code, run.out + run.err);
        for (const QByteArray &line : lines)
            QVERIFY2(run.out.contains(line), run.out + run.err);
    }

    // A station's settings from a file, the command line over it.
    void aStationsSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("told"); // in stdout or stderr
        QTest::newRow("the sequence and the journal, relative to the file")
            << QByteArray("sequence = board.seq\njournal = kept.sqlite\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run"} << 0
            << QByteArray("line 1: wait 1");
        QTest::newRow("the ports")
            << QByteArray("port = /dev/no-such-a, /dev/no-such-b\n"
                          "sequence = board.seq\nno-journal = true\n")
            << QStringList{"--settings", "FILE", "run"} << 1 << QByteArray("/dev/no-such-b");
        QTest::newRow("the command line's ports over the file's")
            << QByteArray("port = /dev/no-such-a\nsequence = board.seq\nno-journal = true\n")
            << QStringList{"--settings", "FILE", "--port", "/dev/no-such-c", "run"} << 1
            << QByteArray("/dev/no-such-c");
        QTest::newRow("a single command, the file's one port")
            << QByteArray("port = /dev/no-such-a\n")
            << QStringList{"--settings", "FILE", "send", "clear screen"} << 1
            << QByteArray("/dev/no-such-a");
        QTest::newRow("a single command, not the file's several ports")
            << QByteArray("port = /dev/no-such-a, /dev/no-such-b\n")
            << QStringList{"--settings", "FILE", "--port", "/dev/no-such-c", "send", "clear screen"}
            << 1 << QByteArray("/dev/no-such-c");
        QTest::newRow("the database")
            << QByteArray("results = \"DATABASE\"\njournal = kept.sqlite\n")
            << QStringList{"--settings", "FILE", "results", "forward"} << 0
            << QByteArray("0 records forwarded to postgresql://");
        QTest::newRow("the command line's journal over the file's no-journal")
            << QByteArray("no-journal = true\nsequence = board.seq\nport = /dev/no-such-a\n")
            << QStringList{"--settings", "FILE", "run", "--journal", "JOURNAL"} << 1
            << QByteArray("/dev/no-such-a");
        QTest::newRow("the operator") << QByteArray("sequence = board.seq\noperator = Ana K.\n")
                                      << QStringList{"--settings", "FILE", "--dry-run", "run"} << 0
                                      << QByteArray("line 1: wait 1");
        QTest::newRow("what the journal keeps")
            << QByteArray("sequence = board.seq\nkeep-days = 7\nkeep-mb = 512\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run"} << 0
            << QByteArray("line 1: wait 1");
        QTest::newRow("the default file")
            << QByteArray("sequence = board.seq\n") << QStringList{"--dry-run", "run"} << 0
            << QByteArray("line 1: wait 1");
        QTest::newRow("an unknown key") << QByteArray("sequence = board.seq\nbaud = 9600\n")
                                        << QStringList{"--settings", "FILE", "--dry-run", "run"}
                                        << 2 << QByteArray("station.ini: unknown key \"baud\"");
        QTest::newRow("a key in a section")
            << QByteArray("[line]\nstation = st-1\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run", "SEQ"} << 2
            << QByteArray("unknown key \"line/station\"");
        QTest::newRow("a list for one value")
            << QByteArray("station = st-1, st-2\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run", "SEQ"} << 2
            << QByteArray("station: a comma makes a list");
        QTest::newRow("a value that a ';' would cut")
            << QByteArray("results = postgresql://station:a;b@127.0.0.1/x\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run", "SEQ"} << 2
            << QByteArray("line 1: a ';' starts a comment; write the value of results in "
                          "double quotes");
        QTest::newRow("a value in quotes, with its ';' and ','")
            << QByteArray("results = \"postgresql://station:a;b,c@127.0.0.1/x\"\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run", "SEQ"} << 0
            << QByteArray("line 1: wait 1");
        QTest::newRow("a flag that is neither")
            << QByteArray("each = often\n")
            << QStringList{"--settings", "FILE", "--dry-run", "run", "SEQ"} << 2
            << QByteArray("each is true or false, not \"often\"");
        QTest::newRow("a settings file that is not there")
            << QByteArray() << QStringList{"--settings", "MISSING", "--dry-run", "run", "SEQ"} << 2
            << QByteArray("no such file");
        QTest::newRow("the file's bad address refused at start")
            << QByteArray("results = db.line\nsequence = board.seq\n")
            << QStringList{"--settings", "FILE", "run"} << 2
            << QByteArray("neither a postgresql:// URI");
    }
    void aStationsSettingsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, told);
        const QString folder = path("station");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/board.seq", "wait 1\n"));
        file.replace("DATABASE", m_pg->uri().toUtf8());
        const bool atDefault = !args.contains("--settings");
        const QString settings =
            atDefault ? path("config/lumaport/station.ini") : folder + "/station.ini";
        QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
        if (!file.isEmpty())
            QVERIFY(writeFile(settings, file));
        if (atDefault)
            QVERIFY(QFile::copy(folder + "/board.seq", path("config/lumaport/board.seq")));
        args.replaceInStrings(QRegularExpression("^FILE$"), settings);
        args.replaceInStrings(QRegularExpression("^MISSING$"), folder + "/none.ini");
        args.replaceInStrings(QRegularExpression("^SEQ$"), sequence());
        args.replaceInStrings(QRegularExpression("^JOURNAL$"), path("journal.sqlite"));
        if (file.contains("journal = kept") && args.contains("forward"))
            QVERIFY(writeFile(folder + "/kept.sqlite", ""));
        const Run run = cli(args);
        QVERIFY2(run.code == code, run.out + run.err);
        QVERIFY2((run.out + run.err).contains(told), run.out + run.err);
        if (args.contains("JOURNAL") || args.contains(path("journal.sqlite")))
            QVERIFY2(QFile::exists(path("journal.sqlite")), "the command line's journal lost");
    }
};

QTEST_GUILESS_MAIN(TstLineAddress)
#include "tst_lineaddress.moc"
