// run's --video: which words pair a port with its source, and which source
// a station's port gets, by its name, its device or its by-id name.
#include "program/ProgramOptions.h"
#include "station/FixtureVideo.h"

#include <QTest>

using namespace lumaport::cli;

// Checks the two halves of the option in turn: readVideoOptions() turns the option's values into
// port and description pairs or throws UsageError, and videoFor() picks a description from those
// pairs for a port given as its name and device.
class TstFixtureVideo : public QObject
{
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("description");
        // The text before the first = is "videotestsrc pattern"; it has a space in it, so the
        // whole value stays the description and the port is empty.
        QTest::newRow("a description with a property is no pairing")
            << "videotestsrc pattern=black"
            << ""
            << "videotestsrc pattern=black";
        QTest::newRow("a description alone") << "videotestsrc"
                                             << ""
                                             << "videotestsrc";
        QTest::newRow("a by-id name paired")
            << "usb-FTDI_FT232R_A10K1234-if00-port0=videotestsrc pattern=black"
            << "usb-FTDI_FT232R_A10K1234-if00-port0"
            << "videotestsrc pattern=black";
        // Only the first = splits: the one in width=720 stays in the description.
        QTest::newRow("a device paired") << "/dev/ttyUSB0=videotestsrc ! video/x-raw,width=720"
                                         << "/dev/ttyUSB0"
                                         << "videotestsrc ! video/x-raw,width=720";
        QTest::newRow("caps before the first = are no port")
            << "videotestsrc ! video/x-raw,width=720"
            << ""
            << "videotestsrc ! video/x-raw,width=720";
    }
    void words()
    {
        QFETCH(QString, value);
        QFETCH(QString, port);
        QFETCH(QString, description);
        const std::vector<VideoPairing> pairings = readVideoOptions({value});
        // QCOMPARE leaves the function when it fails, so pairings[0] is not read from an empty
        // list.
        QCOMPARE(pairings.size(), 1u);
        QCOMPARE(pairings[0].port, port);
        QCOMPARE(pairings[0].description, description);
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("error");
        QTest::newRow("a port without a source") << QStringList{"usb-A="} << "--video \"usb-A=\"";
        // The descriptions differ, yet the port alone decides that this is a duplicate.
        QTest::newRow("a port paired twice")
            << QStringList{"usb-A=videotestsrc", "usb-A=videotestsrc pattern=black"}
            << "--video: usb-A is paired twice";
        QTest::newRow("two sources for the one port")
            << QStringList{"videotestsrc", "videotestsrc"} << "--video given twice";
        // The expected text stops after the colon, since what follows is the reason, and refused()
        // compares only the start.
        QTest::newRow("a description GStreamer refuses")
            << QStringList{"usb-A=nosuchsourceelement"} << "--video 'nosuchsourceelement': ";
    }
    void refused()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        try {
            readVideoOptions(values);
            // Reached only when nothing was thrown; without it a value wrongly accepted would pass
            // the test.
            QFAIL("not refused");
        } catch (const lumaport::UsageError &usage) {
            QVERIFY2(QString::fromStdString(usage.what()).startsWith(error), usage.what());
        }
    }

    void aPortsSource()
    {
        const std::vector<VideoPairing> pairings =
            readVideoOptions({"/dev/pts/7=videotestsrc pattern=red", "9=videotestsrc pattern=blue",
                              "usb-B=videotestsrc pattern=green"});
        QCOMPARE(videoFor(pairings, {"/dev/pts/7", "/dev/pts/7"}), "videotestsrc pattern=red");
        // The pairing says just 9, which is neither the name nor the whole device: the last part
        // of /dev/pts/9 has to match it.
        QCOMPARE(videoFor(pairings, {"/dev/pts/9", "/dev/pts/9"}), "videotestsrc pattern=blue");
        QCOMPARE(videoFor(pairings, {"usb-B", "/dev/serial/by-id/usb-B"}),
                 "videotestsrc pattern=green");
        // Each pairing names some other port, so the result is empty rather than a neighbour's
        // source.
        QCOMPARE(videoFor(pairings, {"/dev/pts/8", "/dev/pts/8"}), "");
        // The one source of a run on one port is any port's.
        QCOMPARE(videoFor(readVideoOptions({"videotestsrc"}), {"COM1", "/dev/ttyS0"}),
                 "videotestsrc");
    }
};

QTEST_GUILESS_MAIN(TstFixtureVideo)
#include "tst_fixturevideo.moc"
