// Where a run's records go beyond the station's journal: the line's
// database (--results), reached by a forwarding thread, and its broker
// (--publish), by libmosquitto's. One implementation per build, chosen by
// the file CMake compiles: RecordServers_unix.cpp reaches both (libpq,
// libmosquitto); RecordServers_windows.cpp, the Windows build's, has
// neither, refuses both options with a usage error and keeps the journal
// only.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumaport::line {
struct BoardRecord;
class Journal;
} // namespace lumaport::line

namespace lumaport::cli {

struct LineSetup;

// What the help of --results and --publish adds in this build: nothing
// where both are reached; " (not in this build: the Windows build keeps the
// journal only)" in the Windows build.
const char *serversHelpNote();

// Throws the usage error for --results or --publish (the first given)
// where this build has neither; does nothing where it has both.
void refuseServersNotInBuild(const std::optional<QString> &results,
                             const std::optional<QString> &publish);

// Throws the usage error "OPTION is not in this build: the Windows build
// keeps the journal only".
[[noreturn]] void notInThisBuild(const char *option);

class RecordServers
{
public:
    virtual ~RecordServers() = default;

    // Hands record, just kept in the journal, to the database's thread and
    // the broker's.
    virtual void kept(const line::BoardRecord &record) = 0;
    // Publishes a fixture's status (retained) when there is a broker.
    virtual void status(const QString &fixture, const QJsonObject &status) = 0;
    // "12 records wait for postgresql://line@db/line" while any wait for the
    // database, and after finish() what was left; empty otherwise.
    virtual std::string waitingText() const = 0;
    // Sends what waits while the database and broker answer, graceMs at
    // most, and says the station is offline.
    virtual void finish(int graceMs) = 0;
};

// The servers setup names, each reached from a thread of its own, with
// journal's records; none for a setup that names neither. The journal is
// the broker's queue: what an earlier run could not publish goes first, and
// the broker's mark in the journal moves as the broker acknowledges. news
// tells the operator what those threads find (away, back, refused, what
// still waits). setup's broker password becomes the one the broker's
// address holds, when it holds one, so that news can mask it. wallClock
// gives the UTC time in ms (the marks' times). Throws LineFailure when the
// broker cannot be set up, UsageError for an address that cannot work.
std::unique_ptr<RecordServers> recordServers(LineSetup &setup, line::Journal &journal,
                                             std::function<void(const QString &)> news,
                                             std::function<qint64()> wallClock);

} // namespace lumaport::cli
