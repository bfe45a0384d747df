// Pictures made by "font template" and "font from-psf" go through the window's
// font buttons to the real lumaport-sim on a pseudo-terminal, which rebuilds
// each uploaded font as a bitmap: the rebuilt font is the picture's ink.
#include "app/main_window.h"
#include "cli/font/FontTool.h"
#include "support/WindowOnSim.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumaport;
using namespace lumaport::test;

class TstFontToolSim : public QObject
{
    Q_OBJECT
    WindowOnSim m_w;

private slots:
    void initTestCase() { QVERIFY(m_w.start()); }
    void cleanupTestCase()
    {
        const WindowOnSim::End end = m_w.finish();
        QVERIFY(end.shown.empty());
        QVERIFY(end.stopped);
        QCOMPARE(end.violations, QStringList());
    }

    void uploadedAsMade_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("font");
        QTest::newRow("template: guides never reach the chip")
            << QStringList{"template", "-o"} << 1;
        QTest::newRow("from-psf, a console font")
            << QStringList{"from-psf", LUMAPORT_CONSOLE_FONTS "/Lat15-Terminus12x6.psf.gz", "-o"}
            << 3;
    }
    void uploadedAsMade()
    {
        QFETCH(QStringList, command);
        QFETCH(int, font);
        m_w.fontFile = m_w.dir.filePath(QStringLiteral("made%1.bmp").arg(font));
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        QCOMPARE(runFontTool(command << m_w.fontFile, outStream, errStream), 0);

        QTest::mouseClick(m_w.form->FontButtons[font - 1], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.sim->savedFont(font).isEmpty(), kSimTimeoutMs);
        const QImage made(m_w.fontFile);
        QVERIFY(!made.isNull());
        QCOMPARE(firstDifference(made, QImage(m_w.sim->savedFont(font))), QString());
    }
};

QTEST_MAIN(TstFontToolSim)
#include "tst_fonttoolsim.moc"
