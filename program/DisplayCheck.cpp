#include "DisplayCheck.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace lumaport {

#if defined(__unix__) && !defined(__APPLE__)

namespace {

QByteArray environment(const char *name)
{
    return qEnvironmentVariable(name).toLocal8Bit();
}

// The value after -platform (or --platform, -platform=NAME), else empty.
QByteArray argumentValue(int argc, const char *const *argv, const QByteArray &option)
{
    for (int i = 1; i < argc; ++i) {
        QByteArray arg(argv[i]);
        if (arg.startsWith("--"))
            arg.remove(0, 1);
        if (arg == option && i + 1 < argc)
            return argv[i + 1];
        if (arg.startsWith(option + '='))
            return arg.mid(option.size() + 1);
    }
    return {};
}

// The platforms Qt would try, in turn.
QByteArrayList platforms(int argc, const char *const *argv)
{
    QByteArray names = argumentValue(argc, argv, "-platform");
    if (names.isEmpty())
        names = environment("QT_QPA_PLATFORM");
    if (names.isEmpty()) {
        const QByteArray session = environment("XDG_SESSION_TYPE");
        const QByteArray desktop =
            (environment("XDG_CURRENT_DESKTOP") + environment("XDG_SESSION_DESKTOP")).toLower();
        // Qt keeps xcb on a GNOME Wayland session.
        names = session == "wayland" && !desktop.contains("gnome") ? "wayland" : "xcb";
    }
    QByteArrayList list;
    for (const QByteArray &name : names.split(';'))
        if (!name.trimmed().isEmpty())
            list << name.trimmed().split(':').first(); // "xcb:option" keeps its name
    return list;
}

// Connects to the X display as Qt's xcb plugin does: the socket, the
// authorisation and the server's answer.
QString xcbProblem(int argc, const char *const *argv)
{
    QByteArray display = argumentValue(argc, argv, "-display");
    const char *source = "-display";
    if (display.isEmpty()) {
        display = environment("DISPLAY");
        source = "DISPLAY";
    }
    if (display.isEmpty())
        return QStringLiteral("DISPLAY is not set (platform xcb)");
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    void *library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return QStringLiteral("the X library libxcb.so.1 is missing (platform xcb)");
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    QString problem;
    if (!connect || !hasError || !disconnect) {
        problem = QStringLiteral("the X library libxcb.so.1 is unusable (platform xcb)");
    } else {
        void *connection = connect(display.constData(), nullptr);
        if (hasError(connection) != 0)
            problem = QStringLiteral("the X display \"%1\" (%2) did not accept a connection")
                          .arg(QString::fromLocal8Bit(display), QLatin1String(source));
        disconnect(connection);
    }
    ::dlclose(library);
    return problem;
}

// Connects to the compositor's socket, as a Wayland client's first step.
QString waylandProblem()
{
    QByteArray display = environment("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = "wayland-0";
    QByteArray path = display;
    if (!display.startsWith('/')) {
        const QByteArray runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("XDG_RUNTIME_DIR is not set, so the Wayland display \"%1\" "
                                  "(WAYLAND_DISPLAY) has no socket")
                .arg(QString::fromLocal8Bit(display));
        path = runtime + '/' + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool reached = false;
    if (std::size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            reached =
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
        }
    }
    if (reached)
        return {};
    return QStringLiteral("the Wayland display \"%1\" (WAYLAND_DISPLAY) did not accept a "
                          "connection")
        .arg(QString::fromLocal8Bit(display));
}

// The folders Qt looks for platform plugins in, as it looks: the ones named
// for platform plugins alone first, then "platforms" in each plugin folder.
QStringList platformPluginFolders(int argc, const char *const *argv)
{
    QStringList folders;
    if (const QByteArray given = argumentValue(argc, argv, "-platformpluginpath"); !given.isEmpty())
        folders << QString::fromLocal8Bit(given);
    folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                   .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QStringList pluginFolders =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    pluginFolders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (argc > 0)
        pluginFolders << QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    for (const QString &folder : pluginFolders)
        folders << folder + QStringLiteral("/platforms");
    return folders;
}

// Whether a platform plugin of that name is installed where Qt looks, read
// from the plugins' metadata without loading them. Where no platform plugin
// is found at all (Qt built with its plugins inside), the answer is yes: Qt
// may still know the name.
bool platformInstalled(const QByteArray &platform, int argc, const char *const *argv)
{
    const QString wanted = QString::fromLocal8Bit(platform);
    bool anyFound = false;
    for (const QString &folder : platformPluginFolders(argc, argv)) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.filePath(file));
            const QJsonArray keys = loader.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const auto &key : keys) {
                anyFound = true;
                if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return !anyFound;
}

} // namespace

QString displayProblem(int argc, const char *const *argv)
{
    QStringList problems;
    for (const QByteArray &platform : platforms(argc, argv)) {
        QString problem;
        if (platform == "xcb")
            problem = xcbProblem(argc, argv);
        else if (platform.startsWith("wayland"))
            problem = waylandProblem();
        // Qt aborts on a platform it has no plugin for, as it does without a
        // display.
        if (problem.isEmpty() && !platformInstalled(platform, argc, argv))
            problem = QStringLiteral("there is no Qt platform plugin \"%1\"")
                          .arg(QString::fromLocal8Bit(platform));
        if (problem.isEmpty())
            return {};
        problems << problem;
    }
    if (problems.isEmpty())
        return {};
    return QStringLiteral("no display could be opened: ") + problems.join(QStringLiteral("; "));
}

#else

QString displayProblem(int, const char *const *)
{
    return {};
}

#endif

} // namespace lumaport
