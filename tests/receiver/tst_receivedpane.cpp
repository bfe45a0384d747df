/*
 * Checks how received bytes become text in a QTextDocument, without a window. The byte-wise and
 * run-wise tests share one table of start text, bytes and expected text, so both ways of appending
 * must agree. The remaining tests build their own documents for zero bytes, long lines and the
 * cursor position handed back.
 */
#include "support/PaneTextRows.h"
#include "support/ReceivedPane.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace lumaport;

class TstReceivedPane : public QObject
{
    Q_OBJECT
private slots:
    void appends_data() { test::addPaneTextRows(); }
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
        // Each run length, from one byte up to the whole row, starts on a fresh document. The last
        // run may be shorter, since mid() stops at the end.
        for (qsizetype run = 1; run <= bytes.size(); ++run) {
            QTextDocument document;
            document.setPlainText(start);
            QTextCursor cursor(&document);
            for (qsizetype at = 0; at < bytes.size(); at += run)
                appendReceivedBytes(cursor, bytes.mid(at, run));
            QCOMPARE(document.toPlainText(), text);
            // characterCount() includes the final block's separator, so this is the place before
            // the closing line break: "typed\n" counts 7, giving 5.
            QCOMPARE(cursor.position(), document.characterCount() - 2);
        }
    }

    void zeroBytesAloneStillCloseTypedText()
    {
        QTextDocument document;
        document.setPlainText("typed");
        QTextCursor cursor(&document);
        // Zero bytes add no characters, yet the typed line still gets its break.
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
        // Heading, data line and the empty last line: soft wrapping must not add blocks.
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
