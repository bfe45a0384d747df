/*
 * Turns the text of a sequence file into steps made of words, and a text with escapes into the
 * bytes it names. splitSequence() cuts the text into lines and hands them to splitWords(), whose
 * end position tells it where the step stops and a comment starts. unescape() first asks
 * latin1Problem() whether the characters fit one byte each, then reads the escapes;
 * escapeControls() goes the other way, for display. Mistakes are returned with a reason, not
 * thrown, and no state but a constant pattern outlives a call.
 */
#include "StepText.h"

#include <QRegularExpression>

#include <cctype>

namespace lumaport::cli {

// Reads the line once, with the open quote as its state. A quote does not end a word, so a"b c"d
// is the one word ab cd.
std::optional<QStringList> splitWords(const QString &line, QString *error, qsizetype *end)
{
    if (end)
        *end = line.size();
    QStringList words;
    QString word;
    // Kept apart from word, which may be empty while a word is open: '' and "" must still give an
    // empty word.
    bool inWord = false;
    enum class Quote
    {
        None,
        Single,
        Double
    } quote = Quote::None;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        switch (quote) {
        case Quote::Single:
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            continue;
        case Quote::Double:
            if (c == u'"') {
                quote = Quote::None;
            } else if (c == u'\\' && i + 1 < line.size() &&
                       QStringLiteral("\"\\$`").contains(line[i + 1])) {
                word += line[++i];
            } else {
                // A backslash before any other character stays in the word, so "\r" reaches
                // unescape() as a backslash and an r.
                word += c;
            }
            continue;
        case Quote::None:
            break;
        }
        if (c == u' ' || c == u'\t' || c == u'\r') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == u'#' && !inWord) {
            if (end)
                *end = i;
            break; // a comment to the end of the line
        } else if (c == u'\'') {
            quote = Quote::Single;
            inWord = true;
        } else if (c == u'"') {
            quote = Quote::Double;
            inWord = true;
        } else if (c == u'\\') {
            if (i + 1 < line.size())
                word += line[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != Quote::None) {
        if (error)
            *error = quote == Quote::Single ? QStringLiteral("a ' quote is not closed")
                                            : QStringLiteral("a \" quote is not closed");
        return std::nullopt;
    }
    // The last word may have no blank after it, so the loop has not stored it yet.
    if (inWord)
        words << word;
    return words;
}

SplitResult splitSequence(const QString &text)
{
    SplitResult result;
    // CR LF, LF and a lone CR each end a line: a file saved with CR line
    // ends is as many steps as it has lines, not one long line whose first
    // # would swallow the rest.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    // The pattern tries CR LF before a lone CR, so the pair counts as one line end and the line
    // numbers stay right.
    const QStringList lines = text.split(lineEnd);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString why;
        qsizetype end = 0;
        const auto words = splitWords(lines[i], &why, &end);
        if (!words) {
            result.error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            // One mistake refuses the whole file: the steps before it are dropped, so a caller
            // cannot run half a sequence.
            result.steps.clear();
            return result;
        }
        if (!words->isEmpty())
            result.steps.push_back({int(i + 1), *words, lines[i].left(end).trimmed()});
    }
    return result;
}

std::optional<QByteArray> unescape(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Past this check no character is above U+00FF, so the casts to char below cut nothing off.
    if (const QString problem = latin1Problem(text); !problem.isEmpty())
        return fail(problem);
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            bytes += char(c.unicode());
            continue;
        }
        if (++i == text.size())
            return fail(QStringLiteral("a \\ at the end"));
        const char e = char(text[i].toLatin1());
        switch (e) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'a':
            bytes += '\a';
            break;
        case 'b':
            bytes += '\b';
            break;
        case 'e':
            bytes += '\x1b';
            break;
        case 'f':
            bytes += '\f';
            break;
        case 'v':
            bytes += '\v';
            break;
        case '\\':
        case '"':
        case '\'':
            bytes += e;
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // At most two digits are taken: \x414 is the byte 0x41 and then the character 4.
            while (digits < 2 && i + 1 < text.size() && isxdigit(text[i + 1].toLatin1())) {
                value = value * 16 + QString(text[++i]).toInt(nullptr, 16);
                ++digits;
            }
            if (digits == 0)
                return fail(QStringLiteral("\\x needs a hex digit"));
            bytes += char(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // The first digit is already in e, so the loop adds up to two more. \101 gives (1
                // * 8 + 0) * 8 + 1 = 65; \400 gives 256, which no byte holds.
                int value = e - '0';
                for (int digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= u'0' &&
                                     text[i + 1] <= u'7';
                     ++digits)
                    value = value * 8 + (text[++i].toLatin1() - '0');
                if (value > 255)
                    return fail(QStringLiteral("an octal escape over \\377"));
                bytes += char(value);
                break;
            }
            return fail(QStringLiteral("\\%1 is not an escape").arg(text[i]));
        }
    }
    return bytes;
}

QString latin1Problem(const QString &text)
{
    // Whole code points are counted, not UTF-16 units, so a character outside the basic plane is
    // one position and is named by its full U+ number.
    const QList<uint> characters = text.toUcs4();
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c > 0xFF)
            return QStringLiteral("character %1, \"%2\" (U+%3), is not Latin-1")
                .arg(i + 1)
                .arg(QString::fromUcs4(&c, 1),
                     QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return {};
}

QString escapeControls(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Besides the codes below 0x20, DEL and the range 0x80 to 0x9F are controls too. A
        // backslash passes unchanged.
        if (u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F)) {
            shown += c;
            continue;
        }
        switch (u) {
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        case 0x1B:
            shown += QStringLiteral("\\e");
            break;
        // What gets here is at most 0x9F, so two digits suffice; they are padded, as in \x07,
        // because unescape() would take a following hex digit as the second one.
        default:
            shown += QStringLiteral("\\x") +
                     QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return shown;
}

} // namespace lumaport::cli
