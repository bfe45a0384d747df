// Judging a measured value against its validators, and the texts a judgement
// quotes.
#include "Measurement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace lumaport::verdict {

namespace {

// Turns what a step saw into a verdict. measure() takes a raw value with takeValue(), stores the
// form recorded() gives it, and hands the raw value to judge(), which converts it again for itself
// so that a reason can quote what really arrived. Whether a validator looks at text or at numbers
// is settled in judgesText(), and both the conversion and the comparisons hang on that answer. The
// remaining functions name the comparison kind a set of validators makes and move numbers and
// texts in and out of their written form. No state is kept between calls.
struct ComparisonRow
{
    NumericComparison comparison;
    const char *name;
};

// Rows must stand in the order of the enumerators, because comparisonName() uses the enum's value
// as the index: GELE is 7, so its row is the eighth.
constexpr std::array kComparisonNames{
    ComparisonRow{NumericComparison::LOG, "LOG"},   ComparisonRow{NumericComparison::EQ, "EQ"},
    ComparisonRow{NumericComparison::EQT, "EQT"},   ComparisonRow{NumericComparison::GE, "GE"},
    ComparisonRow{NumericComparison::GT, "GT"},     ComparisonRow{NumericComparison::LE, "LE"},
    ComparisonRow{NumericComparison::LT, "LT"},     ComparisonRow{NumericComparison::GELE, "GELE"},
    ComparisonRow{NumericComparison::GELT, "GELT"}, ComparisonRow{NumericComparison::GTLE, "GTLE"},
    ComparisonRow{NumericComparison::GTLT, "GTLT"},
};
// Compares the row count with the last enumerator, so a kind added after GTLT must take its place
// here. It counts rows and does not see their order.
static_assert(kComparisonNames.size() == std::size_t(NumericComparison::GTLT) + 1,
              "every comparison kind has its name");

// Equals is the one kind that can go either way: the type its value holds decides. Kinds not named
// here, the marginal bands among them, count as numeric.
bool judgesText(const Validator &validator)
{
    return validator.kind == Validator::Kind::Matches || validator.kind == Validator::Kind::OneOf ||
           (validator.kind == Validator::Kind::Equals &&
            std::holds_alternative<QString>(validator.value));
}

bool isMarginal(const Validator &validator)
{
    return validator.kind == Validator::Kind::MarginalMin ||
           validator.kind == Validator::Kind::MarginalMax;
}

// Whether the validators judge numbers: a limit, a numeric Equals, a band.
bool judgesNumbers(const MeasureRule &rule)
{
    // One numeric validator is enough to make the rule numeric; an empty list gives false.
    return std::any_of(rule.validators.begin(), rule.validators.end(),
                       [](const Validator &validator) { return !judgesText(validator); });
}

// std::get throws when the variant holds no double, so judge() must have converted the value
// before it calls this.
double number(const Value &value)
{
    return std::get<double>(value);
}

// A value as a reason shows it: a number with its units, a text quoted.
QString shown(const Value &value, const QString &units)
{
    if (const double *n = std::get_if<double>(&value))
        return units.isEmpty() ? numberText(*n) : numberText(*n) + u' ' + units;
    if (const QString *text = std::get_if<QString>(&value))
        return quoted(*text);
    return QStringLiteral("nothing");
}

// Equal within a billionth of the larger size: a value written on a
// tolerance's edge ("3.4" for 3.3 within 0.1) is on it, not past it by a
// rounding.
bool within(double value, double nominal, double tolerance)
{
    // The floor of 1.0 keeps the slack from vanishing near zero. For 3.4 against 3.3 within 0.1,
    // the binary difference comes out a hair over 0.1, and the slack of 3.4e-9 takes it in.
    const double slack = 1e-9 * std::max({1.0, std::abs(value), std::abs(nominal)});
    return std::abs(value - nominal) <= tolerance + slack;
}

Judgement failure(const QString &reason)
{
    Judgement out;
    out.reason = reason;
    return out;
}

// The marginal flag follows from the reason, so a marginal pass made here carries its reason and a
// plain pass has an empty one.
Judgement pass(const QString &marginalReason = {})
{
    Judgement out;
    out.passed = true;
    out.marginal = !marginalReason.isEmpty();
    out.reason = marginalReason;
    return out;
}

} // namespace

QString comparisonName(NumericComparison comparison)
{
    return QString::fromLatin1(kComparisonNames[std::size_t(comparison)].name);
}

std::optional<NumericComparison> comparisonNamed(const QString &name)
{
    // The match is exact and case-sensitive: "gele" finds nothing.
    for (const ComparisonRow &row : kComparisonNames)
        if (name == QLatin1String(row.name))
            return row.comparison;
    return std::nullopt;
}

std::optional<NumericComparison> comparisonOf(const std::vector<Validator> &validators)
{
    bool min = false, max = false, above = false, below = false, equals = false;
    bool tolerance = false;
    for (const Validator &validator : validators) {
        // A single text check settles it, whatever limits stand beside it.
        if (judgesText(validator))
            return std::nullopt;
        switch (validator.kind) {
        case Validator::Kind::Min:
            min = true;
            break;
        case Validator::Kind::Max:
            max = true;
            break;
        case Validator::Kind::Above:
            above = true;
            break;
        case Validator::Kind::Below:
            below = true;
            break;
        case Validator::Kind::Equals:
            equals = true;
            tolerance = validator.tolerance > 0;
            break;
        // Marginal bands end up here and leave the kind alone, so a rule with nothing but bands is
        // LOG.
        default:
            break;
        }
    }
    using C = NumericComparison;
    // Equals outranks limits: with a minimum beside it the kind is still EQ or EQT.
    if (equals)
        return tolerance ? C::EQT : C::EQ;
    const bool lower = min || above;
    const bool upper = max || below;
    // A closed limit wins over an open one on the same side. Above with Max has min false and max
    // true, which gives GTLE.
    if (lower && upper)
        return min ? (max ? C::GELE : C::GELT) : (max ? C::GTLE : C::GTLT);
    if (lower)
        return min ? C::GE : C::GT;
    if (upper)
        return max ? C::LE : C::LT;
    return C::LOG;
}

QByteArray withoutLineEnd(const QByteArray &reply)
{
    // Stops at the first byte from the end that is neither CR nor LF, so "A\r\nB\r\n" becomes
    // "A\r\nB", and a reply of line ends alone becomes empty.
    qsizetype end = reply.size();
    while (end > 0 && (reply[end - 1] == '\r' || reply[end - 1] == '\n'))
        --end;
    return reply.left(end);
}

Value takeValue(const MeasureRule &rule, const QByteArray &reply, double elapsedMs)
{
    // Time and Reply return at once, so a take expression counts for ReplyText alone. Latin-1 maps
    // each byte to one character, which lets judge() turn the text back into the same bytes for
    // matching.
    switch (rule.source) {
    case MeasureRule::Source::Time:
        return elapsedMs;
    case MeasureRule::Source::Reply:
        return QString::fromLatin1(reply);
    case MeasureRule::Source::ReplyText:
        break;
    }
    if (!rule.take)
        return QString::fromLatin1(withoutLineEnd(reply));
    // The expression runs on the reply with its line end still on. A group that is found but empty
    // is an empty text, not a missing value.
    if (const std::optional<QByteArray> group = rule.take->firstGroup(reply))
        return QString::fromLatin1(*group);
    return std::monostate{};
}

Value recorded(const MeasureRule &rule, const Value &value)
{
    // True for an empty list. A list of bands alone also gives true, but judgesNumbers() has
    // already covered that case.
    const bool judgesNothing =
        std::none_of(rule.validators.begin(), rule.validators.end(),
                     [](const Validator &validator) { return !isMarginal(validator); });
    // Only a text is converted; a time is a number already, and no value stays none. With no
    // validators "61" becomes 61 and "OK" stays a text, while under Matches "61" stays a text too.
    if (const QString *text = std::get_if<QString>(&value);
        text && (judgesNumbers(rule) || judgesNothing))
        if (const std::optional<double> n = readNumber(*text))
            return *n;
    return value;
}

Judgement judge(const MeasureRule &rule, const Value &given)
{
    const QString &name = rule.name;
    // Comes before the number check, so that an absent value is reported as absent rather than as
    // "not a number". It fails the rule even when there are no validators.
    if (std::holds_alternative<std::monostate>(given))
        return failure(name + QStringLiteral(" has no value"));
    Value value = given;
    const bool numeric = judgesNumbers(rule);
    if (numeric) {
        value = recorded(rule, given);
        // Past this point a numeric rule's value holds a double, which the number() calls below
        // depend on. The reason shows the given text without units, since it was no number.
        if (!std::holds_alternative<double>(value))
            return failure(name + u' ' + shown(given, {}) + QStringLiteral(" is not a number"));
    }
    // Captures value by reference, after the conversion, so a reason shows the number with its
    // units: "vcc 3.2 V is below the minimum 3.3 V".
    auto failed = [&](const QString &words) {
        return failure(name + u' ' + shown(value, rule.units) + u' ' + words);
    };
    // A text check on a number (a rule not made by the option parser).
    if (!numeric && !std::holds_alternative<QString>(value))
        return failed(QStringLiteral("is not a text"));
    auto limit = [&](const Validator &validator) { return shown(validator.value, rule.units); };
    // The first validator that fails ends the judgement, so their order decides which reason is
    // given.
    for (const Validator &validator : rule.validators) {
        switch (validator.kind) {
        case Validator::Kind::Min:
            // Written as a negated comparison so that a NaN on either side fails; "value <
            // minimum" would let it pass. The other three limits do the same.
            if (!(number(value) >= number(validator.value)))
                return failed(QStringLiteral("is below the minimum ") + limit(validator));
            break;
        case Validator::Kind::Max:
            if (!(number(value) <= number(validator.value)))
                return failed(QStringLiteral("is above the maximum ") + limit(validator));
            break;
        case Validator::Kind::Above:
            if (!(number(value) > number(validator.value)))
                return failed(QStringLiteral("is not above ") + limit(validator));
            break;
        case Validator::Kind::Below:
            if (!(number(value) < number(validator.value)))
                return failed(QStringLiteral("is not below ") + limit(validator));
            break;
        case Validator::Kind::Equals:
            if (const QString *text = std::get_if<QString>(&validator.value)) {
                const QString *got = std::get_if<QString>(&value);
                if (!got || *got != *text)
                    return failed(QStringLiteral("is not ") + quoted(*text));
            } else if (validator.tolerance > 0) {
                // Only a positive tolerance goes through within() and its slack; with zero the
                // branch below compares the doubles exactly.
                if (!within(number(value), number(validator.value), validator.tolerance))
                    return failed(QStringLiteral("is not within ") +
                                  shown(validator.tolerance, rule.units) + QStringLiteral(" of ") +
                                  limit(validator));
            } else if (number(value) != number(validator.value)) {
                return failed(QStringLiteral("is not ") + limit(validator));
            }
            break;
        case Validator::Kind::Matches:
            // A rule without a compiled expression fails here instead of passing unchecked. The
            // reason quotes the expression from the validator, as it was written.
            if (!rule.match || !rule.match->matches(std::get<QString>(value).toLatin1()))
                return failed(QStringLiteral("does not match ") +
                              std::get<QString>(validator.value));
            break;
        case Validator::Kind::OneOf:
            if (!validator.set.contains(std::get<QString>(value))) {
                QStringList each;
                for (const QString &member : validator.set)
                    each << quoted(member);
                return failed(QStringLiteral("is not one of ") + each.join(QStringLiteral(", ")));
            }
            break;
        case Validator::Kind::MarginalMin:
        case Validator::Kind::MarginalMax:
            break;
        }
    }
    // Reached once no validator has failed, so a failure always outranks a marginal pass. The
    // comparisons are strict: with a maximum of 50 and a marginal maximum of 45, 45 is a plain
    // pass, 47 a marginal one, and 51 has already failed.
    for (const Validator &validator : rule.validators) {
        if (validator.kind == Validator::Kind::MarginalMin &&
            number(value) < number(validator.value))
            return pass(name + u' ' + shown(value, rule.units) +
                        QStringLiteral(" is below the marginal minimum ") + limit(validator));
        if (validator.kind == Validator::Kind::MarginalMax &&
            number(value) > number(validator.value))
            return pass(name + u' ' + shown(value, rule.units) +
                        QStringLiteral(" is above the marginal maximum ") + limit(validator));
    }
    return pass();
}

Judged measure(const MeasureRule &rule, const QByteArray &reply, double elapsedMs, int attempt)
{
    const Value value = takeValue(rule, reply, elapsedMs);
    Judged out;
    out.measurement.name = rule.name;
    out.measurement.value = recorded(rule, value);
    out.measurement.units = rule.units;
    out.measurement.attempt = attempt;
    out.validators = rule.validators;
    out.judgement = judge(rule, value);
    // judge() has already failed the missing value; only its reason is replaced, by one that shows
    // the reply and the expression.
    if (std::holds_alternative<std::monostate>(value) && rule.take)
        out.judgement.reason = rule.name + QStringLiteral(": reply ") +
                               quoted(QString::fromLatin1(reply)) +
                               QStringLiteral(" has nothing that matches ") + rule.take->written();
    return out;
}

std::optional<double> readNumber(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // Moves i past a run of digits and returns how many there were, so that the caller can tell an
    // empty run.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && bytes[i] >= '0' && bytes[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;
    const qsizetype whole = digits();
    qsizetype fraction = 0;
    if (i < n && bytes[i] == '.') {
        ++i;
        fraction = digits();
    }
    // One digit on either side of the point will do: "5." and ".5" pass, "." and "+" do not.
    if (whole + fraction == 0)
        return std::nullopt;
    if (i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        ++i;
        if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    // The scan must have used up the whole text: "10 ms" stops after two of five characters and is
    // refused. Comparing sizes also refuses a text whose length changed in the Latin-1 conversion.
    if (i != n || text.size() != n)
        return std::nullopt;
    // std::from_chars accepts a minus but no plus, so a leading plus is stepped over. front() has
    // a byte to read, since a digit was found above.
    const char *begin = bytes.constData() + (bytes.front() == '+' ? 1 : 0);
    double value = 0;
    const auto [end, problem] = std::from_chars(begin, bytes.constData() + n, value);
    // A well-formed number can still be too large for a double: "1e999" is refused here.
    if (problem != std::errc() || end != bytes.constData() + n || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString numberText(double number)
{
    // to_chars without a precision writes the shortest text that reads back as the same double. It
    // adds no terminator, hence the explicit length below.
    char text[32];
    const auto [end, problem] = std::to_chars(text, text + sizeof text, number);
    if (problem != std::errc())
        return QString::number(number, 'g', 17);
    return QString::fromLatin1(text, end - text);
}

QString quoted(const QString &text)
{
    QString shown = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Each continue goes on to the next character of the loop; only the default case reaches
        // the code after the switch.
        switch (u) {
        case u'\r':
            shown += QStringLiteral("\\r");
            continue;
        case u'\n':
            shown += QStringLiteral("\\n");
            continue;
        case u'\t':
            shown += QStringLiteral("\\t");
            continue;
        case 0x1B:
            shown += QStringLiteral("\\e");
            continue;
        case u'"':
            shown += QStringLiteral("\\\"");
            continue;
        case u'\\':
            shown += QStringLiteral("\\\\");
            continue;
        default:
            break;
        }
        // Covers the control characters without a short escape, DEL and the range 0x80 to 0x9F
        // included. Two digits are always enough: 0x07 becomes \x07 and 0x9B becomes \x9B.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            shown += QStringLiteral("\\x") +
                     QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown + u'"';
}

} // namespace lumaport::verdict
