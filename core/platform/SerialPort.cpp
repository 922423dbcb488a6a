/*
 * Turns a port number into a device path, the path into a configured descriptor, and moves bytes
 * through that descriptor until it is closed. No state is kept here: the caller owns the
 * descriptor and closes it once. Opening takes the locks before it changes a line setting, so a
 * refused opener leaves the holder's settings alone. The descriptor is non-blocking, so a read
 * takes what is there, and only the one-byte write waits, inside poll.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace
{
// Only the listed rates are accepted: 9600 gives B9600, while 14400 matches no entry and leaves
// speed unset, so the result must be checked before speed is used.
bool BaudToSpeed(int baud, speed_t& speed)
{
    struct Rate
    {
        int baud;
        speed_t speed;
    };
    static const Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000},
    };
    for (const Rate& rate : rates)
        if (rate.baud == baud)
        {
            speed = rate.speed;
            return true;
        }
    return false;
}

bool Configure(int fd, int baud)
{
    speed_t speed;
    termios settings{};
    if (!BaudToSpeed(baud, speed) || ::tcgetattr(fd, &settings) != 0)
        return false;
    // Frames are binary: no line editing, echo, signals, character
    // translation or XON/XOFF, which would change or swallow bytes.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                               IXOFF | IXANY);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    // CLOCAL ignores the modem lines, so a cable without carrier detect works too; CREAD turns the
    // receiver on.
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    // A read returns at once with whatever is waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}
} // namespace

std::string SerialDevicePath(int port)
{
    if (port < 1)
        return std::string();
    return "/dev/ttyS" + std::to_string(port - 1);
}

int OpenSerialDevice(const std::string& path, int baud)
{
    if (path.empty())
        return -1;
    // O_NOCTTY keeps the device from becoming the controlling terminal, whose hang-up would signal
    // the process. O_NONBLOCK also keeps the open itself from waiting for a carrier.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Not shared: a second opener, in this process or another, is refused.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0 || !Configure(fd, baud))
    {
        ::close(fd);
        return -1;
    }
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

void CloseSerialDevice(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int SerialBytesWaiting(int fd)
{
    int waiting = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return waiting;
}

int ReadSerialDevice(int fd, void* buffer, int limit)
{
    if (fd < 0 || !buffer || limit <= 0)
        return 0;
    ssize_t count;
    do
        count = ::read(fd, buffer, static_cast<size_t>(limit));
    while (count < 0 && errno == EINTR);
    // No bytes, a hang-up and an error all give 0. The cast fits, since the count is at most
    // limit.
    return count > 0 ? static_cast<int>(count) : 0;
}

bool WriteSerialByte(int fd, unsigned char byte, unsigned timeoutMs)
{
    if (fd < 0)
        return false;
    // One deadline for the byte: a wake-up that finds the room taken again
    // waits out the rest instead of giving the byte up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const ssize_t written = ::write(fd, &byte, 1);
        if (written == 1)
            return true;
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // Cut to whole milliseconds, so less than 1 ms left counts as expired. With timeoutMs
            // 0 a full queue gives false right after the write attempt.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd room{fd, POLLOUT, 0};
            const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                return false;
            // Room, a poll timeout and an interrupted poll all lead back to the write, so it is
            // tried once more at the deadline before the check above gives up.
            continue;
        }
        return false;
    }
}
