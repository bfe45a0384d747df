#include "support/ReceivedPane.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace lumaport;

class TstReceivedPane : public QObject
{
    Q_OBJECT
private slots:
    void appends_data()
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
    void appends()
    {
        QFETCH(QString, start);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTextDocument document;
        document.setPlainText(start);
        for (char b : bytes)
            appendReceivedByte(document, std::uint8_t(b));
        QCOMPARE(document.toPlainText(), text);
    }

    // The pane takes what arrived during a screen frame in one insertion: the
    // text is the same wherever the runs are cut.
    void appendsInRuns_data() { appends_data(); }
    void appendsInRuns()
    {
        QFETCH(QString, start);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (qsizetype run = 1; run <= bytes.size(); ++run) {
            QTextDocument document;
            document.setPlainText(start);
            QTextCursor cursor(&document);
            for (qsizetype at = 0; at < bytes.size(); at += run)
                appendReceivedBytes(cursor, bytes.mid(at, run));
            QCOMPARE(document.toPlainText(), text);
            QCOMPARE(cursor.position(), document.characterCount() - 2);
        }
    }

    void zeroBytesAloneStillCloseTypedText()
    {
        QTextDocument document;
        document.setPlainText("typed");
        QTextCursor cursor(&document);
        appendReceivedBytes(cursor, QByteArray(3, '\0'));
        QCOMPARE(document.toPlainText(), QStringLiteral("typed\n"));
    }

    void longLinesKeepTheirText()
    {
        QTextDocument document;
        document.setPlainText("Received data:\n\n");
        document.setTextWidth(120); // wraps softly like the pane
        const QByteArray line(10000, 'w');
        for (char b : line)
            appendReceivedByte(document, std::uint8_t(b));
        QCOMPARE(document.blockCount(), 3);
        QCOMPARE(document.findBlockByNumber(1).text().size(), 10000);
    }

    void cursorEndsBehindTheByte()
    {
        QTextDocument document;
        document.setPlainText("Received data:\n\n");
        QTextCursor c = appendReceivedByte(document, 'A');
        QCOMPARE(c.block().text(), QStringLiteral("A"));
        QCOMPARE(c.positionInBlock(), 1);
    }
};

QTEST_GUILESS_MAIN(TstReceivedPane)
#include "tst_receivedpane.moc"
