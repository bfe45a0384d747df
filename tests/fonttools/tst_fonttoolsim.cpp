// Pictures made by "font template" and "font from-psf" go through the window's
// font buttons to the real lumaport-sim on a pseudo-terminal, which rebuilds
// each uploaded font as a bitmap: the rebuilt font is the picture's ink.
#include "app/main_window.h"
#include "serial/Port.h"
#include "support/MessageRecorder.h"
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

namespace {

constexpr int kSimTimeoutMs = 20000;

// "" when rebuilt is picture's ink in black on white, else the first pixel
// that is not.
QString firstDifference(const QImage &picture, const QImage &rebuilt)
{
    if (rebuilt.size() != QSize(2048, 12))
        return QStringLiteral("size %1x%2").arg(rebuilt.width()).arg(rebuilt.height());
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 2048; ++x) {
            const QRgb expected =
                qRed(picture.pixel(x, y)) == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            if (rebuilt.pixel(x, y) != expected)
                return QStringLiteral("%1,%2").arg(x).arg(y);
        }
    return {};
}

} // namespace

class TstFontToolSim : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_sim;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<TForm1> m_form;
    QString m_fontFile; // what the font file dialog returns

    QString simLog() const
    {
        QFile file(m_dir.filePath(QDir(m_dir.path()).entryList({"*.log"}).value(0)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The path of the bitmap the simulator saved for its count-th upload of
    // font (1..3), or "" while there is none.
    QString rebuilt(int font, int count) const
    {
        const QString saved = QStringLiteral("font      Font%1 image saved as ").arg(font);
        const QStringList lines = simLog().split(u'\n').filter(saved);
        if (lines.size() < count)
            return {};
        const QString line = lines[count - 1];
        return line.mid(line.indexOf(saved) + saved.size()).section(QStringLiteral("  ["), 0, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString pathFile = m_dir.filePath("com1");
        // The simulator's output is not read: the log holds the same lines.
        // Pacing is not what is checked here, so any gap is a gap.
        m_sim.setStandardOutputFile(QProcess::nullDevice());
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(LUMAPORT_SIM_PATH),
                    {"--path-file", pathFile, "--log-dir", m_dir.path(), "--min-gap-ms", "0",
                     "--quiet-ms", "5000"});
        QVERIFY(m_sim.waitForStarted(kSimTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pathFile).size() > 0, kSimTimeoutMs);
        QFile file(pathFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        qputenv("LUMAPORT_COM1", file.readAll().trimmed());

        m_messages = std::make_unique<MessageRecorder>();
        m_form = std::make_unique<TForm1>();
        m_form->setFileChooser([this](const QString &) { return m_fontFile; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanupTestCase()
    {
        m_form.reset();
        ClosePort();
        QVERIFY(m_messages->texts().empty());
        m_messages.reset();
        if (m_sim.state() == QProcess::Running && m_sim.processId() > 0) {
            ::kill(m_sim.processId(), SIGTERM);
            QVERIFY(m_sim.waitForFinished(kSimTimeoutMs));
        }
        QVERIFY(!simLog().contains("VIOLATION"));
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
        m_fontFile = m_dir.filePath(QStringLiteral("made%1.bmp").arg(font));
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        QCOMPARE(runFontTool(command << m_fontFile, outStream, errStream), 0);

        QTest::mouseClick(m_form->FontButtons[font - 1], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt(font, 1).isEmpty(), kSimTimeoutMs);
        const QImage made(m_fontFile);
        QVERIFY(!made.isNull());
        QCOMPARE(firstDifference(made, QImage(rebuilt(font, 1))), QString());
    }
};

QTEST_MAIN(TstFontToolSim)
#include "tst_fonttoolsim.moc"
