// Picture station benchmark: prints figures, checks nothing.
//
//   picture_station_bench [RUNS]
//
// The sequence puts the cursor where it writes: the same chips take one
// board after another without a power cycle, and the model starts from
// power-up.
//
// A station of 8 fixtures, each a virtual chip sending its own picture into
// shared memory (lumaport-sim --video-out), each paired with its source by
// --video PORT=DESC. The station takes boards as the operator's Enter says
// (--each --next enter): a board on every fixture, then the next board on
// every fixture, each running a bring-up sequence (a font upload, commands,
// two lines of text) with a `screen check` at its end; the same station runs
// the same sequence without the check; RUNS times each, alternately
// (default 5). Printed, as medians, for the first board on each fixture and
// for the next: the wall time from Enter to the last fixture's board ended,
// with and without the check, the check step's own time, and the ratio
// with / without; then the ratio beyond the frames the check waits for (its
// --settle-ms of agreeing frames, and the frame before them): (with -
// settle - one frame) / without, whose goal is at most 1.05. The first
// board's check searches its grid; the next board's takes the grid its
// fixture's last check found (how many did is printed). The check runs
// again from each fixture's stored calibration (video look
// --save-calibration, run first on each fixture; --calibration DIR).
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace lumaport;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFixtures = 8;
constexpr int kSettleMs = 200;
constexpr double kFrameMs = 40; // one PAL frame

// One board on every fixture, twice in one station (--each --next enter):
// the first board's check searches its grid, the next board's takes the
// grid its fixture's last check found.
struct Round
{
    double wallMs = 0;           // from Enter to the last fixture's board ended
    std::vector<double> checkMs; // each board's screen check step
    int remembered = 0;          // checks whose grid was the fixture's last one
};

struct StationRun
{
    std::vector<Round> rounds;
    int status = -1;
};

constexpr int kRounds = 2;

StationRun runStation(const QStringList &ports, const QStringList &videos, const QString &sequence)
{
    QStringList args{QStringLiteral("--quiet"), QStringLiteral("--json")};
    for (const QString &port : ports)
        args << QStringLiteral("--port") << port;
    args << QStringLiteral("run") << QStringLiteral("--no-journal") << QStringLiteral("--each")
         << QStringLiteral("--next") << QStringLiteral("enter");
    for (int i = 0; i < ports.size(); ++i)
        args << QStringLiteral("--video") << ports[i] + u'=' + videos[i];
    args << sequence;
    QProcess station;
    station.setProcessChannelMode(QProcess::SeparateChannels);
    StationRun run;
    station.start(QStringLiteral(LUMAPORT_CLI_PATH), args);
    station.waitForStarted(10000);
    QByteArray pending;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    // The station is up once it asks for Enter.
    QByteArray err;
    const auto prompt = Clock::now() + std::chrono::seconds(5);
    while (!err.contains("press Enter") && Clock::now() < prompt &&
           station.state() == QProcess::Running) {
        station.waitForReadyRead(50);
        err += station.readAllStandardError();
        pending += station.readAllStandardOutput();
        if (pending.contains("press Enter"))
            break;
    }
    pending.clear();
    for (int r = 0; r < kRounds; ++r) {
        Round round;
        int ended = 0;
        const auto start = Clock::now();
        station.write("\n");
        while (ended < ports.size() && Clock::now() < deadline) {
            station.waitForReadyRead(20);
            pending += station.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                const QJsonObject object = QJsonDocument::fromJson(line).object();
                if (object.contains(QStringLiteral("board")))
                    ++ended;
                if (object.value(QStringLiteral("result")).toString() == QStringLiteral("failed"))
                    std::fprintf(
                        stderr, "picture_station_bench: %s: %s\n",
                        qPrintable(object.value(QStringLiteral("port")).toString()),
                        qPrintable(object.value(QStringLiteral("reason")).toString().left(300)));
                if (object.value(QStringLiteral("step"))
                        .toString()
                        .startsWith(QStringLiteral("screen"))) {
                    round.checkMs.push_back(object.value(QStringLiteral("ms")).toDouble());
                    if (object.value(QStringLiteral("grid")).toString() ==
                        QStringLiteral("remembered"))
                        ++round.remembered;
                }
            }
        }
        round.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.rounds.push_back(std::move(round));
    }
    station.closeWriteChannel();
    station.waitForFinished(60000);
    run.status = station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    if (run.status != 0)
        std::fprintf(stderr, "picture_station_bench: a station ended with %d: %s\n", run.status,
                     station.readAllStandardError().constData());
    return run;
}

bool writeText(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString bringUp = QStringLiteral("font upload 1 %1/data/fonts/latin1.bmp\n"
                                           "send \"clear screen\"\n"
                                           "send \"set cursor position\" --x 0 --y 0\n"
                                           "text \"LUMAPORT ZQ4800 FIXTURE\"\n"
                                           "send \"set cursor position\" --x 2 --y 3\n"
                                           "text \"PICTURE CHECK 0123456789\"\n")
                                .arg(QStringLiteral(LUMAPORT_SOURCE_DIR));
    const QString plain = dir.filePath(QStringLiteral("plain.seq"));
    const QString checked = dir.filePath(QStringLiteral("checked.seq"));
    const QString quick = dir.filePath(QStringLiteral("quick.seq"));
    const QString grids = dir.filePath(QStringLiteral("grids"));
    QDir().mkpath(grids);
    if (!writeText(plain, bringUp) ||
        !writeText(checked,
                   bringUp + QStringLiteral("screen check --settle-ms %1\n").arg(kSettleMs)) ||
        !writeText(quick, bringUp + QStringLiteral("screen check --settle-ms %1 --calibration %2\n")
                                        .arg(kSettleMs)
                                        .arg(grids)))
        return 1;

    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < kFixtures; ++i) {
        const QString simDir = dir.filePath(QStringLiteral("sim%1").arg(i));
        QDir().mkpath(simDir);
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        sim->start(QStringLiteral(LUMAPORT_SIM_PATH),
                   {QStringLiteral("--path-file"), simDir + QStringLiteral("/com1"),
                    QStringLiteral("--log-dir"), simDir, QStringLiteral("--video-out"),
                    QStringLiteral("shmsink socket-path=%1/video wait-for-connection=false "
                                   "sync=false")
                        .arg(simDir),
                    QStringLiteral("--video-seed"), QString::number(i + 1)});
        sims.push_back(std::move(sim));
    }
    QStringList ports;
    QStringList videos;
    static const QRegularExpression use(QStringLiteral("\\(use --video '(.*)'\\)$"));
    for (int i = 0; i < kFixtures; ++i) {
        const QDir simDir(dir.filePath(QStringLiteral("sim%1").arg(i)));
        QString port;
        QString video;
        for (int tries = 0; tries < 400 && (port.isEmpty() || video.isEmpty()); ++tries) {
            QThread::msleep(25);
            QFile path(simDir.filePath(QStringLiteral("com1")));
            if (path.open(QIODevice::ReadOnly))
                port = QString::fromUtf8(path.readAll()).trimmed();
            const QStringList logs = simDir.entryList({QStringLiteral("*.log")}, QDir::Files);
            QFile log(simDir.filePath(logs.value(0)));
            if (logs.size() == 1 && log.open(QIODevice::ReadOnly))
                for (const QByteArray &line : log.readAll().split('\n'))
                    if (const auto match = use.match(QString::fromUtf8(line)); match.hasMatch())
                        video = match.captured(1);
        }
        if (port.isEmpty() || video.isEmpty()) {
            std::fprintf(stderr, "picture_station_bench: simulator %d did not start\n", i);
            return 1;
        }
        ports << port;
        videos << video;
    }

    // Medians of each round: [0] the first board on each fixture, [1] the next.
    std::vector<double> without[kRounds], with[kRounds], withQuick[kRounds];
    std::vector<double> checkMs[kRounds], quickCheckMs[kRounds];
    int remembered = 0, nextChecks = 0;
    // Once each first, unmeasured: the page cache, GStreamer's registry.
    runStation(ports, videos, plain);
    // Each fixture's grid stored, as a station's set-up stores it.
    for (int i = 0; i < kFixtures; ++i) {
        QProcess look;
        look.start(
            QStringLiteral(LUMAPORT_CLI_PATH),
            {QStringLiteral("video"), QStringLiteral("look"), QStringLiteral("--video"), videos[i],
             QStringLiteral("--sequence"), plain, QStringLiteral("--out"),
             dir.filePath(QStringLiteral("look%1").arg(i)), QStringLiteral("--save-calibration"),
             QDir(grids).filePath(QFileInfo(ports[i]).fileName() + QStringLiteral(".json"))});
        look.waitForFinished(60000);
        if (look.exitCode() != 0)
            std::fprintf(stderr, "picture_station_bench: video look %d: %s\n", i,
                         look.readAllStandardOutput().constData());
    }
    runStation(ports, videos, checked);
    for (int run = 0; run < runs; ++run) {
        const StationRun plainRun = runStation(ports, videos, plain);
        const StationRun checkedRun = runStation(ports, videos, checked);
        const StationRun quickRun = runStation(ports, videos, quick);
        for (int r = 0; r < kRounds && r < int(checkedRun.rounds.size()); ++r) {
            without[r].push_back(plainRun.rounds[std::size_t(r)].wallMs);
            const Round &round = checkedRun.rounds[std::size_t(r)];
            with[r].push_back(round.wallMs);
            checkMs[r].insert(checkMs[r].end(), round.checkMs.begin(), round.checkMs.end());
            const Round &quickRound = quickRun.rounds[std::size_t(r)];
            withQuick[r].push_back(quickRound.wallMs);
            quickCheckMs[r].insert(quickCheckMs[r].end(), quickRound.checkMs.begin(),
                                   quickRound.checkMs.end());
        }
        if (checkedRun.rounds.size() == kRounds) {
            remembered += checkedRun.rounds.back().remembered;
            nextChecks += int(checkedRun.rounds.back().checkMs.size());
        }
    }
    for (const auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    std::printf("a station of %d fixtures, each its own simulated picture, a board on each "
                "fixture and then the next in one station (--each), %d runs (medians)\n",
                kFixtures, runs);
    const char *names[kRounds] = {"first board", "next board"};
    for (int r = 0; r < kRounds; ++r) {
        const double plainMs = bench::median(without[r]);
        const double withMs = bench::median(with[r]);
        const double quickMs = bench::median(withQuick[r]);
        std::printf("%s on each fixture\n", names[r]);
        std::printf("  without the check            %8.0f ms\n", plainMs);
        std::printf("  with the check, %-12s %7.0f ms, the check step %.0f ms (p90 %.0f)\n",
                    r == 0 ? "grid searched" : "last grid", withMs, bench::median(checkMs[r]),
                    bench::quantile(checkMs[r], 0.9));
        std::printf("  with the check, calibrated   %8.0f ms, the check step %.0f ms (p90 %.0f)\n",
                    quickMs, bench::median(quickCheckMs[r]), bench::quantile(quickCheckMs[r], 0.9));
        std::printf("  ratio with / without          %.3f (%s), %.3f (calibrated)\n",
                    withMs / plainMs, r == 0 ? "grid searched" : "last grid", quickMs / plainMs);
        std::printf("  ratio beyond the frames waited (goal: at most 1.05): %.3f (%s), "
                    "%.3f (calibrated); (with - %d ms settle - %.0f ms frame) / without\n",
                    (withMs - kSettleMs - kFrameMs) / plainMs,
                    r == 0 ? "grid searched" : "last grid",
                    (quickMs - kSettleMs - kFrameMs) / plainMs, kSettleMs, kFrameMs);
    }
    std::printf("next boards' checks that took their fixture's last grid: %d of %d\n", remembered,
                nextChecks);
    return 0;
}
