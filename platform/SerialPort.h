#pragma once
// A serial port as a raw byte stream: opened without becoming the controlling terminal, without
// blocking and closed on exec, held with an exclusive flock (TIOCEXCL does not stop root), and set
// to raw 8-bit characters at a fixed speed. Also the check that a path names a terminal device at
// all, since opening some other devices acts on them.
#include <string>

namespace nc {

struct TSerialPortSettings {
    int Baud = 115200;
    bool TwoStopBits = false;
};

// The descriptor of the opened port, or -1 with the reason in error.
int OpenSerialPort(const std::string& Path, const TSerialPortSettings& Settings, std::string& Error);

// True when Path is absolute and names (through links) a character device of the tty subsystem or
// a pseudo-terminal's slave; otherwise false with the reason.
bool IsSerialDevicePath(const std::string& Path, std::string& Reason);

}  // namespace nc
