/*
 * Turns board records into JSON objects and back, steps, earlier attempts, measurements and
 * pictures included. Writing goes from the record down through stepsArray() and stepJson(), and
 * reading comes back up through stepsFrom() and stepFrom(), so a key has to be spelt alike in both
 * halves. The steps can also travel alone as bytes, through the same two array functions. Reading
 * reports no error: a missing or mistyped field takes a default, and a measurement that can't be
 * read is skipped. Nothing here holds state between calls.
 */
#include "BoardRecord.h"

#include "verdict/MeasurementJson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace lumaport::line {

namespace {

// No value is written as JSON null, so the key stays in the object and 0 remains a real value.
QJsonValue optionalInt(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

std::optional<int> optionalInt(const QJsonValue &value)
{
    // Null and a missing key both fail this test and read as no value, which lets records without
    // the key load.
    if (value.isDouble())
        return value.toInt();
    return std::nullopt;
}

// A reply as Latin-1 text for a person and a query; a NUL shows as the
// symbol for it, which JSON in a database can hold. replyHex is the exact
// bytes.
QString replyText(const QByteArray &reply)
{
    // Latin-1 maps each byte to one character, so the text is as long as the reply and no byte is
    // lost to a decoding error.
    QString text = QString::fromLatin1(reply);
    text.replace(QChar(0), QChar(0x2400));
    return text;
}

// The reply goes out twice. attemptFrom() reads only replyHex, because the text form can't tell a
// NUL that was replaced; "reply" is for display and searching.
QJsonObject attemptJson(const StepAttempt &attempt)
{
    return {{QStringLiteral("attempt"), attempt.attempt},
            {QStringLiteral("outcome"), attempt.outcome},
            {QStringLiteral("reason"), attempt.reason},
            {QStringLiteral("ms"), qint64(attempt.ms)},
            {QStringLiteral("reply"), replyText(attempt.reply)},
            {QStringLiteral("replyHex"), QString::fromLatin1(attempt.reply.toHex())},
            {QStringLiteral("replyCut"), attempt.replyCut}};
}

StepAttempt attemptFrom(const QJsonObject &object)
{
    StepAttempt attempt;
    // An attempt without a number counts as the first, the same default as the struct's.
    attempt.attempt = object.value(QStringLiteral("attempt")).toInt(1);
    attempt.outcome = object.value(QStringLiteral("outcome")).toString();
    attempt.reason = object.value(QStringLiteral("reason")).toString();
    attempt.ms = object.value(QStringLiteral("ms")).toInteger();
    attempt.reply =
        QByteArray::fromHex(object.value(QStringLiteral("replyHex")).toString().toLatin1());
    attempt.replyCut = object.value(QStringLiteral("replyCut")).toBool();
    return attempt;
}

// Optional parts are added only when they hold something, and stepFrom() turns their absence back
// into the same defaults. A step that passed at its first try thus has neither "attempt" nor
// "earlier".
QJsonObject stepJson(const StepRecord &step)
{
    QJsonObject object{{QStringLiteral("line"), step.line},
                       {QStringLiteral("step"), step.text},
                       {QStringLiteral("outcome"), step.outcome},
                       {QStringLiteral("reason"), step.reason},
                       {QStringLiteral("ms"), qint64(step.ms)},
                       {QStringLiteral("reply"), replyText(step.reply)},
                       {QStringLiteral("replyHex"), QString::fromLatin1(step.reply.toHex())},
                       {QStringLiteral("replyCut"), step.replyCut}};
    // Leaving out 1 is lossless only because stepFrom() falls back to 1; the two have to change
    // together. A step tried three times writes 3 here.
    if (step.attempt != 1)
        object.insert(QStringLiteral("attempt"), step.attempt);
    if (!step.earlier.empty()) {
        QJsonArray earlier;
        for (const StepAttempt &attempt : step.earlier)
            earlier.append(attemptJson(attempt));
        object.insert(QStringLiteral("earlier"), earlier);
    }
    if (!step.measurements.empty()) {
        QJsonArray measurements;
        // The form of a measurement belongs to verdict::toJson(); judgedFromJson() is its
        // counterpart in stepFrom().
        for (const verdict::Judged &judged : step.measurements)
            measurements.append(verdict::toJson(judged));
        object.insert(QStringLiteral("measurements"), measurements);
    }
    if (!step.pictures.empty()) {
        QJsonArray pictures;
        for (const PictureFile &picture : step.pictures)
            pictures.append(QJsonObject{{QStringLiteral("kind"), picture.kind},
                                        {QStringLiteral("file"), picture.file},
                                        {QStringLiteral("sha256"), picture.sha256}});
        object.insert(QStringLiteral("pictures"), pictures);
    }
    return object;
}

StepRecord stepFrom(const QJsonObject &object)
{
    StepRecord step;
    step.line = object.value(QStringLiteral("line")).toInt();
    step.text = object.value(QStringLiteral("step")).toString();
    step.outcome = object.value(QStringLiteral("outcome")).toString();
    step.reason = object.value(QStringLiteral("reason")).toString();
    step.ms = object.value(QStringLiteral("ms")).toInteger();
    // The bytes come from the hex, and the length is not checked against kReplyCap here; only
    // setReply() applies the cap.
    step.reply =
        QByteArray::fromHex(object.value(QStringLiteral("replyHex")).toString().toLatin1());
    step.replyCut = object.value(QStringLiteral("replyCut")).toBool();
    step.attempt = object.value(QStringLiteral("attempt")).toInt(1);
    // A missing key gives an empty array, so the loop does nothing and the list stays empty. The
    // same holds for measurements and pictures below.
    for (const QJsonValue &attempt : object.value(QStringLiteral("earlier")).toArray())
        step.earlier.push_back(attemptFrom(attempt.toObject()));
    // A measurement that gives no value is passed over and the others keep their order. Writing
    // the step again would then write it without that measurement.
    for (const QJsonValue &measurement : object.value(QStringLiteral("measurements")).toArray())
        if (std::optional<verdict::Judged> judged = verdict::judgedFromJson(measurement.toObject()))
            step.measurements.push_back(std::move(*judged));
    for (const QJsonValue &value : object.value(QStringLiteral("pictures")).toArray()) {
        const QJsonObject picture = value.toObject();
        // The values fill PictureFile by position: kind, file, sha256. All three are strings, so a
        // changed order of members would still compile and mix them up.
        step.pictures.push_back({picture.value(QStringLiteral("kind")).toString(),
                                 picture.value(QStringLiteral("file")).toString(),
                                 picture.value(QStringLiteral("sha256")).toString()});
    }
    return step;
}

QJsonArray stepsArray(const std::vector<StepRecord> &steps)
{
    QJsonArray array;
    for (const StepRecord &step : steps)
        array.append(stepJson(step));
    return array;
}

// Order and count are kept: an element that is not an object becomes a step with default values
// instead of being dropped.
std::vector<StepRecord> stepsFrom(const QJsonArray &array)
{
    std::vector<StepRecord> steps;
    steps.reserve(std::size_t(array.size()));
    for (const QJsonValue &value : array)
        steps.push_back(stepFrom(value.toObject()));
    return steps;
}

} // namespace

void StepRecord::setReply(const QByteArray &received)
{
    // Exactly 4096 bytes are kept whole and not marked as cut; 4097 bytes keep the first 4096 and
    // set replyCut. Both fields are set on every call, so a second reply leaves nothing of the
    // first.
    replyCut = received.size() > kReplyCap;
    reply = received.left(kReplyCap);
}

// Only the id is filled in. The caller sets the rest, seq included, which stays 0 until then.
BoardRecord BoardRecord::made()
{
    BoardRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return record;
}

QJsonObject BoardRecord::toJson() const
{
    // The casts to qint64 pick one QJsonValue constructor: where std::int64_t is long, the plain
    // value would be ambiguous between the number types. The two optional numbers are written as
    // null when unset, unlike a step's optional parts, which are left out.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("seq"), qint64(seq)},
            {QStringLiteral("station"), station},
            {QStringLiteral("fixture"), fixture},
            {QStringLiteral("boardId"), boardId},
            {QStringLiteral("sequence"), sequenceName},
            {QStringLiteral("sequenceSha256"), sequenceSha256},
            {QStringLiteral("version"), version},
            {QStringLiteral("startedMs"), qint64(startedMs)},
            {QStringLiteral("endedMs"), qint64(endedMs)},
            {QStringLiteral("result"), result},
            {QStringLiteral("status"), exitStatus},
            {QStringLiteral("failedLine"), optionalInt(failedLine)},
            {QStringLiteral("failedStep"), failedStep},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("blocksSent"), optionalInt(blocksSent)},
            {QStringLiteral("operator"), operatorName},
            {QStringLiteral("marginal"), marginal},
            {QStringLiteral("steps"), stepsArray(steps)}};
}

// Accepts any object, even an empty one, which gives a record with an empty id. A caller that
// needs a valid record has to check the fields itself.
BoardRecord BoardRecord::fromJson(const QJsonObject &object)
{
    BoardRecord record;
    record.id = object.value(QStringLiteral("id")).toString();
    record.seq = object.value(QStringLiteral("seq")).toInteger();
    record.station = object.value(QStringLiteral("station")).toString();
    record.fixture = object.value(QStringLiteral("fixture")).toString();
    record.boardId = object.value(QStringLiteral("boardId")).toString();
    record.sequenceName = object.value(QStringLiteral("sequence")).toString();
    record.sequenceSha256 = object.value(QStringLiteral("sequenceSha256")).toString();
    record.version = object.value(QStringLiteral("version")).toString();
    // Times need toInteger(): 1700000000000 ms does not fit an int, and toInt() would return its
    // default, 0.
    record.startedMs = object.value(QStringLiteral("startedMs")).toInteger();
    record.endedMs = object.value(QStringLiteral("endedMs")).toInteger();
    // Kept as text and not looked up among the known results, so an unknown word survives being
    // read and written again.
    record.result = object.value(QStringLiteral("result")).toString();
    record.exitStatus = object.value(QStringLiteral("status")).toInt();
    record.failedLine = optionalInt(object.value(QStringLiteral("failedLine")));
    record.failedStep = object.value(QStringLiteral("failedStep")).toString();
    record.reason = object.value(QStringLiteral("reason")).toString();
    record.blocksSent = optionalInt(object.value(QStringLiteral("blocksSent")));
    record.operatorName = object.value(QStringLiteral("operator")).toString();
    record.marginal = object.value(QStringLiteral("marginal")).toBool();
    record.steps = stepsFrom(object.value(QStringLiteral("steps")).toArray());
    return record;
}

QByteArray BoardRecord::stepsJson() const
{
    // Compact form puts no line breaks or indentation between the values; a record without steps
    // gives "[]".
    return QJsonDocument(stepsArray(steps)).toJson(QJsonDocument::Compact);
}

void BoardRecord::setStepsJson(const QByteArray &json)
{
    // Replaces the steps held before. Bytes that don't parse, or whose top level is not an array,
    // give an empty list and no error.
    steps = stepsFrom(QJsonDocument::fromJson(json).array());
}

QString sha256Hex(const QByteArray &bytes)
{
    // The result has 64 characters, two for each of the 32 bytes of the digest, for empty input
    // too.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace lumaport::line
