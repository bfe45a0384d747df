// Pictures made by "font template" and "font from-psf" go through the window's
// font buttons to the real lumaport-sim on a pseudo-terminal, which rebuilds
// each uploaded font as a bitmap: the rebuilt font is the picture's ink.
#include "app/main_window.h"
#include "serial/Port.h"
#include "support/MessageRecorder.h"
#include "support/SimProcess.h"
#include "tools/fonttools/FontTool.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumaport;
using namespace lumaport::test;

// Each row makes a bitmap in-process with a font command, clicks a font button on a real form and
// compares what the simulator saved with the bitmap. Setup starts one simulator for all rows,
// waits for its port path and puts that path in the environment before the form is built. Cleanup
// then checks the messages and protocol violations gathered over the whole run.
class TstFontToolSim : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Sim> m_sim;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TForm1> m_form;
    QString m_fontFile; // what the font file dialog returns

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sim = std::make_unique<Sim>(m_dir.path());
        QVERIFY(m_sim->started());
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->path().isEmpty(), kSimTimeoutMs);
        qputenv("LUMAPORT_COM1", m_sim->path().toLocal8Bit());

        m_messages = std::make_unique<MessageRecorder>();
        m_form = std::make_unique<TForm1>();
        // The lambda reads m_fontFile when it is called, so one chooser serves both rows: a row
        // only has to set the field before its click.
        m_form->setFileChooser([this](const QString &) { return m_fontFile; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanupTestCase()
    {
        // The form goes before the port and the simulator, and the recorder outlives both form and
        // port, so a message raised while closing still fails the run.
        m_form.reset();
        ClosePort();
        QVERIFY(m_messages->texts().empty());
        m_messages.reset();
        QVERIFY(m_sim->stop());
        QCOMPARE(m_sim->events(QStringLiteral("VIOLATION")), QStringList());
    }

    void uploadedAsMade_data()
    {
        QTest::addColumn<QStringList>("command");
        // The rows need different font numbers. The simulator lives on between them, so with a
        // repeated number the wait for a saved font would be met at once by the earlier row's
        // file.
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
        m_fontFile = m_dir.filePath(QStringLiteral("made%1.bmp").arg(font));
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        QCOMPARE(runFontTool(command << m_fontFile, outStream, errStream), 0);

        // Fonts count from 1 and the buttons from 0: font 3 is FontButtons[2].
        QTest::mouseClick(m_form->FontButtons[font - 1], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->savedFont(font).isEmpty(), kSimTimeoutMs);
        const QImage made(m_fontFile);
        QVERIFY(!made.isNull());
        QCOMPARE(firstDifference(made, QImage(m_sim->savedFont(font))), QString());
    }
};

QTEST_MAIN(TstFontToolSim)
#include "tst_fonttoolsim.moc"
