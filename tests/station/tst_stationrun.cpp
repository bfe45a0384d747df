// A station run in process: two fixtures whose chips are pseudo-terminals
// this test plays, the boards' records kept in a journal, and the list of
// observers a board's events reach, an observer that fails among them.
#include "line/Journal.h"
#include "line/RecordQuery.h"
#include "program/StopSignals.h"
#include "sequence/CliTerminal.h"
#include "sequence/GlobalOptions.h"
#include "sequence/Steps.h"
#include "station/BoardObservers.h"
#include "station/LineRecords.h"
#include "station/Station.h"
#include "support/PtyPair.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace lumaport;
using namespace lumaport::cli;
using lumaport::test::PtyPair;

namespace {

// A chip that answers each write it reads with reply, until stopped; a
// silent one reads and never answers.
class AnsweringChip
{
public:
    explicit AnsweringChip(QByteArray reply) : m_reply(std::move(reply))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd in{m_pty.masterFd(), POLLIN, 0};
                if (::poll(&in, 1, 20) <= 0)
                    continue;
                char buffer[256];
                if (::read(m_pty.masterFd(), buffer, sizeof buffer) <= 0)
                    continue;
                if (!m_reply.isEmpty())
                    test::writeAll(m_pty.masterFd(), m_reply.constData(), m_reply.size());
            }
        });
    }
    ~AnsweringChip()
    {
        m_stop = true;
        m_thread.join();
    }
    QString device() const { return QString::fromStdString(m_pty.slavePath()); }

private:
    PtyPair m_pty;
    QByteArray m_reply;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// stdout into a file while it lives; what came is read back after.
class CapturedStdout
{
public:
    explicit CapturedStdout(const QString &path)
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
        ::dup2(fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }
    ~CapturedStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// An observer that notes the boards that ended, and one that throws.
struct Noting final : BoardObserver
{
    const char *name() const override { return "the notes"; }
    void boardEnded(StationBoard &board) override { ended.push_back(board.state.port.name); }
    std::vector<QString> ended;
};

struct Throwing final : BoardObserver
{
    explicit Throwing(bool isStandard) : standard(isStandard) {}
    const char *name() const override { return "the thrower"; }
    void boardEnded(StationBoard &) override
    {
        if (standard)
            throw std::runtime_error("the disk is full");
        throw 42;
    }
    bool standard;
};

} // namespace

class TstStationRun : public QObject
{
    Q_OBJECT
private slots:
    // Two boards at once, each on its own thread: the station's status is
    // the worse board's, the summary names both, and each board's record
    // reaches the journal with its status and the id its reply named.
    void twoFixtures_data()
    {
        QTest::addColumn<QByteArray>("secondReply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("secondResult");
        QTest::newRow("both boards answer")
            << QByteArray("SN 0002\r") << int(kExitDone) << QByteArray("passed");
        QTest::newRow("one board stays silent")
            << QByteArray() << int(kExitTimedOut) << QByteArray("timed out");
    }
    void twoFixtures()
    {
        QFETCH(QByteArray, secondReply);
        QFETCH(int, status);
        QFETCH(QByteArray, secondResult);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AnsweringChip first("SN 0001\r");
        AnsweringChip second(secondReply);

        const QString sequence =
            QStringLiteral("text \"hello\" --until \"\\r\" --timeout 800 --names-board");
        std::optional<Step> step =
            parseStep({QStringLiteral("text"), QStringLiteral("hello"), QStringLiteral("--until"),
                       QStringLiteral("\\r"), QStringLiteral("--timeout"), QStringLiteral("800"),
                       QStringLiteral("--names-board")},
                      dir.path());
        QVERIFY(step);
        step->line = 1;
        step->source = sequence;
        const std::vector<Step> steps{*step};

        GlobalOptions options;
        options.ports = {first.device(), second.device()};
        LineSetup setup;
        setup.station = QStringLiteral("bench-1");
        setup.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        StopSignals stopSignals;
        int ended = -1;
        {
            LineRecords records(setup, QStringLiteral("board.seq"), sequence.toUtf8(), {});
            CapturedStdout captured(dir.filePath(QStringLiteral("stdout")));
            ended = runStation(options, stopSignals, steps, StationSetup{}, &records);
        }
        QCOMPARE(ended, status);
        QFile out(dir.filePath(QStringLiteral("stdout")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray summary = out.readAll();
        QVERIFY2(summary.contains("2 boards: "), summary.constData());
        QVERIFY2(summary.contains(secondResult), summary.constData());

        QString error;
        const std::unique_ptr<line::Journal> journal =
            line::Journal::open(setup.journalPath, &error);
        QVERIFY2(journal, qPrintable(error));
        std::map<QString, line::BoardRecord> byFixture;
        QCOMPARE(journal->select({},
                                 [&](const line::BoardRecord &record) {
                                     byFixture[record.fixture] = record;
                                     return true;
                                 }),
                 QString());
        QCOMPARE(byFixture.size(), std::size_t(2));
        QCOMPARE(byFixture.at(first.device()).exitStatus, kExitDone);
        QCOMPARE(byFixture.at(first.device()).boardId, QStringLiteral("SN 0001"));
        QCOMPARE(byFixture.at(first.device()).station, QStringLiteral("bench-1"));
        QCOMPARE(byFixture.at(second.device()).exitStatus, status);
    }

    // An observer that throws stops neither the others nor the station:
    // its failure is told, with the board's port and the observer's name.
    void anObserverThatThrows_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("told");
        QTest::newRow("a std::exception")
            << true << QStringLiteral("sim-a: the thrower: the disk is full");
        QTest::newRow("anything else")
            << false << QStringLiteral("sim-a: the thrower: an unknown failure");
    }
    void anObserverThatThrows()
    {
        QFETCH(bool, standard);
        QFETCH(QString, told);
        std::vector<std::string> failures;
        BoardObservers observers(
            [&failures](const std::string &failure) { failures.push_back(failure); });
        Noting before;
        Throwing thrower(standard);
        Noting after;
        observers.add(before);
        observers.add(thrower);
        observers.add(after);
        StationBoard board;
        board.state.port.name = QStringLiteral("sim-a");
        observers.boardEnded(board);
        observers.boardEnded(board);
        QCOMPARE(before.ended.size(), std::size_t(2));
        QCOMPARE(after.ended.size(), std::size_t(2));
        QCOMPARE(failures.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(failures.front()), told);
    }
};

QTEST_GUILESS_MAIN(TstStationRun)
#include "tst_stationrun.moc"
