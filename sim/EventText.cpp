/*
 * Turns an event into one line of text: describeEvent visits the variant, and the Describe
 * overload for the held type writes a padded label and then the details. Overloads whose event
 * carries bytes end in withBytes, which appends them as hex. Received text also goes through
 * quotedBytes, so a CR or LF in it cannot break the line.
 */
#include "EventText.h"

namespace lumaport::sim {

namespace {

// Empty bytes add nothing, so an event without any does not end in a bare pair of brackets.
QString withBytes(const QString &text, const QByteArray &bytes)
{
    return bytes.isEmpty() ? text : text + QStringLiteral("  [") + hexBytes(bytes) + u']';
}

// Events count fonts from 0 and the text from 1: font 0 reads Font1.
QString fontName(int font)
{
    return QStringLiteral("Font%1").arg(font + 1);
}

struct Describe
{
    QString operator()(const CommandEvent &e) const
    {
        QString text = QStringLiteral("command   ") + QString::fromLatin1(e.command->caption);
        if (e.command->params == CommandParams::CursorXY)
            text += QStringLiteral(" x=%1 y=%2").arg(e.x).arg(e.y);
        else if (e.command->params == CommandParams::VerticalPos)
            text += QStringLiteral(" pos=%1").arg(e.pos);
        return withBytes(text, e.bytes);
    }
    QString operator()(const TextEvent &e) const
    {
        return withBytes(QStringLiteral("text      ") + quotedBytes(e.bytes), e.bytes);
    }
    QString operator()(const RowPacketEvent &e) const
    {
        return withBytes(QStringLiteral("font      row packet, %1 data bytes").arg(e.data.size()),
                         e.bytes);
    }
    QString operator()(const BlockPacketEvent &e) const
    {
        QString text = QStringLiteral("font      block-number packet: block %1").arg(e.number);
        // A negative font means the block number has no place in a font, so the number stands
        // alone.
        if (e.font >= 0)
            text += QStringLiteral(" = %1 row %2 quarter %3")
                        .arg(fontName(e.font))
                        .arg(e.row)
                        .arg(e.quarter);
        return withBytes(text, e.bytes);
    }
    QString operator()(const FontEvent &e) const
    {
        return QStringLiteral("font      %1 complete: 48 blocks rebuilt into a %2x%3 image")
            .arg(fontName(e.font))
            .arg(e.image.width())
            .arg(e.image.height());
    }
    QString operator()(const UnmeasuredSilenceEvent &) const
    {
        return QStringLiteral("font      silence before this block not measured: it had already "
                              "arrived when the simulator read the line");
    }
    QString operator()(const ViolationEvent &e) const
    {
        return withBytes(QStringLiteral("VIOLATION ") + QString::fromStdString(e.detail), e.bytes);
    }
};

} // namespace

QString describeEvent(const SimEvent &event)
{
    // std::visit needs an overload for every alternative, so a new event type will not compile
    // until Describe handles it.
    return std::visit(Describe{}, event.what);
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString quotedBytes(const QByteArray &bytes)
{
    QString out = QStringLiteral("\"");
    for (char c : bytes) {
        // Where char is signed, byte E9 would be negative without this cast and would not come out
        // as \xE9.
        const auto b = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped too, so a received backslash cannot pass for an
        // escape. Byte 07 becomes \x07, padded to two digits.
        if (b == '\r')
            out += QStringLiteral("\\r");
        else if (b == '\n')
            out += QStringLiteral("\\n");
        else if (b == '"' || b == '\\')
            out += u'\\' + QChar(b);
        else if (b >= 0x20 && b < 0x7F)
            out += QChar(b);
        else
            out += QStringLiteral("\\x") + QString::number(b, 16).rightJustified(2, u'0').toUpper();
    }
    return out + u'"';
}

} // namespace lumaport::sim
