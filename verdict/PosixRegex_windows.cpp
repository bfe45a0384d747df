// The matcher on Windows, where the C library has no regcomp: the standard
// library's POSIX extended grammar (std::regex::extended), leftmost-longest
// as an ERE is, over the reply's bytes as chars, so a NUL and a byte over
// 0x7F are one character each. Its error words are its own, not regerror's.
#include "PosixRegex.h"

#include <regex>

namespace lumaport::verdict {

struct PosixRegex::Compiled
{
    std::regex regex;
};

std::optional<PosixRegex> PosixRegex::compile(const QString &written, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<PosixRegex> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::optional<QByteArray> pattern = patternOf(written, error);
    if (!pattern)
        return std::nullopt;
    try {
        auto compiled = std::make_shared<Compiled>();
        compiled->regex.assign(pattern->constData(), std::size_t(pattern->size()),
                               std::regex::extended);
        return PosixRegex(written, std::move(compiled));
    } catch (const std::regex_error &problem) {
        return fail(QString::fromLocal8Bit(problem.what()));
    }
}

int PosixRegex::groups() const
{
    return int(m_compiled->regex.mark_count());
}

bool PosixRegex::matches(const QByteArray &text) const
{
    return std::regex_search(text.constBegin(), text.constEnd(), m_compiled->regex);
}

std::optional<QByteArray> PosixRegex::firstGroup(const QByteArray &text) const
{
    std::cmatch found;
    if (groups() < 1 ||
        !std::regex_search(text.constBegin(), text.constEnd(), found, m_compiled->regex) ||
        !found[1].matched)
        return std::nullopt;
    return QByteArray(found[1].first, qsizetype(found[1].length()));
}

} // namespace lumaport::verdict
