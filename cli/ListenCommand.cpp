// lumaport-cli listen: what the chip sends, on stdout, until a limit or a
// signal.
#include "Command.h"

#include "Bench.h"
#include "core/StopSignals.h"

namespace lumaport::cli {

int listenCommand(Invocation &invocation, const QStringList &args)
{
    Bench &bench = invocation.bench();
    CommandParser line;
    const QCommandLineOption hex(QStringLiteral("hex"), QStringLiteral("hex"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("s"),
                                     QStringLiteral("S"));
    const QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("idle"),
                                  QStringLiteral("MS"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"), QStringLiteral("reconnect"));
    line.parser.addOptions({hex, seconds, idle, reconnect});
    if (!line.parse(args, "Usage: lumaport-cli listen [--hex] [--seconds S] [--idle MS] "
                          "[--reconnect]\n"
                          "Prints the bytes the chip sends, as they are, on stdout, as the\n"
                          "window's Start does; unread input waiting from before is dropped.\n"
                          "  --hex         hex pairs instead, 16 a line\n"
                          "  --seconds S   stop after S seconds\n"
                          "  --idle MS     stop after MS milliseconds without a byte\n"
                          "  --reconnect   when the device goes away (unplugged, hung up),\n"
                          "                say so and wait for the same name to come back,\n"
                          "                then go on; nothing it sends then is dropped.\n"
                          "                A /dev/serial/by-id name survives a replug.\n"
                          "Without a limit it runs until Ctrl+C; --seconds counts the\n"
                          "whole run, time away included.\n"))
        return kExitDone;
    if (!line.parser.positionalArguments().isEmpty())
        throw UsageError("listen takes no arguments");
    std::optional<std::chrono::milliseconds> total;
    std::optional<std::chrono::milliseconds> silence;
    if (const int s = line.milliseconds(seconds, -1); s >= 0)
        total = std::chrono::seconds(s);
    if (const int ms = line.milliseconds(idle, -1); ms >= 0)
        silence = std::chrono::milliseconds(ms);
    if (StopSignals::caught())
        return StopSignals::exitStatus();
    bench.session().setReconnect(line.parser.isSet(reconnect));
    if (Outcome started = bench.startListening(line.parser.isSet(hex)); !started.ok())
        return exitStatusFor(started);
    return bench.listen(total, silence);
}

} // namespace lumaport::cli
