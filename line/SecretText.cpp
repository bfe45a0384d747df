#include "SecretText.h"

#include <QRegularExpression>

namespace lumaport::line {

QString maskedAddress(const QString &address)
{
    QString masked = address;
    // user:password@ in the authority, up to the last @ before the path.
    static const QRegularExpression userInfo(
        QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.-]*://[^/@:]*):([^/]*)@"));
    masked.replace(userInfo, QStringLiteral("\\1:%1@").arg(QLatin1String(kMask)));
    // password=... as a URI parameter or a key=value pair, quoted or not.
    static const QRegularExpression keyValue(
        QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|[^&\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    masked.replace(keyValue, QStringLiteral("\\1%1").arg(QLatin1String(kMask)));
    return masked;
}

QString withoutSecret(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QLatin1String(kMask));
    return text;
}

} // namespace lumaport::line
