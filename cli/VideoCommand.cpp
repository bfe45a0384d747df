// lumaport-cli video look: one picture from a fixture's source, and what the
// check finds in it: the way to set up a fixture's grabber.
#include "Command.h"
#include "Invocation.h"

#include "chip/FontUpload.h"
#include "sequence/CliTerminal.h"
#include "sequence/PictureShelf.h"
#include "sequence/ScreenCheckRun.h"
#include "sequence/SentScreen.h"
#include "sequence/StepReport.h"
#include "sequence/StepText.h"
#include "station/FixtureVideo.h"
#include "verdict/MeasurementJson.h"
#include "video/FrameSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace lumaport::cli {

namespace {

// Only look's own options stand here; those of the check come from kScreenCheckOptionGroup, which
// checkWords() walks, so an option added to that group reaches the step without a change here.
const OptionDeclaration kLookOptions[] = {
    {.name = "video",
     .valueName = "DESC",
     .help = "the source, a GStreamer source description, as run's --video takes it "
             "('v4l2src device=/dev/v4l/by-id/usb-...-video-index0')"},
    {.name = "sequence",
     .valueName = "FILE",
     .help = "the model: what the sends of FILE's steps (send, text, font upload) leave the "
             "chip's screen with, replayed without a port; without it, the screen at power-up"},
    {.name = "out",
     .valueName = "PREFIX",
     .help = "the three pictures' names: PREFIX-captured.png, PREFIX-expected.png, "
             "PREFIX-difference.png (default: look, in the current folder)"},
    {.name = "save-calibration",
     .valueName = "FILE",
     .help = "store the grid found in FILE, for a screen check's --calibration"},
};

const CommandDeclaration kLookDeclaration{
    .name = "look",
    .alias = nullptr,
    .synopsis = "--video DESC [--sequence FILE] [--out PREFIX] [--save-calibration FILE] [CHECK]",
    .summary = "take one picture from a source and say what the screen check finds in it",
    .help = "Takes one picture from --video's source once consecutive frames agree,\n"
            "and says what a screen check finds in it against the model: the frame's\n"
            "size, the grid (scale and offset), the black and white levels, the lines\n"
            "per field and the standard they make, each measurement with its limit, and\n"
            "the cells that differ (row, column, the character expected). Writes the\n"
            "captured, expected and difference pictures. Exit status 0 when the check\n"
            "passes, 1 when it fails or no picture came.\n",
    .minArguments = 0,
    .maxArguments = 0,
    .countMistake = "video look takes no words but its options",
    .options = kLookOptions,
    .group = &kScreenCheckOptionGroup};

// The screen check's options as look was given them, as the step's words.
QStringList checkWords(const CommandOptions &line)
{
    // The words start as a screen check step does, so that parseStep() reads look's options by the
    // same rules as a step's. With --calibration grid given, the result is screen, check,
    // --calibration, grid.
    QStringList words{QStringLiteral("screen"), QStringLiteral("check")};
    for (const OptionDeclaration &option : kScreenCheckOptionGroup.options) {
        const QString name = QString::fromLatin1(option.name);
        if (!line.parser.isSet(name))
            continue;
        // An option without a value name is a flag and gives one word; asking for its values would
        // give none and lose it.
        if (!option.valueName) {
            words << QStringLiteral("--") + name;
            continue;
        }
        // A repeated option is passed on once for each value. The options come in the group's
        // order, not in the order they were typed.
        for (const QString &value : line.parser.values(name))
            words << QStringLiteral("--") + name << value;
    }
    return words;
}

// The sends of a sequence file, replayed into the model.
void replaySequence(const QString &path, SentScreen &sent)
{
    // A file that cannot be opened or split ends the command as a usage error, before the picture
    // source is started.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError("--sequence " + path.toStdString() + ": " +
                         file.errorString().toStdString());
    const SplitResult split = splitSequence(QString::fromUtf8(file.readAll()));
    if (!split.error.isEmpty())
        throw UsageError("--sequence " + path.toStdString() + ": " + split.error.toStdString());
    // The steps are parsed against the sequence file's own folder, whereas videoCommand() parses
    // the check's words against the current one.
    const QString baseDir = QFileInfo(file).absolutePath();
    for (const StepLine &line : split.steps) {
        std::optional<Step> step;
        // Whatever parseStep() throws, a refused file included, becomes a UsageError that names
        // the sequence file and the line.
        try {
            step = parseStep(line.words, baseDir);
        } catch (const std::exception &mistake) {
            throw UsageError("--sequence " + path.toStdString() + ": line " +
                             std::to_string(line.line) + ": " + mistake.what());
        }
        // No step comes back for words that only ask for help, the case stepCommand() answers with
        // the help text; there is nothing to replay.
        if (!step)
            continue;
        const std::vector<std::uint8_t> bytes = step->bytes();
        if (step->kind == Step::Kind::FontUpload) {
            // Block by block, as the upload writes them.
            const std::size_t block = kRowPacketSize + kBlockNumberPacketSize;
            // The last block may be short: for two full blocks and 5 bytes more, the model gets
            // two calls with a whole block and one with 5 bytes.
            for (std::size_t at = 0; at < bytes.size(); at += block)
                sent.sent(bytes.data() + at, std::min(block, bytes.size() - at));
        } else {
            sent.sent(bytes.data(), bytes.size());
        }
    }
}

// Rounds to three decimals for the text report: 1.23456 becomes 1234.56, then 1235, then 1.235.
// The JSON report gives the grid, levels and similarities unrounded.
QString numberText(double value)
{
    return verdict::numberText(std::round(value * 1000) / 1000);
}

} // namespace

// The help is empty because videoCommand() writes its own, and the words after the command are
// parsed there with kLookDeclaration.
const CommandDeclaration kVideoDeclaration{
    .name = "video",
    .alias = nullptr,
    .synopsis = "COMMAND [ARGS]",
    .summary = "a fixture's picture source: see lumaport-cli video --help",
    .help = "",
    .maxArguments = -1};

// The declaration is private to this file and lives as long as the program, so callers may keep
// the pointer.
std::vector<const CommandDeclaration *> videoCommands()
{
    return {&kLookDeclaration};
}

// Settles everything that can be mistyped first, then takes the picture, checks it against the
// model, keeps the evidence and reports as JSON or text. Mistakes on the command line throw
// UsageError; a source that fails, a check that fails or output that cannot be written returns
// kExitFailed.
int videoCommand(Invocation &invocation, const QStringList &args)
{
    // The test for an empty list comes first because first() needs an element. Both cases share
    // the block, but only a request for help succeeds.
    if (args.isEmpty() || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        if (args.isEmpty())
            throw UsageError("video takes a COMMAND: look");
        Stdout::write(
            "Usage: lumaport-cli video COMMAND [ARGS]\n"
            "A fixture's picture source, as run's --video names it.\n"
            "Commands:\n" +
            commandList({{std::string(kLookDeclaration.name) + " " + kLookDeclaration.synopsis,
                          kLookDeclaration.summary}}) +
            "\nEach command takes --help.\n");
        return kExitDone;
    }
    if (!kLookDeclaration.named(args.first()))
        throw UsageError("unknown video command '" + args.first().toStdString() + "': look");
    CommandParser line(kLookDeclaration, "Usage: lumaport-cli video ");
    if (!line.parse(args.mid(1)))
        return kExitDone;
    line.arguments();
    // The declaration cannot say that an option is required, so it is checked here.
    if (!line.isSet("video"))
        throw UsageError("video look needs --video DESC");
    // The one value is read by the reader of run's --video, which gives a list; only the first
    // pairing's description is used.
    const std::vector<VideoPairing> pairing = readVideoOptions({line.value("video")});
    // Parsed before the source starts, so a mistaken check option is reported without waiting for
    // a picture.
    const std::optional<Step> step = parseStep(checkWords(line), QDir::currentPath());
    const ScreenCheck &check = step->screen;
    SentScreen sent;
    if (line.isSet("sequence"))
        replaySequence(line.value("sequence"), sent);
    // Without --sequence the model has been sent nothing, and the picture is compared with the
    // screen at power-up.
    const sim::ChipScreen expected = sent.expected(check.geometry);

    video::FrameSource source(pairing.front().description);
    // This failure and the one below are told on stderr alone, with --json too, so a script has to
    // look at the exit status before it reads stdout.
    if (!source.start()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, source.error().toLocal8Bit().constData());
        return kExitFailed;
    }
    const SettledPicture taken = settledPicture(source, check.settleMs, check.timeoutMs);
    if (!taken.frame) {
        std::fprintf(stderr, "%s: %s\n", kProgram, taken.failure.toLocal8Bit().constData());
        return kExitFailed;
    }
    // A reference into taken, which has to outlive each use of frame down to the report.
    const QImage &frame = taken.frame->image;
    const picture::CheckResult result = checkScreen(frame, expected, check);

    // The prefix is split into folder and name: shots/a puts pictures whose names begin with a
    // into shots, resolved against the current folder.
    const QString prefix = line.isSet("out") ? line.value("out") : QStringLiteral("look");
    const QFileInfo out(prefix);
    QString why;
    const std::vector<StepPicture> pictures =
        PictureShelf(out.absolutePath(), QString())
            .keep(picture::evidencePictures(frame, expected, result), out.fileName(), 0, &why);
    // Pictures that could not be kept are told but do not end the command; the check's result
    // still decides the exit status.
    if (!why.isEmpty())
        std::fprintf(stderr, "%s: %s\n", kProgram, why.toLocal8Bit().constData());
    // The grid is stored even when the check fails, as long as one was found; without a grid no
    // file is written. A failed write returns before the report, so nothing reaches stdout then.
    if (line.isSet("save-calibration") && result.gridFound &&
        !writeCalibration(line.value("save-calibration"), result.grid, &why)) {
        std::fprintf(stderr, "%s: --save-calibration %s: %s\n", kProgram,
                     QFile::encodeName(line.value("save-calibration")).constData(),
                     why.toLocal8Bit().constData());
        return kExitFailed;
    }

    // The limit of 264 lies midway between 240 and 288, so a count that is some lines off still
    // falls on the right side: 250 gives NTSC, 270 PAL/SECAM. Zero or less means that no count was
    // found.
    const int lines = result.linesPerField;
    // A field's lines tell the standard: 288 PAL/SECAM, 240 NTSC.
    const QString standard = lines >= 264 ? QStringLiteral("PAL/SECAM")
                             : lines > 0  ? QStringLiteral("NTSC")
                                          : QStringLiteral("not known");
    if (invocation.options().json) {
        QJsonArray measurements;
        for (const verdict::Judged &judged : result.measurements)
            measurements.append(verdict::toJson(judged));
        QJsonArray differing;
        // The character code goes out as a number, and written tells a reader whether the model
        // has a character in that cell at all; the text report calls such a cell empty when it is
        // false.
        for (const picture::CellDiff &cell : result.differing)
            differing.append(QJsonObject{{QStringLiteral("row"), cell.row},
                                         {QStringLiteral("column"), cell.column},
                                         {QStringLiteral("expected"), int(cell.expected)},
                                         {QStringLiteral("written"), cell.written},
                                         {QStringLiteral("similarity"), cell.similarity}});
        QJsonArray files;
        for (const StepPicture &picture : pictures)
            files.append(QJsonObject{{QStringLiteral("kind"), picture.kind},
                                     {QStringLiteral("file"), picture.file},
                                     {QStringLiteral("sha256"), picture.sha256}});
        QJsonObject object{{QStringLiteral("width"), frame.width()},
                           {QStringLiteral("height"), frame.height()},
                           {QStringLiteral("interlaced"), taken.frame->interlaced},
                           {QStringLiteral("gridFound"), result.gridFound},
                           {QStringLiteral("passed"), result.passed},
                           {QStringLiteral("reason"), result.reason},
                           {QStringLiteral("measurements"), measurements},
                           {QStringLiteral("differing"), differing},
                           {QStringLiteral("pictures"), files}};
        // Levels, lines, standard and grid are left out when no grid was found, so a reader must
        // test gridFound before using them.
        if (result.gridFound) {
            object.insert(QStringLiteral("black"), result.black);
            object.insert(QStringLiteral("white"), result.white);
            object.insert(QStringLiteral("linesPerField"), lines);
            object.insert(QStringLiteral("standard"), standard);
        }
        if (result.gridFound)
            object.insert(QStringLiteral("grid"),
                          QJsonObject{{QStringLiteral("scaleX"), result.grid.scaleX},
                                      {QStringLiteral("scaleY"), result.grid.scaleY},
                                      {QStringLiteral("offsetX"), result.grid.offsetX},
                                      {QStringLiteral("offsetY"), result.grid.offsetY}});
        // Output that could not be written counts as a failure even when the check passed, since
        // the caller did not get the result.
        if (!Stdout::write(jsonText(object)))
            return kExitFailed;
        return result.passed ? kExitDone : kExitFailed;
    }
    QString text;
    text += QStringLiteral("frame       %1 x %2%3\n")
                .arg(frame.width())
                .arg(frame.height())
                .arg(taken.frame->interlaced ? QStringLiteral(", interlaced") : QString());
    if (result.gridFound) {
        text += QStringLiteral("grid        %1 x %2 frame pixels a chip pixel, cell 0,0 at %3, "
                               "%4\n")
                    .arg(numberText(result.grid.scaleX), numberText(result.grid.scaleY),
                         numberText(result.grid.offsetX), numberText(result.grid.offsetY));
        text += QStringLiteral("levels      black %1, white %2\n")
                    .arg(numberText(result.black), numberText(result.white));
        text += QStringLiteral("standard    %1 lines a field: %2\n").arg(lines).arg(standard);
    } else {
        text += QStringLiteral("grid        not found\n");
    }
    for (const verdict::Judged &judged : result.measurements) {
        const verdict::Value &value = judged.measurement.value;
        // A measurement's value is a number, a text or neither; the last is shown as "none".
        const QString shown = std::holds_alternative<double>(value)
                                  ? numberText(std::get<double>(value))
                              : std::holds_alternative<QString>(value) ? std::get<QString>(value)
                                                                       : QStringLiteral("none");
        // Negative widths align to the left: names fill 22 columns and values 8. A longer one is
        // not cut but pushes the rest of its line to the right. A marginal measurement is one that
        // passed, so it is told apart only within that branch.
        text += QStringLiteral("  %1 %2 %3%4\n")
                    .arg(judged.measurement.name, -22)
                    .arg(shown, -8)
                    .arg(judged.judgement.passed
                             ? (judged.judgement.marginal ? QStringLiteral("marginal")
                                                          : QStringLiteral("pass"))
                             : QStringLiteral("FAIL"))
                    .arg(judged.judgement.reason.isEmpty()
                             ? QString()
                             : QStringLiteral(": ") + judged.judgement.reason);
    }
    // Printable ASCII is shown quoted and other codes in hex, which keeps control characters off
    // the terminal: 0x41 appears as a quoted A, 0x05 as 0x05. A cell the model never wrote is
    // "empty" whatever its code.
    for (const picture::CellDiff &cell : result.differing)
        text += QStringLiteral("  differs   row %1 column %2, expected %3 (similarity %4)\n")
                    .arg(cell.row)
                    .arg(cell.column)
                    .arg(!cell.written ? QStringLiteral("empty")
                         : cell.expected >= 0x20 && cell.expected < 0x7f
                             ? verdict::quoted(QString(QChar(cell.expected)))
                             : QStringLiteral("0x%1").arg(cell.expected, 2, 16, QLatin1Char('0')))
                    .arg(numberText(cell.similarity));
    text += result.passed ? QStringLiteral("check       passes\n")
                          : QStringLiteral("check       fails: %1\n").arg(result.reason);
    // The text names each picture's kind and file; its SHA-256 is given in the JSON report only.
    for (const StepPicture &picture : pictures)
        text += QStringLiteral("picture     %1 %2\n").arg(picture.kind, -10).arg(picture.file);
    // A write that failed has already returned above, so this line appears only when the file was
    // stored.
    if (line.isSet("save-calibration") && result.gridFound)
        text += QStringLiteral("calibration %1\n").arg(line.value("save-calibration"));
    if (!Stdout::write(text.toLocal8Bit().toStdString()))
        return kExitFailed;
    return result.passed ? kExitDone : kExitFailed;
}

} // namespace lumaport::cli
