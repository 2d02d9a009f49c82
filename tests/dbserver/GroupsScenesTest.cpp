// Groups, scenes and the rows of macros.
#include <gtest/gtest.h>

#include <atomic>

#include "DataLayerFixture.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/GroupsScenes.h"
#include "dbserver/data/Macros.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestThread.h"

namespace nc::test {
namespace {

DB_GroupItem item(GroupItemType type, int32_t id) { return DB_GroupItem{type, id}; }

class GroupsScenesTest : public DataLayerTest {
protected:
    // The fakes go in after the base class has set up its layer; from then on the tests read from
    // log_ what the layer asked of them, such as "TimedTriggers" and "MacroEvent" lines.
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
    }

    // A plan button running the target on click (or double-click).
    int32_t addButton(int32_t action, int32_t target, bool dblClick) {
        // Only one of the two column pairs is filled, so a deletion has to look at both to find
        // its buttons. The target is stored as text while the action stays a number: action 3 runs
        // a scene and action 2 a macro, and the same target number means different things under
        // each.
        db().ExecSQL(dblClick ? "INSERT INTO PlanObjects (PlanID, DblClickAction, DblClickTarget) VALUES (1, ?, ?)"
                              : "INSERT INTO PlanObjects (PlanID, ClickAction, ClickTarget) VALUES (1, ?, ?)",
                     {action, std::to_string(target)});
        return int32_t(db().GetLastInsertRowID());
    }
    int64_t buttons() { return count("SELECT COUNT(*) FROM PlanObjects"); }
};

TEST_F(GroupsScenesTest, GroupItemsReadBackInOrderAndTheEndpointsOfAGroupFollowThem) {
    int32_t device = addDevice();
    int32_t e7 = addEndpoint(device, 2, 0, "7", "seven");
    int32_t e9 = addEndpoint(device, 2, 0, "9", "nine");
    // Scene 4 and macro 2 need not exist, since storing a group does not look its items up. The
    // endpoints stand among items of other types, and the 9 before the 7, so a listing that sorted
    // by ID or forgot to filter by type would show.
    DB_Group g{0, "Living room",
               {item(GroupItemType::gitScene, 4), item(GroupItemType::gitEndpoint, e9),
                item(GroupItemType::gitMacro, 2), item(GroupItemType::gitEndpoint, e7)}};
    int32_t id = data::StoreGroup(g);
    EXPECT_GT(id, 0);
    data::StoreGroup(DB_Group{0, "Attic", {}});
    std::vector<DB_Group> groups = data::GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].Description, "Attic");  // by name
    // The new ID comes back as the result of the store; the local copy needs it before whole
    // groups can be compared.
    g.GroupID = id;
    EXPECT_EQ(groups[1], g);
    std::vector<DB_Endpoint> endpoints = data::GetEndpointsInGroup(id);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0].EndpointID, e9);
    EXPECT_EQ(endpoints[1].EndpointID, e7);

    // A store replaces the items and renames; the cache sees it at once.
    g.Description = "Lounge";
    g.Items = {item(GroupItemType::gitEndpoint, e7)};
    EXPECT_EQ(data::StoreGroup(g), id);
    EXPECT_EQ(data::GetGroup(id), g);
    // The count helper hands back the first value of the query, here the Order of the single item
    // left. Positions begin at 1 again after a store instead of carrying on from the four items
    // before.
    EXPECT_EQ(count("SELECT \"Order\" FROM GroupItems WHERE GroupID = ?", {id}), 1);

    data::DeleteGroup(id);
    EXPECT_EQ(raised([&] { data::GetGroup(id); }), fmt::format("Group ID \"{}\" does not exist", id));
    // The items go with their group; rows left behind would belong to no group.
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupItems"), 0);
}

TEST_F(GroupsScenesTest, StoringAGroupThatDoesNotExistRaisesAndLosesNothing) {
    // An ID other than 0 asks for an existing group to be replaced. When there is none, the store
    // must raise without leaving item rows and without moving the serial, so nobody who watches
    // the serial reloads for nothing.
    int32_t serial = GetEndpointsUpdateSerial();
    EXPECT_EQ(raised([] { data::StoreGroup(DB_Group{41, "x", {item(GroupItemType::gitEndpoint, 1)}}); }),
              "Group ID \"41\" does not exist");
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupItems"), 0);
    EXPECT_EQ(GetEndpointsUpdateSerial(), serial);
}

TEST_F(GroupsScenesTest, AGroupWithAMissingEndpointCannotListItsEndpoints) {
    // A missing endpoint does not stop the store; it comes to light only when the endpoints of the
    // group are listed, and then the whole listing raises instead of skipping the entry.
    int32_t id = data::StoreGroup(DB_Group{0, "g", {item(GroupItemType::gitEndpoint, 99)}});
    EXPECT_EQ(raised([&] { data::GetEndpointsInGroup(id); }), "Could not find an endpoint with the given ID.");
}

TEST_F(GroupsScenesTest, DeletingAnEndpointOrARolledBackStoreLeavesNoStaleGroups) {
    int32_t device = addDevice();
    int32_t e = addEndpoint(device, 2);
    int32_t id = data::StoreGroup(DB_Group{0, "g", {item(GroupItemType::gitEndpoint, e)}});
    // This read also fills the cache with the endpoint still in the group. Without it the check
    // after the deletion could pass even if deleting an endpoint forgot to drop the cached groups.
    ASSERT_EQ(data::GetGroup(id).Items.size(), 1u);
    data::DeleteEndpoint(e);
    EXPECT_TRUE(data::GetGroup(id).Items.empty());

    EXPECT_THROW(RunInTransaction([&] {
                     data::StoreGroup(DB_Group{id, "renamed", {}});
                     // Inside the transaction the new name is already visible, so the groups have
                     // been read in a state that is about to be undone. The read after the
                     // rollback must not find that state in the cache. A failed ASSERT leaves only
                     // the lambda, and EXPECT_THROW then fails too because nothing was thrown.
                     ASSERT_EQ(data::GetGroup(id).Description, "renamed");
                     throw Exception("boom");
                 }),
                 Exception);
    EXPECT_EQ(data::GetGroup(id).Description, "g");
}

// The mobile API reads the groups from its pool threads: a missing snapshot is loaded on the main loop.
TEST_F(GroupsScenesTest, OtherThreadsReadTheGroupsThroughTheMainLoop) {
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    int32_t id = data::StoreGroup(DB_Group{0, "g", {item(GroupItemType::gitScene, 3)}});
    // Drops what is cached, so the readers start without a snapshot and have to get one through
    // the loop.
    data::InvalidateGroupCache();
    std::atomic<int> done{0};
    // One slot for each reader, so the threads share no vector; the test looks at the slots only
    // after the threads are gone.
    std::vector<DB_Group> seen[4];
    std::vector<test::TTestThread> readers;
    for (auto& s : seen)
        readers.push_back(test::TTestThread([&s, &done] {
            const test::TAtEnd counted([&] { done++; });  // one that raised stops the loop too
            for (int i = 0; i < 50; ++i) s = data::GetGroups();
        }));
    // The loop has to be run here, as the readers depend on it for loading. The groups are dropped
    // again in rounds 0, 7, 14 and so on, to make loads happen while other readers are at work.
    // The bound on the rounds turns a reader that gets no answer into an end of this loop.
    for (int i = 0; done < 4 && i < 100000; ++i) {
        loop.runOnce(10);
        if (i % 7 == 0) data::InvalidateGroupCache();
    }
    // The threads go while the loop is still the main loop, because a read under way may need it.
    readers.clear();
    TMainLoop::setMain(nullptr);
    ASSERT_EQ(done, 4);
    for (const auto& s : seen) EXPECT_EQ(s, (std::vector<DB_Group>{{id, "g", {item(GroupItemType::gitScene, 3)}}}));
}

TEST_F(GroupsScenesTest, ScenesKeepTheirEndpointStatesAndTheirNumberIsTheIDModulo256) {
    int32_t device = addDevice();
    int32_t e = addEndpoint(device, 2, 0, "1", "lamp");
    // Takes ID 299 so that the new scene becomes 300, beyond one byte: 300 modulo 256 is 44, which
    // is 2C in the hexadecimal text of SceneAddress.
    db().ExecSQL("INSERT INTO Scenes (SceneID, SceneName) VALUES (299, 'old')");
    DB_Scene s{0, "evening", "Evening", 0, true, {{e, "", 0, true, 40, 10, 20, 3}, {777, "", 0, false, 0, 0, 0, 0}}};
    int32_t id = data::StoreScene(s);
    EXPECT_EQ(id, 300);
    DB_Scene read = data::GetScene(id);
    EXPECT_EQ(read.NidoraAddress, 44);
    EXPECT_EQ(read.Description, "Evening");
    EXPECT_EQ(read.ScriptObjectID, "evening");
    // Entries of endpoints that do not exist are left out.
    ASSERT_EQ(read.Endpoints.size(), 1u);
    // The entry was stored with an empty name and type 0; the "lamp" and the 2 come from the
    // endpoint itself when the scene is read.
    EXPECT_EQ(read.Endpoints[0], (DB_Scene_Endpoint{e, "lamp", 2, true, 40, 10, 20, 3}));
    EXPECT_EQ(db().GetTableString("SELECT SceneAddress FROM Scenes WHERE SceneID = 300"), "2C");
    // Storing a new scene also grants its permission. The check asks for at least one row, as the
    // number of groups that receive it is not the point here.
    EXPECT_GE(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID = ?", {ScenePermissionID(id)}), 1);

    std::vector<DB_Scene> scenes = data::GetScenes();
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].Description, "Evening");
    EXPECT_EQ(scenes[1].Description, "old");

    EXPECT_EQ(raised([] { data::GetScene(5); }), "Could not find a scene with the specified ID");
    // As with groups, only ID 0 creates a scene; any other ID must exist already.
    s.SceneID = 5;
    EXPECT_EQ(raised([&] { data::StoreScene(s); }), "Could not find a scene with the given ID");
}

TEST_F(GroupsScenesTest, ANewSceneAfterScene255IsStoredWithAddress00) {
    for (int i = 1; i <= 255; ++i) db().ExecSQL("INSERT INTO Scenes (SceneID, SceneName) VALUES (?, 's')", {i});
    int32_t id = data::StoreScene(DB_Scene{0, "", "new", 0, true, {}});
    // With 1 to 255 taken the new ID is 256, and 256 modulo 256 is 0. The address is still written
    // with two digits.
    EXPECT_EQ(db().GetTableString("SELECT SceneAddress FROM Scenes WHERE SceneID = ?", {id}), "00");
}

TEST_F(GroupsScenesTest, DeletingASceneRemovesItsButtonsMembershipsAndPermissions) {
    int32_t scene = data::StoreScene(DB_Scene{0, "", "s", 0, true, {{1, "", 0, true, 0, 0, 0, 0}}});
    int32_t macro = data::StoreMacro(DB_Macro{.Description = "m"});
    addButton(3, scene, false);
    addButton(3, scene, true);
    int32_t keep1 = addButton(2, scene, false);  // runs the macro of the same number
    // Has the right action but the next scene's number. Together with the button before it, this
    // shows that both action and target must match before a button is deleted.
    int32_t keep2 = addButton(3, scene + 1, false);
    // Both items carry the same number, so only their type tells the scene to remove from the
    // macro to keep.
    int32_t group = data::StoreGroup(
        DB_Group{0, "g", {item(GroupItemType::gitScene, scene), item(GroupItemType::gitMacro, scene)}});
    (void)macro;
    ASSERT_EQ(data::GetGroup(group).Items.size(), 2u);

    data::DeleteScene(scene);
    EXPECT_EQ(buttons(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PlanObjects WHERE PlanObjectID IN (?, ?)", {keep1, keep2}), 2);
    EXPECT_EQ(data::GetGroup(group).Items, std::vector<DB_GroupItem>{item(GroupItemType::gitMacro, scene)});
    EXPECT_EQ(count("SELECT COUNT(*) FROM SceneEndpoints"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID = ?", {ScenePermissionID(scene)}), 0);
    // Deleting a scene that is gone raises, unlike deleting a macro that is gone, which does
    // nothing.
    EXPECT_EQ(raised([&] { data::DeleteScene(scene); }), "Could not find a scene with the given ID");
}

// ---- macros ----

DB_MacroTrigger trigger(MacroTriggerType type, MacroTriggerTimeType timeType) {
    DB_MacroTrigger t;
    t.TriggerType = type;
    t.TimeType = timeType;
    t.TriggerSourceID = 5;
    t.Frequency = 2;
    // Times are given as hour, minute, second and millisecond, dates as day, month and year: the
    // start date below is 4 March 2024.
    t.Time = DB_Time{8, 30, 15, 0};
    t.StartDate = DB_Date{4, 3, 2024};
    t.RepeatUntilTime = DB_Time{22, 0, 0, 0};
    t.OnMonday = t.OnSunday = t.OnMarch = t.OnDecember = true;
    return t;
}

TEST_F(GroupsScenesTest, MacrosReadBackWithTheirReadRules) {
    DB_Macro m;
    m.Description = "Wake up";
    m.ScriptObjectID = "wake";
    m.TriggersEnabled = true;
    m.RunForever = true;
    // A name of blanks only is replaced by a default name on reading, while a name that was given
    // comes back as it is.
    m.Steps = {DB_MacroStep{.ExtensionName = "  ", .StepType = 3, .ParamInt1 = 7, .ParamStr1 = "x"},
               DB_MacroStep{.ExtensionName = "Mail", .StepType = 1}};
    // Both triggers are stored with a sunrise time. The daily one keeps it, but for an endpoint
    // event a time type has no meaning, so that one reads back as tttSchedule.
    m.Triggers = {trigger(MacroTriggerType::mttDaily, MacroTriggerTimeType::tttSunrise),
                  trigger(MacroTriggerType::mttEndpointOn, MacroTriggerTimeType::tttSunrise)};
    int32_t id = data::StoreMacro(m);
    DB_Macro read = data::GetMacro(id);
    EXPECT_EQ(read.Description, "Wake up");
    EXPECT_EQ(read.State, MacroState::msIdle);
    EXPECT_TRUE(read.RunForever);
    EXPECT_TRUE(IsEmptyDBDateTime(read.LastExecution));
    EXPECT_TRUE(IsEmptyDBDateTime(read.NextExecution));
    ASSERT_EQ(read.Steps.size(), 2u);
    EXPECT_EQ(read.Steps[0].ExtensionName, "Corvalis");
    EXPECT_EQ(read.Steps[0].ParamInt1, 7);
    EXPECT_EQ(read.Steps[1].ExtensionName, "Mail");
    ASSERT_EQ(read.Triggers.size(), 2u);
    EXPECT_EQ(read.Triggers[0], m.Triggers[0]);
    EXPECT_EQ(read.Triggers[1].TimeType, MacroTriggerTimeType::tttSchedule);
    EXPECT_TRUE(read.Triggers[1].EndDate == DB_Date{});
    // A time of day is stored as a full timestamp on 1899-12-30, the zero day of TDateTime.
    EXPECT_EQ(db().GetTableString("SELECT Time FROM MacroTriggers LIMIT 1"), "1899-12-30 08:30:15");

    // The earliest NextExecution of the triggers is the macro's.
    db().ExecSQL("UPDATE MacroTriggers SET NextExecution = '2024-03-12 08:30:00' WHERE TriggerType = 1");
    db().ExecSQL("UPDATE MacroTriggers SET NextExecution = '2024-03-11 07:00:00' WHERE TriggerType = 4");
    // The updates above went straight to the table, past the data layer; without a new serial the
    // macros read earlier could still be served.
    RenewMacrosUpdateSerial();
    EXPECT_EQ(data::GetMacros().at(0).NextExecution, (DB_DateTime{{11, 3, 2024}, {7, 0, 0, 0}}));
    EXPECT_EQ(raised([] { data::GetMacro(999); }), "Could not find a macro with the specified ID.");
}

TEST_F(GroupsScenesTest, StoringAMacroRecomputesTriggersAndFiresEnabledAndDisabledOnChangesOnly) {
    DB_Macro m{.Description = "m", .TriggersEnabled = false};
    int32_t id = data::StoreMacro(m);
    // A macro that is stored disabled for the first time counts as a change and raises the event.
    // Taking the log empties it, so each check below sees only what its own store did.
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"TimedTriggers", fmt::format("MacroEvent {} mttMacroDisabled", id)}));
    EXPECT_GE(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID = ?", {MacroPermissionID(id)}), 1);
    m.MacroID = id;
    data::StoreMacro(m);
    // The flag is the same as before: the timed triggers are recomputed, but no event is raised.
    EXPECT_EQ(log_.take(), std::vector<std::string>{"TimedTriggers"});
    m.TriggersEnabled = true;
    data::StoreMacro(m);
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"TimedTriggers", fmt::format("MacroEvent {} mttMacroEnabled", id)}));

    // An unknown id raises; the serial still moves so readers reload.
    int32_t serial = GetMacrosUpdateSerial();
    m.MacroID = id + 1;
    EXPECT_EQ(raised([&] { data::StoreMacro(m); }), "Could not find a macro with the specified ID.");
    EXPECT_NE(GetMacrosUpdateSerial(), serial);
}

TEST_F(GroupsScenesTest, DeletingAMacroRemovesItsRowsButtonsMembershipsAndPermissions) {
    DB_Macro m{.Description = "m"};
    m.Steps = {DB_MacroStep{}};
    m.Triggers = {trigger(MacroTriggerType::mttWeekly, MacroTriggerTimeType::tttSchedule)};
    int32_t id = data::StoreMacro(m);
    addButton(2, id, false);
    addButton(2, id, true);
    // Runs the scene that has the macro's number, so it must survive.
    int32_t keep = addButton(3, id, true);
    int32_t group = data::StoreGroup(DB_Group{0, "g", {item(GroupItemType::gitMacro, id), item(GroupItemType::gitScene, id)}});
    data::DeleteMacro(id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PlanObjects"), 1);
    EXPECT_EQ(count("SELECT PlanObjectID FROM PlanObjects"), keep);
    EXPECT_EQ(data::GetGroup(group).Items, std::vector<DB_GroupItem>{item(GroupItemType::gitScene, id)});
    for (const char* table : {"Macros", "MacroSteps", "MacroTriggers"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID = ?", {MacroPermissionID(id)}), 0);
    data::DeleteMacro(id);  // unknown: nothing happens
}

TEST_F(GroupsScenesTest, AStoredTriggerWithABadDateIsRefusedAndNothingIsLost) {
    int32_t id = data::StoreMacro(DB_Macro{.Description = "m"});
    DB_Macro m = data::GetMacro(id);
    m.Triggers = {trigger(MacroTriggerType::mttDaily, MacroTriggerTimeType::tttSchedule)};
    m.Triggers[0].StartDate = DB_Date{31, 2, 2024};
    // February has no 31st, so the store raises. The transaction then undoes whatever the store
    // had changed by that point, and the macro is left as it was, without triggers.
    EXPECT_THROW(RunInTransaction([&] { data::StoreMacro(m); }), Exception);
    EXPECT_EQ(data::GetMacro(id).Description, "m");
    EXPECT_EQ(count("SELECT COUNT(*) FROM MacroTriggers"), 0);
}

}  // namespace
}  // namespace nc::test
