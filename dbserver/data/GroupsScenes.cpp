/*
 * Reads and writes two kinds of named collections, each a parent row with child rows that a store
 * deletes and inserts afresh. Both lists are served from caches held as parts of the data layer,
 * but they go stale differently: scenes reload when their update serial moves, groups only after
 * InvalidateGroupCache. A change here must therefore end by renewing the serial or dropping the
 * cache, or readers keep the old rows. The functions run their statements one by one, so undoing
 * the earlier ones after an error is left to a transaction of the caller.
 */
#include "dbserver/data/GroupsScenes.h"

#include <fmt/printf.h>

#include "dbserver/data/Database.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/Users.h"
#include "foundation/SnapshotCache.h"
#include "foundation/UpdateSerials.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

// Two queries serve all groups: the items come sorted by "Order" across the groups, and appending
// each to its own group keeps that order there. A group without items stays in the list; an item
// whose group is missing is dropped.
std::vector<DB_Group> loadGroups() {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_Group> groups;
    for (TSQLiteTable t = db.GetTable("SELECT * FROM Groups ORDER BY GroupName"); !t.Eof(); t.Next()) {
        DB_Group g;
        g.GroupID = int32_t(t.FieldAsInteger("GroupID"));
        g.Description = t.FieldAsString("GroupName");
        groups.push_back(std::move(g));
    }
    for (TSQLiteTable t = db.GetTable("SELECT * FROM GroupItems ORDER BY \"Order\""); !t.Eof(); t.Next()) {
        auto groupID = int32_t(t.FieldAsInteger("GroupID"));
        for (auto& g : groups)
            if (g.GroupID == groupID)
                g.Items.push_back(DB_GroupItem{DBToGroupItemType(int32_t(t.FieldAsInteger("ItemType"))),
                                               int32_t(t.FieldAsInteger("ItemID"))});
    }
    return groups;
}

// Group items can be endpoints, macros or scenes, so a group change moves all three serials; the
// scenes serial also makes the cached scenes reload.
void renewGroupListSerials() {
    RenewEndpointsUpdateSerial();
    RenewMacrosUpdateSerial();
    RenewScenesUpdateSerial();
}

// Runs a further query for each scene to fetch its endpoint states. The join with Endpoints
// supplies name and type and leaves out states whose endpoint row no longer exists.
DB_Scene readScene(TSQLiteDatabase& db, const TSQLiteTable& row) {
    DB_Scene s;
    s.SceneID = int32_t(row.FieldAsInteger("SceneID"));
    s.ScriptObjectID = row.FieldAsString("ObjectID");
    s.Description = row.FieldAsString("SceneName");
    // The low byte of the ID, taken unsigned so that it stays within 0 to 255: scene 300 gets 300
    // - 256 = 44.
    s.NidoraAddress = int32_t(uint32_t(s.SceneID) % 256);
    s.Enabled = row.FieldAsBoolean("Enabled");
    TSQLiteTable e = db.GetTable(
        "SELECT SceneEndpoints.*, EndpointName, EndpointType FROM SceneEndpoints, Endpoints "
        "WHERE SceneEndpoints.SceneID = ? AND Endpoints.EndpointID = SceneEndpoints.EndpointID",
        {s.SceneID});
    for (; !e.Eof(); e.Next()) {
        DB_Scene_Endpoint se;
        se.EndpointID = int32_t(e.FieldAsInteger("EndpointID"));
        se.EndpointDescription = e.FieldAsString("EndpointName");
        se.EndpointType = int32_t(e.FieldAsInteger("EndpointType"));
        se.On_ = e.FieldAsBoolean("On");
        se.DimOrPosition = int32_t(e.FieldAsInteger("DimValue"));
        se.Hue = int32_t(e.FieldAsInteger("Hue"));
        se.Saturation = int32_t(e.FieldAsInteger("Saturation"));
        se.HueDelay = int32_t(e.FieldAsInteger("HueDelay"));
        s.Endpoints.push_back(std::move(se));
    }
    return s;
}

std::vector<DB_Scene> loadScenes() {
    TSQLiteDatabase& db = GetDatabase();
    std::vector<DB_Scene> scenes;
    for (TSQLiteTable t = db.GetTable("SELECT * FROM Scenes ORDER BY SceneName"); !t.Eof(); t.Next())
        scenes.push_back(readScene(db, t));
    return scenes;
}

struct TSceneRows final : data::TDataPart {
    TDataCache<DB_Scene> Rows{usScenes, loadScenes};
};

// Renewed by explicit invalidation only (the changes that touch groups call it).
struct TGroupRows final : data::TDataPart {
    TDataCache<DB_Group> Rows{std::nullopt, loadGroups};
};

TDataCache<DB_Group>& groups() { return data::DataLayer().Part<TGroupRows>().Rows; }

}  // namespace

namespace data {

void InvalidateGroupCache() { groups().Invalidate(); }

std::shared_ptr<const std::vector<DB_Group>> GroupsSnapshot() { return groups().Snapshot(); }

std::vector<DB_Group> GetGroups() { return *GroupsSnapshot(); }

DB_Group GetGroup(int32_t GroupID) {
    // Holding the snapshot keeps the rows alive during the loop, even if the cache is invalidated
    // meanwhile.
    const std::shared_ptr<const std::vector<DB_Group>> groups = GroupsSnapshot();
    for (const auto& g : *groups)
        if (g.GroupID == GroupID) return g;
    throw Exception(fmt::sprintf("Group ID \"%d\" does not exist", GroupID));
}

int32_t StoreGroup(const DB_Group& Group) {
    TSQLiteDatabase& db = GetDatabase();
    int32_t id = Group.GroupID;
    if (id != 0) {
        db.ExecSQL("UPDATE Groups SET GroupName = ? WHERE GroupID = ?", {Group.Description, id});
        // SQLite counts a matched row even when the name stays the same, so a count other than 1
        // means the ID is unknown. It has to be asked before the next statement changes the count,
        // and it stops the call before any item is deleted.
        if (db.GetLastChangedRows() != 1) throw Exception(fmt::sprintf("Group ID \"%d\" does not exist", id));
    } else {
        db.ExecSQL("INSERT INTO Groups (GroupName) VALUES (?)", {Group.Description});
        id = int32_t(db.GetLastInsertRowID());
    }
    db.ExecSQL("DELETE FROM GroupItems WHERE GroupID = ?", {id});
    // Positions are numbered afresh in the order of Group.Items, so three items get 1, 2 and 3.
    int32_t order = 1;
    for (const auto& item : Group.Items)
        db.ExecSQL("INSERT INTO GroupItems (GroupID, ItemType, ItemID, \"Order\") VALUES (?, ?, ?, ?)",
                   {id, GroupItemTypeToDB(item.ItemType), item.ItemID, order++});
    InvalidateGroupCache();
    renewGroupListSerials();
    return id;
}

// An unknown ID raises nothing here, unlike in DeleteScene: both statements match no rows, and the
// cache and serials are renewed all the same.
void DeleteGroup(int32_t GroupID) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM GroupItems WHERE GroupID = ?", {GroupID});
    db.ExecSQL("DELETE FROM Groups WHERE GroupID = ?", {GroupID});
    InvalidateGroupCache();
    renewGroupListSerials();
}

std::vector<DB_Endpoint> GetEndpointsInGroup(int32_t GroupID) {
    std::vector<DB_Endpoint> endpoints;
    // The group may come from the cache, but each endpoint is read from the database; scenes and
    // macros in the group are passed over.
    for (const auto& item : GetGroup(GroupID).Items)
        if (item.ItemType == GroupItemType::gitEndpoint) endpoints.push_back(GetEndpoint(item.ItemID));
    return endpoints;
}

std::vector<DB_Scene> GetScenes() { return DataLayer().Part<TSceneRows>().Rows.Get(); }

// Reads the rows directly instead of searching the cached list, so the result does not depend on
// the serial having moved.
DB_Scene GetScene(int32_t SceneID) {
    TSQLiteDatabase& db = GetDatabase();
    TSQLiteTable t = db.GetTable("SELECT * FROM Scenes WHERE SceneID = ?", {SceneID});
    if (t.Eof()) throw Exception("Could not find a scene with the specified ID");
    return readScene(db, t);
}

int32_t StoreScene(const DB_Scene& Scene) {
    TSQLiteDatabase& db = GetDatabase();
    const int64_t maxID = db.GetTableInteger("SELECT MAX(SceneID) FROM Scenes");
    const std::string address = fmt::sprintf("%02X", int((maxID + 1) % 256));
    int32_t id = Scene.SceneID;
    if (id != 0) {
        db.ExecSQL("UPDATE Scenes SET SceneName = ?, ObjectID = ?, Enabled = ?, SceneAddress = ? WHERE SceneID = ?",
                   {Scene.Description, Scene.ScriptObjectID, Scene.Enabled, address, id});
        if (db.GetLastChangedRows() != 1) throw Exception("Could not find a scene with the given ID");
    } else {
        db.ExecSQL("INSERT INTO Scenes (SceneName, ObjectID, Enabled, SceneAddress) VALUES (?, ?, ?, ?)",
                   {Scene.Description, Scene.ScriptObjectID, Scene.Enabled, address});
        id = int32_t(db.GetLastInsertRowID());
    }
    db.ExecSQL("DELETE FROM SceneEndpoints WHERE SceneID = ?", {id});
    for (const auto& e : Scene.Endpoints)
        db.ExecSQL("INSERT INTO SceneEndpoints (SceneID, EndpointID, \"On\", DimValue, Hue, Saturation, HueDelay) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {id, e.EndpointID, e.On_, e.DimOrPosition, e.Hue, e.Saturation, e.HueDelay});
    // Tests the caller's SceneID, since id is already filled in for a new scene by now.
    if (Scene.SceneID == 0) GrantDefaultScenePermissions(id);
    RenewScenesUpdateSerial();
    return id;
}

void DeleteScene(int32_t SceneID) {
    TSQLiteDatabase& db = GetDatabase();
    if (db.GetTableInteger("SELECT 1 FROM Scenes WHERE SceneID = ?", {SceneID}) != 1)
        throw Exception("Could not find a scene with the given ID");
    // Rows may already be gone when a later step throws, so the failure path drops the caches too
    // before passing the error on.
    try {
        RemoveScenePermissions(SceneID);
        db.ExecSQL("DELETE FROM SceneEndpoints WHERE SceneID = ?", {SceneID});
        DeletePlanObjectsOfItem(PlanObjectActionType::atRunScene, SceneID);
        db.ExecSQL("DELETE FROM Scenes WHERE SceneID = ?", {SceneID});
        // The type must match as well, because endpoint 5 and scene 5 can both be group items.
        db.ExecSQL("DELETE FROM GroupItems WHERE ItemType = ? AND ItemID = ?",
                   {GroupItemTypeToDB(GroupItemType::gitScene), SceneID});
    } catch (...) {
        InvalidateGroupCache();
        RenewScenesUpdateSerial();
        throw;
    }
    InvalidateGroupCache();
    RenewScenesUpdateSerial();
}

}  // namespace data
}  // namespace nc
