// lumaport-cli results: the boards' records, read back from the station's
// journal or from the line's database (--results), and `results forward`,
// which sends what waits in the journal to the database and ends.
#include "Command.h"
#include "Invocation.h"

#include "LineChecks.h"
#include "LineServers.h"
#include "ReportCommand.h"
#include "line/BoardResult.h"
#include "line/Journal.h"
#include "line/OcpExport.h"
#include "sequence/CliTerminal.h"
#include "sequence/StepText.h"
#include "station/LineRecords.h"
#include "station/StationReport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace lumaport::cli {

namespace {

// The results --result takes: every word of the table.
const std::string kResultHelp = "only those with this result: " + line::resultWords();

// reportDeclaration() copies this table except csv, ocp and the two measurement filters. A filter
// added here is therefore offered by results report as well, and must be read in queryFrom() to
// have an effect there; one that suits the list alone must be added to the names skipped in
// ReportCommand.cpp.
const OptionDeclaration kListOptions[] = {
    kJournalOption,
    kResultsOption,
    {.name = "station", .valueName = "NAME", .help = "only the records of this station"},
    {.name = "fixture", .valueName = "NAME", .help = "only those of this fixture"},
    {.name = "board", .valueName = "ID", .help = "only those of this board id"},
    {.name = "result", .valueName = "RESULT", .help = kResultHelp.c_str()},
    {.name = "since",
     .valueName = "TIME",
     .help = "only boards that ended at or after TIME: 2026-12-16, 2026-12-16T08:00 (local "
             "time) or with Z or an offset"},
    {.name = "until", .valueName = "TIME", .help = "only boards that ended before TIME"},
    {.name = "last", .valueName = "N", .help = "only the last N records that fit"},
    {.name = "measurement",
     .valueName = "NAME",
     .help = "only those with a measurement of this name (with --measurement-outcome: of that "
             "outcome)"},
    {.name = "measurement-outcome",
     .valueName = "OUTCOME",
     .help = "only those with a measurement that came out so: pass (marginal or not), fail or "
             "marginal"},
    {.name = "ocp",
     .help = "each record as one run of the OCP test and validation output, in JSON lines"},
    {.name = "csv",
     .help = "comma-separated values with a header line, for a spreadsheet (with --json: one "
             "object a line)"},
};

const OptionDeclaration kForwardOptions[] = {kJournalOption, kResultsOption};
const OptionDeclaration kPublishOptions[] = {kJournalOption, kStationOption, kPublishOption,
                                             kPublishCaOption, kPublishPasswordFileOption};

// A cell a spreadsheet would take as a formula is kept as text. Control
// characters (a chip's NUL or ESC in a board's id) are escaped as a step's
// text shows them (\e, \x00, \r), so that a record is one line of
// printable text.
std::string csvCell(const QString &value, bool text = true)
{
    // Escaping comes first, so that the tests below see the text as it will be printed.
    QString cell = escapeControls(value);
    // The apostrophe is put in before the quoting, so that it lands inside the quotes: =SUM(1,2)
    // becomes '=SUM(1,2) and then "'=SUM(1,2)". The test for an empty cell must stay ahead of
    // front(), which needs at least one character.
    if (text && !cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(u'\'');
    if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') ||
        cell.contains(u'\r')) {
        // Quotes inside are doubled before the outer pair is added, or the outer pair would be
        // doubled too: 5" board becomes "5"" board".
        cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        cell = u'"' + cell + u'"';
    }
    return cell.toStdString();
}

// UTC with milliseconds, so that a CSV reads the same in each time zone: 0 gives
// 1970-01-01T00:00:00.000Z. The table shows local time instead.
QString isoTime(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// No value when the option is absent, which leaves that end of the time range open. A text that
// cannot be read throws instead of being ignored, since an ignored filter would silently list too
// much.
std::optional<std::int64_t> timeOption(const CommandOptions &line, const char *name)
{
    if (!line.isSet(name))
        return std::nullopt;
    const QString given = line.value(name);
    QDateTime time = QDateTime::fromString(given, Qt::ISODateWithMs);
    // A bare date stands for local midnight at its start. As --until keeps the boards that ended
    // before its time, --until 2026-12-16 leaves out all of the 16th; to include that day, give
    // 2026-12-17.
    if (!time.isValid())
        time = QDateTime(QDate::fromString(given, Qt::ISODate), QTime(0, 0));
    if (!time.isValid())
        throw UsageError("--" + std::string(name) +
                         " takes a date or time, 2026-12-16 or "
                         "2026-12-16T08:00, not \"" +
                         given.toStdString() + "\"");
    // Whatever zone the text named, the query compares plain milliseconds since the epoch:
    // 08:00+02:00 and 06:00Z on the same day give the same number.
    return time.toMSecsSinceEpoch();
}

// Also handed to results report as a function pointer, so it may read just those options that both
// commands declare. That is why the measurement filters are read in a function of their own.
line::RecordQuery queryFrom(const CommandOptions &line)
{
    line::RecordQuery query;
    query.station = line.value("station");
    query.fixture = line.value("fixture");
    query.boardId = line.value("board");
    if (line.isSet("result")) {
        // No value for a word that is not in the table. It is refused here with the list of valid
        // words, since an empty result in the query is also what a missing --result leaves.
        query.result = line::resultNamed(line.value("result"));
        if (!query.result)
            throw UsageError("--result takes " + line::resultWords() + ", not \"" +
                             line.value("result").toStdString() + "\"");
    }
    query.sinceMs = timeOption(line, "since");
    query.untilMs = timeOption(line, "until");
    // A number of records, not a time: the parser's reader for whole milliseconds is used for its
    // number checks.
    query.last = line.milliseconds("last", 0, 1);
    return query;
}

// The filters by a measurement, of results list alone (the report counts
// the records' own fields).
void measurementFilters(const CommandOptions &line, line::RecordQuery &query)
{
    // The name and the outcome are independent: either may be given alone, and an outcome without
    // a name is not tied to one measurement. A name given as empty text is refused, since it would
    // look like no filter.
    query.measurement = line.value("measurement");
    if (line.isSet("measurement") && query.measurement.isEmpty())
        throw UsageError("--measurement takes a measurement's name");
    if (line.isSet("measurement-outcome")) {
        const QString outcome = line.value("measurement-outcome");
        if (outcome == QLatin1String("pass"))
            query.measurementOutcome = line::RecordQuery::Outcome::Pass;
        else if (outcome == QLatin1String("fail"))
            query.measurementOutcome = line::RecordQuery::Outcome::Fail;
        else if (outcome == QLatin1String("marginal"))
            query.measurementOutcome = line::RecordQuery::Outcome::Marginal;
        else
            throw UsageError("--measurement-outcome takes pass, fail or marginal, not \"" +
                             outcome.toStdString() + "\"");
    }
}

// How the records are printed: a table, one JSON object a line, CSV, or
// OCP's JSON lines.
class RecordPrinter
{
public:
    enum class Form
    {
        Table,
        Json,
        Csv,
        Ocp
    };
    // The CSV header is written at once, before the first record, so a listing without records
    // still has its header line. The table's headings just become the first row and wait for
    // end().
    explicit RecordPrinter(Form form) : m_form(form)
    {
        // These 16 names must keep the order of the cells in print(); a column added to one needs
        // its place in the other.
        if (m_form == Form::Csv)
            Stdout::write("id,station,seq,fixture,board_id,sequence,sequence_sha256,version,"
                          "started,ended,result,status,failed_line,failed_step,reason,"
                          "blocks_sent\n");
        if (m_form == Form::Table)
            m_rows.push_back({"ENDED", "STATION", "FIXTURE", "BOARD", "RESULT", "LINE", "REASON"});
    }

    // Called once for each record. False means that stdout did not take the output, and goes back
    // to the select() that delivers the records.
    bool print(const line::BoardRecord &record)
    {
        ++m_count;
        switch (m_form) {
        case Form::Json:
            // The compact form has no line breaks, which is what makes one record one line.
            return Stdout::write(
                QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact).toStdString() + "\n");
        // A record gives several JSON lines here. They are gathered into one write, so there is a
        // single answer to return for the whole run.
        case Form::Ocp: {
            std::string lines;
            for (const QJsonObject &artifact : line::ocpRun(record))
                lines +=
                    QJsonDocument(artifact).toJson(QJsonDocument::Compact).toStdString() + "\n";
            return Stdout::write(lines);
        }
        case Form::Csv: {
            // A number that is not known becomes an empty cell, not 0: a board that passed has no
            // failed line, and a 0 would read as one.
            const auto number = [](const std::optional<int> &value) {
                return value ? std::to_string(*value) : std::string();
            };
            std::string row;
            for (const std::string &cell :
                 {csvCell(record.id), csvCell(record.station), std::to_string(record.seq),
                  csvCell(record.fixture), csvCell(record.boardId), csvCell(record.sequenceName),
                  csvCell(record.sequenceSha256), csvCell(record.version),
                  csvCell(isoTime(record.startedMs)), csvCell(isoTime(record.endedMs)),
                  csvCell(record.result), std::to_string(record.exitStatus),
                  number(record.failedLine), csvCell(record.failedStep), csvCell(record.reason),
                  number(record.blocksSent)})
                (row += cell) += ',';
            // Each cell was followed by a comma, so the last comma becomes the end of the line:
            // "a,b,c," turns into "a,b,c" and a newline. The list of cells is fixed and never
            // empty, so back() is valid.
            row.back() = '\n';
            return Stdout::write(row);
        }
        case Form::Table:
            // Kept until end(), because the column widths depend on all the rows; a long listing
            // is therefore held in memory in this form, while the other three print as they go.
            // The time is local, for reading at the station.
            m_rows.push_back(
                {QDateTime::fromMSecsSinceEpoch(record.endedMs)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .toStdString(),
                 shown(record.station), shown(record.fixture),
                 record.boardId.isEmpty() ? std::string("-") : shown(record.boardId),
                 record.result.toStdString(),
                 record.failedLine ? std::to_string(*record.failedLine) : std::string("-"),
                 shown(record.reason)});
            return true;
        }
        return true;
    }

    // A table's cell as it is, but for control characters, escaped.
    static std::string shown(const QString &text) { return escapeControls(text).toStdString(); }

    // To be called once, after the last record. The callers that fail return before it, so a table
    // cut short by an error is not printed as if it were complete.
    void end()
    {
        if (m_form != Form::Table)
            return;
        Stdout::write(alignedColumns(m_rows) + std::to_string(m_count) +
                      (m_count == 1 ? " record\n" : " records\n"));
    }

private:
    Form m_form;
    // The headings are the first row, so the number of records is m_count and not this size.
    std::vector<std::vector<std::string>> m_rows;
    std::size_t m_count = 0;
};

const CommandDeclaration kListDeclaration{
    .name = "list",
    .alias = nullptr,
    .synopsis = "[--journal FILE | --results URI] [--station NAME] [--fixture NAME] [--board ID] "
                "[--result RESULT] [--since TIME] [--until TIME] [--last N] [--measurement NAME] "
                "[--measurement-outcome OUTCOME] [--csv | --ocp]",
    .summary = "the boards' records, oldest first, from the journal or the line's database "
               "(\"results\" alone is \"results list\")",
    .help = "Lists the boards' records, oldest first: from the station's journal, or\n"
            "from the line's PostgreSQL with --results. A table, one JSON object a line\n"
            "with --json (each record whole, its steps, replies and measurements too),\n"
            "CSV with --csv, or with --ocp each record as one run of the OCP test and\n"
            "validation output (JSON lines, numbered from 0 in each run).\n",
    .options = kListOptions};

const CommandDeclaration kForwardDeclaration{
    .name = "forward",
    .alias = nullptr,
    .synopsis = "--results URI [--journal FILE]",
    .summary = "send the line's database the journal's records it lacks, and end",
    .help = "Sends every record of the journal that the line's PostgreSQL at URI lacks,\n"
            "in the order they were made, and ends: for cron, or after an outage. The\n"
            "journal keeps a mark for each database; the database is asked what it holds\n"
            "of each station, so that one restored from a backup gets what it lost. A\n"
            "record already there is not doubled; one it refuses for what it holds is\n"
            "set aside with a message. Exit status 1 when the database is away or\n"
            "refuses the records; they stay in the journal.\n",
    .options = kForwardOptions};

// The warning for a password written into an address, on stderr.
void warnOfPassword(const char *option, const QString &address)
{
    if (const std::string warning = passwordWarning(option, address); !warning.empty())
        std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
}
const CommandDeclaration kPublishDeclaration{
    .name = "publish",
    .alias = nullptr,
    .synopsis = "--publish URI [--station NAME] [--journal FILE] [--publish-ca FILE] "
                "[--publish-password-file FILE]",
    .summary = "publish the station's records that its broker never acknowledged, and end",
    .help = "Publishes on the line's MQTT broker every record of the station (--station,\n"
            "by default the host name) that the journal holds and the broker at URI never\n"
            "acknowledged, in the order they were made, and ends: after an outage that\n"
            "outlasted a run. The journal keeps a mark for each broker and station; each\n"
            "message carries its record's id, by which a subscriber drops a repeat. The\n"
            "station's retained statuses are left as they are. Exit status 1 when the\n"
            "broker is away or refuses the station; the records stay in the journal.\n",
    .options = kPublishOptions};

// Never returns null: both failures throw LineFailure, which resultsCommand() turns into a message
// and kExitFailed. Callers use the result without a test.
std::unique_ptr<line::Journal> openJournal(const CommandOptions &line)
{
    const QString path =
        line.isSet("journal") ? line.value("journal") : line::Journal::defaultPath();
    // Tested before the opening, so that a mistyped path or a station that has not run yet gets a
    // message that says so.
    if (!QFileInfo::exists(path))
        throw LineFailure("no journal at " + path.toStdString() +
                          ": no run has kept a record there");
    QString error;
    std::unique_ptr<line::Journal> journal = line::Journal::open(path, &error);
    if (!journal)
        throw LineFailure("journal " + path.toStdString() + ": " + error.toStdString());
    return journal;
}

// Builds the query and the printer, then lets the database or the journal push the matching
// records through the printer one at a time. The station's settings are not passed to the parser
// here, so the database is read just when --results stands on the command line.
int listRecords(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kListDeclaration, kResultsUsage);
    if (!line.parse(args))
        return kExitDone;
    line.arguments();
    line::RecordQuery query = queryFrom(line);
    measurementFilters(line, query);
    if (line.isSet("ocp") && line.isSet("csv"))
        throw UsageError("--ocp and --csv: give one");
    // The first that applies wins: --ocp, then the global --json, then --csv. So --csv with --json
    // gives JSON, as the help of --csv says, and --ocp with --json gives the OCP lines.
    RecordPrinter printer(line.isSet("ocp")           ? RecordPrinter::Form::Ocp
                          : invocation.options().json ? RecordPrinter::Form::Json
                          : line.isSet("csv")         ? RecordPrinter::Form::Csv
                                                      : RecordPrinter::Form::Table);
    // Holds the printer by reference, which is fine as both select() calls end before the printer
    // goes out of scope.
    const auto each = [&](const line::BoardRecord &record) { return printer.print(record); };
    if (line.isSet("results")) {
        if (line.isSet("journal"))
            throw UsageError("--journal and --results: give one");
        checkDatabaseAddress(line.value("results"));
        const std::unique_ptr<LineDatabase> database = lineDatabase(line.value("results"));
        warnOfPassword("--results", line.value("results"));
        QString error;
        if (database->select(query, each, &error) != LineDatabase::Answer::Done) {
            std::fprintf(stderr, "%s: database %s: %s\n", kProgram,
                         database->shownAddress().toLocal8Bit().constData(),
                         error.toLocal8Bit().constData());
            return kExitFailed;
        }
    } else {
        // The journal is a temporary that lives to the end of this statement, so it stays open for
        // the whole select() and is closed right after; the error is a string of its own.
        const QString error = openJournal(line)->select(query, each);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: journal: %s\n", kProgram, error.toLocal8Bit().constData());
            return kExitFailed;
        }
    }
    printer.end();
    return kExitDone;
}

// Sends the journal's records to the database in one pass and reports what went and what still
// waits. Unlike list it passes the station's settings to the parser, so --results may come from
// there and a cron line need not repeat it.
int forwardRecords(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kForwardDeclaration, kResultsUsage);
    if (!line.parse(args, invocation.settings()))
        return kExitDone;
    line.arguments();
    if (!line.isSet("results"))
        throw UsageError("results forward needs --results URI: the database to send them to");
    checkDatabaseAddress(line.value("results"));
    const std::unique_ptr<LineDatabase> database = lineDatabase(line.value("results"));
    // An address from the settings file was not typed on the command line, so the warning about a
    // password there is not given for it.
    if (!line.fromSettings().contains(QStringLiteral("results")))
        warnOfPassword("--results", line.value("results"));
    std::unique_ptr<line::Journal> journal = openJournal(line);
    QString error;
    std::int64_t forwarded = 0;
    std::int64_t waiting = 0;
    // The news during the transfer goes to stderr, which leaves stdout with the one summary line.
    const LineDatabase::Answer answer = database->forward(
        *journal,
        [](const QString &news) {
            std::fprintf(stderr, "%s: %s\n", kProgram, news.toLocal8Bit().constData());
        },
        &forwarded, &waiting, &error);
    // Printed whatever the answer was, since some records may have gone before a failure: "1
    // record forwarded to" the database's address, then "; 4 wait".
    Stdout::write(std::to_string(forwarded) + (forwarded == 1 ? " record" : " records") +
                  " forwarded to " + database->shownAddress().toStdString() + "; " +
                  std::to_string(waiting) + " wait\n");
    // Refused and away are worded apart because they call for different help: the one needs a
    // change at the database, the other may pass by itself. Both give the same exit status.
    if (answer != LineDatabase::Answer::Done) {
        std::fprintf(stderr, "%s: database %s %s: %s; the records stay in the journal\n", kProgram,
                     database->shownAddress().toLocal8Bit().constData(),
                     answer == LineDatabase::Answer::Refused ? "refused them" : "away",
                     error.toLocal8Bit().constData());
        return kExitFailed;
    }
    return kExitDone;
}

// The journal is passed as a function that opens it, so opening it is left to
// publishWaitingRecords(), and a build that refuses --publish never opens it. The lambda refers to
// line, which lives until that call returns.
int publishRecords(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kPublishDeclaration, kResultsUsage);
    if (!line.parse(args, invocation.settings()))
        return kExitDone;
    line.arguments();
    if (!line.isSet("publish"))
        throw UsageError("results publish needs --publish URI: the broker to send them to");
    return publishWaitingRecords(line, [&line] { return openJournal(line); });
}

} // namespace

const CommandDeclaration kResultsDeclaration{
    .name = "results",
    .alias = nullptr,
    .synopsis = "[COMMAND] [ARGS]",
    .summary = "the boards' records: see lumaport-cli results --help",
    .help = "",
    .maxArguments = -1};

// The list behind results --help. It does not dispatch: a new command needs its entry here and
// also a branch in resultsCommand(), or it is either hidden or listed without working.
std::vector<const CommandDeclaration *> resultsCommands()
{
    return {&kListDeclaration,    &kForwardDeclaration,
            &kPublishDeclaration, &reportDeclaration(kListDeclaration),
            &kBoardDeclaration,   &kCheckDeclaration};
}

// Picks the command by its first word and gives it the rest. LineFailure from any of them is
// turned into a message and kExitFailed here; UsageError is not handled in this function and goes
// on to the caller.
int resultsCommand(Invocation &invocation, const QStringList &args)
{
    try {
        // Just the first word is looked at: results --help lists the commands, while results list
        // --help reaches the parser of list.
        if (!args.isEmpty() &&
            (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h"))) {
            std::vector<HelpEntry> entries;
            for (const CommandDeclaration *command : resultsCommands())
                entries.push_back(
                    {std::string(command->name) + " " + command->synopsis, command->summary});
            Stdout::write("Usage: lumaport-cli results [COMMAND] [ARGS]\n"
                          "The boards' records that each run keeps in the station's journal.\n"
                          "Commands:\n" +
                          commandList(entries) + "\nEach command takes --help.\n");
            return kExitDone;
        }
        if (!args.isEmpty() && kCheckDeclaration.named(args.first()))
            return checkCommand(invocation, args.mid(1));
        if (!args.isEmpty() && kBoardDeclaration.named(args.first()))
            return boardCommand(invocation, args.mid(1));
        if (!args.isEmpty() && kForwardDeclaration.named(args.first()))
            return forwardRecords(invocation, args.mid(1));
        if (!args.isEmpty() && kPublishDeclaration.named(args.first()))
            return publishRecords(invocation, args.mid(1));
        if (!args.isEmpty() && reportDeclaration(kListDeclaration).named(args.first()))
            return reportCommand(invocation, args.mid(1), kListDeclaration,
                                 {queryFrom, openJournal});
        if (!args.isEmpty() && kListDeclaration.named(args.first()))
            return listRecords(invocation, args.mid(1));
        // No command was named, so all the words belong to list, the first one included: results
        // --last 5 does the same as results list --last 5. A mistyped command ends up here too,
        // and is refused by list, which takes no arguments.
        return listRecords(invocation, args);
    } catch (const LineFailure &failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure.what());
        return kExitFailed;
    }
}

} // namespace lumaport::cli
