#include "LineChecks.h"

#include "line/SecretText.h"
#include "program/ProgramOptions.h"
#include "station/LineRecords.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace lumaport::cli {

namespace {

// Whether a broker's address holds a password: mqtt://user:password@...
bool brokerHoldsPassword(const QString &address)
{
    return !QUrl(address).password().isEmpty() || line::holdsPassword(address);
}

} // namespace

QString certificateProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // A CA file is small; a large one is not a certificate.
    const QByteArray text = file.read(1 << 20);
    static const QRegularExpression pem(
        QStringLiteral("-----BEGIN CERTIFICATE-----([A-Za-z0-9+/=\\s]+)-----END CERTIFICATE-----"));
    const QRegularExpressionMatch match = pem.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return QStringLiteral("not a PEM certificate (no \"-----BEGIN CERTIFICATE-----\")");
    const QByteArray der = QByteArray::fromBase64(match.captured(1).toLatin1());
    // A certificate's DER is one SEQUENCE.
    if (der.size() < 64 || quint8(der.at(0)) != 0x30)
        return QStringLiteral("not a PEM certificate (what stands between its BEGIN and END "
                              "lines is not one)");
    return {};
}

std::string passwordWarning(const char *option, const QString &address)
{
    const bool broker = std::string(option) == "--publish";
    if (!(broker ? brokerHoldsPassword(address) : line::holdsPassword(address)))
        return {};
    return std::string("warning: the password in ") + option +
           "'s address can be read by any user of this machine (ps); " +
           (broker ? "give it with --publish-password-file FILE instead"
                   : "put it in ~/.pgpass, or the file PGPASSFILE names, instead");
}

} // namespace lumaport::cli
