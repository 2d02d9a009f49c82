// What an FTP server sends on the control connection: replies read line by line from a socket (the
// input arrives whole, then the server closes), each reply's code and, as for PASV, its port; the
// first line also as a "host:port" text.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "objectmodel/FTPCli.h"

using namespace nc;

namespace {

struct TFuzzSocket : TCustomTCPSocket {
    TFuzzSocket() : TCustomTCPSocket(nullptr) {}
    using TCustomTCPSocket::AttachHandle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // More than a reply may hold is refused anyway; the socket's buffer must take it all.
    if (size > 2 * FtpMaxReply) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host, error;
    uint16_t port = 0;
    if (FtpParseHostPort(text.substr(0, text.find('\n')), host, port, error) != error.empty()) std::abort();

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int bigger = int(4 * FtpMaxReply);
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bigger, sizeof bigger);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &bigger, sizeof bigger);
    for (size_t at = 0; at < size;) {
        ssize_t n = write(fds[0], data + at, size - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    close(fds[0]);
    TFuzzSocket socket;
    socket.SetMultiThreaded(true);
    socket.AttachHandle(fds[1]);
    size_t replies = 0;
    for (;;) {
        int code = -1;
        std::string reply;
        bool ok = FtpReadReply(socket, "FUZZ", code, reply, 1000);
        if (!ok) {
            if (code != 0 || reply.find("\"FUZZ\"") == std::string::npos) std::abort();
            break;
        }
        if (code < 0 || code > 999 || reply.size() > FtpMaxReply) std::abort();
        std::string dataHost;
        uint16_t dataPort = 0;
        if (FtpParsePassiveReply(reply, dataHost, dataPort) && dataHost.size() > 15) std::abort();
        if (++replies > size) std::abort();  // every reply takes at least one byte
    }
    return 0;
}
