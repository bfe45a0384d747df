/*
 * Turns a station's INI file into option names with values and a list of ports, and throws
 * UsageError for whatever it does not know or cannot take as written. Reading settles which file
 * applies, scans its raw text for values that QSettings would cut short, and only then lets
 * QSettings parse it and checks the keys against one table. Paths are resolved against the file's
 * folder on the way in, so the result no longer depends on where the file lies. A lookup by name
 * then works on the finished list.
 */
#include "StationSettings.h"

#include "program/ProgramOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace lumaport::cli {

namespace {

// Decides how read() checks and stores a key's value: a List goes to ports, the other kinds to
// values.
enum class Kind
{
    Text,
    Path, // relative to the file's folder
    Flag,
    List,
};

struct Key
{
    const char *name;
    Kind kind;
};

// The options a station's file may hold: those of a station's command line.
const Key kKeys[] = {
    {"port", Kind::List},      {"sequence", Kind::Path},   {"station", Kind::Text},
    {"journal", Kind::Path},   {"no-journal", Kind::Flag}, {"results", Kind::Text},
    {"publish", Kind::Text},   {"publish-ca", Kind::Path}, {"publish-password-file", Kind::Path},
    {"each", Kind::Flag},      {"next", Kind::Text},       {"probe", Kind::Text},
    {"keep-days", Kind::Text}, {"keep-mb", Kind::Text},    {"operator", Kind::Text},
    {"video", Kind::Text},     {"pictures", Kind::Path},
};

// Callers rely on this not returning: read() dereferences the known key right after the check that
// refuses an unknown one. Both strings go in with one arg() call, so a %2 in a file's name stays
// as it is.
[[noreturn]] void refuse(const QString &file, const QString &what)
{
    throw UsageError(QStringLiteral("settings %1: %2").arg(file, what).toStdString());
}

} // namespace

// Gives the first entry of that name. The video key can occur once for each fixture, so whoever
// needs them all has to walk values. A flag set to false is not stored and reads here like one
// that was left out.
std::optional<QString> StationSettings::value(const QString &key) const
{
    for (const auto &[name, value] : values)
        if (name == key)
            return value;
    return std::nullopt;
}

QString StationSettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lumaport/station.ini");
}

StationSettings StationSettings::read(const std::optional<QString> &given)
{
    StationSettings settings;
    const QString path = given ? *given : defaultPath();
    const QFileInfo info(path);
    // Only the default file may be missing; a file that was named must exist.
    if (!given && !info.exists())
        return settings;
    // Stands before the file checks so that an empty name gets its own message and not "no such
    // file".
    if (path.isEmpty())
        throw UsageError("--settings needs a FILE");
    if (!info.isFile() || !info.isReadable())
        refuse(path,
               info.exists() ? QStringLiteral("cannot be read") : QStringLiteral("no such file"));
    settings.file = path;
    // QSettings takes a ';' for the start of a comment, even within a value:
    // a value cut there (a password with a ';') is refused, not run with.
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly)) {
        int number = 0;
        while (!raw.atEnd()) {
            const QString line = QString::fromUtf8(raw.readLine()).trimmed();
            ++number;
            if (line.startsWith(u';') || line.startsWith(u'#') || !line.contains(u'='))
                continue;
            // Takes everything after the first '=', so a value may hold further ones. For example,
            // results = db;x is refused and results = "db;x" passes; a remark after an unquoted
            // value is refused too.
            const QString value = line.section(u'=', 1).trimmed();
            if (value.contains(u';') && !value.startsWith(u'"'))
                refuse(path, QStringLiteral("line %1: a ';' starts a comment; write the value "
                                            "of %2 in double quotes")
                                 .arg(number)
                                 .arg(line.section(u'=', 0, 0).trimmed()));
        }
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        refuse(path, QStringLiteral("not an INI file QSettings can read"));
    const QDir folder = info.absoluteDir();
    for (const QString &key : file.allKeys()) {
        // [video] pairs each fixture, by its port's name, with its grabber:
        // run's --video PORT=DESC.
        if (key.startsWith(QLatin1String("video/"))) {
            // A key bench1 in [video] arrives as video/bench1; dropping those six characters gives
            // the value bench1=DESC.
            const QVariant value = file.value(key);
            if (value.typeId() == QMetaType::QStringList)
                refuse(path, QStringLiteral("%1: a comma makes a list; write the value in "
                                            "double quotes")
                                 .arg(key));
            settings.values.emplace_back(QStringLiteral("video"),
                                         key.mid(6) + u'=' + value.toString());
            continue;
        }
        const Key *known = nullptr;
        for (const Key &each : kKeys)
            if (key == QLatin1String(each.name))
                known = &each;
        // A key in a [section] comes as section/key.
        if (!known)
            refuse(path,
                   QStringLiteral("unknown key \"%1\"; a station's file holds %2").arg(key, [] {
                       QStringList names;
                       for (const Key &each : kKeys)
                           names << QLatin1String(each.name);
                       return names.join(QStringLiteral(", "));
                   }()));
        const QVariant value = file.value(key);
        if (known->kind == Kind::List) {
            // A single port comes as a list of one. Empty items are dropped, so "a, , b" gives a
            // and b.
            for (const QString &port : value.toStringList())
                if (!port.trimmed().isEmpty())
                    settings.ports << port.trimmed();
            continue;
        }
        if (value.typeId() == QMetaType::QStringList)
            refuse(path, QStringLiteral("%1: a comma makes a list; write the value in double "
                                        "quotes")
                             .arg(key));
        QString text = value.toString();
        // A true flag is stored as "true" however it was spelled, and a false one leaves no entry.
        // An empty value is neither and is refused.
        if (known->kind == Kind::Flag) {
            const QString word = text.toLower();
            if (word == QLatin1String("true") || word == QLatin1String("yes") ||
                word == QLatin1String("1"))
                text = QStringLiteral("true");
            else if (word == QLatin1String("false") || word == QLatin1String("no") ||
                     word == QLatin1String("0"))
                continue;
            else
                refuse(path, QStringLiteral("%1 is true or false, not \"%2\"").arg(key, text));
        }
        // With the file in /srv/line, ../board.seq becomes /srv/board.seq; an absolute path keeps
        // its place, and an empty one stays empty instead of being joined to the folder.
        if (known->kind == Kind::Path && !text.isEmpty())
            text = QDir::cleanPath(folder.absoluteFilePath(text));
        settings.values.emplace_back(key, text);
    }
    return settings;
}

} // namespace lumaport::cli
