// The networked appliance's port, found by discovery or named by its address, in a network of the
// test's own: this machine has the interface address 10.89.0.1 (and 10.88.0.1 on lo), the real
// appliance, the test's own stand-in, sits behind a veth pair in a namespace of its own (10.89.0.2),
// answers every discovery with its serial number and listens on port 9000 there. Guest (uid 54321, a
// child process) answers from the interface address and listens on that address's port 9000. The
// loop's clock is a manual one: the search's periods pass when the test moves it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "controlserver/zigbee/DualPort.h"
#include "platform/Process.h"
#include "tests/controlserver/GuestAppliance.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestThread.h"

namespace nc {
namespace {

constexpr uid_t Guest = 54321;
constexpr const char* Interface = "10.89.0.1";
constexpr const char* Appliance = "10.89.0.2";
constexpr const char* Serial = "ABC123";

int boundSocket(int type, uint16_t port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The real appliance: sockets made in a network namespace of their own, which they keep alive, joined
// to the calling thread's by the veth pair nza (here, 10.89.0.1/24) and nzb (there, 10.89.0.2/24).
// Served on the test's loop: it answers each discovery once Answering, and keeps what its one
// connection brings.
struct TRealAppliance {
    int Udp = -1, Listener = -1, Connection = -1;
    bool Answering = true;
    size_t Asked = 0;
    std::string Heard;

    bool Make() {
        const std::string here = std::to_string(syscall(SYS_gettid));
        test::TTestThread([&] {
            if (unshare(CLONE_NEWNET) != 0 ||
                test::RunIp({"link", "add", "nzb", "type", "veth", "peer", "name", "nza", "netns", here}) != 0 ||
                test::RunIp({"address", "add", std::string(Appliance) + "/24", "broadcast", "+", "dev", "nzb"}) != 0 ||
                test::RunIp({"link", "set", "nzb", "up"}) != 0)
                return;
            Udp = boundSocket(SOCK_DGRAM, 8000);
            Listener = boundSocket(SOCK_STREAM, 9000);
        }).join();
        return Udp >= 0 && Listener >= 0 &&
               test::RunIp({"address", "add", std::string(Interface) + "/24", "broadcast", "+", "dev", "nza"}) == 0 &&
               test::RunIp({"link", "set", "nza", "up"}) == 0;
    }
    ~TRealAppliance() {
        for (int fd : {Udp, Listener, Connection})
            if (fd >= 0) close(fd);
    }

    void Serve(TMainLoop& loop) {
        loop.watch(Udp, EPOLLIN, [this](uint32_t) { answer(); });
        loop.watch(Listener, EPOLLIN, [this, &loop](uint32_t) {
            const int fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (Connection >= 0) {
                loop.unwatch(Connection);
                close(Connection);
            }
            Connection = fd;
            loop.watch(fd, EPOLLIN, [this](uint32_t) {
                char buffer[4096];
                for (ssize_t n; (n = recv(Connection, buffer, sizeof buffer, 0)) > 0;) Heard.append(buffer, size_t(n));
            });
        });
    }
    void Stop(TMainLoop& loop) {
        char scrap[2048];
        while (recv(Udp, scrap, sizeof scrap, 0) >= 0) {
        }
        loop.unwatch(Udp);
        loop.unwatch(Listener);
        if (Connection >= 0) {
            loop.unwatch(Connection);
            close(Connection);
            Connection = -1;
        }
        Asked = 0;
        Heard.clear();
        Answering = true;
    }

private:
    void answer() {
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        for (ssize_t n; (n = recvfrom(Udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0;
             length = sizeof from) {
            if (!std::string(buffer, size_t(n)).starts_with("Command=Discover\r\n")) continue;
            ++Asked;
            if (!Answering) continue;
            const std::string text = std::string("Command=Discover.Response\r\nServerType=Appliance\r\n") +
                                     "ServerSerialNumber=" + Serial + "\r\nServerModel=PW-GW1\r\n";
            from.sin_port = htons(8000);
            sendto(Udp, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
};

// Runs the loop until done holds; false when it still does not after the bound (real time).
template <class F>
bool runUntil(TMainLoop& loop, F done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        loop.runOnce(20);
    }
    return true;
}

// A port on the test's loop, with what it said.
struct TOpening {
    TMainLoop& Loop;
    TDualPort Port;
    std::optional<std::string> Result;
    std::vector<std::string> Refusals;

    TOpening(TMainLoop& loop, const std::string& setting) : Loop(loop), Port(loop) {
        Port.SetPort(setting);
        Port.OnRefused = [this](const std::string& why) { Refusals.push_back(why); };
    }
    void Open() {
        Port.Open(false, [this](const std::string& error) { Result = error; });
    }
    template <class F>
    bool RunUntil(F done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return runUntil(Loop, done, bound);
    }
    void Write(const std::string& text) {
        Port.WriteStr(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
};

std::string heldByGuest(const std::string& address = Interface) {
    return fmt::format("{}:9000 is held by {}, not by an account of the suite", address, AccountText(Guest));
}

// Runs body in a network of the test's own, with the real appliance made and a loop on a manual
// clock, and expects none of the failures it notes.
void inApplianceNetwork(
    const std::function<void(TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures)>& body) {
    std::vector<std::string> failures;
    const bool isolated = test::InPrivateNetwork([&] {
        TRealAppliance real;
        if (!real.Make()) {
            failures.push_back("no veth pair");
            return;
        }
        TManualClock clock;
        TMainLoop loop(clock);
        body(real, loop, failures);
    });
    if (!isolated) GTEST_SKIP() << "needs root to make a network namespace";
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// What makes the first answer of the search guest's: its answer waits at the socket before the loop
// reads any (as one sent over and over does when the socket opens), and the appliance answers only
// once the loop runs. Whatever the shape of guest's listener, the appliance is the one connected:
// guest's address is passed over, named with its account (or as nobody's, once guest closed the
// connection), and nothing at all reached guest.
TEST(DualPort, TheAppliancesAnswerIsTakenWhenAnotherAccountAnswersFirstFromAnAddressOfThisMachine) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        using enum test::TGuestShape;
        for (const test::TGuestShape shape : {Listens, DefersAccept, AcceptsAndCloses, HalfCloses, BoundToLo}) {
            const std::string name = test::GuestShapeNames[int(shape)];
            // A listener bound to lo takes what goes to an address of lo.
            const std::string address = shape == BoundToLo ? "10.88.0.1" : Interface;
            test::TGuestAppliance guest(Guest, address, shape, Serial);
            real.Serve(loop);
            {
                TOpening opening(loop, std::string("serial:") + Serial);
                opening.Open();
                guest.Answer();
                if (!opening.RunUntil([&] { return opening.Result.has_value(); }))
                    failures.push_back(name + ": no end of the opening");
                else if (*opening.Result != "")
                    failures.push_back(name + ": " + *opening.Result);
                const std::string probe = "the module's keys";
                opening.Write(probe);
                if (!opening.RunUntil([&] { return real.Heard == probe; }, std::chrono::seconds(2)))
                    failures.push_back(name + ": the appliance heard \"" + real.Heard + "\"");
                const bool named = opening.Refusals == std::vector<std::string>{heldByGuest(address)};
                const bool nobodys = shape == AcceptsAndCloses &&
                                     opening.Refusals == std::vector<std::string>{fmt::format(
                                                             "the kernel names no account that holds {}:9000", address)};
                if (!named && !nobodys)
                    failures.push_back(name + ": refusals " + fmt::format("{}", fmt::join(opening.Refusals, " | ")));
            }
            real.Stop(loop);
            if (const int64_t got = guest.Release(); got != 0)
                failures.push_back(name + ": guest got " + std::to_string(got) + " bytes");
        }
    });
}

// Anyone may answer the search from an address where nothing listens: that address fails, and the
// search goes on, so the appliance's answer that comes later is taken. Without the appliance, the
// one failure is told as it always was.
TEST(DualPort, AnAnswerFromWhereNothingListensDoesNotEndTheSearch) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        for (const bool applianceThere : {true, false}) {
            const std::string name = applianceThere ? "with the appliance" : "without it";
            test::TGuestAppliance guest(Guest, Interface, test::TGuestShape::ListensNot, Serial);
            real.Answering = false;
            real.Serve(loop);
            {
                TOpening opening(loop, std::string("serial:") + Serial);
                opening.Open();
                guest.Answer();
                for (int i = 0; i < 20; ++i) loop.runOnce(5);  // guest's address is tried and fails
                if (opening.Result) failures.push_back(name + ": ended at guest's answer: " + *opening.Result);
                real.Answering = applianceThere;
                for (int64_t at = 0; at < TApplianceDiscoverer::SearchMs && !opening.Result;
                     at += TApplianceDiscoverer::SearchRepeatMs) {
                    loop.advance(TApplianceDiscoverer::SearchRepeatMs);
                    for (int i = 0; i < 20 && !opening.Result; ++i) loop.runOnce(5);
                }
                if (!opening.RunUntil([&] { return opening.Result.has_value(); }))
                    failures.push_back(name + ": no end of the opening");
                const std::string expected =
                    applianceThere ? "" : fmt::format("Error connecting to port 9000 on {}: Connection refused", Interface);
                if (opening.Result != expected) failures.push_back(name + ": \"" + opening.Result.value_or("-") + "\"");
                if (applianceThere && !opening.RunUntil([&] { return real.Connection >= 0; }, std::chrono::seconds(2)))
                    failures.push_back(name + ": the appliance was not connected");
                if (!opening.Refusals.empty()) failures.push_back(name + ": refused " + opening.Refusals.front());
            }
            real.Stop(loop);
            if (const int64_t got = guest.Release(); got != 0)
                failures.push_back(name + ": guest got " + std::to_string(got) + " bytes");
        }
    });
}

// The owner closes the port as soon as it hears the opening failed, and only then writes the line:
// a search whose one answer came from an address whose port refuses, or lets the connection wait
// for its time-out, tells the failure all the same, naming the address.
TEST(DualPort, AFailedSearchIsToldWholeToAnOwnerThatClosesThePortFirst) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        real.Answering = false;
        real.Serve(loop);
        using enum test::TGuestShape;
        for (const auto& [shape, why] : {std::pair{ListensNot, "Connection refused"}, std::pair{QueueFull, "time-out"}}) {
            const std::string name = test::GuestShapeNames[int(shape)];
            test::TGuestAppliance guest(Guest, Interface, shape, Serial);
            {
                TOpening opening(loop, std::string("serial:") + Serial);
                opening.Port.Open(false, [&opening](const std::string& error) {
                    opening.Port.Close();
                    opening.Result = error;
                });
                guest.Answer();
                for (int i = 0; i < 20; ++i) loop.runOnce(5);  // guest's answer is read and its address tried
                loop.advance(std::max(TApplianceDiscoverer::SearchMs, TDualPortOptions{}.ConnectTimeoutMs));
                const std::string expected = fmt::format("Error connecting to port 9000 on {}: {}", Interface, why);
                if (!opening.RunUntil([&] { return opening.Result.has_value(); }))
                    failures.push_back(name + ": no end of the opening");
                else if (*opening.Result != expected)
                    failures.push_back(name + ": \"" + *opening.Result + "\"");
            }
            if (const int64_t got = guest.Release(); got != 0)
                failures.push_back(name + ": guest got " + std::to_string(got) + " bytes");
        }
        real.Stop(loop);
    });
}

// The search goes on past a refused answer for its time, asking again each period: guest answers
// every question, the appliance only from the second on, and guest's address is tried once. Without
// the appliance the search ends at its time, saying where the answers came from; the account is named
// by the refusal alone.
TEST(DualPort, ASearchGoesOnPastARefusedAnswerAndEndsAtItsTimeSayingWhereTheAnswersCameFrom) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        for (const bool applianceThere : {true, false}) {
            const std::string name = applianceThere ? "with the appliance" : "without it";
            test::TGuestAppliance guest(Guest, Interface, test::TGuestShape::Listens, Serial);
            real.Answering = false;
            real.Serve(loop);
            {
                TOpening opening(loop, std::string("serial:") + Serial);
                const int64_t began = loop.clock().NowMs();
                opening.Open();
                for (int64_t at = 0; at < TApplianceDiscoverer::SearchMs; at += TApplianceDiscoverer::SearchRepeatMs) {
                    const size_t asked = real.Asked;
                    if (!opening.RunUntil([&] { return real.Asked > asked; }))
                        failures.push_back(name + ": not asked again");
                    guest.Answer();
                    if (!opening.RunUntil([&] { return !opening.Refusals.empty(); }))
                        failures.push_back(name + ": guest's answer was not tried");
                    // Guest's answer would be tried again by now.
                    for (int i = 0; i < 5; ++i) loop.runOnce(1);
                    if (opening.Result) break;
                    real.Answering = applianceThere;
                    loop.advance(TApplianceDiscoverer::SearchRepeatMs);
                }
                if (!opening.RunUntil([&] { return opening.Result.has_value(); }))
                    failures.push_back(name + ": no end of the opening");
                const std::string expected =
                    applianceThere ? ""
                                   : fmt::format("Could not locate ethernet interface {}: the only answers came from {}, "
                                                 "whose port 9000 is not held by an account of the suite",
                                                 Serial, Interface);
                if (opening.Result != expected) failures.push_back(name + ": \"" + opening.Result.value_or("-") + "\"");
                if (applianceThere && !opening.RunUntil([&] { return real.Connection >= 0; }, std::chrono::seconds(2)))
                    failures.push_back(name + ": the appliance was not connected");
                const int64_t took = loop.clock().NowMs() - began;
                if (took != (applianceThere ? TApplianceDiscoverer::SearchRepeatMs : TApplianceDiscoverer::SearchMs))
                    failures.push_back(name + ": ended after " + std::to_string(took) + " ms");
                if (opening.Refusals != std::vector<std::string>{heldByGuest()})
                    failures.push_back(name + ": refusals " + fmt::format("{}", fmt::join(opening.Refusals, " | ")));
            }
            real.Stop(loop);
            if (const int64_t got = guest.Release(); got != 0)
                failures.push_back(name + ": guest got " + std::to_string(got) + " bytes");
        }
    });
}

// Another account may answer from as many addresses of this machine as it likes. Its answers fill
// no room of the appliance's, and the appliance, on another machine, is tried before those still
// waiting: here guest answers first from two addresses whose listeners' queues are full (each
// connection waits for the time-out) and from more others than one search takes, and the appliance
// is connected once the first of guest's connections has timed out.
TEST(DualPort, AnotherAccountAnsweringFromManyAddressesOfThisMachineHoldsTheApplianceUpOnceAtMost) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        std::vector<std::unique_ptr<test::TGuestAppliance>> guests;
        for (size_t i = 0; i < TApplianceDiscoverer::MaxCandidates + 2; ++i) {
            const std::string address = "10.88.0." + std::to_string(10 + i);
            if (test::RunIp({"address", "add", address + "/32", "dev", "lo"}) != 0) {
                failures.push_back("no address " + address);
                return;
            }
            guests.push_back(std::make_unique<test::TGuestAppliance>(
                Guest, address, i < 2 ? test::TGuestShape::QueueFull : test::TGuestShape::ListensNot, Serial));
        }
        real.Answering = false;
        real.Serve(loop);
        {
            TOpening opening(loop, std::string("serial:") + Serial);
            opening.Open();
            for (auto& guest : guests) guest->Answer();
            for (int i = 0; i < 40; ++i) loop.runOnce(5);  // guest's answers are read, the first one tried
            real.Answering = true;
            const size_t asked = real.Asked;
            loop.advance(TApplianceDiscoverer::SearchRepeatMs);
            if (!opening.RunUntil([&] { return real.Asked > asked; })) failures.push_back("not asked again");
            for (int i = 0; i < 40; ++i) loop.runOnce(5);  // the appliance's answer is read
            if (opening.Result) failures.push_back("ended before the time-out: " + *opening.Result);
            loop.advance(TDualPortOptions{}.ConnectTimeoutMs);
            if (!opening.RunUntil([&] { return opening.Result.has_value(); }, std::chrono::seconds(5)))
                failures.push_back("not opened after one time-out");
            else if (*opening.Result != "")
                failures.push_back("\"" + *opening.Result + "\"");
            else if (!opening.RunUntil([&] { return real.Connection >= 0; }, std::chrono::seconds(2)))
                failures.push_back("the appliance was not connected");
        }
        real.Stop(loop);
        for (auto& guest : guests)
            if (const int64_t got = guest->Release(); got != 0) failures.push_back("guest got " + std::to_string(got));
    });
}

// An appliance set by its address is judged alike once that address is this machine's: guest's
// listener there gets nothing and the opening fails, naming the account in the refusal alone; the
// appliance's own address is connected.
TEST(DualPort, AnApplianceSetByAnAddressOfThisMachineIsJudgedAlike) {
    inApplianceNetwork([&](TRealAppliance& real, TMainLoop& loop, std::vector<std::string>& failures) {
        test::TGuestAppliance guest(Guest, Interface, test::TGuestShape::Listens, Serial);
        real.Serve(loop);
        for (const std::string address : {Interface, Appliance}) {
            TOpening opening(loop, "ip: " + address);
            opening.Open();
            if (!opening.RunUntil([&] { return opening.Result.has_value(); })) failures.push_back(address + ": no end");
            const bool guests = address == Interface;
            const std::string expected =
                guests ? fmt::format("Error connecting to port 9000 on {}: it is not held by an account of the suite", address)
                       : "";
            if (opening.Result != expected) failures.push_back(address + ": \"" + opening.Result.value_or("-") + "\"");
            if (opening.Refusals != (guests ? std::vector<std::string>{heldByGuest()} : std::vector<std::string>{}))
                failures.push_back(address + ": refusals " + fmt::format("{}", fmt::join(opening.Refusals, " | ")));
            if (!guests && !opening.RunUntil([&] { return real.Connection >= 0; }, std::chrono::seconds(2)))
                failures.push_back("the appliance was not connected");
        }
        real.Stop(loop);
        if (const int64_t got = guest.Release(); got != 0) failures.push_back("guest got " + std::to_string(got) + " bytes");
    });
}

}  // namespace
}  // namespace nc
