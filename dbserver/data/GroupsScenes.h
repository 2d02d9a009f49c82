#pragma once
// Groups (named, ordered collections of endpoints, scenes and macros) and scenes (named sets of
// endpoint states). The groups are cached until a change invalidates them, the scenes on their update
// serial (TDataCache: reads on other threads, the mobile API's among them, get immutable snapshots).
#include <cstdint>
#include <memory>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

namespace data {

// Forgets the cached groups, so the next read loads them again (after an endpoint, a scene or a
// macro that groups may hold was deleted); reads on other threads once the change has committed.
// Main loop.
void InvalidateGroupCache();

// Ordered by name, each with its items in order. Any thread: off the main loop a missing snapshot
// is loaded in a read of the calling thread.
std::shared_ptr<const std::vector<DB_Group>> GroupsSnapshot();
std::vector<DB_Group> GetGroups();
// Raises "Group ID "%d" does not exist".
DB_Group GetGroup(int32_t GroupID);
// Inserts (GroupID 0) or renames the group and replaces its items; returns the GroupID.
int32_t StoreGroup(const DB_Group& Group);
void DeleteGroup(int32_t GroupID);
// The endpoint items of the group, in item order; raises for a missing endpoint.
std::vector<DB_Endpoint> GetEndpointsInGroup(int32_t GroupID);

// Ordered by name.
std::vector<DB_Scene> GetScenes();
// Raises "Could not find a scene with the specified ID".
DB_Scene GetScene(int32_t SceneID);
// Inserts (SceneID 0) or updates the scene and replaces its endpoint states; returns the SceneID.
int32_t StoreScene(const DB_Scene& Scene);
// Removes the scene, its permissions, endpoint states, plan buttons that run it and its group items.
void DeleteScene(int32_t SceneID);

}  // namespace data
}  // namespace nc
