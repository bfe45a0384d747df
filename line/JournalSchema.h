// The journal's tables, as each version of its schema makes them from the
// one before (PRAGMA user_version): Journal::open() runs the steps a file
// lacks, in one transaction.
#pragma once

namespace lumaport::line {

inline constexpr const char *kRecordsSchema = R"(
CREATE TABLE IF NOT EXISTS records (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    station TEXT NOT NULL,
    fixture TEXT NOT NULL,
    board_id TEXT NOT NULL,
    sequence_name TEXT NOT NULL,
    sequence_sha256 TEXT NOT NULL,
    version TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER NOT NULL,
    result TEXT NOT NULL,
    exit_status INTEGER NOT NULL,
    failed_line INTEGER,
    failed_step TEXT NOT NULL,
    reason TEXT NOT NULL,
    blocks_sent INTEGER,
    steps TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS records_ended ON records (ended_ms);
)";

// From nothing, or from version 1, whose one mark (target 'database') stays
// as the unnamed mark a database target claims.
inline constexpr const char *kMarksSchema = R"(
CREATE TABLE IF NOT EXISTS forwarded (
    target TEXT PRIMARY KEY,
    up_to INTEGER NOT NULL
);
ALTER TABLE forwarded ADD COLUMN seen_ms INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS records_station ON records (station, seq);
)";

// From version 2: the board's fields that are not its steps'. A record of
// an earlier version had no operator and nothing marginal.
inline constexpr const char *kOperatorSchema = R"(
ALTER TABLE records ADD COLUMN operator TEXT NOT NULL DEFAULT '';
ALTER TABLE records ADD COLUMN marginal INTEGER NOT NULL DEFAULT 0;
)";

} // namespace lumaport::line
