#include "foundation/ServiceGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace nc::test {
namespace {

// A machine named gw.lan with a LAN address and one name added by the setting.
const TOwnHostNames ownNames({"127.0.0.1", "10.0.0.2", "::1", "fe80::1"}, "gw.lan", "home.example; Other.Example");

TEST(ServiceGuard, OnlyPostsThatNoOtherWebPageSentGetThrough) {
    struct {
        const char* method;
        const char* host;
        const char* origin;
        const char* referer;
        const char* fetchSite;
        int status;
    } cases[] = {
        // Programs and apps send no page headers.
        {"POST", "gw:8001", "", "", "", 0},
        {"POST", "", "", "", "", 0},
        {"GET", "gw:8001", "", "", "", 405},
        {"HEAD", "gw:8001", "", "", "", 405},
        {"OPTIONS", "gw:8001", "", "", "", 405},
        {"post", "gw:8001", "", "", "", 405},  // methods are case-sensitive
        // The server's own pages, host compared without regard to case.
        {"POST", "gw:8001", "http://gw:8001", "", "", 0},
        {"POST", "GW:8001", "http://gw:8001", "", "same-origin", 0},
        {"POST", "gw:8001", "", "http://gw:8001/app/index.html?x=1", "", 0},
        {"POST", "gw:8001", "", "http://gw:8001", "", 0},
        // Other pages; the server speaks no https, so a page there is another origin too.
        {"POST", "gw:8001", "https://gw:8001", "", "same-origin", 403},
        {"POST", "gw:8001", "", "https://gw:8001/app/", "", 403},
        {"POST", "gw:8001", "http://evil.example", "", "", 403},
        {"POST", "gw:8001", "http://gw:8002", "", "", 403},
        {"POST", "gw:8001", "http://gw:8001.evil.example", "", "", 403},
        {"POST", "gw:8001", "null", "", "", 403},
        {"POST", "", "http://gw:8001", "", "", 403},
        {"POST", "gw:8001", "", "http://evil.example/gw:8001", "", 403},
        {"POST", "gw:8001", "", "http://gw:8001@evil.example/", "", 403},
        {"POST", "gw:8001", "", "", "cross-site", 403},
        {"POST", "gw:8001", "http://gw:8001", "", "Cross-Site", 403},
        // Origin, when sent, is what counts.
        {"POST", "gw:8001", "http://gw:8001", "http://evil.example/", "", 0},
        {"POST", "gw:8001", "http://evil.example", "http://gw:8001/", "", 403},
        // A page of a site whose name now leads here: its own origin, but not the server's name.
        {"POST", "evil.example:8001", "http://evil.example:8001", "", "", 403},
        {"POST", "evil.example:8001", "", "", "", 403},
    };
    for (const auto& c : cases) {
        TServiceRequestVerdict v = CheckServiceRequest(
            {c.method, c.host, c.origin, *c.origin ? 1u : 0u, c.referer, c.fetchSite, ""}, ownNames);
        EXPECT_EQ(v.Status, c.status) << c.method << " " << c.host << " " << c.origin << " " << c.referer << " "
                                      << c.fetchSite;
        EXPECT_EQ(v.Message.empty(), c.status == 0);
    }
}

// What a page anywhere may post without a preflight, and older browsers post with no Origin and no
// Referer: taken only with the server's own Origin.
TEST(ServiceGuard, FormAndTextBodiesNeedTheServersOwnOrigin) {
    struct {
        const char* contentType;
        const char* origin;
        const char* referer;
        int status;
    } cases[] = {
        {"application/json", "", "", 0},
        {"application/json; charset=\"utf-8\"", "", "", 0},
        {"text/xml; charset=utf-8", "", "", 0},
        {"", "", "", 0},
        {"text/plain", "", "", 403},
        {"Text/Plain;charset=UTF-8", "", "", 403},
        {" application/x-www-form-urlencoded", "", "", 403},
        {"multipart/form-data; boundary=x", "", "", 403},
        {"text/plain", "", "http://gw:8001/app/", 403},  // a Referer is no Origin
        {"text/plain", "http://gw:8001", "", 0},
        {"multipart/form-data; boundary=x", "http://gw:8001", "", 0},
        {"application/x-www-form-urlencoded", "http://evil.example", "", 403},
    };
    for (const auto& c : cases) {
        TServiceRequestVerdict v = CheckServiceRequest(
            {"POST", "gw:8001", c.origin, *c.origin ? 1u : 0u, c.referer, "", c.contentType}, ownNames);
        EXPECT_EQ(v.Status, c.status) << c.contentType << " " << c.origin << " " << c.referer;
    }
}

TEST(ServiceGuard, TwoOriginsAreRefusedWhateverTheyName) {
    EXPECT_EQ(CheckServiceRequest({"POST", "gw:8001", "http://gw:8001", 2, "", "", ""}, ownNames).Status, 403);
    EXPECT_EQ(CheckServiceRequest({"POST", "gw:8001", "http://gw:8001", 1, "", "", ""}, ownNames).Status, 0);
}

TEST(ServiceGuard, TheHostMustBeOneOfTheServersNames) {
    struct {
        const char* host;
        bool covered;
    } cases[] = {
        {"gw", true}, {"GW.LAN:8001", true}, {"localhost", true}, {"LocalHost:8001", true}, {"localhost.", true},
        {"127.0.0.1:8001", true}, {"127.0.0.1", true}, {"127.1.2.3:8001", true},  // all of loopback is here
        {"10.0.0.2:8001", true}, {"[::1]:8001", true}, {"[::0001]", true}, {"[FE80::1]:8001", true},
        {"home.example", true}, {"other.example:8001", true},
        // An address counts by where it leads, in any spelling the resolver takes.
        {"127.1:8001", true}, {"0x7f000001", true}, {"2130706433:8001", true}, {"0:8001", true},
        {"0.0.0.0", true}, {"[::ffff:7f00:1]:8001", true}, {"[::]:8001", true}, {"10.2:8001", true},
        {"10.3:8001", false}, {"0x0a000003", false}, {"[::ffff:10.0.0.3]", false},
        {"10.0.0.3:8001", false}, {"evil.example", false}, {"gw.evil.example", false}, {"lan", false},
        {"localhost.evil.example", false}, {"127.0.0.1.evil.example", false}, {"home.example.evil", false},
        // Malformed values name nothing.
        {"gw:", false}, {"gw:80:80", false}, {"gw:8x", false}, {"::1", false}, {"[::1", false},
        {"[::1]8001", false}, {"[::2]:8001", false}, {"gw:123456", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ownNames.Covers(c.host), c.covered) << c.host;
    // Nothing but the machine's own names and loopback when the setting adds none.
    const TOwnHostNames bare({"192.168.1.5"}, "box", "");
    EXPECT_TRUE(bare.Covers("box:8001"));
    EXPECT_TRUE(bare.Covers("192.168.1.5"));
    EXPECT_FALSE(bare.Covers("home.example"));
}

TEST(ServiceGuard, ThisMachineCoversLoopbackLocalhostAndItsName) {
    const TOwnHostNames own = TOwnHostNames::OfThisMachine("");
    EXPECT_TRUE(own.Covers("127.0.0.1:8001"));
    EXPECT_TRUE(own.Covers("localhost:8001"));
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_TRUE(own.Covers(std::string(name) + ":8001"));
    EXPECT_FALSE(own.Covers("evil.example:8001"));
}

TEST(ServiceGuard, RefusedCallsAnswer403AndOtherFailures500) {
    EXPECT_EQ(ServiceErrorStatus(EAccessDenied("no")), 403);
    EXPECT_EQ(ServiceErrorStatus(Exception("no")), 500);
    EXPECT_EQ(ServiceErrorStatus(std::runtime_error("no")), 500);
}

}  // namespace
}  // namespace nc::test
