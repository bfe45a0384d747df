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
    // A measurement the record holds: of this name (any when empty), with
    // this outcome when one is given. Either given alone fits a record
    // with some measurement of that name, or of that outcome.
    QString measurement;
    enum class Outcome
    {
        Any,
        Pass,     // passed, marginal or not
        Fail,     // failed
        Marginal, // passed outside its marginal band
    };
    Outcome measurementOutcome = Outcome::Any;
    bool measured() const { return !measurement.isEmpty() || measurementOutcome != Outcome::Any; }
    // The newest this many, still listed oldest first; 0 for all.
    int last = 0;
};

} // namespace lumaport::line
