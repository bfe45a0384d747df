// What both matchers share: the expression as written, turned into bytes.
#include "PosixRegex.h"

#include <cctype>
#include <optional>
#include <utility>

namespace lumaport::verdict {

PosixRegex::PosixRegex(QString written, std::shared_ptr<const Compiled> compiled)
    : m_written(std::move(written)), m_compiled(std::move(compiled))
{
}

std::optional<QByteArray> PosixRegex::patternOf(const QString &written, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (const QChar c : written)
        if (c.unicode() > 0xFF)
            return fail(QStringLiteral("\"%1\" is not Latin-1").arg(c));
    QByteArray pattern = translated(written);
    if (pattern.contains('\0'))
        return fail(QStringLiteral("a NUL cannot stand in an expression"));
    return pattern;
}

QByteArray PosixRegex::translated(const QString &written)
{
    // Outside a bracket expression these bytes are operators; an escaped byte
    // that is one of them stands for itself. Inside brackets a backslash is
    // an ordinary character in an ERE, so the byte goes in bare there.
    static const QByteArray operators = QByteArrayLiteral(".[]()*+?{}|^$\\");
    QByteArray out;
    bool inBracket = false;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char c = char(written[i].unicode());
        if (inBracket && c == '[' && i + 1 < written.size() &&
            QStringLiteral(":.=").contains(written[i + 1])) {
            // A class, collating element or equivalence class ("[:alpha:]")
            // runs to its own closing pair.
            const qsizetype end = written.indexOf(QString(written[i + 1]) + u']', i + 2);
            const qsizetype stop = end < 0 ? written.size() : end + 2;
            out += written.mid(i, stop - i).toLatin1();
            i = stop - 1;
            continue;
        }
        if (inBracket) {
            // "[]" and "[^]" begin with a literal ']'.
            const bool first = out.endsWith('[') || out.endsWith("[^");
            if (c == ']' && !first)
                inBracket = false;
        } else if (c == '[') {
            inBracket = true;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 == written.size()) {
            out += c;
            continue;
        }
        const char e = char(written[i + 1].unicode());
        std::optional<char> byte;
        qsizetype used = 2;
        switch (e) {
        case 'r':
            byte = '\r';
            break;
        case 'n':
            byte = '\n';
            break;
        case 't':
            byte = '\t';
            break;
        case 'f':
            byte = '\f';
            break;
        case 'v':
            byte = '\v';
            break;
        case 'a':
            byte = '\a';
            break;
        case 'e':
            byte = '\x1b';
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && i + 2 + digits < written.size() &&
                   std::isxdigit(written[i + 2 + digits].toLatin1())) {
                value = value * 16 + QString(written[i + 2 + digits]).toInt(nullptr, 16);
                ++digits;
            }
            if (digits > 0) {
                byte = char(value);
                used = 2 + digits;
            }
            break;
        }
        default:
            break;
        }
        if (!byte) {
            // The expression's own escape, both characters as written; inside
            // brackets the backslash alone is a member.
            out += c;
            if (!inBracket) {
                out += e;
                ++i;
            }
            continue;
        }
        if (!inBracket && operators.contains(*byte))
            out += '\\';
        out += *byte;
        i += used - 1;
    }
    return out;
}

} // namespace lumaport::verdict
