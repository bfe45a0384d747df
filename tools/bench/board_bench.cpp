// The live board (lumaport-cli results board) in headless Chromium, fed
// straight from this program through a mosquitto with a websockets listener
// (no stations: it publishes the statuses and records a station would):
//
// 1. a board's end to its tile: each board's result status carries the time
//    it was published; a script the benchmark adds to the page notes, at the
//    first frame after a tile took that result, how long it took; median and
//    p99 over --boards boards on 8 fixtures (goal: p99 at most 500 ms);
// 2. a line of --fixtures fixtures (64) at --rate boards a second (20) for
//    --seconds (60): the same lag in each tenth of the run (no growing lag),
//    and the page's JS heap after a garbage collection at each tenth, the
//    last against the first (goal: within 10 %).
//
// It prints figures; it never fails on them.
#include "BenchSupport.h"
#include "support/MosquittoServer.h"
#include "support/WebDriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <mosquitto.h>

#include <cstdio>
#include <cstring>

using namespace lumaport;

namespace {

// Notes, for every tile that takes a board's result, the time from the
// status's own time (when this program published it) to the next frame.
const char *kLagProbe = R"(
window.__lags = [];
var pending = [];
new MutationObserver(function (changes) {
  changes.forEach(function (change) {
    var tile = change.target;
    var state = tile.dataset && tile.dataset.state;
    if (state !== 'passed' && state !== 'failed') return;
    if (tile.dataset.noted === tile.dataset.time) return;
    tile.dataset.noted = tile.dataset.time;
    pending.push(Number(tile.dataset.time));
  });
  if (pending.length === 1)
    requestAnimationFrame(function () {
      var now = Date.now();
      pending.forEach(function (time) { window.__lags.push(now - time); });
      pending = [];
    });
}).observe(document.getElementById('stations'),
           {subtree: true, attributes: true, attributeFilter: ['data-state']});
return true;
)";

// The defaults of the command line's options; screenshot stays empty when no picture is wanted.
struct Options
{
    int boards = 400;
    int fixtures = 64;
    int rate = 20;
    int seconds = 60;
    QString screenshot;
};

// Owns one connection to the broker, served by libmosquitto's own network thread, so that
// publish() can be called from the main thread without running a loop there. Check ok() before
// publishing.
class Publisher
{
public:
    explicit Publisher(quint16 port)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, nullptr);
        m_ok = m_mosq && mosquitto_connect(m_mosq, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
               mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS;
    }
    ~Publisher()
    {
        if (m_mosq) {
            // The disconnect comes first because loop_stop without force waits for the network
            // thread, which ends once the client has disconnected. Only then can the client be
            // destroyed.
            mosquitto_disconnect(m_mosq);
            mosquitto_loop_stop(m_mosq, false);
            mosquitto_destroy(m_mosq);
        }
        mosquitto_lib_cleanup();
    }
    bool ok() const { return m_ok; }
    // Sends at QoS 1. A retained message is kept by the broker as its topic's last word and given
    // to a page that subscribes later; one that is not retained reaches current subscribers only.
    void publish(const QString &topic, const QJsonObject &payload, bool retain)
    {
        const QByteArray bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
        mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(bytes.size()),
                          bytes.constData(), 1, retain);
    }

private:
    mosquitto *m_mosq = nullptr;
    bool m_ok = false;
};

// One board of a fixture, as a station publishes it: testing at line 1,
// then at line 2, the record, the result; every twentieth fails line 2's
// measurement.
class Line
{
public:
    Line(Publisher &publisher, int stations, int fixturesEach)
        : m_publisher(publisher), m_stations(stations), m_fixturesEach(fixturesEach)
    {
        // The stations' statuses are retained, so a page opened after this constructor still
        // learns that they are online.
        for (int s = 0; s < stations; ++s)
            m_publisher.publish(QStringLiteral("line/st-%1/status").arg(s + 1),
                                {{"state", "online"}, {"time", now()}}, true);
    }
    // Wall-clock milliseconds since the epoch, as Date.now() gives in the page on this same
    // machine; the probe's subtraction depends on that.
    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
    int fixtures() const { return m_stations * m_fixturesEach; }

    // Publishes two retained statuses back to back under one board id. The serial number moves on
    // only in end(), so the id here is the one that the following end() of this fixture uses.
    void begin(int fixture)
    {
        const QString board = boardId(fixture);
        m_publisher.publish(
            topic(fixture) + "/status",
            {{"state", "testing"}, {"line", 1}, {"boardId", board}, {"time", now()}}, true);
        m_publisher.publish(
            topic(fixture) + "/status",
            {{"state", "testing"}, {"line", 2}, {"boardId", board}, {"time", now()}}, true);
    }
    // Publishes the record, the result and then idle, in that order. Together with begin() that
    // makes five messages a board, the figure the rate printed by main counts on.
    void end(int fixture)
    {
        // Counted over the whole line, not per fixture: boards 20, 40, 60 and so on fail, with a
        // reply of 61 ms against the maximum of 50.
        const bool failed = ++m_ended % 20 == 0;
        const QString board = boardId(fixture);
        // Read once, so that the record's start and end are exactly 1800 ms apart. The result
        // status below takes a fresh time instead, because the lag is counted from its own
        // publishing.
        const qint64 ended = now();
        const QJsonObject measurement{
            {"name", "reply_ms"},
            {"value", failed ? 61 : 12},
            {"units", "ms"},
            {"outcome", failed ? "fail" : "pass"},
            {"reason", failed ? "reply_ms 61 ms is above the maximum 50 ms" : ""}};
        QJsonObject record{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"seq", m_ended},
            {"station", station(fixture)},
            {"fixture",
             QStringLiteral("/dev/serial/by-id/usb-jig-%1").arg(fixture % m_fixturesEach)},
            {"boardId", board},
            {"sequence", "board.seq"},
            {"startedMs", ended - 1800},
            {"endedMs", ended},
            {"result", failed ? "failed" : "passed"},
            {"status", failed ? 1 : 0},
            {"steps",
             QJsonArray{
                 QJsonObject{{"line", 1},
                             {"step", "send \"get device id\" --until \"\\r\" --names-board"},
                             {"outcome", "passed"},
                             {"ms", 40},
                             {"reply", board + "\r"}},
                 QJsonObject{{"line", 2},
                             {"step", "send \"get device id\" --measure reply_ms --max 50"},
                             {"outcome", failed ? "failed" : "passed"},
                             {"reason", failed ? measurement.value("reason").toString() : ""},
                             {"ms", failed ? 61 : 12},
                             {"measurements", QJsonArray{measurement}}}}}};
        // The failing line, step and reason are copied to the top of the record, and a passed
        // board's record lacks these keys altogether.
        if (failed) {
            record.insert("failedLine", 2);
            record.insert("failedStep", "send \"get device id\" --measure reply_ms --max 50");
            record.insert("reason", measurement.value("reason"));
        }
        m_publisher.publish(topic(fixture) + "/record", record, false);
        m_publisher.publish(
            topic(fixture) + "/status",
            {{"state", failed ? "failed" : "passed"}, {"boardId", board}, {"time", now()}}, true);
        // Idle follows at once and replaces the result as the retained status, so a page opened
        // later does not take an old result for a new one.
        m_publisher.publish(topic(fixture) + "/status", {{"state", "idle"}, {"time", now()}}, true);
        // Moved on last, so the fixture's next begin() names a new board.
        ++m_serial[fixture];
    }

private:
    // Fixtures are numbered from 0 across the line and stations from 1: with eight fixtures each,
    // fixture 9 is on st-2 as its usb-jig-1.
    QString station(int fixture) const
    {
        return QStringLiteral("st-%1").arg(fixture / m_fixturesEach + 1);
    }
    QString topic(int fixture) const
    {
        return QStringLiteral("line/%1/usb-jig-%2")
            .arg(station(fixture))
            .arg(fixture % m_fixturesEach);
    }
    // Fixture 3 with serial 12 gives SN03-000012. A fixture not seen before gets serial 0 from the
    // map, which is also why this method is not const.
    QString boardId(int fixture)
    {
        return QStringLiteral("SN%1-%2")
            .arg(fixture, 2, 10, QChar(u'0'))
            .arg(m_serial[fixture], 6, 10, QChar(u'0'));
    }

    Publisher &m_publisher;
    int m_stations;
    int m_fixturesEach;
    qint64 m_ended = 0;
    // The serial of each fixture's current board, which is also the number of boards it has ended.
    std::map<int, int> m_serial;
};

// Takes the lags noted since the last call. Reading and emptying happen in one script, so no
// frame's callback can run between them, and each lag is counted in one tenth only.
std::vector<double> takeLags(test::WebDriver &browser)
{
    std::vector<double> lags;
    for (const QJsonValue &lag :
         browser.run("var l = window.__lags; window.__lags = []; return l;").toArray())
        lags.push_back(lag.toDouble());
    return lags;
}

// Needs the flags main gives the browser: gc() exists in the page only with --expose-gc, and the
// precise memory option keeps the figure from being coarsened. Collecting first keeps garbage not
// yet freed from looking like growth.
double heapBytes(test::WebDriver &browser)
{
    return browser.run("window.gc(); window.gc(); return performance.memory.usedJSHeapSize;")
        .toDouble();
}

// Loads the page, polls every 50 ms until it reports its connection, and only then installs the
// probe. Opening the page again discards the earlier probe and its lags. The script ends in
// "return true", so a script that did not run to its end gives false.
bool openBoard(test::WebDriver &browser, const QString &page)
{
    if (!browser.open(QUrl::fromLocalFile(page)))
        return false;
    for (int waited = 0; waited < 20000; waited += 50) {
        if (browser.run("return document.body.dataset.connection").toString() == "connected")
            return browser.run(QString::fromLatin1(kLagProbe)).toBool();
        bench::sleepMs(50);
    }
    return false;
}

// Returns the exit status, so main can end with "return fail(...)" and still run the destructors
// of the browser, the publisher and the broker.
int fail(const QString &why)
{
    std::fprintf(stderr, "board_bench: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs, hence the step of two.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString name = args[i];
        const QString value = args[i + 1];
        if (name == "--boards")
            options.boards = value.toInt();
        else if (name == "--fixtures")
            options.fixtures = value.toInt();
        else if (name == "--rate")
            options.rate = value.toInt();
        else if (name == "--seconds")
            options.seconds = value.toInt();
        else if (name == "--screenshot")
            options.screenshot = value;
        else
            return fail("options: --boards N --fixtures N --rate N --seconds N --screenshot PNG");
    }

    // The folder holds the page, and the broker serves both it and the publisher. Both are
    // declared before the browser and the publisher, so they are destroyed after them.
    QTemporaryDir dir;
    test::MosquittoServer broker;
    // Set before start(), because the page connects by websocket while the publisher below uses
    // the plain port.
    broker.useWebsockets();
    if (!broker.start())
        return fail("mosquitto: " + QString::fromUtf8(broker.log()));
    const QString page = dir.filePath("board.html");
    QProcess made;
    made.start(QStringLiteral(LUMAPORT_CLI_PATH),
               {"results", "board", "--html", page, "--broker",
                QStringLiteral("ws://127.0.0.1:%1/line").arg(broker.wsPort())});
    if (!made.waitForFinished(20000) || made.exitCode() != 0)
        return fail("results board: " + QString::fromLocal8Bit(made.readAllStandardError()));
    test::WebDriver browser({"--enable-precise-memory-info", "--js-flags=--expose-gc"});
    if (!browser.start(1600, 1000))
        return fail(browser.problem());
    Publisher publisher(broker.port());
    if (!publisher.ok())
        return fail("could not connect to the broker");

    // 1. A board's end to its tile, on a station of eight fixtures, a board
    // every 25 ms.
    {
        // Made before the page opens, so the station's status is already on its way to the broker.
        Line line(publisher, 1, 8);
        if (!openBoard(browser, page))
            return fail("the page did not connect: " + browser.problem());
        std::vector<double> lags;
        // The eight fixtures take turns, and each board is begun and ended on the same fixture
        // before the next one starts. The pauses of 5 and 20 ms make up the 25 ms.
        for (int board = 0; board < options.boards; ++board) {
            line.begin(board % 8);
            bench::sleepMs(5);
            line.end(board % 8);
            bench::sleepMs(20);
        }
        // Gives the last results time to reach a frame before the lags are collected.
        bench::sleepMs(1000);
        lags = takeLags(browser);
        // The number of lags is printed beside the number of boards, so results that never reached
        // a tile show up. With 400 lags, p99 is the 396th smallest, and quantile 1.0 is the
        // largest.
        std::printf("board's end to its tile, %zu of %d boards on 8 fixtures: median %.0f ms, "
                    "p99 %.0f ms, max %.0f ms (goal: p99 at most 500 ms)\n",
                    lags.size(), options.boards, bench::quantile(lags, 0.5),
                    bench::quantile(lags, 0.99), bench::quantile(lags, 1.0));
    }

    // 2. A line of many fixtures at a steady rate, each board about three
    // seconds long, on a page opened afresh.
    {
        // 64 fixtures make 8 stations of 8, and fewer than 8 make one station. Both divisions
        // round down: 17 fixtures give 2 stations of 8, so line.fixtures() is 16 and is what the
        // loop and the printout use.
        const int stations = std::max(1, options.fixtures / 8);
        Line line(publisher, stations, options.fixtures / stations);
        if (!openBoard(browser, page))
            return fail("the page did not connect: " + browser.problem());
        const int tenths = 10;
        const int total = options.rate * options.seconds;
        const int intervalMs = 1000 / options.rate;
        // The first heap figure is from before any board of this part, so the heap after tenth t,
        // counted from 0, is at index t + 1.
        std::vector<double> heaps{heapBytes(browser)};
        std::vector<std::vector<double>> lags(tenths);
        timespec next;
        // sleepInterval() counts on from this instant, so it must be read from the same monotonic
        // clock.
        clock_gettime(CLOCK_MONOTONIC, &next);
        const auto start = bench::Clock::now();
        for (int board = 0; board < total; ++board) {
            const int fixture = board % line.fixtures();
            line.begin(fixture);
            // Each step begins one fixture and ends the one half a line away, which keeps many
            // boards in test at once. With 64 fixtures, step 0 begins fixture 0 and ends fixture
            // 32; fixture 0 is ended at step 32.
            line.end((board + line.fixtures() / 2) % line.fixtures());
            // Waits for an absolute instant, so the time spent on the browser at a tenth's end is
            // made up by shorter waits afterwards.
            bench::sleepInterval(next, intervalMs);
            // At 20 boards a second for 60 seconds there are 1200 boards and 120 in a tenth: board
            // 119 closes tenth 0 and board 1199 closes tenth 9.
            if ((board + 1) % (total / tenths) == 0) {
                const int tenth = (board + 1) / (total / tenths) - 1;
                lags[std::size_t(tenth)] = takeLags(browser);
                heaps.push_back(heapBytes(browser));
            }
        }
        const double wallS = bench::msSince(start) / 1000.0;
        std::printf("%d fixtures at %d boards a second for %.1f s (%d boards, %.0f messages a "
                    "second):\n",
                    line.fixtures(), options.rate, wallS, total, total * 5 / wallS);
        for (int tenth = 0; tenth < tenths; ++tenth)
            std::printf("  tenth %2d: %4zu tiles, lag median %4.0f ms, p99 %4.0f ms; JS heap "
                        "%.2f MB\n",
                        tenth + 1, lags[std::size_t(tenth)].size(),
                        bench::quantile(lags[std::size_t(tenth)], 0.5),
                        bench::quantile(lags[std::size_t(tenth)], 0.99),
                        heaps[std::size_t(tenth) + 1] / 1e6);
        // Growth is measured from the end of the first tenth, which leaves out what the page
        // allocates while its tiles first fill: 10.0 MB then and 10.5 MB at the end print as +5.0
        // %.
        std::printf("JS heap after a garbage collection: %.2f MB at the start, %.2f MB after the "
                    "first tenth, %.2f MB at the end: %+.1f %% over the last nine tenths (goal: "
                    "within 10 %%)\n",
                    heaps.front() / 1e6, heaps[1] / 1e6, heaps.back() / 1e6,
                    100.0 * (heaps.back() - heaps[1]) / heaps[1]);
        // Taken after the last measurement, so that making the picture cannot affect the figures.
        if (!options.screenshot.isEmpty()) {
            QFile png(options.screenshot);
            const QByteArray shot = browser.screenshot();
            if (!png.open(QIODevice::WriteOnly) || png.write(shot) != shot.size())
                return fail("could not write " + options.screenshot);
        }
    }
    return 0;
}
