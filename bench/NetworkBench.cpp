// bench_network tcp PORT COUNT SIZE: COUNT round trips of SIZE bytes with a blocking send and recv
// loop against an echo server on 127.0.0.1:PORT; the reference of a script's NC.Network.TCP round
// trips in bench/network_load.py, timed the same way (the whole process). Prints the round trips made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "tcp") != 0) {
        std::fprintf(stderr, "usage: %s tcp PORT COUNT SIZE\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[2]), count = std::atoi(argv[3]), size = std::atoi(argv[4]);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("connect");
        return 1;
    }
    std::string out(static_cast<size_t>(size), 'x');
    std::vector<char> in(static_cast<size_t>(size));
    int done = 0;
    for (; done < count; ++done) {
        if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) break;
        size_t got = 0;
        while (got < in.size()) {
            ssize_t n = recv(fd, in.data() + got, in.size() - got, 0);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < in.size() || std::memcmp(in.data(), out.data(), in.size()) != 0) break;
    }
    close(fd);
    std::printf("%d\n", done);
    return done == count ? 0 : 1;
}
