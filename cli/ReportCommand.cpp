/*
 * Makes a single HTML report page from a station's journal or from the line's database.
 * reportCommand() checks the options, fetches the chart library, has the records counted into a
 * LineReport, renders the page in memory and then writes it to stdout or to a file. The counting
 * runs on a second thread while the calling thread runs an event loop, so that a stop signal can
 * interrupt it; the report is read after that thread has been joined. The filters are declared and
 * read by the code of results list, which is passed in.
 */
#include "ReportCommand.h"

#include "BrowserOpener.h"
#include "Command.h"
#include "Invocation.h"
#include "LineChecks.h"
#include "LineServers.h"
#include "line/LineReport.h"
#include "line/ReportSource.h"
#include "program/StopSignals.h"
#include "report/ReportPage.h"
#include "sequence/CliTerminal.h"
#include "sequence/Steps.h"
#include "station/LineRecords.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>

namespace lumaport::cli {

namespace {

const OptionDeclaration kReportOwnOptions[] = {
    {.name = "html",
     .valueName = "FILE",
     .help = "write the page to FILE (- for standard output): one HTML file with its charts, "
             "which fetches nothing"},
    {.name = "open", .help = "then open it in the desktop's browser"},
};

// Both statics are built at the first call and kept. A later call returns the same declaration
// whatever list it passes, which suits a program with one list command.
const CommandDeclaration &makeDeclaration(const CommandDeclaration &list)
{
    // Static because the declaration below refers to these options and does not own them; a local
    // vector would leave it pointing at freed memory.
    static std::vector<OptionDeclaration> options = [&list] {
        std::vector<OptionDeclaration> all(std::begin(kReportOwnOptions),
                                           std::end(kReportOwnOptions));
        // The page counts records by their own fields: a list's form and its
        // filters by a measurement are not its.
        for (const OptionDeclaration &option : list.options)
            if (const std::string_view name(option.name); name != "csv" && name != "ocp" &&
                                                          name != "measurement" &&
                                                          name != "measurement-outcome")
                all.push_back(option);
        return all;
    }();
    static const CommandDeclaration declaration{
        .name = "report",
        .alias = nullptr,
        .synopsis = "--html FILE [--open] [--journal FILE | --results URI] [--station NAME] "
                    "[--fixture NAME] [--board ID] [--result RESULT] [--since TIME] "
                    "[--until TIME] [--last N]",
        .summary = "the line's report: yield, failures, pace and test time, as a page for a "
                   "browser",
        .help = "Makes the line's report from the station's journal, or from the line's\n"
                "PostgreSQL with --results: one HTML page with the boards tested, passed and\n"
                "failed, the first-pass yield and the boards retested; the yield per station\n"
                "and per fixture, worst first; the failures by step (line and reason); the\n"
                "boards each station ended per period (a minute to a week or more, to fit\n"
                "the records' span); the spread of a board's test time (median and p95);\n"
                "and the latest failures with the reply the failing step got; each\n"
                "measurement's capability (Cp, Cpk, least capable first) with a histogram\n"
                "and a run chart per station; first-pass and final yields per station,\n"
                "fixture and sequence version; a search by board id; and the latest\n"
                "failed boards whole, with their pictures. A\n"
                "board is its board id; a record without one is a board of its own; its\n"
                "first record decides whether it passed first time. The database counts\n"
                "the figures; the filters keep the records they count (--last: those that\n"
                "ended with or after the Nth newest). The charts are Debian's Chart.js\n"
                "(libjs-chart.js), inlined: the page works offline and fetches nothing.\n"
                "TERM or Ctrl+C ends it at once, with no page written.\n",
        .options = options};
    return declaration;
}

// The filters as the page's heading names them.
QStringList filterWords(const CommandOptions &line)
{
    QStringList words;
    // The names are in the order of the heading, and filters not given are left out: --station A
    // --last 5 gives "station A" and "last 5". Both parts go into one arg() call, so a value that
    // itself contains %1 is not filled in a second time.
    for (const char *name : {"station", "fixture", "board", "result", "since", "until", "last"})
        if (line.isSet(name))
            words << QStringLiteral("%1 %2").arg(QLatin1String(name), line.value(name));
    return words;
}

// Opens the page in the desktop's browser, without waiting for it.
bool openInBrowser(const QString &path, QString *error)
{
    const BrowserOpener opener = browserOpener(path);
    // True means that the opener was started, not that the browser showed the page: the process is
    // detached and its exit status is never seen.
    if (QProcess::startDetached(opener.program, opener.arguments))
        return true;
    *error = QStringLiteral("could not start %1 to open it").arg(opener.program);
    return false;
}

// Runs count on a thread of its own while this one waits for it, or for a
// signal that ends the command (Ctrl+C, TERM): then stop ends the engine's
// statement, and the thread, at once, however many records it counts.
// Returns what count returned; after a signal, StopSignals::caught() says
// which.
QString countUnlessStopped(StopSignals &stopSignals, const std::function<QString()> &count,
                           const std::function<void()> &stop)
{
    // Must exist before the thread starts, since the thread posts its quit to it.
    QEventLoop loop;
    QString error;
    // The loop is the receiver, so stop runs on this thread while count is still busy on the
    // other, and the connection ends with the loop. What stop calls must therefore bear being
    // called during the count.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &loop, [&stop] { stop(); });
    std::thread counting([&] {
        error = count();
        // Queued, so that the quit is handled once the loop runs. A count that ends before exec()
        // would otherwise call quit() on a loop that has not started, which has no effect, and
        // exec() would then wait for ever.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // A signal that came before the loop ran is told by its wake-up too;
    // this only spares the count's start.
    if (StopSignals::caught())
        stop();
    // A signal does not leave the loop by itself: it calls stop, the count then returns, and its
    // queued quit ends the loop.
    loop.exec();
    // The thread uses loop and error by reference, so it must have ended before they go out of
    // scope; the join also makes its write to error visible here.
    counting.join();
    return error;
}

} // namespace

const CommandDeclaration &reportDeclaration(const CommandDeclaration &list)
{
    return makeDeclaration(list);
}

int reportCommand(Invocation &invocation, const QStringList &args, const CommandDeclaration &list,
                  const ResultsReading &reading)
{
    CommandParser line(reportDeclaration(list), kResultsUsage);
    if (!line.parse(args))
        return kExitDone;
    line.arguments();
    // The parser does not know that --html is required, so it is checked here, before any record
    // is read.
    if (!line.isSet("html"))
        throw UsageError("results report needs --html FILE: where to write the page");
    const QString target = line.value("html");
    const bool toStdout = target == QStringLiteral("-");
    if (toStdout && line.isSet("open"))
        throw UsageError("--open needs a file, not --html -");
    if (line.isSet("results") && line.isSet("journal"))
        throw UsageError("--journal and --results: give one");
    // Built before the library is loaded and any source is opened, so that a wrong time or result
    // word is refused at once.
    const line::RecordQuery query = reading.query(line);

    // Chart.js first: without it there is no page to make.
    QString error;
    const QByteArray chartJs = report::chartLibrary(&error);
    if (chartJs.isEmpty())
        throw LineFailure(error.toStdString());

    // Filled by the counting thread through a pointer; nothing here touches it until
    // countUnlessStopped() has returned.
    line::LineReport report;
    report::PageHeading heading{.source = QString(),
                                .filters = filterWords(line),
                                .madeMs = QDateTime::currentMSecsSinceEpoch()};
    if (line.isSet("results")) {
        checkDatabaseAddress(line.value("results"));
        const std::unique_ptr<LineDatabase> database = lineDatabase(line.value("results"));
        if (const std::string warning = passwordWarning("--results", line.value("results"));
            !warning.empty())
            std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
        heading.source = database->shownAddress();
        error = countUnlessStopped(
            invocation.stopSignals(), [&] { return database->report(query, &report); },
            [&database] { database->stop(); });
        // Asked before the error: a count cut short may come back with an error of its own, and
        // the signal's status is the one to report. No page has been written at this point.
        if (StopSignals::caught())
            return StopSignals::exitStatus();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: database %s: %s\n", kProgram,
                         database->shownAddress().toLocal8Bit().constData(),
                         error.toLocal8Bit().constData());
            return kExitFailed;
        }
    } else {
        // Not null: the openJournal() that resultsCommand() passes in throws LineFailure instead
        // of returning null.
        std::unique_ptr<line::Journal> journal = reading.journal(line);
        heading.source = QStringLiteral("the journal ") + journal->path();
        // Made from the journal and declared after it, so it is destroyed first and never outlives
        // the journal.
        const std::unique_ptr<line::ReportSource> source = line::journalSource(*journal);
        error = countUnlessStopped(
            invocation.stopSignals(), [&] { return line::makeReport(*source, query, &report); },
            [&source] { source->stop(); });
        if (StopSignals::caught())
            return StopSignals::exitStatus();
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: journal: %s\n", kProgram, error.toLocal8Bit().constData());
            return kExitFailed;
        }
        // A failed record's pictures lie beside the journal that names them.
        line::embedPictures(&report.measured, QFileInfo(journal->path()).absolutePath());
    }

    // Rendered whole in memory before the target is opened, so both ways out below write the same
    // bytes.
    const QByteArray page = report::reportPage(report, heading, chartJs);
    // The page is the sole output here; the line with the totals would end up inside the HTML.
    if (toStdout)
        return Stdout::write(page.toStdString()) ? kExitDone : kExitFailed;
    // The page appears whole or not at all: a browser never opens half of it.
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and commit() puts it in the target's place. The tests
    // run left to right and stop at the first failure, so a short write is never committed and an
    // older page at the target stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, target.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return kExitFailed;
    }
    const line::ReportTotals &totals = report.totals;
    // Without records there is no yield to state, so none is printed. Otherwise the fraction is
    // shown as a percentage with one decimal: 0.953 gives "first-pass yield 95.3 %".
    if (totals.records == 0)
        Stdout::write(target.toStdString() + ": no records\n");
    else
        Stdout::write(
            target.toStdString() + ": " + std::to_string(totals.records) +
            (totals.records == 1 ? " record, " : " records, ") + std::to_string(totals.boards) +
            (totals.boards == 1 ? " board, " : " boards, ") + "first-pass yield " +
            QString::number(100.0 * totals.firstPassYield(), 'f', 1).toStdString() + " %\n");
    // The opener gets an absolute path, so it does not depend on the directory it runs in. If it
    // cannot be started the status is a failure, but the page stays and the message says so.
    if (line.isSet("open") && !openInBrowser(QFileInfo(target).absoluteFilePath(), &error)) {
        std::fprintf(stderr, "%s: the page is written, but %s\n", kProgram,
                     error.toLocal8Bit().constData());
        return kExitFailed;
    }
    return kExitDone;
}

} // namespace lumaport::cli
