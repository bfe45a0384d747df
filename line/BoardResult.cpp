/*
 * Maps each board result to its stored word and to the way it is counted. One constant table holds
 * the words, and lookups, lists for people and the SQL list are all built from it. Checks at
 * compile time keep the table in step with the enum, which lets a result's value serve as its
 * index.
 */
#include "BoardResult.h"

#include <array>
#include <cstddef>
#include <vector>

namespace lumaport::line {

namespace {

// The word views a string literal, so views handed out from the table stay valid for the whole
// run.
struct Entry
{
    BoardResult result;
    std::string_view word;
};

// In the order of BoardResult; checked below. The words are stored in every
// record: one that changes would leave the records already written behind.
constexpr std::array kWords{
    Entry{BoardResult::Passed, "passed"},      Entry{BoardResult::Failed, "failed"},
    Entry{BoardResult::TimedOut, "timed out"}, Entry{BoardResult::Stopped, "stopped"},
    Entry{BoardResult::Refused, "refused"},
};

// resultWord() indexes by the enum's value, so a swapped row would give the wrong word. With
// Failed in row 0, its value 1 differs from 0 and the build stops.
constexpr bool inResultOrder()
{
    for (std::size_t i = 0; i < kWords.size(); ++i)
        if (std::size_t(kWords[i].result) != i)
            return false;
    return true;
}

// Whether value is one of the enum's: a result added to the enum but not here
// is a -Wswitch warning, an error in this build.
constexpr bool isResult(BoardResult value)
{
    switch (value) {
    case BoardResult::Passed:
    case BoardResult::Failed:
    case BoardResult::TimedOut:
    case BoardResult::Stopped:
    case BoardResult::Refused:
        return true;
    }
    // Reached by a value that names no result, such as the one just past the last.
    return false;
}

static_assert(inResultOrder(), "one entry for each BoardResult, in its order");
// With five rows this tests the value 5. A sixth result added to the enum and to isResult() would
// have that value, so the build fails until its row exists.
static_assert(!isResult(BoardResult(kWords.size())), "every BoardResult has its word");

} // namespace

ResultCount resultCount(BoardResult result)
{
    switch (result) {
    case BoardResult::Passed:
        return ResultCount::Passed;
    case BoardResult::Failed:
    case BoardResult::TimedOut:
    case BoardResult::Refused:
        return ResultCount::Failed;
    case BoardResult::Stopped:
        return ResultCount::Stopped;
    }
    // A value outside the enum counts as failed, so it can't raise the number of passed boards.
    return ResultCount::Failed;
}

std::span<const BoardResult> boardResults()
{
    // The array is static because the returned span only points to it; a plain local would be gone
    // when the function returns.
    static constexpr auto results = [] {
        std::array<BoardResult, kWords.size()> all{};
        for (std::size_t i = 0; i < kWords.size(); ++i)
            all[i] = kWords[i].result;
        return all;
    }();
    return results;
}

std::string_view resultWord(BoardResult result)
{
    // A negative value becomes a very large index here, so the one comparison below covers both
    // ends and gives an empty word.
    const auto index = std::size_t(result);
    return index < kWords.size() ? kWords[index].word : std::string_view();
}

QString resultText(BoardResult result)
{
    const std::string_view word = resultWord(result);
    return QString::fromLatin1(word.data(), qsizetype(word.size()));
}

std::optional<BoardResult> resultNamed(const QString &word)
{
    // The match is exact, case and spaces included: "timed out" is found, "Timed out" is not.
    for (const Entry &entry : kWords)
        if (word == QLatin1String(entry.word.data(), qsizetype(entry.word.size())))
            return entry.result;
    return std::nullopt;
}

namespace {

std::string wordsOf(const std::optional<ResultCount> &count)
{
    // The words are gathered first because the separator before the last one differs, and the last
    // is known only once the filter has run. Without a count every row is taken.
    std::vector<std::string_view> words;
    for (const Entry &entry : kWords)
        if (!count || resultCount(entry.result) == *count)
            words.push_back(entry.word);
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // For three words, i = 1 adds ", " and i = 2 adds " or ", which gives "failed, timed out
        // or refused". A single word gets no separator.
        if (i > 0)
            text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

} // namespace

std::string resultWords()
{
    return wordsOf(std::nullopt);
}

std::string resultWords(ResultCount count)
{
    return wordsOf(count);
}

QString sqlResultList(ResultCount count)
{
    QString list;
    for (const Entry &entry : kWords) {
        if (resultCount(entry.result) != count)
            continue;
        // Rows may have been skipped, so the list itself, not the row's index, tells whether a
        // separator is due.
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        // The words hold no quote; doubled, one would still be text.
        QString word = resultText(entry.result);
        word.replace(u'\'', QStringLiteral("''"));
        list += u'\'' + word + u'\'';
    }
    return list;
}

} // namespace lumaport::line
