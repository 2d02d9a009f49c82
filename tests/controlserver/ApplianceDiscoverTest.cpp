// The appliance discoverer's sockets beside the database server's discovery socket, in a network
// of the test's own.
#include "controlserver/zigbee/ApplianceDiscover.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/UDPSockets.h"
#include "platform/MainLoop.h"
#include "tests/support/OtherAccountUdp.h"
#include "tests/support/PrivateNetwork.h"

namespace nc {
namespace {

// The discoverer binds port 8000 on each interface's address beside the database server's socket on
// the wildcard, both as the suite's account: it opens, and no other account binds beside either on
// any address of this machine. Each hears what is meant for it: an appliance's answer to the
// interface's address reaches the discoverer, an app's request to the machine the database server.
TEST(ApplianceDiscoverer, SharesTheDiscoveryPortWithTheDatabaseServerAndNoOtherAccount) {
    std::vector<std::string> bound, answers, requests, failures;
    const bool isolated = test::InPrivateNetwork([&] {
        TMainLoop loop;
        TUDPServerSocket discovery(&loop);
        discovery.AddBinding("0.0.0.0", 8000, true);  // as the database server binds it
        discovery.SetOnData([&](TUDPServerSocket&, TUDPChildSocket& child) {
            std::string ip;
            uint16_t port = 0;
            const std::vector<uint8_t> data = child.RecvFrom(child.ReceiveLength(), ip, port);
            requests.emplace_back(data.begin(), data.end());
        });
        TApplianceDiscoverer discoverer(loop, {8000, [] {
                                                   return TIP4Array{{inet_addr("10.88.0.1"), inet_addr("255.255.255.0"),
                                                                     inet_addr("10.88.0.255")}};
                                               }});
        discoverer.MultiThreaded = true;  // sends nothing by itself
        discoverer.OnDiscoverResponse = [&](const std::string&, const BootLoaderData2& data, const std::string&) {
            answers.push_back(data.SerialNumber);
        };
        try {
            discovery.SetActive(true);
            discoverer.SetActive(true);
        } catch (const std::exception& e) {
            failures.push_back(e.what());
            return;
        }
        bound = test::OtherAccountUdpBinds(54321, {8000});

        const int peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (auto [text, to] : {std::pair{"Command=Discover.Response\r\nServerSerialNumber=A1\r\n", "10.88.0.1"},
                                std::pair{"Command=Discover\r\n", "127.0.0.1"}}) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = inet_addr(to);
            a.sin_port = htons(8000);
            if (sendto(peer, text, strlen(text), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
                failures.push_back(std::string("send: ") + strerror(errno));
        }
        close(peer);
        for (int i = 0; i < 200 && answers.size() + requests.size() < 2; ++i) loop.runOnce(50);
        discoverer.SetActive(false);
        discovery.SetActive(false);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(answers, std::vector<std::string>{"A1"});
    EXPECT_EQ(requests, std::vector<std::string>{"Command=Discover\r\n"});
    EXPECT_EQ(bound, std::vector<std::string>{});
}

}  // namespace
}  // namespace nc
