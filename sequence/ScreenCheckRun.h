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
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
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

// The grid a fixture's last search found, for its next checks: a grabber
// does not move between boards, and the search is most of a check's time.
// It holds for the source it was found in and frames of the size it was
// found in; another source or size has none. Kept by what owns the
// fixture's picture (its station, or a run's bench), one a fixture; its
// boards' threads may share it.
class RememberedGrid
{
public:
    // The grid kept for source at frames of size; nullopt when there is none.
    std::optional<picture::GridFit> recall(const QString &source, QSize frame) const;
    // Keeps grid for source at frames of size, over any kept before.
    void keep(const QString &source, QSize frame, const picture::GridFit &grid);
    // How many grids were kept: each is a search's.
    int kept() const;

private:
    mutable std::mutex m_mutex;
    QString m_source;
    QSize m_frame;
    std::optional<picture::GridFit> m_grid;
    int m_kept = 0;
};

// Checks frame against expected as the step says: the check's own verdict,
// then each --limit applied to its measurement as a verdict validator (the
// limit of that kind replaced, or added), the measurements judged again and
// the result passed only when all of them pass. attempt is set on each
// measurement.
//
// With remembered (and no stored calibration, which always wins), the grid
// kept for source is tried first; the check passes with it only when every
// cell and measurement passes there. Anything else (a grabber moved, a
// board that fails) is checked again with the grid searched for, and that
// check is the result: a remembered grid never fails a board, nor passes
// one the search would fail for its cells. A searched grid whose own
// measurements (offsets, scales, lines per field) pass is kept for the next
// check. gridFrom says which grid the result is the check of.
picture::CheckResult checkScreen(const QImage &frame, const sim::ChipScreen &expected,
                                 const ScreenCheck &check, int attempt = 1,
                                 RememberedGrid *remembered = nullptr, const QString &source = {});

// A fixture's stored grid: a JSON file {"scaleX":..., "scaleY":...,
// "offsetX":..., "offsetY":...}, as `video look --save-calibration FILE` writes
// it. nullopt, and why in error, for a file that cannot be read or is not
// such an object (a scale of 0 or less).
std::optional<picture::GridFit> readCalibration(const QString &path, QString *error = nullptr);
// Writes it; false, and why in error, when the file cannot be written.
bool writeCalibration(const QString &path, const picture::GridFit &grid, QString *error = nullptr);

} // namespace lumaport::cli
