#include "PostgresLink.h"

#include "PostgresSql.h"
#include "SecretText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace lumaport::line {

namespace {

// A connection that has not answered within this is down.
constexpr qint64 kConnectMs = 10000;
// A statement that has not answered within this is cancelled; its batch is
// sent again later.
constexpr qint64 kStatementMs = 30000;
// How long an upgrade of the schema may take: it makes indexes over every
// record of the line.
constexpr qint64 kUpgradeMs = 3600000;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A record's JSON with every NUL in its texts as the symbol for it: the
// database's text and jsonb take every character but that one.
QJsonValue withoutNul(const QJsonValue &value)
{
    if (value.isString()) {
        QString text = value.toString();
        return text.contains(QChar(0)) ? QJsonValue(text.replace(QChar(0), QChar(0x2400))) : value;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(withoutNul(item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withoutNul(it.value());
        return object;
    }
    return value;
}

// Waiting on the database, from the first poll to the answer: what finish()
// of a forwarder looks at to tell a database that answers from one that
// does not.
class Waiting
{
public:
    explicit Waiting(std::atomic<std::int64_t> &since) : m_since(since) { m_since = steadyMs(); }
    ~Waiting() { m_since = 0; }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    std::atomic<std::int64_t> &m_since;
};

// Whether an error the server gave is worth trying again: the connection,
// the server going down or starting, its resources, a conflict with another
// transaction.
bool passing(const char *sqlState)
{
    if (!sqlState)
        return true;
    const QByteArray state(sqlState);
    return state.startsWith("08") || state.startsWith("57") || state.startsWith("53") ||
           state == "40001" || state == "40P01" || state == "55P03";
}

} // namespace

PostgresLink::PostgresLink(QString address, Use use) : m_address(std::move(address)), m_use(use) {}

PostgresLink::~PostgresLink()
{
    drop();
}

QString PostgresLink::shownAddress() const
{
    return m_address.isEmpty() ? QStringLiteral("the database the PG* variables name")
                               : maskedAddress(m_address);
}

QString PostgresLink::addressProblem(const QString &address)
{
    static const QRegularExpression uri(QStringLiteral("^\\s*([a-zA-Z][a-zA-Z0-9+.-]*)://"));
    const QRegularExpressionMatch scheme = uri.match(address);
    if (scheme.hasMatch() && scheme.captured(1) != QLatin1String("postgresql") &&
        scheme.captured(1) != QLatin1String("postgres"))
        return QStringLiteral("%1:// is not PostgreSQL's: give postgresql://...")
            .arg(scheme.captured(1));
    if (!scheme.hasMatch() && !address.trimmed().isEmpty() && !address.contains(u'='))
        return QStringLiteral("\"%1\" is neither a postgresql:// URI nor key=value pairs")
            .arg(maskedAddress(address));
    char *why = nullptr;
    const QByteArray text = address.toUtf8();
    PQconninfoOption *options = PQconninfoParse(text.constData(), &why);
    if (!options) {
        QString reason = why ? QString::fromUtf8(why).trimmed() : QStringLiteral("out of memory");
        PQfreemem(why);
        return withoutSecrets(reason.simplified(), address);
    }
    // The values libpq takes from a short list, as its manual gives them.
    static const std::pair<const char *, QStringList> kChoices[] = {
        {"sslmode", {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}},
        {"gssencmode", {"disable", "prefer", "require"}},
        {"channel_binding", {"disable", "prefer", "require"}},
        {"target_session_attrs",
         {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"}},
        {"load_balance_hosts", {"disable", "random"}},
        {"sslcertmode", {"disable", "allow", "require"}},
        {"sslnegotiation", {"postgres", "direct"}},
    };
    static const char *const kNumbers[] = {"port",
                                           "connect_timeout",
                                           "keepalives",
                                           "keepalives_idle",
                                           "keepalives_interval",
                                           "keepalives_count",
                                           "tcp_user_timeout"};
    QString problem;
    for (const PQconninfoOption *option = options; option->keyword && problem.isEmpty(); ++option) {
        QString value = QString::fromUtf8(option->val);
        QString from = QStringLiteral("the address");
        if (!option->val && option->envvar && qEnvironmentVariableIsSet(option->envvar)) {
            value = qEnvironmentVariable(option->envvar);
            from = QString::fromLatin1(option->envvar);
        }
        if (value.isEmpty())
            continue;
        const QLatin1String keyword(option->keyword);
        for (const auto &[name, choices] : kChoices)
            if (keyword == QLatin1String(name) && !choices.contains(value))
                problem = QStringLiteral("%1 in %2 is \"%3\"; libpq takes %4")
                              .arg(keyword, from, value, choices.join(QStringLiteral(", ")));
        for (const char *name : kNumbers) {
            if (keyword != QLatin1String(name))
                continue;
            // port may name one for each host: 5432,5433.
            for (const QString &number : value.split(u',')) {
                bool ok = number.isEmpty();
                if (!ok)
                    number.trimmed().toInt(&ok);
                if (!ok)
                    problem = QStringLiteral("%1 in %2 is \"%3\", not a number")
                                  .arg(keyword, from, number);
            }
        }
    }
    PQconninfoFree(options);
    return withoutSecrets(problem, address);
}

bool PostgresLink::connected() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

void PostgresLink::stop()
{
    m_stopped = true;
    m_wake.wake();
}

void PostgresLink::drop()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

QString PostgresLink::failure(const QString &what) const
{
    QString reason = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                            : QStringLiteral("out of memory");
    // libpq's messages may run over lines ("connection to server ... failed:
    // FATAL: ..."): one line is told.
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    reason.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return withoutSecrets(what + reason.simplified(), m_address);
}

PostgresLink::Answer PostgresLink::connectFailure(QString *error) const
{
    QString reason = QString::fromUtf8(PQerrorMessage(m_conn));
    static const QRegularExpression coded(
        QStringLiteral("\\b(FATAL|ERROR|PANIC):\\s+([0-9A-Z]{5}):\\s+"));
    const QRegularExpressionMatch code = coded.match(reason);
    const QString state = code.hasMatch() ? code.captured(2) : QString();
    // Told as libpq tells it by default: without the code and the server's
    // source location.
    reason.replace(coded, QStringLiteral("\\1:  "));
    static const QRegularExpression location(QStringLiteral("(^|\\n)LOCATION:[^\\n]*"));
    reason.remove(location);
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    reason.replace(QLatin1Char('\t'), QLatin1Char(' '));
    *error = withoutSecrets(reason.simplified(), m_address);
    if (PQconnectionNeedsPassword(m_conn)) {
        *error += QStringLiteral(" (no password: give it in ~/.pgpass, the file PGPASSFILE "
                                 "names, or PGPASSWORD)");
        return Answer::Refused;
    }
    // A refused login (28), a database that is not there (3D000) or not to
    // be connected to (42501) will not mend by trying again.
    return state.startsWith(QLatin1String("28")) || state == QLatin1String("3D000") ||
                   state == QLatin1String("42501")
               ? Answer::Refused
               : Answer::Down;
}

PostgresLink::Wait PostgresLink::waitFor(bool write, qint64 deadlineMs)
{
    for (;;) {
        if (m_stopped)
            return Wait::Stopped;
        const qint64 left = deadlineMs - now();
        if (left <= 0)
            return Wait::TimedOut;
        pollfd fds[2] = {{PQsocket(m_conn), short(write ? POLLOUT : POLLIN), 0},
                         {m_wake.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
        if (fds[1].revents)
            return Wait::Stopped;
        if (ready > 0 && fds[0].revents)
            return Wait::Ready;
    }
}

PostgresLink::Answer PostgresLink::connect(QString *error)
{
    if (connected())
        return Answer::Done;
    drop();
    const QByteArray address = m_address.toUtf8();
    m_conn = PQconnectStart(address.constData());
    // The server's notices ("relation ... already exists, skipping" when
    // two stations make the schema at once) are not the operator's: libpq
    // would print them on stderr.
    if (m_conn) {
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
        // The server's refusal carries its SQLSTATE only in the verbose
        // form: a login it refuses is told apart from a server that is away.
        PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
    }
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        *error = failure(QString());
        drop();
        // A mistake in the address itself will not mend.
        return Answer::Refused;
    }
    const qint64 deadline = now() + kConnectMs;
    const Waiting waiting(m_waitingSince);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) {
            const Answer answer = connectFailure(error);
            drop();
            return answer;
        }
        const Wait wait = waitFor(polling == PGRES_POLLING_WRITING, deadline);
        if (wait != Wait::Ready) {
            *error = wait == Wait::TimedOut
                         ? QStringLiteral("no answer within %1 s").arg(kConnectMs / 1000)
                         : QStringLiteral("stopped");
            drop();
            return Answer::Down;
        }
        polling = PQconnectPoll(m_conn);
    }
    PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
    PQsetnonblocking(m_conn, 1);
    // The planner takes each JSON function of the insert for a hundred rows,
    // a million for the measurements of one record, and would compile the
    // statement for them (a quarter of a second a statement, every record of
    // a batch sent one at a time paying it): this connection's statements
    // are small and run as they are.
    if (const Answer jit = run(QStringLiteral("SET jit = off"), {}, {}, error);
        jit != Answer::Done) {
        drop();
        return jit;
    }
    const Answer schema = ensureSchema(error);
    if (schema != Answer::Done)
        drop();
    return schema;
}

PostgresLink::Answer PostgresLink::ensureSchema(QString *error)
{
    // A schema made by the line's administrator is taken as it is: a role
    // that may only insert need not be allowed to make it.
    bool there = false;
    Answer answer = run(
        QStringLiteral("SELECT to_regclass('lumaport.records') IS NOT NULL AND "
                       "to_regclass('lumaport.schema_version') IS NOT NULL"),
        {}, [&](const std::vector<QString> &row) { there = row.at(0) == QLatin1String("t"); },
        error);
    if (answer != Answer::Done)
        return answer;
    if (!there) {
        answer = run(QString::fromLatin1(kSchema), {}, {}, error);
        if (answer != Answer::Done) {
            run(QStringLiteral("ROLLBACK"), {}, {}, nullptr);
            return answer;
        }
    }
    int version = 0;
    const auto readVersion = [&] {
        return run(
            QStringLiteral("SELECT max(version) FROM lumaport.schema_version"), {},
            [&](const std::vector<QString> &row) { version = row.at(0).toInt(); }, error);
    };
    if ((answer = readVersion()) != Answer::Done)
        return answer;
    // Each step from the version found to this program's, one transaction
    // each. A step makes indexes over every record there, which takes its
    // time on a large line: it is not held to a statement's time limit.
    static const char *const kUpgrades[] = {kFrom1, kFrom2};
    while (version >= 1 && version < kDatabaseSchemaVersion && m_use == Use::Writes) {
        m_statementMs = kUpgradeMs;
        answer = run(QString::fromLatin1(kUpgrades[version - 1]), {}, {}, error);
        m_statementMs = kStatementMs;
        if (answer != Answer::Done) {
            run(QStringLiteral("ROLLBACK"), {}, {}, nullptr);
            if (answer == Answer::Refused)
                *error = QStringLiteral("the database's records are of schema version %1 and "
                                        "could not be upgraded to %2: %3")
                             .arg(version)
                             .arg(version + 1)
                             .arg(*error);
            return answer;
        }
        const int before = version;
        if ((answer = readVersion()) != Answer::Done)
            return answer;
        if (version <= before) {
            *error =
                QStringLiteral("the database's records stayed at schema version %1").arg(version);
            return Answer::Refused;
        }
    }
    const bool readable = m_use == Use::Reads && version >= 1 && version <= kDatabaseSchemaVersion;
    if (version != kDatabaseSchemaVersion && !readable) {
        *error = version > kDatabaseSchemaVersion
                     ? QStringLiteral("the database's records are of schema version %1, later "
                                      "than this station's %2: a later release made it")
                           .arg(version)
                           .arg(kDatabaseSchemaVersion)
                     : QStringLiteral("the database's records are of schema version %1; this "
                                      "station writes version %2")
                           .arg(version)
                           .arg(kDatabaseSchemaVersion);
        return Answer::Refused;
    }
    m_version = version;
    return Answer::Done;
}

PostgresLink::Answer PostgresLink::run(const QString &sql,
                                       const std::vector<QByteArray> &parameters,
                                       const std::function<void(const std::vector<QString> &)> &row,
                                       QString *error, bool singleRows)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!connected()) {
        *error = QStringLiteral("not connected");
        return Answer::Down;
    }
    const QByteArray text = sql.toUtf8();
    std::vector<const char *> values;
    for (const QByteArray &parameter : parameters)
        values.push_back(parameter.constData());
    // Without parameters, in the simple protocol, which takes several
    // statements at once (the schema).
    const int sent = parameters.empty() && !singleRows
                         ? PQsendQuery(m_conn, text.constData())
                         : PQsendQueryParams(m_conn, text.constData(), int(values.size()), nullptr,
                                             values.data(), nullptr, nullptr, 0);
    if (!sent) {
        *error = failure(QString());
        drop();
        return Answer::Down;
    }
    if (singleRows)
        PQsetSingleRowMode(m_conn);
    const qint64 deadline = now() + m_statementMs;
    const Waiting waiting(m_waitingSince);
    m_lastState.clear();
    // The statement goes out, however long it is, without blocking.
    int flushed;
    while ((flushed = PQflush(m_conn)) == 1) {
        if (waitFor(true, deadline) != Wait::Ready) {
            *error = m_stopped ? QStringLiteral("stopped") : QStringLiteral("no answer");
            drop();
            return Answer::Down;
        }
    }
    if (flushed < 0) {
        *error = failure(QString());
        drop();
        return Answer::Down;
    }
    Answer answer = Answer::Done;
    for (;;) {
        while (PQisBusy(m_conn)) {
            const Wait wait = waitFor(false, deadline);
            if (wait != Wait::Ready) {
                *error = wait == Wait::TimedOut
                             ? QStringLiteral("no answer within %1 s").arg(m_statementMs / 1000)
                             : QStringLiteral("stopped");
                // The connection is given up: whatever it still carries is
                // sent again on the next one.
                drop();
                return Answer::Down;
            }
            if (!PQconsumeInput(m_conn)) {
                *error = failure(QString());
                drop();
                return Answer::Down;
            }
        }
        PGresult *result = PQgetResult(m_conn);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
            if (row && answer == Answer::Done) {
                const int columns = PQnfields(result);
                for (int r = 0; r < PQntuples(result); ++r) {
                    std::vector<QString> cells(static_cast<std::size_t>(columns));
                    for (int c = 0; c < columns; ++c)
                        cells[static_cast<std::size_t>(c)] =
                            QString::fromUtf8(PQgetvalue(result, r, c), PQgetlength(result, r, c));
                    row(cells);
                }
            }
        } else if (status != PGRES_COMMAND_OK && answer == Answer::Done) {
            const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            m_lastState = state ? QByteArray(state) : QByteArray();
            QString reason = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
            *error = withoutSecrets(reason, m_address);
            answer = passing(state) || PQstatus(m_conn) == CONNECTION_BAD ? Answer::Down
                                                                          : Answer::Refused;
        }
        PQclear(result);
    }
    if (PQstatus(m_conn) == CONNECTION_BAD) {
        if (answer == Answer::Done)
            *error = failure(QString());
        drop();
        return Answer::Down;
    }
    return answer;
}

PostgresLink::Answer PostgresLink::insert(const std::vector<BoardRecord> &records, QString *error)
{
    QJsonArray batch;
    for (const BoardRecord &record : records)
        batch.append(withoutNul(record.toJson()));
    const QByteArray json = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    const Answer answer = run(QString::fromLatin1(kInsert), {json}, {}, error);
    // A data exception (22: a time out of range, a character it cannot
    // hold) or a rule broken (23: a check of the administrator's) is the
    // records' own, not the connection's nor the role's.
    if (answer == Answer::Refused && (m_lastState.startsWith("22") || m_lastState.startsWith("23")))
        return Answer::Rejected;
    return answer;
}

PostgresLink::Answer PostgresLink::heldUpTo(const QString &station, std::int64_t seq,
                                            std::int64_t *held, QString *error)
{
    *held = 0;
    return run(
        QStringLiteral("SELECT coalesce(max(station_seq), 0) FROM lumaport.records WHERE "
                       "station = $1 AND station_seq <= $2"),
        {station.toUtf8(), QByteArray::number(qlonglong(seq))},
        [&](const std::vector<QString> &row) { *held = row.at(0).toLongLong(); }, error);
}

PostgresLink::Answer PostgresLink::select(const RecordQuery &query,
                                          const std::function<bool(const BoardRecord &)> &each,
                                          QString *error)
{
    std::vector<QByteArray> parameters;
    QString where = QStringLiteral("true");
    const auto fits = [&](const char *column, const QByteArray &value) {
        parameters.push_back(value);
        where += QStringLiteral(" AND %1 $%2").arg(QLatin1String(column)).arg(parameters.size());
    };
    if (!query.station.isEmpty())
        fits("station =", query.station.toUtf8());
    if (!query.fixture.isEmpty())
        fits("fixture =", query.fixture.toUtf8());
    if (!query.boardId.isEmpty())
        fits("board_id =", query.boardId.toUtf8());
    if (query.result)
        fits("result =", resultText(*query.result).toUtf8());
    if (query.sinceMs)
        fits("ended_ms >=", QByteArray::number(qlonglong(*query.sinceMs)));
    if (query.untilMs)
        fits("ended_ms <", QByteArray::number(qlonglong(*query.untilMs)));
    if (query.measured()) {
        // A database of version 1 holds no measurement.
        if (m_version < 2) {
            where += QStringLiteral(" AND false");
        } else {
            QString measured = QStringLiteral("m.record_id = lumaport.records.id");
            if (!query.measurement.isEmpty()) {
                parameters.push_back(query.measurement.toUtf8());
                measured += QStringLiteral(" AND m.name = $%1").arg(parameters.size());
            }
            switch (query.measurementOutcome) {
            case RecordQuery::Outcome::Any:
                break;
            case RecordQuery::Outcome::Pass:
                measured += QStringLiteral(" AND m.outcome = 'pass'");
                break;
            case RecordQuery::Outcome::Fail:
                measured += QStringLiteral(" AND m.outcome = 'fail'");
                break;
            case RecordQuery::Outcome::Marginal:
                measured += QStringLiteral(" AND m.outcome = 'pass' AND m.marginal");
                break;
            }
            where += QStringLiteral(" AND EXISTS (SELECT 1 FROM lumaport.measurements AS m "
                                    "WHERE %1)")
                         .arg(measured);
        }
    }
    // A station's own sequence orders its records: its clock may have
    // jumped between them. Across stations only the clocks compare them.
    const QLatin1String order = query.station.isEmpty()
                                    ? QLatin1String("ended_ms %1, station %1, station_seq %1")
                                    : QLatin1String("station_seq %1, ended_ms %1");
    const QString ascending = QString(order).arg(QLatin1String("ASC"));
    const QLatin1String recordJson(m_version < 2 ? kRecordJsonV1 : kRecordJson);
    QString sql = QStringLiteral("SELECT %1 FROM lumaport.records WHERE %2 ORDER BY %3")
                      .arg(recordJson, where, ascending);
    if (query.last > 0) {
        parameters.push_back(QByteArray::number(query.last));
        sql = QStringLiteral("SELECT j FROM (SELECT %1 AS j, ended_ms, station, station_seq FROM "
                             "lumaport.records WHERE %2 ORDER BY %3 LIMIT $%4) AS last ORDER BY %5")
                  .arg(recordJson, where, QString(order).arg(QLatin1String("DESC")))
                  .arg(parameters.size())
                  .arg(ascending);
    }
    bool going = true;
    return run(
        sql, parameters,
        [&](const std::vector<QString> &row) {
            if (going)
                going = each(
                    BoardRecord::fromJson(QJsonDocument::fromJson(row.at(0).toUtf8()).object()));
        },
        error, true);
}

PostgresLink::Answer
PostgresLink::query(const QString &sql, const std::vector<QString> &parameters,
                    const std::function<void(const std::vector<QString> &)> &row, QString *error)
{
    std::vector<QByteArray> values;
    for (const QString &parameter : parameters)
        values.push_back(parameter.toUtf8());
    return run(sql, values, row, error, true);
}

} // namespace lumaport::line
