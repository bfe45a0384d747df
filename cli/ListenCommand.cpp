// lumaport-cli listen: what the chip sends, on stdout, until a limit or a
// signal.
#include "Command.h"

#include "Bench.h"
#include "StepText.h"
#include "program/StopSignals.h"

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
    return int(std::lround(seconds * 1000));
}

} // namespace

int listenCommand(Invocation &invocation, const QStringList &args)
{
    Bench &bench = invocation.bench();
    CommandParser line;
    const QCommandLineOption hex(QStringLiteral("hex"), QStringLiteral("hex"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("s"),
                                     QStringLiteral("S"));
    const QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("idle"),
                                  QStringLiteral("MS"));
    const QCommandLineOption until(QStringLiteral("until"), QStringLiteral("until"),
                                   QStringLiteral("TEXT"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"), QStringLiteral("reconnect"));
    line.parser.addOptions({hex, seconds, idle, until, reconnect});
    if (!line.parse(args,
                    "Usage: lumaport-cli listen [--hex] [--seconds S] [--idle MS] [--until TEXT]\n"
                    "                           [--reconnect]\n"
                    "Prints the bytes the chip sends, as they are, on stdout, as the\n"
                    "window's Start does; unread input waiting from before is dropped.\n"
                    "  --hex         hex pairs instead, 16 a line\n"
                    "  --seconds S   stop after S seconds (2.5 is two and a half)\n"
                    "  --idle MS     stop after MS milliseconds without a byte\n"
                    "  --until TEXT  stop as soon as TEXT has arrived (C escapes: \\r \\n \\e\n"
                    "                \\xHH ...); a listen that a limit ends without it exits 4\n"
                    "  --reconnect   when the device goes away (unplugged, hung up),\n"
                    "                say so and wait for the same name to come back,\n"
                    "                then go on; nothing it sends then is dropped.\n"
                    "                A device absent at the start is waited for too.\n"
                    "                A /dev/serial/by-id name survives a replug.\n"
                    "Without a limit it runs until Ctrl+C; --seconds counts the\n"
                    "whole run, time away included.\n"
                    "With --json, one object a line instead: each run of bytes as it came\n"
                    "(time, bytes, text, hex) and the device's events (time, event: gone,\n"
                    "back, absent, present, failed; device).\n"))
        return kExitDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw UsageError("listen takes no arguments");
    QElapsedTimer clock;
    clock.start();
    Await await;
    await.untilDefaultMs = -1;
    if (line.parser.isSet(seconds))
        await.timeoutMs = secondsAsMilliseconds(line.parser.value(seconds));
    if (line.parser.isSet(idle))
        await.idleMs = line.milliseconds(idle, 0);
    if (line.parser.isSet(until)) {
        QString why;
        const auto bytes = unescape(line.parser.value(until), &why);
        if (!bytes || bytes->isEmpty())
            throw UsageError("--until \"" + line.parser.value(until).toStdString() + "\": " +
                             (bytes ? std::string("nothing to wait for") : why.toStdString()));
        await.until = *bytes;
        await.untilWritten = line.parser.value(until);
    }
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    bench.session().setReconnect(line.parser.isSet(reconnect));
    bench.setRunObjects(bench.json());
    if (line.parser.isSet(reconnect)) {
        // A device that is not there yet is waited for, as tio does.
        if (!bench.waitForDevice(await.timeoutMs.value_or(-1))) {
            if (StopSignals::caught())
                return StopSignals::exitStatus();
            if (Stdout::failed())
                return kExitFailed;
            return await.until ? kExitTimedOut : kExitDone;
        }
        // --seconds counts the wait too.
        if (await.timeoutMs)
            await.timeoutMs = std::max(0, *await.timeoutMs - int(clock.elapsed()));
    }
    if (Outcome started = bench.startListening(line.parser.isSet(hex)); !started.ok())
        return exitStatusFor(started);
    return bench.listen(await);
}

} // namespace lumaport::cli
