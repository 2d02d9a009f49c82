/*
 * These tests check the unit text that RenderUnitFile builds from a description, and the life of a
 * service from start to exit code. The life cycle tests create a loop and a service, set its
 * handlers, call RunServices and then loop.run(), whose result is the exit code. State shared by
 * the whole process, such as NOTIFY_SOCKET, the service mode flag and the signal mask, is put back
 * after use so that one test does not colour the next.
 */
#include "foundation/WlbServ.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/Systemd.h"

namespace nc {
namespace {

// A NOTIFY_SOCKET of our own, as the service manager would offer.
class TNotifySocket {
public:
    TNotifySocket() {
        // Process id plus counter keep the paths apart, both between parallel test programs and
        // between sockets of one run: the first ends in -0, the next in -1.
        path_ = GetTempDir() + "notify-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // A message that never comes makes recv give up after five seconds instead of hanging the
        // test.
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    }
    ~TNotifySocket() {
        unsetenv("NOTIFY_SOCKET");
        close(fd_);
        unlink(path_.c_str());
    }
    // Each call takes one datagram, so messages come out singly and in the order sent. Timeout or
    // error gives an empty string, which fails the comparison in the caller.
    std::string receive() {
        char buf[1024];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }

private:
    std::string path_;
    int fd_;
    static inline int counter_ = 0;
};

TEST(UnitFile, DependenciesRestartAndNoSecrets) {
    TUnitDescription d;
    d.name = "NidoraCoreControlServer";
    d.description = "Pin Wheel Control Server";
    d.execStart = "/opt/nidoracore/Server/NCServer";
    d.workingDirectory = "/opt/nidoracore/Server/";
    d.requiredUnits = {"NidoraCoreDBServer"};
    d.restartOnFailure = true;
    std::string text = RenderUnitFile(d);
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(text.find("Requires=NidoraCoreDBServer.service\n"), std::string::npos);
    // Requires= alone sets no order in systemd, so the required unit must appear under After= too.
    EXPECT_NE(text.find("After=network.target NidoraCoreDBServer.service\n"), std::string::npos);
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_EQ(text.find("Password"), std::string::npos);
    EXPECT_NE(text.find("\nLimitCORE=0\n"), std::string::npos);  // no memory of the service in core dumps
    EXPECT_NE(text.find("\nLimitNOFILE=65536\n"), std::string::npos);  // a descriptor per client
    d.restartOnFailure = false;
    d.wantedByMultiUser = false;
    text = RenderUnitFile(d);
    EXPECT_EQ(text.find("Restart="), std::string::npos);
    EXPECT_EQ(text.find("[Install]"), std::string::npos);
    // systemd splits ExecStart at blanks, so a path containing one has to be quoted.
    d.execStart = "/opt/my programs/NCServer";
    EXPECT_NE(RenderUnitFile(d).find("ExecStart=\"/opt/my programs/NCServer\"\n"), std::string::npos);
    // A line break in the description would open new lines in the unit, here a command to run, so
    // rendering must throw.
    d.description = "x\n[Service]\nExecStartPre=/bin/evil";
    EXPECT_THROW(RenderUnitFile(d), std::exception);
}

TEST(UnitFile, SandboxedUnitsQuoteTheirFoldersAndRefuseWhatSystemdWouldMisread) {
    TUnitDescription d;
    d.name = "NidoraCoreDBServer";
    d.description = "Pin Wheel Database Server";
    d.execStart = "/opt/nidoracore/Server/NCDBServer";
    d.user = "nidoracore";
    d.group = "nidoracore";
    d.sandboxed = true;
    // The first folder needs both treatments: quotes for the blank and %% for the percent sign,
    // which starts a specifier in systemd. The second must stay bare, on a line of its own.
    d.readWritePaths = {"/srv/home data/100%", "/srv/Images"};
    const std::string text = RenderUnitFile(d);
    EXPECT_NE(text.find("ReadWritePaths=\"/srv/home data/100%%\"\nReadWritePaths=/srv/Images\n"), std::string::npos);
    EXPECT_NE(text.find("PrivateDevices=yes\n"), std::string::npos);
    EXPECT_EQ(text.find("DeviceAllow="), std::string::npos);

    struct Case {
        const char* what;
        std::function<void(TUnitDescription&)> change;
    };
    // Each entry spoils one field of a description that rendered without error above, so a throw
    // points to that field. The niceness -21 lies just below the lowest Linux value, -20.
    const Case refused[] = {
        {"upper case user", [](TUnitDescription& u) { u.user = "Nidora"; }},
        {"user with a line break", [](TUnitDescription& u) { u.user = "nc\nExecStartPre=/bin/sh"; }},
        {"group with a blank", [](TUnitDescription& u) { u.group = "nc core"; }},
        {"supplementary group", [](TUnitDescription& u) { u.supplementaryGroups = {"dial out"}; }},
        {"relative folder", [](TUnitDescription& u) { u.readWritePaths = {"Data"}; }},
        {"device group with a quote", [](TUnitDescription& u) { u.deviceAllow = {"char-tty\" rw"}; }},
        {"niceness", [](TUnitDescription& u) { u.nice = -21; }},
    };
    for (const Case& c : refused) {
        TUnitDescription u = d;
        c.change(u);
        EXPECT_THROW(RenderUnitFile(u), EConvertError) << c.what;
    }
}

class RunServicesTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early. Unblocking delivers any signal still pending
    // to this thread, where the default action would end the test program.
    void TearDown() override {
        SetServiceProcess(false);
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
};

TEST_F(RunServicesTest, ServiceModeNotifiesReadyAndStopping) {
    // Declared before the loop and the service, so it is destroyed after them and NOTIFY_SOCKET
    // stays valid while they exist.
    TNotifySocket notify;
    SetServiceProcess(true);
    TMainLoop loop;
    TWLBService service("TestService");
    std::vector<std::string> events;
    service.OnStart = [&](TWLBService& s, bool& started, uint32_t&, uint32_t&) {
        EXPECT_EQ(s.Status(), ssServiceStartPending);
        events.push_back("start");
        started = true;
    };
    service.OnStop = [&](TWLBService& s) {
        EXPECT_EQ(s.Status(), ssServiceStopPending);
        events.push_back("stop");
    };
    // The start handler has already run when this returns, as the status is Running before the
    // loop turns. The messages wait in the socket until read.
    ASSERT_TRUE(RunServices(loop));
    EXPECT_EQ(service.Status(), ssServiceRunning);
    EXPECT_EQ(notify.receive(), "STATUS=Starting");
    EXPECT_EQ(notify.receive(), "READY=1\nSTATUS=Running");
    // One signal only: a second one still pending when the loop ends would kill the test.
    TimerId once = 0;
    // The callback fires only inside loop.run(), so the signal meets a running loop, and by then
    // the captured id has been assigned.
    once = loop.addTimer(1, [&] {
        loop.stopTimer(once);
        pthread_kill(pthread_self(), SIGTERM);  // to this thread: others of the test program may not block it
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(notify.receive(), "STOPPING=1");
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(service.Status(), ssServiceStopped);
}

TEST_F(RunServicesTest, FailedStartEndsWithItsExitCode) {
    TNotifySocket notify;
    SetServiceProcess(true);
    TMainLoop loop;
    TWLBService service("TestService");
    bool stopCalled = false;
    service.OnStart = [](TWLBService&, bool& started, uint32_t& exitCode, uint32_t&) {
        started = false;
        exitCode = 3;
    };
    service.OnStop = [&](TWLBService&) { stopCalled = true; };
    // A refused start still returns true here; the failure shows in the result of loop.run(),
    // where the handler's 3 comes back.
    ASSERT_TRUE(RunServices(loop));
    EXPECT_EQ(loop.run(), 3);
    EXPECT_EQ(service.Status(), ssServiceStopped);
    EXPECT_EQ(service.ExitCode(), 3u);
    EXPECT_FALSE(stopCalled);
    // Drops the first message. The next one must already be the failure, so no READY=1 may come
    // between.
    notify.receive();
    EXPECT_EQ(notify.receive(), "STATUS=The service could not be started\nEXIT_STATUS=3");
}

// Neither service mode nor a notify socket is set up here; SIGINT must end the loop with 0 and
// call the stop handler exactly once.
TEST_F(RunServicesTest, DesktopModeStopsOnCtrlC) {
    TMainLoop loop;
    TWLBService service("TestService");
    int stops = 0;
    service.OnStart = [](TWLBService&, bool& started, uint32_t&, uint32_t&) { started = true; };
    service.OnStop = [&](TWLBService&) { ++stops; };
    ASSERT_TRUE(RunServices(loop));
    // One signal only: a second one still pending when the loop ends would kill the test.
    TimerId once = 0;
    once = loop.addTimer(1, [&] {
        loop.stopTimer(once);
        pthread_kill(pthread_self(), SIGINT);
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(stops, 1);
}

TEST_F(RunServicesTest, DesktopModeWithoutStartHandlerEndsAtOnce) {
    TMainLoop loop;
    TWLBService service("TestService");
    ASSERT_TRUE(RunServices(loop));
    // No signal is sent, so the loop has to end by itself, with a code that reports failure.
    EXPECT_NE(loop.run(), 0);
}

TEST_F(RunServicesTest, AStartHandlerThatThrowsCountsAsRefused) {
    TMainLoop loop;
    TWLBService service("TestService");
    // The exception must not escape from RunServices or the loop. The handler sets no exit code,
    // yet the run has to end with 1.
    service.OnStart = [](TWLBService&, bool&, uint32_t&, uint32_t&) { throw std::runtime_error("no database"); };
    ASSERT_TRUE(RunServices(loop));
    EXPECT_EQ(loop.run(), 1);
}

}  // namespace
}  // namespace nc
