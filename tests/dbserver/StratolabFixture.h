#pragma once
// The cloud threads' surroundings in the tests: a data layer of the test's own reached in-process
// (as NCDBServer reaches its data service), the stand-in platform linked in [Stratolab], a manual
// clock, and a log that keeps each line with the clock's time.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DataLayerFixture.h"
#include "dbserver/control/StratolabSync.h"
#include "dbserver/services/NCDataService.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "tests/dbserver/PinwheelPeer.h"

namespace nc::test {

inline constexpr const char* kToken = "tok-SECRET-4f9e1c";

class TStratolabFixture : public DataLayerTest, protected TPinwheelStandIn {
protected:
    static void SetUpTestSuite() { Start(); }
    static void TearDownTestSuite() { Stop(); }

    void SetUp() override {
        DataLayerTest::SetUp();
        Reset();
        env_.Data = InProcessStratolabData(service());
        env_.Clock = &clock_;
        env_.Log = [this](const std::string& line) {
            std::lock_guard guard(logLock_);
            log_.push_back({clock_.NowMs(), line});
        };
        WriteStratolabAccessToken(kToken);
        WriteStratolabServerName(serverName());
    }

    INCDataService& service() { return dynamic_cast<INCDataService&>(proxy_.GetImplementedInstance()); }

    std::vector<std::string> linesWith(const std::string& text) {
        std::lock_guard guard(logLock_);
        std::vector<std::string> found;
        for (const auto& [at, line] : log_)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }
    // When (ms after started, by the clock) each line holding text was logged.
    std::vector<int64_t> timesOf(const std::string& text, int64_t started) {
        std::lock_guard guard(logLock_);
        std::vector<int64_t> times;
        for (const auto& [at, line] : log_)
            if (line.find(text) != std::string::npos) times.push_back(at - started);
        return times;
    }

    TWebServer server_{nullptr};
    NCDataService_ServerProxy proxy_{server_, NCDataService_ServerPaths(), false, CreateNCDataService};
    TManualClock clock_{1000000};
    std::mutex logLock_;
    std::vector<std::pair<int64_t, std::string>> log_;
    TStratolabEnvironment env_;
};

}  // namespace nc::test
