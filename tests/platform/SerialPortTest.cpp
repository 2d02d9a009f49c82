// Serial ports on a pseudo-terminal, whose master sees the settings the port was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "platform/SerialPort.h"

namespace nc {
namespace {

// Checks the serial port functions against a pseudo-terminal instead of hardware. Each test makes
// its own pair, whose slave path stands in for the device, while the master stays with the test to
// read back the line settings and to send bytes. Both ends stay open until the test ends, so the
// path remains valid when the port is closed and opened again.
struct TPty {
    int master = -1, slave = -1;
    std::string path;
    TPty() {
        char name[256];
        EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    ~TPty() {
        close(slave);
        close(master);
    }
};

TEST(SerialPort, OnlyTerminalDevicesCount) {
    TPty pty;
    struct Case {
        std::string Path;
        bool Serial;
    } cases[] = {
        {pty.path, true},      {"/dev/null", false},        {"/dev/zero", false},  {"dev/null", false},
        {"/tmp", false},       {"/no/such/device", false},  {"", false},           {"COM3", false},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(IsSerialDevicePath(c.Path, reason), c.Serial) << c.Path;
        if (!c.Serial) {
            EXPECT_FALSE(reason.empty()) << c.Path;
        }
    }
    std::string error;
    EXPECT_EQ(OpenSerialPort("/dev/zero", {}, error), -1);
    EXPECT_EQ(error, "not a serial port");
}

TEST(SerialPort, RawEightBitsTwoStopBitsAndHeldAgainstEveryoneElse) {
    TPty pty;
    std::string error;
    TSerialPortSettings settings;
    settings.TwoStopBits = true;
    const int fd = OpenSerialPort(pty.path, settings, error);
    ASSERT_GE(fd, 0) << error;
    termios t{};
    ASSERT_EQ(tcgetattr(pty.master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    // CSIZE is a mask of several bits, so the masked value is compared whole; a plain truth test
    // would also pass for CS6 or CS7.
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    // The first descriptor is still open here, which is what makes this second open fail.
    std::string second;
    EXPECT_EQ(OpenSerialPort(pty.path, settings, second), -1);
    EXPECT_EQ(second, "the port is in use");
    // A byte of every value passes unchanged.
    const uint8_t bytes[] = {0x7E, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0xFF};
    // With input processing left on, ICRNL would turn 0x0D into 0x0A, IXON would swallow 0x11 and
    // 0x13, and ISIG would take 0x03 as an interrupt.
    ASSERT_EQ(write(pty.master, bytes, sizeof bytes), ssize_t(sizeof bytes));
    uint8_t got[16];
    ssize_t n = 0;
    while (n < ssize_t(sizeof bytes)) {
        // The descriptor is non-blocking, so poll does the waiting, at most ten seconds a round.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        // A read may return only part of the seven bytes, so each one appends after the last.
        ssize_t r = read(fd, got + n, sizeof got - size_t(n));
        if (r > 0) n += r;
    }
    ASSERT_EQ(n, ssize_t(sizeof bytes));
    EXPECT_EQ(std::vector<uint8_t>(got, got + n), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    close(fd);
    const int again = OpenSerialPort(pty.path, settings, error);
    EXPECT_GE(again, 0) << "the lock goes with the descriptor";
    close(again);
}

}  // namespace
}  // namespace nc
