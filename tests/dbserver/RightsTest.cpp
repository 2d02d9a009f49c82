#include "dbserver/services/Rights.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/JsonIO.h"
#include "model/generated/Services.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc::test {
namespace {

const TServiceOperation& op(std::string_view name) {
    const TServiceOperation* o = NCDataService_FindOperation(name);
    if (!o) o = NCControlService_FindOperation(name);
    EXPECT_NE(o, nullptr) << name;
    return *o;
}

// bob holds the keys given, in any letter case.
TCaller bob(std::set<std::string> keys, bool administrator = false) {
    return TCaller{"bob", administrator, [keys](const std::string& key) {
                       for (const auto& k : keys)
                           if (SameText(k, key)) return true;
                       return false;
                   }};
}

TEST(Rights, AdministratorsAreAdminAndTheMembersOfAdmins) {
    EXPECT_TRUE(IsAdministrator("Admin", {}));
    EXPECT_TRUE(IsAdministrator("bob", {"AllUsers", "admins"}));
    EXPECT_FALSE(IsAdministrator("bob", {"AllUsers", "Admins2"}));
    EXPECT_FALSE(IsAdministrator("administrator", {}));
}

TEST(Rights, EachClassOfTheRightsColumnAsksForItsKey) {
    const TCaller plain = bob({"Endpoint_5_W", "endpoint_6_r", "SCENE_3", "Macro_4", "Plan_2"});
    struct {
        const char* operation;
        const char* params;
        const char* refusal;  // empty: allowed
    } cases[] = {
        {"GetDevices", "{}", ""},
        {"StoreUser", "{}", "Only administrators may call \"StoreUser\""},
        {"setlannetworks", "{}", "Only administrators may call \"SetLANNetworks\""},
        {"GetRemoteAccessInfo", "{}", "Only administrators may call \"GetRemoteAccessInfo\""},
        {"BL_Reboot", "{}", "Only administrators may call \"BL_Reboot\""},
        // Code runs with the service's power; settings change what everyone gets.
        {"StoreScriptFile", "{}", "Only administrators may call \"StoreScriptFile\""},
        {"GetScriptFile", "{}", "Only administrators may call \"GetScriptFile\""},
        {"StartScript", "{}", "Only administrators may call \"StartScript\""},
        {"StoreMacro", "{}", "Only administrators may call \"StoreMacro\""},
        {"DeleteMacro", R"({"MacroID":4})", "Only administrators may call \"DeleteMacro\""},
        {"SetServerLogRetentionDays", "{}", "Only administrators may call \"SetServerLogRetentionDays\""},
        {"SetupSetRegional", "{}", "Only administrators may call \"SetupSetRegional\""},
        {"ExtensionIniWriteString", "{}", "Only administrators may call \"ExtensionIniWriteString\""},
        {"GetUser", R"({"UserID":"BOB"})", ""},
        {"GetUser", R"({"UserID":"admin"})", "Only administrators may call \"GetUser\" for another user"},
        {"GetUserPermissions", "{}", "Only administrators may call \"GetUserPermissions\" for another user"},
        {"SetEndpointValueStr", R"({"EndpointID":5})", ""},
        {"SetEndpointValueStr", R"({"EndpointID":6})", "User \"bob\" may not operate endpoint 6"},
        {"GetEndpoint", R"({"EndpointID":6})", ""},
        {"GetEndpoint", R"({"EndpointID":5})", ""},  // who may operate may view
        {"GetEndpoint", R"({"EndpointID":7})", "User \"bob\" may not view endpoint 7"},
        {"GetScene", R"({"SceneID":3})", ""},
        {"StartScene", R"({"SceneID":4,"ExceptTechnology":0})", "User \"bob\" may not use scene 4"},
        {"StartMacro", R"({"MacroID":4})", ""},
        {"StopMacro", R"({"MacroID":3})", "User \"bob\" may not use macro 3"},
        {"GetPlanWithObjects", R"({"PlanID":2})", ""},
        {"GetPlan", R"({"PlanID":3})", "User \"bob\" may not open plan 3"},
        {"SwitchEndpoint", R"({"EndpointID":5,"TurnOn":true})", ""},
        {"SwitchEndpoint", R"({"EndpointID":6,"TurnOn":true})", "User \"bob\" may not operate endpoint 6"},
    };
    for (const auto& c : cases) {
        TJsonNode params;
        ASSERT_TRUE(JsonParse(c.params, params));
        EXPECT_EQ(RefusalOf(op(c.operation), params, plain), c.refusal) << c.operation << " " << c.params;
        EXPECT_EQ(RefusalOf(op(c.operation), params, bob({}, true)), "") << c.operation;
    }
    // The item is read as the handler reads it: a call without it fails as the call would.
    EXPECT_THROW(RefusalOf(op("GetEndpoint"), TJsonNode::object(), plain), Exception);
    EXPECT_THROW(RefusalOf(op("GetEndpoint"), TJsonNode(), plain), Exception);
}

TEST(Rights, ListsKeepWhatTheCallerMaySee) {
    TJsonNode result;
    ASSERT_TRUE(JsonParse(R"({"Result":[{"EndpointID":1,"ValueType":"evtOn"},{"EndpointID":2},{"EndpointID":3},
                                        {"Description":"no id"}]})",
                          result));
    TJsonNode all = result;
    FilterReply(op("GetEndpointValues"), result, bob({"Endpoint_1_R", "Endpoint_3_W"}));
    EXPECT_EQ(JsonWrite(result), R"({"Result":[{"EndpointID":1,"ValueType":"evtOn"},{"EndpointID":3}]})");

    TJsonNode forAdmin = all;
    FilterReply(op("GetEndpoints"), forAdmin, bob({}, true));
    EXPECT_EQ(forAdmin, all);
    TJsonNode unfiltered = all;
    FilterReply(op("GetDevices"), unfiltered, bob({}));
    EXPECT_EQ(unfiltered, all);

    ASSERT_TRUE(JsonParse(R"({"Result":[{"PlanID":1},{"PlanID":2}]})", result));
    FilterReply(op("GetPlans"), result, bob({"plan_2"}));
    EXPECT_EQ(JsonWrite(result), R"({"Result":[{"PlanID":2}]})");
}

// What administrators alone may do, as the schema marks it: users, groups and permissions, the
// login settings and security policy, secrets, network, proxy and cloud settings, reboots, updates
// and restarts. The appliance operations also run only on the gateway.
TEST(Rights, TheSchemaKeepsSecurityForAdministrators) {
    for (const char* name :
         {"StoreUser", "DeleteUser", "GetUsers", "StoreSystemGroup", "DeleteSystemGroup", "GetPermission",
          "StorePermission", "RemovePermission", "SetAuthenticationEnabled", "SetSkipLANAuthentication",
          "SetLANNetworks", "SetAdvancedUserManagement", "SetDefaultSecurityPolicy", "GetRemoteAccessInfo",
          "RecreatePublisherKey", "SetupGetNetwork", "SetupSetNetwork", "SetupGetCloudAccessToken",
          "SetupSetCloudAccessToken", "SetupGetStratolab", "SetupSetStratolab", "UpdateCloudCredentials",
          "ScheduleFirmwareUpdate", "SetInterfaceWatchdogEnabled", "EnableHAPCompatibility", "NidoraIPUpdateFirmware",
          "RestartDevice", "UnjoinAllNidoraZBDevices", "CheckUserCredentials"})
        EXPECT_EQ(op(name).Value("rights"), "admin") << name;
    size_t appliance = 0;
    for (std::string_view name : NCDataService_OperationNames())
        if (name.starts_with("BL_")) {
            EXPECT_EQ(op(name).Value("rights"), "admin") << name;
            EXPECT_TRUE(op(name).Has("appliance")) << name;
            ++appliance;
        }
    EXPECT_EQ(appliance, 8u);
    EXPECT_TRUE(op("BL_DownloadFirmware").Has("appliance"));
}

}  // namespace
}  // namespace nc::test
