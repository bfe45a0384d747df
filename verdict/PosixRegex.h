// A POSIX extended regular expression over a reply as Latin-1 text: one byte
// a character, whatever the process's locale, so that a file's expression
// means what `grep -E` makes of it in the C locale. --expect-match and --take
// are written in it.
//
// As written in a sequence file, an expression may spell a control byte as
// the awaited texts do: \r \n \t \f \v \a \e and \xHH stand for that byte
// (an ERE has no such escapes; glibc would read \r as "r"). Every other
// backslash is the expression's own (\. \( \\ ...); \b and the digits are
// left alone, as the GNU matcher reads them as a word edge and back-references.
//
// The matcher is the platform's, in one file each: regcomp/regexec on Linux,
// std::regex's POSIX extended grammar on Windows (PosixRegex_unix.cpp,
// PosixRegex_windows.cpp).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace lumaport::verdict {

class PosixRegex
{
public:
    // Compiles an expression as written; nullopt, and the matcher's own
    // words in error (regerror: "Unmatched ( or \\("), when it does not
    // compile, or when it holds a character outside Latin-1 or a NUL.
    static std::optional<PosixRegex> compile(const QString &written, QString *error = nullptr);

    // The expression as it was written, for messages and records.
    const QString &written() const { return m_written; }
    // How many parenthesised groups it has.
    int groups() const;
    // Whether it matches anywhere in text (every byte, a NUL too).
    bool matches(const QByteArray &text) const;
    // The text of its first group in its leftmost match; nullopt when it does
    // not match, or matches without the group taking part ("(a)?b" on "b").
    std::optional<QByteArray> firstGroup(const QByteArray &text) const;

    // The written expression in the matcher's own terms: the control-byte
    // escapes above replaced by the bytes, a byte the matcher would take as
    // an operator escaped. Pure; used by both backends.
    static QByteArray translated(const QString &written);

private:
    struct Compiled; // the backend's

    // The bytes a backend compiles for written; nullopt, with why in error
    // when given, for a character outside Latin-1 or a NUL.
    static std::optional<QByteArray> patternOf(const QString &written, QString *error);

    PosixRegex(QString written, std::shared_ptr<const Compiled> compiled);

    QString m_written;
    std::shared_ptr<const Compiled> m_compiled;
};

} // namespace lumaport::verdict
