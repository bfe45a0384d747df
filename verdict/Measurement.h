// A step's verdict as data: what it measures (a measurement: name, value,
// units, the attempt it came from), what the value must be (validators:
// kind and numbers, never only a sentence), and the judgement of one against
// the other (pass or fail, marginal or not, and for a failure the reason,
// quoting both the value and the limit).
//
// A step that waits for a reply may check the reply itself (--expect,
// --expect-match, --expect-one-of): that check is a measurement named
// "reply" whose value is the reply as it arrived, line end and all. A
// measurement named by --measure takes its value from the reply without its
// line end, or from the first group of --take, or (--of time) from the
// step's own time in milliseconds.
//
// Numeric limits are named after the numeric limit test's comparison kinds
// line engineers know (GELE, GTLT, GE, LT, EQ, EQT ...), one kind for each
// combination of our options (NumericComparison). A marginal band inside the
// limits (--marginal-min, --marginal-max) marks a value that passes outside it
// as marginal; a marginal value passes.
#pragma once

#include "PosixRegex.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace lumaport::verdict {

// A measured value: none (a --take that found nothing, a reply that never
// came), a number, or a text (a reply's bytes as Latin-1 characters).
using Value = std::variant<std::monostate, double, QString>;

// What a value must be. Numbers are numbers; a text is a text.
struct Validator
{
    enum class Kind
    {
        Min,         // value >= number (closed)
        Max,         // value <= number (closed)
        Above,       // value > number (open)
        Below,       // value < number (open)
        Equals,      // a number: |value - number| <= tolerance; a text: the same text
        Matches,     // text matches the expression (POSIX ERE)
        OneOf,       // text is one of set
        MarginalMin, // below number: marginal, not failed
        MarginalMax, // above number: marginal, not failed
    };
    Kind kind = Kind::Min;
    // The limit (a number), the value Equals wants (a number or a text), or
    // Matches' expression as written (a text).
    Value value;
    double tolerance = 0; // Equals a number: how far off still passes
    QStringList set;      // OneOf

    bool operator==(const Validator &) const = default;
};

// The numeric limit test's comparison kind that our limits make: --min is
// GE, --min with --max GELE, --above with --below GTLT, --equals EQ, --equals
// with --tolerance EQT; LOG for a number with no limit. A text has none.
enum class NumericComparison
{
    LOG,
    EQ,
    EQT,
    GE,
    GT,
    LE,
    LT,
    GELE,
    GELT,
    GTLE,
    GTLT,
};

// The comparison kind's name as written in records ("GELE").
QString comparisonName(NumericComparison comparison);
// The kind a name stands for; nullopt for another word.
std::optional<NumericComparison> comparisonNamed(const QString &name);

// The kind that the validators make, for a numeric measurement; nullopt when
// the validators judge a text (Equals a text, Matches, OneOf).
std::optional<NumericComparison> comparisonOf(const std::vector<Validator> &validators);

// One measurement a step takes, as its options said.
struct MeasureRule
{
    enum class Source
    {
        Reply,     // the reply as it arrived ("reply": --expect...)
        ReplyText, // the reply without its line end, or --take's first group
        Time,      // the step's time from its last byte sent to the awaited text
    };
    QString name;
    QString units;
    Source source = Source::ReplyText;
    std::optional<PosixRegex> take; // ReplyText: the first group is the value
    // A limit, a numeric Equals or a band judge the value as a number, so
    // that a reply "10" is 10; the others judge it as a text.
    std::vector<Validator> validators;
    // Matches' expression, compiled.
    std::optional<PosixRegex> match;
};

// A measurement as taken: what the record keeps.
struct Measurement
{
    QString name;
    Value value;
    QString units;
    int attempt = 1; // 1 for the first try, 2 for the first retry ...

    bool operator==(const Measurement &) const = default;
};

struct Judgement
{
    bool passed = false;
    bool marginal = false; // passed, outside the marginal band
    // Why it failed, quoting the value and the limit ("reply_ms 61 ms is
    // above the maximum 50 ms"); for a marginal pass, why it is marginal.
    // Empty for a plain pass.
    QString reason;

    bool operator==(const Judgement &) const = default;
};

// The value a measurement takes from what the step saw: the reply's bytes as
// they arrived and the step's time. A reply's value is a text; none when
// --take finds nothing. A numeric rule reads the text as a number later, in
// judge(), so that the record keeps what was there when it is no number.
Value takeValue(const MeasureRule &rule, const QByteArray &reply, double elapsedMs);

// A measurement with what judged it and how it came out, as a step's record
// keeps it.
struct Judged
{
    Measurement measurement;
    std::vector<Validator> validators;
    Judgement judgement;

    bool operator==(const Judged &) const = default;
};

// Takes the rule's value from what the step saw (takeValue()), judges it, and
// keeps it as recorded() says. A --take that finds nothing fails, quoting the
// reply and the expression.
Judged measure(const MeasureRule &rule, const QByteArray &reply, double elapsedMs, int attempt);

// The reply without its line end: every CR and LF at its end.
QByteArray withoutLineEnd(const QByteArray &reply);

// Judges a value against the rule's validators. A numeric rule reads a text
// as a decimal number first (readNumber()); a text that is none fails with
// that as its reason, as does no value at all.
Judgement judge(const MeasureRule &rule, const Value &value);

// What a record keeps of a value under rule: a text that reads as a number
// as that number when the rule judges numbers or judges nothing (LOG, so that
// a logged "61" can be averaged); the value as it is otherwise.
Value recorded(const MeasureRule &rule, const Value &value);

// A decimal number as written in a sequence file or a reply: an optional
// sign, digits with an optional fraction, an optional exponent; nothing
// around it, no hex, no inf or nan. nullopt for anything else.
std::optional<double> readNumber(const QString &text);

// A number as a reason and a record's text show it: as short as it reads
// back exactly ("50", "3.3", "0.1").
QString numberText(double number);

// A text as a reason quotes it: in double quotes, its control bytes as the
// escapes an awaited text is written with (\r \n \t \e \xHH), a quote and a
// backslash escaped.
QString quoted(const QString &text);

} // namespace lumaport::verdict
