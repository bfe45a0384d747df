// Line benchmark: prints figures, checks nothing.
//
//   line_bench [--stations S] [--boards B] [--records R] [--outage-s SECONDS]
//              [--warmup-s SECONDS] [--wall-runs N] [--sequence FILE]
//
// A line of S stations (default 4) of B virtual chips each (default 8). A
// station is a loop of lumaport-cli run processes, one after another, each
// over the station's B chips with its journal, the line's database
// (--results) and its broker (--publish). Both servers run on loopback on
// this machine, started here as the tests start them (tests/support), the
// database with fsync on as a factory runs it; the chips are the tests'
// lumaport-sim too. The stations run until at least R records
// are made (default 10,000) and the faults are over: the database stopped
// for 60 s after a warm-up, and, once it has caught up, the broker
// restarted once. Then it prints:
// - records made (summed over the journals), records in the database, lost
//   (in a journal, not in the database) and doubled (count minus distinct
//   ids), after a `results forward` per journal;
// - the catch-up rate: the backlog when the database came back, over the
//   time until it held every record made before that;
// - from a board's end (its record's endedMs) to its MQTT message's arrival
//   at a subscriber here: median and p99;
// - the journal's commit per board, p99, measured in this process:
//   Journal::add on a journal of its own in the stations' folder, B records
//   at a time at station 1's pace, while the stations run, and again with
//   the stations stopped;
// - a station's wall time per board with its journal, database and broker,
//   against `run --no-journal`, after the stations have stopped: the same
//   run in each mode in turn, N times each (default 20), medians; and the
//   journal alone and with each server, to show where the time goes.
//
// Every figure stands beside its goal. Run it niced: the stations, the
// chips and both servers share the machine's cores.
#include "BenchSupport.h"
#include "RecordWatcher.h"
#include "line/BoardRecord.h"
#include "line/Journal.h"
#include "support/MosquittoServer.h"
#include "support/PostgresServer.h"
#include "support/SimProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace lumaport;
using namespace lumaport::bench;

namespace {

// A board's quick check: the screen, a line of text, and the board's serial
// number, which names the board in its record.
const char *const kSequence = "# a board's quick check\n"
                              "send \"clear screen\"\n"
                              "send \"set cursor position\" --x 2 --y 1\n"
                              "text \"BOARD OK\"\n"
                              "send \"get device id\" --until \"\\r\" --timeout 1000 "
                              "--names-board\n";

const QString kTopicPrefix = QStringLiteral("line");

QByteArray goal(bool met)
{
    return met ? "met" : "MISSED";
}

// lumaport-cli run over ports, with options after the sequence.
std::vector<QByteArray> runWords(const QStringList &ports, const QString &sequence,
                                 const QStringList &options)
{
    std::vector<QByteArray> words{LUMAPORT_CLI_PATH, "--quiet"};
    for (const QString &port : ports)
        words.insert(words.end(), {"--port", QFile::encodeName(port)});
    words.insert(words.end(), {"run", QFile::encodeName(sequence)});
    for (const QString &option : options)
        words.push_back(option.toUtf8());
    return words;
}

// The seq of the last record a station's journal holds: the records it
// has made, read through the journal while its station writes. 0 when it
// cannot be read.
qint64 lastSeq(const QString &journalPath)
{
    QString error;
    qint64 seq = 0;
    line::RecordQuery newest;
    newest.last = 1;
    if (const auto journal = line::Journal::open(journalPath, &error))
        journal->select(newest, [&](const line::BoardRecord &record) {
            seq = record.seq;
            return false;
        });
    return seq;
}

// The one number a query of the line's database gives; nullopt while the
// database cannot answer (stopped, starting), *error saying why.
std::optional<qint64> number(const test::PostgresServer &database, const QString &sql,
                             QString *error = nullptr)
{
    const test::SqlResult result = database.psql(sql);
    if (error)
        *error = result.err.trimmed();
    bool ok = false;
    const qint64 value = result.out.toLongLong(&ok);
    return result.code == 0 && ok ? std::optional(value) : std::nullopt;
}

// One station: its chips, its journal, and its runs one after another on a
// thread of its own until the line has enough.
class Station
{
public:
    struct Run
    {
        double atS = 0; // since the line started
        double wallMs = 0;
        int status = 0;
    };

    Station(QString name, QStringList ports, const QString &dir)
        : m_name(std::move(name)), m_ports(std::move(ports)),
          m_journal(QDir(dir).filePath(m_name + QStringLiteral(".sqlite"))),
          m_log(QDir(dir).filePath(m_name + QStringLiteral(".log")))
    {
    }

    const QString &name() const { return m_name; }
    const QString &journal() const { return m_journal; }
    const QString &log() const { return m_log; }

    void start(const QString &sequence, const QString &results, const QString &publish,
               Clock::time_point lineStart, const std::atomic<bool> &enough,
               std::atomic<qint64> &made, std::atomic<double> *pace)
    {
        m_thread = std::thread([=, this, &enough, &made] {
            const auto words = runWords(
                m_ports, sequence,
                {QStringLiteral("--station"), m_name, QStringLiteral("--journal"), m_journal,
                 QStringLiteral("--results"), results, QStringLiteral("--publish"), publish});
            while (!enough) {
                const double at = msSince(lineStart) / 1000.0;
                const bench::ProgramEnd ended = bench::runProgram(words, m_log);
                made += m_ports.size();
                if (pace)
                    *pace = ended.wallMs;
                std::lock_guard lock(m_mutex);
                m_runs.push_back({at, ended.wallMs, ended.status});
            }
        });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<Run> runs()
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

private:
    QString m_name;
    QStringList m_ports;
    QString m_journal;
    QString m_log;
    std::mutex m_mutex;
    std::vector<Run> m_runs;
    std::thread m_thread;
};

// The journal's commit, timed in this process: a journal of its own beside
// the stations', B records at a time (a station keeps its boards' records
// one after another as its run ends) once every run of station 1. The
// records are copies of station 1's first, each with an id of its own.
class JournalProbe
{
public:
    JournalProbe(const QString &path, const QString &model, int boards,
                 const std::atomic<double> &pace)
        : m_path(path), m_boards(boards), m_thread([=, this, &pace] { run(model, pace); })
    {
    }
    ~JournalProbe() { stop(); }
    JournalProbe(const JournalProbe &) = delete;
    JournalProbe &operator=(const JournalProbe &) = delete;

    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stop = true;
        lock.unlock();
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Each commit's time, in ms, and the reason of the first that failed.
    std::vector<double> commits() const { return m_commits; }
    const QString &error() const { return m_error; }

    // After stop(): the same, rounds times pauseMs apart, with nothing else
    // running; each commit's time.
    std::vector<double> alone(int rounds, int pauseMs)
    {
        std::vector<double> commits;
        QString error;
        const auto journal = line::Journal::open(m_path, &error);
        for (int round = 0; journal && m_first && round < rounds; ++round) {
            sleepMs(pauseMs);
            burst(*journal, commits);
        }
        return commits;
    }

private:
    bool pause(int ms)
    {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
    }
    void burst(line::Journal &journal, std::vector<double> &commits)
    {
        for (int board = 0; board < m_boards; ++board) {
            line::BoardRecord record = *m_first;
            record.id = line::BoardRecord::made().id;
            record.endedMs = QDateTime::currentMSecsSinceEpoch();
            const auto start = Clock::now();
            const QString error = journal.add(record);
            commits.push_back(msSince(start));
            if (!error.isEmpty() && m_error.isEmpty())
                m_error = error;
        }
    }
    void run(const QString &model, const std::atomic<double> &pace)
    {
        while (!m_first && pause(100)) {
            QString error;
            const auto journal = QFile::exists(model) ? line::Journal::open(model, &error)
                                                      : std::unique_ptr<line::Journal>();
            if (journal)
                journal->select({}, [this](const line::BoardRecord &record) {
                    m_first = record;
                    return false;
                });
        }
        QString error;
        const auto journal = line::Journal::open(m_path, &error);
        if (!journal) {
            m_error = error;
            return;
        }
        while (m_first && pause(int(pace)))
            burst(*journal, m_commits);
    }

    QString m_path;
    int m_boards;
    std::optional<line::BoardRecord> m_first;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<double> m_commits;
    QString m_error;
    std::thread m_thread;
};

// The stations' own words on standard error, each kind once with its count
// (numbers, times and ports made alike).
std::vector<std::pair<QString, int>> newsKinds(const std::vector<QString> &logs)
{
    static const QRegularExpression numbers(QStringLiteral("[0-9]+"));
    std::map<QString, int> kinds;
    for (const QString &path : logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                ++kinds[QString::fromUtf8(line).replace(numbers, QStringLiteral("N")).left(150)];
    }
    std::vector<std::pair<QString, int>> out(kinds.begin(), kinds.end());
    std::sort(out.begin(), out.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    return out;
}

// Says on standard error why the benchmark cannot go on, with the logs that
// tell more; the exit status.
int fail(const QString &what, const QByteArray &logs = {})
{
    std::fprintf(stderr, "line_bench: %s\n%s", qPrintable(what),
                 logs.isEmpty() ? "" : (logs + '\n').constData());
    return 1;
}

void say(double atS, const QString &what)
{
    std::printf("%7.1f s  %s\n", atS, what.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A line of stations, measured."));
    parser.addHelpOption();
    // name, help, value name, default: the figures' knobs.
    const char *const knobs[][4] = {
        {"stations", "Stations (default 4).", "S", "4"},
        {"boards", "Virtual chips a station (default 8).", "B", "8"},
        {"records", "Records to make at least (default 10000).", "R", "10000"},
        {"outage-s", "How long the database is down (default 60).", "SECONDS", "60"},
        {"warmup-s", "How long the line runs before the database stops (default 10).", "SECONDS",
         "10"},
        {"wall-runs", "Runs in each mode for the wall time (default 20).", "N", "20"},
        {"sequence", "A sequence of your own instead of the quick check.", "FILE", ""}};
    for (const auto &[name, help, valueName, otherwise] : knobs)
        parser.addOption({QString::fromLatin1(name), QString::fromLatin1(help),
                          QString::fromLatin1(valueName), QString::fromLatin1(otherwise)});
    parser.process(app);
    const auto knob = [&](const char *name) {
        return std::max(1LL, parser.value(QString::fromLatin1(name)).toLongLong());
    };
    const int stationCount = int(knob("stations"));
    const int boards = int(knob("boards"));
    const qint64 wanted = knob("records");
    const int outageS = int(knob("outage-s"));
    const int warmupS = int(knob("warmup-s"));
    const int wallRuns = int(knob("wall-runs"));

    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("line_bench-XXXXXX")));
    QString sequence = parser.value(QStringLiteral("sequence"));
    QByteArray sequenceText = kSequence;
    if (sequence.isEmpty()) {
        sequence = dir.filePath(QStringLiteral("quick-check.seq"));
        if (!test::writeFile(sequence, sequenceText))
            return 1;
    } else {
        QFile file(sequence);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        sequenceText = file.readAll();
    }

    // The servers. The tests' cluster skips fsync; a line's does not.
    test::PostgresServer database;
    test::MosquittoServer broker;
    if (!database.start())
        return fail(QStringLiteral("PostgreSQL did not start:"), database.log());
    {
        QFile conf(QDir(database.socketDir()).filePath(QStringLiteral("data/postgresql.conf")));
        if (!conf.open(QIODevice::Append) ||
            conf.write("fsync = on\nfull_page_writes = on\nsynchronous_commit = on\n") < 0)
            return 1;
    }
    if (!database.restart() || !broker.start())
        return fail(QStringLiteral("the servers did not start:"),
                    database.log() + '\n' + broker.log());
    const QString results = database.uri();
    const QString publish =
        QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kTopicPrefix);

    // The chips: each answers Get Device ID with a serial number of its own,
    // and keeps the simulator's own pacing (the tests' chips relax it).
    std::vector<std::unique_ptr<test::Sim>> sims;
    QStringList ports;
    for (int i = 0; i < stationCount * boards; ++i) {
        const QString simDir = dir.filePath(QStringLiteral("sim%1").arg(i));
        QDir().mkpath(simDir);
        sims.push_back(std::make_unique<test::Sim>(
            simDir, QStringList{"--min-gap-ms", "30", "--quiet-ms", "250", "--serial", "SN%06d",
                                "--serial-start", QString::number(i + 1)}));
    }
    for (std::size_t i = 0; i < sims.size(); ++i) {
        for (int tries = 0; tries < 400 && sims[i]->path().isEmpty(); ++tries)
            QThread::msleep(25);
        if (sims[i]->path().isEmpty())
            return fail(QStringLiteral("simulator %1 did not start").arg(i));
        ports << sims[i]->path();
    }

    std::printf("line_bench: %d stations of %d virtual chips, lumaport-cli run one after another "
                "at each, until %lld records\n",
                stationCount, boards, wanted);
    std::printf("each run: lumaport-cli --quiet --port ... run SEQ --station stN --journal "
                "stN.sqlite --results postgresql://...  --publish mqtt://...\n");
    std::printf("SEQ:\n");
    for (const QByteArray &line : sequenceText.trimmed().split('\n'))
        std::printf("    %s\n", line.constData());
    std::printf("servers on 127.0.0.1: PostgreSQL 15 (fsync on), mosquitto; folder %s\n\n",
                QFile::encodeName(dir.path()).constData());
    std::fflush(stdout);

    auto watcher = std::make_unique<RecordWatcher>(
        broker.port(), (kTopicPrefix + QStringLiteral("/+/+/record")).toUtf8());
    if (!watcher->waitSubscribed(10000))
        return fail(QStringLiteral("could not subscribe on the broker"));

    std::vector<std::unique_ptr<Station>> stations;
    for (int s = 0; s < stationCount; ++s)
        stations.push_back(std::make_unique<Station>(QStringLiteral("st%1").arg(s + 1),
                                                     ports.mid(s * boards, boards), dir.path()));
    std::atomic<bool> enough = false;
    std::atomic<qint64> made = 0;
    std::atomic<double> pace = 100.0;
    const auto lineStart = Clock::now();
    const auto atS = [&] { return msSince(lineStart) / 1000.0; };
    for (std::size_t s = 0; s < stations.size(); ++s)
        stations[s]->start(sequence, results, publish, lineStart, enough, made,
                           s == 0 ? &pace : nullptr);
    say(atS(), QStringLiteral("stations started"));
    JournalProbe probe(dir.filePath(QStringLiteral("probe.sqlite")), stations[0]->journal(), boards,
                       pace);

    // The outage.
    sleepMs(warmupS * 1000);
    say(atS(), QStringLiteral("database stopped (%1 records made so far)").arg(made.load()));
    if (!database.stop())
        return fail(QStringLiteral("the database did not stop"));
    sleepMs(outageS * 1000);
    const double restartUtc = utcMs();
    if (!database.start())
        return fail(QStringLiteral("the database did not start again:"), database.log());
    const auto back = Clock::now();
    const double backAtS = atS();
    qint64 madeBefore = 0;
    QStringList madeBeforeWhere;
    for (const auto &station : stations) {
        const qint64 stationMade = lastSeq(station->journal());
        madeBefore += stationMade;
        madeBeforeWhere << QStringLiteral("(station = '%1' AND station_seq <= %2)")
                               .arg(station->name())
                               .arg(made);
    }
    say(backAtS, QStringLiteral("database back (%1 records made)").arg(madeBefore));
    const QString heldBefore = QStringLiteral("SELECT count(*) FROM lumaport.records WHERE ") +
                               madeBeforeWhere.join(QStringLiteral(" OR "));
    double catchUpMs = -1;
    QString notHeld; // why the database did not answer, the last time it did not
    while (msSince(back) < 600000) {
        if (number(database, heldBefore, &notHeld).value_or(-1) >= madeBefore) {
            catchUpMs = msSince(back);
            break;
        }
        sleepMs(20);
    }
    const qint64 heldAtStop =
        number(database, QStringLiteral("SELECT count(*) FROM lumaport.records WHERE received_at "
                                        "< to_timestamp(%1 / 1000.0)")
                             .arg(restartUtc, 0, 'f', 3))
            .value_or(-1);
    const qint64 backlog = madeBefore - heldAtStop;
    say(atS(), catchUpMs < 0 ? QStringLiteral("the database never held them all: %1").arg(notHeld)
                             : QStringLiteral("the database holds every record made before it "
                                              "came back (backlog %1)")
                                   .arg(backlog));

    // The broker's restart.
    sleepMs(5000);
    const double brokerDownUtc = utcMs();
    const int subscribedBefore = watcher->subscriptions();
    const auto brokerStop = Clock::now();
    if (!broker.restart())
        return fail(QStringLiteral("the broker did not start again:"), broker.log());
    const double brokerUpUtc = utcMs();
    say(atS(), QStringLiteral("broker restarted (down %1 ms)").arg(msSince(brokerStop), 0, 'f', 0));
    const auto brokerBack = Clock::now();
    while (watcher->subscriptions() == subscribedBefore && msSince(brokerBack) < 10000)
        sleepMs(10);

    // On until enough, and a while after the broker's restart.
    while (made < wanted || msSince(brokerBack) < 10000)
        sleepMs(100);
    enough = true;
    for (const auto &station : stations)
        station->join();
    probe.stop();
    say(atS(), QStringLiteral("stations stopped"));
    // The same commits with the machine quiet, for the disk's own figure.
    const std::vector<double> commitsAlone = probe.alone(100, 100);
    // The last runs waited for the broker's acknowledgements before they
    // ended: what is still on its way is a moment from here.
    sleepMs(2000);
    qint64 repeated = 0;
    const std::vector<RecordWatcher::Arrival> arrivals = watcher->arrivals(&repeated);
    const std::set<QString> published = watcher->ids();
    watcher.reset();

    // What still waits, sent; then the count.
    QStringList forwardStatus;
    std::vector<QString> logs;
    for (const auto &station : stations) {
        const bench::ProgramEnd forwarded = bench::runProgram(
            {LUMAPORT_CLI_PATH, "results", "forward", "--results", results.toUtf8(), "--journal",
             QFile::encodeName(station->journal())},
            station->log());
        forwardStatus << QString::number(forwarded.status);
        logs.push_back(station->log());
    }
    say(atS(), QStringLiteral("results forward per journal: exit %1")
                   .arg(forwardStatus.join(QStringLiteral(", "))));
    std::map<QString, qint64> journalIds; // and when each board ended
    qint64 madeTotal = 0;
    for (const auto &station : stations) {
        QString error;
        if (const auto journal = line::Journal::open(station->journal(), &error))
            journal->select({}, [&](const line::BoardRecord &record) {
                journalIds.emplace(record.id.toLower(), record.endedMs);
                ++madeTotal;
                return true;
            });
    }
    const test::SqlResult idRows =
        database.psql(QStringLiteral("SELECT id::text FROM lumaport.records"));
    const QStringList dbIds =
        idRows.code == 0 && !idRows.out.isEmpty() ? idRows.out.split(u'\n') : QStringList();
    std::set<QString> inDatabase;
    for (const QString &id : dbIds)
        inDatabase.insert(id.toLower());
    qint64 lost = 0;
    // Records whose message never came: when their boards ended, from the
    // broker's stop.
    std::vector<double> unpublishedAt;
    for (const auto &[id, ended] : journalIds) {
        lost += inDatabase.count(id) ? 0 : 1;
        if (!published.count(id))
            unpublishedAt.push_back((double(ended) - brokerDownUtc) / 1000.0);
    }
    const qint64 doubledIds = qint64(dbIds.size()) - qint64(inDatabase.size());
    const qint64 doubledSeqs =
        number(database, QStringLiteral("SELECT count(*) - count(DISTINCT (station, station_seq)) "
                                        "FROM lumaport.records"))
            .value_or(-1);

    std::vector<double> runWalls;
    int failedRuns = 0;
    std::vector<Station::Run> slowest;
    for (const auto &station : stations)
        for (const Station::Run &run : station->runs()) {
            runWalls.push_back(run.wallMs);
            failedRuns += run.status == 0 ? 0 : 1;
            slowest.push_back(run);
        }
    std::sort(slowest.begin(), slowest.end(),
              [](const auto &a, const auto &b) { return a.wallMs > b.wallMs; });
    slowest.resize(std::min<std::size_t>(slowest.size(), 5));

    // A station's wall time, the servers healthy and the other stations
    // stopped: the same run with its records kept, forwarded and published,
    // and with none kept; beside these two modes the goal compares, the
    // journal alone and with each server, to show where a run's time goes.
    const QStringList wallPorts = ports.mid(0, boards);
    const QStringList journalOn{QStringLiteral("--station"), QStringLiteral("wall"),
                                QStringLiteral("--journal"),
                                dir.filePath(QStringLiteral("wall.sqlite"))};
    const QStringList toDatabase{QStringLiteral("--results"), results};
    const QStringList toBroker{QStringLiteral("--publish"), publish};
    struct WallMode
    {
        const char *name;
        QStringList options;
        std::vector<double> walls = {};
    };
    std::vector<WallMode> modes{{"journal, database and broker", journalOn + toDatabase + toBroker},
                                {"--no-journal", {QStringLiteral("--no-journal")}},
                                {"journal alone", journalOn},
                                {"journal and database", journalOn + toDatabase},
                                {"journal and broker", journalOn + toBroker}};
    const QString wallLog = dir.filePath(QStringLiteral("wall.log"));
    int wallFailures = 0;
    for (int i = 0; i < wallRuns; ++i) {
        // Each round starts with another mode: none is always first.
        for (std::size_t k = 0; k < modes.size(); ++k) {
            WallMode &mode = modes[(std::size_t(i) + k) % modes.size()];
            const bench::ProgramEnd ended =
                bench::runProgram(runWords(wallPorts, sequence, mode.options), wallLog);
            mode.walls.push_back(ended.wallMs);
            wallFailures += ended.status == 0 ? 0 : 1;
        }
    }
    logs.push_back(wallLog);
    say(atS(), QStringLiteral("wall time runs done"));

    for (const auto &sim : sims)
        sim->stop();

    std::vector<double> latencies;
    std::vector<double> latenciesUp;
    for (const RecordWatcher::Arrival &arrival : arrivals) {
        latencies.push_back(arrival.latencyMs);
        if (double(arrival.endedMs) < brokerDownUtc || double(arrival.endedMs) > brokerUpUtc)
            latenciesUp.push_back(arrival.latencyMs);
    }
    const std::vector<double> commits = probe.commits();
    const double catchUpRate = catchUpMs > 0 ? double(backlog) / (catchUpMs / 1000.0) : 0;
    const double mqttP99 = quantile(latencies, 0.99);
    const double commitP99 = quantile(commits, 0.99);
    const double recordedMedian = bench::median(modes[0].walls);
    const double bareMedian = bench::median(modes[1].walls);
    const double ratio = recordedMedian / bareMedian;

    std::printf("\n%-54s %18s   %s\n", "figure", "value", "goal");
    std::printf("%-54s %18lld\n", "records made (the journals)", madeTotal);
    std::printf("%-54s %18lld\n", "records in the database", static_cast<long long>(dbIds.size()));
    std::printf("%-54s %18lld   0 over >= 10000 records: %s\n",
                "lost (in a journal, not in the database)", lost,
                goal(lost == 0 && madeTotal >= 10000).constData());
    std::printf("%-54s %18lld   0 over >= 10000 records: %s\n",
                "doubled (count minus distinct ids)", doubledIds,
                goal(doubledIds == 0 && madeTotal >= 10000).constData());
    std::printf("%-54s %18lld\n", "  same for (station, station_seq)", doubledSeqs);
    std::printf("%-54s %13.0f /s   >= 2000 records/s: %s\n", "catch-up after the outage",
                catchUpRate, goal(catchUpRate >= 2000).constData());
    std::printf(
        "%-54s %18s\n", "  backlog when the database came back / caught up in",
        qPrintable(QStringLiteral("%1 / %2 s").arg(backlog).arg(catchUpMs / 1000.0, 0, 'f', 2)));
    std::printf("%-54s %15.1f ms\n", "board end to its MQTT message, median",
                quantile(latencies, 0.5));
    std::printf("%-54s %15.1f ms   <= 100 ms: %s\n", "board end to its MQTT message, p99", mqttP99,
                goal(mqttP99 <= 100).constData());
    std::printf("%-54s %15.1f ms\n", "  p99 without boards ended while the broker was down",
                quantile(latenciesUp, 0.99));
    std::printf("%-54s %15.1f ms\n", "  the slowest", quantile(latencies, 1.0));
    std::printf("%-54s %18s\n", "  records never published (of those made)",
                qPrintable(QStringLiteral("%1 of %2").arg(unpublishedAt.size()).arg(madeTotal)));
    if (!unpublishedAt.empty()) {
        std::sort(unpublishedAt.begin(), unpublishedAt.end());
        QStringList at;
        for (const double s : unpublishedAt)
            at << QString::number(s, 'f', 2);
        std::printf("    their boards ended at, in s from the broker's stop: %s\n",
                    qPrintable(at.join(QStringLiteral(" ")).left(300)));
    }
    std::printf("%-54s %18lld\n", "  messages that came twice", repeated);
    std::printf("%-54s %15.2f ms   <= 10 ms: %s\n", "journal commit per board, p99 (*)", commitP99,
                goal(commitP99 <= 10).constData());
    std::printf("%-54s %15.2f ms\n", "  median", quantile(commits, 0.5));
    std::printf("%-54s %15.2f ms\n", "  p99 with the stations stopped (***)",
                quantile(commitsAlone, 0.99));
    std::printf("%-54s %15.2f ms\n", "  median with the stations stopped",
                quantile(commitsAlone, 0.5));
    for (const WallMode &mode : modes)
        std::printf("%-54s %15.2f ms\n",
                    qPrintable(QStringLiteral("wall time per board, ") + mode.name +
                               (&mode == &modes[0] ? " (**)" : "")),
                    bench::median(mode.walls) / boards);
    std::printf("%-54s %18.3f   <= 1.02: %s\n", "  ratio, journal, database and broker to none",
                ratio, goal(ratio <= 1.02).constData());
    std::printf("%-54s %15.1f ms\n", "  a run's cost of keeping and sending its records",
                recordedMedian - bareMedian);
    std::printf("\n(*) Journal::add timed in the benchmark's process on a journal of its own in "
                "the stations' folder,\n    %d records at a time once every run of station 1, "
                "while the stations ran: %zu commits%s%s.\n",
                boards, commits.size(),
                probe.error().isEmpty() ? "" : "; first error: ", qPrintable(probe.error()));
    std::printf("(***) the same, 100 times %d records 100 ms apart, before the wall time runs: "
                "%zu commits.\n",
                boards, commitsAlone.size());
    std::printf("(**) one station of %d chips, the others stopped, the servers healthy: medians "
                "of %d runs in each mode, in turn; %d runs failed.\n",
                boards, wallRuns, wallFailures);
    std::printf("\nstation runs: %zu (%d failed); wall time median %.0f ms, p99 %.0f ms; the "
                "slowest:\n",
                runWalls.size(), failedRuns, bench::median(runWalls), quantile(runWalls, 0.99));
    for (const Station::Run &run : slowest)
        std::printf("    %8.0f ms, started at %.1f s, exit %d\n", run.wallMs, run.atS, run.status);
    std::printf("what the stations said on standard error (numbers as N):\n");
    const auto kinds = newsKinds(logs);
    for (std::size_t i = 0; i < std::min<std::size_t>(kinds.size(), 12); ++i)
        std::printf("    %6d x %s\n", kinds[i].second, qPrintable(kinds[i].first));
    return 0;
}
