// Client sockets when the process runs out of descriptors. Like the server's, this test cannot run
// under the sanitizers: their own checks need descriptors while none is left.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "foundation/CloseHandler.h"
#include "foundation/WLBSockets.h"

namespace nc {
namespace {

// Connections are made until no descriptor is left: the last connect fails with the socket's own
// error, and freeing them all (which hands each to the close handler) ends nothing. The close
// handler needs a descriptor of its own, so it must exist before the first socket, not be made in
// the first destructor.
TEST(TCPSocketDeathTest, RunningOutOfDescriptorsFailsTheConnectAndFreesEverySocket) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, without a close handler yet
    EXPECT_EXIT(
        {
            int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof sa;
            if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 512) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
                std::_Exit(3);
            const uint16_t port = ntohs(sa.sin_port);
            int next = dup(0);
            close(next);
            rlimit tight{};
            getrlimit(RLIMIT_NOFILE, &tight);
            tight.rlim_cur = rlim_t(next + 40);
            if (setrlimit(RLIMIT_NOFILE, &tight) != 0) std::_Exit(4);

            std::vector<std::unique_ptr<TTCPClientSocket>> sockets;
            std::string error;
            for (;;) {
                auto s = std::make_unique<TTCPClientSocket>(nullptr, TListeners::Anyone());
                s->SetMultiThreaded(true);
                s->SetRemoteIP("127.0.0.1");
                s->SetRemotePort(port);
                try {
                    s->Connect();
                } catch (const std::exception& e) {
                    error = e.what();
                    break;
                }
                sockets.push_back(std::move(s));
            }
            const size_t made = sockets.size();
            sockets.clear();
            const bool queued = GetCloseHandler().Count() == made;
            std::fprintf(stderr, "%zu sockets, %s\n", made, error.c_str());
            std::_Exit(made > 20 && queued && error == fmt::sprintf("Error connecting to port %d on 127.0.0.1", port)
                           ? 0
                           : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nc
