/*
 * Checks how the window title is derived from the executable's path, that the desktop entry
 * carries the window class, and how the about line is stored and restored. The title test is
 * table-driven: title_data() fills the rows and title() runs once per row. The scrambling tests
 * take their own copy from storedAboutLine() and hand it to unscrambleAboutLine(), which changes
 * the string in place.
 */
#include "app/AboutText.h"
#include "app/AppTitle.h"

#include <QFile>
#include <QTest>

using namespace lumaport;

class TstAppTitle : public QObject
{
    Q_OBJECT
private slots:
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows executable") << "C:\\Tools\\Lumaport.exe"
                                            << "Lumaport";
        QTest::newRow("upper case folded after the first") << "C:\\LUMAPORT.EXE"
                                                           << "Lumaport";
        QTest::newRow("linux executable keeps its first letter") << "/usr/bin/lumaport"
                                                                 << "lumaport";
        // The directory goes before the cut, so the period in "./" does not count: "Luma.port.bin"
        // ends at its first period and leaves "Luma".
        QTest::newRow("cut at the first period") << "./Luma.port.bin"
                                                 << "Luma";
        QTest::newRow("no directory") << "LumaPort"
                                      << "Lumaport";
        QTest::newRow("dot file gives empty title") << "/opt/.hidden"
                                                    << "";
        QTest::newRow("empty path") << ""
                                    << "";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(applicationTitleFromPath(path.toStdString())), title);
    }

    // Docks pair a window with its desktop entry by the window's class.
    void desktopEntryNamesTheWindowsClass()
    {
        QFile entry(QStringLiteral(LUMAPORT_DESKTOP_FILE));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        // The entry is compared by whole lines, so a longer value or a trailing space after the
        // class fails.
        const QByteArrayList lines = entry.readAll().split('\n');
        QVERIFY(lines.contains(QByteArray("StartupWMClass=") + kWindowClass));
    }

    void aboutLineIsStoredScrambled()
    {
        std::string line = storedAboutLine();
        QVERIFY(line.find("Lumaport") == std::string::npos);
        QVERIFY(line.find(LUMAPORT_VERSION) == std::string::npos);
        unscrambleAboutLine(line);
        // The name and the version the program was built as.
        QVERIFY(line.rfind("Lumaport " LUMAPORT_VERSION ": ", 0) == 0);
        QVERIFY(line.find("ZQ4800") != std::string::npos);
    }
    void unscrambleTakesPairsAndKeepsAnOddLast()
    {
        // Three characters make one pair and one left over: the pair becomes "Lu", the third stays
        // as stored.
        std::string odd = storedAboutLine().substr(0, 3);
        unscrambleAboutLine(odd);
        QCOMPARE(odd.substr(0, 2), std::string("Lu"));
        QCOMPARE(odd[2], storedAboutLine()[2]);
    }
};

QTEST_GUILESS_MAIN(TstAppTitle)
#include "tst_apptitle.moc"
