// One run of lumaport-cli: the options that may stand anywhere (--port,
// --quiet, --json), the command's name and words, the bench a command that
// drives the chip works on, and how the program ends (a signal's status,
// stdout closed and checked).
#pragma once

#include "cli/StationSettings.h"
#include "program/ProgramOptions.h"
#include "sequence/GlobalOptions.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumaport {
class StopSignals;
}

namespace lumaport::cli {

class Bench;
struct Command;

// The program's usage line, for its usage errors.
ProgramUsage cliUsage();

class Invocation
{
public:
    // arguments: the whole command line, the program's name first. Reads the
    // station's settings file (StationSettings.h). Throws UsageError for a
    // mistake in the global options or the settings file.
    Invocation(QStringList arguments, StopSignals &stopSignals);
    ~Invocation();

    const GlobalOptions &options() const { return m_options; }
    // The first word after the global options: a command, --help, or empty.
    QString commandName() const { return m_words.value(0); }
    // Sets up the bench when the command drives the chip (which judges
    // --port; without one, the settings file's ports: all of them for run,
    // its one port for another command), then runs it on the words after
    // its name.
    int run(const Command &command);
    // The bench of a command that drives the chip.
    Bench &bench() { return *m_bench; }
    StopSignals &stopSignals() { return m_stopSignals; }
    // The station's settings file, read at the start: empty when none.
    const StationSettings &settings() const { return m_settings; }

private:
    // The settings file's ports, where the command line gives none.
    void takeSettingsPorts(const Command &command);

    GlobalOptions m_options;
    QStringList m_words;
    StationSettings m_settings;
    StopSignals &m_stopSignals;
    std::unique_ptr<Bench> m_bench;
};

// The status the program ends with: a stop signal's 128 + N (said on
// stderr), or 1 when stdout failed (said with the system's reason); stdout is
// closed, and a console waiting for the port to be put back is told.
int endProgram(int status);

} // namespace lumaport::cli
