#include "LineOptions.h"

#include "Command.h"
#include "LineChecks.h"
#include "line/StationName.h"

#include <QFile>
#include <QSysInfo>

#include <algorithm>

namespace lumaport::cli {

LineSetup lineSetupFrom(const CommandOptions &line, const QStringList &fromSettings)
{
    LineSetup setup;
    setup.station = line.isSet("station") ? line.value("station") : QSysInfo::machineHostName();
    if (setup.station.isEmpty())
        setup.station = QStringLiteral("station");
    // The name is in every record and every topic: a name the broker cannot
    // carry would publish nothing, the station's status included.
    if (const QString problem = line::stationNameProblem(setup.station); !problem.isEmpty())
        throw UsageError("--station: " + problem.toStdString());
    setup.journal = !line.isSet("no-journal");
    if (line.isSet("journal")) {
        if (!setup.journal)
            throw UsageError("--journal and --no-journal: give one");
        setup.journalPath = line.value("journal");
    }
    if (line.isSet("results"))
        setup.results = line.value("results");
    if (line.isSet("publish"))
        setup.publish = line.value("publish");
    refuseServersNotInBuild(setup.results, setup.publish);
    if ((setup.results || setup.publish) && !setup.journal)
        throw UsageError("--results and --publish take the records from the journal: they do "
                         "not go with --no-journal");
    if (line.isSet("publish-ca"))
        setup.publishCa = line.value("publish-ca");
    if (line.isSet("publish-password-file")) {
        QFile file(line.value("publish-password-file"));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError("--publish-password-file " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
        setup.publishPassword = QString::fromUtf8(file.readLine()).trimmed();
    } else {
        setup.publishPassword = qEnvironmentVariable(kMqttPasswordVariable);
    }
    if ((line.isSet("publish-ca") || line.isSet("publish-password-file")) && !setup.publish)
        throw UsageError("--publish-ca and --publish-password-file go with --publish");
    if (line.isSet("board-id"))
        setup.boardId = line.value("board-id");
    if (line.isSet("operator")) {
        setup.operatorName = line.value("operator").trimmed();
        // A name that breaks the log's lines or the report's table is refused
        // before the first board, not found in the records later.
        const bool plain =
            std::none_of(setup.operatorName.begin(), setup.operatorName.end(),
                         [](QChar c) { return c.category() == QChar::Other_Control; });
        if (setup.operatorName.isEmpty() || !plain)
            throw UsageError("--operator takes a name without control characters, not \"" +
                             line.value("operator").toStdString() + "\"");
    }
    // What can be judged before the first board is: not as each record is
    // refused at the end.
    if (setup.results)
        checkDatabaseAddress(*setup.results);
    if (setup.publish)
        checkBrokerAddress(*setup.publish, setup.publishCa);
    for (const char *option : {"results", "publish"})
        if (line.isSet(option) && !fromSettings.contains(QLatin1String(option)))
            if (std::string warning = passwordWarning(option[0] == 'r' ? "--results" : "--publish",
                                                      line.value(option));
                !warning.empty())
                setup.warnings.push_back(std::move(warning));
    setup.keepDays = line.milliseconds("keep-days", setup.keepDays, 1);
    setup.keepMb = line.milliseconds("keep-mb", setup.keepMb, 1);
    return setup;
}

} // namespace lumaport::cli
