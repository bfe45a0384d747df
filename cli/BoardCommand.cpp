// lumaport-cli results board: the line's live board, a page for a browser
// (report/BoardPage.h) that reads the line's broker over its websockets
// listener as a user of its own that may only read. The command only writes
// the page: it needs no MQTT library of its own, so it works wherever the
// build carries MQTT.js, the Windows build too.
#include "Command.h"
#include "Invocation.h"

#include "BrowserOpener.h"
#include "LineChecks.h"
#include "ReportCommand.h"
#include "report/BoardPage.h"
#include "sequence/CliTerminal.h"
#include "station/LineRecords.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

namespace lumaport::cli {

namespace {

// Every entry but open has a valueName and so takes a value; open is a plain flag. That html and
// broker must be given is not said in this table: boardCommand checks for both itself.
const OptionDeclaration kBoardOptions[] = {
    {.name = "html",
     .valueName = "FILE",
     .help = "write the page to FILE (- for standard output): one HTML file that connects to "
             "the broker and fetches nothing else"},
    {.name = "broker",
     .valueName = "URI",
     .help = "the broker's websockets listener: ws://[USER@]HOST:PORT/PREFIX, or wss://... "
             "(TLS); PREFIX is the stations' --publish prefix"},
    {.name = "broker-ca",
     .valueName = "FILE",
     .help = "with wss://: the line's CA certificate, which the browser must trust; checked, "
             "and its fingerprint shown on the page"},
    {.name = "broker-password-file",
     .valueName = "FILE",
     .help = "the board's own user's password: the file's first line, written into the page "
             "(never a station's: the board's user should only read)"},
    {.name = "pictures",
     .valueName = "URL",
     .help = "where the pictures' files are served (the journal's folder): a failed picture "
             "check shows them; without it they are named, not fetched"},
    {.name = "open", .help = "then open it in the desktop's browser"},
};

const ExitDeclaration kBoardExits[] = {
    {kExitDone, "the page is written"},
    {kExitFailed, "it could not be written, or this build has no board"},
    {kExitUsage, "usage error, an address or file that cannot work"},
};

// The first line of the password file, without its line end.
QString passwordFrom(const QString &path)
{
    // The password must come from a readable file with something on its first line. Anything else
    // is a usage error naming the option and the path, thrown before a page is made.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError("--broker-password-file " + path.toStdString() + ": " +
                         file.errorString().toStdString());
    // At most 4096 bytes are read, so a large file without line ends is not taken into memory
    // whole.
    QByteArray line = file.readLine(4096);
    // A loop, because a file written on Windows ends its line with two characters: "abc\r\n" loses
    // the \n, then the \r, and gives "abc". Spaces are kept, since they may belong to the
    // password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw UsageError("--broker-password-file " + path.toStdString() +
                         ": its first line is empty");
    return QString::fromUtf8(line);
}

// The SHA-256 fingerprint of a PEM certificate's first certificate, as a
// browser's certificate viewer shows it (AB:CD:...).
QString fingerprint(const QString &path)
{
    // Gives an empty string when the file cannot be opened. boardCommand runs certificateProblem
    // on the same path first and stops there if it reports anything.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The character class takes in white space, so the match spans the lines of the base64 body.
    // It has no '-', so the match cannot run past the first END line into a second certificate of
    // the same file. Being static, the expression is built once.
    static const QRegularExpression pem(
        QStringLiteral("-----BEGIN CERTIFICATE-----([A-Za-z0-9+/=\\s]+)-----END CERTIFICATE-----"));
    // Reads 1 MiB at most (1 << 20 bytes), which bounds the work on a file that is no certificate.
    const QRegularExpressionMatch match = pem.match(QString::fromLatin1(file.read(1 << 20)));
    // Decoding skips characters outside the base64 alphabet, so the line breaks caught in the
    // match do no harm. The hash must be over these decoded bytes, as the browser's is, and not
    // over the PEM text.
    const QByteArray der = QByteArray::fromBase64(match.captured(1).toLatin1());
    const QByteArray hex =
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    // Two hex digits make one byte: "AB12CD" becomes "AB:12:CD". A SHA-256 hash of 32 bytes gives
    // 64 digits, so 32 pairs and 95 characters with the colons.
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(u':');
}

} // namespace

const CommandDeclaration kBoardDeclaration{
    .name = "board",
    .alias = nullptr,
    .synopsis = "--html FILE --broker URI [--broker-ca FILE] [--broker-password-file FILE] "
                "[--pictures URL] [--open]",
    .summary = "the line's live board: every station and fixture as its boards test, as a page "
               "that reads the broker",
    .help = "Makes the line's live board: one HTML page that connects to the line's\n"
            "mosquitto over its websockets listener and shows, as the stations publish,\n"
            "each station (online, or offline by its status or its last will), each\n"
            "fixture as a tile (idle, testing at its line, passed, or failed with the\n"
            "failing step's reason and measurement, its board's id, how long ago), the\n"
            "latest boards, and the last hour's counts. A failed board stays on its tile\n"
            "until the next starts. The page reconnects by itself and rebuilds its tiles\n"
            "from the broker's retained statuses. It fetches nothing but the broker (and\n"
            "the pictures from --pictures). Give it a user of its own that may only read\n"
            "(docs/board.md); its password is written into the page, which is then\n"
            "readable by its owner alone.\n",
    .options = kBoardOptions,
    .exits = kBoardExits};

// Checks all the options first, filling a BoardSetup as it goes, then has boardPage make the whole
// page in memory, and then writes it. A mistake in the options is thrown as UsageError and so
// leaves an existing page at the target as it was.
int boardCommand(Invocation &, const QStringList &args)
{
    CommandParser line(kBoardDeclaration, kResultsUsage);
    if (!line.parse(args))
        return kExitDone;
    // Called for its check of the words that are not options; the result is not needed.
    line.arguments();
    if (!line.isSet("html"))
        throw UsageError("results board needs --html FILE: where to write the page");
    if (!line.isSet("broker"))
        throw UsageError("results board needs --broker ws://HOST:PORT/PREFIX: the broker's "
                         "websockets listener");
    const QString target = line.value("html");
    // A lone "-" stands for standard output. There is then no file for a browser to open, so
    // --open is refused with it.
    const bool toStdout = target == QStringLiteral("-");
    if (toStdout && line.isSet("open"))
        throw UsageError("--open needs a file, not --html -");

    QString error;
    report::BoardSetup setup;
    setup.madeMs = QDateTime::currentMSecsSinceEpoch();
    // On failure parse returns no value and puts the reason in error, which becomes the text of
    // the usage error.
    const std::optional<report::BoardBroker> broker =
        report::BoardBroker::parse(line.value("broker"), &error);
    if (!broker)
        throw UsageError(error.toStdString());
    setup.broker = *broker;
    if (line.isSet("broker-ca")) {
        if (!broker->tls)
            throw UsageError("--broker-ca goes with wss://");
        // An empty string from certificateProblem means no problem. This has to come before the
        // fingerprint is taken, because fingerprint reports no errors of its own.
        if (const QString problem = certificateProblem(line.value("broker-ca")); !problem.isEmpty())
            throw UsageError("--broker-ca " + line.value("broker-ca").toStdString() + ": " +
                             problem.toStdString());
        setup.caFingerprint = fingerprint(line.value("broker-ca"));
    }
    if (line.isSet("broker-password-file")) {
        // The user comes from the broker's address (USER@), the password from the file; a password
        // without a user is refused.
        if (broker->user.isEmpty())
            throw UsageError("--broker-password-file needs the board's user in --broker: "
                             "ws://USER@HOST:PORT/PREFIX");
        setup.password = passwordFrom(line.value("broker-password-file"));
    }
    if (line.isSet("pictures")) {
        // An empty result is the sign of failure here, with the reason left in error.
        setup.picturesBase = report::picturesBase(line.value("pictures"), &error);
        if (setup.picturesBase.isEmpty())
            throw UsageError(error.toStdString());
    }

    // An empty page means that none could be made. By now the options have passed their checks, so
    // this is thrown as LineFailure and not as a usage error.
    const QByteArray page = report::boardPage(setup, &error);
    if (page.isEmpty())
        throw LineFailure(error.toStdString());
    if (toStdout)
        return Stdout::write(page.toStdString()) ? kExitDone : kExitFailed;
    // The page appears whole or not at all; one that holds the board's
    // password is its owner's alone, as the password file is.
    QSaveFile file(target);
    // The order matters: the permissions are narrowed after the file is opened but before the
    // first byte is written, so the password is not put into a file that others may read.
    // QSaveFile writes to a temporary file, and commit, reached when all before it succeeded, puts
    // it in the target's place. On an earlier failure the temporary file is dropped and an old
    // page stays.
    if (!file.open(QIODevice::WriteOnly) ||
        (!setup.password.isEmpty() &&
         !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(page) != page.size() || !file.commit()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, target.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return kExitFailed;
    }
    Stdout::write(target.toStdString() + ": the live board of " + broker->shown().toStdString() +
                  "\n");
    if (line.isSet("open")) {
        // The path is made absolute because browserOpener asks for one; --html may be relative to
        // the current directory.
        const BrowserOpener opener = browserOpener(QFileInfo(target).absoluteFilePath());
        // The opener runs detached, so the command does not wait for it and sees just whether it
        // started, not whether a page was shown.
        if (!QProcess::startDetached(opener.program, opener.arguments)) {
            std::fprintf(stderr, "%s: the page is written, but could not start %s to open it\n",
                         kProgram, opener.program.toLocal8Bit().constData());
            // The page stays in place although the status is a failure; the message above tells
            // the two apart.
            return kExitFailed;
        }
    }
    return kExitDone;
}

} // namespace lumaport::cli
