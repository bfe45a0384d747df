// What another program meets when it opens a serial device: its line
// settings, whether it is held exclusively and whether its lock is taken. A
// program that let the port go puts back the settings it found and leaves
// neither behind.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumaport::test {

// The tty's exclusive flag, as another program opening it would meet it.
inline bool exclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int flag = 0;
    const bool known = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &flag) == 0;
    if (fd >= 0)
        ::close(fd);
    return !known || flag != 0;
}

// No other program holds the device's lock.
inline bool unlocked(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// The device's line settings now; false when it cannot be read.
inline bool lineSettings(const std::string &path, termios &settings)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool read = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
    if (fd >= 0)
        ::close(fd);
    return read;
}

// Gives the device settings a shared port might have (57600 baud, echo,
// canonical input), which a program that borrows it must put back; returns
// them.
inline termios oddSettings(const std::string &path)
{
    termios settings{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && ::tcgetattr(fd, &settings) == 0) {
        cfsetispeed(&settings, B57600);
        cfsetospeed(&settings, B57600);
        settings.c_lflag |= ECHO | ICANON;
        ::tcsetattr(fd, TCSANOW, &settings);
        ::tcgetattr(fd, &settings);
    }
    if (fd >= 0)
        ::close(fd);
    return settings;
}

} // namespace lumaport::test
