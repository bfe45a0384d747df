#include "ReceivedPane.h"

#include <QTextBlock>
#include <QTextDocument>

namespace lumaport {
namespace {

constexpr std::uint8_t kCarriageReturn = 13;

// The Unicode control pictures: U+2400 for NUL onwards, U+2421 for DEL.
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
// C1 controls have no picture of their own; they show as a substitute mark
// rather than as nothing, or as a line break a text layout might make of them.
constexpr char16_t kC1Picture = 0x2426;

bool endsWithLineBreak(const QTextDocument &document)
{
    return document.blockCount() > 1 && document.lastBlock().length() == 1;
}

} // namespace

QString receivedByteText(std::uint8_t byte)
{
    if (byte == 0 || byte == kCarriageReturn)
        return {};
    if (byte < 0x20)
        return QString(QChar(char16_t(kControlPictures + byte)));
    if (byte == 0x7F)
        return QString(QChar(kDeletePicture));
    if (byte >= 0x80 && byte < 0xA0)
        return QString(QChar(kC1Picture));
    return QString(QChar(char16_t(byte))); // Latin-1
}

void appendReceivedByte(QTextCursor &cursor, std::uint8_t byte)
{
    const QTextDocument &document = *cursor.document();
    cursor.movePosition(QTextCursor::End);
    // Text the operator typed without a final line break (or an empty pane):
    // its last line becomes the current one, closed by a line break.
    if (!endsWithLineBreak(document))
        cursor.insertBlock();
    if (byte == kCarriageReturn) {
        cursor.insertBlock();
        cursor.movePosition(QTextCursor::PreviousBlock);
        return;
    }
    // Behind the current line, in front of the final line break.
    cursor.movePosition(QTextCursor::PreviousBlock);
    cursor.movePosition(QTextCursor::EndOfBlock);
    const QString text = receivedByteText(byte);
    if (!text.isEmpty())
        cursor.insertText(text);
}

void appendReceivedBytes(QTextCursor &cursor, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The run as one text: a carriage return is a line break, which the
    // insertion turns into a new line as appending byte by byte would.
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = std::uint8_t(c);
        if (byte == kCarriageReturn)
            text += QLatin1Char('\n');
        else if (byte != 0)
            text += receivedByteText(byte);
    }
    const QTextDocument &document = *cursor.document();
    cursor.movePosition(QTextCursor::End);
    if (!endsWithLineBreak(document))
        cursor.insertBlock();
    cursor.movePosition(QTextCursor::PreviousBlock);
    cursor.movePosition(QTextCursor::EndOfBlock);
    if (!text.isEmpty())
        cursor.insertText(text);
}

QTextCursor appendReceivedByte(QTextDocument &document, std::uint8_t byte)
{
    QTextCursor cursor(&document);
    appendReceivedByte(cursor, byte);
    return cursor;
}

} // namespace lumaport
