// Journals for the report's tests: the records of a morning on a line of
// three stations, and what the report should make of them, worked out
// without SQL (the boards, their first and last records, the failures'
// causes and each station's test times); a new journal of given records,
// and SQL of a test's own run on one.
#pragma once

#include "line/BoardRecord.h"
#include "line/Journal.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace lumaport::test {

// 2026-12-16 06:00 UTC: the morning the records start.
inline constexpr qint64 kMorningMs = 1797400800000;

inline const QString kGetId = QStringLiteral(R"(send "get device id" --until "\r" --names-board)");
inline const QString kNoReply = QStringLiteral(R"(no "\r" within 500 ms)");
inline const QString kUpload = QStringLiteral("font upload 1 fonts/main.bmp");
inline const QString kUploadCut = QStringLiteral("the chip stopped answering after block 12");

inline line::BoardRecord record(const QString &station, const QString &fixture,
                                const QString &boardId, qint64 startedMs, qint64 ms,
                                const QString &result, int failedLine = 0, const QString &step = {},
                                const QString &reason = {}, const QByteArray &reply = {})
{
    line::BoardRecord made = line::BoardRecord::made();
    made.station = station;
    made.fixture = fixture;
    made.boardId = boardId;
    made.sequenceName = QStringLiteral("board.seq");
    made.version = QStringLiteral("test");
    made.startedMs = startedMs;
    made.endedMs = startedMs + ms;
    made.result = result;
    made.exitStatus = result == QLatin1String("passed")      ? 0
                      : result == QLatin1String("timed out") ? 4
                                                             : 1;
    line::StepRecord first;
    first.line = 2;
    first.text = kGetId;
    first.outcome = QStringLiteral("ok");
    first.setReply(boardId.toLatin1() + "\r");
    made.steps.push_back(first);
    if (failedLine) {
        made.failedLine = failedLine;
        made.failedStep = step;
        made.reason = reason;
        line::StepRecord failing;
        failing.line = failedLine;
        failing.text = step;
        failing.outcome = result == QLatin1String("timed out") ? QStringLiteral("timeout")
                                                               : QStringLiteral("failed");
        failing.reason = reason;
        failing.setReply(reply);
        made.steps.push_back(failing);
    }
    return made;
}

// A morning of three stations, two fixtures each: 300 boards with ids, one
// in eight failing first time (line 3 mostly, the font upload at every 24th),
// retested at the next station, and every 40th failing again; and 20 records
// without a board id, 5 of them failed.
inline std::vector<line::BoardRecord> morning()
{
    std::vector<line::BoardRecord> records;
    const QStringList stations{QStringLiteral("line-1"), QStringLiteral("line-2"),
                               QStringLiteral("line-3")};
    const auto placeOf = [&](int n) {
        return std::pair{stations[n % 3], QStringLiteral("/dev/serial/by-id/usb-fixture-%1")
                                              .arg(n % 2 ? QLatin1Char('b') : QLatin1Char('a'))};
    };
    qint64 at = kMorningMs;
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("SN%1").arg(i, 5, 10, QLatin1Char('0'));
        const auto [station, fixture] = placeOf(i);
        // Station line-3 is the slow one; times spread over half a second.
        const qint64 ms = 1200 + (i * 37) % 500 + (station == QLatin1String("line-3") ? 800 : 0);
        if (i % 8 != 0) {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("passed")));
        } else if (i % 24 == 0) {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("failed"), 7,
                                     kUpload, kUploadCut));
        } else {
            records.push_back(record(station, fixture, id, at, ms, QStringLiteral("timed out"), 3,
                                     kGetId, kNoReply, "ZQ48"));
        }
        at += 20000;
    }
    for (int i = 0; i < 300; i += 8) {
        const QString id = QStringLiteral("SN%1").arg(i, 5, 10, QLatin1Char('0'));
        const auto [station, fixture] = placeOf(i + 1);
        records.push_back(i % 40 == 0
                              ? record(station, fixture, id, at, 1500, QStringLiteral("timed out"),
                                       3, kGetId, kNoReply)
                              : record(station, fixture, id, at, 1500, QStringLiteral("passed")));
        at += 20000;
    }
    for (int i = 0; i < 20; ++i) {
        const auto [station, fixture] = placeOf(i);
        records.push_back(
            i % 4 == 0 ? record(station, fixture, QString(), at, 900, QStringLiteral("timed out"),
                                3, kGetId, kNoReply)
                       : record(station, fixture, QString(), at, 900, QStringLiteral("passed")));
        at += 20000;
    }
    return records;
}

// What a page should show for records, worked out here without SQL.
struct Expected
{
    qint64 records = 0;
    qint64 boards = 0;
    qint64 passed = 0;
    qint64 failed = 0; // boards whose last record failed or timed out
    qint64 stopped = 0;
    qint64 firstPassed = 0;
    qint64 retested = 0;
    QString topLine;
    qint64 topCount = 0;
    QMap<QString, std::pair<qint64, qint64>> times; // station: median, p95
};

inline Expected expected(const std::vector<line::BoardRecord> &records)
{
    Expected e;
    std::map<QString, std::vector<const line::BoardRecord *>> boards;
    std::map<std::pair<int, QString>, qint64> causes;
    std::map<QString, std::vector<qint64>> times;
    for (const line::BoardRecord &r : records) {
        ++e.records;
        boards[r.boardId.isEmpty() ? u'#' + r.id : u'B' + r.boardId].push_back(&r);
        if (r.result == QLatin1String("failed") || r.result == QLatin1String("timed out"))
            ++causes[{r.failedLine.value_or(0), r.reason}];
        times[r.station].push_back(r.endedMs - r.startedMs);
    }
    for (auto &[key, own] : boards) {
        std::sort(own.begin(), own.end(),
                  [](auto *a, auto *b) { return a->startedMs < b->startedMs; });
        ++e.boards;
        e.firstPassed += own.front()->result == QLatin1String("passed");
        e.passed += own.back()->result == QLatin1String("passed");
        e.failed += own.back()->result == QLatin1String("failed") ||
                    own.back()->result == QLatin1String("timed out");
        e.stopped += own.back()->result == QLatin1String("stopped");
        e.retested += own.size() > 1;
    }
    for (const auto &[cause, count] : causes)
        if (count > e.topCount) {
            e.topCount = count;
            e.topLine = QString::number(cause.first);
        }
    // The first time at or below which that share of the boards ended.
    for (auto &[station, spread] : times) {
        std::sort(spread.begin(), spread.end());
        const auto at = [&](qint64 percent) {
            return spread[std::size_t((percent * qint64(spread.size()) + 99) / 100 - 1)];
        };
        e.times[station] = {at(50), at(95)};
    }
    return e;
}

inline QString percentText(qint64 part, qint64 whole)
{
    return QString::number(100.0 * double(part) / double(whole), 'f', 1) + QStringLiteral(" %");
}

// As the page shows a time: "850 ms", "1.25 s".
inline QString durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', ms < 10000 ? 2 : 1);
}

// A new journal with these records; empty when it went well.
inline QString journalOf(const QString &path, std::vector<line::BoardRecord> records)
{
    QString error;
    std::unique_ptr<line::Journal> journal = line::Journal::open(path, &error);
    if (!journal)
        return error;
    for (line::BoardRecord &made : records)
        if (const QString failed = journal->add(made); !failed.isEmpty())
            return failed;
    return {};
}

// Runs sql on the journal at path, which it makes when there is none;
// empty when it went well.
inline QString journalSql(const QString &path, const QByteArray &sql)
{
    QString error;
    std::unique_ptr<line::Journal> journal = line::Journal::open(path, &error);
    if (!journal)
        return error;
    char *message = nullptr;
    if (sqlite3_exec(journal->handle(), sql.constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    error = QString::fromUtf8(message);
    sqlite3_free(message);
    return error;
}

} // namespace lumaport::test
