// lumaport-cli results check: a station's connections tried before a shift,
// with the options a run takes: the database reached and logged in to, over
// TLS or not, its schema's version and the right to insert records; the
// broker reached and logged in to, and the right to publish on the
// station's topics. Each is told OK or why; the status says whether all are.
#include "Command.h"
#include "Invocation.h"

#include "LineChecks.h"
#include "LineServers.h"
#include "ReportCommand.h"
#include "sequence/CliTerminal.h"
#include "station/LineRecords.h"

#include <QFile>
#include <QSysInfo>

#include <cstdio>

namespace lumaport::cli {

namespace {

// How long the broker's check waits for the broker, at most.
constexpr int kBrokerCheckMs = 10000;

// The option declarations are shared constants.
const OptionDeclaration kCheckOptions[] = {
    kStationOption, kResultsOption, kPublishOption, kPublishCaOption, kPublishPasswordFileOption,
};

const ExitDeclaration kCheckExits[] = {
    {kExitDone, "every connection is OK"},
    {kExitFailed, "one is not"},
    {kExitUsage, "usage error, an address or CA file that cannot work"},
};

// Prints one result line and hands ok back, so that the caller can fold it into its status. With
// the text "T", a good database at A prints "database A: OK (T)" and a bad one "database A: NOT
// OK: T".
bool told(const std::string &what, const QString &shown, bool ok, const QString &text)
{
    Stdout::write(what + " " + shown.toStdString() + ": " + (ok ? "OK (" : "NOT OK: ") +
                  text.toStdString() + (ok ? ")\n" : "\n"));
    return ok;
}

} // namespace

const CommandDeclaration kCheckDeclaration{
    .name = "check",
    .alias = nullptr,
    .synopsis = "[--station NAME] [--results URI] [--publish URI [--publish-ca FILE] "
                "[--publish-password-file FILE]]",
    .summary = "try the station's database and broker before a shift: each told OK or why",
    .help = "Tries what a run with the same options would reach, and tells each OK or\n"
            "why not, one line each: the database (reached, the login, TLS, the records'\n"
            "schema version, the right to insert records; a missing schema is made, as\n"
            "a run makes it) and the broker (reached, TLS, the login, and one message\n"
            "published at QoS 1 on PREFIX/STATION/check, which the broker acknowledges\n"
            "or refuses: the right to publish on the station's topics). The settings\n"
            "file (--settings) gives what the command line leaves out.\n",
    .options = kCheckOptions,
    .exits = kCheckExits};

// Works in two stages: first the options are gathered into a LineSetup and judged, with mistakes
// thrown as UsageError, then the database and the broker are tried in turn. A wrong address for
// one is therefore told before the other is contacted.
int checkCommand(Invocation &invocation, const QStringList &args)
{
    CommandParser line(kCheckDeclaration, kResultsUsage);
    if (!line.parse(args, invocation.settings()))
        return kExitDone;
    line.arguments();
    LineSetup setup;
    // Without --station, from the command line or the settings file, the machine's host name is
    // used.
    setup.station = line.isSet("station") ? line.value("station") : QSysInfo::machineHostName();
    // results and publish stay unset when not given, and an unset one is later skipped rather than
    // reported as failed.
    if (line.isSet("results"))
        setup.results = line.value("results");
    if (line.isSet("publish"))
        setup.publish = line.value("publish");
    if (!setup.results && !setup.publish)
        throw UsageError("results check needs --results URI, --publish URI or both");
    if ((line.isSet("publish-ca") || line.isSet("publish-password-file")) && !setup.publish)
        throw UsageError("--publish-ca and --publish-password-file go with --publish");
    setup.publishCa = line.value("publish-ca");
    if (setup.results)
        checkDatabaseAddress(*setup.results);
    if (setup.publish)
        checkBrokerAddress(*setup.publish, setup.publishCa);
    if (line.isSet("publish-password-file")) {
        QFile file(line.value("publish-password-file"));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError("--publish-password-file " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
        // Takes the first line and drops its line end, along with any white space at either end.
        setup.publishPassword = QString::fromUtf8(file.readLine()).trimmed();
    } else {
        // The environment variable is read when no password file is given; the file wins when both
        // are there. An unset variable gives an empty password.
        setup.publishPassword = qEnvironmentVariable(kMqttPasswordVariable);
    }
    // option + 2 steps over the leading "--", as the parser knows the options by their bare names.
    // An address that came from the settings file is left out of the warning; one typed on the
    // command line is judged by passwordWarning.
    for (const char *option : {"--results", "--publish"})
        if (line.isSet(option + 2) && !line.fromSettings().contains(QLatin1String(option + 2)))
            if (const std::string warning = passwordWarning(option, line.value(option + 2));
                !warning.empty())
                std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
    bool ok = true;
    if (setup.results) {
        const std::unique_ptr<LineDatabase> database = lineDatabase(*setup.results);
        QString text;
        // Kept in a variable of its own because check fills text: called inside the argument list
        // of told, it might run after text had been read.
        const bool inserts = database->check(&text);
        // told stands before && so that it runs whatever ok holds. The other way round, a failed
        // database would keep the broker's line below from being printed.
        ok = told("database", database->shownAddress(), inserts, text) && ok;
    }
    if (setup.publish) {
        // Waits up to 10000 ms, so a broker that does not answer cannot hold the command for ever.
        const BrokerTry broker = tryBroker(setup, kBrokerCheckMs);
        ok = told("broker", broker.shown, broker.ok, broker.text) && ok;
    }
    return ok ? kExitDone : kExitFailed;
}

} // namespace lumaport::cli
