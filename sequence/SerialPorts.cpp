// The serial devices lumaport-cli can name: listing them and resolving a
// --port name to one.
#include "SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumaport::cli {

namespace {

#ifndef _WIN32

// cleanPath() folds the doubled slashes: root "/" with "/sys/class/tty" gives "/sys/class/tty",
// and root "/tmp/t" gives "/tmp/t/sys/class/tty".
QString under(const QString &root, const QString &path)
{
    return QDir::cleanPath(root + u'/' + path);
}

// The path as the system names it, without the root a test gave.
QString fromRoot(const QString &root, const QString &path)
{
    const QString cleanRoot = QDir::cleanPath(root);
    // Handled apart because the test below would look for a path that starts with "//".
    if (cleanRoot == QStringLiteral("/"))
        return path;
    // The slash after the root keeps "/tmp/t" from matching "/tmp/t2/dev/ttyS0".
    // "/tmp/t/dev/ttyS0" becomes "/dev/ttyS0"; a path outside the root, or an empty one, comes
    // back unchanged.
    return path.startsWith(cleanRoot + u'/') ? path.mid(cleanRoot.size()) : path;
}

// Empty for a file that cannot be opened as well as for a blank line, so a missing sysfs attribute
// reads as an unknown value. The trim takes off the line break that ends a sysfs value.
QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

QString byIdDirectory(const QString &root)
{
    return under(root, QStringLiteral("/dev/serial/by-id"));
}

// The USB device a tty belongs to: the nearest directory above its sysfs
// device that has a vendor id.
QString usbDeviceOf(const QString &sysDevice)
{
    // The path goes through symbolic links, and the parent of a link is not the parent of the
    // device, so the walk needs the real path. A device that does not exist gives an empty string
    // and the loop does not run.
    QString dir = QFileInfo(sysDevice).canonicalFilePath();
    // Looks in the device's own directory first, then in up to four above it. For
    // ".../1-1/1-1:1.0/ttyUSB0" the third look finds idVendor in "1-1".
    for (int up = 0; up < 5 && !dir.isEmpty() && dir != QStringLiteral("/"); ++up) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
        dir = QFileInfo(dir).path();
    }
    return {};
}

#endif

} // namespace

// On Linux this takes two passes: the ttys in sysfs make the entries, then each by-id link is
// added to the entry of the device it leads to. Devices are kept without root in both passes,
// since the second finds its entry by comparing these names.
std::vector<SerialPortEntry> listSerialPorts(const QString &root)
{
    std::vector<SerialPortEntry> entries;
#ifdef _WIN32
    Q_UNUSED(root);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return entries;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t value[256];
        // Both sizes are read and overwritten by each call, so they are set again every turn. The
        // name's is counted in characters, the value's in bytes.
        DWORD nameSize = 256;
        DWORD valueSize = sizeof value;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE *>(value), &valueSize) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        SerialPortEntry entry;
        // The byte count may include the closing NUL: "COM3" can come as 10 bytes, 5 characters.
        // trimmed() does not take a NUL for white space, so it is removed separately.
        entry.device = QString::fromWCharArray(value, int(valueSize / sizeof(wchar_t))).trimmed();
        entry.device.remove(QChar(0));
        const QString driver = QString::fromWCharArray(name, int(nameSize));
        entry.kind = driver.contains(QStringLiteral("USB"), Qt::CaseInsensitive)
                         ? QStringLiteral("USB")
                         : QString();
        entries.push_back(entry);
    }
    RegCloseKey(key);
    // Shorter names first, which puts COM3 before COM10.
    std::sort(entries.begin(), entries.end(),
              [](const SerialPortEntry &a, const SerialPortEntry &b) {
                  return a.device.size() != b.device.size() ? a.device.size() < b.device.size()
                                                            : a.device < b.device;
              });
#else
    const QDir ttyClass(under(root, QStringLiteral("/sys/class/tty")));
    static const QRegularExpression wanted(QStringLiteral("^tty(USB|ACM|S)\\d+$"));
    // The names still include consoles and other ttys. They sort among the UARTs with rank 2 and
    // are dropped by the pattern in the loop below.
    QStringList names = ttyClass.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    // USB adapters first; ttyS2 before ttyS10.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const auto digits = [](const QString &s) {
            return s.indexOf(QRegularExpression(QStringLiteral("\\d")));
        };
        const auto rank = [](const QString &s) {
            return s.startsWith(QStringLiteral("ttyUSB"))   ? 0
                   : s.startsWith(QStringLiteral("ttyACM")) ? 1
                                                            : 2;
        };
        if (rank(a) != rank(b))
            return rank(a) < rank(b); // USB adapters first, then ACM, then UARTs
        return a.mid(digits(a)).toInt() < b.mid(digits(b)).toInt();
    });
    for (const QString &name : names) {
        const auto match = wanted.match(name);
        if (!match.hasMatch())
            continue;
        const QString device = QStringLiteral("/dev/") + name;
        // A tty the kernel lists without a node under /dev cannot be opened, so it is left out.
        // The node is looked for under root, but the entry keeps the plain "/dev/..." name.
        if (!QFileInfo::exists(under(root, device)))
            continue;
        const QString sys = ttyClass.filePath(name);
        SerialPortEntry entry;
        entry.device = device;
        if (match.captured(1) == QStringLiteral("S")) {
            // The kernel keeps a ttyS for every possible port; only those with
            // a UART found behind them answer.
            const QString type = firstLine(sys + QStringLiteral("/type"));
            // A type file that cannot be read counts like type 0: no UART.
            if (type.isEmpty() || type == QStringLiteral("0"))
                continue;
            entry.kind = QStringLiteral("UART");
        } else {
            entry.kind = match.captured(1) == QStringLiteral("USB") ? QStringLiteral("USB")
                                                                    : QStringLiteral("USB ACM");
            // Without a USB device found above it, the tty is still listed, with its ids and names
            // left empty.
            const QString usb = usbDeviceOf(sys + QStringLiteral("/device"));
            if (!usb.isEmpty()) {
                entry.vendorId = firstLine(usb + QStringLiteral("/idVendor"));
                entry.productId = firstLine(usb + QStringLiteral("/idProduct"));
                entry.manufacturer = firstLine(usb + QStringLiteral("/manufacturer"));
                entry.product = firstLine(usb + QStringLiteral("/product"));
                entry.serial = firstLine(usb + QStringLiteral("/serial"));
            }
        }
        entries.push_back(entry);
    }
    // The stable names, with the device each stands for.
    const QDir byId(byIdDirectory(root));
    // QDir::System is needed here: links to device nodes, and links whose target has gone, are not
    // regular files.
    for (const QFileInfo &link : byId.entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        const QString target = fromRoot(root, link.canonicalFilePath());
        const QString name = QStringLiteral("/dev/serial/by-id/") + link.fileName();
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const SerialPortEntry &e) { return e.device == target; });
        // No entry has this device: either the link dangles and target is empty, or it leads to a
        // device the sysfs pass did not list, which gets an entry of unknown kind.
        if (it == entries.end()) {
            if (target.isEmpty())
                continue; // a dangling link: the adapter has gone
            entries.push_back({target, QString(), {}, {}, {}, {}, {}, {}});
            // push_back() may have moved the entries, so the iterator is taken anew.
            it = entries.end() - 1;
        }
        it->byId << name;
    }
#endif
    return entries;
}

// Unknown fields are left out with their separators, so a plain UART gives just "/dev/ttyS0
// UART". The product id is shown only beside a vendor id.
QString describe(const SerialPortEntry &entry)
{
    QStringList parts{entry.device};
    if (!entry.kind.isEmpty())
        parts << entry.kind;
    if (!entry.vendorId.isEmpty())
        parts << entry.vendorId + u':' + entry.productId;
    // The trim leaves no stray space when one of the two is unknown, and an empty text, hence no
    // quotes, when both are.
    const QString name = QStringList{entry.manufacturer, entry.product}.join(u' ').trimmed();
    if (!name.isEmpty())
        parts << u'"' + name + u'"';
    if (!entry.serial.isEmpty())
        parts << QStringLiteral("serial ") + entry.serial;
    QString text = parts.join(QStringLiteral("  ")) + u'\n';
    for (const QString &link : entry.byId)
        text += QStringLiteral("    ") + link + u'\n';
    return text;
}

ResolvedPort resolvePortName(const QString &name, const QString &root)
{
#ifdef _WIN32
    Q_UNUSED(root);
    return {name, {}};
#else
    // A slash marks a path, which is taken as given, without root put before it.
    if (name.contains(u'/'))
        return {name, {}};
    const QDir byId(byIdDirectory(root));
    const QStringList links = byId.entryList(QDir::Files | QDir::System, QDir::Name);
    // A full name is tried before prefixes; otherwise a link whose name also begins a longer one
    // would be refused as fitting two.
    if (links.contains(name))
        return {byId.filePath(name), {}};
    QStringList fitting;
    for (const QString &link : links)
        if (link.startsWith(name))
            fitting << link;
    if (fitting.size() == 1)
        return {byId.filePath(fitting.first()), {}};
    if (fitting.size() > 1)
        return {name, QStringLiteral("--port %1 fits %2 adapters: %3")
                          .arg(name)
                          .arg(fitting.size())
                          .arg(fitting.join(QStringLiteral(", ")))};
    // Nothing fits, which is no error here: the name is handed back as typed, and whether such a
    // port exists is not checked.
    return {name, {}};
#endif
}

bool isPortPattern(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

namespace {

// What a pattern fits now: by-id names (COM ports on Windows), or device
// paths in the pattern's directory.
std::vector<StationPort> portsFitting(const QString &pattern, const QString &root)
{
    std::vector<StationPort> fitting;
#ifdef _WIN32
    // The expression covers the whole name, so "COM?" fits COM3 but not COM10.
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
    for (const SerialPortEntry &entry : listSerialPorts(root))
        if (wildcard.match(entry.device).hasMatch())
            fitting.push_back({entry.device, entry.device});
#else
    const bool byPath = pattern.contains(u'/');
    // "/dev/ttyUSB*" splits into the directory "/dev/" and the filter "ttyUSB*". Wildcards work in
    // the last part alone; the directory is taken literally.
    const qsizetype slash = pattern.lastIndexOf(u'/');
    const QDir dir(byPath ? under(root, pattern.left(slash + 1)) : byIdDirectory(root));
    const QString filter = byPath ? pattern.mid(slash + 1) : pattern;
    for (const QString &entry :
         dir.entryList({filter}, QDir::Files | QDir::System | QDir::CaseSensitive, QDir::Name)) {
        const QString device = dir.filePath(entry);
        // A link left behind by a device that has gone is no port.
        if (!QFileInfo::exists(device))
            continue;
        // The shown name is free of root, while the device keeps it, since that is the path to
        // open.
        fitting.push_back({byPath ? fromRoot(root, device) : entry, device});
    }
#endif
    return fitting;
}

} // namespace

// A pattern that fits nothing adds no port and sets no error, so the result can be empty without
// one.
StationPorts matchPorts(const QStringList &names, const QString &root)
{
    StationPorts result;
    QStringList devices; // each device once, however it was named
    auto add = [&](const StationPort &port) {
        // Two names are the same port when their links end at the same file: a by-id link and the
        // "/dev/ttyUSB0" it leads to count once, under whichever name came first.
        const QString canonical = QFileInfo(port.device).canonicalFilePath();
        // A device that is not there has no canonical path. Its own name serves as key, or all
        // absent ports would share the empty key and only the first would be kept.
        const QString key = canonical.isEmpty() ? port.device : canonical;
        if (devices.contains(key))
            return;
        devices << key;
        result.ports.push_back(port);
    };
    for (const QString &name : names) {
        if (isPortPattern(name)) {
            for (const StationPort &port : portsFitting(name, root))
                add(port);
            continue;
        }
        const ResolvedPort resolved = resolvePortName(name, root);
        if (!resolved.error.isEmpty()) {
            // The ports gathered before the refused name stay in the result, so a caller must look
            // at error before using them.
            result.error = resolved.error;
            return result;
        }
        // The port is shown by the name as typed, even when that was a prefix, and opened by the
        // resolved one.
        add({name, resolved.name});
    }
    return result;
}

} // namespace lumaport::cli
