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

// From version 3: the indexes the report counts from without reading the
// records themselves (each holds every column a figure needs): in the order
// of the records' ends, for a window of time; of the stations' fixtures, whose
// yields and boards per period it counts in that order; and of the boards,
// whose first and last records it finds without a sort. Nothing of a record
// changes.
inline constexpr const char *kReportSchema = R"(
CREATE INDEX IF NOT EXISTS records_window ON records (ended_ms, station, fixture, result,
    started_ms, board_id, failed_line, failed_step, reason);
CREATE INDEX IF NOT EXISTS records_fixtures ON records (station, fixture, ended_ms, result,
    started_ms, failed_line, failed_step, reason);
CREATE INDEX IF NOT EXISTS records_boards ON records (board_id, started_ms, result, station,
    fixture, ended_ms);
)";

// From version 3 too: the steps' measurements as rows of their own, one a
// measurement of every attempt, beside the record's fields the report's
// filters name (so that its statements read them without the records' JSON:
// taking a million records' JSON apart takes SQLite a minute), kept by
// triggers as records come and go, and filled from the records already
// there (before its indexes are made, which SQLite then builds sorted, in a
// fraction of the time it takes to keep them row by row). The records' JSON stays what the journal
// keeps and forwards.
inline constexpr const char *kMeasurementsSchema = R"(
CREATE TABLE IF NOT EXISTS measurements (
    record_seq INTEGER NOT NULL,
    station TEXT NOT NULL,
    fixture TEXT NOT NULL,
    board_id TEXT NOT NULL,
    result TEXT NOT NULL,
    ended_ms INTEGER NOT NULL,
    name TEXT,
    units TEXT NOT NULL,
    comparison TEXT,
    validators TEXT,
    value REAL,
    failed INTEGER NOT NULL,
    marginal INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS records_measured AFTER INSERT ON records BEGIN
    INSERT INTO measurements SELECT {measured} FROM (SELECT NEW.seq AS seq,
        NEW.station AS station, NEW.fixture AS fixture, NEW.board_id AS board_id,
        NEW.result AS result, NEW.ended_ms AS ended_ms, NEW.steps AS steps) AS r,
        json_each(r.steps) AS s, json_each(s.value, '$.measurements') AS m;
END;
CREATE TRIGGER IF NOT EXISTS records_forgotten AFTER DELETE ON records BEGIN
    DELETE FROM measurements WHERE record_seq = OLD.seq;
END;
INSERT INTO measurements SELECT {measured} FROM records AS r,
    json_each(r.steps) AS s, json_each(s.value, '$.measurements') AS m;
CREATE INDEX IF NOT EXISTS measurements_record ON measurements (record_seq);
CREATE INDEX IF NOT EXISTS measurements_ended ON measurements (ended_ms);
CREATE INDEX IF NOT EXISTS measurements_figures ON measurements (name, units, comparison,
    validators, station, value, failed, marginal, ended_ms);
)";

// A measurement's row, of record r's step s's measurement m.
inline constexpr const char *kMeasurementRow = R"(r.seq, r.station, r.fixture, r.board_id,
    r.result, r.ended_ms, json_extract(m.value, '$.name'),
    coalesce(json_extract(m.value, '$.units'), ''), json_extract(m.value, '$.comparison'),
    json_extract(m.value, '$.validators'),
    CASE WHEN json_type(m.value, '$.value') IN ('integer', 'real')
        THEN CAST(json_extract(m.value, '$.value') AS REAL) END,
    CASE WHEN json_extract(m.value, '$.outcome') = 'fail' THEN 1 ELSE 0 END,
    CASE WHEN json_extract(m.value, '$.marginal') THEN 1 ELSE 0 END)";

} // namespace lumaport::line
