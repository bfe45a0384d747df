/*
 * Turns a pattern such as SN%06d into the text before its number, the text after it, a width and a
 * padding character, and builds serial numbers from these parts. parse() walks the pattern once
 * and stops at the first fault it meets; serial() then only pads the board's number and joins the
 * pieces.
 */
#include "SerialFormat.h"

namespace lumaport::sim {

namespace {

// C0 and C1 controls and DEL: a serial number is shown and logged as text.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

std::optional<SerialFormat> SerialFormat::parse(const QString &pattern, QString &fault)
{
    SerialFormat format;
    bool numbered = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = pattern[i].unicode();
        // Text belongs before the number until one has been read and after it from then on: A%dB
        // puts A in m_before and B in m_after.
        QByteArray &text = numbered ? format.m_after : format.m_before;
        if (c > 0xff) {
            // A character outside the Basic Multilingual Plane is two
            // halves; name it whole.
            const qsizetype length = pattern[i].isHighSurrogate() && i + 1 < size ? 2 : 1;
            fault =
                QStringLiteral("'") + pattern.mid(i, length) + QStringLiteral("' is not Latin-1");
            return std::nullopt;
        }
        if (isControl(c)) {
            fault = QStringLiteral("it holds a control character (0x%1)")
                        .arg(QString::number(int(c), 16).toUpper().rightJustified(2, u'0'));
            return std::nullopt;
        }
        if (c != u'%') {
            // c is at most 0xff here, so one byte holds it as Latin-1.
            text += char(c);
            continue;
        }
        if (i + 1 < size && pattern[i + 1] == u'%') {
            text += '%';
            ++i;
            continue;
        }
        // A number's place: %, an optional 0, an optional width, d.
        qsizetype j = i + 1;
        // A leading 0 is the padding flag, not a digit of the width: %06d gives zeros and width 6,
        // and %0d gives width 0, which pads nothing.
        const bool zeros = j < size && pattern[j] == u'0';
        if (zeros)
            ++j;
        int width = 0;
        bool wide = false;
        if (j < size && pattern[j] >= u'1' && pattern[j] <= u'9') {
            for (; j < size && pattern[j] >= u'0' && pattern[j] <= u'9'; ++j) {
                width = width * 10 + (pattern[j].unicode() - u'0');
                // The loop runs on past the limit so that j still reaches the d and the fault can
                // quote the whole of %021d.
                if (width > kMaxWidth) {
                    wide = true;
                    width = kMaxWidth + 1; // stays small, however many digits follow
                }
            }
        }
        if (j >= size || pattern[j] != u'd') {
            fault = j >= size ? QStringLiteral("'") + pattern.mid(i) +
                                    QStringLiteral("' at its end is unfinished")
                              : QStringLiteral("'") + pattern.mid(i, j - i + 1) +
                                    QStringLiteral("' is none of these");
            return std::nullopt;
        }
        if (wide) {
            fault = QStringLiteral("'") + pattern.mid(i, j - i + 1) +
                    QStringLiteral("' is wider than %1").arg(kMaxWidth);
            return std::nullopt;
        }
        if (numbered) {
            fault = QStringLiteral("there are two");
            return std::nullopt;
        }
        numbered = true;
        format.m_zeros = zeros;
        format.m_width = width;
        // j stands on the d, and the loop's own ++i steps past it.
        i = j;
    }
    if (!numbered) {
        fault = QStringLiteral("there is none");
        return std::nullopt;
    }
    return format;
}

QByteArray SerialFormat::serial(qint64 board) const
{
    QByteArray number = QByteArray::number(board);
    // With %06d board 7 becomes 000007, while 1234567 is longer than the width and stays whole.
    if (number.size() < m_width)
        number.prepend(QByteArray(m_width - number.size(), m_zeros ? '0' : ' '));
    return m_before + number + m_after;
}

} // namespace lumaport::sim
