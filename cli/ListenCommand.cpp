// lumaport-cli listen: what the chip sends, on stdout, until a limit or a
// signal.
#include "Command.h"
#include "Invocation.h"

#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/StepText.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace lumaport::cli {

namespace {

// --seconds S in milliseconds: a decimal number of seconds, as the
// simulator's --flap takes it.
int secondsAsMilliseconds(const QString &given)
{
    bool ok = false;
    const double seconds = given.toDouble(&ok);
    // At most what a timer takes: about 24 days.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 2'000'000)
        throw UsageError("--seconds takes a number of seconds, 0 or more (2.5 is two and a "
                         "half), not \"" +
                         given.toStdString() + "\"");
    // Rounded to the nearest millisecond: 2.5 gives 2500, 0.0004 gives 0. The largest value let
    // through, 2'000'000 seconds, gives 2'000'000'000, which still fits a 32-bit int
    // (2'147'483'647); raising the limit much would overflow here.
    return int(std::lround(seconds * 1000));
}

// The status is the table's (program/ProgramOptions.h), not written again.
const std::string kUntilHelp = "stop as soon as TEXT has arrived (C escapes: \\r \\n \\e \\xHH "
                               "...); a listen that a limit ends without it exits " +
                               std::to_string(kExitTimedOut);

// kUntilHelp has to stand above this table: its c_str() is taken while the table is initialised,
// so the string must be built by then and must not change afterwards.
const OptionDeclaration kOptions[] = {
    {.name = "hex", .help = "hex pairs instead, 16 a line"},
    {.name = "seconds", .valueName = "S", .help = "stop after S seconds (2.5 is two and a half)"},
    {.name = "idle", .valueName = "MS", .help = "stop after MS milliseconds without a byte"},
    {.name = "until", .valueName = "TEXT", .help = kUntilHelp.c_str()},
    {.name = "reconnect",
     .help = "when the device goes away (unplugged, hung up), say so and wait for the same "
             "name to come back, then go on; nothing it sends then is dropped. A device absent "
             "at the start is waited for too. A /dev/serial/by-id name survives a replug."},
};

} // namespace

const CommandDeclaration kListenDeclaration{
    .name = "listen",
    .alias = nullptr,
    .synopsis = "[--hex] [--seconds S] [--idle MS] [--until TEXT] [--reconnect]",
    .summary = "print received bytes until Ctrl+C, S seconds, MS milliseconds of silence or "
               "TEXT (--reconnect: wait for an absent or unplugged device)",
    .help = "Prints the bytes the chip sends, as they are, on stdout, as the\n"
            "window's Start does; unread input waiting from before is dropped.\n",
    .countMistake = "listen takes no arguments",
    .options = kOptions,
    .notes = "Without a limit it runs until Ctrl+C; --seconds counts the\n"
             "whole run, time away included.\n"
             "With --json, one object a line instead: each run of bytes as it came\n"
             "(time, bytes, text, hex) and the device's events (time, event: gone,\n"
             "back, absent, present, failed; device).\n"};

// Reads and checks every option before the device is touched, so that a mistake throws UsageError
// with nothing opened. Then it waits for the device if --reconnect allows it to be absent, starts
// the listening and hands the limits to the bench, whose answer is the exit status.
int listenCommand(Invocation &invocation, const QStringList &args)
{
    Bench &bench = invocation.bench();
    CommandParser line(kListenDeclaration);
    if (!line.parse(args))
        return kExitDone;
    line.arguments(); // none: throws for any
    // Started before the wait for a device, so that the wait can be taken off --seconds below.
    // With --seconds 10 and a device that appears after 4 seconds, 6000 ms are left to listen; the
    // max with 0 keeps a late device from making the limit negative.
    QElapsedTimer clock;
    clock.start();
    Await await;
    await.untilDefaultMs = -1;
    if (line.isSet("seconds"))
        await.timeoutMs = secondsAsMilliseconds(line.value("seconds"));
    if (line.isSet("idle"))
        await.idleMs = line.milliseconds("idle", 0);
    if (line.isSet("until")) {
        QString why;
        // No value means an escape that could not be read, and why says what is wrong; an empty
        // value means there is no text to look for. Both are refused, each with its own words.
        const auto bytes = unescape(line.value("until"), &why);
        if (!bytes || bytes->isEmpty())
            throw UsageError("--until \"" + line.value("until").toStdString() + "\": " +
                             (bytes ? std::string("nothing to wait for") : why.toStdString()));
        await.until = *bytes;
        await.untilWritten = line.value("until");
    }
    // A signal may have come while the options were read; the command then ends before it opens or
    // waits for anything.
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    bench.session().setReconnect(line.isSet("reconnect"));
    bench.setRunObjects(bench.json());
    if (line.isSet("reconnect")) {
        // A device that is not there yet is waited for, as tio does.
        if (!bench.waitForDevice(await.timeoutMs.value_or(-1))) {
            // waitForDevice() says no for more than one reason, so they are told apart in turn: a
            // signal, then a stdout that no longer takes output, and what remains is the time
            // limit.
            if (StopSignals::caught())
                return StopSignals::exitStatus();
            if (Stdout::failed())
                return kExitFailed;
            // Running out of time is the asked-for end of a plain --seconds, but a failure when
            // --until was given: with --seconds 5 --until TEXT and no device, the text never came.
            return await.until ? kExitTimedOut : kExitDone;
        }
        // --seconds counts the wait too.
        if (await.timeoutMs)
            await.timeoutMs = std::max(0, *await.timeoutMs - int(clock.elapsed()));
    }
    if (Outcome started = bench.startListening(line.isSet("hex")); !started.ok())
        return exitStatusFor(started);
    return bench.listen(await);
}

} // namespace lumaport::cli
