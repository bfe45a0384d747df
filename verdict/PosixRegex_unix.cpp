// The matcher on Linux: the C library's regcomp/regexec, REG_EXTENDED, in
// the C locale of this thread alone (uselocale), so that every byte of a
// Latin-1 reply is one character; in a UTF-8 locale "." would not match a
// byte such as 0xE9. REG_STARTEND lets a reply hold a NUL.
#include "PosixRegex.h"

#include <locale.h>
#include <regex.h>

namespace lumaport::verdict {

namespace {

// The C locale for this thread while it lives; the thread's own after.
class CLocale
{
public:
    CLocale() : m_c(newlocale(LC_ALL_MASK, "C", locale_t(nullptr)))
    {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CLocale()
    {
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CLocale(const CLocale &) = delete;
    CLocale &operator=(const CLocale &) = delete;

private:
    locale_t m_c;
    locale_t m_previous = locale_t(nullptr);
};

} // namespace

struct PosixRegex::Compiled
{
    regex_t regex{};
    bool built = false; // a regex_t that did not compile holds nothing to free
    ~Compiled()
    {
        if (built)
            regfree(&regex);
    }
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
    auto compiled = std::make_shared<Compiled>();
    const CLocale c;
    if (const int code = regcomp(&compiled->regex, pattern->constData(), REG_EXTENDED); code != 0) {
        char words[256] = {};
        regerror(code, &compiled->regex, words, sizeof words);
        return fail(QString::fromLatin1(words));
    }
    compiled->built = true;
    return PosixRegex(written, std::move(compiled));
}

int PosixRegex::groups() const
{
    return int(m_compiled->regex.re_nsub);
}

namespace {
bool run(const regex_t &regex, const QByteArray &text, regmatch_t *found, size_t count)
{
    regmatch_t whole[2] = {};
    regmatch_t *into = count > 0 ? found : whole;
    into[0].rm_so = 0;
    into[0].rm_eo = regoff_t(text.size());
    const CLocale c;
    return regexec(&regex, text.constData(), count > 0 ? count : 1, into, REG_STARTEND) == 0;
}
} // namespace

bool PosixRegex::matches(const QByteArray &text) const
{
    return run(m_compiled->regex, text, nullptr, 0);
}

std::optional<QByteArray> PosixRegex::firstGroup(const QByteArray &text) const
{
    regmatch_t found[2] = {};
    if (groups() < 1 || !run(m_compiled->regex, text, found, 2) || found[1].rm_so < 0)
        return std::nullopt;
    return text.mid(found[1].rm_so, found[1].rm_eo - found[1].rm_so);
}

} // namespace lumaport::verdict
