#include "ReportSource.h"

#include "Journal.h"

#include <sqlite3.h>

#include <QFile>

#include <atomic>
#include <mutex>

namespace lumaport::line {

namespace {

class JournalSource : public ReportSource
{
public:
    explicit JournalSource(Journal &journal) : m_db(journal.handle()), m_path(journal.path()) {}
    // A connection of its own, which it closes.
    JournalSource(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)), m_owned(true) {}
    ~JournalSource() override
    {
        m_others.clear();
        if (m_owned)
            sqlite3_close_v2(m_db);
    }
    JournalSource(const JournalSource &) = delete;
    JournalSource &operator=(const JournalSource &) = delete;

    Dialect dialect() const override { return Dialect::Sqlite; }
    QString table() const override { return QStringLiteral("records"); }

    QString rows(const QString &sql, const std::vector<QVariant> &parameters,
                 const std::function<void(const std::vector<QString> &)> &row) override
    {
        if (m_stopped)
            return stopped();
        // SQLite asks every few thousand steps of its program whether to go
        // on: a stop that comes between two statements, where an interrupt
        // would find none to end, still ends the next one.
        sqlite3_progress_handler(
            m_db, kStepsBetweenChecks,
            [](void *stopped) { return static_cast<std::atomic<bool> *>(stopped)->load() ? 1 : 0; },
            &m_stopped);
        const QString failed = run(sql, parameters, row);
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return m_stopped ? stopped() : failed;
    }

    void stop() override
    {
        m_stopped = true;
        sqlite3_interrupt(m_db);
        const std::lock_guard<std::mutex> lock(m_othersLock);
        for (const auto &other : m_others)
            other->stop();
    }

    ReportSource *another(QString *error) override
    {
        // Read only: the report writes nothing but its own temporary
        // tables, which are each connection's own. The journal's log lets
        // it read beside a station that writes.
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, kBusyWaitMs);
        const std::lock_guard<std::mutex> lock(m_othersLock);
        m_others.push_back(std::make_unique<JournalSource>(db, m_path));
        if (m_stopped)
            m_others.back()->stop();
        return m_others.back().get();
    }

private:
    static constexpr int kStepsBetweenChecks = 10000;
    // How long another connection waits for the journal's log to be free.
    static constexpr int kBusyWaitMs = 5000;

    static QString stopped() { return QStringLiteral("stopped"); }

    QString run(const QString &sql, const std::vector<QVariant> &parameters,
                const std::function<void(const std::vector<QString> &)> &row)
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) !=
            SQLITE_OK)
            return error();
        // SQLite takes "$1" as a parameter's name; its place is SQLite's to
        // tell, and a statement that does not use it has none.
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const QByteArray name = "$" + QByteArray::number(qulonglong(i + 1));
            const int at = sqlite3_bind_parameter_index(statement, name.constData());
            if (at == 0)
                continue;
            const QVariant &value = parameters[i];
            if (value.typeId() == QMetaType::QString) {
                const QByteArray utf8 = value.toString().toUtf8();
                sqlite3_bind_text(statement, at, utf8.constData(), int(utf8.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(statement, at, value.toLongLong());
            }
        }
        const int columns = sqlite3_column_count(statement);
        std::vector<QString> cells(static_cast<std::size_t>(columns));
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                const auto *bytes =
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                cells[static_cast<std::size_t>(c)] =
                    QString::fromUtf8(bytes, sqlite3_column_bytes(statement, c));
            }
            row(cells);
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? QString() : error();
    }

    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    sqlite3 *m_db;
    QString m_path;
    bool m_owned = false;
    std::atomic<bool> m_stopped = false;
    std::mutex m_othersLock;
    std::vector<std::unique_ptr<JournalSource>> m_others;
};

} // namespace

std::unique_ptr<ReportSource> journalSource(Journal &journal)
{
    return std::make_unique<JournalSource>(journal);
}

} // namespace lumaport::line
