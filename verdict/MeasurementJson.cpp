// A judged measurement to and from the record's JSON, and as OCP artifacts.
#include "MeasurementJson.h"

#include <QJsonArray>
#include <QJsonValue>

#include <array>

namespace lumaport::verdict {

namespace {

// Writes a judged measurement as a record's JSON, reads it back with checks, and renders it one
// way as OCP artifacts. One table of kind words serves both directions and also names the OCP
// validators. The comparison kind is derived from the validators when writing, and derived again
// when reading to check the stored word. The reading helpers throw Refused at the first thing they
// cannot accept; judgedFromJson() catches it and returns nullopt with the message, so the
// exception stays inside this code.
struct KindRow
{
    Validator::Kind kind;
    const char *word;
};

// Rows must follow the order of Validator::Kind, since kindWord() indexes by the enum's value. The
// words are stored in records: after a change to one, validatorFrom() would refuse records that
// hold the old word.
constexpr std::array kKindWords{
    KindRow{Validator::Kind::Min, "min"},
    KindRow{Validator::Kind::Max, "max"},
    KindRow{Validator::Kind::Above, "above"},
    KindRow{Validator::Kind::Below, "below"},
    KindRow{Validator::Kind::Equals, "equals"},
    KindRow{Validator::Kind::Matches, "matches"},
    KindRow{Validator::Kind::OneOf, "one-of"},
    KindRow{Validator::Kind::MarginalMin, "marginal-min"},
    KindRow{Validator::Kind::MarginalMax, "marginal-max"},
};
// Ties the row count to MarginalMax being the last kind; a kind added after it needs a row here.
static_assert(kKindWords.size() == std::size_t(Validator::Kind::MarginalMax) + 1,
              "every validator kind has its word");

QString kindWord(Validator::Kind kind)
{
    return QString::fromLatin1(kKindWords[std::size_t(kind)].word);
}

QJsonValue jsonValue(const Value &value)
{
    if (const double *n = std::get_if<double>(&value))
        return *n;
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    // A missing value is written as an explicit null, which valueFrom() can tell apart from an
    // absent key.
    return QJsonValue::Null;
}

// Two levels of "nothing": a null in the JSON gives a Value that holds none, while nullopt means
// the JSON type is not allowed.
std::optional<Value> valueFrom(const QJsonValue &json)
{
    if (json.isDouble())
        return json.toDouble();
    if (json.isString())
        return json.toString();
    if (json.isNull())
        return std::monostate{};
    // An absent key arrives here as Undefined, along with booleans, arrays and objects.
    return std::nullopt;
}

QJsonArray strings(const QStringList &texts)
{
    QJsonArray out;
    for (const QString &text : texts)
        out.append(text);
    return out;
}

// Carries the message for the caller's error text. Helpers that throw it must be called inside the
// try of judgedFromJson().
struct Refused
{
    QString why;
};

// Takes the type test as a member pointer, such as &QJsonValue::isString. An absent key reads as
// Undefined, which fails those tests too, so one check covers both missing and mistyped fields.
QJsonValue field(const QJsonObject &json, const char *name, bool (QJsonValue::*is)() const)
{
    const QJsonValue value = json.value(QLatin1String(name));
    if (!(value.*is)())
        throw Refused{QStringLiteral("\"%1\" is missing or of the wrong type").arg(name)};
    return value;
}

Validator validatorFrom(const QJsonObject &json)
{
    const QString word = field(json, "kind", &QJsonValue::isString).toString();
    const KindRow *row = nullptr;
    for (const KindRow &candidate : kKindWords)
        if (word == QLatin1String(candidate.word))
            row = &candidate;
    if (!row)
        throw Refused{QStringLiteral("no validator is called ") + quoted(word)};
    Validator validator;
    validator.kind = row->kind;
    // The kind fixes the type its "value" must have: an array of texts, a text, a number or a
    // text, or a number.
    switch (row->kind) {
    case Validator::Kind::OneOf:
        for (const QJsonValue member : field(json, "value", &QJsonValue::isArray).toArray()) {
            if (!member.isString())
                throw Refused{QStringLiteral("a one-of's members are texts")};
            validator.set << member.toString();
        }
        // The members go to set, and value stays empty; toJson() reads them from there in turn.
        return validator;
    case Validator::Kind::Matches:
        validator.value = field(json, "value", &QJsonValue::isString).toString();
        return validator;
    case Validator::Kind::Equals: {
        const QJsonValue value = json.value(QLatin1String("value"));
        // Null is turned away here although valueFrom() would accept it, because Equals needs
        // something to compare with.
        if (!value.isDouble() && !value.isString())
            throw Refused{QStringLiteral("an equals' value is a number or a text")};
        validator.value = *valueFrom(value);
        // An absent tolerance leaves the default of 0, which judge() takes as exact equality.
        if (json.contains(QLatin1String("tolerance")))
            validator.tolerance = field(json, "tolerance", &QJsonValue::isDouble).toDouble();
        return validator;
    }
    // The four limits and the two bands need a number: number() in judge() throws on anything
    // else.
    default:
        validator.value = field(json, "value", &QJsonValue::isDouble).toDouble();
        return validator;
    }
}

QJsonObject ocpValidator(const char *type, const QJsonValue &value, const QString &name)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("value"), value}};
}

} // namespace

QJsonObject toJson(const Judged &judged)
{
    const Measurement &m = judged.measurement;
    QJsonObject json{{QStringLiteral("name"), m.name},
                     {QStringLiteral("value"), jsonValue(m.value)},
                     {QStringLiteral("attempt"), m.attempt}};
    // Empty units are left out, and the reader leaves them empty when the key is absent.
    if (!m.units.isEmpty())
        json.insert(QStringLiteral("units"), m.units);
    // Validators that judge a text have no comparison kind, so the key is left out, and the reader
    // insists that it is. Min with Max writes "GELE"; no validators at all write "LOG".
    if (const std::optional<NumericComparison> comparison = comparisonOf(judged.validators))
        json.insert(QStringLiteral("comparison"), comparisonName(*comparison));
    QJsonArray validators;
    for (const Validator &validator : judged.validators) {
        QJsonObject entry{{QStringLiteral("kind"), kindWord(validator.kind)}};
        // A one-of keeps its texts in set, not in value, yet both are stored under the same key
        // "value".
        if (validator.kind == Validator::Kind::OneOf)
            entry.insert(QStringLiteral("value"), strings(validator.set));
        else
            entry.insert(QStringLiteral("value"), jsonValue(validator.value));
        // A zero tolerance is not written, since the reader takes its absence as zero.
        if (validator.kind == Validator::Kind::Equals && validator.tolerance > 0)
            entry.insert(QStringLiteral("tolerance"), validator.tolerance);
        validators.append(entry);
    }
    json.insert(QStringLiteral("validators"), validators);
    json.insert(QStringLiteral("outcome"),
                judged.judgement.passed ? QStringLiteral("pass") : QStringLiteral("fail"));
    json.insert(QStringLiteral("marginal"), judged.judgement.marginal);
    if (!judged.judgement.reason.isEmpty())
        json.insert(QStringLiteral("reason"), judged.judgement.reason);
    return json;
}

std::optional<Judged> judgedFromJson(const QJsonObject &json, QString *error)
{
    try {
        Judged out;
        Measurement &m = out.measurement;
        m.name = field(json, "name", &QJsonValue::isString).toString();
        // Read without field(), because three JSON types are allowed here and field() tests for
        // one.
        const std::optional<Value> value = valueFrom(json.value(QLatin1String("value")));
        if (!value)
            throw Refused{QStringLiteral("\"value\" is a number, a text or null")};
        m.value = *value;
        // toInt() gives 0 for a number that is not whole, so 1.5 is refused by the check below
        // just as 0 is.
        m.attempt = field(json, "attempt", &QJsonValue::isDouble).toInt();
        if (m.attempt < 1)
            throw Refused{QStringLiteral("\"attempt\" counts from 1")};
        if (json.contains(QLatin1String("units")))
            m.units = field(json, "units", &QJsonValue::isString).toString();
        for (const QJsonValue entry : field(json, "validators", &QJsonValue::isArray).toArray()) {
            if (!entry.isObject())
                throw Refused{QStringLiteral("a validator is an object")};
            Validator validator = validatorFrom(entry.toObject());
            // Compiled only to prove that the expression is valid; the result is dropped, as
            // Judged keeps just the text. A bad expression is thus refused on reading, with the
            // compiler's own message.
            if (validator.kind == Validator::Kind::Matches) {
                QString why;
                if (!PosixRegex::compile(std::get<QString>(validator.value), &why))
                    throw Refused{QStringLiteral("matches ") +
                                  quoted(std::get<QString>(validator.value)) +
                                  QStringLiteral(": ") + why};
            }
            out.validators.push_back(std::move(validator));
        }
        const std::optional<NumericComparison> own = comparisonOf(out.validators);
        const QJsonValue comparison = json.value(QLatin1String("comparison"));
        const QString named = comparison.isString() ? comparison.toString() : QString();
        // When the validators make a kind, the stored word must equal it: Min and Max with "GE"
        // are refused, as their kind is GELE. When they make none, the key must be absent, and
        // even a null is refused. A value that is not a string leaves named empty, which equals no
        // kind's name.
        if (own ? named != comparisonName(*own) : !comparison.isUndefined())
            throw Refused{QStringLiteral("\"comparison\" ") + quoted(named) +
                          QStringLiteral(" is not the validators' own (") +
                          (own ? comparisonName(*own) : QStringLiteral("none")) + u')'};
        const QString outcome = field(json, "outcome", &QJsonValue::isString).toString();
        if (outcome != QLatin1String("pass") && outcome != QLatin1String("fail"))
            throw Refused{QStringLiteral("\"outcome\" is pass or fail, not ") + quoted(outcome)};
        // The outcome, the marginal flag and the reason are taken as stored; judge() is not run
        // again.
        out.judgement.passed = outcome == QLatin1String("pass");
        out.judgement.marginal = field(json, "marginal", &QJsonValue::isBool).toBool();
        if (json.contains(QLatin1String("reason")))
            out.judgement.reason = field(json, "reason", &QJsonValue::isString).toString();
        return out;
    } catch (const Refused &refused) {
        // The caller may pass a null pointer when the reason does not matter.
        if (error)
            *error = refused.why;
        return std::nullopt;
    }
}

// Gives at most two artifacts, the measurement before the diagnosis, both tied to stepId.
QList<QJsonObject> ocpStepArtifacts(const Judged &judged, const QString &stepId)
{
    const Measurement &m = judged.measurement;
    QList<QJsonObject> artifacts;
    // With no value there is no measurement artifact, and the diagnosis below has to tell of the
    // failure alone.
    if (!std::holds_alternative<std::monostate>(m.value)) {
        QJsonArray validators;
        // Holds what the validators list does not express: the attempt, the marginal flag, the
        // bands, and the original form of a tolerance.
        QJsonObject metadata{{QStringLiteral("attempt"), m.attempt},
                             {QStringLiteral("marginal"), judged.judgement.marginal}};
        for (const Validator &v : judged.validators) {
            const QString name = kindWord(v.kind);
            switch (v.kind) {
            case Validator::Kind::Min:
                validators.append(ocpValidator("GREATER_THAN_OR_EQUAL", jsonValue(v.value), name));
                break;
            case Validator::Kind::Max:
                validators.append(ocpValidator("LESS_THAN_OR_EQUAL", jsonValue(v.value), name));
                break;
            case Validator::Kind::Above:
                validators.append(ocpValidator("GREATER_THAN", jsonValue(v.value), name));
                break;
            case Validator::Kind::Below:
                validators.append(ocpValidator("LESS_THAN", jsonValue(v.value), name));
                break;
            case Validator::Kind::Equals:
                // A tolerance becomes a pair of limits, both named "equals": 3.3 within 0.1 gives
                // at least 3.2 and at most 3.4. The nominal value and the tolerance go into the
                // metadata, so a reader need not work them out from the pair.
                if (const double *n = std::get_if<double>(&v.value); n && v.tolerance > 0) {
                    validators.append(
                        ocpValidator("GREATER_THAN_OR_EQUAL", *n - v.tolerance, name));
                    validators.append(ocpValidator("LESS_THAN_OR_EQUAL", *n + v.tolerance, name));
                    metadata.insert(QStringLiteral("equals"), *n);
                    metadata.insert(QStringLiteral("tolerance"), v.tolerance);
                } else {
                    // Takes a text as well as a number without tolerance.
                    validators.append(ocpValidator("EQUAL", jsonValue(v.value), name));
                }
                break;
            case Validator::Kind::Matches:
                validators.append(ocpValidator("REGEX_MATCH", jsonValue(v.value), name));
                metadata.insert(QStringLiteral("regexSyntax"),
                                QStringLiteral("POSIX extended, on Latin-1 text"));
                break;
            case Validator::Kind::OneOf:
                validators.append(ocpValidator("IN_SET", strings(v.set), name));
                break;
            // A band goes into the metadata and not among the validators, because a value past it
            // still passes, and a validator would read as a limit it had broken.
            case Validator::Kind::MarginalMin:
                metadata.insert(QStringLiteral("marginalMin"), jsonValue(v.value));
                break;
            case Validator::Kind::MarginalMax:
                metadata.insert(QStringLiteral("marginalMax"), jsonValue(v.value));
                break;
            }
        }
        QJsonObject measurement{{QStringLiteral("name"), m.name},
                                {QStringLiteral("value"), jsonValue(m.value)},
                                {QStringLiteral("validators"), validators},
                                {QStringLiteral("metadata"), metadata}};
        // The key is "unit" here, but "units" in the record that toJson() writes.
        if (!m.units.isEmpty())
            measurement.insert(QStringLiteral("unit"), m.units);
        artifacts << QJsonObject{{QStringLiteral("testStepId"), stepId},
                                 {QStringLiteral("measurement"), measurement}};
    }
    const Judgement &j = judged.judgement;
    // A plain pass gets no diagnosis. A marginal one does, with the verdict "vcc-marginal" for a
    // measurement named vcc, but its type stays PASS; a failure gives "vcc-fail" and FAIL.
    if (!j.passed || j.marginal) {
        QJsonObject diagnosis{
            {QStringLiteral("verdict"),
             m.name + (j.passed ? QStringLiteral("-marginal") : QStringLiteral("-fail"))},
            {QStringLiteral("type"), j.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")}};
        if (!j.reason.isEmpty())
            diagnosis.insert(QStringLiteral("message"), j.reason);
        artifacts << QJsonObject{{QStringLiteral("testStepId"), stepId},
                                 {QStringLiteral("diagnosis"), diagnosis}};
    }
    return artifacts;
}

} // namespace lumaport::verdict
