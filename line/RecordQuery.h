// Which records `lumaport-cli results` asks for: every filter given must fit.
#pragma once

#include "line/BoardResult.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lumaport::line {

struct RecordQuery
{
    QString station;
    QString fixture;
    QString boardId;
    std::optional<BoardResult> result;   // stored as its word (resultWord)
    std::optional<std::int64_t> sinceMs; // ended at or after, UTC ms
    std::optional<std::int64_t> untilMs; // ended before
    // The newest this many, still listed oldest first; 0 for all.
    int last = 0;
};

} // namespace lumaport::line
