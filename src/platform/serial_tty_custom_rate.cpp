// Line rates outside the standard B-constants, through the kernel's termios2
// (BOTHER). Kept apart from serial_tty.cpp: <asm/termbits.h> and <termios.h>
// cannot be included together.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

bool SerialTtySetCustomRate(int fd, int32_t baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int32_t SerialTtyCustomRate(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<int32_t>(t.c_ospeed);
}
