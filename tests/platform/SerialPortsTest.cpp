#include "platform/SerialPorts.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/Process.h"

namespace nc {
namespace {

// An environment variable set for what this test starts, restored afterwards.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::function<std::string(const std::string& now)>& value) : name_(name) {
        const char* now = std::getenv(name);
        if (now) saved_ = now;
        setenv(name, value(saved_ ? *saved_ : std::string()).c_str(), 1);
    }
    ~TScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

std::string withOption(const std::string& options, const char* option) {
    return options + (options.empty() ? "" : ":") + option;
}

// The SerialPortsMock tests need umockdev's preloaded library, which only umockdev-run gives a
// process from its start: this test runs them in a copy of this program under umockdev-run.
TEST(SerialPorts, FakeDevicesUnderUmockdev) {
    if (umockdev_in_mock_environment()) GTEST_SKIP() << "already under umockdev";
    // The sanitizers' runtime cannot come first when umockdev preloads its library.
    TScopedEnv asan("ASAN_OPTIONS", [](const std::string& now) { return withOption(now, "verify_asan_link_order=0"); });
    // Given a report file, ThreadSanitizer's runtime under umockdev's library starts the copy with no
    // environment at all: outside umockdev's, and without the filter. It reports on standard error.
    TScopedEnv tsan("TSAN_OPTIONS", [](const std::string& now) {
        return now.find("log_path=") == std::string::npos ? now : withOption(now, "log_path=stderr");
    });
    // umockdev-run parses every option it sees, so the filter travels in the environment.
    TScopedEnv filter("GTEST_FILTER", [](const std::string&) { return "SerialPortsMock.*"; });
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    auto r = RunCapture({"/usr/bin/umockdev-run", "--", self}, 120000);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 3 tests."), std::string::npos) << r.output;
}

class SerialPortsMock : public ::testing::Test {
protected:
    void SetUp() override {
        if (!umockdev_in_mock_environment()) GTEST_SKIP() << "runs under umockdev-run (SerialPorts.FakeDevicesUnderUmockdev)";
        testbed_ = umockdev_testbed_new();
    }
    void TearDown() override {
        if (testbed_) g_object_unref(testbed_);
    }

    std::string usbDevice(const char* name) {
        gchar* path = umockdev_testbed_add_device(testbed_, "usb", name, nullptr, "idVendor", "0403", "idProduct",
                                                  "6001", nullptr, "DEVTYPE", "usb_device", nullptr);
        std::string s = path;
        g_free(path);
        return s;
    }
    void tty(const char* name, const std::string& parent, const char* type = nullptr) {
        std::string devname = std::string("/dev/") + name;
        gchar* path = type ? umockdev_testbed_add_device(testbed_, "tty", name, parent.empty() ? nullptr : parent.c_str(),
                                                         "type", type, nullptr, "DEVNAME", devname.c_str(), nullptr)
                           : umockdev_testbed_add_device(testbed_, "tty", name, parent.empty() ? nullptr : parent.c_str(),
                                                         nullptr, "DEVNAME", devname.c_str(), nullptr);
        ASSERT_NE(path, nullptr) << name;
        g_free(path);
    }
    std::string platformDevice(const char* name) {
        gchar* path = umockdev_testbed_add_device(testbed_, "platform", name, nullptr, nullptr, nullptr);
        std::string s = path;
        g_free(path);
        return s;
    }

    static std::vector<std::pair<std::string, std::string>> list() {
        TSerialPortEnumerator ports;
        std::vector<std::pair<std::string, std::string>> out;
        for (int32_t i = 0; i < ports.Count(); ++i) out.emplace_back(ports[i].PortName, ports[i].DisplayName);
        return out;
    }

    UMockdevTestbed* testbed_ = nullptr;
};

TEST_F(SerialPortsMock, NoDevicesGiveAnEmptyList) { EXPECT_TRUE(list().empty()); }

TEST_F(SerialPortsMock, AUsbAdapterIsListedWithItsDescription) {
    tty("ttyUSB0", usbDevice("1-1"));
    auto ports = list();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].first, "/dev/ttyUSB0");
    EXPECT_EQ(ports[0].second, "USB Serial Port (/dev/ttyUSB0)");
}

TEST_F(SerialPortsMock, OnlyPortsWithHardwareAreListedInNameOrder) {
    std::string serial8250 = platformDevice("serial8250");
    tty("ttyS0", serial8250, "0");  // a legacy port without a UART
    tty("ttyS10", serial8250, "4");
    tty("ttyS2", serial8250, "4");
    tty("ttyACM0", usbDevice("1-2"));
    tty("ttyUSB10", usbDevice("1-3"));
    tty("ttyUSB2", usbDevice("1-4"));
    tty("tty0", "");   // a console
    tty("ptmx", "");   // pseudo-terminals
    EXPECT_EQ(list(), (std::vector<std::pair<std::string, std::string>>{
                          {"/dev/ttyACM0", "USB Serial Port (/dev/ttyACM0)"},
                          {"/dev/ttyS2", "Communications Port (/dev/ttyS2)"},
                          {"/dev/ttyS10", "Communications Port (/dev/ttyS10)"},
                          {"/dev/ttyUSB2", "USB Serial Port (/dev/ttyUSB2)"},
                          {"/dev/ttyUSB10", "USB Serial Port (/dev/ttyUSB10)"},
                      }));
}

}  // namespace
}  // namespace nc
