// The operator's texts: one for every way an operation can end, byte for byte
// what the window and lumaport-cli have always said.
#include "base/OperatorTexts.h"

#include <QTest>

using namespace lumaport;

// Holds the operator's wording fixed: for each row it casts a number back to an outcome kind, asks
// operatorText for the words and compares them byte by byte, then checks that an empty text and
// the Done kind go together. A further test fixes the caption. Changing a text means changing its
// row here, and the serial port tests repeat several of the texts.
class TstOperatorTexts : public QObject
{
    Q_OBJECT

private slots:
    void everyOutcomeHasItsText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("done tells nothing") << int(Outcome::Kind::Done) << QByteArray();
        // The line break is a line feed followed by a carriage return, in that order, and is part
        // of what is compared.
        QTest::newRow("port absent, busy or not ours")
            << int(Outcome::Kind::PortAbsent)
            << QByteArray("COM port is busy or absent.\n\rTry other port.");
        QTest::newRow("not a terminal") << int(Outcome::Kind::SettingsNotObtained)
                                        << QByteArray("COM parameters not obtained.");
        QTest::newRow("settings refused")
            << int(Outcome::Kind::SettingsNotSet) << QByteArray("COM parameters not set.");
        QTest::newRow("write failed")
            << int(Outcome::Kind::WriteFailed) << QByteArray("Data not send");
        // Shares its words with a failed write: the operator reads the same text, while the kind
        // still tells the two apart.
        QTest::newRow("device gone under a write")
            << int(Outcome::Kind::DeviceGone) << QByteArray("Data not send");
        QTest::newRow("port failed under the reader")
            << int(Outcome::Kind::ReadFailed)
            << QByteArray("Receiving stopped: the COM port failed.");
        QTest::newRow("code string refused")
            << int(Outcome::Kind::Refused)
            << QByteArray("Code string too long: it gives more than 2048 bytes, the most that "
                          "one command can send. Nothing was sent.");
        QTest::newRow("stopped by a signal")
            << int(Outcome::Kind::Interrupted) << QByteArray("stopped by a signal");
    }
    void everyOutcomeHasItsText()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        const std::string_view looked = operatorText(Outcome::Kind(kind));
        // Built from pointer and size, as a string_view need not end in a zero byte. For Done the
        // empty view equals the row's empty array.
        QCOMPARE(QByteArray(looked.data(), qsizetype(looked.size())), text);
        // Every failure has words of its own; only Done is silent.
        QCOMPARE(looked.empty(), Outcome::Kind(kind) == Outcome::Kind::Done);
    }

    void theCaptionOfTheWindowsOwnMessages()
    {
        QCOMPARE(QByteArray(kProblemCaption.data(), qsizetype(kProblemCaption.size())),
                 QByteArray("Problem"));
    }
};

QTEST_GUILESS_MAIN(TstOperatorTexts)
#include "tst_operatortexts.moc"
