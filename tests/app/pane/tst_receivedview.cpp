// The received-data pane's view over its data: the pane's text and behaviour
// (following new bytes, wrapping, the operator's edits, copying), control
// bytes drawn as boxes, its accessible text, the context menu with save and
// capture (a file that cannot be written told by the data), and the monitor
// window.
#include "app/pane/ByteGlyphs.h"
#include "app/pane/FramePacer.h"
#include "app/pane/MonitorView.h"
#include "app/pane/ReceivedData.h"
#include "app/pane/ReceivedMonitor.h"
#include "app/pane/ReceivedView.h"
#include "history/ReceivedHistory.h"
#include "support/MessageRecorder.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// Milliseconds since the epoch. A fixed time keeps the expected texts the same from run to run.
constexpr qint64 kNoon = 1700000000000; // 2023-11-14 22:13:20 UTC

// An unreadable file gives a marker instead of an empty array, so a comparison with expected bytes
// fails and shows why.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Finds an action by its exact text, the "…" character included, and gives null when there is
// none. The tests trigger the result without checking it, so a text changed in the menu has to be
// changed in them too.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Lines as a chip would send them, numbered from 0 in each call: "0000000: line of text" and CR
// LF, 23 bytes a line. chipLines(100) is therefore 2300 bytes, and chipLines(1) gives the same
// line each time.
QByteArray chipLines(int count)
{
    QByteArray lines;
    for (int n = 0; n < count; ++n)
        lines += QByteArray::number(n).rightJustified(7, '0') + ": line of text\r\n";
    return lines;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot with a _data partner once for each of its
// rows. Bytes go into the history of the data object, and the tests then look at what the view,
// the menu, the clipboard or the monitor make of them.
class TstReceivedView : public QObject
{
    Q_OBJECT
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<ReceivedData> m_data;
    // The view is built on the data and the data on the message recorder, so these members stand
    // in that order: destruction runs backwards and takes the view first.
    std::unique_ptr<ReceivedView> m_view;

    // Bytes the chip sent, as the window hands them over.
    void receive(QByteArrayView bytes, qint64 msecsSinceEpoch = kNoon)
    {
        // The view is not called here. It has to learn of the new bytes from the data, which is
        // part of what the tests check.
        m_data->history().appendReceived(bytes, msecsSinceEpoch);
    }

    // The pane's size in the window, shown and with the focus.
    ReceivedView &shownView()
    {
        // A fixed size keeps the number of rows and the places where they wrap comparable between
        // tests. The reference returned is to m_view itself, so it is valid until cleanup.
        m_view->resize(202, 398);
        m_view->show();
        QApplication::setActiveWindow(m_view.get());
        // A desktop that does not activate the window gives a warning in the test's output, and
        // the test goes on.
        if (!QTest::qWaitForWindowActive(m_view.get()))
            qWarning("the view did not become active");
        m_view->setFocus();
        return *m_view;
    }

private slots:
    // Runs before each test and each data row, so no text, capture or message is carried from one
    // to the next.
    void init()
    {
        m_messages = std::make_unique<MessageRecorder>();
        m_data = std::make_unique<ReceivedData>(*m_messages);
        m_view = std::make_unique<ReceivedView>(*m_data);
        // Set here so that row widths and character boxes do not hang on the desktop's default
        // font.
        QFont font(QStringLiteral("Liberation Sans"), 8);
        m_view->setFont(font);
    }
    void cleanup()
    {
        // The reverse of init's order: the view goes while its data still exists, and the data
        // while the recorder does.
        m_view.reset();
        m_data.reset();
        m_messages.reset();
    }

    // A device's event is a mark between the bytes: it takes room where it
    // happened, the bytes around it keep their order and the text, copying
    // and the caret never hold it.
    void aDeviceMarkTakesRoomButIsNoText()
    {
        ReceivedView &view = shownView();
        receive("AB");
        // The caption "Received data:" and its line break take positions 0 to 14, so A is at 15
        // and B at 16. The caption holds no capital B that could be found first.
        const qint64 b = view.toPlainText().indexOf(u'B');
        // The gap without a mark, between B and the line break behind it. QRect::right() is left +
        // width - 1, so two boxes that touch give a gap of 1, not 0.
        const int plainGap = view.characterRect(b + 1).left() - view.characterRect(b).right();
        m_data->history().addDeviceEvent(kNoon, QStringLiteral("device gone 12:00:00"));
        receive("CD");
        QCOMPARE(view.toPlainText(), QStringLiteral("Received data:\nABCD\n"));
        const QRect before = view.characterRect(b);
        const QRect after = view.characterRect(b + 1);
        QCOMPARE(before.top(), after.top());
        // More than 40 pixels beyond the plain gap, so that rounding in the font's widths cannot
        // pass for a mark.
        QVERIFY2(after.left() - before.right() > plainGap + 40, "the mark takes no room");
        // A click on the mark puts the caret between B and C.
        view.setCursorPosition(
            view.positionAt(QPoint((before.right() + after.left()) / 2, before.center().y())));
        QCOMPARE(view.cursorPosition(), b + 1);
        view.selectAll();
        QCOMPARE(view.selectedText(), QStringLiteral("Received data:\nABCD\n"));
    }

    void startsWithTheCaptionLines()
    {
        // The caption, then an empty line for the first received bytes, then the line break that
        // stays at the end of the text.
        QCOMPARE(m_view->toPlainText(), QStringLiteral("Received data:\n\n"));
        QCOMPARE(m_view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(m_view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void receivedBytesBuildLinesAndTheCaretFollows_data()
    {
        QTest::addColumn<QList<QByteArray>>("runs");
        QTest::addColumn<QString>("text");
        QTest::newRow("AB CR C") << QList<QByteArray>{"AB\rC"}
                                 << QStringLiteral("Received data:\nAB\nC\n");
        // The same bytes as in the row before, one at a time: how the line cuts them into runs
        // must not change the text.
        QTest::newRow("a run at a time")
            << QList<QByteArray>{"A", "B", "\r", "C"} << QStringLiteral("Received data:\nAB\nC\n");
        // The length is given because the zero byte would otherwise end the literal. A line feed
        // shows as ␊ and starts no new line, which a carriage return does; the zero byte leaves
        // nothing in the text.
        QTest::newRow("line feed and zero byte") << QList<QByteArray>{QByteArray("A\n\0D", 4)}
                                                 << QString::fromUtf8("Received data:\nA␊D\n");
    }
    void receivedBytesBuildLinesAndTheCaretFollows()
    {
        QFETCH(QList<QByteArray>, runs);
        QFETCH(QString, text);
        for (const QByteArray &run : runs)
            receive(run);
        QCOMPARE(m_view->toPlainText(), text);
        // Behind the last byte, in front of the final line break.
        QCOMPARE(m_view->cursorPosition(), qint64(text.size() - 1));
        QVERIFY(!m_view->hasSelection());
    }

    void theViewFollowsNewBytesWhereverItWas()
    {
        ReceivedView &view = shownView();
        receive(chipLines(200));
        // Drawing may wait for a frame to end, so the check is repeated until it holds or times
        // out. Once it holds, the lines below can be checked directly.
        QTRY_VERIFY(view.firstVisiblePosition() > 0);
        QVERIFY(view.lastVisiblePosition() >= view.cursorPosition());
        QVERIFY(!view.cursorRect().isEmpty());
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        // The operator scrolls to the top; the next line brings the view back.
        view.verticalScrollBar()->setValue(0);
        QCOMPARE(view.firstVisiblePosition(), 0);
        // An empty rectangle means that the caret is outside the part shown. The caret itself has
        // stayed at the end.
        QVERIFY(view.cursorRect().isEmpty());
        receive("next\r\n");
        QTRY_VERIFY(!view.cursorRect().isEmpty());
        // The carriage return ends "next" and the line feed begins the following line as ␊, with
        // the caret behind it. The last line is the empty one after the final line break, so the
        // caret's is the last but one.
        QCOMPARE(view.history().lineAt(view.cursorPosition()), view.history().lineCount() - 2);
    }

    // Bytes that come fast are drawn once a frame, not once a run, and the
    // view reaches the end; the operator's action brings it up to date at once.
    void receivedBytesAreDrawnOnceAFrame()
    {
        ReceivedView &view = shownView();
        // Counts paint events and returns false, so the viewport still gets them. It lives on the
        // stack: a QObject that is destroyed drops out of the event filters it was installed in.
        struct PaintCounter : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        // A scroll area paints on its viewport, so the filter goes there and not on the view.
        view.viewport()->installEventFilter(&counter);
        QElapsedTimer clock;
        clock.start();
        for (int run = 0; run < 100; ++run) {
            receive(chipLines(1));
            QCoreApplication::processEvents(); // where each run could be drawn
        }
        const qint64 elapsed = clock.elapsed();
        // The bound follows the measured time, so a slow machine is allowed more paints. With
        // frames of 40 ms, 200 ms would allow 200 / 40 + 2 = 7 paints for the 100 runs; the 2
        // leaves room for the first drawing, made at once, and for a frame cut off by the
        // division.
        QVERIFY2(counter.paints <= elapsed / int(FramePacer::kFrameMilliseconds) + 2,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.paints).arg(elapsed)));
        QTRY_VERIFY(!view.cursorRect().isEmpty());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        // No events are processed in this loop, so the key press below meets bytes that have not
        // been drawn yet.
        for (int run = 0; run < 100; ++run)
            receive(chipLines(1));
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        // Ctrl+End goes to the very end of the text, one position further than where received
        // bytes leave the caret.
        QCOMPARE(view.cursorPosition(), view.history().size());
        // Checked without waiting, unlike above: after a key press the view has to be up to date
        // when the call returns.
        QVERIFY(!view.cursorRect().isEmpty());
    }

    // What was drawn bit by bit (rows scrolled, changed rows redrawn, frame by
    // frame) is what drawing the whole pane afresh shows.
    void whatIsDrawnStepByStepMatchesAFreshDrawing()
    {
        // Declared before the window, so the window and the view it owns are destroyed first,
        // while the data still exists.
        ReceivedData data(*m_messages);
        QWidget window;
        window.resize(300, 420);
        auto &view = *new ReceivedView(data, &window);
        view.setFont(m_view->font());
        view.setGeometry(10, 10, 202, 398);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // What the drawings so far have left on the screen, cut out at the viewport's place in the
        // window. Both pictures are converted to one format, since images of different formats
        // would not compare equal.
        const auto onScreen = [&] {
            const QPoint at = view.viewport()->mapTo(&window, QPoint(0, 0));
            return window.screen()
                ->grabWindow(window.winId(), at.x(), at.y(), view.viewport()->width(),
                             view.viewport()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // grab() has the viewport paint itself anew into a picture, so it holds nothing left over
        // from earlier steps.
        const auto afresh = [&] {
            return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QByteArray bytes = chipLines(40);
        // The literal is split after \x1b because the C that follows is a hexadecimal digit and
        // would be read as part of the escape. The length 56 is the escape, 54 characters and the
        // literal's closing zero byte, which the pane leaves out.
        bytes += QByteArray("\x1b"
                            "C long line that wraps over several rows of the pane, ",
                            56)
                     .repeated(3) +
                 "\r\n";
        // There are 1090 bytes, 920 of them in the 23-byte lines, so 37 at a time makes 30 runs
        // that cut lines at changing places. The offset is a multiple of 5 at every fifth run (0,
        // 185, 370 ...): after those a whole frame passes, after the others 1 ms, so both single
        // and gathered runs are drawn.
        for (qsizetype at = 0; at < bytes.size(); at += 37) {
            data.history().appendReceived(bytes.mid(at, 37), kNoon);
            QTest::qWait(at % 5 == 0 ? int(FramePacer::kFrameMilliseconds) : 1);
        }
        // Gives a drawing that still waits for its frame the time to happen before the pictures
        // are compared.
        QTest::qWait(2 * int(FramePacer::kFrameMilliseconds));
        QCOMPARE(onScreen(), afresh());
        // The operator selects and scrolls up a few rows.
        view.setCursorPosition(view.history().lineStart(30));
        view.setCursorPosition(view.history().lineStart(33), true);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 3);
        QTest::qWait(int(FramePacer::kFrameMilliseconds));
        QCOMPARE(onScreen(), afresh());
    }

    // Rows break after a space when a word does not fit, anywhere in a word
    // longer than a row; the text keeps no trace of it.
    void rowsWrapAtWordsOrAnywhere_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("atWords");
        // 44 characters six times over, 264 without a line end, which is enough for several rows
        // at this width.
        QTest::newRow("words")
            << QByteArray("the quick brown fox jumps over the lazy dog ").repeated(6) << true;
        QTest::newRow("a word longer than a row") << QByteArray(400, 'w') << false;
    }
    void rowsWrapAtWordsOrAnywhere()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, atWords);
        ReceivedView &view = shownView();
        // Without the caption, position p in the pane is byte p of line, which the loop below
        // relies on.
        view.setPlainText({});
        receive(line);
        QCOMPARE(view.toPlainText(), QString::fromLatin1(line) + QStringLiteral("\n"));
        // The last place a character may reach, the margin being kept free on the right as on the
        // left.
        const int right = view.viewport()->width() - ReceivedView::kMargin;
        int rows = 1;
        for (qint64 p = 1; p < line.size(); ++p) {
            const QRect before = view.characterRect(p - 1);
            const QRect at = view.characterRect(p);
            QVERIFY(!at.isEmpty());
            // A space may stand beyond the edge, since a row breaks behind it; other characters
            // have to fit.
            if (line[p] != ' ')
                QVERIFY2(at.right() <= right, qPrintable(QString::number(p)));
            // Two neighbours with the same top are on one row. What follows is checked where a new
            // row starts.
            if (at.top() == before.top())
                continue;
            ++rows;
            QCOMPARE(at.left(), ReceivedView::kMargin);
            if (atWords) {
                QCOMPARE(line[p - 1], ' ');
                // The word would not have fitted on the row before.
                qint64 end = p;
                while (end < line.size() && line[end] != ' ')
                    ++end;
                // Adds the width of the whole word, measured from the margin, to the end of the
                // row before. If that row ended at 170, the edge were at 180 and the word took 30,
                // the sum of 200 would show that the break was needed; 175 would mean that it came
                // too early.
                QVERIFY(before.right() + view.characterRect(end - 1).right() -
                            ReceivedView::kMargin >
                        right);
            } else {
                QVERIFY(before.right() + at.width() > right); // the row was full
            }
        }
        // Without this a line that never wrapped would pass, as the checks on row starts would not
        // have run.
        QVERIFY(rows > 2);
    }

    void aLineLongerThanASegmentKeepsItsText()
    {
        ReceivedView &view = shownView();
        // Three full segments and 5 bytes of a fourth, with no line end among them.
        receive(QByteArray(3 * ReceivedHistory::kSegmentBytes + 5, 'w'));
        // The caption, the long line and the empty line behind the final break: segments do not
        // count as lines.
        QCOMPARE(view.history().lineCount(), 3);
        QCOMPARE(view.history().lineLength(1), 3 * ReceivedHistory::kSegmentBytes + 5);
        QTRY_VERIFY(!view.cursorRect().isEmpty());
        // A segment starts a row of its own.
        const qint64 start = view.history().lineStart(1);
        // The second segment may be out of view, since the view followed the bytes to the end, so
        // it is scrolled to before its place is checked.
        view.scrollToPosition(start + ReceivedHistory::kSegmentBytes);
        QCOMPARE(view.characterRect(start + ReceivedHistory::kSegmentBytes).left(),
                 ReceivedView::kMargin);
    }

    void theOperatorTypesDeletesAndClears()
    {
        ReceivedView &view = shownView();
        receive("AB\r");
        // Behind "AB": typing goes there, a line break splits the line.
        view.setCursorPosition(view.history().lineStart(1) + 2);
        // Step by step, with | for the caret: "ABxyz|", Backspace "ABxy|", Left "ABx|y", Delete
        // "ABx|", and Return puts a line break there. The two empty lines are the one Return made
        // and the one that the received carriage return had begun.
        QTest::keyClicks(&view, "xyz");
        QTest::keyClick(&view, Qt::Key_Backspace);
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Delete);
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(view.toPlainText(), QStringLiteral("Received data:\nABx\n\n\n"));
        // Received bytes still go behind the last received line.
        receive("C");
        // C goes to the line the carriage return had begun, not to the caret, which is one line
        // above.
        QCOMPARE(view.toPlainText(), QStringLiteral("Received data:\nABx\n\nC\n"));
        // Select all and delete: an empty pane, whose first byte is its first line.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        // The caption goes as well, and later bytes do not bring it back.
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(view.toPlainText(), QString());
        receive("E");
        QCOMPARE(view.toPlainText(), QStringLiteral("E\n"));
        // Tab moves the focus on rather than typing into the pane.
        QTest::keyClick(&view, Qt::Key_Tab);
        QCOMPARE(view.toPlainText(), QStringLiteral("E\n"));
        // What was received stays as it came.
        QCOMPARE(view.history().received(0, view.history().receivedEnd()), QByteArray("AB\rCE"));
    }

    void selectAllAndCopyGiveThePanesText()
    {
        ReceivedView &view = shownView();
        // Split because C would be read as a digit of the escape. Escape, line feed, 0x85 and 0x7f
        // show as ␛, ␊, ␦ and ␡, while 0xe9 is a printable Latin-1 character and stays é.
        receive("\x1b"
                "C\r\nok\x85\xe9\x7f\r\n");
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        const QString expected = QString::fromUtf8("Received data:\n␛C\n␊ok␦é␡\n␊\n");
        QCOMPARE(view.toPlainText(), expected);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        // Pasting it back gives the same text.
        view.setPlainText({});
        // The signs are pasted as the characters they are, so they must neither be turned back
        // into control bytes nor be replaced a second time.
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(view.toPlainText(), expected);
    }

    void clickingPlacesTheCaretAndDraggingSelects()
    {
        ReceivedView &view = shownView();
        receive("first\rsecond\r");
        const qint64 second = view.history().lineStart(2);
        const QRect s = view.characterRect(second);
        const QRect n = view.characterRect(second + 3);
        // A quarter of the width left of the centre is in the letter's left half, so the caret
        // goes in front of it. The exact centre would leave the side to rounding.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          s.center() - QPoint(s.width() / 4, 0));
        QCOMPARE(view.cursorPosition(), second);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {},
                          s.center() - QPoint(s.width() / 4, 0));
        // The right half of the fourth letter, so the caret lands behind it and the selection runs
        // from s to o: "seco".
        QTest::mouseMove(view.viewport(), n.center() + QPoint(n.width() / 4, 0));
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {},
                            n.center() + QPoint(n.width() / 4, 0));
        QCOMPARE(view.selectedText(), QStringLiteral("seco"));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, s.center());
        QCOMPARE(view.selectedText(), QStringLiteral("second"));
    }

    // A control byte is an inverted box, legible with any font; a character
    // is ink on paper.
    void controlBytesAreDrawnAsBoxes()
    {
        ReceivedView &view = shownView();
        // The l is no hexadecimal digit, so the escape ends before it. It is also a thin letter,
        // which leaves most of its box as paper.
        receive("\x1bl");
        const qint64 esc = view.history().lineStart(1);
        QVERIFY(ByteGlyphs(view.font()).isBox(0x1b));
        QVERIFY(!ByteGlyphs(view.font()).isBox('l'));
        const QImage image = view.viewport()->grab().toImage();
        const QColor ink = view.palette().color(QPalette::Text);
        // The share of dark pixels in a box. Dark is below the middle between the ink's grey and
        // 128: with black ink the limit is (0 + 128) / 2 = 64, so the paler edges of smoothed
        // letters do not count. Both loops include the last row and column, as right() and
        // bottom() lie inside the rectangle.
        const auto inked = [&](const QRect &r) {
            int count = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    count += qGray(image.pixel(x, y)) < (qGray(ink.rgb()) + 128) / 2 ? 1 : 0;
            return double(count) / (r.width() * r.height());
        };
        QVERIFY(view.characterRect(esc).width() > view.characterRect(esc + 1).width());
        QVERIFY2(inked(view.characterRect(esc)) > 0.5, "the box is not inverted");
        QVERIFY(inked(view.characterRect(esc + 1)) < 0.5);
    }

    void screenReadersReadTheText()
    {
        ReceivedView &view = shownView();
        receive("AB\rC\x01");
        // Qt keeps the interface in a cache of its own, so it is not deleted here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().editable);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        const QString expected = QString::fromUtf8("Received data:\nAB\nC␁\n");
        // 15 for the caption line, 3 for "AB" and its break, 2 for C and ␁ and 1 for the final
        // break: 21 characters, with the caret at 20.
        QCOMPARE(text->characterCount(), int(expected.size()));
        QCOMPARE(text->text(0, text->characterCount()), expected);
        QCOMPARE(accessible->text(QAccessible::Value), expected);
        QCOMPARE(text->cursorPosition(), int(expected.size() - 1));
        int start = 0;
        int end = 0;
        // Offset 16 is the B. Its line runs from 15 up to but not including 18, the line break at
        // 17 being part of it.
        QCOMPARE(text->textAtOffset(16, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("AB\n"));
        QCOMPARE(start, 15);
        QCOMPARE(end, 18);
        QCOMPARE(text->textAtOffset(2, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("Received"));
        // Before and after mean the whole neighbouring line, not the rest of the line that holds
        // the offset.
        QCOMPARE(text->textAfterOffset(16, QAccessible::LineBoundary, &start, &end),
                 QString::fromUtf8("C␁\n"));
        QCOMPARE(text->textBeforeOffset(16, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("Received data:\n"));
        // Geometry: the caret's box, and the offset at a point.
        const QRect box = text->characterRect(16);
        QVERIFY(!box.isEmpty());
        // Both calls use screen coordinates, so the box can be handed back as it is. The left half
        // of the character gives its own offset, 16.
        QCOMPARE(text->offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)), 16);
        // Selection and editing.
        view.selectAll();
        QCOMPARE(text->selectionCount(), 1);
        text->selection(0, &start, &end);
        QCOMPARE(end - start, int(expected.size()));
        // An edit through the accessibility interface has to change the pane's text as typing
        // does.
        accessible->editableTextInterface()->insertText(0, QStringLiteral(">"));
        QCOMPARE(view.toPlainText(), QStringLiteral(">") + expected);
    }

    void theContextMenuOffersWhatThePaneDoes()
    {
        ReceivedView &view = shownView();
        // The caller owns the menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        // The empty texts are the separators, so the order and the grouping are checked too.
        QCOMPARE(texts,
                 QStringList({"Copy", "Select All", "Clear", "",
                              QString::fromUtf8("Save received data as…"),
                              QString::fromUtf8("Capture to file…"), QString::fromUtf8("Monitor…"),
                              "", "Reconnect when the device returns"}));
        QVERIFY(!menu->actions()[0]->isEnabled()); // nothing selected
        view.selectAll();
        // A new menu is asked for now that there is a selection, since Copy must be enabled in
        // that one.
        menu.reset(view.createContextMenu());
        QVERIFY(menu->actions()[0]->isEnabled());
    }

    // Save and capture, through the menu, write every byte value exactly as
    // received while the operator types into the pane.
    void saveAndCaptureFromTheMenuAreByteExact()
    {
        const MessageRecorder &messages = *m_messages;
        QTemporaryDir dir;
        ReceivedView &view = shownView();
        // Stands in for the file dialog, which would wait for an operator. It refers to dir, so
        // the view must not ask for a file after this test has ended.
        view.setFileChooser([&dir](ReceivedView::FileQuestion question) {
            return dir.filePath(
                question == ReceivedView::FileQuestion::SaveReceived ? "saved.bin" : "capture.bin");
        });
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        menuAction(menu.get(), QString::fromUtf8("Capture to file…"))->trigger();
        QVERIFY(m_data->isCapturing());
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // Sixteen runs of 16 bytes hold the values 0 to 255 once each. Between them the typing
        // changes text and line breaks around the received bytes, and none of that may reach
        // either file.
        for (qsizetype at = 0; at < all.size(); at += 16) {
            receive(all.mid(at, 16));
            QTest::keyClicks(&view, "typed");
            QTest::keyClick(&view, Qt::Key_Backspace);
            QTest::keyClick(&view, Qt::Key_Home);
            QTest::keyClick(&view, Qt::Key_Return);
        }
        // Made anew, because "Stop capture" is offered while a capture runs and the first menu
        // dates from before it.
        menu.reset(view.createContextMenu());
        menuAction(menu.get(), QString::fromUtf8("Save received data as…"))->trigger();
        // Saved while the capture is still running: the one must not disturb the other.
        QCOMPARE(readFile(dir.filePath("saved.bin")), all);
        menuAction(menu.get(), QStringLiteral("Stop capture"))->trigger();
        QVERIFY(!m_data->isCapturing());
        // Read after the capture has stopped, when its last bytes have to be in the file. It began
        // before the first byte, so it holds them all.
        QCOMPARE(readFile(dir.filePath("capture.bin")), all);
        QVERIFY(messages.messages.empty());

        // A file that cannot be written is said, once.
        view.setFileChooser(
            [](ReceivedView::FileQuestion) { return QStringLiteral("/nonexistent/x"); });
        view.saveReceivedAs();
        view.chooseCaptureFile();
        // One message for the save and one for the capture, neither of them told twice.
        QCOMPARE(messages.messages.size(), size_t(2));
        QCOMPARE(messages.messages[0].caption, std::string("Problem"));
        QVERIFY(messages.messages[0].text.find("/nonexistent/x") != std::string::npos);
        QVERIFY(!m_data->isCapturing());
        // Cancelling a dialog does nothing.
        view.setFileChooser([](ReceivedView::FileQuestion) { return QString(); });
        view.saveReceivedAs();
        view.chooseCaptureFile();
        // An empty name stands for a cancelled dialog, so the count is still the two from above.
        QCOMPARE(messages.messages.size(), size_t(2));
    }

    // A save or capture that fails is told through the owner's presenter, the
    // file's name as it was given, whatever its characters.
    void aFileThatCannotBeWrittenIsToldWithItsName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain name") << QStringLiteral("/nonexistent/x");
        QTest::newRow("latin-1 name kept, not sent as one byte")
            << QString::fromUtf8("/nonexistent/café/x");
        QTest::newRow("name outside latin-1 kept, not turned into ?")
            << QString::fromUtf8("/nonexistent/Отчёт €/данные.bin");
    }
    void aFileThatCannotBeWrittenIsToldWithItsName()
    {
        QFETCH(QString, path);
        ReceivedView &view = shownView();
        // The chooser holds a reference to path, so the calls that use it have to stay within this
        // test.
        view.setFileChooser([&path](ReceivedView::FileQuestion) { return path; });
        view.saveReceivedAs();
        view.chooseCaptureFile();
        QCOMPARE(m_messages->messages.size(), size_t(2));
        // The name as UTF-8, in which é takes two bytes. A message that had gone through Latin-1
        // would not contain it.
        const std::string name = path.toStdString();
        for (const Message &message : m_messages->messages) {
            QCOMPARE(message.kind, MessageKind::Application);
            QCOMPARE(message.caption, std::string("Problem"));
            QVERIFY2(message.text.find(name) != std::string::npos, message.text.c_str());
        }
        // Searching backwards from position 0 can match there and nowhere else, so this asks
        // whether the text starts with these words.
        QVERIFY(m_messages->messages[0].text.rfind("Could not save the received data to ", 0) == 0);
        QVERIFY(m_messages->messages[1].text.rfind("Could not capture to ", 0) == 0);
    }

    void clearEmptiesThePaneAndWhatWasReceived()
    {
        ReceivedView &view = shownView();
        receive("old\r");
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        menuAction(menu.get(), QStringLiteral("Clear"))->trigger();
        QCOMPARE(view.toPlainText(), QString());
        // Clear drops the record of received bytes too, while deleting the text by hand leaves it
        // as it came.
        QCOMPARE(view.history().receivedEnd(), 0);
        QCOMPARE(view.cursorPosition(), 0);
        receive("E");
        QCOMPARE(view.toPlainText(), QStringLiteral("E\n"));
    }

    void theMonitorShowsHexAndTimedLines()
    {
        ReceivedView &view = shownView();
        QCOMPARE(view.monitor(), nullptr); // nothing while closed
        receive("AB\r\n");
        // The length keeps the zero byte, and the later time lets the second line be told from the
        // first.
        receive(QByteArray("C\x1b\0", 3), kNoon + 250);
        view.openMonitor();
        ReceivedMonitor *monitor = view.monitor();
        QVERIFY(monitor);
        QVERIFY(monitor->isWindow());
        // Different smallest and largest sizes mean that the window can be resized.
        QVERIFY(monitor->minimumSize() != monitor->maximumSize());
        // Offset, byte values, then the characters, with a dot for 0D, 0A, 1B and 00. The 28
        // spaces fill the places of the bytes the row does not have yet, so the characters keep
        // their column.
        QCOMPARE(monitor->hexView()->rowText(0), QStringLiteral("00000000  41 42 0D 0A 43 1B 00 ") +
                                                     QString(28, QLatin1Char(' ')) +
                                                     QStringLiteral(" AB..C.."));
        // Formatted in local time like the monitor's rows, so the test holds in any time zone.
        const QString time = QDateTime::fromMSecsSinceEpoch(kNoon).toString("hh:mm:ss.zzz");
        const QString later = QDateTime::fromMSecsSinceEpoch(kNoon + 250).toString("hh:mm:ss.zzz");
        QCOMPARE(monitor->lineView()->rowText(0), time + QStringLiteral("  AB"));
        // The monitor shows the zero byte, which the pane leaves out, and the CR LF before it has
        // ended the line without leaving a ␊.
        QCOMPARE(monitor->lineView()->rowText(1), later + QString::fromUtf8("  C␛␀"));
        // Editing the pane leaves what was received alone.
        view.setPlainText(QStringLiteral("edited"));
        QCOMPARE(monitor->lineView()->rowText(0), time + QStringLiteral("  AB"));
    }

    void theMonitorFollowsUnlessScrolledAway()
    {
        ReceivedView &view = shownView();
        view.openMonitor();
        MonitorView *lines = view.monitor()->lineView();
        // Brings the line view to the front, so that it has its real height when its visible rows
        // are counted.
        view.monitor()->views()->setCurrentWidget(lines);
        QVERIFY(QTest::qWaitForWindowExposed(view.monitor()));
        receive(chipLines(300));
        QVERIFY(lines->isFollowing());
        QCOMPARE(lines->topRow(), lines->rowCount() - lines->visibleRows());
        lines->scrollToRow(10);
        receive(chipLines(10));
        QVERIFY(!lines->isFollowing());
        // Ten more lines have come in, yet the row at the top is still the one scrolled to.
        QCOMPARE(lines->topRow(), 10);
        // The End key goes back to the last row and takes up following again, as the next lines
        // show.
        QTest::keyClick(lines, Qt::Key_End);
        receive(chipLines(10));
        QCOMPARE(lines->topRow(), lines->rowCount() - lines->visibleRows());
    }

    void theMonitorFindsReceivedBytes()
    {
        ReceivedView &view = shownView();
        receive(chipLines(100));
        receive("the NEEDLE here\r\n");
        receive(chipLines(100));
        view.openMonitor();
        ReceivedMonitor *monitor = view.monitor();
        // An offset among the received bytes, the caption not counted: 100 lines of 23 bytes and
        // "the " make 2304.
        const qint64 at = view.history().findReceived("NEEDLE", 0, false, true);
        // In small letters, while the bytes are capitals: the monitor's search takes no notice of
        // case.
        monitor->findBox()->setText(QStringLiteral("needle"));
        QVERIFY(monitor->find());
        QCOMPARE(monitor->currentView()->matchOffset(), at);
        const MonitorView *hex = monitor->hexView();
        // Finding must also scroll the hex view until the row of the match lies within the visible
        // ones, and end its following so that new bytes do not carry it away.
        QVERIFY(hex->topRow() <= hex->rowOfOffset(at));
        QVERIFY(hex->rowOfOffset(at) < hex->topRow() + hex->visibleRows());
        QVERIFY(!hex->isFollowing());
        QVERIFY(monitor->find()); // round again to the only one
        QCOMPARE(monitor->currentView()->matchOffset(), at);
        // CR, LF, t and h. The numbered lines have a digit after their line ends, so these four
        // bytes occur once, two bytes of line end and "the " before the needle.
        monitor->findBox()->setText(QStringLiteral("0d 0a 74 68"));
        monitor->findHex()->setChecked(true);
        QVERIFY(monitor->find());
        QCOMPARE(monitor->currentView()->matchOffset(), at - 6); // "\r\nthe NEEDLE"
        monitor->findBox()->setText(QStringLiteral("absent"));
        // Switched off so that the box is read as characters again and not as byte values.
        monitor->findHex()->setChecked(false);
        QVERIFY(!monitor->find());
    }

    void aClosedMonitorIsGone()
    {
        ReceivedView &view = shownView();
        view.openMonitor();
        QVERIFY(view.monitor());
        view.monitor()->close();
        // The pointer may turn null after close() has returned, once events have been processed,
        // so the check is repeated.
        QTRY_COMPARE(view.monitor(), nullptr);
        // Arrives while no monitor exists. The one opened next has to show it from the history, as
        // a single row, with none for the empty line that follows.
        receive("after\r");
        view.openMonitor();
        QCOMPARE(view.monitor()->lineView()->rowCount(), 1);
    }
};

// Gives a main with a QApplication, which widgets and the clipboard need. The class is declared in
// a source file, so the moc output is included behind it.
QTEST_MAIN(TstReceivedView)
#include "tst_receivedview.moc"
