// How a step went, and how lumaport-cli tells it: the exit status a result
// ends the program with, the JSON line --json prints for it and the stderr
// line that names a step that failed. Pure functions of the result and the
// stop signal caught, no port.
#pragma once

#include "base/Outcome.h"
#include "sequence/PictureShelf.h"
#include "sequence/Steps.h"
#include "verdict/Measurement.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstddef>
#include <string>
#include <vector>

namespace lumaport::cli {

// How one step went.
struct StepResult
{
    Outcome outcome;
    bool timedOut = false; // waited the whole --timeout without --until's text
    std::size_t sent = 0;
    QByteArray received;
    qint64 ms = 0;
    // The step's verdict (--expect, --measure ...), judged once the awaited
    // text came: each measurement with its validators and judgement.
    std::vector<verdict::Judged> measurements;
    // The reply came but a measurement failed: the step failed for it (not
    // a timeout, not the port); the first failing measurement's reason.
    bool rejected = false;
    std::string rejection;
    // A screen check's evidence, when it kept it (every failed check, every
    // check with --keep-pictures): the files, named as a record names them.
    std::vector<StepPicture> pictures;
    // A screen check's grid: "searched", "calibration" (stored) or
    // "remembered" (the fixture's last check's); empty for other steps.
    QString grid;
    int attempt = 1; // 1 for the first try; --retries tries again
    // The tries before this one, first first, when --retries tried again.
    std::vector<StepResult> earlier;
};

// The exit status for a result: 128 + N after signal N, 4 for a wait that
// timed out, 2 for input refused before sending, 1 for a failed port or a
// reply that failed its verdict, 0 done.
int exitStatusFor(const StepResult &result);
int exitStatusFor(const Outcome &outcome);

// --json's "result": "ok", "failed" (a reply that failed its verdict too),
// "timeout" or "interrupted".
std::string jsonResult(const StepResult &result);

// --json's object for a step, one line with its line break: line (in a
// sequence file), step, sent, received, reply, result, reason (of a failure),
// ms; and, when the step judges its reply, measurements (verdict's JSON, see
// verdict/MeasurementJson.h); when it was tried again, attempt and earlier
// (each try before, as its own object without step and line); pictures, the
// files a screen check kept ({"kind", "file", "sha256"}); grid, where a
// screen check's grid came from.
std::string jsonLine(const Step &step, const StepResult &result);
// The same object, for a caller that adds to it.
QJsonObject jsonObject(const Step &step, const StepResult &result);
// An object as one line with its line break.
std::string jsonText(const QJsonObject &object);

// Why the port did not open, on one line: the window's words (the "\n\r"
// between its sentences a space) and the system's reason.
//   COM port is busy or absent. Try other port. open /dev/ttyUSB7: No such file or directory
std::string portFailedText(const Outcome &outcome);

// What ended a wait without its text: no "OK" within 300 ms.
std::string timedOutText(const Step &step);

// Why a step failed: the text its wait awaited and did not get, the
// measurement that failed, or the outcome's reason.
std::string stepFailureText(const Step &step, const StepResult &result);

// Whether --retries tries a step with this result again: its wait timed out
// or its reply failed; a failed port, a refusal or a signal ends the step.
bool worthRetrying(const StepResult &result);

// Why a step of a run failed: its line, the step, the reason, the pictures
// a screen check kept, and how many of the steps were done, as printed on
// stderr after the program's name.
std::string failedStepText(const Step &step, const StepResult &result, std::size_t done,
                           std::size_t total);

} // namespace lumaport::cli
