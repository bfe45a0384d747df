#include "PaneBytes.h"

#include <array>

namespace lumaport {
namespace {

// The Unicode control pictures: U+2400 for NUL onwards, U+2421 for DEL, and
// U+2426 for the C1 controls, which have no picture of their own.
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kC1Picture = 0x2426;
// The byte a pasted C1 symbol becomes: the symbol does not say which one it was.
constexpr std::uint8_t kC1PictureByte = 0x80;

constexpr std::array<const char *, 32> kControlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

} // namespace

QChar paneChar(std::uint8_t byte)
{
    if (byte == kPaneLineBreak)
        return QLatin1Char('\n');
    if (byte < 0x20)
        return QChar(char16_t(kControlPictures + byte));
    if (byte == 0x7F)
        return QChar(kDeletePicture);
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kC1Picture);
    return QChar(char16_t(byte)); // Latin-1
}

QByteArray paneBytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == QChar::LineSeparator)
            bytes.append(char(kPaneLineBreak));
        else if (u >= kControlPictures && u < kControlPictures + 0x20 &&
                 u != kControlPictures + kPaneLineBreak)
            bytes.append(char(u - kControlPictures));
        else if (u == kDeletePicture)
            bytes.append(char(0x7F));
        else if (u == kC1Picture)
            bytes.append(char(kC1PictureByte));
        else if (u < 0x100)
            bytes.append(char(u));
        else
            bytes.append('?');
    }
    return bytes;
}

QByteArray byteMnemonic(std::uint8_t byte)
{
    if (byte < 0x20)
        return QByteArray(kControlNames[byte]);
    if (byte == 0x7F)
        return QByteArrayLiteral("DEL");
    if (byte >= 0x80 && byte < 0xA0)
        return QByteArray::number(byte, 16).toUpper();
    return {};
}

bool isPaneWordByte(std::uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || byte == '_' ||
           (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7);
}

} // namespace lumaport
