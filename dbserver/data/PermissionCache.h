#pragma once
// What each user may see and operate, for the mobile API's request threads. The cache reads users,
// their permissions and the authentication settings through a source of its own and reloads them
// when the users serial has moved.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// The data layer's own routines, each run on the main loop (at once when called there), so the
// database is never touched from a request thread.
std::unique_ptr<IPermissionSource> CreateDataLayerPermissionSource();

// Calls are serialised by one lock held while the cache loads, and loading waits for the main loop:
// so the main loop's own thread must not ask while a request thread may be loading.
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

private:
    struct TUserPermissionData {
        std::string UserName;
        std::vector<std::string> Permissions;
    };

    void refreshLocked();
    bool hasPermissionLocked(const std::string& UserName, const std::string& PermissionID);

    bool FFullPermission = false;
    std::mutex FCritSect;
    std::vector<DB_SystemUser> FUserTable;
    std::optional<int32_t> FPermissionsUpdateSerial;  // none before the first load
    std::unique_ptr<IPermissionSource> FDBServer;
    std::vector<TUserPermissionData> FUserPermissions;
};

// The process's one cache, created on first use.
TPermissionCache& PermissionCache();

}  // namespace nc
