// The analog picture: its size by standard, the same picture for the same
// seed and frame, the fault words, and what each fault draws.
#include "picture/AnalogPicture.h"
#include "support/PictureScreens.h"

#include <QTest>

using namespace lumaport;
using namespace lumaport::picture;
using namespace lumaport::test;

// Draws analog video frames in memory from a fixture text screen and compares whole images, sizes
// and gray levels with what the options and the fault call for. Each test builds its own screen
// and options, so no state passes between tests and they can run in any order. A frame comes from
// analogFrame, given screen, options, fault and frame number. faultPlace, given the same screen,
// options and fault, tells where or how strongly the fault was drawn, and the tests measure there.
// Both calls must get the same options, or the place may not match the picture.
Q_DECLARE_METATYPE(lumaport::picture::VideoFault)

namespace {

const QString kFixtures = QStringLiteral(LUMAPORT_FONT_FIXTURES);

sim::ChipScreen textScreen(bool ntsc)
{
    return pictureScreen(ScreenKind::Text,
                         chipFontFromPicture(kFixtures + QStringLiteral("/font_1bit.bmp")), ntsc,
                         1);
}

// The spread between the darkest and the brightest pixel, found by visiting every pixel. Low
// starts at 255 and high at 0 so that the first pixel sets both; an image without pixels would
// give -255.
int range(const QImage &image)
{
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            low = std::min(low, qGray(image.pixel(x, y)));
            high = std::max(high, qGray(image.pixel(x, y)));
        }
    return high - low;
}

} // namespace

class TstAnalogPicture : public QObject
{
    Q_OBJECT
private slots:
    void sizeByStandard_data()
    {
        QTest::addColumn<bool>("ntsc");
        QTest::addColumn<VideoFault>("fault");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PAL: 720 x 576") << false << VideoFault::None << QSize(720, 576);
        QTest::newRow("NTSC: 720 x 480") << true << VideoFault::None << QSize(720, 480);
        // The standard fault swaps the line count and leaves the width alone, so a PAL screen
        // comes out 480 lines high instead of 576.
        QTest::newRow("PAL drawn with NTSC's lines")
            << false << VideoFault::Standard << QSize(720, 480);
        QTest::newRow("NTSC drawn with PAL's lines")
            << true << VideoFault::Standard << QSize(720, 576);
    }
    void sizeByStandard()
    {
        QFETCH(bool, ntsc);
        QFETCH(VideoFault, fault);
        QFETCH(QSize, size);
        const QImage frame = analogFrame(textScreen(ntsc), {}, fault, 0);
        QCOMPARE(frame.size(), size);
        QCOMPARE(frame.format(), QImage::Format_Grayscale8);
    }

    void sameSeedSamePicture()
    {
        const sim::ChipScreen screen = textScreen(false);
        AnalogOptions options;
        options.seed = 7;
        const QImage a = analogFrame(screen, options, VideoFault::None, 3);
        QCOMPARE(analogFrame(screen, options, VideoFault::None, 3), a);
        QVERIFY(analogFrame(screen, options, VideoFault::None, 4) != a); // noise and jitter move
        options.seed = 8;
        QVERIFY(analogFrame(screen, options, VideoFault::None, 3) != a);
        // Frozen and no picture are the stream's: drawn as no fault.
        options.seed = 7;
        QCOMPARE(analogFrame(screen, options, VideoFault::Frozen, 3), a);
        QCOMPARE(analogFrame(screen, options, VideoFault::NoPicture, 3), a);
        // A fault stays where it is from frame to frame.
        QCOMPARE(faultPlace(screen, options, VideoFault::WrongChar).cell,
                 faultPlace(screen, options, VideoFault::WrongChar).cell);
    }

    void faultWords()
    {
        // The order matters: the joined list at the end must equal videoFaultWords() word for
        // word.
        const QStringList words{"glyph-row", "stuck-column", "shift",    "frozen",
                                "none",      "standard",     "contrast", "wrong-char"};
        for (const QString &word : words) {
            const std::optional<VideoFault> fault = videoFaultNamed(word);
            QVERIFY2(fault.has_value(), qPrintable(word));
            QCOMPARE(videoFaultWord(*fault), word);
        }
        // The word "none" means no picture, not the absence of a fault. VideoFault::None has an
        // empty word, and an empty word names no fault, so that pair does not convert back.
        QCOMPARE(videoFaultNamed(QStringLiteral("none")), VideoFault::NoPicture);
        QVERIFY(!videoFaultNamed(QStringLiteral("blurry")));
        QVERIFY(!videoFaultNamed(QString()));
        QCOMPARE(videoFaultWord(VideoFault::None), QString());
        QCOMPARE(videoFaultWords(), words.join(QStringLiteral(", ")));
    }

    // The levels and the contrast fault: black and white as told, or hardly
    // apart.
    void levels()
    {
        const sim::ChipScreen screen = textScreen(false);
        AnalogOptions options;
        // Noise would push pixels past the two levels and widen the measured range.
        options.noise = 0;
        options.black = 30;
        options.white = 200;
        const QImage clean = analogFrame(screen, options, VideoFault::None, 0);
        // White 200 less black 30.
        QCOMPARE(range(clean), 170);
        const FaultPlace place = faultPlace(screen, options, VideoFault::Contrast);
        QVERIFY(place.contrast >= 12 && place.contrast <= 40);
        QCOMPARE(range(analogFrame(screen, options, VideoFault::Contrast, 0)), place.contrast);
    }

    // The picture moves with the offset, and a shift moves it further.
    void offsetAndShift()
    {
        const sim::ChipScreen screen = textScreen(false);
        AnalogOptions options;
        options.noise = 0;
        options.jitter = 0;
        options.blur = 0;
        const QImage at = analogFrame(screen, options, VideoFault::None, 0);
        options.offsetX = 10;
        options.offsetY = 4;
        const QImage moved = analogFrame(screen, options, VideoFault::None, 0);
        // The pixel at (10, 4) in the moved frame is the one at (0, 0) before. The 700 x 560 area
        // ends at 710 and 564, inside 720 x 576; past the edge, copy() would fill in blank pixels
        // and the comparison would fail.
        QCOMPARE(moved.copy(10, 4, 700, 560), at.copy(0, 0, 700, 560));
        const FaultPlace shift = faultPlace(screen, options, VideoFault::Shift);
        // A sideways shift may go either way, hence the absolute value; a vertical one counts only
        // downwards.
        QVERIFY(std::abs(shift.shift.x()) >= 40 || shift.shift.y() >= 24);
    }

    // Each fault that draws changes the picture; glyph-row, stuck-column and
    // wrong-char only where their place says.
    void faultsChangeThePicture_data()
    {
        QTest::addColumn<VideoFault>("fault");
        // None, Frozen and NoPicture are left out because they draw the clean picture, which would
        // fail the inequality below.
        for (VideoFault fault : {VideoFault::GlyphRow, VideoFault::StuckColumn, VideoFault::Shift,
                                 VideoFault::Standard, VideoFault::Contrast, VideoFault::WrongChar})
            QTest::newRow(qPrintable(videoFaultWord(fault))) << fault;
    }
    void faultsChangeThePicture()
    {
        QFETCH(VideoFault, fault);
        const sim::ChipScreen screen = textScreen(false);
        AnalogOptions options;
        // With noise and jitter off, any difference between the two frames comes from the fault
        // alone.
        options.noise = 0;
        options.jitter = 0;
        const QImage clean = analogFrame(screen, options, VideoFault::None, 0);
        const QImage faulty = analogFrame(screen, options, fault, 0);
        QCOMPARE(faultPlace(screen, options, fault).fault, fault);
        QVERIFY(faulty != clean);
        const FaultPlace place = faultPlace(screen, options, fault);
        if (fault == VideoFault::WrongChar) {
            // Outside the cell's lines the picture is the same.
            const int top = place.cell.y() * 24;
            QCOMPARE(faulty.copy(0, 0, 720, top), clean.copy(0, 0, 720, top));
            QCOMPARE(faulty.copy(0, top + 24, 720, 576 - top - 24),
                     clean.copy(0, top + 24, 720, 576 - top - 24));
        }
        if (fault == VideoFault::StuckColumn) {
            // White down the whole field, below the cells too.
            const int x = int((72 + place.stuckColumn + 0.5) * 720.0 / 384);
            QVERIFY(qGray(faulty.pixel(x, 570)) > 120);
            QVERIFY(qGray(clean.pixel(x, 570)) < 30);
        }
    }
};

QTEST_GUILESS_MAIN(TstAnalogPicture)
#include "tst_analogpicture.moc"
