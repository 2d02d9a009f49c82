#include "foundation/ServiceGuard.h"

#include <gtest/gtest.h>

namespace nc::test {
namespace {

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
        // The server's own pages, under either scheme, host compared without regard to case.
        {"POST", "gw:8001", "http://gw:8001", "", "", 0},
        {"POST", "GW:8001", "https://gw:8001", "", "same-origin", 0},
        {"POST", "gw:8001", "", "http://gw:8001/app/index.html?x=1", "", 0},
        {"POST", "gw:8001", "", "http://gw:8001", "", 0},
        // Other pages.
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
    };
    for (const auto& c : cases) {
        TServiceRequestVerdict v = CheckServiceRequest(c.method, c.host, c.origin, c.referer, c.fetchSite);
        EXPECT_EQ(v.Status, c.status) << c.method << " " << c.host << " " << c.origin << " " << c.referer << " "
                                      << c.fetchSite;
        EXPECT_EQ(v.Message.empty(), c.status == 0);
    }
}

TEST(ServiceGuard, RefusedCallsAnswer403AndOtherFailures500) {
    EXPECT_EQ(ServiceErrorStatus(EAccessDenied("no")), 403);
    EXPECT_EQ(ServiceErrorStatus(Exception("no")), 500);
    EXPECT_EQ(ServiceErrorStatus(std::runtime_error("no")), 500);
}

}  // namespace
}  // namespace nc::test
