// The virtual chip's screen end to end: the window, offscreen, drives the real
// lumaport-sim started with --screen, and the PNG it keeps shows what the
// operator sent, drawn as "font preview --text" draws it.
#include "app/main_window.h"
#include "chip/ChipFont.h"
#include "chip/FontPicture.h"
#include "screen/ChipScreen.h"
#include "screen/ScreenImage.h"
#include "support/Pixels.h"
#include "support/WindowOnSim.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {

constexpr int kTimeoutMs = kSimTimeoutMs;

// A font picture of random ink, in colours on both sides of the ink rule.
QImage fontSource(quint32 seed)
{
    static const QRgb colours[] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 90, 255),
                                   qRgb(1, 0, 0)};
    QRandomGenerator random(seed);
    QImage image(2048, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 2048; ++x)
            image.setPixel(x, y, colours[random.bounded(4)]);
    return image;
}

} // namespace

class TstScreenEndToEnd : public QObject
{
    Q_OBJECT
    WindowOnSim m_w;
    TForm1 *m_form = nullptr;

    QString file(const QString &name) const { return m_w.dir.filePath(name); }
    QString screenPng() const { return file(QStringLiteral("screen.png")); }
    QImage screen() const
    {
        return QImage(screenPng(), "PNG").convertToFormat(QImage::Format_RGB32);
    }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    void clickCommand(const QString &caption)
    {
        QPushButton *button = commandButton(*m_form, caption);
        QVERIFY2(button, qPrintable(caption));
        click(button);
    }
    void setText(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    bool uploaded(int font) const { return !m_w.sim->savedFont(font).isEmpty(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_w.start({QStringLiteral("--screen"), screenPng()}));
        m_form = m_w.form.get();
    }
    void cleanupTestCase()
    {
        const WindowOnSim::End end = m_w.finish();
        QVERIFY(end.stopped);
        QCOMPARE(end.violations, QStringList());
        QCOMPARE(end.shown, std::vector<std::string>());
    }

    void textSentFromTheWindowShowsInTheUploadedFont()
    {
        // Something on the screen for Clear Screen to take away.
        setText(m_form->Edit1, QStringLiteral("OLD TEXT"));
        click(m_form->Button23);
        clickCommand(QStringLiteral("Clear Screen"));

        const QImage source = fontSource(2100);
        m_w.fontFile = file(QStringLiteral("font2.bmp"));
        QVERIFY(source.save(m_w.fontFile, "BMP"));
        click(m_form->FontButtons[1]);
        QTRY_VERIFY_WITH_TIMEOUT(uploaded(2), kTimeoutMs);

        clickCommand(QStringLiteral("Select Font2"));
        setText(m_form->Edit21, QStringLiteral("4"));
        setText(m_form->Edit22, QStringLiteral("2"));
        clickCommand(QStringLiteral("Set Cursor Position"));
        setText(m_form->Edit1, QStringLiteral("HELLO 123"));
        click(m_form->Button23);

        // Where the cells sit on a PAL screen at the default scale and
        // position; what the text looks like is "font preview --text"'s line.
        const sim::ScreenLayout layout(sim::ChipScreen(), sim::kDefaultScreenScale);
        const QRect text(layout.cell(4, 2).topLeft(), layout.cell(12, 2).bottomRight());
        const QImage expected =
            renderGlyphLine(ChipFont::fromPicture(FontPicture::fromImage(source)), "HELLO 123",
                            sim::kDefaultScreenScale);
        QTRY_COMPARE_WITH_TIMEOUT(screen().copy(text), expected, kTimeoutMs);

        const QImage shown = screen();
        QCOMPARE(shown.size(), layout.imageSize());
        // Cleared: the old text's cells show ground, and so does the cell
        // before the new text.
        const QRect old(layout.cell(0, 0).topLeft(), layout.cell(7, 0).bottomRight());
        QCOMPARE(firstPixelNot(shown, old, kChipColours.ground), QString());
        QCOMPARE(firstPixelNot(shown, layout.cell(3, 2), kChipColours.ground), QString());
        // The cursor waits after the text, an underline on an empty cell.
        const QRect after = layout.cell(13, 2);
        QCOMPARE(shown.pixel(after.left(), after.bottom()), kChipColours.ink);
        QCOMPARE(shown.pixel(after.left(), after.top()), kChipColours.ground);

        // The text is in the uploaded font, not in Font1, which is still blank.
        QVERIFY(firstPixelNot(shown, text, kChipColours.ground) != QString());
    }
};

QTEST_MAIN(TstScreenEndToEnd)
#include "tst_screenendtoend.moc"
