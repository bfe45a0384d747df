// A `screen check` at work on one board: the picture taken from the
// fixture's source once it has settled, the check of it against the screen
// the board was sent (SentScreen), the limits the step changes applied in
// verdict's terms, and the fixture's stored grid read and written.
//
// Nothing here knows the port: the bench hands in the expected screen and
// the source, and turns what comes back into the step's result.
#pragma once

#include "picture/PictureCheck.h"
#include "sequence/Steps.h"
#include "video/FrameSource.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumaport::cli {

using PictureClock = std::function<std::chrono::steady_clock::time_point()>;

// The picture a check takes: the first frame that agrees with the frames
// before it for settleMs (picture::framesAgree()), within timeoutMs.
struct SettledPicture
{
    std::optional<video::Frame> frame;
    // Why there is none: "no picture from 'DESC' within 3000 ms", the
    // source's own message, or that the picture did not settle.
    QString failure;
    int frames = 0; // frames taken
};

// Takes frames from source (started) until they have agreed for settleMs, or
// timeoutMs have passed. now is the clock the waits are measured on; stopped,
// asked at least every kStopLookMs while it waits, ends the wait at once
// (failure "stopped").
SettledPicture settledPicture(video::FrameSource &source, int settleMs, int timeoutMs,
                              const PictureClock &now = &std::chrono::steady_clock::now,
                              const std::function<bool()> &stopped = {});
inline constexpr int kStopLookMs = 100;

// The check's options from the step's: its region, its stored grid, and the
// limits --limit changes where the check has a limit of its own.
picture::CheckOptions checkOptions(const ScreenCheck &check);

// Checks frame against expected as the step says: the check's own verdict,
// then each --limit applied to its measurement as a verdict validator (the
// limit of that kind replaced, or added), the measurements judged again and
// the result passed only when all of them pass. attempt is set on each
// measurement.
picture::CheckResult checkScreen(const QImage &frame, const sim::ChipScreen &expected,
                                 const ScreenCheck &check, int attempt = 1);

// A fixture's stored grid: a JSON file {"scaleX":..., "scaleY":...,
// "offsetX":..., "offsetY":...}, as `video look --save-calibration FILE` writes
// it. nullopt, and why in error, for a file that cannot be read or is not
// such an object (a scale of 0 or less).
std::optional<picture::GridFit> readCalibration(const QString &path, QString *error = nullptr);
// Writes it; false, and why in error, when the file cannot be written.
bool writeCalibration(const QString &path, const picture::GridFit &grid, QString *error = nullptr);

} // namespace lumaport::cli
