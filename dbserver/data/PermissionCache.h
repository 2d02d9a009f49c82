#pragma once
// What each user may see and operate, for the mobile API's request threads. The cache reads users,
// their permissions and the authentication settings through a source of its own and reloads them
// when the users serial has moved.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SnapshotCache.h"
#include "model/generated/Records.h"

namespace nc {

enum class TEndpointPermission { epNone, epView, epOperate };

// The three calls the cache needs of the data service.
class IPermissionSource {
public:
    virtual ~IPermissionSource() = default;
    virtual Setup_AuthenticationSettings GetAuthenticationSettings() = 0;
    virtual std::vector<DB_SystemUser> GetUsers() = 0;
    virtual std::vector<std::string> GetUserPermissions(const std::string& UserID) = 0;
};

// The data layer's own routines, each run on the main loop's thread as they are, elsewhere in a
// read of the calling thread (ReadTransactions.h).
std::unique_ptr<IPermissionSource> CreateDataLayerPermissionSource();

// What the cache holds at one moment. Never changed once published: readers keep the one they got.
struct TPermissionSnapshot {
    int32_t UsersSerial = 0;
    Setup_AuthenticationSettings Settings;
    bool FullPermission = false;
    std::vector<DB_SystemUser> Users;  // with their stored password hashes
    struct TUserPermissions {
        std::string UserName;
        std::vector<std::string> Permissions;
    };
    std::vector<TUserPermissions> UserPermissions;

    // The stored user whose id equals userName without regard to case; nullptr when none.
    const DB_SystemUser* FindUser(const std::string& userName) const;
    bool HasPermission(const std::string& UserName, const std::string& PermissionID) const;
};

// Readers take the published snapshot without a lock (TSnapshotCache). When the users serial has
// moved, or after Invalidate, the reader that notices builds a new one through the source in one read
// of its own thread while holding no lock, and publishes it; a failing source raises, and the next
// reader tries again. The main loop's own thread may ask at any time.
class TPermissionCache {
public:
    // Without a source: CreateDataLayerPermissionSource().
    explicit TPermissionCache(std::unique_ptr<IPermissionSource> source = nullptr);

    // The data service's own in-process interface, once it exists, takes the place of the default.
    void SetSource(std::unique_ptr<IPermissionSource> source);

    bool GetPlanPermission(const std::string& UserName, int32_t PlanID);
    bool GetScenePermission(const std::string& UserName, int32_t SceneID);
    bool GetMacroPermission(const std::string& UserName, int32_t MacroID);
    TEndpointPermission GetEndpointPermission(const std::string& UserName, int32_t EndpointID);
    // True with authentication or advanced user management off, for "Admin", and for a key the user
    // holds (both compared without regard to case). A failing source raises, and the next check loads
    // again.
    bool HasPermission(const std::string& UserName, const std::string& PermissionID);
    // Loads again when the users serial moved since the last load.
    void Refresh();
    // The current snapshot, loaded first when the users serial moved.
    std::shared_ptr<const TPermissionSnapshot> Snapshot();
    // Drops the snapshot: the next reader loads (a writer of this process changed what it holds).
    void Invalidate();

private:
    TPermissionSnapshot load(int32_t serial);

    std::atomic<std::shared_ptr<IPermissionSource>> FDBServer;
    TSnapshotCache<TPermissionSnapshot> snapshots_;
};

// The process's one cache, created on first use.
TPermissionCache& PermissionCache();

}  // namespace nc
