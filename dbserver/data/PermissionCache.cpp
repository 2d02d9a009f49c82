/*
 * Answers permission questions from a snapshot of settings, users and permission keys. Each check
 * takes the current snapshot, turns an object's id into a permission key where needed, and lets
 * the snapshot decide. When the users serial has moved, load() fills a new snapshot through the
 * source, which by default calls the data layer's own routines.
 */
#include "dbserver/data/PermissionCache.h"

#include "dbserver/data/ReadTransactions.h"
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
    Setup_AuthenticationSettings GetAuthenticationSettings() override { return ReadAuthenticationSettings(); }
    std::vector<DB_SystemUser> GetUsers() override {
        return ReadFromAnyThread([] { return data::GetUsers(); });
    }
    std::vector<std::string> GetUserPermissions(const std::string& UserID) override {
        return ReadFromAnyThread([&] { return data::GetUserPermissions(UserID); });
    }
};

}  // namespace

std::unique_ptr<IPermissionSource> CreateDataLayerPermissionSource() {
    return std::make_unique<TDataLayerPermissionSource>();
}

// The pointer leads into this snapshot's Users, so the caller must hold the shared pointer to the
// snapshot for as long as it uses the user.
const DB_SystemUser* TPermissionSnapshot::FindUser(const std::string& userName) const {
    for (const auto& user : Users)
        if (SameText(user.UserID, userName)) return &user;
    return nullptr;
}

bool TPermissionSnapshot::HasPermission(const std::string& UserName, const std::string& PermissionID) const {
    // Must come before the search: with FullPermission set, load() leaves UserPermissions empty.
    // "Admin" passes even without a stored user of that name.
    if (FullPermission || SameText(UserName, "Admin")) return true;
    // The first entry with a matching name decides; a name without an entry is refused.
    for (const auto& user : UserPermissions)
        if (SameText(user.UserName, UserName)) return StringArrayContainsText(user.Permissions, PermissionID);
    return false;
}

TPermissionCache::TPermissionCache(std::unique_ptr<IPermissionSource> source)
    : FDBServer(std::shared_ptr<IPermissionSource>(source ? std::move(source) : CreateDataLayerPermissionSource())),
      snapshots_([this](int32_t serial) { return load(serial); }, GetUsersUpdateSerial, {},
                 [] { return !ReadSnapshotPinned(); }) {}

void TPermissionCache::SetSource(std::unique_ptr<IPermissionSource> source) {
    // The new source goes in before Invalidate. The other way round, a reader in between could
    // load from the old source and keep that result under an unchanged serial.
    FDBServer.store(std::shared_ptr<IPermissionSource>(source ? std::move(source) : CreateDataLayerPermissionSource()));
    Invalidate();
}

void TPermissionCache::Invalidate() { snapshots_.Invalidate(); }

std::shared_ptr<const TPermissionSnapshot> TPermissionCache::Snapshot() { return snapshots_.Get(); }

TPermissionSnapshot TPermissionCache::load(int32_t serial) {
    // This copy of the shared pointer keeps the source alive to the end of the load, even if
    // SetSource replaces it meanwhile.
    std::shared_ptr<IPermissionSource> source = FDBServer.load();
    TPermissionSnapshot next;
    next.UsersSerial = serial;
    // One read for the whole load (the source's calls join it), never a wait for the main loop.
    ReadFromAnyThread([&] {
        next.Settings = source->GetAuthenticationSettings();
        // Authentication on but advanced user management off still gives full permission; the keys
        // are then not read at all.
        next.FullPermission = !(next.Settings.AuthenticationEnabled && next.Settings.AdvancedUserManagement);
        next.Users = source->GetUsers();
        if (!next.FullPermission)
            for (const auto& user : next.Users)
                next.UserPermissions.push_back({user.UserID, source->GetUserPermissions(user.UserID)});
    });
    return next;
}

bool TPermissionCache::GetPlanPermission(const std::string& UserName, int32_t PlanID) {
    return Snapshot()->HasPermission(UserName, PlanPermissionID(PlanID));
}

bool TPermissionCache::GetScenePermission(const std::string& UserName, int32_t SceneID) {
    return Snapshot()->HasPermission(UserName, ScenePermissionID(SceneID));
}

bool TPermissionCache::GetMacroPermission(const std::string& UserName, int32_t MacroID) {
    return Snapshot()->HasPermission(UserName, MacroPermissionID(MacroID));
}

TEndpointPermission TPermissionCache::GetEndpointPermission(const std::string& UserName, int32_t EndpointID) {
    // Both tests below use one snapshot, so a reload between them cannot mix two states.
    auto snapshot = Snapshot();
    // Write is asked first, so a user holding only the write key gets epOperate without needing
    // the read key.
    if (snapshot->HasPermission(UserName, EndpointWritePermissionID(EndpointID))) return TEndpointPermission::epOperate;
    if (snapshot->HasPermission(UserName, EndpointReadPermissionID(EndpointID))) return TEndpointPermission::epView;
    return TEndpointPermission::epNone;
}

bool TPermissionCache::HasPermission(const std::string& UserName, const std::string& PermissionID) {
    return Snapshot()->HasPermission(UserName, PermissionID);
}

void TPermissionCache::Refresh() { (void)Snapshot(); }

// Not one of the data caches that a rollback empties: it loads only between data-service calls, so
// it never sees a transaction that is rolled back later, and the serial tells it about the rest.
TPermissionCache& PermissionCache() {
    static TPermissionCache cache;
    return cache;
}

}  // namespace nc
