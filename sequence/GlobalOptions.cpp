#include "GlobalOptions.h"

#include "SerialPorts.h"
#include "program/ProgramOptions.h"

#include <algorithm>

namespace lumaport::cli {

GlobalOptions GlobalOptions::take(QStringList &args)
{
    GlobalOptions options;
    for (qsizetype i = 0; i < args.size();) {
        const QString &arg = args[i];
        if (arg == QStringLiteral("--"))
            break;
        if (arg == QStringLiteral("--quiet")) {
            options.quiet = true;
            args.removeAt(i);
        } else if (arg == QStringLiteral("--json")) {
            options.json = true;
            args.removeAt(i);
        } else if (arg == QStringLiteral("--dry-run")) {
            options.dryRun = true;
            args.removeAt(i);
        } else if (arg == QStringLiteral("--port")) {
            if (i + 1 >= args.size())
                throw UsageError("--port needs a port: COM1, COM2 or a device");
            options.port = args[i + 1];
            options.ports << args[i + 1];
            args.remove(i, 2);
        } else if (arg == QStringLiteral("--settings")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                throw UsageError("--settings needs a FILE: a station's settings");
            options.settings = args[i + 1];
            args.remove(i, 2);
        } else if (arg.startsWith(QStringLiteral("--settings="))) {
            options.settings = arg.mid(11);
            if (options.settings->isEmpty())
                throw UsageError("--settings needs a FILE: a station's settings");
            args.removeAt(i);
        } else if (arg.startsWith(QStringLiteral("--port="))) {
            options.port = arg.mid(7);
            options.ports << arg.mid(7);
            args.removeAt(i);
        } else {
            ++i;
        }
    }
    if (options.ports.contains(QString()))
        throw UsageError("--port needs a port: COM1, COM2 or a device");
    return options;
}

bool GlobalOptions::station() const
{
    return ports.size() > 1 || std::any_of(ports.begin(), ports.end(), isPortPattern);
}

} // namespace lumaport::cli
