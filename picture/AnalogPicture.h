// The chip's screen as its video would reach a frame grabber: the picture the
// virtual chip sends, and the faults the picture check exists to catch.
//
// The field (ScreenImage.h: 288 scan lines on PAL/SECAM, 240 on NTSC, 4:3) is
// scaled to activeWidth pixels across, and each scan line is woven into both
// fields of an interlaced frame: 720 x 576 for PAL, 720 x 480 for NTSC, one
// chip pixel row on two frame lines. Around the cells the chip sends black,
// as it does for a cell's ground. On its way the picture goes through what an
// analog path does: a limited bandwidth (a horizontal blur), noise, the black
// and white levels, an offset, and a little jitter of each line (and of the
// second field against the first: the comb a grabber weaves).
//
// Everything is drawn from a seed: the same screen, options, fault and frame
// index give the same picture on every platform. The frame index varies the
// noise and the jitter; a fault's place depends on the seed only, so that a
// faulty picture stays still from frame to frame.
#pragma once

#include "screen/ChipScreen.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lumaport::picture {

enum class VideoFault
{
    None,        // no fault
    GlyphRow,    // one pixel row of every glyph missing: a font memory fault
    StuckColumn, // one column of chip pixels stuck at white across the field
    Shift,       // the picture moved past what a grabber's offset explains
    Frozen,      // the picture stops following the commands (the stream's: drawn as None)
    NoPicture,   // no picture at all (the stream's: drawn as None)
    Standard,    // the other standard's lines
    Contrast,    // too low a contrast to read
    WrongChar,   // one cell shows another character
};

// The fault a word names: "glyph-row", "stuck-column", "shift", "frozen",
// "none" (no picture), "standard", "contrast", "wrong-char"; nullopt for any
// other word. No word names VideoFault::None: no fault is no option.
std::optional<VideoFault> videoFaultNamed(const QString &word);
// The word of a fault as videoFaultNamed() reads it; empty for None.
QString videoFaultWord(VideoFault fault);
// Every fault's word, in the order of the enum, for a usage message.
QString videoFaultWords();

struct AnalogOptions
{
    int activeWidth = 720;           // the field scaled to 720 active pixels (a 4:3 picture)
    double blur = 1.0;               // limited bandwidth: horizontal blur, sigma in output pixels
    double noise = 3.0;              // sd of Gaussian noise, in 8-bit levels
    int black = 16, white = 235;     // levels
    double offsetX = 0, offsetY = 0; // the picture's offset in output pixels / lines
    double jitter = 0.5;             // per-line horizontal jitter, sd in pixels
    std::uint32_t seed = 1;
};

// Where a fault falls on a screen, as analogFrame() draws it, from the seed:
// what a test or the simulator's log names.
struct FaultPlace
{
    VideoFault fault = VideoFault::None; // None when the fault cannot show on this screen
    int glyphRow = -1;                   // GlyphRow: the pixel row (0..11) missing
    int stuckColumn = -1;                // StuckColumn: the chip pixel column from the cells' left
    QPoint shift;                        // Shift: output pixels, lines
    QPoint cell{-1, -1};                 // WrongChar: column, row of the cell
    std::uint8_t code = 0;               // WrongChar: the character it shows instead
    int contrast = 0;                    // Contrast: white minus black, in levels
};

// The place of fault on screen drawn with options. A glyph row is one that
// a tenth of the characters shown have ink in at least, so that it shows; a
// stuck column crosses the cells; a wrong character differs from the cell's
// own in four pixels at least. A fault that cannot show (a glyph row on a
// screen without ink) comes back as None, as do Frozen and NoPicture.
FaultPlace faultPlace(const lumaport::sim::ChipScreen &screen, const AnalogOptions &options,
                      VideoFault fault);

// One whole frame, both fields woven, Format_Grayscale8: activeWidth x 576
// for PAL, x 480 for NTSC (the model's standard; the fault Standard draws the
// other's lines). frameIndex varies noise and jitter. Frozen and NoPicture
// are the stream's business (the sim keeps its first picture / sends none);
// here they draw as None. The screen switched off draws black.
QImage analogFrame(const lumaport::sim::ChipScreen &screen, const AnalogOptions &options,
                   VideoFault fault, int frameIndex);

} // namespace lumaport::picture
