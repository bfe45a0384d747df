// What lumaport-cli tells, reached in-process: the exit status a step's result
// ends with, the JSON line --json prints for it, the stderr line of a failed
// run, the usage errors of the command lookup in the one format every
// program of Lumaport uses, and every program's man page synopsis held to its
// declarations (lumaport-cli's commands, the window, lumaport-sim and
// lumaport-fonts).
#include "app/CommandLine.h"
#include "cli/Command.h"
#include "cli/Invocation.h"
#include "cli/ProgramDeclaration.h"
#include "fonts/FontsCommandLine.h"
#include "program/StopSignals.h"
#include "sequence/CliTerminal.h"
#include "sequence/StepReport.h"
#include "sequence/StepText.h"
#include "sim/SimOptions.h"
#include "station/StationReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace lumaport;
using namespace lumaport::cli;

// Lets the enum travel in a QVariant, which is how a QTest table carries a cell from addColumn to
// QFETCH. The macro has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(lumaport::Outcome::Kind)

namespace {

// Builds a step through the real parser, so the tests see what typed words give, with relative
// paths taken from the current directory. The words have to form a valid step, as the result is
// unwrapped at once. A line of 0 stands for a step typed on the command line, and jsonLine() then
// prints no "line" key.
Step step(const QStringList &words, int line = 0)
{
    Step parsed = *parseStep(words, QDir::currentPath());
    parsed.line = line;
    return parsed;
}

QJsonObject json(const Step &step, const StepResult &result)
{
    const std::string line = jsonLine(step, result);
    // Exactly one newline, at the very end, is the rule a reader that works line by line relies
    // on. For a line of 20 characters the first newline must be at index 19; one at index 5 gives
    // an empty object, and so does text that is not JSON, so the callers' value checks fail.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// A command line declared, with the man page that shows it.
struct Declared
{
    QString program; // "lumaport-cli"
    QString name;    // as typed after the program's name; empty for the program's own
    const CommandDeclaration *declaration;
    QString page() const { return QStringLiteral(LUMAPORT_MAN_DIR "/") + program + ".1.in"; }
};

// Every declaration the programs have: lumaport-cli's own and its commands'
// (commands of commands by their own), and the other three programs'.
std::vector<Declared> declarations()
{
    const QString cliProgram = QStringLiteral("lumaport-cli");
    std::vector<Declared> all{{cliProgram, QString(), &kProgramDeclaration}};
    for (const Command &command : commands()) {
        if (command.subcommands) {
            for (const CommandDeclaration *sub : command.subcommands())
                all.push_back({cliProgram,
                               QString::fromLatin1(command.declaration.name) + u' ' +
                                   QLatin1String(sub->name),
                               sub});
        } else if (command.declaration.summary) {
            all.push_back(
                {cliProgram, QString::fromLatin1(command.declaration.name), &command.declaration});
        }
    }
    all.push_back({QStringLiteral("lumaport"), QString(), &windowDeclaration()});
    all.push_back({QStringLiteral("lumaport-sim"), QString(), &sim::simDeclaration()});
    all.push_back(
        {QString::fromLatin1(fonts::kFontsProgram), QString(), &fonts::fontsDeclaration()});
    return all;
}

// The options in text, by their long names ("--pause MS" gives "pause") or
// as written when short ("-o").
QSet<QString> optionsIn(const QString &text)
{
    static const QRegularExpression option(
        QStringLiteral("(?:^|[\\s\\[])(?:--([a-z][a-z0-9-]*)|(-[a-z])(?=[\\s\\]]|$))"));
    QSet<QString> names;
    for (const QRegularExpressionMatch &match : option.globalMatch(text))
        names << (match.hasCaptured(1) ? match.captured(1) : match.captured(2));
    return names;
}

// Whether names has option, by its long name or its short one.
bool named(const QSet<QString> &names, const OptionDeclaration &option)
{
    // The short name is a null character when there is none, and is tested first so that no "-"
    // plus NUL is looked up.
    return names.contains(QString::fromLatin1(option.name)) ||
           (option.shortName && names.contains(u'-' + QString(QLatin1Char(option.shortName))));
}

// The man page's synopsis: the options each usage names, by the command it
// is a usage of ("" for the program's own), and those of the paragraph that
// spells out a group's word ("where wait is any of ...").
struct ManSynopsis
{
    // The keys are the names declarations() gives, which lets a test look up a usage by the
    // declaration's name.
    QHash<QString, QSet<QString>> options;
    QHash<QString, QStringList> words; // the other words of each command's usages
    QSet<QString> groupOptions;
};

ManSynopsis manSynopsis(const Declared &declared)
{
    ManSynopsis man;
    QFile page(declared.page());
    if (!page.open(QIODevice::ReadOnly))
        return man;
    const QString text = QString::fromUtf8(page.readAll());
    const QString synopsis = text.section(".SH SYNOPSIS", 1).section(".SH DESCRIPTION", 0, 0);
    // Each usage as plain words: the roff macros, fonts and quotes gone.
    QStringList usages{QString()};
    static const QRegularExpression macro(QStringLiteral("^\\.[A-Z]+\\s*"));
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    for (QString line : synopsis.split(u'\n')) {
        if (line == QStringLiteral(".br") || line == QStringLiteral(".PP")) {
            usages << QString();
            continue;
        }
        line.remove(macro).remove(font).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        usages.last() += u' ' + line.remove(u'"');
    }
    QSet<QString> names;
    for (const Declared &other : declarations())
        if (other.program == declared.program)
            names << other.name;
    for (QString usage : usages) {
        usage = usage.simplified();
        if (usage.startsWith(QStringLiteral("where "))) {
            man.groupOptions = optionsIn(usage);
            continue;
        }
        // The command is the first word that names one (two for "font check").
        const QStringList words = usage.split(u' ');
        if (words.constFirst() != declared.program)
            continue;
        QString command;
        for (qsizetype i = 1; i < words.size() && command.isEmpty(); ++i) {
            if (names.contains(words[i] + u' ' + words.value(i + 1)))
                command = words[i] + u' ' + words.value(i + 1);
            else if (names.contains(words[i]) && !words[i].isEmpty())
                command = words[i];
        }
        man.options[command] += optionsIn(usage);
        man.words[command] += words;
    }
    return man;
}

} // namespace

class TstCliCommands : public QObject
{
    Q_OBJECT
private slots:
    void exitStatusOfAResult_data()
    {
        QTest::addColumn<Outcome::Kind>("kind");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("status");
        QTest::newRow("done") << Outcome::Kind::Done << false << 0;
        QTest::newRow("port absent") << Outcome::Kind::PortAbsent << false << 1;
        QTest::newRow("settings not set") << Outcome::Kind::SettingsNotSet << false << 1;
        QTest::newRow("write failed") << Outcome::Kind::WriteFailed << false << 1;
        QTest::newRow("device gone") << Outcome::Kind::DeviceGone << false << 1;
        QTest::newRow("read failed") << Outcome::Kind::ReadFailed << false << 1;
        QTest::newRow("refused before sending is usage") << Outcome::Kind::Refused << false << 2;
        // The kind is still Done, which alone gives 0 as in the first row, so the 4 can only come
        // from the timeout flag.
        QTest::newRow("a wait without its text") << Outcome::Kind::Done << true << 4;
    }
    void exitStatusOfAResult()
    {
        QFETCH(Outcome::Kind, kind);
        QFETCH(bool, timedOut);
        QFETCH(int, status);
        StepResult result;
        result.outcome.kind = kind;
        result.timedOut = timedOut;
        QCOMPARE(exitStatusFor(result), status);
        // The overload for a bare outcome cannot see the timeout flag. For the timed-out row it
        // would judge Done alone, so that row is left out.
        if (!timedOut)
            QCOMPARE(exitStatusFor(result.outcome), status);
    }

    void jsonLineOfAStep()
    {
        StepResult answered;
        // The counts are set by hand and nothing is sent: the 4 differs from the 13 characters of
        // "get device id", so the JSON has to take it from the result, not from the step's text.
        answered.sent = 4;
        // The explicit length keeps the NUL; without it the array would end after the CR and hold
        // 3 bytes.
        answered.received = QByteArray("ZQ\r\0", 4);
        answered.ms = 12;
        const QJsonObject ok = json(step({"send", "get device id", "--until", "\\r"}, 7), answered);
        QCOMPARE(ok.value("line").toInt(), 7);
        QCOMPARE(ok.value("step").toString(),
                 QStringLiteral("send \"get device id\" --until \"\\r\""));
        QCOMPARE(ok.value("sent").toInt(), 4);
        QCOMPARE(ok.value("received").toInt(), 4);
        // The CR and the NUL have to survive the JSON escapes, so the whole reply is compared,
        // again by explicit length.
        QCOMPARE(ok.value("reply").toString(), QString::fromLatin1("ZQ\r\0", 4));
        QCOMPARE(ok.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(ok.value("ms").toInt(), 12);
        QVERIFY(!ok.contains("reason"));

        // On the command line a step has no line; a failure says why.
        StepResult failed;
        failed.outcome = Outcome::failed(Outcome::Kind::WriteFailed, "write: Input/output error");
        const QJsonObject bad = json(step({"text", "OK"}), failed);
        QVERIFY(!bad.contains("line"));
        QCOMPARE(bad.value("result").toString(), QStringLiteral("failed"));
        QCOMPARE(bad.value("reason").toString(), QStringLiteral("write: Input/output error"));

        StepResult silent;
        // The outcome keeps its default, so the flag alone has to turn the result into "timeout".
        silent.timedOut = true;
        QCOMPARE(json(step({"text", "OK"}), silent).value("result").toString(),
                 QStringLiteral("timeout"));
    }

    // The awaited text is shown as it was written: a CR, LF or NUL in it
    // would break or cut the line.
    void timedOutWait_data()
    {
        QTest::addColumn<QString>("line"); // as a sequence file holds it
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "send \"clear screen\" --until OK --timeout 300"
                               << "no \"OK\" within 300 ms";
        QTest::newRow("an escaped CR") << "send \"clear screen\" --until '\\r' --timeout 100"
                                       << "no \"\\r\" within 100 ms";
        // Without --timeout in the line, the parser's default applies, hence the 5000 ms here and
        // in the next row.
        QTest::newRow("CR LF in double quotes") << "text a --until \"\\r\\n\""
                                                << "no \"\\r\\n\" within 5000 ms";
        QTest::newRow("a NUL") << "text a --until '\\x0'"
                               << "no \"\\x0\" within 5000 ms";
        // Here the C++ string holds the control bytes themselves, while the rows above hold a
        // backslash and a letter. Both must come out in the escaped form.
        QTest::newRow("a real CR and ESC") << "text a --until '\r\x1b' --timeout 9"
                                           << "no \"\\r\\e\" within 9 ms";
    }
    void timedOutWait()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        // The line is split by the quoting rules first and parsed second, so quotes and escapes
        // are handled by the program's own code before the text is formatted.
        const Step waited = step(*splitWords(line));
        QCOMPARE(QString::fromStdString(timedOutText(waited)), text);
    }

    void failedStepOfARun()
    {
        StepResult silent;
        silent.timedOut = true;
        const Step waited = step({"send", "clear screen", "--until", "OK", "--timeout", "300"}, 2);
        // The last two arguments are the steps done and the steps in all, "1 of 3". The line
        // number comes from the step and the middle part is what timedOutText() gives.
        QCOMPARE(failedStepText(waited, silent, 1, 3),
                 std::string("line 2: send \"clear screen\" --until OK --timeout 300: no \"OK\" "
                             "within 300 ms; 1 of 3 steps done"));
    }

    void stationStatus_data()
    {
        QTest::addColumn<std::vector<int>>("statuses");
        QTest::addColumn<int>("status");
        QTest::newRow("every board passed") << std::vector<int>{0, 0, 0} << 0;
        QTest::newRow("one failure fails the station") << std::vector<int>{0, 1, 0} << 1;
        QTest::newRow("a timeout outweighs a failure") << std::vector<int>{1, 4, 0} << 4;
        // In each row the largest status wins, which is what ranks a timeout (4) over a failure
        // (1). A signal gives 128 plus its number, 143 for signal 15, and so outranks both.
        QTest::newRow("a signal outweighs every result") << std::vector<int>{4, 143, 1} << 143;
    }
    void stationStatus()
    {
        QFETCH(std::vector<int>, statuses);
        QFETCH(int, status);
        // The qualifier is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(cli::stationStatus(statuses), status);
    }

    // The summary: a row a board with its status, where a failing one
    // failed and why, and the tally with the station's status.
    void summaryOfAStation()
    {
        // The line numbers, 2 and 3, differ from the indexes, 0 and 1, so the expected texts show
        // which of the two is printed.
        const std::vector<Step> steps{
            step({"send", "clear screen"}, 2),
            step({"send", "get device id", "--until", "\\r", "--timeout", "300"}, 3)};
        // Makes a board that has ended. Where it stopped, its step result and its reason stay at
        // their defaults, and the callers below set just what their case needs.
        auto board = [](const char *name, int status, std::size_t done, qint64 ms) {
            BoardState state;
            state.port = {name, "/dev/pts/4"};
            state.ended = true;
            state.status = status;
            state.done = done;
            state.ms = ms;
            return state;
        };
        const BoardState passed = board("sim-a", kExitDone, 2, 1620);
        // The longest name sets the width of the PORT column: six characters and two blanks, which
        // is why the header pads "PORT" with four.
        BoardState silent = board("sim-bb", kExitTimedOut, 1, 320);
        silent.stoppedAt = 1;
        silent.result.timedOut = true;
        BoardState absent = board("sim-c", kExitFailed, 0, 0);
        // This board ran no step, so its reason is given here as text; the silent board's reason
        // is worked out from its step and result.
        absent.reason = "COM port is busy or absent. Try other port. open /dev/pts/9: No such file";
        // The times are milliseconds shown as seconds, 1620 as "1.62 s". The closing 4 is the
        // station's status for 0, 4 and 1.
        QCOMPARE(QString::fromStdString(summaryTable({passed, silent, absent}, steps)),
                 QString("PORT    RESULT     STATUS  LINE  TIME    REASON\n"
                         "sim-a   passed     0       -     1.62 s\n"
                         "sim-bb  timed out  4       3     0.32 s  send \"get device id\" "
                         "--until \"\\r\" --timeout 300: no \"\\r\" within 300 ms\n"
                         "sim-c   failed     1       -     0.00 s  COM port is busy or absent. "
                         "Try other port. open /dev/pts/9: No such file\n"
                         "3 boards: 1 passed, 2 failed; exit status 4\n"));
        QCOMPARE(QString::fromStdString(boardLine(silent, steps)),
                 QString("sim-bb: timed out (4) at line 3: send \"get device id\" --until "
                         "\"\\r\" --timeout 300: no \"\\r\" within 300 ms"));
        BoardState uploading = board("sim-a", kExitDone, 1, 0);
        uploading.ended = false;
        uploading.percent = 43;
        QCOMPARE(QString::fromStdString(boardLine(uploading, steps)),
                 QString("sim-a: line 3 of 3: send \"get device id\" --until \"\\r\" "
                         "--timeout 300: 43%"));
        // The number of boards is not passed in: it is the sum of the tally, 1 passed and 2
        // failed.
        const QJsonObject summary =
            summaryJson(Tally{.passed = 1, .failed = 2}, 4, nullptr, nullptr)
                .value(QStringLiteral("summary"))
                .toObject();
        QCOMPARE(summary.value(QStringLiteral("boards")).toInt(), 3);
        QCOMPARE(summary.value(QStringLiteral("status")).toInt(), 4);
    }

    // A message's lines on stderr: the window's words a line each, and the
    // system's reason once, whether or not the text gives it too.
    void messageLines_data()
    {
        // The kind is stored as an int and cast back in messageLines(), so this enum needs no
        // metatype declaration here.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<QStringList>("lines");
        // The text already contains the reason and adds a detail after it. The rows below use it
        // to show when the text is cut and when the reason is left out.
        const QString dataNotSend = "Data not send\nwrite /dev/pts/9: Input/output error; font 1 "
                                    "is incomplete: 3 of 48 blocks sent";
        const QString writeFailed = "write /dev/pts/9: Input/output error";
        QTest::newRow("the window's \\n\\r is one line break")
            << int(MessageKind::Application) << "COM port is busy or absent.\n\rTry other port."
            << "open /dev/pts/9: No such file or directory" << false
            << QStringList{"COM port is busy or absent.", "Try other port.",
                           "open /dev/pts/9: No such file or directory"};
        // During an upload only the first line of the text is kept, so the reason has to be added,
        // and the detail about font 1 is dropped.
        QTest::newRow("an upload's message: its first line, then the reason")
            << int(MessageKind::Plain) << dataNotSend << writeFailed << true
            << QStringList{"Data not send", writeFailed};
        // The same message outside an upload keeps both of its lines. The second contains the
        // reason, so no third line follows.
        QTest::newRow("a reason the text gives is not told again")
            << int(MessageKind::Plain) << dataNotSend << writeFailed << false
            << dataNotSend.split(u'\n');
        QTest::newRow("without a reason") << int(MessageKind::Plain) << "Data not send"
                                          << "" << false << QStringList{"Data not send"};
    }
    void messageLines()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QFETCH(bool, uploading);
        QFETCH(QStringList, lines);
        Message message{.kind = MessageKind(kind),
                        .caption = "lumaport-cli",
                        .text = text.toStdString(),
                        .reason = reason.toStdString(),
                        .program = "lumaport-cli"};
        QStringList told;
        // Qualified because the slot's own name hides the function.
        for (const std::string &line : cli::messageLines(message, uploading))
            told << QString::fromStdString(line);
        QCOMPARE(told, lines);
    }

    void commandLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // empty: a command
        QTest::newRow("a command") << "listen" << QString();
        // The lookup takes --help as the name of a command, while another word with dashes, as in
        // the "--bogus" row, is reported as an unknown option and not as an unknown command.
        QTest::newRow("help") << "--help" << QString();
        QTest::newRow("no command") << ""
                                    << "no COMMAND given";
        QTest::newRow("unknown option") << "--bogus"
                                        << "unknown option '--bogus'";
        QTest::newRow("unknown command") << "sned"
                                         << "unknown command 'sned'";
    }
    void commandLookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // Both ways of failing are caught: a lookup that succeeds where a problem was expected
        // stops at the QVERIFY2, and one that throws for a real command ends in the catch, where
        // its text differs from the empty problem.
        try {
            const Command &command = findCommand(name);
            QVERIFY2(problem.isEmpty(), command.declaration.name);
            QCOMPARE(QLatin1String(command.declaration.name), name);
        } catch (const UsageError &usage) {
            QCOMPARE(QString::fromStdString(usage.what()), problem);
            QCOMPARE(cliUsage().errorText(problem),
                     "lumaport-cli: " + problem +
                         "\nUsage: lumaport-cli [--port PORT] [--quiet] [--json] COMMAND [ARGS]\n"
                         "Try 'lumaport-cli --help' for more information.\n");
        }
    }

    // One phrasing for the parser's mistakes, the offending word as typed.
    void parserMistakes_data()
    {
        // QCommandLineParser takes the first argument as the program's name, so each list opens
        // with a "p" that is not checked.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QStringList{"p", "--idle", "5"} << QString();
        QTest::newRow("unknown long option")
            << QStringList{"p", "--idel", "5"} << "unknown option '--idel'";
        // Only the option's name is told, without the "=5" typed after it.
        QTest::newRow("unknown option with a value")
            << QStringList{"p", "--idel=5"} << "unknown option '--idel'";
        QTest::newRow("missing value")
            << QStringList{"p", "--idle"} << "missing value after '--idle'";
        QTest::newRow("value for a flag")
            << QStringList{"p", "--hex=1"} << "unexpected value after '--hex'";
    }
    void parserMistakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        QCommandLineParser parser;
        // The value name "MS" is what makes --idle demand a value. --hex is declared without one
        // and is therefore a flag, so "--hex=1" is a mistake.
        parser.addOption(
            QCommandLineOption(QStringLiteral("idle"), QString(), QStringLiteral("MS")));
        parser.addOption(QCommandLineOption(QStringLiteral("hex")));
        QCOMPARE(parseOptions(parser, arguments), problem);
    }

    // Last: a caught signal stays caught for the rest of the process.
    // A command's usage line, its parser and the man page's synopsis come from
    // one declaration: an option declared is on the usage line and in the
    // man page, and neither names one the parser does not take. So for every
    // program's man page.
    void manPageSynopsisHasEveryOption_data()
    {
        QTest::addColumn<int>("index");
        const auto all = declarations();
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].name.isEmpty() ? qPrintable(all[i].program)
                                                : qPrintable(all[i].name))
                << int(i);
    }
    void manPageSynopsisHasEveryOption()
    {
        QFETCH(int, index);
        const Declared declared = declarations()[std::size_t(index)];
        const QString &name = declared.name;
        const CommandDeclaration *declaration = declared.declaration;
        QSet<QString> declaredNames; // as optionsIn() names them
        std::vector<const OptionDeclaration *> inSynopsis;
        for (const OptionDeclaration *option : declaration->allOptions()) {
            declaredNames << QString::fromLatin1(option->name);
            if (option->shortName)
                declaredNames << u'-' + QString(QLatin1Char(option->shortName));
            if (option->inSynopsis)
                inSynopsis.push_back(option);
        }
        // The usage line --help prints.
        const QSet<QString> usageLine =
            optionsIn(QString::fromStdString(declaration->fullSynopsis()));
        for (const OptionDeclaration *option : inSynopsis)
            QVERIFY2(named(usageLine, *option),
                     qPrintable(QStringLiteral("the usage line leaves out --") + option->name));
        for (const QString &option : usageLine)
            QVERIFY2(declaredNames.contains(option),
                     qPrintable("the usage line names " + option + ", which is not declared"));

        const ManSynopsis man = manSynopsis(declared);
        QVERIFY2(man.options.contains(name), "the man page's synopsis has no usage of it");
        QSet<QString> manOptions = man.options.value(name);
        // A group's word stands in the man page with a paragraph spelling it
        // out, or its options stand in the usage themselves.
        const QString word = declaration->group
                                 ? QString::fromLatin1(declaration->group->word).toLower()
                                 : QString();
        if (declaration->group && man.words.value(name).contains(word)) {
            for (const OptionDeclaration &option : declaration->group->options)
                QVERIFY2(named(man.groupOptions, option),
                         qPrintable(word + " in the man page leaves out --" + option.name));
            manOptions += man.groupOptions;
        }
        for (const OptionDeclaration *option : inSynopsis)
            QVERIFY2(
                named(manOptions, *option),
                qPrintable(QStringLiteral("the man page's synopsis leaves out --") + option->name));
        // The options that may stand anywhere, --port in a station's usage.
        QSet<QString> anywhere;
        if (declared.program == QStringLiteral("lumaport-cli"))
            for (const OptionDeclaration *option : kProgramDeclaration.allOptions())
                anywhere << QString::fromLatin1(option->name);
        for (const QString &option : man.options.value(name))
            QVERIFY2(declaredNames.contains(option) || anywhere.contains(option),
                     qPrintable("the man page names " + option + ", which is not declared"));
    }

    // The man page's EXIT STATUS has an entry for each status of the table
    // the help tells them from, and none besides.
    void manPageListsEveryExitStatus()
    {
        QFile page(QStringLiteral(LUMAPORT_MAN_PAGE));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        const QString section = text.section(".SH EXIT STATUS", 1).section(".SH ", 0, 0);
        // An entry is a .TP line followed by a .B or .BI line whose text begins with a digit;
        // other tagged paragraphs in the section are passed over.
        static const QRegularExpression entry(QStringLiteral("\\.TP\\n\\.BI? ([0-9][^\\n]*)\\n"));
        QStringList listed;
        // Blanks and case are evened out so that roff spacing does not matter: ".BI 128+ N" is
        // captured as "128+ N" and becomes "128+n".
        for (const QRegularExpressionMatch &match : entry.globalMatch(section))
            listed << match.captured(1).remove(u' ').toLower();
        QStringList table;
        // The signal base stands for a range of statuses, one for each signal, and is therefore
        // written "128+n" and not as a single number.
        for (const ExitStatusText &status : kExitStatusTexts)
            table << (status.status == kExitSignalBase
                          ? QStringLiteral("%1+n").arg(int(status.status))
                          : QString::number(int(status.status)));
        // Comparing the lists as a whole also holds the man page to the table's order and rejects
        // an entry given twice.
        QCOMPARE(listed, table);
    }

    void aSignalOutweighsEveryResult()
    {
        // Signal 15 is SIGTERM, and 128 + 15 gives the 143 below. The result is a default one that
        // would otherwise count as done, so both functions must consult the caught signal and not
        // just their argument.
        StopSignals::raiseForTest(15);
        StepResult done;
        QCOMPARE(exitStatusFor(done), 143);
        QCOMPARE(jsonResult(done), std::string("interrupted"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, which is why moc's output is included after it.
QTEST_GUILESS_MAIN(TstCliCommands)
#include "tst_clicommands.moc"
