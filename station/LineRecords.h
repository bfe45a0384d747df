// What a run does with its boards' records: each is kept in the station's
// journal before the board is reported done, forwarded from there to the
// line's database (--results) and published on its broker (--publish).
// Neither the database nor the broker ever holds a board: both are reached
// from threads of their own, and a board waits only for its record's commit
// to the local journal.
#pragma once

#include "line/BoardRecord.h"
#include "sequence/StepReport.h"
#include "sequence/Steps.h"
#include "station/RecordServers.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumaport::line {
class Journal;
} // namespace lumaport::line

namespace lumaport::cli {

// The options of run that say where its records go; --journal and
// --results also say where `results` reads them.
inline constexpr OptionDeclaration kStationOption{
    .name = "station",
    .valueName = "NAME",
    .help = "the station's name in its records (default: the host name)"};
inline constexpr OptionDeclaration kJournalOption{
    .name = "journal",
    .valueName = "FILE",
    .help = "the station's journal, an SQLite file (default: "
            "$XDG_DATA_HOME/lumaport/journal.sqlite)"};
inline constexpr OptionDeclaration kNoJournalOption{
    .name = "no-journal", .help = "keep no record of the boards (and forward and publish none)"};
// --results and --publish say in their help when this build has them not.
inline const std::string kResultsHelp =
    std::string("the line's PostgreSQL, a libpq connection URI "
                "(postgresql://user@host/db?sslmode=require); the PG* variables fill in what it "
                "leaves out, and the password comes from ~/.pgpass (PGPASSFILE) or PGPASSWORD") +
    serversHelpNote();
inline const OptionDeclaration kResultsOption{
    .name = "results", .valueName = "URI", .help = kResultsHelp.c_str()};
inline const std::string kPublishHelp =
    std::string("publish every board's record and each fixture's status on the line's MQTT "
                "broker: mqtt://[user@]host[:port]/PREFIX, or mqtts://... with --publish-ca") +
    serversHelpNote();
inline const OptionDeclaration kPublishOption{
    .name = "publish", .valueName = "URI", .help = kPublishHelp.c_str()};
inline constexpr OptionDeclaration kPublishCaOption{
    .name = "publish-ca",
    .valueName = "FILE",
    .help = "the CA certificate the broker's certificate is checked against (mqtts://)"};
inline constexpr OptionDeclaration kPublishPasswordFileOption{
    .name = "publish-password-file",
    .valueName = "FILE",
    .help = "the broker's password: the file's first line (else $LUMAPORT_MQTT_PASSWORD); "
            "never on the command line, where any user's ps reads it"};
inline constexpr OptionDeclaration kBoardIdOption{
    .name = "board-id",
    .valueName = "ID",
    .help = "the board's id in its record, on a run on one port; over a step with "
            "--names-board, whose reply stays the step's"};
inline constexpr OptionDeclaration kOperatorOption{
    .name = "operator",
    .valueName = "NAME",
    .help = "who runs the station, in every board's record (text without control "
            "characters)"};
inline constexpr OptionDeclaration kKeepDaysOption{
    .name = "keep-days",
    .valueName = "DAYS",
    .help = "the journal lets go of a record this many days after its board ended, once "
            "every database and broker it knows has it (default: 30); a database or broker "
            "not reached for as long is forgotten, with a word"};
inline constexpr OptionDeclaration kKeepMbOption{
    .name = "keep-mb",
    .valueName = "MB",
    .help = "beyond this size the journal lets go of its oldest records that every database "
            "and broker it knows has, whatever their age (default: 2048)"};
// The environment variable the broker's password may come from.
inline constexpr const char *kMqttPasswordVariable = "LUMAPORT_MQTT_PASSWORD";

struct LineSetup
{
    QString station;                // --station, by default the host name
    bool journal = true;            // --no-journal: none
    QString journalPath;            // --journal, by default in the user's data folder
    std::optional<QString> results; // --results: the line's database
    std::optional<QString> publish; // --publish: the line's broker
    QString publishCa;
    QString publishPassword; // from --publish-password-file or the environment
    QString boardId;         // --board-id, for a run on one port
    QString operatorName;    // --operator; empty when none was given
    // For the operator before the run: a password written into an address.
    std::vector<std::string> warnings;
    int keepDays = 30; // --keep-days
    int keepMb = 2048; // --keep-mb

    // The journal's path: --journal's, else the user's data folder's.
    QString journalFile() const;
};

// Why the records cannot be kept: a journal that does not open, a broker
// address that cannot work. The run does not start.
struct LineFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The most characters of a reason or a measurement's text a fixture's
// status carries: a status is published at every step, and a tile shows it.
inline constexpr int kStatusTextCap = 1024;

class LineRecords
{
public:
    // tell: news for the operator from the database's and the broker's
    // threads (away, back, refused), once each. Throws LineFailure.
    // wallClock gives the UTC time in ms since the epoch (by default the
    // system's).
    LineRecords(LineSetup setup, QString sequenceName, const QByteArray &sequenceText,
                std::function<void(const std::string &)> tell,
                std::function<qint64()> wallClock = {});
    ~LineRecords();
    LineRecords(const LineRecords &) = delete;
    LineRecords &operator=(const LineRecords &) = delete;

    const LineSetup &setup() const { return m_setup; }

    // A new record for a board on the fixture whose device is given, begun now.
    line::BoardRecord begin(const QString &device) const;
    // Adds a step's result to record; its reply names the board when the
    // step says so, unless --board-id named it (the reply stays the step's).
    void addStep(line::BoardRecord &record, const Step &step, const StepResult &result) const;
    // Ends record with the board's status. elapsedMs is the board's time
    // since begin() on a monotonic clock: the record ends at the wall clock's
    // now and began elapsedMs before, so that a jump of the wall clock
    // while the board ran makes no test time negative or too long. stoppedAt
    // is the step that ended it early, if any, and failed its result: the
    // record's reason is then the step's, else reason.
    void end(line::BoardRecord &record, qint64 elapsedMs, int status, const std::string &reason,
             const Step *stoppedAt, const StepResult *failed) const;

    // Publishes a fixture's status: "idle", "testing" (line), or a result.
    void status(const QString &fixture, const QString &state, int line = 0,
                const QString &boardId = {});
    // Publishes the status of the fixture whose board's record has ended:
    // its result and board id and, for a board that did not pass, why, for
    // whoever reads the retained status without the record (the broker does
    // not keep records): the failed line, the record's reason, and the
    // failing step's last try's first failed measurement as the record has
    // it, without its own reason. The reason and a measurement's text value
    // are cut at kStatusTextCap characters ("reasonCut", "valueCut").
    void ended(const QString &fixture, const line::BoardRecord &record);

    // Keeps record in the journal (before the board is reported done), then
    // hands it to the database's and the broker's threads. Returns why it
    // could not be kept; empty when it was.
    std::string keep(line::BoardRecord &record);

    // "12 records wait for postgresql://line@db/line" while any wait, and
    // after finish() what was left; empty otherwise.
    std::string waitingText() const;

    // Sends what waits while the database and broker answer, a few seconds
    // at most, and says the station is offline.
    void finish();

private:
    // Publishes status, stamped with the wall clock's now.
    void publishStatus(const QString &fixture, QJsonObject status);
    // Lets go of what the journal need not keep; fullVacuum at the start.
    void prune(bool fullVacuum);

    LineSetup m_setup;
    QString m_sequenceName;
    QString m_sequenceSha256;
    std::function<void(const std::string &)> m_tell;
    std::function<qint64()> m_wallClock;
    std::unique_ptr<line::Journal> m_journal;
    std::unique_ptr<RecordServers> m_servers; // none without --results and --publish
    std::int64_t m_keptSincePrune = 0;
    bool m_finished = false;
};

// The fixture a device is shown as in a record: its /dev/serial/by-id name,
// else its path.
QString fixtureName(const QString &device);

} // namespace lumaport::cli
