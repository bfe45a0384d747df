/*
 * Edits a termios structure in place for raw bytes at 9600 baud and tests whether one carries such
 * settings; neither function touches a device.
 */
#include "PortSettings.h"

namespace lumaport {

void applyChipPortSettings(termios &t)
{
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_iflag |= IGNPAR;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE masks several bits, so they are cleared before CS8 is set.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A blocking read waits without limit for its first byte.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
}

bool hasChipPortSettings(const termios &t)
{
    return cfgetospeed(&t) == B9600 && cfgetispeed(&t) == B9600 && (t.c_cflag & CSIZE) == CS8 &&
           !(t.c_cflag & (PARENB | CSTOPB | CRTSCTS)) && (t.c_cflag & CREAD) &&
           !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST) &&
           !(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
}

} // namespace lumaport
