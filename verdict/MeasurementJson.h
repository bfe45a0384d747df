// A judged measurement as JSON: the shape a board's record carries (numbers
// as numbers, the validators as data), and the artifacts of the OCP test and
// validation output that a step's measurement becomes.
//
// The record's shape, one object a measurement:
//
//   {"name": "reply_ms", "value": 61, "units": "ms", "attempt": 1,
//    "comparison": "LE",
//    "validators": [{"kind": "max", "value": 50}, {"kind": "marginal-max", "value": 20}],
//    "outcome": "fail", "marginal": false,
//    "reason": "reply_ms 61 ms is above the maximum 50 ms"}
//
// A validator's kind is its option's name ("min", "above", "equals" with a
// "tolerance" when it has one, "matches" with the expression as written,
// "one-of" with an array); "value" is null for no value, "units" and
// "reason" are left out when empty, "comparison" when the validators judge a
// text.
#pragma once

#include "Measurement.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace lumaport::verdict {

QJsonObject toJson(const Judged &judged);

// Reads what toJson() wrote; nullopt, and why in error, for a field missing
// or of the wrong type, a kind that is none of ours, or a comparison that is
// not the validators' own. A Matches validator's expression is compiled again
// (judge() needs it); one that no longer compiles is refused.
std::optional<Judged> judgedFromJson(const QJsonObject &json, QString *error = nullptr);

// The OCP artifacts of one judged measurement in step stepId, each the
// content of a line's "testStepArtifact" (the writer of the lines adds
// sequenceNumber and timestamp):
// - {"testStepId", "measurement": {"name", "value", "unit", "validators",
//   "metadata"}} when it has a value (OCP's measurement must have one);
// - {"testStepId", "diagnosis": {"verdict", "type", "message"}} when it
//   failed (FAIL, "<name>-fail") or passed as marginal (PASS,
//   "<name>-marginal"), the message its reason.
// Validators, by kind: min GREATER_THAN_OR_EQUAL, max LESS_THAN_OR_EQUAL,
// above GREATER_THAN, below LESS_THAN, equals EQUAL (a number with a
// tolerance: GREATER_THAN_OR_EQUAL and LESS_THAN_OR_EQUAL at its edges),
// matches REGEX_MATCH, one-of IN_SET (an array). OCP has no marginal band:
// the band, whether the value lay outside it and the attempt go in the
// measurement's metadata, and a marginal pass gets its diagnosis.
QList<QJsonObject> ocpStepArtifacts(const Judged &judged, const QString &stepId);

} // namespace lumaport::verdict
