// Line benchmark: prints figures, checks nothing.
//
//   line_bench [--stations S] [--boards B] [--records R] [--outage-s SECONDS]
//              [--warmup-s SECONDS] [--wall-runs N] [--sequence FILE]
//
// A line of S stations (default 4) of B virtual chips each (default 8). A
// station is a loop of lumaport-cli run processes, one after another, each
// over the station's B chips with its journal, the line's database
// (--results) and its broker (--publish). Both servers run on loopback on
// this machine, started here as the tests start them, the database with
// fsync on as a factory runs it. The stations run until at least R records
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
#include "line/BoardRecord.h"
#include "line/Journal.h"
#include "support/MosquittoServer.h"
#include "support/PostgresServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>
#include <mosquitto.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <vector>

extern char **environ;

using namespace lumaport;
using Clock = std::chrono::steady_clock;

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

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// UTC, in milliseconds with their fraction: the stations' records say when
// a board ended in whole milliseconds of the same clock.
double utcMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The p-quantile (0 to 1) by nearest rank; NaN for no figures.
double quantile(std::vector<double> figures, double p)
{
    if (figures.empty())
        return std::nan("");
    std::sort(figures.begin(), figures.end());
    const auto rank = std::size_t(std::ceil(p * double(figures.size())));
    return figures[std::clamp<std::size_t>(rank, 1, figures.size()) - 1];
}

QByteArray goal(bool met)
{
    return met ? "met" : "MISSED";
}

struct Ended
{
    double wallMs = 0;
    int status = -1; // the exit status; -1 when it did not exit
};

// Runs words (the program first) to its end: standard output to nothing,
// standard error appended to logPath, and no descriptor of this process
// (the subscriber's socket, the database's) handed down.
Ended runProgram(std::vector<QByteArray> words, const QString &logPath)
{
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray log = QFile::encodeName(logPath);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    Ended ended;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return ended;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended.wallMs = msSince(start);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// lumaport-cli run over ports, with options after the sequence.
std::vector<QByteArray> runWords(const QStringList &ports, const QString &sequence,
                                 const QStringList &options)
{
    std::vector<QByteArray> words{LUMAPORT_CLI_PATH, "--quiet"};
    for (const QString &port : ports) {
        words.push_back("--port");
        words.push_back(QFile::encodeName(port));
    }
    words.push_back("run");
    words.push_back(QFile::encodeName(sequence));
    for (const QString &option : options)
        words.push_back(option.toUtf8());
    return words;
}

// What a journal holds, read from the outside while its station writes.
struct JournalCount
{
    qint64 records = 0;
    qint64 lastSeq = 0;
};

class JournalReader
{
public:
    explicit JournalReader(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~JournalReader() { sqlite3_close(m_db); }
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;

    JournalCount count()
    {
        JournalCount counted;
        each("SELECT count(*), coalesce(max(seq), 0) FROM records", [&](sqlite3_stmt *row) {
            counted.records = sqlite3_column_int64(row, 0);
            counted.lastSeq = sqlite3_column_int64(row, 1);
        });
        return counted;
    }
    // Each record's id and when its board ended (UTC ms).
    std::vector<std::pair<QString, qint64>> ids()
    {
        std::vector<std::pair<QString, qint64>> out;
        each("SELECT id, ended_ms FROM records", [&](sqlite3_stmt *row) {
            out.emplace_back(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, 0)))
                    .toLower(),
                sqlite3_column_int64(row, 1));
        });
        return out;
    }

private:
    template <typename Row> void each(const char *sql, Row row)
    {
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(statement) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
    }

    sqlite3 *m_db = nullptr;
};

// The line's database as the bench reads it, on libpq.
class Database
{
public:
    explicit Database(const QString &uri) : m_conn(PQconnectdb(uri.toUtf8().constData())) {}
    ~Database() { PQfinish(m_conn); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool connected() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(); }

    // The first field of each row; nullopt when the query failed.
    std::optional<std::vector<QByteArray>> column(const QString &sql)
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        std::optional<std::vector<QByteArray>> out;
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            out.emplace();
            for (int row = 0; row < PQntuples(result); ++row)
                out->push_back(QByteArray(PQgetvalue(result, row, 0)));
        }
        PQclear(result);
        return out;
    }
    std::optional<qint64> number(const QString &sql)
    {
        const auto rows = column(sql);
        if (!rows || rows->empty())
            return std::nullopt;
        return rows->front().toLongLong();
    }

private:
    PGconn *m_conn;
};

// A subscriber to every station's records, on libmosquitto, on a thread of
// its own that stamps each message as it arrives. It connects again 50 ms
// after the broker went, sooner than the stations (a second), so that it is
// subscribed again before their messages come.
class RecordWatcher
{
public:
    struct Arrival
    {
        qint64 endedMs = 0;
        double latencyMs = 0;
    };

    explicit RecordWatcher(quint16 port) : m_port(port)
    {
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_mosq, &RecordWatcher::onConnect);
        mosquitto_subscribe_callback_set(m_mosq, &RecordWatcher::onSubscribe);
        mosquitto_message_callback_set(m_mosq, &RecordWatcher::onMessage);
        m_thread = std::thread([this] { loop(); });
    }
    ~RecordWatcher()
    {
        m_stop = true;
        m_thread.join();
        mosquitto_destroy(m_mosq);
    }
    RecordWatcher(const RecordWatcher &) = delete;
    RecordWatcher &operator=(const RecordWatcher &) = delete;

    bool waitSubscribed(int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs && m_subscriptions == 0; waited += 10)
            sleepMs(10);
        return m_subscriptions > 0;
    }
    int subscriptions() const { return m_subscriptions; }

    // The first arrival of each record, and how many came again.
    std::vector<Arrival> arrivals(qint64 *repeated)
    {
        std::lock_guard lock(m_mutex);
        *repeated = m_repeated;
        return m_arrivals;
    }
    std::set<QString> ids()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void loop()
    {
        bool connected = false;
        while (!m_stop) {
            if (!connected) {
                connected = mosquitto_connect(m_mosq, "127.0.0.1", m_port, 30) == MOSQ_ERR_SUCCESS;
                if (!connected) {
                    sleepMs(50);
                    continue;
                }
            }
            if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS) {
                connected = false;
                sleepMs(50);
            }
        }
        mosquitto_disconnect(m_mosq);
    }
    static void onConnect(mosquitto *mosq, void *, int rc)
    {
        if (rc == 0) {
            const QByteArray topic = (kTopicPrefix + QStringLiteral("/+/+/record")).toUtf8();
            mosquitto_subscribe(mosq, nullptr, topic.constData(), 1);
        }
    }
    static void onSubscribe(mosquitto *, void *self, int, int, const int *)
    {
        ++static_cast<RecordWatcher *>(self)->m_subscriptions;
    }
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        const double arrived = utcMs();
        auto *watcher = static_cast<RecordWatcher *>(self);
        const QJsonObject record =
            QJsonDocument::fromJson(
                QByteArray(static_cast<const char *>(message->payload), message->payloadlen))
                .object();
        const QString id = record.value(QStringLiteral("id")).toString().toLower();
        const qint64 ended = record.value(QStringLiteral("endedMs")).toInteger();
        std::lock_guard lock(watcher->m_mutex);
        if (!watcher->m_seen.insert(id).second) {
            ++watcher->m_repeated;
            return;
        }
        watcher->m_arrivals.push_back({ended, arrived - double(ended)});
    }

    quint16 m_port;
    mosquitto *m_mosq = nullptr;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_subscriptions = 0;
    std::mutex m_mutex;
    std::set<QString> m_seen;
    std::vector<Arrival> m_arrivals;
    qint64 m_repeated = 0;
    std::thread m_thread;
};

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
                const Ended ended = runProgram(words, m_log);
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
        : m_path(path), m_boards(boards)
    {
        m_thread = std::thread([=, this, &pace] { run(model, pace); });
    }
    ~JournalProbe() { stop(); }
    JournalProbe(const JournalProbe &) = delete;
    JournalProbe &operator=(const JournalProbe &) = delete;

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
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
    const QCommandLineOption stationsOption(QStringLiteral("stations"),
                                            QStringLiteral("Stations (default 4)."),
                                            QStringLiteral("S"), QStringLiteral("4"));
    const QCommandLineOption boardsOption(QStringLiteral("boards"),
                                          QStringLiteral("Virtual chips a station (default 8)."),
                                          QStringLiteral("B"), QStringLiteral("8"));
    const QCommandLineOption recordsOption(
        QStringLiteral("records"), QStringLiteral("Records to make at least (default 10000)."),
        QStringLiteral("R"), QStringLiteral("10000"));
    const QCommandLineOption outageOption(
        QStringLiteral("outage-s"), QStringLiteral("How long the database is down (default 60)."),
        QStringLiteral("SECONDS"), QStringLiteral("60"));
    const QCommandLineOption warmupOption(
        QStringLiteral("warmup-s"),
        QStringLiteral("How long the line runs before the database stops (default 10)."),
        QStringLiteral("SECONDS"), QStringLiteral("10"));
    const QCommandLineOption wallOption(
        QStringLiteral("wall-runs"),
        QStringLiteral("Runs in each mode for the wall time (default 20)."), QStringLiteral("N"),
        QStringLiteral("20"));
    const QCommandLineOption sequenceOption(
        QStringLiteral("sequence"),
        QStringLiteral("A sequence of your own instead of the quick check."),
        QStringLiteral("FILE"));
    parser.addOptions({stationsOption, boardsOption, recordsOption, outageOption, warmupOption,
                       wallOption, sequenceOption});
    parser.process(app);
    const int stationCount = std::max(1, parser.value(stationsOption).toInt());
    const int boards = std::max(1, parser.value(boardsOption).toInt());
    const qint64 wanted = std::max(1LL, parser.value(recordsOption).toLongLong());
    const int outageS = std::max(1, parser.value(outageOption).toInt());
    const int warmupS = std::max(1, parser.value(warmupOption).toInt());
    const int wallRuns = std::max(1, parser.value(wallOption).toInt());

    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("line_bench-XXXXXX")));
    QString sequence = parser.value(sequenceOption);
    QByteArray sequenceText = kSequence;
    if (sequence.isEmpty()) {
        sequence = dir.filePath(QStringLiteral("quick-check.seq"));
        QFile file(sequence);
        if (!file.open(QIODevice::WriteOnly) || file.write(sequenceText) != sequenceText.size())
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
    if (!database.start()) {
        std::fprintf(stderr, "line_bench: PostgreSQL did not start:\n%s\n",
                     database.log().constData());
        return 1;
    }
    {
        QFile conf(QDir(database.socketDir()).filePath(QStringLiteral("data/postgresql.conf")));
        if (!conf.open(QIODevice::Append) ||
            conf.write("fsync = on\nfull_page_writes = on\nsynchronous_commit = on\n") < 0)
            return 1;
    }
    if (!database.restart() || !broker.start()) {
        std::fprintf(stderr, "line_bench: the servers did not start:\n%s\n%s\n",
                     database.log().constData(), broker.log().constData());
        return 1;
    }
    const QString results = database.uri();
    const QString publish =
        QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kTopicPrefix);

    // The chips: each answers Get Device ID with a serial number of its own.
    std::vector<std::unique_ptr<QProcess>> sims;
    QStringList ports;
    for (int i = 0; i < stationCount * boards; ++i) {
        const QString simDir = dir.filePath(QStringLiteral("sim%1").arg(i));
        QDir().mkpath(simDir);
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        sim->setStandardErrorFile(simDir + QStringLiteral("/stderr"));
        sim->start(QStringLiteral(LUMAPORT_SIM_PATH),
                   {QStringLiteral("--path-file"), simDir + QStringLiteral("/com1"),
                    QStringLiteral("--log-dir"), simDir, QStringLiteral("--serial"),
                    QStringLiteral("SN%06d"), QStringLiteral("--serial-start"),
                    QString::number(i + 1)});
        sims.push_back(std::move(sim));
    }
    for (int i = 0; i < stationCount * boards; ++i) {
        QFile path(dir.filePath(QStringLiteral("sim%1/com1").arg(i)));
        for (int tries = 0; tries < 400 && !path.exists(); ++tries)
            QThread::msleep(25);
        if (!path.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "line_bench: simulator %d did not start\n", i);
            return 1;
        }
        ports << QString::fromUtf8(path.readAll()).trimmed();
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

    mosquitto_lib_init();
    auto watcher = std::make_unique<RecordWatcher>(broker.port());
    if (!watcher->waitSubscribed(10000)) {
        std::fprintf(stderr, "line_bench: could not subscribe on the broker\n");
        return 1;
    }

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
    if (!database.stop()) {
        std::fprintf(stderr, "line_bench: the database did not stop\n");
        return 1;
    }
    sleepMs(outageS * 1000);
    const double restartUtc = utcMs();
    if (!database.start()) {
        std::fprintf(stderr, "line_bench: the database did not start again:\n%s\n",
                     database.log().constData());
        return 1;
    }
    const auto back = Clock::now();
    const double backAtS = atS();
    qint64 madeBefore = 0;
    QStringList madeBeforeWhere;
    for (const auto &station : stations) {
        const JournalCount counted = JournalReader(station->journal()).count();
        madeBefore += counted.records;
        madeBeforeWhere << QStringLiteral("(station = '%1' AND station_seq <= %2)")
                               .arg(station->name())
                               .arg(counted.lastSeq);
    }
    say(backAtS, QStringLiteral("database back (%1 records made)").arg(madeBefore));
    Database reader(results);
    const QString heldBefore = QStringLiteral("SELECT count(*) FROM lumaport.records WHERE ") +
                               madeBeforeWhere.join(QStringLiteral(" OR "));
    double catchUpMs = -1;
    while (msSince(back) < 600000) {
        if (reader.number(heldBefore).value_or(-1) >= madeBefore) {
            catchUpMs = msSince(back);
            break;
        }
        sleepMs(20);
    }
    const qint64 heldAtStop =
        reader
            .number(QStringLiteral("SELECT count(*) FROM lumaport.records WHERE received_at < "
                                   "to_timestamp(%1 / 1000.0)")
                        .arg(restartUtc, 0, 'f', 3))
            .value_or(-1);
    const qint64 backlog = madeBefore - heldAtStop;
    say(atS(), catchUpMs < 0 ? QStringLiteral("the database never held them all: %1")
                                   .arg(reader.connected() ? QString() : reader.error())
                             : QStringLiteral("the database holds every record made before it "
                                              "came back (backlog %1)")
                                   .arg(backlog));

    // The broker's restart.
    sleepMs(5000);
    const double brokerDownUtc = utcMs();
    const int subscribedBefore = watcher->subscriptions();
    const auto brokerStop = Clock::now();
    if (!broker.restart()) {
        std::fprintf(stderr, "line_bench: the broker did not start again:\n%s\n",
                     broker.log().constData());
        return 1;
    }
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
        const Ended forwarded =
            runProgram({LUMAPORT_CLI_PATH, "results", "forward", "--results", results.toUtf8(),
                        "--journal", QFile::encodeName(station->journal())},
                       station->log());
        forwardStatus << QString::number(forwarded.status);
        logs.push_back(station->log());
    }
    say(atS(), QStringLiteral("results forward per journal: exit %1")
                   .arg(forwardStatus.join(QStringLiteral(", "))));
    std::map<QString, qint64> journalIds; // and when each board ended
    qint64 madeTotal = 0;
    for (const auto &station : stations)
        for (const auto &[id, ended] : JournalReader(station->journal()).ids()) {
            journalIds.emplace(id, ended);
            ++madeTotal;
        }
    Database counter(results);
    const auto dbIds = counter.column(QStringLiteral("SELECT id::text FROM lumaport.records"))
                           .value_or(std::vector<QByteArray>{});
    std::set<QString> inDatabase;
    for (const QByteArray &id : dbIds)
        inDatabase.insert(QString::fromLatin1(id).toLower());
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
        counter
            .number(QStringLiteral("SELECT count(*) - count(DISTINCT (station, station_seq)) FROM "
                                   "lumaport.records"))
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
    // and with none kept.
    // Beside the two modes the goal compares, the journal alone and with
    // each server, to show where a run's time goes.
    const QStringList wallPorts = ports.mid(0, boards);
    const QStringList journalOn{QStringLiteral("--station"), QStringLiteral("wall"),
                                QStringLiteral("--journal"),
                                dir.filePath(QStringLiteral("wall.sqlite"))};
    const QStringList toDatabase{QStringLiteral("--results"), results};
    const QStringList toBroker{QStringLiteral("--publish"), publish};
    struct WallMode
    {
        const char *name;
        std::vector<QByteArray> words;
        std::vector<double> walls;
    };
    std::vector<WallMode> modes{
        {"journal, database and broker",
         runWords(wallPorts, sequence, journalOn + toDatabase + toBroker),
         {}},
        {"--no-journal", runWords(wallPorts, sequence, {QStringLiteral("--no-journal")}), {}},
        {"journal alone", runWords(wallPorts, sequence, journalOn), {}},
        {"journal and database", runWords(wallPorts, sequence, journalOn + toDatabase), {}},
        {"journal and broker", runWords(wallPorts, sequence, journalOn + toBroker), {}}};
    const QString wallLog = dir.filePath(QStringLiteral("wall.log"));
    int wallFailures = 0;
    for (int i = 0; i < wallRuns; ++i) {
        // Each round starts with another mode: none is always first.
        for (std::size_t k = 0; k < modes.size(); ++k) {
            WallMode &mode = modes[(std::size_t(i) + k) % modes.size()];
            const Ended ended = runProgram(mode.words, wallLog);
            mode.walls.push_back(ended.wallMs);
            wallFailures += ended.status == 0 ? 0 : 1;
        }
    }
    logs.push_back(wallLog);
    say(atS(), QStringLiteral("wall time runs done"));

    for (const auto &sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }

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
    std::printf("%-54s %18s\n", "  backlog when the database came back / caught up in",
                QStringLiteral("%1 / %2 s")
                    .arg(backlog)
                    .arg(catchUpMs / 1000.0, 0, 'f', 2)
                    .toLocal8Bit()
                    .constData());
    std::printf("%-54s %15.1f ms\n", "board end to its MQTT message, median",
                quantile(latencies, 0.5));
    std::printf("%-54s %15.1f ms   <= 100 ms: %s\n", "board end to its MQTT message, p99", mqttP99,
                goal(mqttP99 <= 100).constData());
    std::printf("%-54s %15.1f ms\n", "  p99 without boards ended while the broker was down",
                quantile(latenciesUp, 0.99));
    std::printf("%-54s %15.1f ms\n", "  the slowest", quantile(latencies, 1.0));
    std::printf("%-54s %18s\n", "  records never published (of those made)",
                QStringLiteral("%1 of %2")
                    .arg(unpublishedAt.size())
                    .arg(madeTotal)
                    .toLocal8Bit()
                    .constData());
    if (!unpublishedAt.empty()) {
        std::sort(unpublishedAt.begin(), unpublishedAt.end());
        QStringList at;
        for (const double s : unpublishedAt)
            at << QString::number(s, 'f', 2);
        std::printf("    their boards ended at, in s from the broker's stop: %s\n",
                    at.join(QStringLiteral(" ")).left(300).toLocal8Bit().constData());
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
                    QStringLiteral("wall time per board, %1%2")
                        .arg(QLatin1String(mode.name),
                             &mode == &modes[0] ? QStringLiteral(" (**)") : QString())
                        .toLocal8Bit()
                        .constData(),
                    bench::median(mode.walls) / boards);
    std::printf("%-54s %18.3f   <= 1.02: %s\n", "  ratio, journal, database and broker to none",
                ratio, goal(ratio <= 1.02).constData());
    std::printf("%-54s %15.1f ms\n", "  a run's cost of keeping and sending its records",
                recordedMedian - bareMedian);
    std::printf("\n(*) Journal::add timed in the benchmark's process on a journal of its own in "
                "the stations' folder,\n    %d records at a time once every run of station 1, "
                "while the stations ran: %zu commits%s%s.\n",
                boards, commits.size(), probe.error().isEmpty() ? "" : "; first error: ",
                probe.error().toLocal8Bit().constData());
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
        std::printf("    %6d x %s\n", kinds[i].second, kinds[i].first.toLocal8Bit().constData());
    mosquitto_lib_cleanup();
    return 0;
}
