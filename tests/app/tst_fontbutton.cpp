// The font buttons in the window, with a pseudo-terminal as COM1.
#include "app/main_window.h"
#include "support/MessageRecorder.h"
#include "support/PtyPair.h"
#include "support/WindowHelpers.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace lumaport;
using namespace lumaport::test;

namespace {

// Records the caption a button shows each time it is painted.
class CaptionWatch : public QObject
{
public:
    explicit CaptionWatch(QPushButton *button) : m_button(button)
    {
        // The button holds the filter without owning it, and Qt drops a filter object that is
        // destroyed, so a watch local to one test may go before its button does.
        button->installEventFilter(this);
    }
    QStringList painted;
    // Runs at each paint, with the caption painted.
    std::function<void(const QString &)> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // A filter sees the event before the button does, so this is the caption about to be
            // drawn. Repaints with an unchanged caption add it again, which is why the tests ask
            // whether the list contains a caption and not how long it is.
            painted << m_button->text();
            if (onPaint)
                onPaint(m_button->text());
        }
        // Returning true would swallow the event and leave the button undrawn.
        return false;
    }

private:
    QPushButton *m_button;
};

} // namespace

class TstFontButton : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<WindowOnPty> m_w;
    // Left empty, it makes the chooser answer as a cancelled dialog does.
    QString m_nextFile;
    QStringList m_offered; // what the dialog was pre-filled with

    // Saves a white picture with one black pixel at (515, 2) when it is large enough to hold it.
    // The directory lasts as long as the test object, so a later call with the same name replaces
    // the earlier file.
    QString picture(const char *name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (width > 515 && height > 2)
            image.setPixel(515, 2, qRgb(0, 0, 0));
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        image.save(path, "BMP");
        return path;
    }
    // The click is delivered directly: it returns when the button's handler has run, so a test can
    // look at messages and captions on the next line.
    void click(int font) { QTest::mouseClick(m_w->form->FontButtons[font], Qt::LeftButton); }
    // The window's file dialog answers with m_nextFile and records the file
    // it was offered.
    void chooseFilesFromTheTest()
    {
        m_w->form->setFileChooser([this](const QString &previous) {
            m_offered << previous;
            return m_nextFile;
        });
    }

private slots:
    void init()
    {
        // Made anew for every test and data row, so message counts start from zero.
        m_w = std::make_unique<WindowOnPty>();
        m_offered.clear();
        chooseFilesFromTheTest();
    }
    void cleanup() { m_w.reset(); }

    void uploadShowsProgressAndRestoresTheCaption()
    {
        m_w->form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w->form.get()));
        m_nextFile = picture("font.bmp", 2048, 12);
        CaptionWatch watch(m_w->form->FontButtons[1]);
        click(1);
        // A font is 48 blocks of 71 bytes, 3408 in all, whatever the height of the picture beyond
        // the required 12 rows.
        const QByteArray stream = m_w->chip.readExactly(48 * 71);
        QCOMPARE(stream.size(), 48 * 71);
        QCOMPARE(stream.left(2), QByteArray("\x1b\x40"));
        // The last four bytes of a block start at 67. They end in 30 30 for block 0 and in 5f 5f
        // for block 47, as 0x30 + 47 = 0x5f.
        QCOMPARE(stream.mid(67, 4), QByteArray::fromHex("1b233030"));
        QCOMPARE(stream.right(4), QByteArray::fromHex("1b235f5f"));
        // Block 9 of the font (row 2, quarter 1) carries the pixel at x = 515.
        QCOMPARE(quint8(stream.at(9 * 71 + 2)), quint8(0x10));
        QVERIFY(watch.painted.contains(QStringLiteral("0%")));
        // The percentage is cut, not rounded: 47 * 100 / 48 is 97.9, and the last block shows 97%.
        QVERIFY(watch.painted.contains(QStringLiteral("97%")));
        QCOMPARE(m_w->form->FontButtons[1]->text(), QStringLiteral("Load Font2.."));
        QVERIFY(!m_w->form->session().portOpen());
        QVERIFY(m_w->messages.messages.empty());
        QCOMPARE(m_w->form->heldPicture().width(), 2048);

        // The dialog offers the file chosen last time.
        m_nextFile.clear();
        // An empty answer cancels this second dialog, so only what it was offered matters. Another
        // button is used on purpose: the remembered file is shared by the font buttons.
        click(0);
        QCOMPARE(m_offered, QStringList({QString(), m_dir.filePath("font.bmp")}));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << "" << -1 << "";
        QTest::newRow("unknown extension")
            << "font.png" << int(MessageKind::Error) << "Unknown picture file extension (.png).";
        QTest::newRow("missing file")
            << "missing.bmp" << int(MessageKind::Error) << "Cannot open file %1/missing.bmp.";
        QTest::newRow("2047 wide") << "narrow.bmp" << int(MessageKind::Plain)
                                   << "File unproper format.\nHorizontal size should be 2048.";
        QTest::newRow("11 high") << "low.bmp" << int(MessageKind::Plain)
                                 << "File unproper format. Vertical size should be 12 or more.";
        // The window's own words, where the font editor and font check say more.
        QTest::newRow("empty file") << "empty.bmp" << int(MessageKind::Plain)
                                    << "File unproper format.\nHorizontal size should be 2048.";
        QTest::newRow("truncated pixels")
            << "cut.bmp" << int(MessageKind::Error) << "Stream read error.";
        QTest::newRow("short text named .bmp")
            << "short.bmp" << int(MessageKind::Error) << "Stream read error.";
        QTest::newRow("text named .bmp")
            << "text.bmp" << int(MessageKind::Error) << "Bitmap image is not valid.";
    }
    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, message);
        picture("narrow.bmp", 2047, 12);
        picture("low.bmp", 2048, 11);
        picture("font.bmp", 2048, 12);
        auto write = [this](const char *name, const QByteArray &bytes) {
            QFile out(m_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        };
        QFile whole(m_dir.filePath(QStringLiteral("font.bmp")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        write("cut.bmp", whole.readAll().chopped(100));
        write("empty.bmp", QByteArray());
        write("short.bmp", "hello\n");
        write("text.bmp", "not a picture at all\n");
        m_nextFile = file.isEmpty() ? QString() : m_dir.filePath(file);
        click(2);
        QCOMPARE(m_w->chip.readAvailable(50), QByteArray());
        QVERIFY(!m_w->form->session().portOpen());
        if (kind < 0) {
            QVERIFY(m_w->messages.messages.empty());
            return;
        }
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(int(m_w->messages.messages[0].kind), kind);
        QCOMPARE(QString::fromStdString(m_w->messages.messages[0].text), message.arg(m_dir.path()));
        QCOMPARE(m_w->form->FontButtons[2]->text(), QStringLiteral("Load Font3.."));
    }

    void aFailedLoadKeepsTheHeldPictureAndTheWindowWorks()
    {
        // A height of 20 tells this picture from the usual one of 12 rows when the held picture is
        // checked below.
        m_nextFile = picture("font.bmp", 2048, 20);
        click(0);
        QCOMPARE(m_w->chip.readExactly(48 * 71).size(), 48 * 71);
        m_nextFile = m_dir.filePath("missing.bmp");
        click(0);
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(m_w->form->heldPicture().height(), 20);
        // The window goes on: a command still goes out.
        QTest::mouseClick(m_w->form->Commands[0], Qt::LeftButton);
        QCOMPARE(m_w->chip.readExactly(2), QByteArray::fromHex("1b43"));
    }

    // The adapter is pulled out mid-upload: one "Data not send" that says how
    // far the font got, not one for every packet left, nor a second box from
    // the receiver that finds the same device gone; the caption comes back
    // and the window is idle.
    void deviceVanishingMidUploadIsToldOnce_data()
    {
        QTest::addColumn<bool>("receiving");
        QTest::newRow("receiver idle") << false;
        QTest::newRow("receiving, the reader finds it gone too") << true;
    }
    void deviceVanishingMidUploadIsToldOnce()
    {
        QFETCH(bool, receiving);
        // The device is closed from a paint of the button, so the window has to be on screen for
        // the upload to reach that point.
        m_w->form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w->form.get()));
        if (receiving) {
            QTest::mouseClick(m_w->form->Button2, Qt::LeftButton);
            QVERIFY(m_w->form->session().Receiving());
        }
        m_nextFile = picture("font.bmp", 2048, 12);
        CaptionWatch watch(m_w->form->FontButtons[0]);
        // Runs inside the upload, while click(0) has not yet returned. 4% is 2 * 100 / 48 cut to a
        // whole number; the message then counts 3 blocks as sent, and the next caption, 6% for 3 *
        // 100 / 48, must not appear.
        watch.onPaint = [&](const QString &caption) {
            if (caption == QStringLiteral("4%"))
                m_w->chip.closeMaster();
        };
        click(0);
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        const QString told = QString::fromStdString(m_w->messages.messages[0].text);
        // The system's own error text stands between the path and the count, so only the start and
        // the end are compared.
        QVERIFY2(told.startsWith(QStringLiteral("Data not send\nwrite ") +
                                 QString::fromStdString(m_w->chip.slavePath())),
                 qPrintable(told));
        QVERIFY2(told.endsWith(QStringLiteral("; font 1 is incomplete: 3 of 48 blocks sent")),
                 qPrintable(told));
        QVERIFY(!watch.painted.contains(QStringLiteral("6%")));
        QCOMPARE(m_w->form->FontButtons[0]->text(), QStringLiteral("Load Font1.."));
        QVERIFY(!m_w->form->session().portOpen());
        QVERIFY(m_w->form->Button2->isEnabled());
        QVERIFY(!m_w->form->Button3->isEnabled());
        QVERIFY(!m_w->form->session().Receiving());
        // What the reader has to say about it has been heard by now.
        QTRY_COMPARE(m_w->readers.inLoop(), 0);
        // Delivers whatever the finished reader left queued; without it a second message could
        // come too late to be counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        // The window goes on: the about message still comes.
        QTest::mouseClick(m_w->form->Button1, Qt::LeftButton);
        QCOMPARE(m_w->messages.messages.size(), size_t(2));
    }

    void absentPortSendsNothing()
    {
        // The new window replaces the one from init and reports to the same recorder. It knows
        // nothing of the chooser set on the old one, so that is set again.
        m_w->form = windowOn("/nonexistent/ttyS5", m_w->messages);
        chooseFilesFromTheTest();
        m_nextFile = picture("font.bmp", 2048, 12);
        click(0);
        QCOMPARE(m_w->messages.messages.size(), size_t(1));
        QCOMPARE(m_w->messages.messages[0].caption, std::string("Problem"));
        QCOMPARE(m_w->form->FontButtons[0]->text(), QStringLiteral("Load Font1.."));
    }
};

QTEST_MAIN(TstFontButton)
#include "tst_fontbutton.moc"
