// The received-data pane's text for bytes received after a start text: the
// rows both the old text-document pane and the received history are held to.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>

namespace lumaport::test {

// Adds the columns start, bytes and text and one row per rule.
inline void addPaneTextRows()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString fresh = "Received data:\n\n";
    QTest::newRow("bytes build the second line, CR starts the next")
        << fresh << QByteArray::fromHex("41420d43") << "Received data:\nAB\nC\n";
    QTest::newRow("line feed is shown and never breaks")
        << fresh << QByteArray::fromHex("410a42") << QString::fromUtf8("Received data:\nA␊B\n");
    QTest::newRow("zero byte never shows")
        << fresh << QByteArray::fromHex("410042") << "Received data:\nAB\n";
    QTest::newRow("other controls as pictures")
        << fresh << QByteArray::fromHex("011b7f") << QString::fromUtf8("Received data:\n␁␛␡\n");
    QTest::newRow("high bytes as latin-1")
        << fresh << QByteArray::fromHex("e9b1ff") << QString::fromUtf8("Received data:\né±ÿ\n");
    QTest::newRow("C1 controls visible, no break")
        << fresh << QByteArray::fromHex("418542") << QString::fromUtf8("Received data:\nA␦B\n");
    QTest::newRow("empty pane: first byte is the first line") << "" << QByteArray("X") << "X\n";
    QTest::newRow("empty pane: CR starts a second line") << "" << QByteArray("\rX") << "\nX\n";
    QTest::newRow("typed text without line break is extended")
        << "typed" << QByteArray("X") << "typedX\n";
    QTest::newRow("CR after typed text starts a new line")
        << "typed" << QByteArray("\rX") << "typed\nX\n";
    QTest::newRow("two CRs leave an empty line")
        << fresh << QByteArray("A\r\rB") << "Received data:\nA\n\nB\n";
}

} // namespace lumaport::test
