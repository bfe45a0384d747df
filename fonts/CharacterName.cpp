/*
 * Labels a character code in decimal, hex and Latin-1, such as "65  0x41  A", with a name in place
 * of characters that would not show. The way back, latin1Code(), takes a plain character, not such
 * a label.
 */
#include "CharacterName.h"

namespace lumaport::fonts {

namespace {

QString hex2(int code)
{
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

const char *const kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                  "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                  "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

QString latin1Text(int code)
{
    // Codes start at 0, as this indexes the table directly.
    if (code < 32)
        return QString::fromLatin1(kC0Names[code]);
    if (code == 32)
        return QStringLiteral("space");
    if (code == 127)
        return QStringLiteral("DEL");
    if (code >= 128 && code < 160)
        return QStringLiteral("control 0x") + hex2(code);
    if (code == 160)
        return QStringLiteral("no-break space");
    return QString(QChar(char16_t(code)));
}

} // namespace

QString characterName(int code)
{
    return QStringLiteral("%1  0x%2  %3").arg(code).arg(hex2(code), latin1Text(code));
}

int latin1Code(const QString &text)
{
    // Emptiness is tested first because front() needs a character. Only the first one counts: "AB"
    // gives 65.
    if (text.isEmpty() || text.front().unicode() > 0xFF)
        return -1;
    return text.front().unicode();
}

} // namespace lumaport::fonts
