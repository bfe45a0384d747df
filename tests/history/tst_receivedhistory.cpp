// The received history: the pane's text as the pane has always built it,
// the operator's edits, lines and segments, what was received with its line
// times, the limit, finding, and files written byte for byte.
#include "history/ReceivedCapture.h"
#include "history/ReceivedHistory.h"
#include "support/PaneTextRows.h"
#include "support/ReceivedPane.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace lumaport;

namespace {

// Checks a history that keeps two things side by side: the bytes as received, with their line
// times, and an editable text built from them. Edits change only the text, so the tests compare
// the received side with their own record of what they appended. The text side is compared with
// fixed rows or with a text document given the same edits, and a shared helper recomputes the line
// and segment indexes from the plain text. Text goes in with CR as its line break and comes out
// with LF, which is why inputs and expected values differ there. Later tests cover the limit,
// searching and writing to files.
constexpr qint64 kSecond = 1000;
constexpr qint64 kNoon = 1700000000000; // some day, milliseconds since the epoch

// Returns the values 0 to 255 in order, so a file test notices a value that is dropped, translated
// or taken for an end of text.
QByteArray allByteValues()
{
    QByteArray bytes;
    // The counter is an int because a char never reaches 256, and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// An unreadable file gives a marker instead of an empty array, so it cannot pass for a file that
// is rightly empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every index the history keeps agrees with its text.
void checkIndexes(const ReceivedHistory &history)
{
    // The plain text is the reference: each expected value below is counted from it, with `at` as
    // the running text position and `segments` as the running segment number.
    const QString text = history.toPlainText();
    QCOMPARE(text.size(), history.size());
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(history.lineCount(), qint64(lines.size()));
    qint64 at = 0;
    qint64 segments = 0;
    for (qint64 line = 0; line < history.lineCount(); ++line) {
        QCOMPARE(history.lineStart(line), at);
        QCOMPARE(history.lineLength(line), qint64(lines[line].size()));
        QCOMPARE(history.lineAt(at), line);
        const qint64 first = history.firstSegmentOfLine(line);
        QCOMPARE(first, segments);
        const qint64 count = history.lineSegmentCount(line);
        // The length is rounded up to whole segments, and an empty line still has one. With n
        // bytes to a segment, a line of n has one segment and a line of n + 1 has two; the line
        // break is not counted.
        QCOMPARE(count,
                 std::max<qint64>(1, (lines[line].size() + ReceivedHistory::kSegmentBytes - 1) /
                                         ReceivedHistory::kSegmentBytes));
        for (qint64 s = first; s < first + count; ++s) {
            QCOMPARE(history.lineOfSegment(s), line);
            // Segments start afresh with each line, so only the last one of a line may be short
            // and none spans a line break.
            QCOMPARE(history.segmentStart(s), at + (s - first) * ReceivedHistory::kSegmentBytes);
            QCOMPARE(history.segmentAt(history.segmentStart(s)), s);
        }
        // The position of the line break belongs to the line's last segment, even when that
        // segment is exactly full.
        QCOMPARE(history.segmentAt(at + lines[line].size()), first + count - 1);
        segments += count;
        // The extra 1 steps over the line break. After the last line there is none, but `at` is
        // not used again.
        at += lines[line].size() + 1;
    }
    QCOMPARE(history.segmentCount(), segments);
}

} // namespace

class TstReceivedHistory : public QObject
{
    Q_OBJECT
private slots:
    // The device's events sit between the bytes: received bytes and typed
    // text that come at their place go behind them, edits before them move
    // them, a deletion over them leaves them at its place; letting go of
    // everything lets go of them.
    void deviceEventsMoveWithTheText_data()
    {
        QTest::addColumn<QString>("edit");
        // The position expected after the edit, counted from 17. The value -1 stands for no event
        // left.
        QTest::addColumn<qint64>("position");
        QTest::newRow("received bytes go behind") << "receive" << qint64(17);
        QTest::newRow("typed text at its place goes behind") << "type at" << qint64(17);
        QTest::newRow("typed text before moves it") << "type before" << qint64(19);
        QTest::newRow("a deletion over it leaves it there") << "delete over" << qint64(10);
        QTest::newRow("clear lets go of it") << "clear" << qint64(-1);
    }
    // Puts one event behind two received bytes, makes a single edit and looks where the event
    // went. Its position counts in the text and may move, while its offset counts received bytes
    // and must stay 2 as long as the event is held.
    void deviceEventsMoveWithTheText()
    {
        QFETCH(QString, edit);
        QFETCH(qint64, position);
        ReceivedHistory history;
        history.setText("Received data:\r\r");
        history.appendReceived("AB", 1000);
        QCOMPARE(history.toPlainText(), QStringLiteral("Received data:\nAB\n"));
        history.addDeviceEvent(2000, QStringLiteral("device gone"));
        QCOMPARE(history.deviceEvents().size(), size_t(1));
        // "Received data:" and its break take 15 characters and "AB" two more, so the event sits
        // at 17, in front of the closing line break. The offset is 2 because the heading was never
        // received.
        QCOMPARE(history.deviceEvents()[0].position, qint64(17));
        QCOMPARE(history.deviceEvents()[0].offset, qint64(2));
        if (edit == QLatin1String("receive"))
            history.appendReceived("CD", 3000);
        else if (edit == QLatin1String("type at"))
            history.insert(17, "xy");
        else if (edit == QLatin1String("type before"))
            history.insert(0, "xy");
        else if (edit == QLatin1String("delete over"))
            history.remove(10, 8);
        else
            history.clear();
        // This must return before deviceEvents()[0] is read below, since the list is empty after a
        // clear.
        if (position < 0) {
            QVERIFY(history.deviceEvents().empty());
            return;
        }
        QCOMPARE(history.deviceEvents()[0].position, position);
        QCOMPARE(history.deviceEvents()[0].offset, qint64(2));
    }

    // The rows of the pane's own test: the history builds the same text.
    void buildsThePanesText_data()
    {
        test::addPaneTextRows();
        const QString fresh = "Received data:\n\n";
        QTest::newRow("zero bytes alone still close typed text")
            << "typed" << QByteArray(3, '\0') << "typed\n";
        QTest::newRow("a long run between zero bytes is kept whole")
            << fresh << QByteArray(40, 'a') + QByteArray(1, '\0') + QByteArray(40, 'b')
            << "Received data:\n" + QString(40, 'a') + QString(40, 'b') + "\n";
    }
    // Feeds the same bytes in runs of each length from 1 up to all at once, with a new history for
    // each length. How the port happens to cut the data must not show in the text: five bytes in
    // runs of two arrive as 2, 2 and 1.
    void buildsThePanesText()
    {
        QFETCH(QString, start);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        for (qsizetype run = 1; run <= bytes.size(); ++run) {
            ReceivedHistory history;
            // The rows are written with LF as the pane shows them, but setText takes CR as its
            // line break.
            history.setText(QByteArray(start.toLatin1()).replace('\n', '\r'));
            for (qsizetype at = 0; at < bytes.size(); at += run)
                history.appendReceived(bytes.mid(at, run), kNoon);
            QCOMPARE(history.toPlainText(), text);
            // The received side must hold the zero bytes too, although the text leaves them out.
            QCOMPARE(history.received(0, bytes.size()), bytes);
            checkIndexes(history);
        }
    }

    // Received runs and the operator's edits, at random, against the pane as
    // a text document builds it: the same text at every step, and every index
    // right.
    void agreesWithATextDocumentUnderEdits_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    // Applies each random step to the history and to a text document, then compares the two texts.
    // The fixed seed makes a failing step come back on the next run, as long as the order of the
    // random draws is unchanged.
    void agreesWithATextDocumentUnderEdits()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        ReceivedHistory history;
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        history.setText("Received data:\r\r");
        document.setPlainText("Received data:\n\n");
        QByteArray received;
        // Line ends and zero bytes get a tenth of the draws each, far more than even chances over
        // 256 values would give, because they are the bytes that shape lines. Another tenth may be
        // any value, and the rest are letters.
        const auto randomBytes = [&](int count) {
            QByteArray bytes;
            for (int i = 0; i < count; ++i) {
                const quint32 kind = random.bounded(10);
                bytes.append(kind == 0   ? '\r'
                             : kind == 1 ? '\0'
                             : kind == 2 ? char(random.bounded(256))
                                         : char('a' + random.bounded(26)));
            }
            return bytes;
        };
        for (int step = 0; step < 300; ++step) {
            // Half the steps receive, a fifth type and a fifth delete. What is left, along with
            // deletions drawn while the text is empty, clears the text one time in ten.
            const quint32 what = random.bounded(10);
            const qint64 size = history.size();
            if (what < 5) {
                // A run of received bytes, now and then a line far longer
                // than a segment.
                const QByteArray bytes = random.bounded(20) == 0
                                             ? QByteArray(int(random.bounded(5000, 10000)), 'w')
                                             : randomBytes(int(random.bounded(1, 60)));
                history.appendReceived(bytes, kNoon);
                QTextCursor cursor(&document);
                appendReceivedBytes(cursor, bytes);
                // Only this branch adds to the expected bytes. Typing, deleting and even emptying
                // the text must leave the received side alone.
                received += bytes;
            } else if (what < 7) {
                // The upper bound is exclusive, so size + 1 lets text be typed at the very end as
                // well.
                const qint64 at = random.bounded(size + 1);
                QString typed;
                for (int i = int(random.bounded(1, 8)); i > 0; --i)
                    typed += random.bounded(6) == 0 ? QChar('\n')
                                                    : QChar(char16_t(random.bounded(0x20, 0x7F)));
                // Both sides get the same characters, but the history takes CR for a line break
                // where the cursor takes LF.
                history.insert(at, QByteArray(typed.toLatin1()).replace('\n', '\r'));
                QTextCursor cursor(&document);
                cursor.setPosition(int(at));
                cursor.insertText(typed);
            } else if (what < 9 && size > 0) {
                const qint64 at = random.bounded(size);
                // The deletion is cut to what lies behind `at` and to 300. With a size of 5 and
                // `at` 3, n is 1 or 2, so it never runs past the end.
                const qint64 n = random.bounded(1, int(std::min<qint64>(size - at, 300)) + 1);
                history.remove(at, n);
                QTextCursor cursor(&document);
                cursor.setPosition(int(at));
                cursor.setPosition(int(at + n), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else if (random.bounded(10) == 0) {
                history.setText({});
                document.clear();
            }
            // A text document reads a no-break space (received 0xA0) as a
            // space; the history keeps it as it came.
            QCOMPARE(history.toPlainText().replace(QChar(0xA0), QLatin1Char(' ')),
                     document.toPlainText());
            // The index check walks the whole text, so it runs only on every tenth step; the text
            // itself is compared on each one.
            if (step % 10 == 0)
                checkIndexes(history);
        }
        checkIndexes(history);
        // What was received is untouched by every edit.
        QCOMPARE(history.received(0, history.receivedEnd()), received);
    }

    // One append gives one signal for the bytes and one for the text, however many lines it holds.
    // The text signal carries the position, the characters removed and the characters added.
    void textChangesAreSignalledOnce()
    {
        ReceivedHistory history;
        history.setText("Received data:\r\r");
        QSignalSpy changed(&history, &ReceivedHistory::textChanged);
        QSignalSpy bytes(&history, &ReceivedHistory::bytesReceived);
        history.appendReceived("AB\rC", kNoon);
        QCOMPARE(bytes.size(), 1);
        // Offset 0 and four bytes: the heading set beforehand does not count as received.
        QCOMPARE(bytes[0], QVariantList({qint64(0), qint64(4)}));
        QCOMPARE(changed.size(), 1);
        // Behind "Received data:\n", in front of the final line break.
        QCOMPARE(changed[0], QVariantList({qint64(15), qint64(0), qint64(4)}));
        history.appendReceived(QByteArray(2, '\0'), kNoon);
        QCOMPARE(changed.size(), 1); // nothing to show
        // Nine characters go from the front and none come in, hence 0, 9, 0.
        history.remove(0, 9);
        QCOMPARE(changed[1], QVariantList({qint64(0), qint64(9), qint64(0)}));
    }

    // A received line ends after LF, CR or CR LF, even when the CR and the LF
    // come in different runs; its time is when its first byte came.
    void receivedLinesAndTheirTimes_data()
    {
        QTest::addColumn<QList<QByteArray>>("runs");
        QTest::addColumn<QList<QByteArray>>("lines");
        // One entry for each expected line, in seconds after kNoon. Run i arrives at second i, so
        // an entry is also the number of the run that brought the line's first byte.
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::newRow("CR LF, CR and LF line ends")
            << QList<QByteArray>{"A\r\nB\rC\nD"} << QList<QByteArray>{"A\r\n", "B\r", "C\n", "D"}
            << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("CR LF cut between two runs is one line end")
            << QList<QByteArray>{"A\r", "\nB"} << QList<QByteArray>{"A\r\n", "B"}
            << QList<qint64>{0, 1};
        QTest::newRow("a line takes the time of its first byte")
            << QList<QByteArray>{"AB", "C\r", "D"} << QList<QByteArray>{"ABC\r", "D"}
            << QList<qint64>{0, 2};
        QTest::newRow("LF CR: the CR is a line of its own")
            << QList<QByteArray>{"A\n\rB"} << QList<QByteArray>{"A\n", "\r", "B"}
            << QList<qint64>{0, 0, 0};
        // The length is given because a plain literal would end at its zero byte and lose the "B"
        // and the CR.
        QTest::newRow("zero bytes belong to their line")
            << QList<QByteArray>{QByteArray("A\0B\r", 4)}
            << QList<QByteArray>{QByteArray("A\0B\r", 4)} << QList<qint64>{0};
    }
    // Appends the runs one second apart, then reads each line back through its start and end. In
    // the cut CR LF row the LF comes at second 1 but still joins the line begun at second 0, and
    // "B" opens the next line with time 1.
    void receivedLinesAndTheirTimes()
    {
        QFETCH(QList<QByteArray>, runs);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QList<qint64>, seconds);
        ReceivedHistory history;
        for (qsizetype i = 0; i < runs.size(); ++i)
            history.appendReceived(runs[i], kNoon + i * kSecond);
        QCOMPARE(history.receivedLineCount(), qint64(lines.size()));
        for (qint64 line = 0; line < history.receivedLineCount(); ++line) {
            const qint64 start = history.receivedLineStart(line);
            QCOMPARE(history.received(start, history.receivedLineEnd(line) - start), lines[line]);
            QCOMPARE(history.receivedLineTime(line), kNoon + seconds[line] * kSecond);
            // A line's end lies one past its last byte, so end - 1 must still lead back to the
            // same line.
            QCOMPARE(history.receivedLineAt(history.receivedLineEnd(line) - 1), line);
        }
    }

    void lineTimesSurviveMonthsAndAClockGoingBack()
    {
        ReceivedHistory history;
        // Fifty days are 4,320,000,000 ms, just over the 4,294,967,296 that 32 bits can count. The
        // first factor is a qint64 so that the product is not worked out in int.
        const qint64 fiftyDays = qint64(50) * 24 * 3600 * kSecond; // more than 32 bits of ms
        history.appendReceived("A\r", kNoon);
        history.appendReceived("B\r", kNoon + fiftyDays);
        history.appendReceived("C\r", kNoon + fiftyDays - kSecond); // the clock went back
        history.appendReceived("D\r", kNoon + 3 * fiftyDays);
        QCOMPARE(history.receivedLineTime(0), kNoon);
        QCOMPARE(history.receivedLineTime(1), kNoon + fiftyDays);
        // Line times never run backwards: a line stamped earlier than the one before it gets that
        // line's time, here a second later than its own clock said.
        QCOMPARE(history.receivedLineTime(2), kNoon + fiftyDays);
        QCOMPARE(history.receivedLineTime(3), kNoon + 3 * fiftyDays);
    }

    // Unlike setText, clear also drops the received bytes, and their offsets start again from 0.
    // The append afterwards shows that no old text, line or time leaks into the new ones.
    void clearLetsGoOfEverything()
    {
        ReceivedHistory history;
        history.appendReceived("old\r", kNoon);
        QSignalSpy reset(&history, &ReceivedHistory::reset);
        history.clear();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(history.size(), 0);
        QCOMPARE(history.receivedEnd(), 0);
        QCOMPARE(history.receivedLineCount(), 0);
        history.appendReceived("E", kNoon + kSecond);
        QCOMPARE(history.toPlainText(), QStringLiteral("E\n"));
        QCOMPARE(history.receivedLineTime(0), kNoon + kSecond);
        checkIndexes(history);
    }

    // Past the limit the oldest whole chunks go: from what was received, its
    // lines, and the front of the pane's text.
    void theOldestBytesGoPastTheLimit()
    {
        const qint64 chunk = ChunkedBytes::kChunkBytes;
        ReceivedHistory history(chunk);
        history.setText("Received data:\r\r");
        QSignalSpy dropped(&history, &ReceivedHistory::receivedDropped);
        QByteArray all;
        for (int n = 0; all.size() < 3 * chunk + chunk / 2; ++n) {
            // Each line is 96 bytes, 95 of padded number and a CR, and line n comes at kNoon + n.
            // A byte's offset divided by 96 therefore gives its line's number and time.
            const QByteArray line = QByteArray::number(n).rightJustified(95, '.') + '\r';
            history.appendReceived(line, kNoon + n);
            all += line;
        }
        const qint64 begin = history.receivedBegin();
        QCOMPARE(begin % chunk, 0);
        // One signal for every chunk let go, none for the appends between.
        QCOMPARE(dropped.size(), 3);
        QCOMPARE(qint64(dropped.size()), begin / chunk);
        QVERIFY(history.receivedEnd() - begin <= 2 * chunk);
        QCOMPARE(history.receivedEnd(), qint64(all.size()));
        QCOMPARE(history.received(begin, history.receivedEnd() - begin), all.mid(begin));
        // The first line held starts with the first byte held, and keeps its time.
        QCOMPARE(history.receivedLineStart(0), begin);
        QCOMPARE(history.receivedLineTime(1), kNoon + (begin / 96) + 1);
        // The pane shows what is held, from its first byte on.
        QCOMPARE(history.toPlainText(),
                 QString::fromLatin1(all.mid(begin)).replace('\r', '\n') + QStringLiteral("\n"));
        checkIndexes(history);
    }

    // A history at its limit lets go of a chunk only when a chunk's worth is
    // over it: the appends in between drop nothing and say nothing.
    void theLimitIsPassedOnceAChunk_data()
    {
        QTest::addColumn<int>("lineLength");
        // The second row is the costly one for the indexes: each received byte is a line of its
        // own, so by the sum below it takes 16 bytes of index beside the byte itself.
        QTest::addColumn<int>("linesAnAppend");
        QTest::newRow("96-byte lines, 10 an append") << 96 << 10;
        QTest::newRow("a line end alone, 1000 an append") << 1 << 1000;
    }
    // Appends until four drops have been signalled and checks that the drops are rare, a chunk
    // each, and that the cost stays within the limit after every append.
    void theLimitIsPassedOnceAChunk()
    {
        QFETCH(int, lineLength);
        QFETCH(int, linesAnAppend);
        const qint64 chunk = ChunkedBytes::kChunkBytes;
        const qint64 limit = 40 * chunk;
        ReceivedHistory history(limit);
        QSignalSpy dropped(&history, &ReceivedHistory::receivedDropped);
        QByteArray line(lineLength, 'x');
        // With a length of 1 this overwrites the only byte, which leaves a line end alone.
        line.back() = '\r';
        const QByteArray run = line.repeated(linesAnAppend);
        qint64 appendsAfterTheFirstDrop = 0;
        qint64 mostHeld = 0;
        // The second condition ends the loop if drops never come; the check on receivedEnd() below
        // then fails instead of the test running on without end.
        while (dropped.size() < 4 && history.receivedEnd() < 200 * chunk) {
            history.appendReceived(run, kNoon);
            if (!dropped.isEmpty())
                ++appendsAfterTheFirstDrop;
            // What the indexes cost, counted apart from the history's own sum.
            const qint64 held = history.receivedEnd() - history.receivedBegin() +
                                8 * history.receivedLineCount() + 8 * history.lineCount();
            // The peak is kept, not the last value, so going over the limit for a single append
            // would show.
            mostHeld = std::max(mostHeld, held);
        }
        QCOMPARE(qint64(dropped.size()), history.receivedBegin() / chunk);
        QVERIFY(dropped.size() >= 3);
        QVERIFY(history.receivedEnd() < 200 * chunk);
        // More than ten appends for each drop on average. A history that trimmed a little on every
        // append would come out near one.
        QVERIFY(appendsAfterTheFirstDrop > 10 * dropped.size());
        QVERIFY2(mostHeld <= limit, qPrintable(QString::number(mostHeld)));
        QVERIFY(history.heldBytes() <= limit);
        QCOMPARE(history.receivedLineStart(0), history.receivedBegin());
    }

    void findsReceivedBytes_data()
    {
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<bool>("caseSensitive");
        // The needles lie at 10, at chunk - 3 and at 2 * chunk + 5. The middle one has "nee" in
        // one chunk and "dle" in the next, so a search that looks at chunks singly misses it.
        QTest::addColumn<qint64>("found");
        const qint64 chunk = ChunkedBytes::kChunkBytes;
        QTest::newRow("forwards") << QByteArray("needle") << qint64(0) << false << true
                                  << qint64(10);
        QTest::newRow("forwards from behind the first")
            << QByteArray("needle") << qint64(11) << false << true << chunk - 3;
        QTest::newRow("across a chunk's end")
            << QByteArray("needle") << qint64(100) << false << true << chunk - 3;
        QTest::newRow("letters in either case")
            << QByteArray("NEEDLE") << qint64(0) << false << false << qint64(10);
        QTest::newRow("case sensitive misses")
            << QByteArray("NEEDLE") << qint64(0) << false << true << qint64(-1);
        QTest::newRow("backwards from the end")
            << QByteArray("needle") << qint64(3 * chunk) << true << true << 2 * chunk + 5;
        // `from` is itself the start of a needle here. Searching backwards must pass over it and
        // give the one before, so repeated searches move on.
        QTest::newRow("backwards stops before from")
            << QByteArray("needle") << 2 * chunk + 5 << true << true << chunk - 3;
        QTest::newRow("backwards across a chunk's end")
            << QByteArray("needle") << chunk + 100 << true << true << chunk - 3;
        QTest::newRow("nothing there")
            << QByteArray("haystack!") << qint64(0) << false << true << qint64(-1);
    }
    // Builds three chunks of filler with the three needles and appends them 4000 bytes at a time,
    // so that the search runs over data that came in many runs.
    void findsReceivedBytes()
    {
        QFETCH(QByteArray, needle);
        QFETCH(qint64, from);
        QFETCH(bool, backwards);
        QFETCH(bool, caseSensitive);
        QFETCH(qint64, found);
        const qint64 chunk = ChunkedBytes::kChunkBytes;
        QByteArray bytes(3 * chunk, 'x');
        for (const qint64 at : {qint64(10), chunk - 3, 2 * chunk + 5})
            bytes.replace(at, 6, "needle");
        ReceivedHistory history;
        for (qint64 at = 0; at < bytes.size(); at += 4000)
            history.appendReceived(bytes.mid(at, 4000), kNoon);
        QCOMPARE(history.findReceived(needle, from, backwards, caseSensitive), found);
    }

    // Saved and captured files hold every byte value exactly as received,
    // whatever the operator does to the pane meanwhile.
    void saveAndCaptureAreByteExactWhileTheOperatorEdits()
    {
        QTemporaryDir dir;
        ReceivedHistory history;
        history.setText("Received data:\r\r");
        ReceivedCapture capture(history);
        QString error;
        const QString capturePath = dir.filePath("capture.bin");
        {
            // The braces close the file before the capture opens it, so "before:" is on disk by
            // then.
            QFile existing(capturePath); // a capture appends to what is there
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("before:");
        }
        QVERIFY(capture.start(capturePath, &error));
        QByteArray expected;
        const QByteArray all = allByteValues();
        for (int round = 0; round < 4; ++round) {
            // The step grows from 7 to 10 bytes over the four rounds, so the same values are cut
            // at different places each time.
            for (qsizetype at = 0; at < all.size(); at += 7 + round) {
                history.appendReceived(all.mid(at, 7 + round), kNoon);
                expected += all.mid(at, 7 + round);
                // The operator types, deletes and clears meanwhile.
                history.insert(history.size() / 2, "typed\r");
                history.remove(0, std::min<qint64>(3, history.size()));
            }
            // This replaces the text only; the bytes of earlier rounds must still be in both files
            // at the end.
            history.setText("cleared");
        }
        QString saveError;
        const QString savePath = dir.filePath("saved.bin");
        QVERIFY2(saveReceived(history, savePath, &saveError), qPrintable(saveError));
        QCOMPARE(readFile(savePath), expected);
        // The capture is stopped before its file is read, so that bytes still waiting in its
        // buffer are written out first. The save above needs no such step and runs while the
        // capture is still active.
        capture.stop();
        QCOMPARE(readFile(capturePath), "before:" + expected);
    }

    // The file is polled while the capture stays open, so the bytes can only have got there by a
    // flush of its own. Without one, a short line would stay in the buffer until the stop.
    void captureFlushesWithoutBeingStopped()
    {
        QTemporaryDir dir;
        ReceivedHistory history;
        ReceivedCapture capture(history);
        QString error;
        QVERIFY(capture.start(dir.filePath("live.bin"), &error));
        history.appendReceived("on disk within a second\r", kNoon);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(dir.filePath("live.bin")),
                                  QByteArray("on disk within a second\r"), 5000);
        QVERIFY(capture.isActive());
    }

    // Opening /dev/full works but writing to it fails for want of space, so start succeeds and the
    // error appears only once data is written.
    void captureStopsOnAFailedWrite()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("needs /dev/full");
        ReceivedHistory history;
        ReceivedCapture capture(history);
        QSignalSpy failed(&capture, &ReceivedCapture::failed);
        QString error;
        // A device has no end to seek to: the operator hears of the failure
        // and nothing else ("QIODevice::seek ... sequential device").
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QVERIFY(capture.start("/dev/full", &error));
        history.appendReceived(QByteArray(100000, 'x'), kNoon); // more than the buffer
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), QStringLiteral("/dev/full"));
        QVERIFY(!failed[0][1].toString().isEmpty());
        QVERIFY(!capture.isActive());
        // A capture that has failed is no longer listening: further bytes must not raise a second
        // signal.
        history.appendReceived("more", kNoon);
        QCOMPARE(failed.size(), 1);
    }

    void filesThatCannotBeWrittenSaySo()
    {
        ReceivedHistory history;
        history.appendReceived("x", kNoon);
        QString error;
        QVERIFY(!saveReceived(history, "/nonexistent/dir/saved.bin", &error));
        QVERIFY(!error.isEmpty());
        ReceivedCapture capture(history);
        // Cleared so that the check after start sees the capture's own message and not the one
        // left by the failed save.
        error.clear();
        QVERIFY(!capture.start("/nonexistent/dir/capture.bin", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!capture.isActive());
    }
};

// A main without a GUI is enough, since the tests open no window and use the text document only
// for its text.
QTEST_GUILESS_MAIN(TstReceivedHistory)
#include "tst_receivedhistory.moc"
