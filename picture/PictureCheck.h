// The picture check: one frame from a grabber against the screen the model
// says the chip shows (screen/ChipScreen.h), cell by cell.
//
// The frame may be any size (720 x 576, 640 x 480, ...), grey or colour
// (taken as grey), with both fields of an interlaced picture woven in it.
// The check finds the chip's character grid in the frame (its scale and
// offset), from the expected picture itself: the rows' and columns' profiles
// of the frame are matched against the expected picture's, coarse to fine,
// so no reference picture is kept and a font change moves the expectation by
// itself; a fixture's stored calibration (CheckOptions::calibration) skips
// the search. It then straightens each line's jitter against the expected
// line, fits the black and white levels and the blur of the analog path to
// the expected picture, reads the lines per field from the grid's vertical
// scale, and compares every cell: a similarity of the frame's samples to
// the expected ones (1: alike, 0 or below: a chip pixel differs) over
// windows of half a pixel row and strips down the cell, the cell's being
// its worst window's, so that one missing pixel row of a glyph or a stuck
// column shows.
//
// What it finds it states as verdict measurements (verdict/Measurement.h),
// each judged against its limit and marginal band (CheckLimits, defaults in
// docs/picture.md): grid_offset_x, grid_offset_y (px), grid_scale_x,
// grid_scale_y, black_level, white_level, contrast, lines_per_field,
// worst_cell_similarity, cells_differing. The check fails when one of them
// fails, and its reason names the cells that differ (row, column, the
// character expected).
#pragma once

#include "screen/ChipScreen.h"
#include "verdict/Measurement.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumaport::picture {

// Where the chip's grid lies in a frame: frame pixels per chip pixel, and the
// frame position of cell 0,0's top left corner.
struct GridFit
{
    double scaleX = 0, scaleY = 0;
    double offsetX = 0, offsetY = 0;

    friend bool operator==(const GridFit &, const GridFit &) = default;
};

// The cells the check looks at. Each list that is not empty limits the check
// (a cell must be in every list given: rows 0..2 and columns 4..9 are a
// rectangle); a cell in any skip list is left out. Columns and rows count
// from 0, a cell is (column, row). Empty lists: every cell of the screen.
struct CellRegion
{
    std::vector<int> rows, columns;
    std::vector<QPoint> cells;
    std::vector<int> skipRows, skipColumns;
    std::vector<QPoint> skipCells;

    bool includes(int column, int row) const;
    bool everything() const;
};

// The limits each measurement is judged against; defaults in docs/picture.md.
// A measurement outside its marginal band passes, marked marginal.
struct CheckLimits
{
    // The grid's offset from where the frame's nominal geometry puts it, in
    // frame pixels (x) and lines (y): |offset| at most this.
    double offsetX = 24, offsetXMarginal = 12;
    double offsetY = 12, offsetYMarginal = 6;
    // The grid's scale against the frame's nominal one (frame width over the
    // field's width, frame height over the field's lines): within this
    // fraction.
    double scale = 0.04, scaleMarginal = 0.02;
    // Levels in 8-bit units.
    double blackMax = 80, blackMarginalMax = 50;
    double whiteMin = 100, whiteMarginalMin = 150;
    double contrastMin = 60, contrastMarginalMin = 100;
    // Lines per field: within this of the expected standard's 288 or 240.
    double linesTolerance = 4;
    // A cell differs below this similarity.
    double similarityMin = 0.45, similarityMarginalMin = 0.65;
    // How many cells may differ.
    double cellsDifferingMax = 0;
};

struct CheckOptions
{
    CheckLimits limits;
    // A fixture's stored calibration: the grid is taken as it says, no search.
    std::optional<GridFit> calibration;
    CellRegion region;
};

struct CellDiff
{
    int row = 0, column = 0;
    std::uint8_t expected = 0; // the character expected (0 and not written: an empty cell)
    bool written = false;      // false: the cell is expected empty
    double similarity = 0;
};

// Where a check's grid came from: searched for in the frame, a fixture's
// stored calibration, or (the caller's word, given as the calibration) the
// grid the fixture's previous check found.
enum class GridFrom
{
    Searched,
    Calibration,
    Remembered,
};

struct CheckResult
{
    bool gridFound = false; // false: no grid (reason says why), nothing else measured
    GridFit grid;
    GridFrom gridFrom = GridFrom::Searched;
    double black = 0, white = 0;
    int linesPerField = 0;
    double worstSimilarity = 1;
    std::vector<CellDiff> differing;                     // worst first
    std::vector<lumaport::verdict::Judged> measurements; // grid_offset_x/y, grid_scale_x/y,
                                                         // black_level, white_level, contrast,
                                                         // lines_per_field, worst_cell_similarity,
                                                         // cells_differing
    bool passed = false;
    QString reason; // why it failed: the measurements that failed, the cells that differ
    // The blur (sigma, in frame pixels) the levels were fitted with, for the
    // expected picture at the frame's scale.
    double blur = 0;
};

// Checks frame against expected. A frame without a picture (null, or too
// small to hold the field) fails with that as its reason, as does a frame
// whose profiles do not match the expected ones ("the chip's grid is not in
// the picture"). The grid is found from the whole expected picture; the
// region limits the comparison only. An expected screen without ink (blank,
// or every cell empty) fails as "the grid cannot be found without a
// calibration" unless a calibration gives the grid; then, as for a region
// without ink, the white level and the contrast cannot be measured and are
// left out, and every cell must show the black of its ground.
CheckResult checkPicture(const QImage &frame, const lumaport::sim::ChipScreen &expected,
                         const CheckOptions &options);

// The field's nominal grid in a frame of size: the field across the width,
// its lines down the height, the cells where the model puts them.
GridFit nominalGrid(const lumaport::sim::ChipScreen &screen, QSize frameSize);

// How much two consecutive frames differ (0: alike): the largest difference
// of the mean grey level of 16 x 16 blocks, so that noise and jitter average
// out and one character drawn still shows; 255 for frames of different sizes
// and for a null frame.
double frameDifference(const QImage &a, const QImage &b);
// True when a and b differ by less than noise and jitter explain (24
// levels in a block): the chip has finished drawing.
bool framesAgree(const QImage &a, const QImage &b);

struct Evidence
{
    QImage captured;   // the frame as grey
    QImage expected;   // the expected picture at the frame's scale, position and levels (grey)
    QImage difference; // |captured - expected|, the differing cells outlined in red (RGB32)
};
// The three pictures of a check's result. Without a grid the expected
// picture and the difference are the nominal grid's.
Evidence evidencePictures(const QImage &frame, const lumaport::sim::ChipScreen &expected,
                          const CheckResult &result);

} // namespace lumaport::picture
