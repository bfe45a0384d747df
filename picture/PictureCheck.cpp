// The check, in the order it goes: the frame as grey, the grid from the
// profiles, the frame resampled onto the chip's pixels (two samples a chip
// pixel each way) with each line's jitter straightened, the levels and the
// blur fitted, every cell compared, the measurements judged.
#include "PictureCheck.h"

#include "ChipRaster.h"
#include "screen/ScreenImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace lumaport::picture {

namespace {

using verdict::Judged;
using verdict::Validator;

// Samples per chip pixel, each way, in the resampled picture.
constexpr int kSub = 2;
// The widest jitter straightened, in frame pixels, and its step.
constexpr double kMaxJitter = 6.0;
constexpr double kJitterStep = 0.5;
// A line whose best shift matches at least this well says its own jitter.
constexpr double kTrustedMatch = 0.8;
// The search's range of scales about the nominal one: wide enough for a
// grabber's scaler and for the other standard's field (0.83 and 1.2).
constexpr double kScaleLow = 0.78, kScaleHigh = 1.28;
// Below this correlation of the profiles there is no grid in the frame.
constexpr double kMinProfileMatch = 0.35;
// The difference a window may show on average and still be alike, as a
// fraction of the contrast: noise, jitter and blur stay well within it, one
// chip pixel that differs goes beyond it.
constexpr double kTolerance = 0.4;
// The blurs (sigma, in samples) the levels are fitted with.
constexpr std::array kBlurs{0.0, 0.5, 0.8, 1.1, 1.5, 2.0, 2.6, 3.3, 4.2};

struct Grey
{
    int width = 0, height = 0;
    std::vector<float> px;
    float at(int x, int y) const
    {
        return px[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

Grey greyOf(const QImage &frame)
{
    const QImage grey = frame.format() == QImage::Format_Grayscale8
                            ? frame
                            : frame.convertToFormat(QImage::Format_Grayscale8);
    Grey out;
    out.width = grey.width();
    out.height = grey.height();
    out.px.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const uchar *line = grey.constScanLine(y);
        float *to = out.px.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x)
            to[x] = line[x];
    }
    return out;
}

// Normalised correlation of a and b (equal lengths); 0 when either is flat.
double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const std::size_t n = a.size();
    double sa = 0, sb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sa += a[i];
        sb += b[i];
    }
    const double ma = sa / double(n), mb = sb / double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    return aa > 1e-12 && bb > 1e-12 ? ab / std::sqrt(aa * bb) : 0;
}

// A profile over chip pixels, as frame pixels of a scale and an offset see
// it: each frame pixel the mean over the chip pixels it covers.
class Profile
{
public:
    explicit Profile(std::vector<double> values) : m_values(std::move(values))
    {
        m_prefix.resize(m_values.size() + 1);
        for (std::size_t i = 0; i < m_values.size(); ++i)
            m_prefix[i + 1] = m_prefix[i] + m_values[i];
    }
    double integral(double u) const
    {
        const double n = double(m_values.size());
        u = std::clamp(u, 0.0, n);
        const auto i = std::min(std::size_t(u), m_values.size() - 1);
        return m_prefix[i] + (u - double(i)) * m_values[i];
    }
    // Frame pixels 0..count-1, chip 0 at offset, scale frame pixels a chip pixel.
    void seen(double scale, double offset, std::vector<double> &out) const
    {
        for (std::size_t k = 0; k < out.size(); ++k) {
            const double a = (double(k) - offset) / scale;
            const double b = (double(k) + 1 - offset) / scale;
            out[k] = (integral(b) - integral(a)) * scale;
        }
    }
    bool flat() const
    {
        return std::all_of(m_values.begin(), m_values.end(),
                           [&](double v) { return v == m_values.front(); });
    }

private:
    std::vector<double> m_values;
    std::vector<double> m_prefix;
};

struct AxisFit
{
    double scale = 0, offset = 0, match = -1;
};

// Where a profile's ink begins and ends: the first and last place it rises
// a tenth of the way from its ground (its lowest twentieth: most of a
// profile may be ink) to its peak; nullopt for a flat one.
std::optional<std::pair<double, double>> inkSpan(const std::vector<double> &profile)
{
    std::vector<double> sorted = profile;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 20),
                     sorted.end());
    const double ground = sorted[sorted.size() / 20];
    const double peak = *std::max_element(profile.begin(), profile.end());
    if (peak - ground < 1e-6)
        return std::nullopt;
    const double threshold = ground + 0.1 * (peak - ground);
    std::size_t first = 0, last = profile.size() - 1;
    while (first < last && profile[first] < threshold)
        ++first;
    while (last > first && profile[last] < threshold)
        --last;
    return std::pair<double, double>(double(first), double(last) + 1);
}

// The scale and offset (frame position of chip pixel 0) that best match
// expected's profile to the frame's. Candidates: the ink's span in both, and
// the best few of every scale and offset the frame allows on profiles of a
// quarter the resolution; each is refined coarse to fine, and the best
// match wins. A profile of repeating text matches itself shifted by a cell
// nearly as well, so the search must not trust one guess.
AxisFit fitAxis(const Profile &expected, const std::vector<double> &expectedValues,
                const std::vector<double> &frame, double nominal)
{
    std::vector<double> seen(frame.size());
    auto matchAt = [&](double scale, double offset) {
        expected.seen(scale, offset, seen);
        return correlation(seen, frame);
    };
    auto refine = [&](AxisFit fit, double scaleStep, double offsetStep, int scaleSteps,
                      int offsetSteps) {
        const AxisFit around = fit;
        for (int i = -scaleSteps; i <= scaleSteps; ++i)
            for (int j = -offsetSteps; j <= offsetSteps; ++j) {
                const double scale = around.scale * (1 + i * scaleStep);
                const double offset = around.offset + j * offsetStep;
                const double match = matchAt(scale, offset);
                if (match > fit.match)
                    fit = {scale, offset, match};
            }
        return fit;
    };
    std::vector<AxisFit> candidates;
    const auto want = inkSpan(expectedValues);
    const auto got = inkSpan(frame);
    if (want && got) {
        const double scale = std::clamp((got->second - got->first) / (want->second - want->first),
                                        nominal * kScaleLow, nominal * kScaleHigh);
        const double offset =
            (got->first + got->second) / 2 - scale * (want->first + want->second) / 2;
        candidates.push_back({scale, offset, matchAt(scale, offset)});
    }
    {
        constexpr int kBin = 4;
        std::vector<double> binned(frame.size() / kBin, 0.0);
        for (std::size_t k = 0; k < binned.size(); ++k)
            for (int b = 0; b < kBin; ++b)
                binned[k] += frame[k * kBin + std::size_t(b)] / kBin;
        std::vector<double> seenBinned(binned.size());
        std::vector<AxisFit> coarse;
        const double range = double(frame.size()) / 3;
        for (double f = kScaleLow; f <= kScaleHigh + 1e-9; f += 0.01)
            for (double offset = -range; offset <= range; offset += kBin / 2.0) {
                const double scale = nominal * f;
                expected.seen(scale / kBin, offset / kBin, seenBinned);
                coarse.push_back({scale, offset, correlation(seenBinned, binned)});
            }
        std::sort(coarse.begin(), coarse.end(),
                  [](const AxisFit &a, const AxisFit &b) { return a.match > b.match; });
        std::vector<AxisFit> distinct;
        for (const AxisFit &fit : coarse) {
            if (distinct.size() == 4)
                break;
            const bool near = std::any_of(distinct.begin(), distinct.end(), [&](const AxisFit &d) {
                return std::abs(d.offset - fit.offset) < 6 &&
                       std::abs(d.scale / fit.scale - 1) < 0.02;
            });
            if (!near)
                distinct.push_back(fit);
        }
        candidates.insert(candidates.end(), distinct.begin(), distinct.end());
    }
    AxisFit best;
    for (AxisFit fit : candidates) {
        fit.match = matchAt(fit.scale, fit.offset);
        fit = refine(fit, 0.004, 1.0, 3, 6);
        fit = refine(fit, 0.001, 0.25, 3, 4);
        fit = refine(fit, 0.0003, 0.1, 3, 3);
        fit = refine(fit, 0.0001, 0.03, 2, 3);
        if (fit.match > best.match)
            best = fit;
    }
    return best;
}

// The ink of the cells region includes, the rest ground: what the search matches.
std::vector<float> includedInk(const ChipRaster &raster, const sim::ChipScreen &screen,
                               const CellRegion &region, bool &anyInk)
{
    std::vector<float> ink(raster.ink.size(), 0.0f);
    anyInk = false;
    for (int r = 0; r < screen.rows(); ++r)
        for (int c = 0; c < screen.columns(); ++c) {
            if (!region.includes(c, r))
                continue;
            for (int py = 0; py < ChipFont::kCharHeight; ++py)
                for (int px = 0; px < ChipFont::kCharWidth; ++px) {
                    const int x = raster.cellOrigin.x() + c * ChipFont::kCharWidth + px;
                    const int y = raster.cellOrigin.y() + r * ChipFont::kCharHeight + py;
                    if (x >= raster.width || y >= raster.height)
                        continue;
                    const float v = raster.at(x, y);
                    ink[std::size_t(y) * std::size_t(raster.width) + std::size_t(x)] = v;
                    anyInk = anyInk || v > 0;
                }
        }
    return ink;
}

struct Placement
{
    bool found = false;
    double scaleX = 0, scaleY = 0;
    double fieldX = 0, fieldY = 0; // frame position of chip pixel 0,0 (the field's corner)
    QString why;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

Placement searchGrid(const Grey &frame, const ChipRaster &raster, const std::vector<float> &ink,
                     const GridFit &nominal)
{
    Placement out;
    // Rows first: a stuck column adds the same to every row, which the
    // correlation does not see.
    std::vector<double> rowsExpected(std::size_t(raster.height), 0.0);
    int firstInk = raster.height, lastInk = -1;
    for (int y = 0; y < raster.height; ++y) {
        double sum = 0;
        for (int x = 0; x < raster.width; ++x)
            sum += ink[std::size_t(y) * std::size_t(raster.width) + std::size_t(x)];
        rowsExpected[std::size_t(y)] = sum / raster.width;
        if (sum > 0) {
            firstInk = std::min(firstInk, y);
            lastInk = y;
        }
    }
    std::vector<double> rowsFrame(std::size_t(frame.height), 0.0);
    for (int y = 0; y < frame.height; ++y) {
        double sum = 0;
        for (int x = 0; x < frame.width; ++x)
            sum += frame.at(x, y);
        rowsFrame[std::size_t(y)] = sum / frame.width;
    }
    const AxisFit rows = fitAxis(Profile(rowsExpected), rowsExpected, rowsFrame, nominal.scaleY);
    if (rows.match < kMinProfileMatch) {
        out.why = QStringLiteral("the chip's grid is not in the picture (its rows match %1)")
                      .arg(rows.match, 0, 'f', 2);
        return out;
    }
    double scaleY = rows.scale, fieldY = rows.offset;
    // Woven fields put a scan line on whole frame lines.
    // Woven fields put a scan line on whole frame lines: the best whole
    // line at the whole scale.
    if (std::abs(scaleY - std::round(scaleY)) < 0.03 * scaleY && std::round(scaleY) >= 1) {
        scaleY = std::round(scaleY);
        const Profile profile(rowsExpected);
        std::vector<double> seen(rowsFrame.size());
        double bestMatch = -2;
        const double around = std::round(fieldY);
        for (int j = -8; j <= 8; ++j) {
            profile.seen(scaleY, around + j, seen);
            const double match = correlation(seen, rowsFrame);
            if (match > bestMatch) {
                bestMatch = match;
                fieldY = around + j;
            }
        }
    }

    // Columns over the lines of the expected ink; a column bright on the
    // lines where nothing is expected (a stuck column) is left out.
    std::vector<double> columnsExpected(std::size_t(raster.width), 0.0);
    for (int y = firstInk; y <= lastInk; ++y)
        for (int x = 0; x < raster.width; ++x)
            columnsExpected[std::size_t(x)] +=
                ink[std::size_t(y) * std::size_t(raster.width) + std::size_t(x)];
    std::vector<double> inBand(std::size_t(frame.width), 0.0),
        outBand(std::size_t(frame.width), 0.0);
    int inLines = 0, outLines = 0;
    for (int y = 0; y < frame.height; ++y) {
        const double v = (y + 0.5 - fieldY) / scaleY;
        const bool in = v >= firstInk && v < lastInk + 1;
        const bool clear = v < firstInk - 2 || v >= lastInk + 3;
        if (!in && !clear)
            continue;
        std::vector<double> &to = in ? inBand : outBand;
        (in ? inLines : outLines) += 1;
        for (int x = 0; x < frame.width; ++x)
            to[std::size_t(x)] += frame.at(x, y);
    }
    if (inLines == 0) {
        out.why = QStringLiteral("the chip's rows fall outside the picture");
        return out;
    }
    for (double &v : inBand)
        v /= inLines;
    if (outLines >= 8) {
        for (double &v : outBand)
            v /= outLines;
        const double ground = median(outBand);
        const double typical = median(inBand);
        for (int x = 0; x < frame.width; ++x)
            if (outBand[std::size_t(x)] - ground > 10)
                inBand[std::size_t(x)] = typical;
    }
    const AxisFit columns =
        fitAxis(Profile(columnsExpected), columnsExpected, inBand, nominal.scaleX);
    if (columns.match < kMinProfileMatch) {
        out.why = QStringLiteral("the chip's grid is not in the picture (its columns match %1)")
                      .arg(columns.match, 0, 'f', 2);
        return out;
    }
    out.found = true;
    out.scaleX = columns.scale;
    out.fieldX = columns.offset;
    out.scaleY = scaleY;
    out.fieldY = fieldY;
    return out;
}

// The frame resampled onto the cells: kSub samples a chip pixel each way.
struct Samples
{
    int width = 0, height = 0;
    std::vector<float> frame;    // the frame's level
    std::vector<float> expected; // the expected ink, 0..1
    std::vector<uchar> weight;   // 1: a sample of an included cell inside the frame
    std::size_t index(int i, int j) const
    {
        return std::size_t(j) * std::size_t(width) + std::size_t(i);
    }
};

// Frame line y (fractional: between lines), interpolated.
void frameLine(const Grey &frame, double y, std::vector<double> &out)
{
    const double fy = std::clamp(y - 0.5, 0.0, double(frame.height - 1));
    const int y0 = int(fy);
    const int y1 = std::min(y0 + 1, frame.height - 1);
    const double t = fy - y0;
    for (int x = 0; x < frame.width; ++x)
        out[std::size_t(x)] = (1 - t) * frame.at(x, y0) + t * frame.at(x, y1);
}

double sampleLine(const std::vector<double> &line, double x)
{
    const double fx = std::clamp(x - 0.5, 0.0, double(line.size() - 1));
    const auto x0 = std::size_t(fx);
    const std::size_t x1 = std::min(x0 + 1, line.size() - 1);
    const double t = fx - double(x0);
    return (1 - t) * line[x0] + t * line[x1];
}

void blurRow(const float *in, float *out, int n, double sigma)
{
    if (sigma < 0.05) {
        std::copy(in, in + n, out);
        return;
    }
    const int radius = int(std::ceil(3 * sigma));
    double kernel[64];
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (int i = 0; i < 2 * radius + 1; ++i)
        kernel[i] /= sum;
    for (int k = 0; k < n; ++k) {
        double v = 0;
        for (int i = -radius; i <= radius; ++i)
            v += kernel[i + radius] * in[std::clamp(k + i, 0, n - 1)];
        out[k] = float(v);
    }
}

// The frame's samples over the cells. The pixel rows of cells in ignored
// (columns x the grid's pixel rows, true: ignore) do not take part in
// finding a line's jitter.
Samples resample(const Grey &frame, const ChipRaster &raster, const sim::ChipScreen &screen,
                 const CellRegion &region, const Placement &at, const std::vector<bool> &ignored)
{
    Samples s;
    s.width = screen.columns() * ChipFont::kCharWidth * kSub;
    s.height = screen.rows() * ChipFont::kCharHeight * kSub;
    const std::size_t n = std::size_t(s.width) * std::size_t(s.height);
    s.frame.assign(n, 0.0f);
    s.expected.assign(n, 0.0f);
    s.weight.assign(n, 0);
    const QPoint origin = raster.cellOrigin;
    std::vector<double> xs(std::size_t(s.width));
    for (int i = 0; i < s.width; ++i)
        xs[std::size_t(i)] = at.fieldX + at.scaleX * (origin.x() + (i + 0.5) / kSub);
    for (int j = 0; j < s.height; ++j) {
        const int cy = origin.y() + j / kSub;
        for (int i = 0; i < s.width; ++i) {
            const int cx = origin.x() + i / kSub;
            if (cx < raster.width && cy < raster.height)
                s.expected[s.index(i, j)] = raster.at(cx, cy);
            const double fx = xs[std::size_t(i)];
            const double fy = at.fieldY + at.scaleY * (origin.y() + (j + 0.5) / kSub);
            const bool inside = fx >= 0 && fx < frame.width && fy >= 0 && fy < frame.height;
            const int c = i / (ChipFont::kCharWidth * kSub), r = j / (ChipFont::kCharHeight * kSub);
            s.weight[s.index(i, j)] = inside && region.includes(c, r) ? 1 : 0;
        }
    }

    // Each line's jitter: the shift that best matches the line to the
    // expected one, found on the line's included samples. A line that
    // matches badly at any shift (its ink is not the expected ink: a wrong
    // character, a missing glyph row) takes the median shift of the lines
    // of its field that match well, so that it is compared where it should
    // be rather than where it fits best.
    std::vector<double> shifts(std::size_t(s.height), 0.0);
    std::vector<bool> trusted(std::size_t(s.height), false);
    std::vector<double> line(std::size_t(frame.width));
    std::vector<float> guess(std::size_t(s.width));
    std::vector<double> a, b;
    for (int j = 0; j < s.height; ++j) {
        const double fy = at.fieldY + at.scaleY * (origin.y() + (j + 0.5) / kSub);
        frameLine(frame, fy, line);
        blurRow(&s.expected[s.index(0, j)], guess.data(), s.width, 1.0);
        a.clear();
        std::vector<int> used;
        const int row = j / kSub;
        for (int i = 0; i < s.width; ++i)
            if (s.weight[s.index(i, j)] &&
                (ignored.empty() || !ignored[std::size_t(row * screen.columns() +
                                                         i / (ChipFont::kCharWidth * kSub))])) {
                used.push_back(i);
                a.push_back(guess[std::size_t(i)]);
            }
        double shift = 0;
        const bool edges =
            !a.empty() &&
            *std::max_element(a.begin(), a.end()) - *std::min_element(a.begin(), a.end()) > 0.2;
        if (edges) {
            const int steps = int(kMaxJitter / kJitterStep);
            std::vector<double> match(std::size_t(2 * steps + 1));
            b.resize(a.size());
            for (int k = -steps; k <= steps; ++k) {
                for (std::size_t u = 0; u < used.size(); ++u)
                    b[u] = sampleLine(line, xs[std::size_t(used[u])] + k * kJitterStep);
                match[std::size_t(k + steps)] = correlation(a, b);
            }
            const auto best =
                std::size_t(std::max_element(match.begin(), match.end()) - match.begin());
            shift = (double(best) - steps) * kJitterStep;
            // Finer about the best step: the parabola through three
            // shifts a quarter step apart.
            const double fine = kJitterStep / 4;
            std::array<double, 3> around{};
            for (int k = -1; k <= 1; ++k) {
                for (std::size_t u = 0; u < used.size(); ++u)
                    b[u] = sampleLine(line, xs[std::size_t(used[u])] + shift + k * fine);
                around[std::size_t(k + 1)] = correlation(a, b);
            }
            const double denom = around[0] - 2 * around[1] + around[2];
            if (denom < 0)
                shift += std::clamp(0.5 * (around[0] - around[2]) / denom, -2.0, 2.0) * fine;
            trusted[std::size_t(j)] = match[best] >= kTrustedMatch;
        }
        shifts[std::size_t(j)] = shift;
    }
    for (int parity = 0; parity < 2; ++parity) {
        std::vector<double> good;
        for (int j = parity; j < s.height; j += 2)
            if (trusted[std::size_t(j)])
                good.push_back(shifts[std::size_t(j)]);
        const double typical = median(good);
        for (int j = parity; j < s.height; j += 2)
            if (!trusted[std::size_t(j)])
                shifts[std::size_t(j)] = typical;
    }
    for (int j = 0; j < s.height; ++j) {
        const double fy = at.fieldY + at.scaleY * (origin.y() + (j + 0.5) / kSub);
        frameLine(frame, fy, line);
        for (int i = 0; i < s.width; ++i)
            s.frame[s.index(i, j)] =
                float(sampleLine(line, xs[std::size_t(i)] + shifts[std::size_t(j)]));
    }
    return s;
}

struct Levels
{
    double black = 0, white = 0;
    double sigma = 0, sigmaV = 0; // the blur across and down, in samples
    bool measured = false;
};

// The expected samples blurred as the frame is: across by sigma, down by
// sigmaV (a grabber's scaler between lines), every rowStep-th row (down
// needs every row).
std::vector<float> blurredExpected(const Samples &s, double sigma, double sigmaV, int rowStep)
{
    std::vector<float> out(s.expected.size());
    const int step = sigmaV > 0.05 ? 1 : rowStep;
    for (int j = 0; j < s.height; j += step)
        blurRow(&s.expected[s.index(0, j)], &out[s.index(0, j)], s.width, sigma);
    if (sigmaV <= 0.05)
        return out;
    const int radius = int(std::ceil(3 * sigmaV));
    std::vector<double> kernel;
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-0.5 * i * i / (sigmaV * sigmaV)));
        sum += kernel.back();
    }
    const std::vector<float> across = out;
    for (int j = 0; j < s.height; ++j) {
        float *to = &out[s.index(0, j)];
        std::fill(to, to + s.width, 0.0f);
        for (int i = -radius; i <= radius; ++i) {
            const float *from = &across[s.index(0, std::clamp(j + i, 0, s.height - 1))];
            const auto w = float(kernel[std::size_t(i + radius)] / sum);
            for (int x = 0; x < s.width; ++x)
                to[x] += w * from[x];
        }
    }
    return out;
}

// The levels and blur that make the expected samples the frame's best: a
// line fitted through the samples, frame = black + (white - black) x
// expected, for each blur tried; the blur whose fit leaves the least wins.
// Down, a blur is tried only where the grid's scale puts chip rows between
// frame lines.
Levels fitLevels(const Samples &s, bool betweenLines, const std::vector<bool> &ignored = {},
                 int columns = 0)
{
    Levels best;
    double bestError = std::numeric_limits<double>::infinity();
    auto tryBlur = [&](double sigma, double sigmaV) {
        const std::vector<float> blurred = blurredExpected(s, sigma, sigmaV, 2);
        double n = 0, se = 0, sf = 0, see = 0, sef = 0, sff = 0;
        for (int j = 0; j < s.height; j += 2)
            for (int i = 0; i < s.width; ++i) {
                const std::size_t k = s.index(i, j);
                if (!s.weight[k] ||
                    (!ignored.empty() && ignored[std::size_t((j / kSub) * columns +
                                                             i / (ChipFont::kCharWidth * kSub))]))
                    continue;
                const double e = blurred[k], f = s.frame[k];
                n += 1;
                se += e;
                sf += f;
                see += e * e;
                sef += e * f;
                sff += f * f;
            }
        const double var = see - se * se / std::max(n, 1.0);
        if (n < 2 || var < 1e-6)
            return false;
        const double gain = (sef - se * sf / n) / var;
        const double black = (sf - gain * se) / n;
        const double error = sff - 2 * black * sf - 2 * gain * sef + n * black * black +
                             2 * black * gain * se + gain * gain * see;
        if (error < bestError) {
            bestError = error;
            best = {black, black + gain, sigma, sigmaV, true};
        }
        return true;
    };
    for (const double sigma : kBlurs)
        if (!tryBlur(sigma, 0))
            return best;
    if (betweenLines) {
        const double sigma = best.sigma;
        for (const double sigmaV : {0.4, 0.7, 1.0, 1.4})
            tryBlur(sigma, sigmaV);
    }
    return best;
}

// The window a similarity is taken over: half a cell across (sliding by a
// quarter), one pixel row down, so that one chip pixel that differs shows.
constexpr int kWindow = 4 * kSub;
constexpr int kWindowStep = 2 * kSub;
// And a strip two chip pixels wide, the cell's height, sliding by one.
constexpr int kStrip = 2 * kSub;
constexpr int kStripStep = kSub;

// The pixel rows of cells (columns x the grid's pixel rows) where a window
// of a row differs: what the jitter is found again without.
std::vector<bool> differingRows(const Samples &s, const sim::ChipScreen &screen,
                                const Levels &levels, double contrastFloor, double limit)
{
    const std::vector<float> blurred = blurredExpected(s, levels.sigma, levels.sigmaV, 1);
    const double gain = levels.white - levels.black;
    const double scale = std::pow(kTolerance * std::max(std::abs(gain), contrastFloor), 2);
    const int cw = ChipFont::kCharWidth * kSub;
    const int columns = screen.columns();
    std::vector<bool> out(std::size_t(columns) * std::size_t(s.height / kSub), false);
    for (int row = 0; row < s.height / kSub; ++row)
        for (int c = 0; c < columns; ++c)
            for (int left = c * cw; left + kWindow <= (c + 1) * cw; left += kWindowStep) {
                double differ = 0;
                int count = 0;
                for (int j = row * kSub; j < (row + 1) * kSub; ++j)
                    for (int i = left; i < left + kWindow; ++i) {
                        const std::size_t k = s.index(i, j);
                        if (!s.weight[k])
                            continue;
                        const double d = s.frame[k] - (levels.black + gain * blurred[k]);
                        differ += d * d;
                        ++count;
                    }
                if (count > 0 && 1 - differ / (count * scale) < limit)
                    out[std::size_t(row * columns + c)] = true;
            }
    return out;
}

// Each included cell's similarity: its worst window's (a row's halves, and
// strips down), 1 - the mean square
// of frame - expected over (kTolerance x contrast)^2: 1 when alike, 0 or
// below where a chip pixel differs. The analog path's blur carries a
// difference across a cell's side into its neighbour: a cell that falls
// short is judged again without its side samples where the difference on
// the other side of that side is the larger (it came from there).
std::vector<double> cellSimilarities(const Samples &s, const sim::ChipScreen &screen,
                                     const CellRegion &region, const Levels &levels,
                                     double contrastFloor, double limit)
{
    const std::vector<float> blurred = blurredExpected(s, levels.sigma, levels.sigmaV, 1);
    const double gain = levels.white - levels.black;
    const double scale = std::pow(kTolerance * std::max(std::abs(gain), contrastFloor), 2);
    const int cw = ChipFont::kCharWidth * kSub, ch = ChipFont::kCharHeight * kSub;
    // The samples at a cell's side that a neighbour's blur reaches.
    const int kBleed = std::clamp(int(std::ceil(2.5 * levels.sigma)), 3, cw / 2 - 1);
    std::vector<float> residual(s.frame.size());
    for (std::size_t k = 0; k < residual.size(); ++k) {
        const double d = s.frame[k] - (levels.black + gain * blurred[k]);
        residual[k] = float(d * d);
    }
    auto similarity = [&](int c, int r, bool leaveLeft, bool leaveRight) {
        const int from = c * cw + (leaveLeft ? kBleed : 0);
        const int to = (c + 1) * cw - (leaveRight ? kBleed : 0);
        double worst = 1;
        int seen = 0;
        for (int band = 0; band < ChipFont::kCharHeight; ++band) {
            const int top = r * ch + band * kSub;
            for (int left = from;; left = std::min(left + kWindowStep, to - kWindow)) {
                double differ = 0;
                int count = 0;
                for (int j = top; j < top + kSub; ++j)
                    for (int i = left; i < left + kWindow; ++i)
                        if (s.weight[s.index(i, j)]) {
                            differ += residual[s.index(i, j)];
                            ++count;
                        }
                if (count > 0) {
                    worst = std::min(worst, 1 - differ / (count * scale));
                    if (left == from)
                        seen += count;
                }
                if (left + kWindow >= to)
                    break;
            }
        }
        // Strips down the cell: a column that differs over many rows (a
        // stuck one) shows there even when blurred thin.
        for (int left = from;; left = std::min(left + kStripStep, to - kStrip)) {
            double differ = 0;
            int count = 0;
            for (int j = r * ch; j < (r + 1) * ch; ++j)
                for (int i = left; i < left + kStrip; ++i)
                    if (s.weight[s.index(i, j)]) {
                        differ += residual[s.index(i, j)];
                        ++count;
                    }
            if (count > 0)
                worst = std::min(worst, 1 - differ / (count * scale));
            if (left + kStrip >= to)
                break;
        }
        // A cell mostly outside the frame is not shown.
        return seen * 4 < kWindow * ch ? 0.0 : worst;
    };
    // The difference in the kBleed samples of cell c beside its side
    // (right: its right side).
    auto sideDifference = [&](int c, int r, bool right) {
        double sum = 0;
        const int from = right ? (c + 1) * cw - kBleed : c * cw;
        for (int j = r * ch; j < (r + 1) * ch; ++j)
            for (int i = from; i < from + kBleed; ++i)
                sum += residual[s.index(i, j)];
        return sum;
    };
    const int columns = screen.columns();
    std::vector<double> out(std::size_t(columns * screen.rows()),
                            std::numeric_limits<double>::quiet_NaN());
    for (int r = 0; r < screen.rows(); ++r)
        for (int c = 0; c < columns; ++c) {
            if (!region.includes(c, r))
                continue;
            double own = similarity(c, r, false, false);
            if (own < limit) {
                const bool left =
                    c > 0 && sideDifference(c - 1, r, true) > sideDifference(c, r, false);
                const bool right =
                    c + 1 < columns && sideDifference(c + 1, r, false) > sideDifference(c, r, true);
                if (left || right)
                    own = std::max(own, similarity(c, r, left, right));
            }
            out[std::size_t(r * columns + c)] = own;
        }
    return out;
}

double rounded(double value, double step)
{
    return std::round(value / step) * step;
}

Judged judged(const QString &name, double value, const QString &units,
              std::vector<Validator> validators)
{
    verdict::MeasureRule rule;
    rule.name = name;
    rule.units = units;
    rule.validators = std::move(validators);
    Judged out;
    out.measurement.name = name;
    out.measurement.value = value;
    out.measurement.units = units;
    out.validators = rule.validators;
    out.judgement = verdict::judge(rule, value);
    return out;
}

Validator limit(Validator::Kind kind, double value)
{
    Validator v;
    v.kind = kind;
    v.value = value;
    return v;
}

std::vector<Validator> within(double low, double high, double marginalLow, double marginalHigh)
{
    using K = Validator::Kind;
    return {limit(K::Min, low), limit(K::Max, high), limit(K::MarginalMin, marginalLow),
            limit(K::MarginalMax, marginalHigh)};
}

QString cellText(const CellDiff &cell)
{
    QString what;
    if (!cell.written)
        what = QStringLiteral("empty");
    else if (cell.expected >= 0x20 && cell.expected < 0x7F && cell.expected != '\'')
        what = QStringLiteral("'%1'").arg(QChar(cell.expected));
    else
        what = QStringLiteral("0x%1")
                   .arg(cell.expected, 2, 16, QLatin1Char('0'))
                   .toUpper()
                   .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return QStringLiteral("row %1 column %2 %3").arg(cell.row).arg(cell.column).arg(what);
}

bool listed(const std::vector<int> &list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool listed(const std::vector<QPoint> &list, QPoint value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

bool CellRegion::includes(int column, int row) const
{
    if (!rows.empty() && !listed(rows, row))
        return false;
    if (!columns.empty() && !listed(columns, column))
        return false;
    if (!cells.empty() && !listed(cells, QPoint(column, row)))
        return false;
    return !listed(skipRows, row) && !listed(skipColumns, column) &&
           !listed(skipCells, QPoint(column, row));
}

bool CellRegion::everything() const
{
    return rows.empty() && columns.empty() && cells.empty() && skipRows.empty() &&
           skipColumns.empty() && skipCells.empty();
}

GridFit nominalGrid(const sim::ChipScreen &screen, QSize frameSize)
{
    const sim::ScreenLayout layout(screen, 1);
    const QSize field(layout.imageSize().width(), fieldLines(screen.settings().standard));
    GridFit fit;
    fit.scaleX = double(frameSize.width()) / field.width();
    fit.scaleY = double(frameSize.height()) / field.height();
    fit.offsetX = layout.cell(0, 0).left() * fit.scaleX;
    fit.offsetY = layout.cell(0, 0).top() * fit.scaleY;
    return fit;
}

CheckResult checkPicture(const QImage &frame, const sim::ChipScreen &expected,
                         const CheckOptions &options)
{
    CheckResult result;
    const CheckLimits &limits = options.limits;
    const ChipRaster raster = chipRaster(expected);
    if (frame.isNull() || frame.width() < raster.width / 2 || frame.height() < 32) {
        result.reason =
            frame.isNull()
                ? QStringLiteral("no picture")
                : QStringLiteral("a picture of %1 x %2 is too small to hold the chip's field")
                      .arg(frame.width())
                      .arg(frame.height());
        return result;
    }
    const Grey grey = greyOf(frame);
    const GridFit nominal = nominalGrid(expected, frame.size());
    // The grid is found from the whole expected picture, the region's or
    // not: a region leaves cells out of the comparison, and the search is
    // robust to the few cells where the model and the chip part.
    bool anyInk = false;
    const std::vector<float> ink = includedInk(raster, expected, CellRegion{}, anyInk);

    Placement at;
    result.gridFrom = options.calibration ? GridFrom::Calibration : GridFrom::Searched;
    if (options.calibration) {
        const GridFit &c = *options.calibration;
        at.found = c.scaleX > 0 && c.scaleY > 0;
        at.scaleX = c.scaleX;
        at.scaleY = c.scaleY;
        at.fieldX = c.offsetX - raster.cellOrigin.x() * c.scaleX;
        at.fieldY = c.offsetY - raster.cellOrigin.y() * c.scaleY;
        if (!at.found)
            at.why = QStringLiteral("the calibration's scale is not positive");
    } else if (!anyInk) {
        at.why = QStringLiteral("the expected screen has no ink: the grid cannot be found without "
                                "a calibration");
    } else {
        at = searchGrid(grey, raster, ink, nominal);
    }
    if (!at.found) {
        result.reason = at.why;
        return result;
    }
    result.gridFound = true;
    result.grid = {at.scaleX, at.scaleY, at.fieldX + raster.cellOrigin.x() * at.scaleX,
                   at.fieldY + raster.cellOrigin.y() * at.scaleY};

    Samples samples = resample(grey, raster, expected, options.region, at, {});
    const bool betweenLines = std::abs(at.scaleY - std::round(at.scaleY)) > 0.03 * at.scaleY;
    Levels levels = fitLevels(samples, betweenLines);
    if (!levels.measured) {
        // Nothing to fit the white to: the black is the frame's own level.
        std::vector<double> values;
        for (std::size_t k = 0; k < samples.frame.size(); ++k)
            if (samples.weight[k])
                values.push_back(samples.frame[k]);
        levels.black = levels.white = median(values);
        levels.sigma = 1.0;
    }
    const double contrastFloor = levels.measured ? 0.0 : limits.contrastMin;
    std::vector<double> similarity = cellSimilarities(samples, expected, options.region, levels,
                                                      contrastFloor, limits.similarityMin);
    // The lines through cells that differ found their jitter partly on ink
    // that is not the expected ink: once more without those cells' rows
    // that differ.
    bool any = false;
    for (const double v : similarity)
        any = any || (!std::isnan(v) && v < limits.similarityMin);
    std::vector<bool> ignored;
    if (any) {
        // And the levels without them: a fault that takes ink from many
        // cells pulls the fitted white down, and every cell with it; twice,
        // as the first levels flagged rows by the pulled white.
        for (int pass = 0; pass < 2; ++pass) {
            ignored = differingRows(samples, expected, levels, contrastFloor, limits.similarityMin);
            if (!levels.measured)
                break;
            const Levels again = fitLevels(samples, betweenLines, ignored, expected.columns());
            if (again.measured)
                levels = again;
        }
        samples = resample(grey, raster, expected, options.region, at, ignored);
        similarity = cellSimilarities(samples, expected, options.region, levels, contrastFloor,
                                      limits.similarityMin);
    }
    // With few cells, a cell that differs moves the rows' profile too: the
    // grid a line or two up or down may show more cells alike. The grid
    // that leaves the fewest cells differing is kept (the search's own
    // without a calibration, on equal counts).
    auto differingCount = [&](const std::vector<double> &values) {
        return std::count_if(values.begin(), values.end(),
                             [&](double v) { return !std::isnan(v) && v < limits.similarityMin; });
    };
    if (any && !options.calibration) {
        const Placement found = at;
        auto fewest = differingCount(similarity);
        // A line up and down; further only the way that showed fewer.
        for (const int direction : {-1, 1}) {
            for (int dy = direction; std::abs(dy) <= 3 && fewest > 0; dy += direction) {
                Placement moved = found;
                moved.fieldY += dy;
                const Samples tried =
                    resample(grey, raster, expected, options.region, moved, ignored);
                const std::vector<double> values = cellSimilarities(
                    tried, expected, options.region, levels, contrastFloor, limits.similarityMin);
                const auto count = differingCount(values);
                if (count >= fewest)
                    break;
                fewest = count;
                at = moved;
                samples = tried;
                similarity = values;
            }
        }
        result.grid.offsetY = at.fieldY + raster.cellOrigin.y() * at.scaleY;
    }
    result.black = levels.black;
    result.white = levels.white;
    result.blur = levels.sigma * at.scaleX / kSub;
    result.linesPerField = int(std::lround(grey.height / at.scaleY));
    int differing = 0;
    result.worstSimilarity = 1;
    for (int r = 0; r < expected.rows(); ++r)
        for (int c = 0; c < expected.columns(); ++c) {
            const double sim = similarity[std::size_t(r * expected.columns() + c)];
            if (std::isnan(sim))
                continue;
            const double shown = rounded(sim, 0.001);
            result.worstSimilarity = std::min(result.worstSimilarity, shown);
            if (shown < limits.similarityMin) {
                ++differing;
                const sim::ScreenCell &cell = expected.cell(c, r);
                result.differing.push_back({r, c, cell.code, cell.written, shown});
            }
        }
    std::stable_sort(
        result.differing.begin(), result.differing.end(),
        [](const CellDiff &a, const CellDiff &b) { return a.similarity < b.similarity; });

    using K = Validator::Kind;
    const QString px = QStringLiteral("px");
    const double offsetX = rounded(at.fieldX, 0.01), offsetY = rounded(at.fieldY, 0.01);
    result.measurements.push_back(judged(
        QStringLiteral("grid_offset_x"), offsetX, px,
        within(-limits.offsetX, limits.offsetX, -limits.offsetXMarginal, limits.offsetXMarginal)));
    result.measurements.push_back(judged(
        QStringLiteral("grid_offset_y"), offsetY, px,
        within(-limits.offsetY, limits.offsetY, -limits.offsetYMarginal, limits.offsetYMarginal)));
    auto scaleLimits = [&](double nominalScale) {
        return within(rounded(nominalScale * (1 - limits.scale), 0.0001),
                      rounded(nominalScale * (1 + limits.scale), 0.0001),
                      rounded(nominalScale * (1 - limits.scaleMarginal), 0.0001),
                      rounded(nominalScale * (1 + limits.scaleMarginal), 0.0001));
    };
    result.measurements.push_back(judged(QStringLiteral("grid_scale_x"), rounded(at.scaleX, 0.0001),
                                         {}, scaleLimits(nominal.scaleX)));
    result.measurements.push_back(judged(QStringLiteral("grid_scale_y"), rounded(at.scaleY, 0.0001),
                                         {}, scaleLimits(nominal.scaleY)));
    result.measurements.push_back(
        judged(QStringLiteral("black_level"), rounded(levels.black, 0.1), {},
               {limit(K::Max, limits.blackMax), limit(K::MarginalMax, limits.blackMarginalMax)}));
    if (levels.measured) {
        result.measurements.push_back(judged(
            QStringLiteral("white_level"), rounded(levels.white, 0.1), {},
            {limit(K::Min, limits.whiteMin), limit(K::MarginalMin, limits.whiteMarginalMin)}));
        result.measurements.push_back(judged(QStringLiteral("contrast"),
                                             rounded(levels.white - levels.black, 0.1), {},
                                             {limit(K::Min, limits.contrastMin),
                                              limit(K::MarginalMin, limits.contrastMarginalMin)}));
    }
    Validator lines = limit(K::Equals, fieldLines(expected.settings().standard));
    lines.tolerance = limits.linesTolerance;
    result.measurements.push_back(
        judged(QStringLiteral("lines_per_field"), result.linesPerField, {}, {lines}));
    result.measurements.push_back(judged(QStringLiteral("worst_cell_similarity"),
                                         result.worstSimilarity, {},
                                         {limit(K::Min, limits.similarityMin),
                                          limit(K::MarginalMin, limits.similarityMarginalMin)}));
    result.measurements.push_back(judged(QStringLiteral("cells_differing"), differing, {},
                                         {limit(K::Max, limits.cellsDifferingMax)}));

    QStringList failed;
    for (const Judged &j : result.measurements)
        if (!j.judgement.passed)
            failed << j.judgement.reason;
    result.passed = failed.isEmpty();
    if (!result.differing.empty()) {
        QStringList cells;
        const std::size_t shown = std::min<std::size_t>(result.differing.size(), 8);
        for (std::size_t i = 0; i < shown; ++i)
            cells << cellText(result.differing[i]);
        QString text = QStringLiteral("cells differ: ") + cells.join(QStringLiteral(", "));
        if (result.differing.size() > shown)
            text += QStringLiteral(" and %1 more").arg(result.differing.size() - shown);
        failed << text;
    }
    result.reason = failed.join(QStringLiteral("; "));
    return result;
}

double frameDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const Grey ga = greyOf(a), gb = greyOf(b);
    // The largest difference of 16 x 16 blocks' means: noise and jitter
    // average out in a block, one changed character does not.
    constexpr int kBlock = 16;
    double largest = 0;
    for (int by = 0; by < ga.height; by += kBlock)
        for (int bx = 0; bx < ga.width; bx += kBlock) {
            double sum = 0;
            int n = 0;
            for (int y = by; y < std::min(by + kBlock, ga.height); ++y)
                for (int x = bx; x < std::min(bx + kBlock, ga.width); ++x) {
                    sum += ga.at(x, y) - gb.at(x, y);
                    ++n;
                }
            largest = std::max(largest, std::abs(sum) / n);
        }
    return largest;
}

bool framesAgree(const QImage &a, const QImage &b)
{
    return frameDifference(a, b) < 24;
}

Evidence evidencePictures(const QImage &frame, const sim::ChipScreen &expected,
                          const CheckResult &result)
{
    Evidence out;
    out.captured = frame.format() == QImage::Format_Grayscale8
                       ? frame
                       : frame.convertToFormat(QImage::Format_Grayscale8);
    if (out.captured.isNull())
        return out;
    const ChipRaster raster = chipRaster(expected);
    const GridFit grid = result.gridFound ? result.grid : nominalGrid(expected, frame.size());
    const double fieldX = grid.offsetX - raster.cellOrigin.x() * grid.scaleX;
    const double fieldY = grid.offsetY - raster.cellOrigin.y() * grid.scaleY;
    const double black = result.gridFound ? result.black : 16;
    const double white = result.gridFound && result.white > result.black ? result.white : 235;
    const int w = out.captured.width(), h = out.captured.height();
    out.expected = QImage(w, h, QImage::Format_Grayscale8);
    std::vector<float> row(static_cast<std::size_t>(w)), soft(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const int v = int(std::floor((y + 0.5 - fieldY) / grid.scaleY));
        for (int x = 0; x < w; ++x) {
            const int u = int(std::floor((x + 0.5 - fieldX) / grid.scaleX));
            row[std::size_t(x)] =
                v >= 0 && v < raster.height && u >= 0 && u < raster.width ? raster.at(u, v) : 0.0f;
        }
        blurRow(row.data(), soft.data(), w, std::min(result.blur, 10.0));
        uchar *line = out.expected.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(
                int(std::lround(black + (white - black) * soft[std::size_t(x)])), 0, 255));
    }
    out.difference = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const uchar *a = out.captured.constScanLine(y);
        const uchar *b = out.expected.constScanLine(y);
        auto *to = reinterpret_cast<QRgb *>(out.difference.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d = std::min(255, 2 * std::abs(int(a[x]) - int(b[x])));
            to[x] = qRgb(d, d, d);
        }
    }
    const QRgb red = qRgb(255, 32, 32);
    auto plot = [&](int x, int y) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            reinterpret_cast<QRgb *>(out.difference.scanLine(y))[x] = red;
    };
    for (const CellDiff &cell : result.differing) {
        const int left =
            int(std::floor(grid.offsetX + cell.column * ChipFont::kCharWidth * grid.scaleX)) - 1;
        const int top =
            int(std::floor(grid.offsetY + cell.row * ChipFont::kCharHeight * grid.scaleY)) - 1;
        const int right =
            int(std::ceil(grid.offsetX + (cell.column + 1) * ChipFont::kCharWidth * grid.scaleX));
        const int bottom =
            int(std::ceil(grid.offsetY + (cell.row + 1) * ChipFont::kCharHeight * grid.scaleY));
        for (int x = left; x <= right; ++x) {
            plot(x, top);
            plot(x, bottom);
        }
        for (int y = top; y <= bottom; ++y) {
            plot(left, y);
            plot(right, y);
        }
    }
    return out;
}

} // namespace lumaport::picture
