/*
 * Opens a terminal device as a raw, locked, non-blocking byte stream. The speed and the path are
 * checked before the device is opened, and the lock is taken before any setting changes, so a port
 * that another user has locked keeps its settings. Each failure fills the caller's text and leaves
 * no descriptor open; on success the caller owns the descriptor and must close it, which also ends
 * the lock.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace nc {

namespace {

speed_t speedOf(int baud) {
    switch (baud) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        // B0 marks an unsupported speed. It must not reach the line settings, where it means hang
        // up.
        default: return B0;
    }
}

// UNIX 98 pseudo-terminal slaves.
constexpr unsigned PtySlaveMajorFirst = 136, PtySlaveMajorLast = 143;

}  // namespace

bool IsSerialDevicePath(const std::string& Path, std::string& Reason) {
    if (Path.empty() || Path[0] != '/') {
        Reason = "not an absolute device path";
        return false;
    }
    // stat follows links, so a link is judged by the device it leads to.
    struct stat st {};
    if (stat(Path.c_str(), &st) != 0) {
        Reason = std::strerror(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        Reason = "not a serial port";
        return false;
    }
    const unsigned major = ::major(st.st_rdev), minor = ::minor(st.st_rdev);
    if (major >= PtySlaveMajorFirst && major <= PtySlaveMajorLast) return true;
    // Device 4:64, for example, is looked up as /sys/dev/char/4:64/subsystem, a link whose last
    // part names the subsystem.
    const std::string link = "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/subsystem";
    char target[PATH_MAX];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        // readlink adds no terminating zero, so the view takes its length from n.
        std::string_view t(target, size_t(n));
        if (t == "tty" || t.ends_with("/tty")) return true;
    }
    Reason = "not a serial port";
    return false;
}

int OpenSerialPort(const std::string& Path, const TSerialPortSettings& Settings, std::string& Error) {
    const speed_t speed = speedOf(Settings.Baud);
    if (speed == B0) {
        Error = "unsupported speed " + std::to_string(Settings.Baud);
        return -1;
    }
    if (!IsSerialDevicePath(Path, Error)) return -1;
    // O_NONBLOCK also keeps open itself from waiting for a carrier, as CLOCAL is not set yet.
    int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Error = std::strerror(errno);
        return -1;
    }
    auto fail = [&](const char* what) {
        // The text is built before close, which may change errno.
        Error = std::string(what) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    };
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            Error = "the port is in use";
            close(fd);
            return -1;
        }
        return fail("lock");
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return fail("tcgetattr");
    cfmakeraw(&tio);
    // cfmakeraw leaves stop bits and hardware flow control as the last user set them, so they are
    // cleared here.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (Settings.TwoStopBits) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // One byte at least: a read that finds nothing then fails with EAGAIN, so a read of 0 bytes
    // means the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return fail("speed");
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail("tcsetattr");
    // Drops bytes queued before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace nc
