// The steps lumaport-cli takes: a command, a text, a font upload or a wait,
// each with what it waits for afterwards. A single command on the command line
// is one step; `run` takes a file of them. Parsing a step judges everything
// that can be judged before the port opens (names, code strings, parameters,
// font files); a mistake throws Usage (or FileRefused for a font file) and
// nothing is sent.
#pragma once

#include "chip/FontPicture.h"
#include "picture/PictureCheck.h"
#include "program/CommandDeclaration.h"
#include "program/ProgramOptions.h"
#include "screen/ChipScreen.h"
#include "verdict/VerdictOptions.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaport::cli {

// A mistake on the command line or in a sequence file: exit status 2.
using Usage = UsageError;

// A font file that cannot be a font: exit status 3. what() is the message,
// the file first (see fontFileProblem()).
struct FileRefused : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A command's own parser, built from its declaration: its options and --help,
// one style for every command of lumaport-cli.
struct CommandOptions
{
    const CommandDeclaration &command;
    QCommandLineParser parser;

    explicit CommandOptions(const CommandDeclaration &declaration);
    // Parses a command's words; false when --help was asked for.
    bool parse(const QStringList &words);
    // The words that are not options, in order. A negative number among them
    // ("wait -5", "send -1") is such a word, for the command to judge and
    // name, not an unknown option.
    QStringList positionals() const;
    // The positionals, as many as the declaration takes; throws its usage
    // error for another count.
    QStringList arguments() const;
    // A declared option, by its long name ("pause"); a name the declaration
    // lacks is a mistake in the program (std::logic_error).
    bool isSet(const char *name) const;
    QString value(const char *name) const;
    // The option's value as a whole number of units (milliseconds, seconds),
    // minimum or more, or fallback when it is not given.
    int milliseconds(const char *name, int fallback, int minimum = 0) const;
};

inline constexpr int kDefaultUntilTimeoutMs = 5000;

// What a step waits for once it has sent.
struct Await
{
    std::optional<QByteArray> until; // ends as soon as these bytes arrived
    QString untilWritten;            // until's text as it was written
    std::optional<int> idleMs;       // ends after this much silence
    std::optional<int> timeoutMs;    // ends after this long at most
    bool hex = false;                // what arrived is printed as hex pairs
    bool namesBoard = false;         // in a run: the reply is the board's id
    // The longest --until alone waits; -1 for no limit (a listen's).
    int untilDefaultMs = kDefaultUntilTimeoutMs;

    bool any() const { return until || idleMs || timeoutMs; }
    // The longest the wait can take, given the default for --until alone;
    // -1 for no limit.
    int limitMs() const;
};
inline constexpr int kMinimumPauseMs = 30;

// How long a `screen check` waits, by default, for consecutive frames to
// agree (five PAL frames, four NTSC ones: longer than a grabber's latency),
// and for such a picture at all.
inline constexpr int kDefaultSettleMs = 200;
inline constexpr int kDefaultPictureTimeoutMs = 3000;

// One limit of a `screen check`'s measurement, over the check's default:
// --limit NAME:KIND=X, KIND a verdict option's name (min, max, above,
// below, marginal-min, marginal-max).
struct PictureLimit
{
    QString measurement; // "contrast"
    QString kind;        // "min"
    double value = 0;

    bool operator==(const PictureLimit &) const = default;
};

// A cell of the chip's grid, by row and column from 0.
struct GridCell
{
    int row = 0;
    int column = 0;

    bool operator==(const GridCell &) const = default;
};

// What a `screen check` compares, and how: the model's geometry (the
// chip's, as lumaport-sim's options name it), the part of the grid it is
// limited to, the limits it changes, how it waits for the picture and what
// it keeps.
struct ScreenCheck
{
    sim::ScreenGeometry geometry;    // --columns, --pal-rows, --ntsc-rows
    std::vector<int> onlyRows;       // --only-rows: empty, every row
    std::vector<int> onlyColumns;    // --only-columns: empty, every column
    std::vector<GridCell> onlyCells; // --only-cells: empty, every cell
    std::vector<GridCell> skipCells; // --skip-cells: left out
    std::vector<PictureLimit> limits;
    int settleMs = kDefaultSettleMs;
    int timeoutMs = kDefaultPictureTimeoutMs;
    QString calibrationFile; // --calibration FILE|DIR, as given
    // The fixture's stored grid, read from FILE when the step is read; none:
    // the grid is found in each picture (or read from calibrationFolder).
    std::optional<picture::GridFit> calibration;
    // --calibration DIR: each fixture's own grid, DIR/<fixture>.json, read
    // as its board is checked (a station's fixtures each have a grabber).
    QString calibrationFolder;
    bool keepPictures = false; // --keep-pictures: evidence of a check that passed too
};

struct Step
{
    enum class Kind
    {
        Send,        // a command by name or code string
        Text,        // free text
        FontUpload,  // a font picture
        Wait,        // silence on the line, replies still printed
        Ask,         // the operator's judgement, yes or no
        ScreenCheck, // the chip's picture against what it was sent
    };
    Kind kind = Kind::Send;
    int line = 0; // in a sequence file; 0 on the command line
    // The step as written, for messages and --json: its line in a sequence
    // file, or its words quoted as they would be typed again.
    QString source;
    std::string code;              // Send: the code string
    bool lenient = false;          // Send: the window's reading of it (--as-window)
    std::string text;              // Text: the bytes
    int font = 0;                  // FontUpload: 1..3
    FontPicture picture;           // FontUpload: loaded and checked
    int pauseMs = kMinimumPauseMs; // FontUpload: between blocks
    int waitMs = 0;                // Wait
    QString question;              // Ask: as the operator reads it
    int askTimeoutMs = -1;         // Ask: no answer in this long fails it; -1: waits
    QString askMeasure;            // Ask: the pass/fail measurement's name
    ScreenCheck screen;            // ScreenCheck
    Await await;
    // What the awaited reply must be and what is measured of it (--expect,
    // --measure ...): empty when the step passes as the chip answers.
    verdict::VerdictRules verdict;
    int retries = 0; // --retries: a step that fails is tried again this often

    // The bytes this step sends, as a dry run prints them.
    std::vector<std::uint8_t> bytes() const;
};

// Parses words ("send", "clear screen", "--x", ...) as a step. Relative font
// paths are taken from baseDir. With help set, a --help prints the command's
// help there and returns nullopt. pauseMs is a font upload's pause unless it
// gives its own --pause (run's --pause).
std::optional<Step> parseStep(const QStringList &words, const QString &baseDir,
                              std::string *help = nullptr, int pauseMs = kMinimumPauseMs);

// The steps' declarations: the commands send, text and font upload, and a
// sequence file's wait; the waits after a step, as one group.
extern const OptionGroup kWaitOptions;
extern const CommandDeclaration kSendStep;
extern const CommandDeclaration kTextStep;
extern const CommandDeclaration kFontUploadStep; // "upload", after "font"
extern const CommandDeclaration kWaitStep;
extern const CommandDeclaration kAskStep;
extern const CommandDeclaration kScreenCheckStep; // "check", after "screen"
// A screen check's options, as a group, for `video look`, which takes them too.
extern const OptionGroup kScreenCheckOptionGroup;

// The help text of a step's command ("send", "text", "font upload", "wait", "ask",
// "screen check").
std::string stepHelp(const QString &command);

} // namespace lumaport::cli
