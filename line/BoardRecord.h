// A board's record: what a station made of one board, from its first step to
// its result. It is made at the station, kept in the station's journal before
// the board is reported done, and forwarded from there to the line's database
// and broker. Its id is its own (a UUID), so that a record sent twice is one
// record.
//
// A step keeps what it measured (each measurement with its validators and
// its judgement, as verdict/ writes them) and, for a step tried again, every
// attempt: the step's own fields are its last attempt's.
#pragma once

#include "verdict/Measurement.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumaport::line {

// The most of a step's reply a record keeps.
inline constexpr int kReplyCap = 4096;

// A step's attempt that was tried again: what it came to.
struct StepAttempt
{
    int attempt = 1; // 1 for the first try
    QString outcome; // "failed" or "timeout"
    QString reason;
    std::int64_t ms = 0;
    QByteArray reply; // at most kReplyCap bytes
    bool replyCut = false;

    bool operator==(const StepAttempt &) const = default;
};

// A picture a step kept as evidence (a `screen check`'s), in a PNG file.
struct PictureFile
{
    QString kind;   // "captured", "expected" or "difference"
    QString file;   // relative to the journal's folder ("pictures/<id>-<line>-captured.png"),
                    // or absolute when kept elsewhere
    QString sha256; // of the file's bytes, lowercase hex

    bool operator==(const PictureFile &) const = default;
};

struct StepRecord
{
    int line = 0;    // in the sequence file
    QString text;    // the step as written
    QString outcome; // "ok", "failed", "timeout" or "interrupted"
    QString reason;  // why it failed; empty when ok
    std::int64_t ms = 0;
    QByteArray reply;                 // what its wait received, at most kReplyCap bytes
    bool replyCut = false;            // the reply was longer
    int attempt = 1;                  // the last attempt's number: how often the step was tried
    std::vector<StepAttempt> earlier; // the attempts before the last, first first
    // What every attempt measured, each with its attempt, in the order taken.
    std::vector<verdict::Judged> measurements;
    // The pictures it kept, in the order captured, expected, difference.
    std::vector<PictureFile> pictures;

    // Keeps the first kReplyCap bytes of a reply.
    void setReply(const QByteArray &received);
};

struct BoardRecord
{
    QString id;           // a UUID, without braces
    std::int64_t seq = 0; // the order it was made in at its station (the journal's)
    QString station;
    QString fixture; // the port's by-id name, else its path
    QString boardId; // empty when nothing named the board
    QString sequenceName;
    QString sequenceSha256;     // of the sequence file's bytes, hex
    QString version;            // of the program that made it
    std::int64_t startedMs = 0; // UTC, since the epoch
    std::int64_t endedMs = 0;
    // Its BoardResult's word (resultWord), as stored: a word a newer station
    // wrote reads back as it was.
    QString result;
    int exitStatus = 0;
    std::optional<int> failedLine;
    QString failedStep;            // the failing step as written
    QString reason;                // why the board failed
    std::optional<int> blocksSent; // of a font upload that was cut short
    std::vector<StepRecord> steps;
    QString operatorName;  // who ran the station (--operator); empty when none said
    bool marginal = false; // some measurement passed outside its marginal band

    // A new record, with an id of its own.
    static BoardRecord made();

    // The record as JSON: what the broker carries, what `results --json`
    // prints and what the database takes. Replies are Latin-1 text. A
    // step's measurements are verdict::toJson()'s objects; "attempt",
    // "earlier" and "measurements" are left out of a step that has none
    // (a record of the previous release reads the same), as is "pictures"
    // from a step that kept none.
    QJsonObject toJson() const;
    // The record toJson() wrote; a measurement that cannot be read (a kind
    // of a later release) is left out, the rest of the record kept.
    static BoardRecord fromJson(const QJsonObject &object);
    // The steps alone, as the journal and the database keep them.
    QByteArray stepsJson() const;
    void setStepsJson(const QByteArray &json);
};

// The SHA-256 of bytes, as lowercase hex.
QString sha256Hex(const QByteArray &bytes);

} // namespace lumaport::line
