/*
 * Maps the names COM1 and COM2 to device paths, and finds the stable link names of a device. An
 * empty string in PortDevices means "not given" throughout: reading the environment and overriding
 * both preserve it, and only pathFor() replaces it with the system default.
 */
#include "PortDevices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumaport {

namespace {

#ifdef _WIN32
// The operator's port names are the system's own device names here.
constexpr const char *kCom1 = "COM1";
constexpr const char *kCom2 = "COM2";
#else
constexpr const char *kCom1 = "/dev/ttyS0";
constexpr const char *kCom2 = "/dev/ttyS1";
#endif

std::string fromEnvironment(const char *variable)
{
    const char *value = std::getenv(variable);
    // getenv() returns null for an unset variable, which must not reach the std::string
    // constructor.
    return value ? std::string(value) : std::string();
}

} // namespace

PortDevices PortDevices::fromEnvironment()
{
    // The qualification is needed: unqualified, the name would find this member function instead
    // of the helper above.
    return {lumaport::fromEnvironment("LUMAPORT_COM1"), lumaport::fromEnvironment("LUMAPORT_COM2")};
}

PortDevices PortDevices::overriddenBy(const PortDevices &given) const
{
    // Each name is decided separately, so giving only com2 keeps the present com1.
    return {given.com1.empty() ? com1 : given.com1, given.com2.empty() ? com2 : given.com2};
}

int comPortNumber(const std::string &portName)
{
    // The exact length keeps the indexing below in range and makes "COM10" a plain path rather
    // than COM1.
    if (portName.size() != 4)
        return 0;
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (lower(portName[0]) != 'c' || lower(portName[1]) != 'o' || lower(portName[2]) != 'm')
        return 0;
    return portName[3] == '1' ? 1 : portName[3] == '2' ? 2 : 0;
}

std::string PortDevices::pathFor(const std::string &portName) const
{
    switch (comPortNumber(portName)) {
    case 1:
        return com1.empty() ? kCom1 : com1;
    case 2:
        return com2.empty() ? kCom2 : com2;
    default:
        return portName;
    }
}

std::string devicePathFor(const std::string &portName)
{
    return PortDevices::fromEnvironment().pathFor(portName);
}

std::vector<std::string> byIdNamesFor(const std::string &path, const std::string &byIdFolder)
{
    std::vector<std::string> names;
#ifdef _WIN32
    (void)path;
    (void)byIdFolder;
#else
    // The same device: the same device number behind both names, links
    // followed (the file system's own comparison says nothing for devices).
    const auto deviceOf = [](const std::string &name, dev_t &device) {
        struct stat st
        {
        };
        // stat() follows links, so a by-id link and the system's own name reach the same node.
        // Anything but a character or block device is refused.
        if (::stat(name.c_str(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
            return false;
        // st_rdev identifies the device the node stands for, whereas st_dev would identify the
        // file system holding the node.
        device = st.st_rdev;
        return true;
    };
    dev_t wanted = 0;
    if (!deviceOf(path, wanted))
        return names;
    std::error_code error;
    // The error_code forms do not throw for a missing or unreadable folder; the loop just ends,
    // keeping the names found so far.
    for (std::filesystem::directory_iterator entry(byIdFolder, error), end; !error && entry != end;
         entry.increment(error)) {
        dev_t device = 0;
        if (deviceOf(entry->path().string(), device) && device == wanted)
            names.push_back(entry->path().string());
    }
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
#endif
    return names;
}

bool namedByLink(const std::string &path)
{
#ifdef _WIN32
    (void)path;
    return false;
#else
    std::error_code error;
    // Looks at path itself without following it; an error, such as a missing path, gives false.
    return std::filesystem::is_symlink(path, error);
#endif
}

} // namespace lumaport
