// Picture check benchmark: prints figures, checks nothing.
//
//   picture_bench [CHECKS]
//
// A check's time from the frame to its verdict (checkPicture(): the frame as
// grey, the grid, the lines' jitter, the levels, every cell, the
// measurements judged), on one core (this process is pinned to the first
// CPU it may run on), CHECKS times (default 200) for each case: PAL and
// NTSC frames of full text screens with the analog path's defaults, the grid
// searched (goal: at most 250 ms) or taken from a stored calibration (goal:
// at most 40 ms, one PAL frame's time), a 640 x 480 grabber's frame, and a
// failed check (a wrong character: the check looks twice where cells
// differ); and a station's next board, whose check takes its fixture's last
// grid and searches only when it fails with it. Median and p99 in ms. Then
// the analog picture's own time per frame (what the virtual chip spends for
// each frame it sends) and the evidence pictures' time.
#include "BenchSupport.h"
#include "picture/AnalogPicture.h"
#include "picture/PictureCheck.h"
#include "support/PictureScreens.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <sched.h>

using namespace lumaport;
using namespace lumaport::picture;

namespace {

struct Figures
{
    double median = 0, p99 = 0;
};

Figures timed(int count, const std::function<void(int)> &run)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = bench::Clock::now();
        run(i);
        ms.push_back(bench::msSince(start));
    }
    return {bench::quantile(ms, 0.5), bench::quantile(ms, 0.99)};
}

void pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            std::printf("pinned to CPU %d\n", cpu);
            return;
        }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    pinToOneCore();
    const ChipFont font =
        test::chipFontFromPsf(QStringLiteral("/usr/share/consolefonts/Lat15-VGA14.psf.gz"));
    struct Case
    {
        const char *name;
        bool ntsc;
        bool calibrated;
        QSize grabbed;
        VideoFault fault;
        // The fixture's last grid tried first, the grid searched when the
        // check fails with it (a station's next board).
        bool remembered = false;
    };
    const Case cases[] = {
        {"PAL, grid searched", false, false, {}, VideoFault::None},
        {"PAL, calibration", false, true, {}, VideoFault::None},
        {"NTSC, grid searched", true, false, {}, VideoFault::None},
        {"NTSC, calibration", true, true, {}, VideoFault::None},
        {"PAL at 640 x 480, grid searched", false, false, QSize(640, 480), VideoFault::None},
        {"PAL, wrong-char (fails), grid searched", false, false, {}, VideoFault::WrongChar},
        {"PAL, wrong-char (fails), calibration", false, true, {}, VideoFault::WrongChar},
        {"PAL, last grid", false, true, {}, VideoFault::None, true},
        {"PAL, wrong-char (fails), last grid, then searched",
         false,
         true,
         {},
         VideoFault::WrongChar,
         true},
    };
    std::printf("picture check, %d checks a case: median, p99 (ms)\n", count);
    for (const Case &c : cases) {
        const sim::ChipScreen screen = test::pictureScreen(test::ScreenKind::Full, font, c.ntsc, 1);
        AnalogOptions options;
        std::vector<QImage> frames;
        for (int i = 0; i < 8; ++i) {
            QImage frame = analogFrame(screen, options, c.fault, i);
            if (c.grabbed.isValid())
                frame = frame.scaled(c.grabbed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            frames.push_back(frame);
        }
        CheckOptions check;
        if (c.calibrated)
            check.calibration =
                checkPicture(analogFrame(screen, options, VideoFault::None, 99), screen, {}).grid;
        int passed = 0;
        const Figures f = timed(count, [&](int i) {
            const QImage &frame = frames[std::size_t(i) % frames.size()];
            bool ok = checkPicture(frame, screen, check).passed;
            if (!ok && c.remembered)
                ok = checkPicture(frame, screen, {}).passed;
            passed += ok;
        });
        std::printf("  %-50s %7.1f %7.1f   (%d of %d passed)\n", c.name, f.median, f.p99, passed,
                    count);
    }
    const sim::ChipScreen screen = test::pictureScreen(test::ScreenKind::Full, font, false, 1);
    const Figures frame =
        timed(count, [&](int i) { analogFrame(screen, AnalogOptions{}, VideoFault::None, i); });
    std::printf("analog picture, PAL 720 x 576                %7.1f %7.1f\n", frame.median,
                frame.p99);
    const QImage wrong = analogFrame(screen, AnalogOptions{}, VideoFault::WrongChar, 0);
    const CheckResult failed = checkPicture(wrong, screen, {});
    const Figures evidence =
        timed(std::min(count, 50), [&](int) { evidencePictures(wrong, screen, failed); });
    std::printf("evidence pictures of a failed check          %7.1f %7.1f\n", evidence.median,
                evidence.p99);
    return 0;
}
