/*
 * Checks the answers BuildMobileAnswer gives for one small home: which records a caller receives,
 * and which serials come with them. The fixture holds the home and the permissions as plain
 * fields, and answer() passes them along at the moment of the call, so a test can change a field
 * between two calls and see what moves. Serials returned by one answer are handed back in the
 * next; a part whose serial still matches comes back empty with serial 0. Packet 2 is read from
 * Data2, packets 3 and 4 from Data3.
 */
#include "dbserver/services/MobileAPIProcs.h"

#include <gtest/gtest.h>

#include "dbserver/data/PermissionCache.h"
#include "model/RecordHelpers.h"

namespace nc::test {
namespace {

using V = EndpointValueType;

// A small home: two lamps (bob may only view the first), a macro for the apps, one that is not, one
// bob may not use, and two scenes (bob has the first); carol is an administrator.
class MobileApiTest : public ::testing::Test {
protected:
    // Lamp 1 stands in both groups and lamp 2 only in Upstairs, while scene 11 and macro 22 stand
    // in none, so the tests meet several groups, one group and an empty group list.
    MobileApiTest() {
        home_.Version = 1;
        home_.Groups = {{1, "Living", {{GroupItemType::gitEndpoint, 1}, {GroupItemType::gitScene, 10},
                                       {GroupItemType::gitMacro, 20}}},
                        {2, "Upstairs", {{GroupItemType::gitEndpoint, 2}, {GroupItemType::gitEndpoint, 1}}}};
        DB_Endpoint lamp;
        lamp.EndpointID = 1;
        lamp.Description = "Lamp";
        lamp.EndpointType = 2;
        // The top bit is set on purpose: the packets carry this as int32_t, where 0x80000001
        // becomes -2147483647, and the tests expect the bits to survive that conversion.
        lamp.Capabilities = 0x80000001u;
        lamp.DeviceModel = "NCX-2000";
        lamp.Parameters = {{"Watts", "60"}};
        DB_Endpoint kept = lamp;
        kept.EndpointID = 2;
        kept.Description = "Kept";
        kept.Capabilities = 4;
        home_.Endpoints = {lamp, kept};
        // The order matters: AHiddenChangeShowsNoMovement reaches the kept lamp's value by index
        // 3, and typesOf results are compared in this order.
        home_.Values = {{1, V::evtOn, "1"}, {1, V::evtMeteringUnit, "kWh"}, {1, V::evtValuePair5, "x"}, {2, V::evtOn, "0"}};
        DB_Macro runnable;
        runnable.MacroID = 20;
        runnable.Description = "Morning";
        runnable.AllowInteractiveRun = true;
        runnable.State = MacroState::msRunning;
        runnable.Triggers.resize(1);
        DB_Macro hidden = runnable;
        hidden.MacroID = 21;
        hidden.AllowInteractiveRun = false;
        DB_Macro notBobs = runnable;
        notBobs.MacroID = 22;
        notBobs.AllowInteractiveRun = false;
        // Scheduling alone is enough to list a macro, so 22 reaches the apps although it cannot be
        // run interactively; 21 allows neither and stays out.
        notBobs.AllowInteractiveScheduling = true;
        notBobs.Triggers.clear();
        home_.Macros = {runnable, hidden, notBobs};
        home_.Scenes = {{10, "", "Evening", 10, true, {}}, {11, "", "Night", 11, true, {}}};

        permissions_.Settings.AuthenticationEnabled = true;
        permissions_.Settings.AdvancedUserManagement = true;
        permissions_.Users = {{"bob", "Bob", "", 0, {}}, {"carol", "Carol", "", 0, {"Admins"}}};
        permissions_.UserPermissions = {
            {"bob", {EndpointReadPermissionID(1), MacroPermissionID(20), ScenePermissionID(10)}}};
    }

    // The default for sent is all zeros, which stands for a caller that holds nothing yet and so
    // gets the parts in full.
    TMobileAnswer answer(TMobilePacketKind kind, const TMobileViewer& viewer, MB_MobilePacketSerials1 sent = {}) {
        return BuildMobileAnswer(home_, kind, viewer, permissions_, sent);
    }

    static std::vector<V> typesOf(const std::vector<DB_EndpointValue>& values, int32_t endpoint) {
        std::vector<V> types;
        for (const auto& v : values)
            if (v.EndpointID == endpoint) types.push_back(v.ValueType);
        return types;
    }

    TMobileHomeData home_;
    TPermissionSnapshot permissions_;
    // anyone_ has no user name and false as its second member; the first test expects it to see as
    // much as carol, even with AuthenticationEnabled set.
    const TMobileViewer bob_{"bob", true}, carol_{"carol", true}, anyone_{"", false};
};

TEST_F(MobileApiTest, AFirstPacketHoldsEverythingTheCallerMaySee) {
    for (const TMobileViewer& viewer : {anyone_, carol_}) {
        TMobileAnswer a = answer(TMobilePacketKind::Packet2, viewer);
        EXPECT_TRUE(a.Changed);
        // Zero is kept for a part that is not sent, so a part that is sent needs a serial other
        // than zero.
        for (int32_t serial : {a.NewSerials.Endpoints, a.NewSerials.EndpointValues, a.NewSerials.Macros,
                               a.NewSerials.Scenes})
            EXPECT_GT(serial, 0);
        ASSERT_EQ(a.Data2.Endpoints.size(), 2u);
        // Groups are gathered by looking the lamp up in the group items: lamp 1 is listed under
        // both groups, so both names appear, in the order of home_.Groups.
        EXPECT_EQ(a.Data2.Endpoints[0], (MB_Endpoint2{1, "Lamp", 2, int32_t(0x80000001u), {"Living", "Upstairs"}, true}));
        EXPECT_EQ(a.Data2.Endpoints[1].Groups, std::vector<std::string>{"Upstairs"});
        EXPECT_EQ(a.Data2.EndpointGroups, (std::vector<std::string>{"Living", "Upstairs"}));
        EXPECT_EQ(a.Data2.EndpointValues, home_.Values);  // packet 2 leaves no type out
        // The macro that allows neither interactive run nor scheduling is never listed.
        ASSERT_EQ(a.Data2.Macros.size(), 2u);
        EXPECT_EQ(a.Data2.Macros[0].MacroID, 20);
        // Programmed follows the triggers: macro 20 has one, macro 22 had its list cleared.
        EXPECT_TRUE(a.Data2.Macros[0].Programmed);
        EXPECT_EQ(a.Data2.Macros[0].State, MacroState::msRunning);
        EXPECT_EQ(a.Data2.Macros[0].Groups, std::vector<std::string>{"Living"});
        EXPECT_EQ(a.Data2.Macros[1].MacroID, 22);
        EXPECT_FALSE(a.Data2.Macros[1].Programmed);
        EXPECT_EQ(a.Data2.Scenes, (std::vector<MB_Scene1>{{10, "Evening", {"Living"}}, {11, "Night", {}}}));
    }
}

// Bob sees the lamp he may view, without operating it, its values, his macro and his scene; the
// kept lamp and its values never reach him.
TEST_F(MobileApiTest, ARestrictedUserGetsOnlyWhatHisKeysShow) {
    TMobileAnswer a = answer(TMobilePacketKind::Packet4, bob_);
    ASSERT_EQ(a.Data3.Endpoints.size(), 1u);
    // The false is the right to operate: bob holds only the read key for lamp 1. Unlike packet 2,
    // this form carries the parameters and the device model.
    EXPECT_EQ(a.Data3.Endpoints[0],
              (MB_Endpoint3{1, "Lamp", 2, int32_t(0x80000001u), {{"Watts", "60"}}, false, "NCX-2000"}));
    EXPECT_EQ(a.Data3.Groups.size(), 2u);  // the groups themselves are not filtered
    // The metering unit is dropped for packet 4 while the value pair stays; packet 3, checked
    // below, drops both.
    EXPECT_EQ(typesOf(a.Data3.EndpointValues, 1), (std::vector<V>{V::evtOn, V::evtValuePair5}));
    EXPECT_TRUE(typesOf(a.Data3.EndpointValues, 2).empty());
    ASSERT_EQ(a.Data3.Macros.size(), 1u);
    EXPECT_EQ(a.Data3.Macros[0].MacroID, 20);
    EXPECT_EQ(a.Data3.Scenes, (std::vector<MB_Scene3>{{10, "Evening"}}));

    // Packet 3 leaves out the value pairs as well.
    EXPECT_EQ(typesOf(answer(TMobilePacketKind::Packet3, bob_).Data3.EndpointValues, 1), std::vector<V>{V::evtOn});
}

TEST_F(MobileApiTest, OnlyThePartsThatChangedForTheCallerComeBack) {
    const TMobileAnswer first = answer(TMobilePacketKind::Packet3, carol_);
    TMobileAnswer same = answer(TMobilePacketKind::Packet3, carol_, first.NewSerials);
    EXPECT_FALSE(same.Changed);
    EXPECT_EQ(same.NewSerials, MB_MobilePacketSerials1{});
    EXPECT_EQ(same.Data3, MB_MobileDataPacket3{});

    // home_.Version stays 1, so the new scene serial has to come from the content that changed,
    // not from the version.
    home_.Scenes[1].Description = "Late night";
    TMobileAnswer scenes = answer(TMobilePacketKind::Packet3, carol_, first.NewSerials);
    EXPECT_TRUE(scenes.Changed);
    EXPECT_EQ(scenes.NewSerials.Endpoints, 0);
    EXPECT_EQ(scenes.NewSerials.EndpointValues, 0);
    EXPECT_EQ(scenes.NewSerials.Macros, 0);
    EXPECT_NE(scenes.NewSerials.Scenes, 0);
    EXPECT_NE(scenes.NewSerials.Scenes, first.NewSerials.Scenes);
    // A changed part comes back whole: both scenes are sent although only one was renamed.
    EXPECT_EQ(scenes.Data3.Scenes.size(), 2u);
    EXPECT_TRUE(scenes.Data3.Endpoints.empty());
    EXPECT_TRUE(scenes.Data3.Groups.empty());
    EXPECT_TRUE(scenes.Data3.EndpointValues.empty());
}

// A change bob may not see moves none of his serials; carol's moves.
TEST_F(MobileApiTest, AHiddenChangeShowsNoMovement) {
    const MB_MobilePacketSerials1 bobs = answer(TMobilePacketKind::Packet2, bob_).NewSerials;
    const MB_MobilePacketSerials1 carols = answer(TMobilePacketKind::Packet2, carol_).NewSerials;
    // Three edits, all outside bob's view: a value of lamp 2, scene 11, and macro 21, which is not
    // listed for carol either.
    home_.Values[3].Value = "1";  // the kept lamp goes on
    home_.Scenes[1].Description = "Late night";
    home_.Macros[1].Description = "Hidden and renamed";
    EXPECT_FALSE(answer(TMobilePacketKind::Packet2, bob_, bobs).Changed);
    TMobileAnswer carol = answer(TMobilePacketKind::Packet2, carol_, carols);
    EXPECT_NE(carol.NewSerials.EndpointValues, 0);
    EXPECT_NE(carol.NewSerials.Scenes, 0);
    EXPECT_EQ(carol.NewSerials.Macros, 0);  // the renamed macro is not the apps'

    // Once bob may view the kept lamp, it and its values are news to him.
    permissions_.UserPermissions[0].Permissions.push_back(EndpointReadPermissionID(2));
    // The serials sent are still those from before the edits, so the new key alone turns lamp 2
    // into a change for bob.
    TMobileAnswer bob = answer(TMobilePacketKind::Packet2, bob_, bobs);
    EXPECT_NE(bob.NewSerials.Endpoints, 0);
    EXPECT_NE(bob.NewSerials.EndpointValues, 0);
    EXPECT_EQ(typesOf(bob.Data2.EndpointValues, 2), std::vector<V>{V::evtOn});
}

TEST_F(MobileApiTest, TheLaterPacketsLeaveOutInternalValueTypes) {
    struct {
        V type;
        bool packet3, packet4;
    } cases[] = {
        {V::evtOn, false, false},           {V::evtMeteringUnit, true, true},
        {V::evtAutoOff, true, true},        {V::evtMeteringReactiveSummation, true, true},
        {V::evtValuePair1, true, false},    {V::evtValuePair20, true, false},
        {V::evtThermostatLastMode, true, false}, {V::evtThermostatDesiredTempC, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(MobileLeavesOut(TMobilePacketKind::Packet2, c.type));
        // The type's number is printed on failure, because the loop would otherwise not tell which
        // case broke.
        EXPECT_EQ(MobileLeavesOut(TMobilePacketKind::Packet3, c.type), c.packet3) << int(c.type);
        EXPECT_EQ(MobileLeavesOut(TMobilePacketKind::Packet4, c.type), c.packet4) << int(c.type);
    }
}

}  // namespace
}  // namespace nc::test
