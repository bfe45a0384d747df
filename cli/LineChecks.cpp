#include "LineChecks.h"

#include "line/SecretText.h"
#include "program/ProgramOptions.h"
#include "station/LineRecords.h"

#ifdef LUMAPORT_LINE_NETWORK
#include "line/MqttPublisher.h"
#include "line/PostgresLink.h"
#endif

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

void checkDatabaseAddress(const QString &address)
{
#ifdef LUMAPORT_LINE_NETWORK
    QString problem = line::PostgresLink::addressProblem(address);
    if (problem.isEmpty())
        return;
    // A URI's password with a character the URI gives a meaning to reads as
    // something else: the likeliest mistake is told.
    for (const auto &[start, length] : line::secretSpans(address))
        if (address.mid(start, length).contains(QRegularExpression(QStringLiteral("[/?#@:]")))) {
            problem += QStringLiteral(" (in a URI's password, write / ? # @ : as %2F %3F %23 "
                                      "%40 %3A)");
            break;
        }
    throw UsageError("--results " + line::maskedAddress(address).toStdString() + ": " +
                     problem.toStdString());
#else
    (void)address;
#endif
}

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

void checkBrokerAddress(const QString &address, const QString &caFile)
{
#ifdef LUMAPORT_LINE_NETWORK
    QString error;
    const std::optional<line::BrokerAddress> broker = line::BrokerAddress::parse(address, &error);
    if (!broker)
        throw UsageError(line::maskedText(error, {address}).toStdString());
    if (broker->tls && caFile.isEmpty())
        throw UsageError("mqtts:// needs --publish-ca FILE: the CA certificate the broker's "
                         "certificate is checked against");
    if (!broker->tls && !caFile.isEmpty())
        throw UsageError("--publish-ca goes with mqtts://: mqtt:// has no TLS to check the "
                         "broker with");
    if (!caFile.isEmpty())
        if (const QString problem = certificateProblem(caFile); !problem.isEmpty())
            throw UsageError("--publish-ca " + caFile.toStdString() + ": " + problem.toStdString());
#else
    (void)address, (void)caFile;
#endif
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
