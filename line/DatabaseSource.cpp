#include "DatabaseSource.h"

#include "PostgresLink.h"

#include <atomic>
#include <mutex>

namespace lumaport::line {

namespace {

class DatabaseSource : public ReportSource
{
public:
    explicit DatabaseSource(PostgresLink &link) : m_link(link) {}
    // A link of its own, which it keeps.
    explicit DatabaseSource(std::unique_ptr<PostgresLink> link)
        : m_link(*link), m_ownLink(std::move(link))
    {
    }
    ~DatabaseSource() override { m_others.clear(); }
    DatabaseSource(const DatabaseSource &) = delete;
    DatabaseSource &operator=(const DatabaseSource &) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    QString table() const override { return QStringLiteral("lumaport.records"); }

    QString rows(const QString &sql, const std::vector<QVariant> &parameters,
                 const std::function<void(const std::vector<QString> &)> &row) override
    {
        QString error;
        // The report's aggregates group many records into a few rows, where
        // the planner, which takes a period's or a time's groups for as
        // many as the records, would count them in one process rather
        // than hand every record up from the parallel workers that read
        // them: on this link, those rows cost it nothing, and each pass is
        // read on several cores.
        if (!m_tuned) {
            if (m_link.query(QStringLiteral("SET parallel_tuple_cost = 0"), {}, {}, &error) !=
                PostgresLink::Answer::Done)
                return error.isEmpty() ? QStringLiteral("the database did not answer") : error;
            m_tuned = true;
        }
        std::vector<QString> texts;
        for (const QVariant &value : parameters)
            texts.push_back(value.toString());
        if (m_link.query(sql, texts, row, &error) != PostgresLink::Answer::Done)
            return error.isEmpty() ? QStringLiteral("the database did not answer") : error;
        return {};
    }

    void stop() override
    {
        m_stopped = true;
        m_link.stop();
        const std::lock_guard<std::mutex> lock(m_othersLock);
        for (const auto &other : m_others)
            other->stop();
    }

    ReportSource *another(QString *error) override
    {
        std::unique_ptr<PostgresLink> link = m_link.sibling();
        DatabaseSource *other = nullptr;
        {
            const std::lock_guard<std::mutex> lock(m_othersLock);
            if (m_stopped) {
                *error = QStringLiteral("stopped");
                return nullptr;
            }
            // Made before it connects, so that a stop meanwhile ends its
            // wait for the database too.
            m_others.push_back(std::make_unique<DatabaseSource>(std::move(link)));
            other = m_others.back().get();
        }
        if (other->m_link.connect(error) != PostgresLink::Answer::Done)
            return nullptr;
        return other;
    }

private:
    PostgresLink &m_link;
    std::unique_ptr<PostgresLink> m_ownLink;
    bool m_tuned = false;
    std::atomic<bool> m_stopped = false;
    std::mutex m_othersLock;
    std::vector<std::unique_ptr<DatabaseSource>> m_others;
};

} // namespace

std::unique_ptr<ReportSource> databaseSource(PostgresLink &link)
{
    return std::make_unique<DatabaseSource>(link);
}

} // namespace lumaport::line
