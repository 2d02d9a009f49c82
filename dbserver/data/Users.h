#pragma once
// System users, their groups and the permission keys granted or denied to either. User and group ids
// compare without regard to case everywhere. Every change renews the users serial.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

// The built-in users and groups; "AllUsers" always holds every user.
inline constexpr const char* AdminUserID = "admin";
inline constexpr const char* AnonymousUserID = "Anonymous";
inline constexpr const char* AdminsGroupID = "Admins";
inline constexpr const char* AllUsersGroupID = "AllUsers";

namespace data {

// Ordered by id. The built-in admin reads as "Admin"; the two built-in users show fixed full names.
std::vector<DB_SystemUser> GetUsers();
// Raises "Could not locate a user with the given user ID".
DB_SystemUser GetUser(const std::string& UserID);
// Inserts or updates the user and replaces its group memberships. Password is the hash, as the client
// sends it; an empty one keeps the stored hash of an existing user.
void StoreUser(const DB_SystemUser& User);
void RebuildAllUsersGroup();
// Raises for the built-in users and for an unknown one; removes memberships and permissions.
void DeleteUser(const std::string& UserID);

std::vector<DB_SystemGroup> GetSystemGroups();
// Raises "Could not locate a group with the given group ID".
DB_SystemGroup GetSystemGroup(const std::string& GroupID);
void StoreSystemGroup(const DB_SystemGroup& Group);
// Raises for the built-in groups and for an unknown one; removes memberships and permissions.
void DeleteSystemGroup(const std::string& GroupID);

// Every user and group entry of the key.
std::vector<DB_Permission> GetPermission(const std::string& PermissionID);
// The keys granted to the user or any of its groups, without every key denied to either: a denial
// always wins. Sorted.
std::vector<std::string> GetUserPermissions(const std::string& UserID);
// A user entry when UserID is set, else a group entry.
void StorePermission(const DB_Permission& Permission);
void RemovePermission(const DB_Permission& Permission);

// Clean-up after an object is deleted: every user and group entry of its key(s).
void RemoveMacroPermissions(int32_t MacroID);
void RemoveScenePermissions(int32_t SceneID);
void RemoveEndpointPermissions(int32_t EndpointID);
void RemovePlanPermissions(int32_t PlanID);
void RemoveUserPermissions(const std::string& UserID);
void RemoveGroupPermissions(const std::string& GroupID);

// Grants for a new object: to "Admins", and to "AllUsers" too when [Authentication]
// DefaultSecurityPolicy allows. An endpoint gets its view key, and its operate key when its type takes
// commands.
void GrantDefaultMacroPermissions(int32_t MacroID);
void GrantDefaultScenePermissions(int32_t SceneID);
void GrantDefaultPlanPermissions(int32_t PlanID);
void GrantDefaultEndpointPermissions(int32_t EndpointID);

// The plan the user sees first: its own, else the default plan, within what it may see when advanced
// user management is on.
int32_t GetUserDefaultPlan(const std::string& UserID);

[[noreturn]] void RaiseMethodDeprecated();

}  // namespace data
}  // namespace nc
