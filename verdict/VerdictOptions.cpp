// Reading a step's verdict options: each value checked, then the options
// against each other.
#include "VerdictOptions.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace lumaport::verdict {

namespace {

// Given accepts an option only when its name stands in this table, and kVerdictOptions shows the
// same rows to the rest of the program. The checks below look options up by the same spelling, so
// a row added here alone would be accepted and then have no effect; one that needs --measure
// belongs in kMeasureOnly too.
const VerdictOption kOptionList[] = {
    {"expect", "TEXT", "the reply must be TEXT, line end and all (C escapes as in --until)", true},
    {"expect-match", "RE",
     "the reply must match RE, a POSIX extended regular expression on the reply as Latin-1 "
     "text (\\r \\n \\t \\e \\xHH stand for those bytes)"},
    {"expect-one-of", "A,B,C", "the reply must be one of the texts between the commas (C escapes)",
     true},
    {"measure", "NAME",
     "measure a value named NAME (letters, digits, _ . -): the reply without its line end"},
    {"take", "RE", "with --measure: the value is RE's first group in the reply"},
    {"of", "time",
     "with --measure: the value is the step's time in milliseconds, from its last byte sent to "
     "the awaited text"},
    {"units", "U", "with --measure: the value's units"},
    {"min", "X", "with --measure: the value must be X or more"},
    {"max", "X", "with --measure: the value must be X or less"},
    {"above", "X", "with --measure: the value must be more than X"},
    {"below", "X", "with --measure: the value must be less than X"},
    {"equals", "V", "with --measure: the value must be V, a number (as a number) or a text"},
    {"tolerance", "T", "with a number's --equals: V - T to V + T pass"},
    {"marginal-min", "X", "with a limit: a value that passes below X passes as marginal"},
    {"marginal-max", "X", "with a limit: a value that passes above X passes as marginal"},
};

// The options that belong to a --measure.
const char *const kMeasureOnly[] = {"take",      "of",           "units",       "min",
                                    "max",       "above",        "below",       "equals",
                                    "tolerance", "marginal-min", "marginal-max"};

// Thrown by the checks below at the first problem and caught in parseVerdictOptions(), which hands
// why to the caller. It does not derive from std::exception, so a handler for that type would not
// stop it.
struct Refused
{
    QString why;
};

// The tolerance is passed only for a numeric Equals; the other kinds keep 0.
Validator validator(Validator::Kind kind, Value value, double tolerance = 0)
{
    Validator out;
    out.kind = kind;
    out.value = std::move(value);
    out.tolerance = tolerance;
    return out;
}

QString option(const QString &name)
{
    return QStringLiteral("--") + name;
}

// The options by name, each at most once. The constructor settles unknown and repeated names, so
// the later checks can ask in any order without regard to how the options were given.
class Given
{
public:
    explicit Given(const std::vector<GivenOption> &given)
    {
        for (const GivenOption &entry : given) {
            const bool known = std::any_of(
                std::begin(kOptionList), std::end(kOptionList),
                [&](const VerdictOption &row) { return entry.name == QLatin1String(row.name); });
            // An unknown name is the caller's mistake, not the user's: parseVerdictOptions() does
            // not catch logic_error, so it goes on to its caller.
            if (!known)
                throw std::logic_error("no verdict option --" + entry.name.toStdString());
            // A repeat is refused even when both values agree; otherwise the assignment below
            // would let the last one win silently.
            if (m_values.count(entry.name))
                throw Refused{option(entry.name) + QStringLiteral(" is given twice")};
            m_values[entry.name] = entry.value;
        }
    }
    bool has(const char *name) const { return m_values.count(QLatin1String(name)) > 0; }
    // at() throws std::out_of_range, not Refused, for an option that is absent, so callers ask
    // has() first.
    QString value(const char *name) const { return m_values.at(QLatin1String(name)); }
    // Nullopt means only that the option was not given; a value that is no number throws. Callers
    // may therefore read an empty result as "no such limit".
    std::optional<double> number(const char *name) const
    {
        if (!has(name))
            return std::nullopt;
        if (const std::optional<double> n = readNumber(value(name)))
            return n;
        throw Refused{option(QLatin1String(name)) + QStringLiteral(" takes a number, not ") +
                      quoted(value(name))};
    }
    // "--min 5": an option as the messages name it.
    QString words(const char *name) const
    {
        return option(QLatin1String(name)) + u' ' + value(name);
    }

private:
    std::map<QString, QString> m_values;
};

// Compiles the named option's expression, which must be present. A refusal carries the matcher's
// own words after the option and its value.
PosixRegex compiled(const Given &given, const char *name)
{
    QString why;
    std::optional<PosixRegex> regex = PosixRegex::compile(given.value(name), &why);
    if (!regex)
        throw Refused{option(QLatin1String(name)) + u' ' + quoted(given.value(name)) +
                      QStringLiteral(": ") + why};
    // The copy shares the compiled expression through PosixRegex's shared pointer; nothing is
    // compiled twice.
    return *regex;
}

// Builds the rule for the one option that judges the whole reply, or nullopt when none is given.
// Two of them together are refused, since each would be a separate verdict on the same text.
std::optional<MeasureRule> replyCheck(const Given &given)
{
    // The order matters: the branches below tell the options apart by their place in this array.
    const char *const checks[] = {"expect", "expect-match", "expect-one-of"};
    const char *chosen = nullptr;
    for (const char *name : checks) {
        if (!given.has(name))
            continue;
        if (chosen)
            throw Refused{option(QLatin1String(chosen)) + QStringLiteral(" and ") +
                          option(QLatin1String(name)) +
                          QStringLiteral(" both judge the reply; give one")};
        chosen = name;
    }
    if (!chosen)
        return std::nullopt;
    MeasureRule rule;
    rule.name = QStringLiteral("reply");
    rule.source = MeasureRule::Source::Reply;
    const QString text = given.value(chosen);
    // An empty text could match no reply, so it is refused here for all three options alike.
    if (text.isEmpty())
        throw Refused{option(QLatin1String(chosen)) +
                      QStringLiteral(" \"\": a reply is never empty")};
    // This compares pointers, not texts. It holds because chosen was copied from this same array.
    if (chosen == checks[0]) {
        rule.validators.push_back(validator(Validator::Kind::Equals, text));
    } else if (chosen == checks[1]) {
        // The rule keeps the compiled expression for matching, while the validator keeps the text
        // as written.
        rule.match = compiled(given, chosen);
        rule.validators.push_back(validator(Validator::Kind::Matches, text));
    } else {
        // "A,B" gives two choices; "A,,B" or a trailing comma gives an empty one, which is refused
        // for the same reason as an empty text.
        const QStringList set = text.split(u',');
        if (set.contains(QString()))
            throw Refused{given.words(chosen) + QStringLiteral(": an empty choice")};
        Validator oneOf = validator(Validator::Kind::OneOf, {});
        oneOf.set = set;
        rule.validators.push_back(oneOf);
    }
    return rule;
}

// A limit as the messages name it, and whether a value on it passes.
struct Bound
{
    double value;
    // True for --min, --max and the edges of a tolerance; false for --above and --below.
    bool closed;
    QString words;
};

// Builds the rule for --measure, which must be present. The steps run from where the value comes
// from, through its limits, to the marginal band, which can be checked only once lower and upper
// are known.
MeasureRule measurement(const Given &given)
{
    MeasureRule rule;
    rule.name = given.value("measure");
    static const QRegularExpression nameWord(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    if (!nameWord.match(rule.name).hasMatch())
        throw Refused{QStringLiteral("--measure ") + quoted(rule.name) +
                      QStringLiteral(": a name is letters, digits, _ . and -")};
    rule.units = given.has("units") ? given.value("units") : QString();

    if (given.has("of")) {
        if (given.value("of") != QLatin1String("time"))
            throw Refused{QStringLiteral("--of takes time (the reply is the default), not ") +
                          quoted(given.value("of"))};
        if (given.has("take"))
            throw Refused{QStringLiteral("--take reads the reply; --of time measures the "
                                         "step's time: give one")};
        if (given.has("units") && rule.units != QLatin1String("ms"))
            throw Refused{QStringLiteral("--of time measures milliseconds: --units ms, or none")};
        rule.source = MeasureRule::Source::Time;
        // Set whether or not --units was given, so a time always carries its unit.
        rule.units = QStringLiteral("ms");
    }
    if (given.has("take")) {
        rule.take = compiled(given, "take");
        // Without a group firstGroup() returns nullopt for every reply, so there could never be a
        // value.
        if (rule.take->groups() < 1)
            throw Refused{given.words("take") +
                          QStringLiteral(" has no group: its first (...) is the value")};
    }

    // All numbers are read before the options are weighed against each other, so "--tolerance x"
    // is refused as no number even when --equals is missing.
    const std::optional<double> min = given.number("min");
    const std::optional<double> max = given.number("max");
    const std::optional<double> above = given.number("above");
    const std::optional<double> below = given.number("below");
    const std::optional<double> tolerance = given.number("tolerance");
    if (min && above)
        throw Refused{QStringLiteral("--min and --above are both lower limits; give one")};
    if (max && below)
        throw Refused{QStringLiteral("--max and --below are both upper limits; give one")};

    // The limits in one form, whichever options set them; the checks for an empty range and for
    // the band use only these.
    std::optional<Bound> lower;
    std::optional<Bound> upper;
    // At most one of the pair is set by now, so min alone decides the value, the closedness and
    // the words.
    if (min || above)
        lower = Bound{min ? *min : *above, bool(min), given.words(min ? "min" : "above")};
    if (max || below)
        upper = Bound{max ? *max : *below, bool(max), given.words(max ? "max" : "below")};

    if (given.has("equals")) {
        for (const char *limit : {"min", "max", "above", "below"})
            if (given.has(limit))
                throw Refused{QStringLiteral("--equals and ") + option(QLatin1String(limit)) +
                              QStringLiteral(" both limit the value; give one")};
        const QString text = given.value("equals");
        // A value that reads as a number is compared as one; anything else becomes a text, which
        // allows neither a tolerance nor --of time.
        if (const std::optional<double> n = readNumber(text)) {
            if (tolerance && *tolerance < 0)
                throw Refused{given.words("tolerance") +
                              QStringLiteral(": a tolerance is 0 or more")};
            const double t = tolerance.value_or(0);
            rule.validators.push_back(validator(Validator::Kind::Equals, *n, t));
            // --equals 10 --tolerance 2 gives closed bounds 8 and 12 for the band to lie in. With
            // no tolerance, or 0, both stay empty and a marginal option is refused below.
            if (t > 0) {
                const QString words = given.words("equals") + u' ' + given.words("tolerance");
                lower = Bound{*n - t, true, words};
                upper = Bound{*n + t, true, words};
            }
        } else {
            if (tolerance)
                throw Refused{given.words("tolerance") +
                              QStringLiteral(" needs a number's --equals, "
                                             "not the text ") +
                              quoted(text)};
            if (rule.source == MeasureRule::Source::Time)
                throw Refused{QStringLiteral("--equals ") + quoted(text) +
                              QStringLiteral(": --of time measures a number")};
            rule.validators.push_back(validator(Validator::Kind::Equals, text));
        }
    } else if (tolerance) {
        throw Refused{QStringLiteral("--tolerance needs a number's --equals")};
    } else {
        if (lower)
            rule.validators.push_back(
                validator(min ? Validator::Kind::Min : Validator::Kind::Above, lower->value));
        if (upper)
            rule.validators.push_back(
                validator(max ? Validator::Kind::Max : Validator::Kind::Below, upper->value));
        // Equal limits leave one value only if both are closed: --min 5 --max 5 passes 5, while
        // --min 5 --below 5 passes nothing and is refused.
        if (lower && upper &&
            (lower->value > upper->value ||
             (lower->value == upper->value && !(lower->closed && upper->closed))))
            throw Refused{lower->words + QStringLiteral(" and ") + upper->words +
                          QStringLiteral(": no value passes")};
    }

    const std::optional<double> marginalMin = given.number("marginal-min");
    const std::optional<double> marginalMax = given.number("marginal-max");
    if (!marginalMin && !marginalMax)
        return rule;
    const char *bandWord = marginalMin ? "marginal-min" : "marginal-max";
    if (!lower && !upper)
        throw Refused{option(QLatin1String(bandWord)) +
                      QStringLiteral(" needs limits to lie in: --min, --max, --above, --below, or "
                                     "--equals with --tolerance")};
    // The band lies inside the limits, its edges on them at most.
    for (const auto &[edge, name] :
         {std::pair{marginalMin, "marginal-min"}, std::pair{marginalMax, "marginal-max"}}) {
        if (!edge)
            continue;
        // An edge is checked only against limits that exist: with --min 5 alone, --marginal-min 5
        // and --marginal-max 100 are accepted and --marginal-min 4 is refused.
        if (lower && *edge < lower->value)
            throw Refused{given.words(name) + QStringLiteral(" is below ") + lower->words +
                          QStringLiteral(": the marginal band lies inside the limits")};
        if (upper && *edge > upper->value)
            throw Refused{given.words(name) + QStringLiteral(" is above ") + upper->words +
                          QStringLiteral(": the marginal band lies inside the limits")};
    }
    // Equal edges are allowed and leave a band of one value.
    if (marginalMin && marginalMax && *marginalMin > *marginalMax)
        throw Refused{given.words("marginal-min") + QStringLiteral(" is above ") +
                      given.words("marginal-max") + QStringLiteral(": the band is empty")};
    if (marginalMin)
        rule.validators.push_back(validator(Validator::Kind::MarginalMin, *marginalMin));
    if (marginalMax)
        rule.validators.push_back(validator(Validator::Kind::MarginalMax, *marginalMax));
    return rule;
}

} // namespace

// The span borrows the static array above, so it stays valid for the program's life.
const std::span<const VerdictOption> kVerdictOptions = kOptionList;

// False when there are no rules. The test is for anything but Time, so a source added later counts
// as reading the reply until this is changed.
bool VerdictRules::readsReply() const
{
    return std::any_of(measures.begin(), measures.end(), [](const MeasureRule &rule) {
        return rule.source != MeasureRule::Source::Time;
    });
}

// Gives the rules, the reply check before the measurement when both are given. No options at all
// is a success with no measures, not nullopt. On failure only the first problem found is reported,
// and error is left untouched on success.
std::optional<VerdictRules> parseVerdictOptions(const std::vector<GivenOption> &options,
                                                QString *error)
{
    try {
        const Given given(options);
        VerdictRules out;
        if (std::optional<MeasureRule> check = replyCheck(given))
            out.measures.push_back(std::move(*check));
        if (given.has("measure")) {
            out.measures.push_back(measurement(given));
        } else {
            // Without --measure these options would be dropped unnoticed. The one named is the
            // first in kMeasureOnly's order, not in the order given.
            for (const char *name : kMeasureOnly)
                if (given.has(name))
                    throw Refused{option(QLatin1String(name)) +
                                  QStringLiteral(" needs --measure NAME: it judges a measured "
                                                 "value")};
        }
        return out;
    } catch (const Refused &refused) {
        if (error)
            *error = refused.why;
        return std::nullopt;
    }
}

} // namespace lumaport::verdict
