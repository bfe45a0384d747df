// The text of a sequence file for `lumaport-cli run`, and of --until: how a
// line splits into words and how an awaited text spells its bytes. Pure
// functions, no port.
//
// A sequence file has one step a line, in the words of the single commands:
//
//     # board bring-up
//     font upload 1 fonts/main.bmp
//     send "set cursor position" --x 2 --y 1
//     send "get device id" --until "\r" --timeout 1000
//     wait 200
//
// Words are quoted as in a POSIX shell: '...' takes everything literally,
// "..." takes everything but \" \\ \$ \` (and a backslash before a line end),
// and outside quotes a backslash takes the next character literally. A # that
// begins a word starts a comment; blank lines and comment lines are skipped.
// Nothing is expanded: no variables, globs or commands.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumaport::cli {

// One step of a sequence file: its 1-based line number, its words and its
// text as it stands in the file (without a comment after it).
struct StepLine
{
    int line = 0;
    QStringList words;
    QString text;
};

struct SplitResult
{
    std::vector<StepLine> steps;
    // The first mistake, "line 3: unterminated quote"; empty when none.
    QString error;
};

// Splits a whole sequence file into its steps.
SplitResult splitSequence(const QString &text);

// Splits one line into words; nullopt (and why, in error) for an unterminated
// quote. end, when given, is set to where the words end: a comment's # or the
// line's end.
std::optional<QStringList> splitWords(const QString &line, QString *error = nullptr,
                                      qsizetype *end = nullptr);

// The bytes an awaited text names, with C-style escapes: \r \n \t \0 \\ \"
// \a \b \e (ESC) \f \v, \xHH and up to three octal digits; every other
// character stands for itself (Latin-1). nullopt, and why in error, for a
// malformed escape or a character outside Latin-1.
std::optional<QByteArray> unescape(const QString &text, QString *error = nullptr);

// Why text cannot go to the chip one byte a character: its first character
// outside Latin-1, named with its position (1 for the first character):
// 'character 6, "€" (U+20AC), is not Latin-1'. Empty when all are Latin-1.
QString latin1Problem(const QString &text);

// text as one line shows it: the text as written, its control characters
// (a real CR or LF that reached the program) given as the escapes that
// unescape() reads, so that "\\r" and a real CR both read \r.
QString escapeControls(const QString &text);

} // namespace lumaport::cli
