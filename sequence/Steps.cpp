// The steps of lumaport-cli: parsing a step's words into what it sends and
// what it waits for, and each step command's help.
#include "Steps.h"

#include "ScreenCheckRun.h"
#include "StepText.h"
#include "chip/CommandTable.h"
#include "chip/FontUpload.h"
#include "chip/PictureError.h"
#include "fontfile/FontCheck.h"
#include "serial/CodeString.h"
#include "video/FrameSource.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace lumaport::cli {

namespace {

// The status is the table's (program/ProgramOptions.h), not written again.
const std::string kUntilHelp =
    "after the write, wait until TEXT has arrived (C escapes: \\r \\n \\t \\e \\xHH \\0 ...); "
    "exit status " +
    std::to_string(kExitTimedOut) + " if it does not come within --timeout (default " +
    std::to_string(kDefaultUntilTimeoutMs) + " ms)";

// The help of --until points into kUntilHelp's buffer, so that string has to be defined above this
// list and stay unchanged for as long as the list is read.
const OptionDeclaration kAwaitOptionList[] = {
    {.name = "until", .valueName = "TEXT", .help = kUntilHelp.c_str()},
    {.name = "idle",
     .valueName = "MS",
     .help = "after the write, wait until MS milliseconds pass without a byte"},
    {.name = "timeout", .valueName = "MS", .help = "wait at most MS milliseconds"},
    {.name = "listen", .valueName = "MS", .help = "the same as --timeout MS", .inSynopsis = false},
    {.name = "hex", .help = "print what arrives as hex pairs, 16 a line"},
    {.name = "names-board",
     .help = "in a run's sequence: the reply this step waits for names the board, and becomes "
             "the board's id in its record (without the line end it came with)"},
};

// The waits, then the verdict's options as the verdict library declares
// them (one declaration, read by parseVerdictOptions() too), then --retries.
std::vector<OptionDeclaration> waitOptionList()
{
    // The list is built at startup because its middle part comes from the verdict library's table;
    // an option added there appears here without a change.
    std::vector<OptionDeclaration> list(std::begin(kAwaitOptionList), std::end(kAwaitOptionList));
    for (const verdict::VerdictOption &option : verdict::kVerdictOptions)
        list.push_back({.name = option.name, .valueName = option.valueName, .help = option.help});
    list.push_back(
        {.name = "retries",
         .valueName = "N",
         .help = "a step that fails (its wait timed out, or its reply does not pass) is tried "
                 "again, up to N times; the step's result is its last try's"});
    return list;
}

// Objects at this level are initialised in the order they stand in the file: this one has to come
// after kAwaitOptionList, which it copies, and before kWaitOptions, which is built from it.
const std::vector<OptionDeclaration> kWaitOptionList = waitOptionList();

// NAME and CODE are two readings of the same single word. parseSend() tries it as a caption first
// and as a code string after that.
const ArgumentDeclaration kSendArguments[] = {
    {"NAME", "a caption of `lumaport-cli commands`, in any case (\"clear screen\"), sent with "
             "its default code"},
    {"CODE", "a code string: decimal values 0 to 255 separated by single commas "
             "(\"27,83,3,3\"); anything else is refused"},
};

// The parser accepts these options on any send; parseSend() then refuses the ones that the chosen
// command has no parameter for.
const OptionDeclaration kSendOptions[] = {
    {.name = "x", .valueName = "N", .help = "the x of \"Set Cursor Position\" (default 3)"},
    {.name = "y", .valueName = "N", .help = "the y of \"Set Cursor Position\" (default 3)"},
    {.name = "pos",
     .valueName = "N",
     .help = "the parameter of \"Set Vertical Position\" (default 16)"},
    {.name = "as-window",
     .help = "read CODE and the parameters as the window's code fields do: digits build a "
             "value, a comma ends it, everything else is ignored and each value is sent modulo "
             "256 (\"27 67\" sends CF)"},
};

// The 30 in the help is not what parseFontUpload() falls back on: without --pause it takes the
// pauseMs its caller passes.
const OptionDeclaration kFontUploadOptions[] = {
    {.name = "pause",
     .valueName = "MS",
     .help = "the silence after each block in which the chip stores it: 30 (the default) or "
             "more, for slow adapters or USB hubs"},
};

// A step's own parser: its options, the waits after it and --help.
struct Options : CommandOptions
{
    using CommandOptions::CommandOptions;

    // Collects the wait options into an Await. Those not given leave their fields at the defaults,
    // which lets limitMs() tell a typed timeout from none. Call it after parse() has returned
    // true.
    Await await() const
    {
        Await out;
        out.hex = isSet("hex");
        if (isSet("until")) {
            QString why;
            const auto bytes = unescape(value("until"), &why);
            // An empty text is refused as well as a malformed one, since it names no byte whose
            // arrival could end the wait. In that case why is empty, so the message brings its own
            // reason.
            if (!bytes || bytes->isEmpty())
                throw Usage("--until \"" + value("until").toStdString() + "\": " +
                            (bytes ? std::string("nothing to wait for") : why.toStdString()));
            out.until = *bytes;
            out.untilWritten = value("until");
        }
        if (isSet("idle"))
            out.idleMs = milliseconds("idle", 0);
        // Both fill timeoutMs, so giving the two together is refused even when their values agree,
        // rather than letting one win silently.
        if (isSet("timeout") && isSet("listen"))
            throw Usage("--listen and --timeout are the same; give one");
        if (isSet("timeout"))
            out.timeoutMs = milliseconds("timeout", 0);
        if (isSet("listen"))
            out.timeoutMs = milliseconds("listen", 0);
        out.namesBoard = isSet("names-board");
        // Checked last because any() looks at the waits filled in above.
        if (out.namesBoard && !out.any())
            throw Usage("--names-board needs a wait for the reply: --until, --idle or --timeout");
        return out;
    }

    // The verdict's options, their escapes read as --until's, judged
    // against each other and against the wait: a measurement needs a reply
    // to measure, and a step's time needs the text that ends it.
    verdict::VerdictRules verdictFor(const Await &await) const
    {
        // The options are gathered in the order of kVerdictOptions, not as typed, and a repeated
        // option adds one entry for each value.
        std::vector<verdict::GivenOption> given;
        for (const verdict::VerdictOption &option : verdict::kVerdictOptions) {
            const QString name = QString::fromLatin1(option.name);
            for (const QString &value : parser.values(name)) {
                QString text = value;
                if (option.escaped) {
                    QString why;
                    const auto bytes = unescape(value, &why);
                    if (!bytes)
                        throw Usage("--" + name.toStdString() + " \"" + value.toStdString() +
                                    "\": " + why.toStdString());
                    // The bytes go back into a QString one character each, so \xE9 becomes U+00E9
                    // and parseVerdictOptions() receives plain text whether or not an option has
                    // escapes.
                    text = QString::fromLatin1(*bytes);
                }
                given.push_back({name, text});
            }
        }
        // Without any verdict option the rules stay at their defaults and no wait is required, so
        // a plain send passes here.
        if (given.empty())
            return {};
        const QString first = given.front().name;
        if (!await.any())
            throw Usage("--" + first.toStdString() +
                        " needs a wait for the reply: --until, --idle or --timeout");
        QString why;
        std::optional<verdict::VerdictRules> rule = verdict::parseVerdictOptions(given, &why);
        if (!rule)
            throw Usage(why.toStdString());
        // A timeout or an idle gap is not enough for a time measurement: its end is the moment the
        // awaited text arrives, which needs --until.
        for (const verdict::MeasureRule &measure : rule->measures)
            if (measure.source == verdict::MeasureRule::Source::Time && !await.until)
                throw Usage("--of time measures until the awaited text: it needs --until");
        return std::move(*rule);
    }

    // milliseconds() reads any whole number and has no unit of its own, so it serves for a count
    // too. Without --retries the result is 0: one try and no more.
    int retries() const { return milliseconds("retries", 0); }
};

// simplified() trims the name and turns each run of blanks into one space, so "  set   cursor
// position" finds "Set Cursor Position". The result points into kCommandRows and is null when no
// caption fits.
const CommandRow *rowByCaption(const QString &name)
{
    for (const CommandRow &row : kCommandRows)
        if (QString::fromLatin1(row.caption.data(), qsizetype(row.caption.size()))
                .compare(name.simplified(), Qt::CaseInsensitive) == 0)
            return &row;
    return nullptr;
}

// Whether a word that is no caption is meant as a code string, and is then
// judged as one: it has a comma or starts with a digit or a sign.
bool meantAsCodeString(const QString &text)
{
    // A word such as -5 counts as a code string so that the strict parser can say what is wrong
    // with it, instead of "no command is called". The test for an empty text must stay first, as
    // front() needs a character.
    return !text.isEmpty() && (text.contains(u',') || text.front().isDigit() ||
                               text.front() == u'-' || text.front() == u'+');
}

// A parameter as lumaport-cli takes it: a decimal value from 0 to 255.
std::string strictParameter(const Options &line, const char *name, std::string_view fallback)
{
    // Borrows the code string parser and demands exactly one byte from it, so "5,6" is refused
    // although it is a valid code string. The number is written out again from the byte, not
    // copied from what was typed.
    if (!line.isSet(name))
        return std::string(fallback);
    const QString value = line.value(name);
    const StrictCodeString parsed = parseStrictCodeString(value.toLatin1().toStdString());
    if (!parsed.error.empty() || parsed.bytes.size() != 1)
        throw Usage("--" + std::string(name) + " \"" + value.toStdString() +
                    "\" is not a decimal value from 0 to 255");
    return std::to_string(parsed.bytes.front());
}

// Settles what is sent before how the reply is waited for. The step keeps its code as text;
// bytes() encodes it when the step is to be sent.
std::optional<Step> parseSend(const QStringList &args)
{
    // parse() returns false for --help, and the nullopt travels up to parseStep(), which then
    // fills in the help text. The other step parsers do the same.
    Options line(kSendStep);
    if (!line.parse(args))
        return std::nullopt;
    // arguments() throws unless there is exactly one word, so first() has something to return.
    const QString what = line.arguments().first();
    Step step;
    step.kind = Step::Kind::Send;
    step.lenient = line.isSet("as-window");
    // The caption is tried before anything else, so --as-window does not turn a known command name
    // into a code string.
    if (const CommandRow *row = rowByCaption(what)) {
        if ((line.isSet("x") || line.isSet("y")) && row->params != CommandParams::CursorXY)
            throw Usage("--x and --y go with \"Set Cursor Position\"");
        if (line.isSet("pos") && row->params != CommandParams::VerticalPos)
            throw Usage("--pos goes with \"Set Vertical Position\"");
        // With --as-window the typed parameter goes in unchecked, to be read later by
        // encodeCodeString(); otherwise it has to be a value from 0 to 255.
        auto parameter = [&](const char *name, std::string_view fallback) {
            if (step.lenient)
                return line.isSet(name) ? line.value(name).toLatin1().toStdString()
                                        : std::string(fallback);
            return strictParameter(line, name, fallback);
        };
        // All three parameters are passed whatever the row is, with the defaults where none was
        // typed. The checks above have already refused an option that does not belong to the
        // command.
        step.code = commandCodeString(row->params, row->defaultCode, parameter("x", kDefaultX),
                                      parameter("y", kDefaultY), parameter("pos", kDefaultPos));
    } else if (step.lenient || meantAsCodeString(what)) {
        if (line.isSet("x") || line.isSet("y") || line.isSet("pos"))
            throw Usage("--x, --y and --pos go with a command name; a code string has its "
                        "parameters in it");
        step.code = what.toLatin1().toStdString();
        if (!step.lenient) {
            // Parsed here for the error alone; the bytes are dropped, and Step::bytes() parses the
            // same text again. A bad code is thus told before the step is sent.
            const StrictCodeString parsed = parseStrictCodeString(step.code);
            if (!parsed.error.empty())
                throw Usage("code string \"" + what.toStdString() + "\": " + parsed.error);
        }
    } else {
        throw Usage("no command is called \"" + what.toStdString() +
                    "\"; see lumaport-cli commands");
    }
    // Placed after both branches so that it covers a caption with raw parameters as well as a
    // typed code string.
    if (step.lenient && encodeCodeString(step.code).tooLong)
        throw Usage("code string too long: it gives more than " +
                    std::to_string(kCodeStringCapacity) + " bytes");
    // The wait has to be read first, because verdictFor() judges the verdict options against it.
    step.await = line.await();
    step.verdict = line.verdictFor(step.await);
    step.retries = line.retries();
    return step;
}

// Unlike --until, the text has no escapes: the two characters \r are sent as the two bytes 5C 72,
// not as a carriage return.
std::optional<Step> parseText(const QStringList &args)
{
    Options line(kTextStep);
    if (!line.parse(args))
        return std::nullopt;
    const QStringList words = line.arguments();
    // The window sends '?' for such a character; a script is told instead.
    if (const QString problem = latin1Problem(words.first()); !problem.isEmpty())
        throw Usage("text \"" + words.first().toStdString() + "\": " + problem.toStdString());
    Step step;
    step.kind = Step::Kind::Text;
    // toLatin1() would put a replacement for a character it cannot hold; the check above keeps
    // such a text from getting here.
    step.text = words.first().toLatin1().toStdString();
    step.await = line.await();
    step.verdict = line.verdictFor(step.await);
    step.retries = line.retries();
    return step;
}

// Checks the words and options before it opens the file, so a typing mistake is told first.
// Mistakes in the words throw Usage, a file that will not do throws FileRefused.
std::optional<Step> parseFontUpload(const QStringList &args, const QString &baseDir, int pauseMs)
{
    Options line(kFontUploadStep);
    if (!line.parse(args))
        return std::nullopt;
    const QStringList words = line.arguments();
    Step step;
    step.kind = Step::Kind::FontUpload;
    bool ok = false;
    // The number stays 1-based in the step, as typed; Step::bytes() subtracts 1 for the upload
    // stream. A word that is no number leaves ok false.
    step.font = words[0].toInt(&ok);
    if (!ok || step.font < 1 || step.font > kFontCount)
        throw Usage("the font number is 1, 2 or 3");
    // The chip needs kMinimumPauseMs to store a block.
    step.pauseMs = line.milliseconds("pause", pauseMs, kMinimumPauseMs);
    // The minimum just above is applied to a typed --pause. The pauseMs passed in is returned
    // unchecked when the option is absent, so the caller has to keep to the minimum itself.
    step.await = line.await();
    step.verdict = line.verdictFor(step.await);
    step.retries = line.retries();
    // A relative name is taken from baseDir and not from the current directory; an absolute one
    // stays as it is. The messages below use the name as written.
    const QString path = QDir(baseDir).filePath(words[1]);
    // The picture is loaded while the step is parsed, and the step carries it. A missing or bad
    // file is therefore found before this upload starts, and a later change to the file has no
    // effect on the step.
    try {
        step.picture = loadFontPicture(path);
    } catch (const PictureError &error) {
        throw FileRefused(fontFileProblem(words[1], error));
    }
    // A picture can load without error and still have a size the upload does not take, so this is
    // a second test.
    if (const std::string complaint = fontFileSizeComplaint(step.picture); !complaint.empty())
        throw FileRefused(fontFileProblem(words[1], complaint));
    return step;
}

std::optional<Step> parseWait(const QStringList &args)
{
    Options line(kWaitStep);
    if (!line.parse(args))
        return std::nullopt;
    const QStringList words = line.arguments();
    bool ok = false;
    // "wait -5" does get here as -5, because CommandOptions::parse() keeps it from being read as
    // an option; the sign is then refused with this message. "2.5" fails in toInt().
    const int ms = words[0].toInt(&ok);
    if (!ok || ms < 0)
        throw Usage("wait takes a whole number of milliseconds, 0 or more, not \"" +
                    words[0].toStdString() + "\"");
    Step step;
    step.kind = Step::Kind::Wait;
    step.waitMs = ms;
    return step;
}

// The timeout of ask is in seconds, while the other steps' waits are in milliseconds; parseAsk()
// converts it.
const OptionDeclaration kAskOptions[] = {
    {.name = "timeout",
     .valueName = "S",
     .help = "no answer within S seconds fails the step (default: waits)"},
    {.name = "measure",
     .valueName = "NAME",
     .help = "the measurement's name (default: ask_line_N, after its line)"},
};

std::optional<Step> parseAsk(const QStringList &args)
{
    Options line(kAskStep);
    if (!line.parse(args))
        return std::nullopt;
    Step step;
    step.kind = Step::Kind::Ask;
    // Trimmed before the test, so a question of nothing but blanks counts as empty.
    step.question = line.arguments()[0].trimmed();
    if (step.question.isEmpty())
        throw Usage("ask takes a QUESTION that is not empty");
    if (line.isSet("timeout")) {
        bool ok = false;
        const int seconds = line.value("timeout").toInt(&ok);
        // The upper bound also keeps the product below within an int: 86400 * 1000 is 86,400,000.
        if (!ok || seconds < 1 || seconds > 86400)
            throw Usage("ask --timeout takes a whole number of seconds, 1 to 86400, not \"" +
                        line.value("timeout").toStdString() + "\"");
        step.askTimeoutMs = seconds * 1000;
    }
    if (line.isSet("measure")) {
        step.askMeasure = line.value("measure");
        // The trimming is for the test alone; askMeasure keeps the name as typed, blanks at its
        // ends included.
        if (step.askMeasure.trimmed().isEmpty())
            throw Usage("ask --measure takes a NAME that is not empty");
    }
    return step;
}

// The measurements a `screen check` takes, whose limits --limit may change.
const char *const kPictureMeasurements[] = {
    "grid_offset_x", "grid_offset_y", "grid_scale_x",    "grid_scale_y",          "black_level",
    "white_level",   "contrast",      "lines_per_field", "worst_cell_similarity", "cells_differing",
};
// Compared letter for letter by pictureLimit(), so case counts. The same kinds are spelled out in
// the help of --limit and in pictureLimit()'s message; a new kind has to be added in all three
// places.
const char *const kLimitKinds[] = {"min", "max", "above", "below", "marginal-min", "marginal-max"};

// The defaults in these texts are written out by hand, while parseScreenCheck() takes them from
// constants and from the geometry's initial values. Change a default in both places.
const OptionDeclaration kScreenCheckOptions[] = {
    {.name = "settle-ms",
     .valueName = "MS",
     .help = "the picture is taken once consecutive frames have agreed for MS milliseconds "
             "(default 200)"},
    {.name = "timeout",
     .valueName = "MS",
     .help = "no such picture within MS milliseconds fails the step, naming the source "
             "(default 3000)"},
    {.name = "columns",
     .valueName = "N",
     .help = "the chip's columns, as lumaport-sim's --columns (default 30)"},
    {.name = "pal-rows", .valueName = "N", .help = "its rows on PAL/SECAM (default 16)"},
    {.name = "ntsc-rows", .valueName = "N", .help = "its rows on NTSC (default 13)"},
    {.name = "only-rows",
     .valueName = "LIST",
     .help = "compare only these rows, from 0: \"0-3,7\""},
    {.name = "only-columns", .valueName = "LIST", .help = "compare only these columns, from 0"},
    {.name = "only-cells",
     .valueName = "CELLS",
     .help = "compare only these cells, ROW:COLUMN each: \"0:0,0:1,2:5\""},
    {.name = "skip-cells",
     .valueName = "CELLS",
     .help = "leave these cells out (where the chip differs from the model)"},
    {.name = "limit",
     .valueName = "NAME:KIND=X",
     .help = "a measurement's limit over its default, KIND min, max, above, below, "
             "marginal-min or marginal-max (\"contrast:min=120\"); repeated for several"},
    {.name = "calibration",
     .valueName = "FILE|DIR",
     .help = "the fixture's grid as `lumaport-cli video look --save-calibration FILE` stored "
             "it: the grid is not searched for; a DIR holds each fixture's, named after its "
             "port (DIR/usb-FTDI_...-port0.json), for a station"},
    {.name = "keep-pictures",
     .help = "keep the three pictures of a check that passes too (a failed check's are always "
             "kept)"},
};

// "0-3,7" as the numbers it names, each below limit; throws Usage naming option.
std::vector<int> numberList(const QString &text, int limit, const char *option)
{
    // The numbers keep the order in which they were written and a repeat is dropped: "2,0-3" gives
    // 2, 0, 1, 3. An empty text is one empty part, which is no number, and is refused.
    std::vector<int> numbers;
    // refuse() throws, so the code after a call to it can count on the test having passed.
    const auto refuse = [&] {
        throw Usage(std::string("--") + option + " \"" + text.toStdString() +
                    "\": numbers from 0 to " + std::to_string(limit - 1) +
                    " and ranges A-B, separated by commas");
    };
    for (const QString &part : text.split(u',')) {
        const QStringList ends = part.trimmed().split(u'-');
        if (ends.size() > 2)
            refuse();
        bool ok = false;
        bool okTo = false;
        // A leading minus splits into an empty first part, so "-1" fails here as no number. "3-1"
        // fails because a range may not run backwards, and limit itself is already outside.
        const int from = ends[0].toInt(&ok);
        const int to = ends.size() == 2 ? ends[1].toInt(&okTo) : from;
        if (!ok || (ends.size() == 2 && !okTo) || from < 0 || to < from || to >= limit)
            refuse();
        for (int n = from; n <= to; ++n)
            if (std::find(numbers.begin(), numbers.end(), n) == numbers.end())
                numbers.push_back(n);
    }
    return numbers;
}

std::vector<GridCell> cellList(const QString &text, const sim::ScreenGeometry &geometry,
                               const char *option)
{
    std::vector<GridCell> cells;
    // The larger row count is the bound, so with 16 PAL and 13 NTSC rows the cell 15:0 is accepted
    // although only PAL has that row.
    const int rows = std::max(geometry.palRows, geometry.ntscRows);
    for (const QString &part : text.split(u',')) {
        const QStringList at = part.trimmed().split(u':');
        bool okRow = false;
        bool okColumn = false;
        // value() gives an empty string for a part that is not there, so "3" without a column
        // fails as no number instead of reading past the list. The size test then catches "1:2:3".
        const int row = at.value(0).toInt(&okRow);
        const int column = at.value(1).toInt(&okColumn);
        if (at.size() != 2 || !okRow || !okColumn || row < 0 || row >= rows || column < 0 ||
            column >= geometry.columns)
            throw Usage(std::string("--") + option + " \"" + text.toStdString() +
                        "\": cells ROW:COLUMN within " + std::to_string(rows) + " rows and " +
                        std::to_string(geometry.columns) + " columns, separated by commas");
        // Repeated cells are kept, unlike the repeats in numberList().
        cells.push_back({row, column});
    }
    return cells;
}

PictureLimit pictureLimit(const QString &text)
{
    // For "contrast:min=120" the colon is at 8 and the equals sign at 12: the measurement is the
    // first 8 characters, the kind the 3 from position 9, and the number starts at 13.
    const qsizetype colon = text.indexOf(u':');
    const qsizetype equals = text.indexOf(u'=');
    PictureLimit limit;
    // If a sign is missing or they stand in the wrong order, both names stay empty, match nothing
    // in the tables, and the text is refused below. So there is one message for all malformed
    // limits.
    if (colon > 0 && equals > colon) {
        limit.measurement = text.left(colon);
        limit.kind = text.mid(colon + 1, equals - colon - 1);
    }
    const std::optional<double> value = verdict::readNumber(text.mid(equals + 1));
    const bool named = std::any_of(std::begin(kPictureMeasurements), std::end(kPictureMeasurements),
                                   [&](const char *name) { return limit.measurement == name; });
    const bool kind = std::any_of(std::begin(kLimitKinds), std::end(kLimitKinds),
                                  [&](const char *name) { return limit.kind == name; });
    if (!named || !kind || !value) {
        QStringList names;
        for (const char *name : kPictureMeasurements)
            names << QString::fromLatin1(name);
        throw Usage("--limit \"" + text.toStdString() + "\": NAME:KIND=X, NAME one of " +
                    names.join(QStringLiteral(", ")).toStdString() +
                    ", KIND min, max, above, below, marginal-min or marginal-max, X a number");
    }
    limit.value = *value;
    return limit;
}

// The order matters: the geometry is read before the row, column and cell lists, because they are
// checked against it.
std::optional<Step> parseScreenCheck(const QStringList &args, const QString &baseDir)
{
    Options line(kScreenCheckStep);
    if (!line.parse(args))
        return std::nullopt;
    // Called for its check alone: it throws when there are words besides the options.
    line.arguments();
    // The Windows build has no capture: told with the sequence, before any
    // board.
    if (!video::videoCaptureAvailable())
        throw Usage("screen check: " + video::videoNotInThisBuild().toStdString());
    Step step;
    step.kind = Step::Kind::ScreenCheck;
    ScreenCheck &check = step.screen;
    check.settleMs = line.milliseconds("settle-ms", kDefaultSettleMs);
    check.timeoutMs = line.milliseconds("timeout", kDefaultPictureTimeoutMs, 1);
    // Reads a size as a whole number of at least 1 through milliseconds() and adds the upper
    // bound, which that method lacks.
    const auto size = [&](const char *name, int fallback, int most) {
        const int value = line.milliseconds(name, fallback, 1);
        if (value > most)
            throw Usage("--" + std::string(name) + " takes a whole number from 1 to " +
                        std::to_string(most));
        return value;
    };
    // The geometry's own initial value is the fallback, so the option overwrites it just when it
    // is given.
    check.geometry.columns =
        size("columns", check.geometry.columns, sim::ScreenGeometry::kMaxColumns);
    check.geometry.palRows =
        size("pal-rows", check.geometry.palRows, sim::ScreenGeometry::kMaxRows);
    check.geometry.ntscRows =
        size("ntsc-rows", check.geometry.ntscRows, sim::ScreenGeometry::kMaxRows);
    const int rows = std::max(check.geometry.palRows, check.geometry.ntscRows);
    if (line.isSet("only-rows"))
        check.onlyRows = numberList(line.value("only-rows"), rows, "only-rows");
    if (line.isSet("only-columns"))
        check.onlyColumns =
            numberList(line.value("only-columns"), check.geometry.columns, "only-columns");
    if (line.isSet("only-cells"))
        check.onlyCells = cellList(line.value("only-cells"), check.geometry, "only-cells");
    if (line.isSet("skip-cells"))
        check.skipCells = cellList(line.value("skip-cells"), check.geometry, "skip-cells");
    // value() would give one entry, so the parser's list is read: --limit may be repeated, and the
    // limits keep the order in which they were typed.
    for (const QString &limit : line.parser.values(QStringLiteral("limit")))
        check.limits.push_back(pictureLimit(limit));
    if (line.isSet("calibration")) {
        check.calibrationFile = line.value("calibration");
        const QString path = QDir(baseDir).filePath(check.calibrationFile);
        QString why;
        // A folder is just noted, as an absolute path that no longer depends on the current
        // directory, since the file in it is named after a port. A single file is read at once, so
        // a bad one is refused with the sequence.
        if (QFileInfo(path).isDir())
            check.calibrationFolder = QFileInfo(path).absoluteFilePath();
        else
            check.calibration = readCalibration(path, &why);
        // Either a read calibration or a folder has to be there; having neither means that
        // readCalibration() failed and why says how.
        if (!check.calibration && check.calibrationFolder.isEmpty())
            throw Usage("--calibration " + check.calibrationFile.toStdString() + ": " +
                        why.toStdString());
    }
    check.keepPictures = line.isSet("keep-pictures");
    return step;
}

} // namespace

namespace {
// Marks a negative number for a second parse, where it is no option.
constexpr QChar kNumberMark(0xE000);
// Matches -5 and also -27,83, but neither --x nor -x, so real options are left unmarked.
const QRegularExpression kNegativeNumber(QStringLiteral("^-\\d"));

// name, when command declares it: a name it lacks would read as never given.
QString declared(const CommandDeclaration &command, const char *name)
{
    // Looks through the options of this command. A miss is a mistake in the program, not in what
    // was typed, hence logic_error and not Usage. Calling await() for a step declared without
    // kWaitOptions ends here.
    for (const OptionDeclaration *option : command.allOptions())
        if (std::string_view(option->name) == name)
            return QString::fromLatin1(name);
    throw std::logic_error(std::string(command.name) + ": no option --" + name);
}
} // namespace

CommandOptions::CommandOptions(const CommandDeclaration &declaration) : command(declaration)
{
    // The parser is filled from the same declaration that declared() searches, so what can be
    // typed and what can be asked for stay in step.
    addOptions(parser, command);
}

// Has to run before the values are read. Mistakes throw; false means that --help was given, and
// the caller should stop there. The number of words is not checked here but in arguments(), so
// --help works without them.
bool CommandOptions::parse(const QStringList &words)
{
    // The parser takes the first word as the program's name and skips it, so one is put in front.
    const QStringList program{QStringLiteral("lumaport-cli")};
    QString problem = parseOptions(parser, program + words);
    // Qt takes "-5" for option 5: the negative numbers are marked as words
    // and the words parsed again, for what else may be wrong.
    const QStringList unknown = parser.unknownOptionNames();
    // A second parse is made only if the first one failed on an option whose name starts with a
    // digit. For "send -5" the unknown option is 5; marked, the word becomes a positional one and
    // the parse goes through.
    if (!problem.isEmpty() && std::any_of(unknown.begin(), unknown.end(), [](const QString &name) {
            return name.front().isDigit();
        })) {
        QStringList marked = words;
        for (QString &word : marked)
            if (kNegativeNumber.match(word).hasMatch())
                word.prepend(kNumberMark);
        problem = parseOptions(parser, program + marked);
    }
    if (!problem.isEmpty())
        throw Usage(problem.toStdString());
    return !parser.isSet(QStringLiteral("help"));
}

QStringList CommandOptions::positionals() const
{
    QStringList words = parser.positionalArguments();
    // Takes the mark off again, so callers see -5 as it was typed and can judge it themselves.
    for (QString &word : words)
        if (word.startsWith(kNumberMark))
            word.remove(0, 1);
    return words;
}

QStringList CommandOptions::arguments() const
{
    // The words with their marks removed are counted against the declaration's limits. Callers
    // that index into the result rely on this check.
    const QStringList words = positionals();
    if (const std::string problem = command.countProblem(words); !problem.empty())
        throw Usage(problem);
    return words;
}

bool CommandOptions::isSet(const char *name) const
{
    return parser.isSet(declared(command, name));
}

QString CommandOptions::value(const char *name) const
{
    // If an option is given several times, the parser returns its last value.
    return parser.value(declared(command, name));
}

// Without the option, fallback is returned as it is, even below minimum, so a caller can pass a
// value outside the range that may be typed. A number too large for an int is refused like a word
// that is no number.
int CommandOptions::milliseconds(const char *name, int fallback, int minimum) const
{
    if (!isSet(name))
        return fallback;
    bool ok = false;
    const QString given = value(name);
    const int number = given.toInt(&ok);
    if (!ok || number < minimum)
        throw Usage("--" + std::string(name) + " takes a whole number, " + std::to_string(minimum) +
                    " or more, not \"" + given.toStdString() + "\"");
    return number;
}

// A typed timeout wins, even over the default that goes with --until. With --idle alone there is
// neither, and the result is -1, which a caller has to test for before using it as a duration.
int Await::limitMs() const
{
    if (timeoutMs)
        return *timeoutMs;
    return until ? untilDefaultMs : -1;
}

// Works the bytes out anew on each call from the fields the parsers filled. Steps that send
// nothing give an empty vector.
std::vector<std::uint8_t> Step::bytes() const
{
    switch (kind) {
    case Kind::Send:
        // The reader has to be the one parseSend() checked the code with: a text accepted with
        // --as-window, such as "27 67", is no valid strict code string.
        return lenient ? encodeCodeString(code).bytes : parseStrictCodeString(code).bytes;
    case Kind::Text:
        return {text.begin(), text.end()};
    case Kind::FontUpload:
        // Fonts are 1 to 3 in the step and counted from 0 in the stream, so font 1 is passed as 0.
        return fontUploadStream(picture, font - 1);
    case Kind::Wait:
    case Kind::Ask:
    case Kind::ScreenCheck:
        break;
    }
    return {};
}

// Shared by send, text and font upload, whose parsers call await(), verdictFor() and retries().
// Give a declaration this group only together with those calls, or its waits are accepted and
// ignored.
const OptionGroup kWaitOptions{"WAIT", kWaitOptionList,
                               "What arrives while waiting goes to stdout.\n"};

// The count of exactly one word is what lets parseSend() take the first one without a test; a
// command name with spaces has to be quoted for that reason.
const CommandDeclaration kSendStep{
    .name = "send",
    .alias = nullptr,
    .synopsis = "NAME|CODE [--x N] [--y N] [--pos N] [--as-window] [WAIT]",
    .summary = "send one command by its caption (any case, \"clear screen\") or as a code "
               "string (\"27,83,3,3\")",
    .help = "Sends one command, as its button in the window does.\n",
    .minArguments = 1,
    .maxArguments = 1,
    .countMistake = "send takes one command name or code string",
    .arguments = kSendArguments,
    .options = kSendOptions,
    .group = &kWaitOptions};

const CommandDeclaration kTextStep{
    .name = "text",
    .alias = nullptr,
    .synopsis = "STRING [WAIT]",
    .summary = "send free text, one byte a character (Latin-1)",
    .help = "Sends STRING as the window's Send button sends the user string:\n"
            "one byte a character (Latin-1), nothing added. A character outside\n"
            "Latin-1 is refused, naming it and its place, and nothing is sent.\n",
    .minArguments = 1,
    .maxArguments = 1,
    .countMistake = "text takes one STRING (quote it when it has spaces)",
    .group = &kWaitOptions};

// The name is the second word alone. parseStep() matches "font" before it, and stepHelp() puts it
// into the usage line.
const CommandDeclaration kFontUploadStep{
    .name = "upload",
    .alias = nullptr,
    .synopsis = "1|2|3 FILE [--pause MS] [WAIT]",
    .summary = "upload a 2048-pixel-wide BMP picture as that font, as the window's font "
               "buttons do",
    .help = "Uploads FILE as font 1, 2 or 3, as the window's \"Load Font..\" buttons do:\n"
            "a BMP picture 2048 pixels wide and at least 12 high, whose pixels with no\n"
            "red are ink. Progress goes to stderr (a bar on a terminal). The first\n"
            "packet that fails ends the upload.\n",
    .minArguments = 2,
    .maxArguments = 2,
    .countMistake = "font upload takes a font number (1, 2 or 3) and a FILE",
    .options = kFontUploadOptions,
    .group = &kWaitOptions};

// Has no WAIT group, so --until and the other waits are refused here as unknown options.
const CommandDeclaration kWaitStep{
    .name = "wait",
    .alias = nullptr,
    .synopsis = "MS",
    .summary = "wait MS milliseconds, printing what arrives",
    .help = "Waits MS milliseconds; what the chip sends meanwhile is printed.\n",
    .minArguments = 1,
    .maxArguments = 1,
    .countMistake = "wait takes a number of milliseconds"};

const CommandDeclaration kAskStep{
    .name = "ask",
    .alias = nullptr,
    .synopsis = "QUESTION [--timeout S] [--measure NAME]",
    .summary = "ask the operator QUESTION, answered yes or no",
    .help = "Asks the operator QUESTION on the station's terminal, naming the fixture\n"
            "and the board; y or yes passes, n or no fails the step. The answer is a\n"
            "pass/fail measurement. Without a terminal, run --answers FILE gives them.\n",
    .minArguments = 1,
    .maxArguments = 1,
    .countMistake = "ask takes one QUESTION (quote it when it has spaces)",
    .options = kAskOptions};

const OptionGroup kScreenCheckOptionGroup{
    "CHECK", kScreenCheckOptions, "The measurements and their default limits: docs/picture.md.\n"};

const CommandDeclaration kScreenCheckStep{
    .name = "check",
    .alias = nullptr,
    .synopsis = "[--settle-ms MS] [--timeout MS] [--columns N] [--pal-rows N] [--ntsc-rows N] "
                "[--only-rows LIST] [--only-columns LIST] [--only-cells CELLS] [--skip-cells "
                "CELLS] [--limit NAME:KIND=X]... [--calibration FILE|DIR] [--keep-pictures]",
    .summary = "compare the chip's picture (run's --video) with what the bytes sent to it "
               "should show",
    .help = "Takes the picture from the fixture's --video source once consecutive frames\n"
            "agree, works out the screen the bytes sent to this board leave the chip\n"
            "with (the virtual chip's model), finds the character grid in the picture\n"
            "and compares every cell. Its measurements (grid_offset_x/y, grid_scale_x/y,\n"
            "black_level, white_level, contrast, lines_per_field, worst_cell_similarity,\n"
            "cells_differing) go to the record as any step's; a limit not met fails\n"
            "it, naming the cells (row, column, the character expected) that differ.\n"
            "The captured, expected and difference pictures of a failed check are kept\n"
            "as PNG files beside the journal. See docs/picture.md.\n",
    .minArguments = 0,
    .maxArguments = 0,
    .countMistake = "screen check takes no words but its options",
    .options = kScreenCheckOptions};

// Expects the full step name, with two words for "font upload" and "screen check". Any other name
// falls through to the help of wait, so a new step needs its own test above that line.
std::string stepHelp(const QString &command)
{
    if (command == QStringLiteral("send"))
        return helpText(kSendStep, "Usage: lumaport-cli ");
    if (command == QStringLiteral("text"))
        return helpText(kTextStep, "Usage: lumaport-cli ");
    if (command == QStringLiteral("font upload"))
        return helpText(kFontUploadStep, "Usage: lumaport-cli font ");
    if (command == QStringLiteral("ask"))
        return helpText(kAskStep, "Usage (in a sequence file): ");
    if (command == QStringLiteral("screen check"))
        return helpText(kScreenCheckStep, "Usage (in a sequence file): screen ");
    return helpText(kWaitStep, "Usage (in a sequence file): ");
}

// Chooses the step's parser by its first word or two and passes on the rest. There are three
// outcomes: a step, nullopt with the help text when --help was given, or an exception for a
// mistake. pauseMs matters to font upload alone.
std::optional<Step> parseStep(const QStringList &words, const QString &baseDir, std::string *help,
                              int pauseMs)
{
    if (words.isEmpty())
        throw Usage("an empty step");
    const QString command = words.first();
    std::optional<Step> step;
    // Right for the steps of one word; the two-word branches replace it before they call their
    // parser, so that stepHelp() gets the full name.
    QString helpFor = command;
    if (command == QStringLiteral("send")) {
        step = parseSend(words.mid(1));
    } else if (command == QStringLiteral("text")) {
        step = parseText(words.mid(1));
    } else if (command == QStringLiteral("font") && words.value(1) == QStringLiteral("upload")) {
        helpFor = QStringLiteral("font upload");
        step = parseFontUpload(words.mid(2), baseDir, pauseMs);
    } else if (command == QStringLiteral("wait")) {
        step = parseWait(words.mid(1));
    } else if (command == QStringLiteral("ask")) {
        step = parseAsk(words.mid(1));
    } else if (command == QStringLiteral("screen") && words.value(1) == QStringLiteral("check")) {
        helpFor = QStringLiteral("screen check");
        step = parseScreenCheck(words.mid(2), baseDir);
    } else {
        // value(1) gives an empty string when there is no second word, so "font" or "screen" alone
        // also ends here.
        throw Usage("\"" + command.toStdString() +
                    "\" is not a step: send, text, font upload, wait, ask or screen check");
    }
    if (!step) {
        if (help)
            *help = stepHelp(helpFor);
        return std::nullopt;
    }
    // As it would be typed again: words with spaces or quotes in double
    // quotes, where only \ before \ " $ ` and " itself need a backslash.
    QStringList shown;
    // The + asks for at least one character, so an empty word is not plain and is shown as "". A
    // word like \r is not plain either; it is shown as "\r", which splitWords() reads back as the
    // same two characters.
    static const QRegularExpression plain(QStringLiteral("^[^\\s\"'#$`\\\\]+$"));
    static const QRegularExpression special(QStringLiteral("([\"$`]|\\\\(?=[\\\\\"$`]|$))"));
    for (const QString &word : words)
        shown << (plain.match(word).hasMatch()
                      ? word
                      : u'"' + QString(word).replace(special, QStringLiteral("\\\\\\1")) + u'"');
    // Built from the words, not from the line in the file, so the quotes can differ: 'a b' in the
    // file is shown as "a b".
    step->source = shown.join(u' ');
    return step;
}

} // namespace lumaport::cli
