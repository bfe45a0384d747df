// Where the line's report reads its figures in the line's database: the
// ReportSource over a connected PostgresLink. Only in the builds that have
// libpq (not the Windows build, which reports from the journal alone).
#pragma once

#include "line/ReportSource.h"

#include <memory>

namespace lumaport::line {

class PostgresLink;

// The line's database's records, through a link that is connected. The link
// must outlive the source.
std::unique_ptr<ReportSource> databaseSource(PostgresLink &link);

} // namespace lumaport::line
