#include "dbserver/data/PermissionCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include <thread>

#include "DataLayerFixture.h"
#include "dbserver/data/Users.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

// Users and keys as the data service would answer, counting the loads.
class TFakePermissionSource final : public IPermissionSource {
public:
    Setup_AuthenticationSettings settings{.AuthenticationEnabled = true, .AdvancedUserManagement = true};
    std::vector<std::pair<std::string, std::vector<std::string>>> users;
    int settingsCalls = 0, userCalls = 0, permissionCalls = 0;
    bool fail = false;

    std::function<void()> duringLoad;  // runs once, inside the next load
    std::function<void()> afterKeys;  // runs once, when the next load has read a user's keys

    Setup_AuthenticationSettings GetAuthenticationSettings() override {
        ++settingsCalls;
        if (auto hook = std::exchange(duringLoad, nullptr)) hook();
        if (fail) throw Exception("The data service does not answer");
        return settings;
    }
    std::vector<DB_SystemUser> GetUsers() override {
        ++userCalls;
        std::vector<DB_SystemUser> result;
        for (const auto& u : users) result.push_back(DB_SystemUser{.UserID = u.first});
        return result;
    }
    std::vector<std::string> GetUserPermissions(const std::string& UserID) override {
        ++permissionCalls;
        std::vector<std::string> keys;
        for (const auto& u : users)
            if (u.first == UserID) keys = u.second;
        if (auto hook = std::exchange(afterKeys, nullptr)) hook();
        return keys;
    }
};

class PermissionCacheTest : public DataLayerTest {
protected:
    TPermissionCache cache() {
        auto fake = std::make_unique<TFakePermissionSource>();
        source_ = fake.get();
        return TPermissionCache(std::move(fake));
    }
    TFakePermissionSource* source_ = nullptr;
};

TEST_F(PermissionCacheTest, ChecksFollowTheSettingsAndTheUsersKeys) {
    TPermissionCache c = cache();
    source_->users = {{"bob", {"plan_1", "Scene_2", "Macro_3", "Endpoint_7_R", "Endpoint_8_R", "Endpoint_8_W"}},
                      {"eve", {}}};
    EXPECT_TRUE(c.GetPlanPermission("BOB", 1));
    EXPECT_TRUE(c.GetScenePermission("bob", 2));
    EXPECT_TRUE(c.GetMacroPermission("bob", 3));
    EXPECT_FALSE(c.GetPlanPermission("bob", 2));
    EXPECT_EQ(c.GetEndpointPermission("bob", 7), TEndpointPermission::epView);
    EXPECT_EQ(c.GetEndpointPermission("bob", 8), TEndpointPermission::epOperate);
    EXPECT_EQ(c.GetEndpointPermission("bob", 9), TEndpointPermission::epNone);
    EXPECT_FALSE(c.HasPermission("eve", "Plan_1"));
    EXPECT_FALSE(c.HasPermission("stranger", "Plan_1"));
    EXPECT_TRUE(c.HasPermission("admin", "Plan_1"));
    EXPECT_EQ(source_->settingsCalls, 1);

    // Authentication, or advanced user management, off: everything for everyone, no user's keys loaded.
    for (Setup_AuthenticationSettings settings : {Setup_AuthenticationSettings{.AuthenticationEnabled = false,
                                                                               .AdvancedUserManagement = true},
                                                  Setup_AuthenticationSettings{.AuthenticationEnabled = true,
                                                                               .AdvancedUserManagement = false}}) {
        source_->settings = settings;
        source_->permissionCalls = 0;
        RenewUsersUpdateSerial();
        EXPECT_TRUE(c.HasPermission("eve", "Plan_1"));
        EXPECT_EQ(c.GetEndpointPermission("stranger", 9), TEndpointPermission::epOperate);
        EXPECT_EQ(source_->permissionCalls, 0);
    }
}

TEST_F(PermissionCacheTest, ReloadsOnlyWhenTheUsersSerialMoves) {
    TPermissionCache c = cache();
    source_->users = {{"bob", {"Plan_1"}}};
    EXPECT_TRUE(c.GetPlanPermission("bob", 1));
    EXPECT_FALSE(c.GetPlanPermission("bob", 2));
    EXPECT_EQ(source_->userCalls, 1);

    source_->users = {{"bob", {"Plan_2"}}};
    EXPECT_TRUE(c.GetPlanPermission("bob", 1));  // still the loaded keys
    RenewUsersUpdateSerial();
    EXPECT_FALSE(c.GetPlanPermission("bob", 1));
    EXPECT_TRUE(c.GetPlanPermission("bob", 2));
    EXPECT_EQ(source_->userCalls, 2);

    // A failed load raises and is tried again at the next check.
    source_->fail = true;
    RenewUsersUpdateSerial();
    EXPECT_THROW(c.GetPlanPermission("bob", 2), Exception);
    source_->fail = false;
    source_->users = {{"bob", {"Plan_3"}}};
    EXPECT_TRUE(c.GetPlanPermission("bob", 3));
}

// A writer that changes what the cache holds (as a settings change does) while a load is reading
// the old state: the load answers its own reader, and the next check loads again instead of keeping
// the snapshot from before the change.
TEST_F(PermissionCacheTest, AChangeDuringALoadIsNotLost) {
    TPermissionCache c = cache();
    source_->users = {{"bob", {"Plan_1"}}};
    source_->afterKeys = [&] {
        source_->users = {{"bob", {"Plan_2"}}};
        c.Invalidate();
    };
    EXPECT_TRUE(c.GetPlanPermission("bob", 1));
    EXPECT_TRUE(c.GetPlanPermission("bob", 2));
    EXPECT_FALSE(c.GetPlanPermission("bob", 1));
    EXPECT_EQ(source_->settingsCalls, 2);
}

// A request thread loading on its own thread while the loop's thread asks too (here while that very
// load waits for the loop's answer): both get their answer. A lock held across the load would hang
// both: the load waits for the loop's answer only so long, then fails, which lets both go.
TEST_F(PermissionCacheTest, TheLoopThreadMayAskWhileARequestThreadLoads) {
    TPermissionCache c = cache();
    source_->users = {{"bob", {"Plan_1"}}};
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    std::atomic<bool> onLoop{false}, onThread{false}, loadedOnLoop{true};
    source_->duringLoad = [&] {
        loadedOnLoop = loop.isLoopThread();
        // Shared: the loop may still run it after this load gave up on it.
        auto ask = std::make_shared<std::packaged_task<bool()>>([&] { return c.GetPlanPermission("bob", 1); });
        std::future<bool> answer = ask->get_future();
        loop.post([ask] { (*ask)(); });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            throw Exception("the loop's thread waited for this load");
        onLoop = answer.get();
    };
    test::TTestThread request([&] {
        const test::TAtEnd quit([&] { loop.post([&] { loop.quit(); }); });  // also when the call raises
        onThread = c.GetPlanPermission("bob", 1);
    });
    loop.run();
    request.join();
    TMainLoop::setMain(nullptr);
    EXPECT_FALSE(loadedOnLoop);
    EXPECT_TRUE(onLoop);
    EXPECT_TRUE(onThread);
}

// The default source reads the data layer in a read of the request thread that asks, never waiting
// for the main loop (which does not run here).
TEST_F(PermissionCacheTest, TheDataLayerSourceReadsOnTheThreadThatAsks) {
    WriteAdvancedUserManagement(true);
    data::StoreUser(DB_SystemUser{"bob", "", "", 0, {}});
    data::StorePermission(DB_Permission{"Scene_4", "bob", "", true});
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    TPermissionCache c;
    bool bob4 = false, bob5 = true;
    std::string error;
    std::thread request([&] {
        try {
            bob4 = c.GetScenePermission("bob", 4);
            bob5 = c.GetScenePermission("bob", 5);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    request.join();
    TMainLoop::setMain(nullptr);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(bob4);
    EXPECT_FALSE(bob5);
}

}  // namespace
}  // namespace nc::test
