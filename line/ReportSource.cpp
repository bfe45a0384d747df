#include "ReportSource.h"

#include "Journal.h"

#include <sqlite3.h>

#include <atomic>

namespace lumaport::line {

namespace {

class JournalSource : public ReportSource
{
public:
    explicit JournalSource(Journal &journal) : m_db(journal.handle()) {}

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
    }

private:
    static constexpr int kStepsBetweenChecks = 10000;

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
    std::atomic<bool> m_stopped = false;
};

} // namespace

std::unique_ptr<ReportSource> journalSource(Journal &journal)
{
    return std::make_unique<JournalSource>(journal);
}

} // namespace lumaport::line
