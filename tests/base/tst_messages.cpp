// The command line's presenter: the message, then the system's reason as the
// line "<program>: <reason>", as lumaport-cli and the window have always put
// it on stderr.
#include "base/Messages.h"
#include "support/StderrCapture.h"

#include <QTest>

using namespace lumaport;
using namespace lumaport::test;

// Puts one fixed message through StderrPresenter for each data row, varying only the reason, and
// compares what reaches stderr with the row's exact bytes.
class TstMessages : public QObject
{
    Q_OBJECT

private slots:
    void stderrPresenterGivesTheTextThenTheReason_data()
    {
        // Both columns are bytes, not QString: decoding would replace \xff\xfe, and the last row
        // could no longer show that they pass unchanged.
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("no reason: the text alone")
            << QByteArray() << QByteArray("COM port is busy or absent.\nTry other port.\n");
        QTest::newRow("the reason after it")
            << QByteArray("open /dev/ttyUSB0: Permission denied")
            << QByteArray("COM port is busy or absent.\nTry other port.\n"
                          "lumaport-cli: open /dev/ttyUSB0: Permission denied\n");
        QTest::newRow("a reason that is not UTF-8, byte for byte")
            << QByteArray("open /dev/tty\xff\xfe: No such file or directory")
            << QByteArray("COM port is busy or absent.\nTry other port.\n"
                          "lumaport-cli: open /dev/tty\xff\xfe: No such file or directory\n");
    }
    void stderrPresenterGivesTheTextThenTheReason()
    {
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, lines);
        // The text breaks its line with \n\r, while each row expects a plain \n there and another
        // at the end.
        Message message =
            applicationMessage("COM port is busy or absent.\n\rTry other port.", "Problem");
        message.reason = reason.toStdString();
        // Set even when the reason is empty, so the first row also proves that a program name
        // alone adds no line.
        message.program = "lumaport-cli";
        StderrCapture captured;
        StderrPresenter().present(message);
        QCOMPARE(captured.take(), lines);
    }
};

QTEST_GUILESS_MAIN(TstMessages)
#include "tst_messages.moc"
