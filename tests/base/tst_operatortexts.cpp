// The operator's texts as a table: every way an operation can end has words,
// only Done is silent, and no two ways read alike but the one pair meant to.
// The words themselves are pinned where the window and lumaport-cli show
// them (tst_port, tst_mainwindow, tst_clionpty, tst_clireconnect); the two
// that no test of a face can bring about are pinned here.
#include "base/OperatorTexts.h"

#include <QTest>

using namespace lumaport;

namespace {

constexpr int kKinds = int(Outcome::Kind::Interrupted) + 1;

QByteArray textOf(Outcome::Kind kind)
{
    const std::string_view text = operatorText(kind);
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

class TstOperatorTexts : public QObject
{
    Q_OBJECT

private slots:
    void onlyDoneIsSilent()
    {
        for (int kind = 0; kind < kKinds; ++kind)
            QVERIFY2(textOf(Outcome::Kind(kind)).isEmpty() == (kind == int(Outcome::Kind::Done)),
                     qPrintable(QStringLiteral("kind %1").arg(kind)));
    }

    // The operator tells one failure from another by its words; a device that
    // went away under a write is told as any failed write.
    void noTwoFailuresReadAlike()
    {
        for (int one = 0; one < kKinds; ++one)
            for (int other = one + 1; other < kKinds; ++other) {
                const bool meantAlike = one == int(Outcome::Kind::WriteFailed) &&
                                        other == int(Outcome::Kind::DeviceGone);
                QVERIFY2((textOf(Outcome::Kind(one)) == textOf(Outcome::Kind(other))) == meantAlike,
                         qPrintable(QStringLiteral("kinds %1 and %2").arg(one).arg(other)));
            }
    }

    // A driver that refuses 9600 8N1, and a signal between two writes: no
    // pseudo-terminal refuses the one, and no face's test reads the other.
    void textsNoFaceTestBringsAbout_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("settings refused")
            << int(Outcome::Kind::SettingsNotSet) << QByteArray("COM parameters not set.");
        QTest::newRow("stopped by a signal")
            << int(Outcome::Kind::Interrupted) << QByteArray("stopped by a signal");
    }
    void textsNoFaceTestBringsAbout()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        QCOMPARE(textOf(Outcome::Kind(kind)), text);
    }
};

QTEST_GUILESS_MAIN(TstOperatorTexts)
#include "tst_operatortexts.moc"
