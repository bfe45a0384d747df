// The options of a run that say where its boards' records go, as a
// command's parser has them: the station's LineSetup.
#pragma once

#include "station/LineRecords.h"

#include <QStringList>

namespace lumaport::cli {

struct CommandOptions;

// The options as a command's parser has them (fromSettings: those that
// came from the station's settings file, which ps cannot read). Throws
// UsageError for one that cannot work (--results where this build has no
// database client, an address or CA file checkLineAddresses refuses).
LineSetup lineSetupFrom(const CommandOptions &line, const QStringList &fromSettings = {});

} // namespace lumaport::cli
