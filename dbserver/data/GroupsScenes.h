#pragma once
// Groups and scenes, as far as the rest of the data layer needs them yet.
namespace nc {

// Forgets the cached groups, so the next read loads them again (after an endpoint, a scene or a
// macro that groups may hold was deleted).
void InvalidateGroupCache();

}  // namespace nc
