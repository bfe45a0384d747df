#include "SecretText.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace lumaport::line {

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

const QRegularExpression &schemeStart()
{
    static const QRegularExpression scheme(QStringLiteral("^\\s*[a-zA-Z][a-zA-Z0-9+.-]*://"));
    return scheme;
}

// The end of a password= value that starts at from: a quoted value's closing
// quote, else the start of the next parameter (&key= in a URI, " key=" in a
// key=value string), else the end.
qsizetype valueEnd(const QString &address, qsizetype from, bool uri)
{
    if (from < address.size() && address.at(from) == u'\'') {
        for (qsizetype at = from + 1; at < address.size(); ++at) {
            if (address.at(at) == u'\\')
                ++at;
            else if (address.at(at) == u'\'')
                return at + 1;
        }
        return address.size();
    }
    static const QRegularExpression nextInUri(QStringLiteral("&[A-Za-z_]+="));
    static const QRegularExpression nextInPairs(QStringLiteral("\\s+[A-Za-z_]+\\s*="));
    const QRegularExpressionMatch next = (uri ? nextInUri : nextInPairs).match(address, from);
    return next.hasMatch() ? next.capturedStart() : address.size();
}

} // namespace

Spans secretSpans(const QString &address)
{
    Spans spans;
    const QRegularExpressionMatch scheme = schemeStart().match(address);
    const bool uri = scheme.hasMatch();
    static const QRegularExpression key(QStringLiteral("(?:^|[?&\\s])password\\s*=\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    qsizetype firstKey = address.size();
    for (QRegularExpressionMatchIterator found = key.globalMatch(address); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        firstKey = std::min(firstKey, match.capturedStart());
        const qsizetype from = match.capturedEnd();
        spans.emplace_back(from, valueEnd(address, from, uri) - from);
    }
    if (uri) {
        // The user info's '@' stands before any password= parameter, whose
        // value may hold one too.
        const qsizetype authority = scheme.capturedEnd();
        const qsizetype lastAt = address.lastIndexOf(u'@', firstKey - 1);
        if (lastAt > authority) {
            const qsizetype colon = address.indexOf(u':', authority);
            if (colon >= 0 && colon < lastAt)
                spans.emplace_back(colon + 1, lastAt - colon - 1);
        }
    }
    std::sort(spans.begin(), spans.end());
    // Spans that overlap are one.
    Spans merged;
    for (const auto &[start, length] : spans) {
        if (!merged.empty() && start <= merged.back().first + merged.back().second)
            merged.back().second =
                std::max(merged.back().first + merged.back().second, start + length) -
                merged.back().first;
        else
            merged.emplace_back(start, length);
    }
    return merged;
}

bool holdsPassword(const QString &address)
{
    const Spans spans = secretSpans(address);
    return std::any_of(spans.begin(), spans.end(),
                       [](const auto &span) { return span.second > 0; });
}

QString maskedAddress(const QString &address)
{
    QString masked = address;
    const Spans spans = secretSpans(address);
    // From the last, so that the earlier ones stay where they are.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        if (span->second > 0)
            masked.replace(span->first, span->second, QLatin1String(kMask));
    return masked;
}

QString withoutSecrets(QString text, const QString &address)
{
    const Spans spans = secretSpans(address);
    QStringList secrets;
    for (const auto &[start, length] : spans) {
        if (length <= 0)
            continue;
        const QString written = address.mid(start, length);
        secrets << written;
        if (written.startsWith(u'\'') && written.endsWith(u'\'') && written.size() > 1)
            secrets << written.mid(1, written.size() - 2);
        secrets << QUrl::fromPercentEncoding(written.toUtf8());
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : secrets)
        text = withoutSecret(text, secret);
    // A parser that read the address otherwise than we do quotes the pieces
    // it found: any that stands where a password does is masked too.
    const auto inSecret = [&](const QString &piece) {
        for (qsizetype at = address.indexOf(piece); at >= 0; at = address.indexOf(piece, at + 1))
            for (const auto &[start, length] : spans)
                if (at < start + length && start < at + piece.size())
                    return true;
        return false;
    };
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\"|'([^']+)'"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator found = quoted.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const int group = match.capturedStart(1) >= 0 ? 1 : 2;
        out += text.mid(from, match.capturedStart(group) - from);
        const QString piece = match.captured(group);
        out += inSecret(piece) ? QString::fromLatin1(kMask) : piece;
        from = match.capturedEnd(group);
    }
    out += text.mid(from);
    return maskedText(out);
}

QString maskedText(QString text, const QStringList &addresses)
{
    for (QString address : addresses) {
        // --option=ADDRESS is one word of a command line.
        if (address.startsWith(u'-') && address.contains(u'='))
            address = address.section(u'=', 1);
        if (holdsPassword(address))
            text = withoutSecrets(text, address);
    }
    // Any address the text holds, to the next space or quote.
    static const QRegularExpression embedded(
        QStringLiteral("[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s\"']*"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator found = embedded.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        out += text.mid(from, match.capturedStart() - from) + maskedAddress(match.captured());
        from = match.capturedEnd();
    }
    return out + text.mid(from);
}

QString withoutSecret(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QLatin1String(kMask));
    return text;
}

} // namespace lumaport::line
