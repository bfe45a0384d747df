// Font upload benchmark: prints figures, checks nothing.
//
//   font_upload_bench [RUNS]
//
// 1. Upload time: RUNS (default 7) full uploads of a 2048 x 12 font over a
//    pseudo-terminal, from the open to the close after use, against the floor of
//    48 pauses of 30 ms. A pseudo-terminal has no baud rate, so this measures
//    the program's own overhead; on a 9600 baud line the 48 x 71 bytes add
//    about 3.5 s on top.
//    The same upload once more as on a device with a wire whose drain returns
//    at once (a USB adapter that answers from its own buffer): the silence
//    after each block then begins only when the block can have left the wire,
//    so the blocks' starts are 74 + 30 ms apart, 4.99 s in all.
// 2. Peak memory: a fresh process loads a 2048 x 20000 picture in several BMP
//    flavours; its peak resident size is compared with that of a process that
//    loads a 2048 x 12 picture.
#include "base/Messages.h"
#include "chip/FontPicture.h"
#include "chip/FontUpload.h"
#include "core/BenchSession.h"
#include "support/PtyPair.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumaport;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------- upload time

struct UploadTime
{
    double total = 0;         // ms, from the open to the close after use
    double closestBlocks = 0; // ms, the shortest time between two blocks' starts
};

UploadTime uploadMilliseconds(const FontPicture &picture, const LineTiming &timing = {})
{
    test::PtyPair chip;
    const int master = chip.masterFd();
    StderrPresenter messages;
    BenchSession session(SessionSetup{.messages = &messages, .devices = {chip.slavePath(), {}}});

    // The chip's side takes everything off the line as it comes.
    std::atomic<bool> stop{false};
    std::size_t received = 0;
    std::thread chipSide([&] {
        char buf[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    received += static_cast<std::size_t>(n);
            }
        }
    });

    // By the sender's clock: the next block begins as soon as the progress of
    // the last one is shown, after its pause.
    const auto start = Clock::now();
    std::vector<Clock::time_point> blockStarts{start};
    const auto progress = [&](int) { blockStarts.push_back(Clock::now()); };
    if (!session.uploadFont(picture, 0, progress, sleepFor, {}, timing).outcome.ok()) {
        std::fprintf(stderr, "the upload to %s failed\n", chip.slavePath().c_str());
        std::exit(1);
    }
    const auto end = Clock::now();

    stop = true;
    chipSide.join();
    if (received != std::size_t(kFontBlocks) * (kRowPacketSize + kBlockNumberPacketSize))
        std::fprintf(stderr, "warning: chip received %zu bytes\n", received);
    UploadTime time;
    time.total = std::chrono::duration<double, std::milli>(end - start).count();
    time.closestBlocks = time.total;
    for (std::size_t b = 1; b + 1 < blockStarts.size(); ++b)
        time.closestBlocks = std::min(
            time.closestBlocks,
            std::chrono::duration<double, std::milli>(blockStarts[b] - blockStarts[b - 1]).count());
    return time;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------- peak memory

void putLe(std::string &bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes a bottom-up BMP of width x height, row by row, without holding it.
// bits 1, 24 or 32 uncompressed, or 8 for RLE8 (each row one run per 255 pixels).
void writeTallBitmap(const std::string &path, int width, int height, int bits, bool rle)
{
    const int paletteColours = bits <= 8 ? 2 : 0;
    const std::uint32_t offset = 14 + 40 + 4 * paletteColours;
    std::string header(offset, '\0');
    header[0] = 'B';
    header[1] = 'M';
    putLe(header, 10, offset, 4);
    putLe(header, 14, 40, 4);
    putLe(header, 18, static_cast<std::uint32_t>(width), 4);
    putLe(header, 22, static_cast<std::uint32_t>(height), 4);
    putLe(header, 26, 1, 2);
    putLe(header, 28, static_cast<std::uint32_t>(bits), 2);
    putLe(header, 30, rle ? 1 : 0, 4);
    putLe(header, 46, static_cast<std::uint32_t>(paletteColours), 4);
    if (paletteColours) {
        putLe(header, 54, 0x00000000, 4); // black
        putLe(header, 58, 0x00FFFFFF, 4); // white
    }
    std::ofstream out(path, std::ios::binary);
    out << header;
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    std::string row;
    for (int y = 0; y < height; ++y) {
        if (rle) {
            row.clear();
            for (int left = width; left > 0; left -= 255) {
                row += static_cast<char>(std::min(left, 255));
                row += static_cast<char>(y % 2);
            }
            row += std::string("\0\0", 2); // end of line
        } else {
            row.assign(stride, static_cast<char>(y % 2 ? 0x00 : 0xFF));
        }
        out << row;
    }
    if (rle)
        out << std::string("\0\1", 2); // end of bitmap
}

// Runs this program as "--load PATH" and returns the child's peak RSS in KiB.
long childPeakKiB(const char *self, const std::string &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(self, self, "--load", path.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

int loadOnly(const char *path)
{
    try {
        const FontPicture picture = loadFontPicture(std::string(path));
        return picture.inkRows() == 12 ? 0 : 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", path, error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return loadOnly(argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    // "Data not send" would go to stderr; there should be none.
    QImage image(kFontPictureWidth, kFontRows, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < kFontPictureWidth; x += 3)
        image.setPixel(x, x % kFontRows, qRgb(0, 0, 0));
    const FontPicture picture = FontPicture::fromImage(image);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(uploadMilliseconds(picture).total);
    const double floor = kFontBlocks * double(kFontBlockPause.count());
    const double med = median(times);
    std::printf("upload over a pseudo-terminal, %d runs\n", runs);
    std::printf(
        "  median %.1f ms  min %.1f  max %.1f  floor %.0f ms  median/floor %.4f (+%.2f%%)\n", med,
        *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), floor, med / floor, (med / floor - 1) * 100);

    // The pseudo-terminal taken for a device with a wire, its drain at once.
    LineTiming wire;
    wire.wire = true;
    const UploadTime onWire = uploadMilliseconds(picture, wire);
    const double wireFloor = kFontBlocks * (std::chrono::duration<double, std::milli>(
                                                wireTime(kRowPacketSize + kBlockNumberPacketSize))
                                                .count() +
                                            double(kFontBlockPause.count()));
    std::printf("upload as on a device with a wire whose drain returns at once\n");
    std::printf("  %.1f ms (wire floor %.0f ms)  blocks' starts at least %.1f ms apart\n",
                onWire.total, wireFloor, onWire.closestBlocks);

    char dirTemplate[] = "/tmp/font_upload_bench.XXXXXX";
    const char *dir = ::mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    struct Case
    {
        const char *label;
        int height;
        int bits;
        bool rle;
    };
    const Case cases[] = {
        {"2048 x 12, 24-bit (baseline)", 12, 24, false}, {"2048 x 20000, 1-bit", 20000, 1, false},
        {"2048 x 20000, 24-bit", 20000, 24, false},      {"2048 x 20000, 32-bit", 20000, 32, false},
        {"2048 x 20000, 8-bit RLE8", 20000, 8, true},
    };
    std::printf("peak resident size of a process that loads the picture\n");
    long baseline = 0;
    for (const Case &c : cases) {
        const std::string path = std::string(dir) + "/tall.bmp";
        writeTallBitmap(path, kFontPictureWidth, c.height, c.bits, c.rle);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const double fileMiB = double(in.tellg()) / (1024 * 1024);
        const long peak = childPeakKiB(argv[0], path);
        if (c.height == 12)
            baseline = peak;
        std::printf("  %-32s file %7.1f MiB  peak %7.1f MiB  (+%.1f MiB over baseline)\n", c.label,
                    fileMiB, peak / 1024.0, (peak - baseline) / 1024.0);
        std::remove(path.c_str());
    }
    ::rmdir(dir);
    return 0;
}
