// A board's record as the OCP test and validation output: one test run of
// JSON lines, each with its sequenceNumber (from 0, one after the other) and
// timestamp, for the tools built to read that format.
//
// The run's lines, in order:
// - {"schemaVersion": {"major": 2, "minor": 0}};
// - testRunArtifact testRunStart: the sequence's name, the program's
//   version, the station, fixture, operator and sequence's hash as
//   parameters, the board's id as the device under test;
// - for each step, in its own testStepId ("step-1", "step-2" ...):
//   testStepStart (the step as written), a log for each attempt tried again
//   (WARNING, why it failed), its measurements and their diagnoses as
//   verdict::ocpStepArtifacts() makes them, a diagnosis for a step that
//   failed with no measurement failing (its outcome and reason), and
//   testStepEnd (COMPLETE; ERROR for a step interrupted);
// - an error (testRunArtifact) for a board that failed in no step (its
//   reason), then testRunEnd: PASS for a board counted as passed, FAIL for
//   one counted as failed (failed, timed out, refused), NOT_APPLICABLE with
//   status ERROR for one stopped, or of a result word this program lacks.
//
// The record keeps each step's time, not when it began: a step's timestamp
// is the board's start plus the times of the steps and attempts before it,
// never past the board's end.
#pragma once

#include "line/BoardRecord.h"

#include <QJsonObject>
#include <QList>

namespace lumaport::line {

QList<QJsonObject> ocpRun(const BoardRecord &record);

} // namespace lumaport::line
