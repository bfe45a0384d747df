// Lumaport end to end: the window, offscreen, with COM1 wired to the real
// lumaport-sim program on a pseudo-terminal. What the operator does in the
// window is checked against what the virtual chip decoded, rebuilt and answered.
#include "app/main_window.h"
#include "sim/ChipReplies.h"
#include "support/WindowOnSim.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iterator>
#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// A font picture of random pixels in colours on both sides of the threshold:
// ink is red component zero, however the other components look.
QImage fontSource(int height, quint32 seed)
{
    static const QRgb colours[] = {
        qRgb(255, 255, 255), // ground
        qRgb(0, 0, 0),       // ink
        qRgb(0, 128, 255),   // ink: red is zero
        qRgb(1, 0, 0),       // ground: nearly black, but red is not zero
        qRgb(200, 40, 40),   // ground
    };
    QRandomGenerator random(seed);
    QImage image(2048, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[random.bounded(int(std::size(colours)))]);
    return image;
}

} // namespace

class TstEndToEnd : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowOnSim> m_w;
    // Shorthands into the fixture.
    TForm1 *m_form = nullptr;
    Sim *m_sim = nullptr;
    MessageRecorder *m_messages = nullptr;

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    QPushButton *command(const QString &caption) const { return commandButton(*m_form, caption); }

private slots:
    void init()
    {
        m_w = std::make_unique<WindowOnSim>();
        QVERIFY(m_w->start());
        m_form = m_w->form.get();
        m_sim = m_w->sim.get();
        m_messages = &m_w->messages;
    }
    void cleanup()
    {
        const WindowOnSim::End end = m_w->finish();
        m_w.reset();
        QVERIFY(end.stopped);
        QCOMPARE(end.log.value(end.log.size() - 1), QStringLiteral("lumaport-sim: stopped"));
        QCOMPARE(end.violations, QStringList());
        const auto &shown = end.shown;
        QCOMPARE(shown, std::vector<std::string>());
    }

    void everyCommandButtonAndTheUserStringAreDecoded()
    {
        m_form->Edit1->clear();
        QTest::keyClicks(m_form->Edit1, QStringLiteral("ZQ4800 on the bench"));
        click(m_form->Button23);
        QStringList expected{QStringLiteral("text      \"ZQ4800 on the bench\"")};
        for (auto *button : m_form->Commands) {
            click(button);
            QString line = QStringLiteral("command   ") + button->text();
            if (button->text() == QLatin1String("Set Cursor Position"))
                line += QStringLiteral(" x=3 y=3");
            else if (button->text() == QLatin1String("Set Vertical Position"))
                line += QStringLiteral(" pos=16");
            expected << line;
        }
        QCOMPARE(expected.filter(QStringLiteral("x=")).size(), 1);
        QCOMPARE(expected.filter(QStringLiteral("pos=")).size(), 1);
        const auto decoded = [this] {
            return m_sim->events(QStringLiteral("text")) + m_sim->events(QStringLiteral("command"));
        };
        QTRY_COMPARE_WITH_TIMEOUT(decoded(), expected, kSimTimeoutMs);
    }

    void fontFromBmpIsRebuiltAfterTheThreshold_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("height");
        QTest::newRow("Font1") << 0 << 12;
        // Rows below the twelfth are not part of the font.
        QTest::newRow("Font2, taller picture") << 1 << 19;
        QTest::newRow("Font3") << 2 << 12;
    }
    void fontFromBmpIsRebuiltAfterTheThreshold()
    {
        QFETCH(int, font);
        QFETCH(int, height);
        const QImage source = fontSource(height, quint32(4800 + font));
        m_w->fontFile = m_w->dir.filePath(QStringLiteral("font.bmp"));
        QVERIFY(source.save(m_w->fontFile, "BMP"));
        QCOMPARE(QImage(m_w->fontFile), source); // the file holds the colours as drawn

        click(m_form->FontButtons[font]);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(font + 1).isEmpty(), kSimTimeoutMs);
        QCOMPARE(m_sim->events(QStringLiteral("font      block-number")).size(), 48);
        QCOMPARE(firstDifference(source, QImage(m_sim->savedFont(font + 1))), QString());
    }

    void replyShowsInTheReceivedPane_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("reply");
        QTest::newRow("Get Device ID")
            << "Get Device ID" << QString::fromLatin1(sim::kDeviceIdReply);
        QTest::newRow("Show version info")
            << "Show version info" << QString::fromLatin1(sim::kVersionReply);
    }
    void replyShowsInTheReceivedPane()
    {
        QFETCH(QString, caption);
        QFETCH(QString, reply);
        click(m_form->Button2);
        QVERIFY(!m_form->Button2->isEnabled());
        QVERIFY(command(caption));
        click(command(caption));
        // The answer ends in CR, which closes its line in the pane.
        QVERIFY(reply.endsWith(u'\r'));
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Memo1->toPlainText(),
                                  QStringLiteral("Received data:\n") + reply.chopped(1) +
                                      QStringLiteral("\n\n"),
                                  kSimTimeoutMs);
        click(m_form->Button3);
        QVERIFY(m_form->Button2->isEnabled());
    }
};

QTEST_MAIN(TstEndToEnd)
#include "tst_endtoend.moc"
