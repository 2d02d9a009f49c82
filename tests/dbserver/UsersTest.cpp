/*
 * Checks the data layer's handling of users, groups and permissions, mostly by calling the data
 * functions and then reading the result back through them or through plain SQL. Ids are often
 * passed in other letter case than they were stored in, since lookups, updates and removals must
 * treat the spellings as one. Permissions reach a user directly or through its groups, and the
 * later tests build on that to check grants made by policy, the serial that changes with each
 * write, and the choice of a default plan.
 */
#include "dbserver/data/Users.h"

#include <gtest/gtest.h>

#include "DataLayerFixture.h"

namespace nc::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class UsersTest : public DataLayerTest {
protected:
    // Runs the query and returns each record as text in column order, so numbers must be expected
    // as strings. Records keep the order the query gives, which is why queries that can return
    // several have an ORDER BY.
    static Rows rows(const std::string& sql, const TSQLiteParams& params = {}) {
        Rows result;
        TSQLiteTable t = db().GetTable(sql, params);
        for (; !t.Eof(); t.Next()) {
            std::vector<std::string> row;
            for (size_t i = 0; i < t.ColumnCount(); ++i) row.push_back(t.FieldAsString(t.ColumnName(i)));
            result.push_back(row);
        }
        return result;
    }
    // Writes one entry for a user or for a group, with the other id left empty. Passing false for
    // allowed stores a denial, which is not the same as having no entry.
    static void grant(const std::string& key, const std::string& user, const std::string& group, bool allowed) {
        data::StorePermission(DB_Permission{key, user, group, allowed});
    }
};

TEST_F(UsersTest, StoringAUserKeepsItsGroupsAndAllUsers) {
    data::StoreSystemGroup(DB_SystemGroup{"Staff", "The staff"});
    data::StoreUser(DB_SystemUser{"bob", "Bob", HashPassword("pw"), 0, {"Staff"}});
    // AllUsers was not in the list handed to StoreUser, which adds that membership itself.
    EXPECT_EQ(rows("SELECT UserID, GroupID FROM UserGroups WHERE UserID = 'bob' ORDER BY GroupID"),
              (Rows{{"bob", "AllUsers"}, {"bob", "Staff"}}));
    DB_SystemUser bob = data::GetUser("BOB");
    EXPECT_EQ(bob.FullName, "Bob");
    EXPECT_EQ(bob.Password, HashPassword("pw"));
    EXPECT_EQ(bob.Groups.size(), 2u);

    // An update under another spelling of the id changes the same row.
    data::StoreUser(DB_SystemUser{"BoB", "Robert", "", 7, {}});
    // Three users are the two built-in ones and bob; a second row for BoB would make four. The
    // update carries an empty group list, which replaces the old one, so Staff is gone below and
    // AllUsers stays.
    EXPECT_EQ(data::GetUsers().size(), 3u);
    EXPECT_EQ(data::GetUser("bob").FullName, "Robert");
    EXPECT_EQ(data::GetUser("bob").DefaultPlanID, 7);
    EXPECT_EQ(data::GetUser("bob").Groups, std::vector<std::string>{"AllUsers"});

    // Gives DeleteUser a permission entry to clear away. The count below covers the whole table,
    // so it relies on this being the one user permission in the database.
    grant("Scene_1", "bob", "", true);
    data::DeleteUser("BOB");
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserGroups WHERE UPPER(UserID) = 'BOB'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserPermissions"), 0);
    EXPECT_THROW(data::GetUser("bob"), Exception);
}

TEST_F(UsersTest, BuiltInsCannotBeDeletedAndUnknownIdsAreReported) {
    data::StoreSystemGroup(DB_SystemGroup{"Staff", ""});
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {[] { data::DeleteUser("ADMIN"); }, "Admin user cannot be deleted"},
             {[] { data::DeleteUser("anonymous"); }, "Anonymous user cannot be deleted"},
             {[] { data::DeleteUser("nobody"); }, "User \"nobody\" does not exist"},
             {[] { data::DeleteSystemGroup("admins"); }, "Admins group cannot be deleted"},
             {[] { data::DeleteSystemGroup("allusers"); }, "All Users group cannot be deleted"},
             {[] { data::DeleteSystemGroup("none"); }, "Group \"none\" does not exist"},
             {[] { data::GetUser("nobody"); }, "Could not locate a user with the given user ID"},
             {[] { data::GetSystemGroup("none"); }, "Could not locate a group with the given group ID"},
             {[] { data::RaiseMethodDeprecated(); }, "This method is deprecated"},
         }) {
        try {
            c.call();
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // The refused deletions left both built-in users in place. Likewise two groups remain below
    // once Staff is gone.
    EXPECT_EQ(data::GetUsers().size(), 2u);
    EXPECT_EQ(data::GetSystemGroup("STAFF").GroupID, "Staff");
    data::DeleteSystemGroup("staff");
    EXPECT_EQ(data::GetSystemGroups().size(), 2u);
}

TEST_F(UsersTest, ADenialWinsOverAGrant) {
    data::StoreSystemGroup(DB_SystemGroup{"Staff", ""});
    data::StoreUser(DB_SystemUser{"bob", "", "", 0, {"Staff"}});
    grant("Scene_3", "", "Staff", true);  // through a group ...
    grant("Scene_3", "bob", "", false);   // ... denied directly
    grant("Scene_4", "BOB", "", true);    // granted directly ...
    grant("Scene_4", "", "allusers", false);  // ... denied to a group
    grant("Plan_1", "", "Staff", true);
    grant("Macro_2", "bob", "", true);
    grant("Macro_9", "someone", "", true);
    // Bob belongs to Staff and AllUsers. Scene_3 drops out through his own denial and Scene_4
    // through that of AllUsers, while Macro_9 is another user's. Macro_2 comes directly and Plan_1
    // through Staff; the comparison also fixes their order.
    EXPECT_EQ(data::GetUserPermissions("Bob"), (std::vector<std::string>{"Macro_2", "Plan_1"}));

    std::vector<DB_Permission> entries = data::GetPermission("Scene_3");
    ASSERT_EQ(entries.size(), 2u);
    // The group's entry is expected before the user's, although both carry the same key.
    EXPECT_EQ(entries[0], (DB_Permission{"Scene_3", "", "Staff", true}));
    EXPECT_EQ(entries[1], (DB_Permission{"Scene_3", "bob", "", false}));
    // Removes just the denial. The grant to Staff was there all along and takes effect again, so
    // Scene_3 joins the list.
    data::RemovePermission(DB_Permission{"Scene_3", "BOB", "", false});
    EXPECT_EQ(data::GetUserPermissions("bob"), (std::vector<std::string>{"Macro_2", "Plan_1", "Scene_3"}));
}

TEST_F(UsersTest, PermissionKeysAreOneKeyWhateverTheirLetterCase) {
    data::StoreSystemGroup(DB_SystemGroup{"Staff", ""});
    data::StoreUser(DB_SystemUser{"bob", "", "", 0, {"Staff"}});
    grant("Scene_3", "", "Staff", true);
    grant("scene_3", "bob", "", false);  // the denial in other letters still wins
    grant("Plan_1", "", "Staff", true);
    grant("PLAN_1", "bob", "", true);  // one key, listed once
    // The key is listed in the spelling of bob's own grant, not in that of the group's.
    EXPECT_EQ(data::GetUserPermissions("bob"), (std::vector<std::string>{"PLAN_1"}));
    EXPECT_EQ(data::GetPermission("SCENE_3").size(), 2u);

    data::RemovePermission(DB_Permission{"SCENE_3", "Bob", "", false});
    EXPECT_EQ(data::GetUserPermissions("bob"), (std::vector<std::string>{"PLAN_1", "Scene_3"}));
    // Three entries are left at this point: Scene_3 and Plan_1 for Staff, and PLAN_1 for bob. The
    // numbers 3 and 1 must find them in both tables and in either spelling. Counts cannot be
    // negative, so a sum of zero means both tables are empty.
    data::RemoveScenePermissions(3);
    data::RemovePlanPermissions(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM UserPermissions") + count("SELECT COUNT(*) FROM GroupPermissions"), 0);
}

TEST_F(UsersTest, StoringAnEmptyPasswordKeepsTheStoredOne) {
    data::StoreUser(DB_SystemUser{"bob", "Bob", HashPassword("pw"), 0, {}});
    DB_SystemUser bob = data::GetUser("bob");
    bob.FullName = "Robert";
    bob.Password.clear();
    // An empty password means no change, so a caller can edit other fields without knowing the
    // hash.
    data::StoreUser(bob);
    EXPECT_EQ(data::GetUser("bob").Password, HashPassword("pw"));
    EXPECT_EQ(data::GetUser("bob").FullName, "Robert");
    data::StoreUser(DB_SystemUser{"bob", "Robert", HashPassword("new"), 0, {}});
    EXPECT_EQ(data::GetUser("bob").Password, HashPassword("new"));
    data::StoreUser(DB_SystemUser{"carol", "", "", 0, {}});  // a new user without one cannot log in
    EXPECT_EQ(data::GetUser("carol").Password, "");
}

TEST_F(UsersTest, NewObjectsAreGrantedByTheSecurityPolicy) {
    int32_t device = addDevice();
    int32_t light = addEndpoint(device, etAppliance);
    int32_t sensor = addEndpoint(device, etLightSensor);
    struct Case {
        int32_t policy;
        std::function<void()> grantDefaults;
        std::string key;
        Rows expected;
    };
    // Policy 1 grants to Admins and AllUsers, policy 0 to Admins alone. The appliance gets a _R
    // and a _W key, the light sensor just _R: under policy 1 the appliance has 2 keys for 2
    // groups, so 4 rows, and under policy 0 the sensor has 1. The endpoint keys end in % because
    // they serve as LIKE patterns that catch both suffixes.
    const std::vector<Case> cases = {
        {1, [&] { data::GrantDefaultEndpointPermissions(light); }, "Endpoint_" + std::to_string(light) + "_%",
         {{"Endpoint_" + std::to_string(light) + "_R", "Admins"},
          {"Endpoint_" + std::to_string(light) + "_R", "AllUsers"},
          {"Endpoint_" + std::to_string(light) + "_W", "Admins"},
          {"Endpoint_" + std::to_string(light) + "_W", "AllUsers"}}},
        {0, [&] { data::GrantDefaultEndpointPermissions(sensor); }, "Endpoint_" + std::to_string(sensor) + "_%",
         {{"Endpoint_" + std::to_string(sensor) + "_R", "Admins"}}},
        {1, [] { data::GrantDefaultMacroPermissions(4); }, "Macro_4", {{"Macro_4", "Admins"}, {"Macro_4", "AllUsers"}}},
        {0, [] { data::GrantDefaultScenePermissions(5); }, "Scene_5", {{"Scene_5", "Admins"}}},
        {1, [] { data::GrantDefaultPlanPermissions(6); }, "Plan_6", {{"Plan_6", "Admins"}, {"Plan_6", "AllUsers"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        WriteDefaultSecurityPolicy(c.policy);
        // Read after the policy is written, so that a change seen below comes from the grant
        // itself.
        int32_t serial = GetUsersUpdateSerial();
        c.grantDefaults();
        EXPECT_NE(GetUsersUpdateSerial(), serial);
        EXPECT_EQ(rows("SELECT PermissionID, GroupID FROM GroupPermissions WHERE PermissionID LIKE ? AND Allowed = 1 "
                       "ORDER BY PermissionID, GroupID",
                       {c.key}),
                  c.expected);
    }
    data::RemoveEndpointPermissions(light);
    data::RemoveMacroPermissions(4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM GroupPermissions WHERE PermissionID LIKE 'Endpoint_" + std::to_string(light) +
                    "_%' OR PermissionID = 'Macro_4'"),
              0);
}

// What the permission cache and the publisher watch.
TEST_F(UsersTest, EveryChangeRenewsTheUsersSerial) {
    // The order matters: bob and Staff must exist before they are deleted, because deleting an
    // unknown id throws. By the time RemovePlanPermissions runs, Plan_1 is already gone, and no
    // scene entry was ever stored, so the serial must change even when there is nothing to remove.
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"StoreSystemGroup", [] { data::StoreSystemGroup(DB_SystemGroup{"Staff", ""}); }},
        {"StoreUser", [] { data::StoreUser(DB_SystemUser{"bob", "", "", 0, {"Staff"}}); }},
        {"StorePermission", [] { data::StorePermission(DB_Permission{"Plan_1", "bob", "", true}); }},
        {"RemovePermission", [] { data::RemovePermission(DB_Permission{"Plan_1", "bob", "", true}); }},
        {"RemovePlanPermissions", [] { data::RemovePlanPermissions(1); }},
        {"RemoveScenePermissions", [] { data::RemoveScenePermissions(1); }},
        {"DeleteUser", [] { data::DeleteUser("bob"); }},
        {"DeleteSystemGroup", [] { data::DeleteSystemGroup("Staff"); }},
    };
    for (const auto& [name, write] : writers) {
        int32_t serial = GetUsersUpdateSerial();
        write();
        EXPECT_NE(GetUsersUpdateSerial(), serial) << name;
    }
}

TEST_F(UsersTest, TheDefaultPlanFollowsWhatTheUserMaySee) {
    // No ids are given, so the test counts on the database numbering the plans. Default is quoted
    // because it is an SQL keyword.
    for (int i = 0; i < 5; ++i) db().ExecSQL("INSERT INTO Plans (PlanName, \"Default\") VALUES ('p', 0)");
    db().ExecSQL("UPDATE Plans SET \"Default\" = 1 WHERE PlanID = 2");
    data::StoreUser(DB_SystemUser{"bob", "", "", 3, {}});
    data::StoreUser(DB_SystemUser{"eve", "", "", 0, {}});
    grant("Plan_5", "bob", "", true);
    grant("Plan_4", "eve", "", true);
    grant("Plan_2", "eve", "", true);

    // Without advanced user management: the own plan, else the default.
    EXPECT_EQ(data::GetUserDefaultPlan("bob"), 3);
    EXPECT_EQ(data::GetUserDefaultPlan("eve"), 2);
    EXPECT_EQ(data::GetUserDefaultPlan("nobody"), 2);

    // From here on the grants count. Bob may see neither his own plan 3 nor the default 2, which
    // leaves 5. Eve may see 2 and 4, and the default is preferred. An unknown user now gets 0
    // instead of the default.
    WriteAdvancedUserManagement(true);
    EXPECT_EQ(data::GetUserDefaultPlan("bob"), 5);  // its own plan 3 is not permitted
    EXPECT_EQ(data::GetUserDefaultPlan("eve"), 2);  // the default, permitted
    EXPECT_EQ(data::GetUserDefaultPlan("nobody"), 0);
    // The admin gets the default plan although this test grants it nothing.
    EXPECT_EQ(data::GetUserDefaultPlan("ADMIN"), 2);
}

}  // namespace
}  // namespace nc::test
