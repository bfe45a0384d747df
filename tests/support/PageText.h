// Reading a report page's HTML back to what it shows: an element's text, a
// table's rows, an attribute; from the page as written or as a browser's
// DOM has it.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace lumaport::test {

// Text as the DOM's serialisation has it, back to plain text.
inline QString decoded(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// The text of the element with this id.
inline QString byId(const QString &dom, const QString &id)
{
    const QRegularExpression element(
        QStringLiteral("id=\"%1\"[^>]*>(.*?)</").arg(QRegularExpression::escape(id)));
    const QRegularExpressionMatch match = element.match(dom);
    return match.hasMatch() ? decoded(match.captured(1)) : QStringLiteral("<no #%1>").arg(id);
}

// The rows of the table with this id, each as its cells' text (the header
// row left out).
inline QList<QStringList> tableRows(const QString &dom, const QString &id)
{
    QList<QStringList> rows;
    const qsizetype from = dom.indexOf(QStringLiteral("id=\"%1\"").arg(id));
    if (from < 0)
        return rows;
    const QString table = dom.mid(from, dom.indexOf(QStringLiteral("</table>"), from) - from);
    static const QRegularExpression row(QStringLiteral("<tr[^>]*>(.*?)</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &r : row.globalMatch(table)) {
        QStringList cells;
        for (const QRegularExpressionMatch &c : cell.globalMatch(r.captured(1)))
            cells << decoded(c.captured(1));
        if (!cells.isEmpty())
            rows << cells;
    }
    return rows;
}

// The value of an attribute of the element with this id, or a null text.
inline QString attributeOf(const QString &dom, const QString &id, const QString &name)
{
    const QRegularExpression element(
        QStringLiteral("<[a-z]+ [^>]*id=\"%1\"[^>]*>").arg(QRegularExpression::escape(id)));
    const QString tag = element.match(dom).captured(0);
    const QRegularExpression attribute(
        QStringLiteral(" %1=\"([^\"]*)\"").arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match = attribute.match(tag);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace lumaport::test
