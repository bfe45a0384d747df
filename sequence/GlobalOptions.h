// The options of lumaport-cli that may stand anywhere on its command line
// (--port, --quiet, --json, --settings, run's --dry-run), as a bench and a
// station take them, and the program's name its messages start with.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaport::cli {

// "lumaport-cli", as every message of the program starts.
inline constexpr const char *kProgram = "lumaport-cli";

// --port, --quiet, --json, --settings and run's --dry-run: they may stand
// anywhere before a "--".
struct GlobalOptions
{
    std::optional<QString> port; // the last --port
    QStringList ports;           // every --port, for run on a station
    bool quiet = false;
    bool json = false;
    bool dryRun = false;
    std::optional<QString> settings; // --settings FILE: a station's settings

    // Takes them out of args; throws UsageError for --port or --settings
    // without its value.
    static GlobalOptions take(QStringList &args);
    // Several --port, or a pattern: run takes every port they name.
    bool station() const;
};

} // namespace lumaport::cli
