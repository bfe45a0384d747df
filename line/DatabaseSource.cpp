#include "DatabaseSource.h"

#include "PostgresLink.h"

namespace lumaport::line {

namespace {

class DatabaseSource : public ReportSource
{
public:
    explicit DatabaseSource(PostgresLink &link) : m_link(link) {}

    Dialect dialect() const override { return Dialect::Postgres; }
    QString table() const override { return QStringLiteral("lumaport.records"); }

    QString rows(const QString &sql, const std::vector<QVariant> &parameters,
                 const std::function<void(const std::vector<QString> &)> &row) override
    {
        std::vector<QString> texts;
        for (const QVariant &value : parameters)
            texts.push_back(value.toString());
        QString error;
        if (m_link.query(sql, texts, row, &error) != PostgresLink::Answer::Done)
            return error.isEmpty() ? QStringLiteral("the database did not answer") : error;
        return {};
    }

    void stop() override { m_link.stop(); }

private:
    PostgresLink &m_link;
};

} // namespace

std::unique_ptr<ReportSource> databaseSource(PostgresLink &link)
{
    return std::make_unique<DatabaseSource>(link);
}

} // namespace lumaport::line
