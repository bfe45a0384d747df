#include "Invocation.h"

#include "Command.h"
#include "ProgramDeclaration.h"
#include "program/StopSignals.h"
#include "sequence/Bench.h"
#include "sequence/CliTerminal.h"

#include <cstdio>

namespace lumaport::cli {

ProgramUsage cliUsage()
{
    return {QString::fromLatin1(kProgram), QString::fromLatin1(kProgramDeclaration.synopsis)};
}

Invocation::Invocation(QStringList arguments, StopSignals &stopSignals) : m_stopSignals(stopSignals)
{
    if (!arguments.isEmpty())
        arguments.removeFirst();
    m_options = GlobalOptions::take(arguments);
    m_words = std::move(arguments);
    m_settings = StationSettings::read(m_options.settings);
}

void Invocation::takeSettingsPorts(const Command &command)
{
    // The command line's ports replace the file's, all of them. A station's
    // several ports are run's; a single command takes the file's port when
    // it names one.
    if (!m_options.ports.isEmpty() || m_settings.ports.isEmpty())
        return;
    if (command.execute != runCommand && m_settings.ports.size() > 1)
        return;
    m_options.ports = m_settings.ports;
    m_options.port = m_settings.ports.constLast();
}

Invocation::~Invocation() = default;

int Invocation::run(const Command &command)
{
    takeSettingsPorts(command);
    if (m_options.dryRun && command.execute != runCommand)
        throw UsageError("--dry-run goes with run");
    if (command.drivesChip && command.execute != runCommand && m_options.station())
        throw UsageError("several ports, or a pattern, go with run");
    // A station's boards each have a bench of their own, on their own thread.
    if (command.drivesChip && !(command.execute == runCommand && m_options.station()))
        m_bench = std::make_unique<Bench>(m_options, m_stopSignals);
    return command.execute(*this, m_words.mid(1));
}

int endProgram(int status)
{
    if (StopSignals::caught()) {
        // On a terminal the line is left after the ^C that was echoed.
        std::fprintf(stderr, "%s%s: stopped by signal %d\n", stderrIsTerminal() ? "\n" : "",
                     kProgram, StopSignals::caught());
        status = StopSignals::exitStatus();
    }
    // A stdout failure changes only a status of done, so a signal's status or an earlier failure
    // is kept.
    if (!Stdout::close()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, Stdout::error().c_str());
        if (status == kExitDone)
            status = kExitFailed;
    }
    StopSignals::cleanedUp();
    return status;
}

} // namespace lumaport::cli
