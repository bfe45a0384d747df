#include "AnalogPicture.h"

#include "ChipRaster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace lumaport::picture {

namespace {

struct FaultWord
{
    VideoFault fault;
    const char *word;
};

constexpr std::array kFaultWords{
    FaultWord{VideoFault::GlyphRow, "glyph-row"},
    FaultWord{VideoFault::StuckColumn, "stuck-column"},
    FaultWord{VideoFault::Shift, "shift"},
    FaultWord{VideoFault::Frozen, "frozen"},
    FaultWord{VideoFault::NoPicture, "none"},
    FaultWord{VideoFault::Standard, "standard"},
    FaultWord{VideoFault::Contrast, "contrast"},
    FaultWord{VideoFault::WrongChar, "wrong-char"},
};

// Fault places come from the seed alone, the picture's noise from the seed
// and the frame: two streams that never meet.
Noise placeNoise(std::uint32_t seed, VideoFault fault)
{
    return Noise(std::uint64_t(seed) * 0x100000001B3ull + std::uint64_t(fault) * 0x9E37ull + 17);
}

Noise frameNoise(std::uint32_t seed, int frameIndex)
{
    return Noise((std::uint64_t(seed) << 32) ^
                 (std::uint64_t(std::uint32_t(frameIndex)) * 0xD1B54A32D192ED03ull));
}

bool shownCell(const sim::ChipScreen &screen, int x, int y)
{
    const sim::ChipScreen::Settings &settings = screen.settings();
    return !(settings.cursorShown && settings.cursor == QPoint(x, y));
}

int differingPixels(const ChipFont &a, std::uint8_t codeA, bool writtenA, const ChipFont &b,
                    std::uint8_t codeB)
{
    int count = 0;
    for (int y = 0; y < ChipFont::kCharHeight; ++y) {
        const std::uint8_t rowA = writtenA ? a.row(codeA, y) : 0;
        count += std::popcount(std::uint8_t(rowA ^ b.row(codeB, y)));
    }
    return count;
}

int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

constexpr int kMinWrongPixels = 4;

} // namespace

std::optional<VideoFault> videoFaultNamed(const QString &word)
{
    for (const FaultWord &row : kFaultWords)
        if (word == QLatin1String(row.word))
            return row.fault;
    return std::nullopt;
}

QString videoFaultWord(VideoFault fault)
{
    for (const FaultWord &row : kFaultWords)
        if (row.fault == fault)
            return QString::fromLatin1(row.word);
    return {};
}

QString videoFaultWords()
{
    QStringList words;
    for (const FaultWord &row : kFaultWords)
        words << QString::fromLatin1(row.word);
    return words.join(QStringLiteral(", "));
}

FaultPlace faultPlace(const sim::ChipScreen &screen, const AnalogOptions &options, VideoFault fault)
{
    FaultPlace place;
    Noise noise = placeNoise(options.seed, fault);
    const bool on = screen.settings().screenOn;
    switch (fault) {
    case VideoFault::None:
    case VideoFault::Frozen:
    case VideoFault::NoPicture:
        return place;
    case VideoFault::GlyphRow: {
        // A row that a tenth of the characters shown have ink in, at least:
        // a missing row that hardly a character uses does not show.
        std::array<int, ChipFont::kCharHeight> inked{};
        int written = 0;
        for (int y = 0; on && y < screen.rows(); ++y)
            for (int x = 0; x < screen.columns(); ++x) {
                const sim::ScreenCell &cell = screen.cell(x, y);
                if (!cell.written)
                    continue;
                ++written;
                for (int r = 0; r < ChipFont::kCharHeight; ++r)
                    if (screen.font(cell.font).row(cell.code, r) != 0)
                        ++inked[std::size_t(r)];
            }
        std::vector<int> rows;
        for (int r = 0; r < ChipFont::kCharHeight; ++r)
            if (inked[std::size_t(r)] > 0 && inked[std::size_t(r)] * 10 >= written)
                rows.push_back(r);
        if (rows.empty())
            return place;
        place.glyphRow = rows[std::size_t(noise.below(int(rows.size())))];
        break;
    }
    case VideoFault::StuckColumn:
        place.stuckColumn = noise.below(screen.columns() * ChipFont::kCharWidth);
        break;
    case VideoFault::Shift:
        switch (noise.below(3)) {
        case 0:
            place.shift = QPoint(40 + noise.below(41), 0);
            break;
        case 1:
            place.shift = QPoint(-40 - noise.below(41), 0);
            break;
        default:
            place.shift = QPoint(0, 24 + noise.below(25));
            break;
        }
        break;
    case VideoFault::Standard:
        break;
    case VideoFault::Contrast:
        place.contrast = 12 + noise.below(29);
        break;
    case VideoFault::WrongChar: {
        if (!on)
            return place;
        std::vector<QPoint> written, any;
        for (int y = 0; y < screen.rows(); ++y)
            for (int x = 0; x < screen.columns(); ++x) {
                if (!shownCell(screen, x, y))
                    continue;
                any.push_back({x, y});
                if (screen.cell(x, y).written)
                    written.push_back({x, y});
            }
        const std::vector<QPoint> &cells = written.empty() ? any : written;
        if (cells.empty())
            return place;
        // A cell whose font has a character that differs enough, from a
        // place the seed says.
        const int first = noise.below(int(cells.size()));
        const int firstCode = noise.below(ChipFont::kCharacters);
        for (std::size_t i = 0; i < cells.size() && place.cell.x() < 0; ++i) {
            const QPoint at = cells[(std::size_t(first) + i) % cells.size()];
            const sim::ScreenCell &cell = screen.cell(at.x(), at.y());
            const ChipFont &font = screen.font(cell.written ? cell.font : 0);
            for (int k = 0; k < ChipFont::kCharacters; ++k) {
                const auto code = std::uint8_t((firstCode + k) % ChipFont::kCharacters);
                if (differingPixels(font, cell.code, cell.written, font, code) >= kMinWrongPixels) {
                    place.cell = at;
                    place.code = code;
                    break;
                }
            }
        }
        if (place.cell.x() < 0)
            return place;
        break;
    }
    }
    place.fault = fault;
    return place;
}

QImage analogFrame(const sim::ChipScreen &screen, const AnalogOptions &options, VideoFault fault,
                   int frameIndex)
{
    const FaultPlace place = faultPlace(screen, options, fault);

    ChipRaster raster;
    if (place.fault == VideoFault::GlyphRow) {
        sim::ChipScreen faulty = screen;
        for (int f = 0; f < 3; ++f) {
            ChipFont font = screen.font(f);
            for (int code = 0; code < ChipFont::kCharacters; ++code)
                font.setRow(std::uint8_t(code), place.glyphRow, 0);
            faulty.setFont(f, font);
        }
        raster = chipRaster(faulty);
    } else {
        raster = chipRaster(screen);
    }
    if (place.fault == VideoFault::WrongChar) {
        const sim::ScreenCell &cell = screen.cell(place.cell.x(), place.cell.y());
        const ChipFont &font = screen.font(cell.written ? cell.font : 0);
        const QPoint topLeft = raster.cellOrigin + QPoint(place.cell.x() * ChipFont::kCharWidth,
                                                          place.cell.y() * ChipFont::kCharHeight);
        for (int py = 0; py < ChipFont::kCharHeight; ++py)
            for (int px = 0; px < ChipFont::kCharWidth; ++px) {
                const int x = topLeft.x() + px, y = topLeft.y() + py;
                if (x < raster.width && y < raster.height)
                    raster.at(x, y) = (font.ink(place.code, px, py) != cell.inverted) ? 1.0f : 0.0f;
            }
    }

    // The field as the chip sends it: the other standard's for Standard.
    sim::VideoStandard standard = screen.settings().standard;
    if (place.fault == VideoFault::Standard)
        standard = standard == sim::VideoStandard::Pal ? sim::VideoStandard::Ntsc
                                                       : sim::VideoStandard::Pal;
    const int lines = fieldLines(standard);
    const int textWidth = screen.columns() * ChipFont::kCharWidth;
    const int fieldWidth = std::max(textWidth, (lines * 4 + 2) / 3);
    const int shiftX = (fieldWidth - textWidth) / 2 - raster.cellOrigin.x();
    std::vector<float> field(std::size_t(fieldWidth) * std::size_t(lines), 0.0f);
    for (int y = 0; y < std::min(lines, raster.height); ++y)
        for (int x = 0; x < fieldWidth; ++x) {
            const int from = x - shiftX;
            if (from >= 0 && from < raster.width)
                field[std::size_t(y) * std::size_t(fieldWidth) + std::size_t(x)] =
                    raster.at(from, y);
        }
    if (place.fault == VideoFault::StuckColumn) {
        const int x = (fieldWidth - textWidth) / 2 + place.stuckColumn;
        for (int y = 0; y < lines; ++y)
            field[std::size_t(y) * std::size_t(fieldWidth) + std::size_t(x)] = 1.0f;
    }

    const double black = options.black;
    const double white =
        place.fault == VideoFault::Contrast ? options.black + place.contrast : options.white;
    const int width = std::max(1, options.activeWidth);
    const int height = 2 * lines;
    const double scale = double(width) / fieldWidth;
    const double offsetX = options.offsetX + place.shift.x();
    const int offsetY = int(std::lround(options.offsetY)) + place.shift.y();

    // The blur's kernel, in output pixels.
    std::vector<double> kernel;
    if (options.blur > 0.05) {
        const int radius = int(std::ceil(3 * options.blur));
        double sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            kernel.push_back(std::exp(-0.5 * i * i / (options.blur * options.blur)));
            sum += kernel.back();
        }
        for (double &k : kernel)
            k /= sum;
    }
    const int radius = int(kernel.size()) / 2;

    Noise noise = frameNoise(options.seed, frameIndex);
    const double comb = options.jitter * noise.gaussian(); // the second field against the first
    QImage image(width, height, QImage::Format_Grayscale8);
    std::vector<double> prefix(std::size_t(fieldWidth) + 1);
    std::vector<double> coverage(static_cast<std::size_t>(width), 0.0);
    std::vector<double> blurred(static_cast<std::size_t>(width), 0.0);
    for (int y = 0; y < height; ++y) {
        const int v = floorDiv(y - offsetY, 2);
        const double jitter = options.jitter * noise.gaussian() + ((y & 1) ? comb : 0.0);
        if (v >= 0 && v < lines) {
            const float *row = field.data() + std::size_t(v) * std::size_t(fieldWidth);
            prefix[0] = 0;
            for (int x = 0; x < fieldWidth; ++x)
                prefix[std::size_t(x) + 1] = prefix[std::size_t(x)] + row[x];
            auto integral = [&](double u) {
                u = std::clamp(u, 0.0, double(fieldWidth));
                const int i = std::min(int(u), fieldWidth - 1);
                return prefix[std::size_t(i)] + (u - i) * row[i];
            };
            for (int k = 0; k < width; ++k) {
                const double a = (k - offsetX - jitter) / scale;
                const double b = (k + 1 - offsetX - jitter) / scale;
                coverage[std::size_t(k)] = (integral(b) - integral(a)) / (b - a);
            }
        } else {
            std::fill(coverage.begin(), coverage.end(), 0.0);
        }
        if (kernel.empty()) {
            blurred = coverage;
        } else {
            for (int k = 0; k < width; ++k) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int at = std::clamp(k + i, 0, width - 1);
                    sum += kernel[std::size_t(i + radius)] * coverage[std::size_t(at)];
                }
                blurred[std::size_t(k)] = sum;
            }
        }
        uchar *out = image.scanLine(y);
        for (int k = 0; k < width; ++k) {
            const double level = black + (white - black) * blurred[std::size_t(k)] +
                                 options.noise * noise.gaussian();
            out[k] = uchar(std::clamp(int(std::lround(level)), 0, 255));
        }
    }
    return image;
}

} // namespace lumaport::picture
