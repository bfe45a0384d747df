// The SQL of the line's PostgreSQL that PostgresLink sends: the schema, its
// upgrade from version 1, the insert of a batch and the record's JSON as a
// select builds it. No text of a record is ever part of it: a batch is the
// insert's one parameter.
#pragma once

namespace lumaport::line {

// Made under an advisory lock, so that two stations starting at once do not
// both make it. A new database is made at version 1 and upgraded from there
// as one of the previous release is: one way to the version written.
inline constexpr const char *kSchema = R"(
BEGIN;
SELECT pg_advisory_xact_lock(4800);
CREATE SCHEMA IF NOT EXISTS lumaport;
CREATE TABLE IF NOT EXISTS lumaport.schema_version (version integer NOT NULL);
INSERT INTO lumaport.schema_version (version)
    SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM lumaport.schema_version);
CREATE TABLE IF NOT EXISTS lumaport.records (
    id uuid PRIMARY KEY,
    station text NOT NULL,
    station_seq bigint NOT NULL,
    fixture text NOT NULL,
    board_id text NOT NULL,
    sequence_name text NOT NULL,
    sequence_sha256 text NOT NULL,
    version text NOT NULL,
    started_ms bigint NOT NULL,
    ended_ms bigint NOT NULL,
    started_at timestamptz GENERATED ALWAYS AS (to_timestamp(started_ms / 1000.0)) STORED,
    ended_at timestamptz GENERATED ALWAYS AS (to_timestamp(ended_ms / 1000.0)) STORED,
    result text NOT NULL,
    exit_status integer NOT NULL,
    failed_line integer,
    failed_step text NOT NULL,
    reason text NOT NULL,
    blocks_sent integer,
    steps jsonb NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS records_station_seq ON lumaport.records (station, station_seq);
CREATE INDEX IF NOT EXISTS records_ended ON lumaport.records (ended_ms);
CREATE INDEX IF NOT EXISTS records_board ON lumaport.records (board_id);
COMMIT;
)";

// From version 1 to 2, in place and in one transaction, under the lock the
// schema is made under: the board's operator and marginal flag (nothing for
// the records already there), and the measurements as rows of their own. A
// record of version 1 has none. Another station that migrated first leaves
// nothing to do (each part is made only when missing, the version moved on
// only from 1).
inline constexpr const char *kFrom1 = R"(
BEGIN;
SELECT pg_advisory_xact_lock(4800);
ALTER TABLE lumaport.records ADD COLUMN IF NOT EXISTS operator text NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS marginal boolean NOT NULL DEFAULT false;
CREATE TABLE IF NOT EXISTS lumaport.measurements (
    record_id uuid NOT NULL REFERENCES lumaport.records (id) ON DELETE CASCADE,
    ordinal integer NOT NULL,
    station text NOT NULL,
    step_line integer NOT NULL,
    attempt integer NOT NULL,
    name text NOT NULL,
    value double precision,
    value_text text,
    units text NOT NULL,
    outcome text NOT NULL,
    marginal boolean NOT NULL,
    comparison text,
    validators jsonb NOT NULL,
    reason text NOT NULL,
    ended_at timestamptz NOT NULL,
    PRIMARY KEY (record_id, ordinal)
);
CREATE INDEX IF NOT EXISTS measurements_name_ended ON lumaport.measurements (name, ended_at);
CREATE INDEX IF NOT EXISTS measurements_ended ON lumaport.measurements (ended_at);
UPDATE lumaport.schema_version SET version = 2 WHERE version = 1;
COMMIT;
)";

// From version 2 to 3, in place and in one transaction, under the same lock:
// the indexes the report counts from without reading the records' rows
// (each holds every column a figure needs, so the database reads the index
// alone), one in the order of the records' ends, for a window of time and
// the whole alike, one in the order of the boards, whose first and last
// records it finds without a sort. Nothing of a record changes. Another
// station that upgraded first leaves nothing to do.
inline constexpr const char *kFrom2 = R"(
BEGIN;
SELECT pg_advisory_xact_lock(4800);
CREATE INDEX IF NOT EXISTS records_report ON lumaport.records (ended_ms)
    INCLUDE (station, fixture, result, started_ms, board_id, failed_line, failed_step, reason);
CREATE INDEX IF NOT EXISTS records_board_report ON lumaport.records (board_id, started_ms)
    INCLUDE (result, station, fixture, ended_ms);
UPDATE lumaport.schema_version SET version = 3 WHERE version = 2;
COMMIT;
)";

// The records arrive as one JSON array, taken apart by the database: one
// parameter, whatever the batch's size, and no text of a record in the SQL.
// The measurements of the records taken go into their own rows in the same
// statement, numbered in the record's order (steps, then each step's).
inline constexpr const char *kInsert = R"(
WITH taken AS (
INSERT INTO lumaport.records (id, station, station_seq, fixture, board_id, sequence_name,
    sequence_sha256, version, started_ms, ended_ms, result, exit_status, failed_line,
    failed_step, reason, blocks_sent, steps, operator, marginal)
SELECT id, station, seq, fixture, "boardId", sequence, "sequenceSha256", version,
    "startedMs", "endedMs", result, status, "failedLine", "failedStep", reason,
    "blocksSent", steps, coalesce(operator, ''), coalesce(marginal, false)
FROM jsonb_to_recordset($1::jsonb) AS r(id uuid, station text, seq bigint, fixture text,
    "boardId" text, sequence text, "sequenceSha256" text, version text, "startedMs" bigint,
    "endedMs" bigint, result text, status integer, "failedLine" integer, "failedStep" text,
    reason text, "blocksSent" integer, steps jsonb, operator text, marginal boolean)
ON CONFLICT (id) DO NOTHING
RETURNING id, station, ended_ms, steps
)
INSERT INTO lumaport.measurements (record_id, ordinal, station, step_line, attempt, name,
    value, value_text, units, outcome, marginal, comparison, validators, reason, ended_at)
SELECT taken.id, row_number() OVER (PARTITION BY taken.id ORDER BY s.n, m.n),
    taken.station, (s.step->>'line')::integer, coalesce(mm.attempt, 1), mm.name,
    CASE WHEN jsonb_typeof(mm.value) = 'number' THEN (mm.value)::double precision END,
    CASE WHEN jsonb_typeof(mm.value) = 'string' THEN mm.value #>> '{}' END,
    coalesce(mm.units, ''), mm.outcome, coalesce(mm.marginal, false), mm.comparison,
    coalesce(mm.validators, '[]'::jsonb), coalesce(mm.reason, ''),
    to_timestamp(taken.ended_ms / 1000.0)
FROM taken
CROSS JOIN LATERAL jsonb_array_elements(taken.steps) WITH ORDINALITY AS s(step, n)
CROSS JOIN LATERAL jsonb_array_elements(coalesce(s.step->'measurements', '[]'::jsonb))
    WITH ORDINALITY AS m(measurement, n)
CROSS JOIN LATERAL jsonb_to_record(m.measurement) AS mm(name text, value jsonb, units text,
    attempt integer, comparison text, validators jsonb, outcome text, marginal boolean,
    reason text)
ON CONFLICT DO NOTHING
)";

inline constexpr const char *kRecordJson = R"(jsonb_build_object('id', id, 'seq', station_seq,
    'station', station, 'fixture', fixture, 'boardId', board_id, 'sequence', sequence_name,
    'sequenceSha256', sequence_sha256, 'version', version, 'startedMs', started_ms,
    'endedMs', ended_ms, 'result', result, 'status', exit_status, 'failedLine', failed_line,
    'failedStep', failed_step, 'reason', reason, 'blocksSent', blocks_sent, 'steps', steps,
    'operator', operator, 'marginal', marginal)::text)";

// A database of version 1 read as it stands (a link that only reads does
// not migrate): no operator, nothing marginal.
inline constexpr const char *kRecordJsonV1 = R"(jsonb_build_object('id', id, 'seq', station_seq,
    'station', station, 'fixture', fixture, 'boardId', board_id, 'sequence', sequence_name,
    'sequenceSha256', sequence_sha256, 'version', version, 'startedMs', started_ms,
    'endedMs', ended_ms, 'result', result, 'status', exit_status, 'failedLine', failed_line,
    'failedStep', failed_step, 'reason', reason, 'blocksSent', blocks_sent, 'steps', steps)::text)";

} // namespace lumaport::line
