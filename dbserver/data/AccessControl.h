#pragma once
// Access control of door locks: the users (optionally linked to a system user), their weekly slots per
// lock, the queue of changes still to be written into the locks, and the log of lock transactions.
// What the rest of the data layer asks of it goes through IAccessControlRoutines, for which tests give
// the data layer (DataLayer.h) a recording fake.
//
// A PIN code is a secret: it is stored and handed to the lock-updating side through
// GetAccessControlUsers, and never written to a log.
#include <cstdint>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

class IAccessControlRoutines {
public:
    virtual ~IAccessControlRoutines() = default;
    // Queues every access-control user and every slot of the lock endpoint again.
    virtual void QueueAccessControlUpdates(int32_t EndpointID) = 0;
};

// The data layer's routines.
IAccessControlRoutines& AccessControlRoutines();

namespace data {

class TBuiltInAccessControlRoutines final : public IAccessControlRoutines {
public:
    void QueueAccessControlUpdates(int32_t EndpointID) override;
};

// By UserID; a user linked to a system user with a full name shows that name.
std::vector<DB_AccessControlUser> GetAccessControlUsers();
// Raises "User ID does not exist".
DB_AccessControlUser GetAccessControlUser(int32_t UserID);
// Inserts or updates the user under its own UserID and returns it; a new user, or a changed PIN code
// or Enabled, is queued for the locks it has enabled slots on.
int32_t StoreAccessControlUser(const DB_AccessControlUser& User);
// Removes the user's slots and the user; the locks that held the user get its delete entries.
void DeleteAccessControlUser(int32_t UserID);

// Raises "Invalid Slot ID".
DB_AccessControlSlot GetAccessControlSlot(int32_t SlotID);
std::vector<DB_AccessControlSlot> GetAccessControlSlots();
// A new slot takes the user's lowest free slot number on that lock (1 to 255); returns the SlotID.
int32_t StoreAccessControlSlot(const DB_AccessControlSlot& Slot);
void DeleteAccessControlSlot(int32_t SlotID);

std::vector<DB_AccessControlUpdate> GetAccessControlUpdates();
void DeleteAccessControlUpdate(int32_t QueueID);
// Rebuilds the queue of one lock: every user and every slot on it.
void QueueAccessControlUpdates(int32_t EndpointID);

// Stores the transaction, sets the lock's state value (1 locked, 2 unlocked) and fires its door-lock
// triggers; returns the AccessControlID.
int32_t StoreAccessControlTransaction(const DB_AccessControlTransaction& Transaction);
std::vector<DB_AccessControlTransaction> GetAccessControlTransactions(int32_t StartID, int32_t Count);

}  // namespace data
}  // namespace nc
