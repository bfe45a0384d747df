// lumaport-cli results report: the line's report, a page for a browser
// (report/ReportPage.h), made from the station's journal or the line's
// database, with the filters of `results list`.
#pragma once

#include "cli/Invocation.h"
#include "line/Journal.h"
#include "line/RecordQuery.h"
#include "program/CommandDeclaration.h"

#include <QStringList>

#include <memory>

namespace lumaport::cli {

struct CommandOptions;

// The usage line's start of a command of `results`.
inline constexpr const char *kResultsUsage = "Usage: lumaport-cli results ";

// How `results` reads its options: the query its filters make, and the
// journal --journal names (or the default one). Both throw as `results list`
// does.
struct ResultsReading
{
    line::RecordQuery (*query)(const CommandOptions &line);
    std::unique_ptr<line::Journal> (*journal)(const CommandOptions &line);
};

// The report's declaration: --html and --open, then list's options but
// --csv, so that the filters are the same and read by the same code.
const CommandDeclaration &reportDeclaration(const CommandDeclaration &list);

// Runs `results report` on the words after "report". A stop signal while it
// counts ends it at once with 128 + the signal, and no page. Throws
// UsageError and LineFailure.
int reportCommand(Invocation &invocation, const QStringList &args, const CommandDeclaration &list,
                  const ResultsReading &reading);

} // namespace lumaport::cli
