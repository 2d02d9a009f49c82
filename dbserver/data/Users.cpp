/*
 * Reads and writes users, groups and permission entries in the SQLite tables SystemUsers,
 * SystemGroups, UserGroups, UserPermissions and GroupPermissions. Ids and keys are matched through
 * UPPER() on both sides, so a stored spelling may differ from the one a caller passes. What a user
 * may do is not stored anywhere: GetUserPermissions works it out from the entries at each call,
 * and GetUserDefaultPlan builds on that result. Functions that store, delete or grant finish their
 * writes first and then call RenewUsersUpdateSerial, while the small helpers leave that to their
 * callers.
 */
#include "dbserver/data/Users.h"

#include <fmt/printf.h>

#include "dbserver/data/Database.h"
#include "dbserver/data/Endpoints.h"
#include "foundation/Setup.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc::data {

namespace {

// Builds the record from a SystemUsers row plus a second query for its groups. Password is copied
// as stored, so the record still holds the hash at this point.
DB_SystemUser readUser(TSQLiteDatabase& db, const TSQLiteTable& row) {
    DB_SystemUser user;
    std::string id = row.FieldAsString("UserID");
    // This test is exact, unlike the two below: a row stored as "admin" reads as "Admin", while
    // one stored as "ADMIN" keeps its spelling and still gets the fixed full name.
    user.UserID = id == AdminUserID ? "Admin" : id;
    user.FullName = row.FieldAsString("FullName");
    // The fixed names replace whatever FullName the row holds, so a name stored for a built-in
    // user does not show.
    if (SameText(id, AdminUserID)) user.FullName = "Nidora system administrator";
    if (SameText(id, AnonymousUserID)) user.FullName = "Anonymous login";
    user.Password = row.FieldAsString("Password");
    user.DefaultPlanID = int32_t(row.FieldAsInteger("DefaultPlanID"));
    TSQLiteTable groups = db.GetTable("SELECT GroupID FROM UserGroups WHERE UPPER(UserID) = UPPER(?)", {id});
    for (; !groups.Eof(); groups.Next()) user.Groups.push_back(groups.FieldAsString("GroupID"));
    return user;
}

DB_SystemGroup readGroup(const TSQLiteTable& row) {
    return DB_SystemGroup{row.FieldAsString("GroupID"), row.FieldAsString("Description")};
}

// Takes the key from users and groups alike, grants and denials both. The serial is left to the
// caller, so that an endpoint's two keys cost one renewal.
void removeKey(const std::string& permissionID) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM UserPermissions WHERE UPPER(PermissionID) = UPPER(?)", {permissionID});
    db.ExecSQL("DELETE FROM GroupPermissions WHERE UPPER(PermissionID) = UPPER(?)", {permissionID});
}

// A plain insert that looks for no earlier entry of the key; it suits the keys of new objects.
void grantToGroup(TSQLiteDatabase& db, const std::string& permissionID, const char* groupID) {
    db.ExecSQL("INSERT INTO GroupPermissions (PermissionID, GroupID, Allowed) VALUES (?, ?, ?)",
               {permissionID, groupID, true});
}

// The keys go to the administrators, and to everyone when the security policy allows.
void grantDefault(const std::vector<std::string>& keys) {
    TSQLiteDatabase& db = GetDatabase();
    // Read once, so all keys of one object get the same treatment. Policy 1 alone opens them to
    // AllUsers; with any other value only Admins gets an entry.
    bool everyone = ReadDefaultSecurityPolicy() == 1;
    for (const auto& key : keys) grantToGroup(db, key, AdminsGroupID);
    if (everyone)
        for (const auto& key : keys) grantToGroup(db, key, AllUsersGroupID);
    RenewUsersUpdateSerial();
}

// The permission ids of one user, granted (Allowed 1) or denied (Allowed 0), directly or through its
// groups.
const char* const kUserKeys =
    "SELECT PermissionID FROM UserPermissions WHERE UPPER(UserID) = UPPER(?) AND Allowed = ? "
    "UNION SELECT GroupPermissions.PermissionID FROM GroupPermissions, UserGroups "
    "WHERE UPPER(UserGroups.UserID) = UPPER(?) AND UPPER(GroupPermissions.GroupID) = UPPER(UserGroups.GroupID) "
    "AND GroupPermissions.Allowed = ?";

}  // namespace

std::vector<DB_SystemUser> GetUsers() {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_SystemUser> users;
    for (TSQLiteTable t = db.GetTable("SELECT * FROM SystemUsers ORDER BY UPPER(UserID)"); !t.Eof(); t.Next())
        users.push_back(readUser(db, t));
    return users;
}

// Exactly one row must match. Two rows whose ids differ only in case raise the same error as none.
DB_SystemUser GetUser(const std::string& UserID) {
    TSQLiteDatabase& db = GetDatabase();
    TSQLiteTable t = db.GetTable("SELECT * FROM SystemUsers WHERE UPPER(UserID) = UPPER(?)", {UserID});
    if (t.RowCount() != 1) throw Exception("Could not locate a user with the given user ID");
    return readUser(db, t);
}

// An update leaves the stored UserID as it is. A user read as "Admin" therefore finds the row
// "admin" again through UPPER() and changes it, and no second row appears.
void StoreUser(const DB_SystemUser& User) {
    TSQLiteDatabase& db = GetDatabase();
    // Hashes are never handed out, so a client that reads, edits and stores a user sends an empty
    // one: that keeps the stored password.
    if (db.GetTableInteger("SELECT 1 FROM SystemUsers WHERE UPPER(UserID) = UPPER(?)", {User.UserID}) == 1)
        db.ExecSQL("UPDATE SystemUsers SET FullName = ?, Password = CASE WHEN ? = '' THEN Password ELSE ? END, "
                   "DefaultPlanID = ? WHERE UPPER(UserID) = UPPER(?)",
                   {User.FullName, User.Password, User.Password, User.DefaultPlanID, User.UserID});
    else
        db.ExecSQL("INSERT INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES (?, ?, ?, ?)",
                   {User.UserID, User.FullName, User.Password, User.DefaultPlanID});
    // Memberships are replaced as a whole: a group missing from User.Groups is lost, including
    // AllUsers, which the rebuild below puts back.
    db.ExecSQL("DELETE FROM UserGroups WHERE UPPER(UserID) = UPPER(?)", {User.UserID});
    for (const auto& group : User.Groups)
        db.ExecSQL("INSERT INTO UserGroups (UserID, GroupID) VALUES (?, ?)", {User.UserID, group});
    // Must come after the inserts. With Groups {AllUsers, Ops}, as a read user may carry them, the
    // loop adds an AllUsers row; the rebuild deletes every AllUsers row and adds one per user, so
    // the membership is there once whether or not the caller listed it.
    RebuildAllUsersGroup();
    RenewUsersUpdateSerial();
}

void RebuildAllUsersGroup() {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM UserGroups WHERE UPPER(GroupID) = UPPER(?)", {AllUsersGroupID});
    // No column names are given, so this relies on UserGroups having the columns UserID and
    // GroupID in that order.
    db.ExecSQL("INSERT INTO UserGroups SELECT UserID, ? FROM SystemUsers", {AllUsersGroupID});
}

void DeleteUser(const std::string& UserID) {
    if (SameText(UserID, AdminUserID)) throw Exception("Admin user cannot be deleted");
    if (SameText(UserID, AnonymousUserID)) throw Exception("Anonymous user cannot be deleted");
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM SystemUsers WHERE UPPER(UserID) = UPPER(?)", {UserID});
    // The count belongs to the latest statement, so it has to be read before the next delete. An
    // unknown user raises here, before memberships and permissions are touched.
    if (db.GetLastChangedRows() != 1) throw Exception(fmt::sprintf("User \"%s\" does not exist", UserID));
    db.ExecSQL("DELETE FROM UserGroups WHERE UPPER(UserID) = UPPER(?)", {UserID});
    RemoveUserPermissions(UserID);
    RenewUsersUpdateSerial();
}

std::vector<DB_SystemGroup> GetSystemGroups() {
    std::vector<DB_SystemGroup> groups;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM SystemGroups ORDER BY UPPER(GroupID)"); !t.Eof(); t.Next())
        groups.push_back(readGroup(t));
    return groups;
}

DB_SystemGroup GetSystemGroup(const std::string& GroupID) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM SystemGroups WHERE UPPER(GroupID) = UPPER(?)", {GroupID});
    if (t.RowCount() != 1) throw Exception("Could not locate a group with the given group ID");
    return readGroup(t);
}

// The id is the key and cannot be changed here: an id that differs only in case updates the
// existing group's description and keeps its stored spelling.
void StoreSystemGroup(const DB_SystemGroup& Group) {
    TSQLiteDatabase& db = GetDatabase();
    if (db.GetTableInteger("SELECT 1 FROM SystemGroups WHERE UPPER(GroupID) = UPPER(?)", {Group.GroupID}) == 1)
        db.ExecSQL("UPDATE SystemGroups SET Description = ? WHERE UPPER(GroupID) = UPPER(?)",
                   {Group.Description, Group.GroupID});
    else
        db.ExecSQL("INSERT INTO SystemGroups (GroupID, Description) VALUES (?, ?)", {Group.GroupID, Group.Description});
    RenewUsersUpdateSerial();
}

void DeleteSystemGroup(const std::string& GroupID) {
    if (SameText(GroupID, AdminsGroupID)) throw Exception("Admins group cannot be deleted");
    if (SameText(GroupID, AllUsersGroupID)) throw Exception("All Users group cannot be deleted");
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM SystemGroups WHERE UPPER(GroupID) = UPPER(?)", {GroupID});
    // Checked right after the first delete, as in DeleteUser, while the count is still that of
    // SystemGroups.
    if (db.GetLastChangedRows() != 1) throw Exception(fmt::sprintf("Group \"%s\" does not exist", GroupID));
    db.ExecSQL("DELETE FROM UserGroups WHERE UPPER(GroupID) = UPPER(?)", {GroupID});
    RemoveGroupPermissions(GroupID);
    RenewUsersUpdateSerial();
}

// Each entry has either UserID or GroupID filled and the other empty, the form StorePermission and
// RemovePermission tell the two kinds apart by. PermissionID comes back as the caller spelled it,
// not as stored.
std::vector<DB_Permission> GetPermission(const std::string& PermissionID) {
    std::vector<DB_Permission> result;
    TSQLiteTable t = GetDatabase().GetTable(
        "SELECT UserID, '' AS GroupID, Allowed FROM UserPermissions WHERE UPPER(PermissionID) = UPPER(?) "
        "UNION SELECT '' AS UserID, GroupID, Allowed FROM GroupPermissions WHERE UPPER(PermissionID) = UPPER(?)",
        {PermissionID, PermissionID});
    for (; !t.Eof(); t.Next())
        result.push_back(DB_Permission{PermissionID, t.FieldAsString("UserID"), t.FieldAsString("GroupID"),
                                       t.FieldAsBoolean("Allowed")});
    return result;
}

// The key query is used twice, first for the grants and then for the denials, hence eight
// parameters: user and Allowed for each half of each union. If one group grants Scene_3 and
// Scene_4 and another denies scene_3, only Scene_4 is left. A key granted under two spellings
// comes back once, MIN choosing the spelling.
std::vector<std::string> GetUserPermissions(const std::string& UserID) {
    std::vector<std::string> keys;
    // Keys are one key whatever their letter case: a denial of scene_3 takes Scene_3 away.
    TSQLiteTable t = GetDatabase().GetTable(
        std::string("SELECT MIN(PermissionID) AS PermissionID FROM (") + kUserKeys +
            ") WHERE UPPER(PermissionID) NOT IN (SELECT UPPER(PermissionID) FROM (" + kUserKeys +
            ")) GROUP BY UPPER(PermissionID) ORDER BY 1",
        {UserID, true, UserID, true, UserID, false, UserID, false});
    for (; !t.Eof(); t.Next()) keys.push_back(t.FieldAsString("PermissionID"));
    return keys;
}

// Adds an entry and takes none away. To turn a denial into a grant, remove the old entry first: a
// denial left in place would still win in GetUserPermissions.
void StorePermission(const DB_Permission& Permission) {
    TSQLiteDatabase& db = GetDatabase();
    if (!Permission.UserID.empty())
        db.ExecSQL("INSERT INTO UserPermissions (PermissionID, UserID, Allowed) VALUES (?, ?, ?)",
                   {Permission.PermissionID, Permission.UserID, Permission.Allowed});
    else
        db.ExecSQL("INSERT INTO GroupPermissions (PermissionID, GroupID, Allowed) VALUES (?, ?, ?)",
                   {Permission.PermissionID, Permission.GroupID, Permission.Allowed});
    RenewUsersUpdateSerial();
}

// Allowed plays no part in the match, so the grant and the denial of that user or group both go.
void RemovePermission(const DB_Permission& Permission) {
    TSQLiteDatabase& db = GetDatabase();
    if (!Permission.UserID.empty())
        db.ExecSQL("DELETE FROM UserPermissions WHERE UPPER(PermissionID) = UPPER(?) AND UPPER(UserID) = UPPER(?)",
                   {Permission.PermissionID, Permission.UserID});
    else
        db.ExecSQL("DELETE FROM GroupPermissions WHERE UPPER(PermissionID) = UPPER(?) AND UPPER(GroupID) = UPPER(?)",
                   {Permission.PermissionID, Permission.GroupID});
    RenewUsersUpdateSerial();
}

void RemoveMacroPermissions(int32_t MacroID) {
    removeKey(MacroPermissionID(MacroID));
    RenewUsersUpdateSerial();
}

void RemoveScenePermissions(int32_t SceneID) {
    removeKey(ScenePermissionID(SceneID));
    RenewUsersUpdateSerial();
}

// Removes both keys whatever the endpoint's type. The endpoint itself is not read, so this works
// after its record is gone.
void RemoveEndpointPermissions(int32_t EndpointID) {
    removeKey(EndpointReadPermissionID(EndpointID));
    removeKey(EndpointWritePermissionID(EndpointID));
    RenewUsersUpdateSerial();
}

void RemovePlanPermissions(int32_t PlanID) {
    removeKey(PlanPermissionID(PlanID));
    RenewUsersUpdateSerial();
}

void RemoveUserPermissions(const std::string& UserID) {
    GetDatabase().ExecSQL("DELETE FROM UserPermissions WHERE UPPER(UserID) = UPPER(?)", {UserID});
    RenewUsersUpdateSerial();
}

void RemoveGroupPermissions(const std::string& GroupID) {
    GetDatabase().ExecSQL("DELETE FROM GroupPermissions WHERE UPPER(GroupID) = UPPER(?)", {GroupID});
    RenewUsersUpdateSerial();
}

void GrantDefaultMacroPermissions(int32_t MacroID) { grantDefault({MacroPermissionID(MacroID)}); }
void GrantDefaultScenePermissions(int32_t SceneID) { grantDefault({ScenePermissionID(SceneID)}); }
void GrantDefaultPlanPermissions(int32_t PlanID) { grantDefault({PlanPermissionID(PlanID)}); }

// The type is read through GetEndpoint, so the endpoint has to be stored before this is called.
void GrantDefaultEndpointPermissions(int32_t EndpointID) {
    DB_Endpoint endpoint = GetEndpoint(EndpointID);
    std::vector<std::string> keys = {EndpointReadPermissionID(EndpointID)};
    if (IsOperableEndpointType(endpoint.EndpointType)) keys.push_back(EndpointWritePermissionID(EndpointID));
    grantDefault(keys);
}

int32_t GetUserDefaultPlan(const std::string& UserID) {
    TSQLiteDatabase& db = GetDatabase();
    auto defaultPlan = int32_t(db.GetTableInteger("SELECT PlanID FROM Plans WHERE [Default] > 0"));
    auto own = int32_t(
        db.GetTableInteger("SELECT DefaultPlanID FROM SystemUsers WHERE UPPER(UserID) = UPPER(?)", {UserID}));
    // Permissions do not count here: with own 0 and default plan 2 the result is 2, even if no key
    // for plan 2 was granted.
    if (!ReadAdvancedUserManagement() || SameText(UserID, AdminUserID)) return own > 0 ? own : defaultPlan;
    std::vector<std::string> keys = GetUserPermissions(UserID);
    auto permitted = [&](int32_t planID) { return StringArrayContainsText(keys, PlanPermissionID(planID)); };
    // From here a plan needs its key. With own 5, default 2 and a key for plan 7 only, both tests
    // fail and the loop below returns 7.
    if (own > 0 && permitted(own)) return own;
    if (permitted(defaultPlan)) return defaultPlan;
    // The query sets no order, so which of several permitted plans comes first is not fixed.
    for (TSQLiteTable t = db.GetTable("SELECT PlanID FROM Plans"); !t.Eof(); t.Next()) {
        auto planID = int32_t(t.FieldAsInteger("PlanID"));
        if (permitted(planID)) return planID;
    }
    // 0 means that the user may see none of the plans.
    return 0;
}

void RaiseMethodDeprecated() { throw Exception("This method is deprecated"); }

}  // namespace nc::data
