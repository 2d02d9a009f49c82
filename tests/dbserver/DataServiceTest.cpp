/*
 * Drives the data service through its JSON proxy, so requests are decoded, dispatched and answered
 * as text without a network. The call helper builds a POST request, parses the reply and checks
 * that no transaction was left open; the tests then compare status codes, reply bodies and what
 * the database or settings hold. They cover rollback after a failure, the presence of operations,
 * closing and reopening of the databases, and the limits on settings. The last test reads users
 * and permissions through a cache fed by the same service instance. The data layer underneath uses
 * the fixture's recording fakes.
 */
#include "dbserver/services/NCDataService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataLayerFixture.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/PermissionCache.h"
#include "dbserver/data/Users.h"
#include "dbserver/data/Endpoints.h"
#include "foundation/JsonIO.h"
#include "foundation/Setup.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"

namespace nc::test {
namespace {

// The data service's binding, called without HTTP.
class DataServiceTest : public DataLayerTest {
protected:
    // The base must go first: it builds a layer with the built-in routines, which would replace
    // the fakes if useFakes had run before it.
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
    }

    // The reply's status and body.
    std::pair<int, TJsonNode> call(const std::string& operation, const std::string& body) {
        // The operation name is the last part of the path and the body is passed as given, so a
        // test can also send values that the operation must refuse.
        TJsonServiceRequest request;
        request.Method = "POST";
        request.PathInfo = "/json/DBService/" + operation;
        request.Content = body;
        TJsonServiceReply reply = proxy_.HandleRequest(request);
        TJsonNode result;
        // Does not stop the test on an unreadable reply, but prints the raw body, which is then
        // the best clue.
        EXPECT_TRUE(JsonParse(reply.Body, result)) << reply.Body;
        // Every call ends its own transaction.
        if (IsDatabaseOpen()) {
            // Only an open database is asked. SetDatabaseSynchronousMode may leave it closed, and
            // its test expects to find it still closed after the call.
            EXPECT_FALSE(GetDatabase().InTransaction()) << operation;
        }
        return {reply.StatusCode, result};
    }
    // The exception's message; the whole reply when it holds none (a call that should have failed).
    static std::string message(const TJsonNode& reply) {
        // Falling back to the whole reply makes a failed comparison show what the call returned
        // instead of an error.
        return reply.contains("Exception") ? reply["Exception"]["Message"].get<std::string>() : JsonWrite(reply);
    }

    // Declared before the proxy, whose constructor takes it.
    TWebServer server_{nullptr};
    NCDataService_ServerProxy proxy_{server_, NCDataService_ServerPaths(), false, CreateNCDataService};
};

// Makes a deletion fail at its last step, in the other database, and checks that the earlier steps
// were undone.
TEST_F(DataServiceTest, ARaisingCallLeavesTheDatabaseAndTheCachesAsTheyWere) {
    int32_t device = addDevice();
    int32_t endpoint = addEndpoint(device, etAppliance);
    ASSERT_TRUE(data::SetEndpointValueStr(endpoint, EndpointValueType::evtOn, "1"));
    // Deleting the device deletes its endpoint's rows first; the metering samples come last and fail.
    MeteringDatabase().ExecSQL("DROP TABLE RawMeteringSamples");

    auto [status, reply] = call("DeleteDevice", "{\"DeviceID\":" + std::to_string(device) + "}");
    EXPECT_EQ(status, 500);
    EXPECT_THAT(message(reply), ::testing::HasSubstr("no such table: RawMeteringSamples"));
    // The rows are counted with SQL first, then the same facts are read through the data
    // functions. A rollback that restored the tables but left the functions answering from the
    // deleted state would pass the first two checks and fail the last two.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Endpoints"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EndpointValues"), 1);
    EXPECT_EQ(data::GetEndpointValueStr(endpoint, EndpointValueType::evtOn), "1");
    EXPECT_EQ(data::GetEndpoints().size(), 1u);
}

// Groups, scenes, macros and scripts all answer; the record-storing ones are driven whole in the system tests.
TEST_F(DataServiceTest, GroupSceneMacroAndScriptOperationsAreAvailable) {
    // The fixture sets no scripts folder, so this test sets one below its own root and clears it
    // again at the end, as TearDown does not know of it.
    setenv("NC_SCRIPTS_DIR", (root_ + "Scripts/").c_str(), 1);
    for (const char* operation :
         {"GetGroups", "GetGroup", "DeleteGroup", "GetEndpointsInGroup", "GetScenes", "GetScene", "DeleteScene",
          "ProcessMacroTriggersForScene", "GetMacro", "GetMacros", "DeleteMacro", "StopMacro", "MacroFinished",
          "StartScript", "ScriptFinished", "EnumerateScriptFolders", "EnumerateScriptFiles", "GetScriptFile",
          "ScriptExists", "DeleteScript", "DeleteScriptFolder"}) {
        // One body carries the members of all the operations, so the loop needs no request of its
        // own for each.
        auto [status, reply] = call(operation, R"({"GroupID":1,"SceneID":1,"MacroID":1,"MacroHandle":1,
            "ScriptHandle":1,"ScriptFile":"a.vbs","Path":"","ScriptFileName":"a.vbs","ScriptFolderName":"f"})");
        // An error is acceptable here, since the database holds no group, scene or macro 1. Only a
        // message saying that the operation is not available fails the test.
        if (status != 200) {
            EXPECT_THAT(message(reply), ::testing::Not(::testing::HasSubstr("not available"))) << operation;
        }
    }
    unsetenv("NC_SCRIPTS_DIR");
}

// Checks both sides: setting the mode already in force leaves the database open, while a real
// change closes both files and stores the new mode.
TEST_F(DataServiceTest, AChangedSynchronousModeClosesTheDatabasesAndTheNextCallOpensThemAgain) {
    // Fixes the starting mode, so the first call below asks for no change.
    WriteDatabaseSynchronous(false);
    EXPECT_EQ(call("SetDatabaseSynchronousMode", R"({"Synchronous":false})").first, 200);
    EXPECT_TRUE(IsDatabaseOpen());

    // Opens the metering database, since otherwise finding it closed later would prove nothing.
    MeteringDatabase();
    auto [status, reply] = call("SetDatabaseSynchronousMode", R"({"Synchronous":true})");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, TJsonNode::object());
    EXPECT_FALSE(IsDatabaseOpen());
    EXPECT_FALSE(IsMeteringDatabaseOpen());
    EXPECT_TRUE(ReadDatabaseSynchronous());
    // Answering this needs no state from the test: the call itself brings the main database back,
    // which the next check confirms.
    EXPECT_EQ(call("GetDatabaseSynchronousMode", "{}").second["Result"], true);
    EXPECT_TRUE(IsDatabaseOpen());
}

// Runs the cases in order against one set of settings, so a setter's effect shows in a later
// getter: the enabled interfaces read [] at first and [3,4] once SetNidoraZBEnabled has been
// called. Moving a case can change the expected reply of those after it.
TEST_F(DataServiceTest, TheServiceAnswersItsOwnQuestions) {
    // Gives the first GetEnabledInterfaces case a known start.
    WriteNidoraZBEnabled(false);
    struct {
        const char* operation;
        const char* body;
        const char* reply;
    } cases[] = {
        {"GetDBSchemaVersion", "{}", R"({"Result":0})"},
        {"GetEnabledInterfaces", "{}", R"({"Result":[]})"},
        {"SetNidoraZBEnabled", R"({"Value":true})", "{}"},
        {"GetEnabledInterfaces", "{}", R"({"Result":[3,4]})"},
        {"GetFeatureSupport", "{}", R"({"Result":{"Technologies":[3,4,5,100],"Scripting":true}})"},
        {"SetLANNetworks", R"({"Value":"10.0.0;192.168"})", "{}"},
        {"GetAuthenticationSettings", "{}",
         R"({"Result":{"AuthenticationEnabled":true,"SkipLANAuthentication":true,"LANNetworks":"10.0.0;192.168",)"
         R"("AdvancedUserManagement":false,"DefaultSecurityPolicy":"dspAllow"}})"},
        {"SetupSetRegional",
         R"({"Settings":{"Country":"Spain","Region":"Madrid","City":"Madrid","Latitude":40.4,"Longitude":-3.7,)"
         R"("CurrencySymbol":"EUR"}})",
         "{}"},
        {"SetupGetRegional", "{}",
         R"({"Result":{"Country":"Spain","Region":"Madrid","City":"Madrid","Latitude":40.4,"Longitude":-3.7,)"
         R"("CurrencySymbol":"EUR"}})"},
        {"SetupSetEnergy", R"({"Settings":{"CostkWh":0.25,"DailyTarget":12}})", "{}"},
        {"SetupGetEnergy", "{}", R"({"Result":{"CostkWh":0.25,"DailyTarget":12}})"},
    };
    for (const auto& c : cases) {
        auto [status, reply] = call(c.operation, c.body);
        EXPECT_EQ(status, 200) << c.operation;
        // Comparing the text and not the parsed value also pins the order of members and the way
        // numbers are written.
        EXPECT_EQ(JsonWrite(reply), c.reply) << c.operation;
    }
    // Only the length and the fact that two calls agree are checked, so a change in the interface
    // does not break this test.
    TJsonNode signature = call("GetMethodSignature", "{}").second["Result"];
    EXPECT_EQ(signature.get<std::string>().size(), 32u);
    EXPECT_EQ(call("GetMethodSignature", "{}").second["Result"], signature);
}

// A number sent as text that is no finite number in range is refused with its member named, and
// the settings stay as they were: never 0 stored as if it had been given.
TEST_F(DataServiceTest, SettingsGivenNumbersThatAreNoNumbersStoreNothing) {
    // Stores known good settings first, so that "nothing was stored" can be told apart from
    // "nothing was there".
    ASSERT_EQ(call("SetupSetRegional", R"({"Settings":{"Country":"Spain","Latitude":40.4,"Longitude":-3.7}})").first, 200);
    ASSERT_EQ(call("SetupSetEnergy", R"({"Settings":{"CostkWh":0.25,"DailyTarget":12}})").first, 200);
    // The whole replies are kept as text, so a change to any member shows.
    const std::string regional = JsonWrite(call("SetupGetRegional", "{}").second);
    const std::string energy = JsonWrite(call("SetupGetEnergy", "{}").second);
    struct {
        const char* operation;
        const char* member;
        const char* value;  // as JSON
        const char* message;
    } cases[] = {
        {"SetupSetRegional", "Latitude", R"("nan")", R"('nan' is not a valid floating point value for "Latitude")"},
        {"SetupSetRegional", "Latitude", R"("inf")", R"('inf' is not a valid floating point value for "Latitude")"},
        {"SetupSetRegional", "Latitude", R"("-inf")", R"('-inf' is not a valid floating point value)"},
        {"SetupSetRegional", "Latitude", R"("1e999")", R"('1e999' is not a valid floating point value)"},
        {"SetupSetRegional", "Latitude", R"("0x10")", R"('0x10' is not a valid floating point value)"},
        {"SetupSetRegional", "Latitude", R"("")", R"('' is not a valid floating point value)"},
        {"SetupSetRegional", "Longitude", R"("abc")", R"('abc' is not a valid floating point value for "Longitude")"},
        {"SetupSetRegional", "Latitude", "91", "Latitude must lie between -90 and 90; 91 was given"},
        {"SetupSetRegional", "Longitude", R"("-180.5")", "Longitude must lie between -180 and 180; -180.5 was given"},
        {"SetupSetEnergy", "CostkWh", R"("nan")", R"('nan' is not a valid floating point value for "CostkWh")"},
        {"SetupSetEnergy", "CostkWh", R"("inf")", R"('inf' is not a valid floating point value for "CostkWh")"},
        {"SetupSetEnergy", "DailyTarget", R"("1e-400")", R"('1e-400' is not a valid floating point value)"},
        {"SetupSetEnergy", "CostkWh", "-1", "CostkWh must lie between 0 and 1000000000; -1 was given"},
    };
    for (const auto& c : cases) {
        // The other members are valid and differ from the stored ones, 0.5 against 0.25 for
        // CostkWh and France against Spain. If the call stored them before it reached the bad
        // member, the comparison below would show it.
        std::string settings = std::string(c.operation) == "SetupSetEnergy"
                                   ? R"({"CostkWh":0.5,"DailyTarget":3})"
                                   : R"({"Country":"France","Latitude":48.8,"Longitude":2.3})";
        TJsonNode body;
        ASSERT_TRUE(JsonParse(R"({"Settings":)" + settings + "}", body));
        TJsonNode value;
        // The value is itself JSON, so a case can send the text "nan" in quotes or the bare number
        // 91.
        ASSERT_TRUE(JsonParse(c.value, value));
        body["Settings"][c.member] = value;
        auto [status, reply] = call(c.operation, JsonWrite(body));
        EXPECT_EQ(status, 500) << c.operation << " " << c.member << " " << c.value;
        EXPECT_THAT(message(reply), ::testing::HasSubstr(c.message)) << c.value;
        // Both groups are read back after each case, so a refused call is also shown not to touch
        // the other group.
        EXPECT_EQ(JsonWrite(call("SetupGetRegional", "{}").second), regional) << c.value;
        EXPECT_EQ(JsonWrite(call("SetupGetEnergy", "{}").second), energy) << c.value;
    }
    // A number as text that is a number is taken as it was before.
    EXPECT_EQ(call("SetupSetEnergy", R"({"Settings":{"CostkWh":"0.3","DailyTarget":" 7 "}})").first, 200);
    // Spaces around a number in text are accepted, and the value comes back as a number: " 7 "
    // reads as 7.
    EXPECT_EQ(JsonWrite(call("SetupGetEnergy", "{}").second), R"({"Result":{"CostkWh":0.3,"DailyTarget":7}})");
}

// Text settings have a bound: a longer value is refused and the file keeps what it held.
TEST_F(DataServiceTest, ATextSettingLongerThanTheBoundIsRefused) {
    ASSERT_EQ(call("SetupSetRegional", R"({"Settings":{"Country":"Spain","City":"Madrid","Latitude":40.4,)"
                                       R"("Longitude":-3.7,"CurrencySymbol":"EUR"}})")
                  .first,
              200);
    const std::string regional = JsonWrite(call("SetupGetRegional", "{}").second);
    // One character over the bound tests the edge, and 4 MiB (4 shifted left by 20, or 4194304
    // characters) tests a value far beyond it.
    for (size_t length : {MaxSettingLength + 1, size_t(4) << 20}) {
        TJsonNode body;
        // The remaining members are valid and new, so storing even one of them would change the
        // reply compared below.
        body["Settings"] = {{"Country", "France"}, {"Region", "IDF"},   {"City", "Paris"},
                            {"Latitude", 1},       {"Longitude", 2},    {"CurrencySymbol", std::string(length, 'x')}};
        auto [status, reply] = call("SetupSetRegional", JsonWrite(body));
        EXPECT_EQ(status, 500) << length;
        EXPECT_THAT(message(reply), ::testing::HasSubstr("a setting holds at most 8192")) << length;
        EXPECT_EQ(JsonWrite(call("SetupGetRegional", "{}").second), regional) << length;
    }
    // A value exactly as long as the bound is still accepted and comes back whole.
    TJsonNode body;
    body["Settings"] = {{"City", std::string(MaxSettingLength, 'y')}, {"Latitude", 1}, {"Longitude", 2}};
    EXPECT_EQ(call("SetupSetRegional", JsonWrite(body)).first, 200);
    EXPECT_EQ(call("SetupGetRegional", "{}").second["Result"]["City"], std::string(MaxSettingLength, 'y'));
    // The last call left Country out, and it now reads empty although Spain was stored before: a
    // missing text member is stored as empty, not kept.
    EXPECT_EQ(call("SetupGetRegional", "{}").second["Result"]["Country"], "");
}

// Stores a user and one permission through the data layer, then asks a cache whose source is the
// service object itself, with no request in between.
TEST_F(DataServiceTest, ThePermissionCacheAsksTheServiceInProcess) {
    WriteAdvancedUserManagement(true);
    data::StoreUser(DB_SystemUser{.UserID = "bob", .Password = "+EGIckYTM+u0t9dOUIXY7f/p27p="});
    data::StorePermission(DB_Permission{.PermissionID = "Plan_4", .UserID = "bob", .Allowed = true});
    // The cast is to a reference, so a proxy that held some other implementation would raise here
    // instead of giving a null pointer.
    TPermissionCache cache(
        CreateDataServicePermissionSource(dynamic_cast<INCDataService&>(proxy_.GetImplementedInstance())));
    // The cache builds on the row "Plan_4" of bob: the plan id is the number after the underscore,
    // and the user is found without regard to case. Plan 5 has no row and is denied.
    EXPECT_TRUE(cache.GetPlanPermission("BOB", 4));
    EXPECT_FALSE(cache.GetPlanPermission("bob", 5));
    // The login check compares the stored hash, which the service itself never hands out.
    ASSERT_NE(cache.Snapshot()->FindUser("bob"), nullptr);
    // The line above must be an ASSERT, since this one uses the pointer it checked.
    EXPECT_EQ(cache.Snapshot()->FindUser("bob")->Password, "+EGIckYTM+u0t9dOUIXY7f/p27p=");
}

}  // namespace
}  // namespace nc::test
