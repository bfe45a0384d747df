// The options that make a step's verdict, read into a MeasureRule for each
// measurement: a pure function, so that a sequence file is judged whole
// before the port opens. Contradictions are refused with the option words
// that contradict each other ("--min 5 is above --max 3: no value passes").
//
//   --expect TEXT            the reply is TEXT (C escapes)
//   --expect-match RE        the reply matches RE (POSIX ERE, PosixRegex.h)
//   --expect-one-of A,B,C    the reply is one of them (C escapes; no comma
//                            inside a choice)
//   (all three on the reply as it arrived, line end and all: "OK\r")
//   --measure NAME           a measurement: the reply without its line end,
//     --take RE              or RE's first group in the reply,
//     --of time              or the step's time in milliseconds
//     --units U
//     --min X --max X        closed limits (GE, LE, GELE)
//     --above X --below X    open limits (GT, LT, GTLT; GELT, GTLE mixed)
//     --equals V             a number (EQ; EQT with --tolerance T) or a text
//     --marginal-min X --marginal-max X   a band inside the limits
//
// The reply's checks make a measurement named "reply" (the reply as it
// arrived); --measure makes the second.
#pragma once

#include "Measurement.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace lumaport::verdict {

// A verdict option as a step's declaration shows it.
struct VerdictOption
{
    const char *name;      // "min"
    const char *valueName; // "X"
    const char *help;
    // The value is a text with C escapes ("\r", "\x1b"), as --until's: the
    // step's parser hands it over unescaped.
    bool escaped = false;
};

// Every verdict option, in the order a step's help lists them.
extern const std::span<const VerdictOption> kVerdictOptions;

// An option as a step's parser found it: its long name ("min") and its value,
// unescaped where the option is escaped. One entry each time it is given.
struct GivenOption
{
    QString name;
    QString value;
};

// What a step's verdict options ask for: its measurements, the reply's check
// first. Empty when the step judges nothing (it passes when the chip
// answers, as before).
struct VerdictRules
{
    std::vector<MeasureRule> measures;

    // Whether a measurement reads the reply: the step must wait for one.
    bool readsReply() const;
};

// Reads a step's verdict options. nullopt, and why in error, for an option
// given twice, a value that is not what its option takes, an option that
// needs another (--take without --measure), or options that contradict each
// other (--min 5 --max 3, a band outside the limits, --tolerance without a
// numeric --equals, an expression that does not compile: its matcher's
// words). A name that is no verdict option is a mistake in the caller
// (std::logic_error).
std::optional<VerdictRules> parseVerdictOptions(const std::vector<GivenOption> &given,
                                                QString *error = nullptr);

} // namespace lumaport::verdict
