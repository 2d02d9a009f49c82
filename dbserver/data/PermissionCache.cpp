#include "dbserver/data/PermissionCache.h"

#include "dbserver/data/Users.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "model/SetupRecords.h"
#include "platform/MainLoop.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

class TDataLayerPermissionSource final : public IPermissionSource {
public:
    Setup_AuthenticationSettings GetAuthenticationSettings() override {
        return InvokeOnMainLoop([] { return ReadAuthenticationSettings(); });
    }
    std::vector<DB_SystemUser> GetUsers() override {
        return InvokeOnMainLoop([] { return nc::GetUsers(); });
    }
    std::vector<std::string> GetUserPermissions(const std::string& UserID) override {
        return InvokeOnMainLoop([&] { return nc::GetUserPermissions(UserID); });
    }
};

}  // namespace

std::unique_ptr<IPermissionSource> CreateDataLayerPermissionSource() {
    return std::make_unique<TDataLayerPermissionSource>();
}

TPermissionCache::TPermissionCache(std::unique_ptr<IPermissionSource> source)
    : FDBServer(source ? std::move(source) : CreateDataLayerPermissionSource()) {}

void TPermissionCache::SetSource(std::unique_ptr<IPermissionSource> source) {
    std::lock_guard lock(FCritSect);
    FDBServer = source ? std::move(source) : CreateDataLayerPermissionSource();
    FPermissionsUpdateSerial.reset();
}

bool TPermissionCache::GetPlanPermission(const std::string& UserName, int32_t PlanID) {
    std::lock_guard lock(FCritSect);
    return hasPermissionLocked(UserName, PlanPermissionID(PlanID));
}

bool TPermissionCache::GetScenePermission(const std::string& UserName, int32_t SceneID) {
    std::lock_guard lock(FCritSect);
    return hasPermissionLocked(UserName, ScenePermissionID(SceneID));
}

bool TPermissionCache::GetMacroPermission(const std::string& UserName, int32_t MacroID) {
    std::lock_guard lock(FCritSect);
    return hasPermissionLocked(UserName, MacroPermissionID(MacroID));
}

TEndpointPermission TPermissionCache::GetEndpointPermission(const std::string& UserName, int32_t EndpointID) {
    std::lock_guard lock(FCritSect);
    if (hasPermissionLocked(UserName, EndpointWritePermissionID(EndpointID))) return TEndpointPermission::epOperate;
    if (hasPermissionLocked(UserName, EndpointReadPermissionID(EndpointID))) return TEndpointPermission::epView;
    return TEndpointPermission::epNone;
}

bool TPermissionCache::HasPermission(const std::string& UserName, const std::string& PermissionID) {
    std::lock_guard lock(FCritSect);
    return hasPermissionLocked(UserName, PermissionID);
}

void TPermissionCache::Refresh() {
    std::lock_guard lock(FCritSect);
    refreshLocked();
}

bool TPermissionCache::hasPermissionLocked(const std::string& UserName, const std::string& PermissionID) {
    refreshLocked();
    if (FFullPermission || SameText(UserName, "Admin")) return true;
    for (const auto& user : FUserPermissions)
        if (SameText(user.UserName, UserName)) return StringArrayContainsText(user.Permissions, PermissionID);
    return false;
}

void TPermissionCache::refreshLocked() {
    int32_t serial = GetUsersUpdateSerial();
    if (FPermissionsUpdateSerial == serial) return;
    // Everything is fetched before anything is replaced: a failing call leaves the old tables and no
    // remembered serial, so the next check tries again.
    Setup_AuthenticationSettings settings = FDBServer->GetAuthenticationSettings();
    bool full = !(settings.AuthenticationEnabled && settings.AdvancedUserManagement);
    std::vector<DB_SystemUser> users;
    std::vector<TUserPermissionData> permissions;
    if (!full) {
        users = FDBServer->GetUsers();
        for (const auto& user : users)
            permissions.push_back(TUserPermissionData{user.UserID, FDBServer->GetUserPermissions(user.UserID)});
    }
    FFullPermission = full;
    FUserTable = std::move(users);
    FUserPermissions = std::move(permissions);
    FPermissionsUpdateSerial = serial;
}

// Not one of the data caches that a rollback empties: it loads only between data-service calls, so
// it never sees a transaction that is rolled back later, and the serial tells it about the rest.
TPermissionCache& PermissionCache() {
    static TPermissionCache cache;
    return cache;
}

}  // namespace nc
