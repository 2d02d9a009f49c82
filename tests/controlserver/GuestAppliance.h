#pragma once
// Another account posing as the networked ZigBee appliance on an address of this machine: a child
// process that runs as uid, listens on port 9000 of the address in one of the shapes below and
// answers the appliance discovery with the serial number from that address, to its port 8000 (on
// the test's word, or every 10 ms). Release tells how many bytes reached its listener in all, what
// still waited unaccepted or unread among them. Needs root; the child ends by itself after a
// minute, should the test never let it go.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/InChild.h"

namespace nc::test {

// How guest's listener takes a connection.
enum class TGuestShape {
    Listens,           // never accepts
    DefersAccept,      // TCP_DEFER_ACCEPT: accepts once data comes
    AcceptsAndCloses,  // accepts and closes at once
    HalfCloses,        // accepts and shuts its sending side
    BoundToLo,         // bound to device lo (SO_BINDTODEVICE), accepts and reads
    ListensNot,        // holds the port but does not listen: a connection is refused
    QueueFull,         // its queue of connections is full: a connection waits for its time-out
};
inline const char* const GuestShapeNames[] = {"listens", "defers accept", "accepts and closes", "half-closes",
                                              "bound to lo", "listens not", "queue full"};

class TGuestAppliance {
public:
    TGuestAppliance(uid_t uid, const std::string& address, TGuestShape shape, const std::string& serial,
                    bool everyTenMs = false)
        : child_([&](int commands, int replies) { serve(uid, address, shape, serial, everyTenMs, commands, replies); }) {
        char ready = 0;
        if (!child_.Hear(&ready, 1) || ready != 'r') {
            Release();
            throw std::runtime_error("guest's appliance did not start");
        }
    }
    ~TGuestAppliance() { Release(); }
    TGuestAppliance(const TGuestAppliance&) = delete;
    TGuestAppliance& operator=(const TGuestAppliance&) = delete;

    // Sends one answer; returns once it is sent.
    void Answer() {
        char done = 0;
        if (!child_.Tell("a", 1) || !child_.Hear(&done, 1) || done != 'k')
            throw std::runtime_error("guest's answer was not sent");
    }

    // Ends the child: the bytes its listener was sent; -1 when it could not tell.
    int64_t Release() {
        if (!child_.Running()) return received_;
        child_.StopTelling();
        uint64_t bytes = 0;
        received_ = child_.Hear(&bytes, sizeof bytes) ? int64_t(bytes) : -1;
        child_.End();
        return received_;
    }

private:
    [[noreturn]] static void serve(uid_t uid, const std::string& address, TGuestShape shape, const std::string& serial,
                                   bool everyTenMs, int commands, int replies) {
        try {
            BecomeAccount(uid);
        } catch (const std::exception&) {
            _exit(3);
        }
        sockaddr_in at{};
        at.sin_family = AF_INET;
        if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) _exit(4);
        const int one = 1, deferSeconds = 30;
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (shape == TGuestShape::DefersAccept)
            setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
        if (shape == TGuestShape::BoundToLo && setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) _exit(5);
        at.sin_port = htons(9000);
        if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            (shape != TGuestShape::ListensNot && listen(listener, shape == TGuestShape::QueueFull ? 0 : 16) != 0))
            _exit(6);
        // A queue of none holds one connection; the kernel drops the handshakes of all later ones.
        if (shape == TGuestShape::QueueFull) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(11);
        }
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        at.sin_port = 0;
        if (bind(udp, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(7);
        at.sin_port = htons(8000);
        const std::string answer = "Command=Discover.Response\r\nServerType=Appliance\r\nServerSerialNumber=" + serial +
                                   "\r\nServerModel=PW-GW1\r\nDeviceName=Coordinator appliance\r\n";
        auto sendAnswer = [&] {
            sendto(udp, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        };
        if (write(replies, "r", 1) != 1) _exit(8);

        uint64_t bytes = 0;
        auto readAll = [&](pollfd& p) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    bytes += uint64_t(n);
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(p.fd);
                    p.fd = -1;  // poll passes it over
                }
                if (n < 0 && errno == EINTR) continue;
                return;
            }
        };
        auto acceptAll = [&](std::vector<pollfd>& fds, bool asShaped) {
            for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
                pollfd p{fd, POLLIN, 0};
                readAll(p);  // what came with it
                if (asShaped && shape == TGuestShape::AcceptsAndCloses && p.fd >= 0) {
                    close(p.fd);
                    continue;
                }
                if (asShaped && shape == TGuestShape::HalfCloses && p.fd >= 0) shutdown(p.fd, SHUT_WR);
                if (p.fd >= 0) fds.push_back(p);
            }
        };
        const bool accepts =
            shape != TGuestShape::Listens && shape != TGuestShape::ListensNot && shape != TGuestShape::QueueFull;
        // A listener that takes nothing is not polled: one that does not listen would wake poll at once.
        std::vector<pollfd> fds{{commands, POLLIN, 0}, {accepts ? listener : -1, POLLIN, 0}};
        for (;;) {
            const int ready = poll(fds.data(), fds.size(), everyTenMs ? 10 : -1);
            if (ready < 0) continue;
            if (ready == 0) {
                sendAnswer();
                continue;
            }
            if (fds[0].revents) {
                char command = 0;
                if (read(commands, &command, 1) != 1) break;
                sendAnswer();
                if (write(replies, "k", 1) != 1) _exit(9);
            }
            if (fds[1].revents) acceptAll(fds, true);
            for (size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents) readAll(fds[i]);
        }
        // What waits unaccepted (a listener that never accepts, one that defers) or unread counts too.
        acceptAll(fds, false);
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].fd >= 0) readAll(fds[i]);
        _exit(write(replies, &bytes, sizeof bytes) == sizeof bytes ? 0 : 10);
    }

    TServingChild child_;
    int64_t received_ = -1;
};

}  // namespace nc::test
