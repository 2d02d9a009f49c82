#include "controlserver/core/InterfaceDataAccess.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonIO.h"
#include "foundation/WebSrv.h"
#include "tests/support/DBServerAt.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

using enum EndpointValueType;

// The data service as a recorder of the calls that reach it, in order; "GetEndpointValueInteger"
// answers 5 and a write of endpoint 99 fails.
class StoreTogetherTest : public ::testing::Test {
protected:
    StoreTogetherTest() {
        server_.AddAction("/json/DBService/*", [this](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
            const std::string method = rq.PathInfo().substr(16);
            TJsonNode params;
            JsonParse(rq.ContentText(), params);
            {
                std::lock_guard guard(lock_);
                calls_.push_back(method + " " + std::to_string(params.value("EndpointID", params.value("DeviceID", 0))));
            }
            if (params.value("EndpointID", 0) == 99) {
                rs.SetStatusCode(500);
                rs.Write(R"({"Exception":{"ClassName":"EDatabaseError","Message":"no endpoint 99"}})");
                return;
            }
            rs.Write(method == "GetEndpointValueInteger" ? R"({"Result":5})" : R"({"Result":true})");
        }, true, false);
        server_.Start("127.0.0.1", 0, "", "/");
        pointing_.emplace(server_.Port());
    }
    ~StoreTogetherTest() override { server_.Stop(); }
    std::vector<std::string> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

    TWebServer server_{nullptr};
    std::optional<test::TDBServerAt> pointing_;
    std::mutex lock_;
    std::vector<std::string> calls_;
};

// Writes kept inside go out once it ends, in order; a call that is not kept sends what was kept
// before it first, so the server sees the calls in the order they were made.
TEST_F(StoreTogetherTest, CallsReachTheServerInTheOrderMade) {
    TInterfaceDataAccess data;
    int64_t read = 0;
    data.StoreTogether([&] {
        EXPECT_TRUE(data.SetEndpointValueBoolean(1, evtOn, true));
        data.SetEndpointValueDouble(2, evtMeasuredTemperatureC, 21.5);
        EXPECT_TRUE(calls().empty());  // kept so far
        read = data.GetEndpointValueInteger(3, evtDim);
        data.SetDeviceOnlineStatus(4, true);
        data.SetEndpointValueInteger(5, evtDim, 40);
    });
    EXPECT_EQ(read, 5);
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetEndpointValueBoolean 1", "SetEndpointValueDouble 2",
                                                 "GetEndpointValueInteger 3", "SetDeviceOnlineStatus 4",
                                                 "SetEndpointValueInteger 5"}));
    // Outside, each call is made at once again.
    data.SetEndpointValueBoolean(6, evtOn, false);
    EXPECT_EQ(calls().back(), "SetEndpointValueBoolean 6");
}

// A failed write fails the whole, once every write was made.
TEST_F(StoreTogetherTest, TheFirstFailureIsRaisedAfterEveryWrite) {
    TInterfaceDataAccess data;
    EXPECT_EQ(test::errorOf([&] {
                  data.StoreTogether([&] {
                      data.SetEndpointValueBoolean(99, evtOn, true);
                      data.SetEndpointValueBoolean(7, evtOn, true);
                  });
              }),
              "A server-side exception of class \"EDatabaseError\" was raised while executing method "
              "\"SetEndpointValueBoolean\". Details: no endpoint 99");
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetEndpointValueBoolean 99", "SetEndpointValueBoolean 7"}));
    // What a failure inside raises leaves nothing kept behind.
    EXPECT_THROW(data.StoreTogether([&] {
        data.SetEndpointValueBoolean(8, evtOn, true);
        throw Exception("the status was cut");
    }),
                 Exception);
    data.SetEndpointValueBoolean(9, evtOn, true);
    EXPECT_EQ(calls().back(), "SetEndpointValueBoolean 9");
    EXPECT_EQ(calls().size(), 3u);
}

}  // namespace
}  // namespace nc
