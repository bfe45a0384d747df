// The Windows build: no database client and no broker client, the journal
// only. --results and --publish are usage errors that say so.
#include "RecordServers.h"

#include "LineRecords.h"

namespace lumaport::cli {

const char *serversHelpNote()
{
    return " (not in this build: the Windows build keeps the journal only)";
}

void refuseServersNotInBuild(const std::optional<QString> &results,
                             const std::optional<QString> &publish)
{
    if (results || publish)
        notInThisBuild(results ? "--results" : "--publish");
}

std::unique_ptr<RecordServers> recordServers(LineSetup &, line::Journal &,
                                             std::function<void(const QString &)>,
                                             std::function<qint64()>)
{
    // refuseServersNotInBuild refused --results and --publish as the
    // options were read: nothing to reach.
    return nullptr;
}

} // namespace lumaport::cli
