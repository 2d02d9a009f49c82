#pragma once
// What the data layer asks of access control: rebuilding a door lock's queue of updates. Tests put a
// recording fake in its place.
#include <cstdint>

namespace nc {

class IAccessControlRoutines {
public:
    virtual ~IAccessControlRoutines() = default;
    // Queues every access-control user and every slot of the lock endpoint again.
    virtual void QueueAccessControlUpdates(int32_t EndpointID) = 0;
};

IAccessControlRoutines& AccessControlRoutines();
// Tests replace the routines; nullptr restores the built-in ones.
void SetAccessControlRoutines(IAccessControlRoutines* routines);

}  // namespace nc
