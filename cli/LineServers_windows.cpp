// The Windows build: no database client and no broker client. What would
// reach them is the usage error that says so; the addresses are not
// checked, since nothing would use them.
#include "LineServers.h"

#include "LineChecks.h"
#include "station/LineRecords.h"

namespace lumaport::cli {

std::unique_ptr<LineDatabase> lineDatabase(const QString &)
{
    notInThisBuild("--results");
}

BrokerTry tryBroker(const LineSetup &, int)
{
    notInThisBuild("--publish");
}

int publishWaitingRecords(const CommandParser &,
                          const std::function<std::unique_ptr<line::Journal>()> &)
{
    notInThisBuild("--publish");
}

void checkDatabaseAddress(const QString &) {}

void checkBrokerAddress(const QString &, const QString &) {}

} // namespace lumaport::cli
