#include "StationName.h"

namespace lumaport::line {

bool unprintable(char32_t c)
{
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool separator = c == 0x2028 || c == 0x2029;
    const bool nonCharacter = (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
    return control || separator || nonCharacter || c == kHalfPair;
}

char32_t codePointAt(const QString &text, qsizetype i, int *units)
{
    *units = 1;
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    return c.isSurrogate() ? kHalfPair : char32_t(c.unicode());
}

QString stationNameProblem(const QString &name)
{
    if (name.size() > kMaxStationNameLength)
        return QStringLiteral("a station's name has at most %1 characters, not %2")
            .arg(kMaxStationNameLength)
            .arg(name.size());
    int place = 0;
    for (qsizetype i = 0; i < name.size();) {
        int units = 1;
        const char32_t c = codePointAt(name, i, &units);
        ++place;
        i += units;
        if (unprintable(c))
            return QStringLiteral("a station's name is printable text, and its character %1 is %2")
                .arg(place)
                .arg(c == kHalfPair
                         ? QStringLiteral("half of a surrogate pair")
                         : QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    }
    return {};
}

} // namespace lumaport::line
