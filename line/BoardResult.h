// How a board ended, and the words for it: one enum and one table of its
// words, which the station tells, a record keeps (in the journal and the
// line's database, where the words are what a reader matches), `results
// --result` takes, the report counts with and its page shows. A face never
// spells a result itself; it looks the word up here.
//
// A new result is one row in the table (BoardResult.cpp) and a case in each
// switch over BoardResult that must decide about it (how it is counted,
// resultCount, and the table's own check); the build, whose warnings are
// errors, names each switch that lacks it, and the station decides which
// boards end with it (cli's boardResult).
#pragma once

#include <QString>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaport::line {

enum class BoardResult
{
    Passed,   // every step went as written
    Failed,   // a step failed, or the port did not open
    TimedOut, // a step's wait ended without what it awaited
    Stopped,  // a signal ended the board
    Refused,  // a step's bytes were refused before any was sent (a code string too long)
};

// How a report and a station's tally count a result: as passed, as failed
// (what the failure causes and the latest failures list), or as stopped
// (neither: the board was not judged).
enum class ResultCount
{
    Passed,
    Failed,
    Stopped,
};
ResultCount resultCount(BoardResult result);

// Every result, in the enum's order.
std::span<const BoardResult> boardResults();

// The word for a result: "passed", "failed", "timed out", "stopped" or
// "refused". These are the words a record stores; a record already written
// reads back with them, so a word never changes.
std::string_view resultWord(BoardResult result);
QString resultText(BoardResult result);

// The result a word names; none for a word that is not in the table.
std::optional<BoardResult> resultNamed(const QString &word);

// Every word, for a help text or an error: "passed, failed, timed out,
// stopped or refused".
std::string resultWords();
// The words of the results counted as count: "failed, timed out or refused".
std::string resultWords(ResultCount count);

// The words of the results counted as count, each quoted as SQL text and
// separated by commas, for an IN list: "'failed', 'timed out', 'refused'".
QString sqlResultList(ResultCount count);

} // namespace lumaport::line
