#include "ReceivedPane.h"

#include "history/PaneBytes.h"

#include <QTextBlock>
#include <QTextDocument>

namespace lumaport {
namespace {

bool endsWithLineBreak(const QTextDocument &document)
{
    return document.blockCount() > 1 && document.lastBlock().length() == 1;
}

} // namespace

QString receivedByteText(std::uint8_t byte)
{
    // The pane's own characters (history/PaneBytes.h): the control pictures.
    if (byte == 0 || byte == kPaneLineBreak)
        return {};
    return QString(paneChar(byte));
}

void appendReceivedByte(QTextCursor &cursor, std::uint8_t byte)
{
    const QTextDocument &document = *cursor.document();
    cursor.movePosition(QTextCursor::End);
    // Text the operator typed without a final line break (or an empty pane):
    // its last line becomes the current one, closed by a line break.
    if (!endsWithLineBreak(document))
        cursor.insertBlock();
    if (byte == kPaneLineBreak) {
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
        if (byte == kPaneLineBreak)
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
