// The line's database and broker as the `results` commands reach them:
// listing the database's records, forwarding and publishing the journal's,
// counting the report, and `results check`'s tries. One implementation per build, chosen
// by the file CMake compiles: LineServers_unix.cpp reaches both (libpq,
// libmosquitto); LineServers_windows.cpp, the Windows build's, has
// neither: lineDatabase(), tryBroker() and publishWaitingRecords() throw the
// usage error "--results is not in this build: the Windows build keeps the
// journal only" (and --publish's), and the address checks (LineChecks.h)
// find nothing to check.
#pragma once

#include "line/BoardRecord.h"
#include "line/RecordQuery.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace lumaport::line {
class Journal;
struct LineReport;
} // namespace lumaport::line

namespace lumaport::cli {

struct CommandParser;
struct LineSetup;

class LineDatabase
{
public:
    virtual ~LineDatabase() = default;

    // How the database answered.
    enum class Answer
    {
        Done,
        Away,    // not reached, gone or too slow
        Refused, // it answered no (a permission, a schema it does not take)
        // It refused what records hold (a time out of its range), not the
        // connection nor the role.
        Rejected,
    };

    // Its address as a person may be shown it: the password masked.
    virtual QString shownAddress() const = 0;
    // Connects, and hands each record query keeps to each, in the order
    // they ended, until each returns false. error: why not.
    virtual Answer select(const line::RecordQuery &query,
                          const std::function<bool(const line::BoardRecord &)> &each,
                          QString *error) = 0;
    // Connects and counts the line's report over query's records. Returns
    // why it could not; empty when it could.
    virtual QString report(const line::RecordQuery &query, line::LineReport *report) = 0;
    // Ends what runs on the database at once, from any thread: a stop
    // signal while the report counts.
    virtual void stop() = 0;
    // Sends every record of journal that the database lacks, in the order
    // they were made; *forwarded says how many went, *waiting how many still
    // wait for it. news tells of a record set aside, which the database
    // refuses for what it holds.
    virtual Answer forward(line::Journal &journal, const std::function<void(const QString &)> &news,
                           std::int64_t *forwarded, std::int64_t *waiting, QString *error) = 0;
    // `results check`: connects, and tells the login, TLS, the schema's
    // version and the right to insert records (text). True when records may
    // be inserted.
    virtual bool check(QString *text) = 0;
};

// The line's database at address (a libpq URI), not yet connected. Throws
// the usage error for --results where this build has no database client.
std::unique_ptr<LineDatabase> lineDatabase(const QString &address);

// What `results check` found of the broker: its address as shown, whether
// the station may publish on its topics, and what was found or why not.
struct BrokerTry
{
    QString shown;
    bool ok = false;
    QString text;
};

// Connects to setup's broker as a run would, publishes one message on
// PREFIX/STATION/check and waits for the broker's answer, waitMs at most.
// Throws the usage error for --publish where this build has no broker
// client.
BrokerTry tryBroker(const LineSetup &setup, int waitMs);

// `results publish` on its parsed options (line, with --publish given; the
// settings file's too):
// publishes the station's records that its broker never acknowledged, a
// chunk at a time, each acknowledged before the next, and says how many
// went and how many wait. Returns the exit status (1 when the broker did
// not take them all); throws UsageError (an address, a password file, a
// station's name, or --publish where this build has no broker client) and
// LineFailure (the journal).
int publishWaitingRecords(const CommandParser &line,
                          const std::function<std::unique_ptr<line::Journal>()> &openJournal);

} // namespace lumaport::cli
