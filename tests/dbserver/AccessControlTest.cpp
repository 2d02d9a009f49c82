// Access control: users, slots, the queue of lock updates with its clean-up, transactions.
#include <gtest/gtest.h>

#include "DataLayerFixture.h"
#include "dbserver/data/AccessControl.h"
#include "dbserver/data/EndpointValues.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

// Runs the access control calls of the data layer against a test database and checks the stored
// rows, the errors raised and the trigger calls. The fixture makes one door lock, and the helpers
// add users and slots to it. Slot and user changes leave entries in a queue of lock updates, which
// the tests read back as sorted text lines. Tests that look at one later change empty the queue
// first, so that only its entries remain.
constexpr int32_t kDoorLock = 19;

class AccessControlTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        useFakes();
        lock_ = addEndpoint(addDevice(), kDoorLock, 0, "1", "Front door");
    }

    // The defaults give a user a PIN and no linked system user; the name follows from the ID, so
    // user 5 is called "user 5".
    static void addUser(int32_t id, const std::string& pin = "1234", const std::string& systemUser = "") {
        data::StoreAccessControlUser(DB_AccessControlUser{id, "user " + std::to_string(id), systemUser, pin, true});
    }
    // Passes zero for both the slot ID and the user slot, so the store assigns them. The result is
    // the slot ID, not the number within the user; an endpoint of 0 means lock_.
    int32_t addSlot(int32_t user, int32_t endpoint = 0) {
        return data::StoreAccessControlSlot(
            DB_AccessControlSlot{0, endpoint ? endpoint : lock_, 0, user, 127, DB_Time{8, 30, 0, 0}, 60, true});
    }
    // The queue as "endpoint/user/slot/status" lines, in queue order.
    static std::vector<std::string> queue() {
        std::vector<std::string> rows;
        for (const auto& u : data::GetAccessControlUpdates())
            rows.push_back(fmt::format("{}/{}/{}/{}", u.EndpointID, u.UserID, u.UserSlotID,
                                       u.Status == AccessControlRecordStatus::asrUpdate ? "update" : "delete"));
        // Sorted as text, so the comparisons don't depend on the order of the rows: for one user
        // slot "delete" comes before "update".
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The expected queue line for the fixture's lock. Slot 0 marks the entry of the user itself, a
    // higher number one of the user's slots.
    std::string row(int32_t user, int32_t slot, const char* status) const {
        return fmt::format("{}/{}/{}/{}", lock_, user, slot, status);
    }

    int32_t lock_ = 0;
};

// The three slots get 1, 2 and 3. Deleting the second frees 2, so the fourth gets 2 and not 4.
TEST_F(AccessControlTest, ANewSlotTakesTheLowestFreeUserSlot) {
    addUser(5);
    int32_t first = addSlot(5);
    int32_t second = addSlot(5);
    int32_t third = addSlot(5);
    data::DeleteAccessControlSlot(second);
    int32_t fourth = addSlot(5);
    EXPECT_EQ(data::GetAccessControlSlot(first).UserSlotID, 1);
    EXPECT_EQ(data::GetAccessControlSlot(third).UserSlotID, 3);
    EXPECT_EQ(data::GetAccessControlSlot(fourth).UserSlotID, 2);
    // Another user's numbers are counted apart.
    addUser(6);
    EXPECT_EQ(data::GetAccessControlSlot(addSlot(6)).UserSlotID, 1);

    DB_AccessControlSlot stored = data::GetAccessControlSlot(first);
    // The slot was passed with user slot 0 and reads back with 1, the number the store gave it.
    EXPECT_EQ(stored, (DB_AccessControlSlot{first, lock_, 1, 5, 127, DB_Time{8, 30, 0, 0}, 60, true}));
    stored.WeekDays = 65;
    // The last field is a fraction of a second that isn't kept: 999 reads back as 0.
    stored.StartTime = DB_Time{22, 15, 30, 999};
    stored.UserSlotID = 9;  // kept as stored
    data::StoreAccessControlSlot(stored);
    EXPECT_EQ(data::GetAccessControlSlot(first), (DB_AccessControlSlot{first, lock_, 1, 5, 65, DB_Time{22, 15, 30, 0}, 60, true}));
    EXPECT_EQ(raised([] { data::GetAccessControlSlot(999); }), "Invalid Slot ID");
    EXPECT_EQ(raised([] { data::DeleteAccessControlSlot(999); }), "Invalid Slot ID");
}

// Queueing the same lock again adds no duplicates: after two more calls there is still one row for
// the user and one for slot 1.
TEST_F(AccessControlTest, TheQueueKeepsOneUserRowAndOnlySlotOne) {
    addUser(5);
    addSlot(5);
    addSlot(5);  // user slot 2: its entry is cleaned away
    EXPECT_EQ(queue(), (std::vector<std::string>{row(5, 0, "update"), row(5, 1, "update")}));
    data::QueueAccessControlUpdates(lock_);
    data::QueueAccessControlUpdates(lock_);
    EXPECT_EQ(queue(), (std::vector<std::string>{row(5, 0, "update"), row(5, 1, "update")}));
    for (const auto& u : data::GetAccessControlUpdates()) data::DeleteAccessControlUpdate(u.QueueID);
    EXPECT_TRUE(queue().empty());
}

TEST_F(AccessControlTest, RequeueingALockQueuesItsSlotsByUserSlot) {
    addUser(5);
    // Inserted by SQL, past the store call, so only the requeue below can queue it. Slot ID 7
    // differs from user slot 1 to show which of the two the queue carries.
    db().ExecSQL("INSERT INTO AccessControlSlots (SlotID, EndpointID, UserID, UserSlotID, WeekDays, StartTime, Duration, "
                 "Enabled) VALUES (7, ?, 5, 1, 127, '1899-12-30 08:00:00', 30, 1)",
                 {lock_});
    data::QueueAccessControlUpdates(lock_);
    EXPECT_EQ(queue(), (std::vector<std::string>{row(5, 0, "update"), row(5, 1, "update")}));
}

// A new name queues nothing, while a new PIN queues the user's entry alone, without the slot.
TEST_F(AccessControlTest, UserChangesQueueOnlyWhatTheLockHolds) {
    addUser(5, "1234");
    addSlot(5);
    // The user also has a slot on a lock of a virtual device, which must get no entry when the PIN
    // changes.
    int32_t virtualLock = addEndpoint(addDevice(100, "VIRTUAL", "V1"), kDoorLock, 0, "1", "Virtual door");
    addSlot(5, virtualLock);
    // Drops what adding the slots queued, so that the checks below see only the user changes.
    for (const auto& u : data::GetAccessControlUpdates()) data::DeleteAccessControlUpdate(u.QueueID);

    data::StoreAccessControlUser(DB_AccessControlUser{5, "new name", "", "1234", true});
    EXPECT_TRUE(queue().empty());
    data::StoreAccessControlUser(DB_AccessControlUser{5, "new name", "", "9999", true});
    EXPECT_EQ(queue(), std::vector<std::string>{row(5, 0, "update")});  // not the virtual lock
    EXPECT_EQ(data::GetAccessControlUser(5), (DB_AccessControlUser{5, "new name", "", "9999", true}));
    EXPECT_EQ(raised([] { data::GetAccessControlUser(77); }), "User ID does not exist");
}

TEST_F(AccessControlTest, ALinkedSystemUserLendsItsFullName) {
    db().ExecSQL("INSERT INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES ('ann', 'Ann Smith', '', 0)");
    // This system user has an empty full name, so the linked access control user must keep its own
    // name.
    db().ExecSQL("INSERT INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES ('bob', '', '', 0)");
    addUser(1, "1", "ann");
    addUser(2, "2", "bob");
    addUser(3, "3");
    std::vector<DB_AccessControlUser> users = data::GetAccessControlUsers();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].UserName, "Ann Smith");
    EXPECT_EQ(users[1].UserName, "user 2");
    EXPECT_EQ(users[2].UserName, "user 3");
    // Only the name is borrowed from the system user; the PIN stays the access control user's own.
    EXPECT_EQ(users[0].PINCode, "1");
}

TEST_F(AccessControlTest, ADeletedUserLeavesDeleteEntriesOnly) {
    addUser(5);
    addSlot(5);
    addUser(6);
    addSlot(6);
    // Without this, the update entries from adding the slots would still be there, and their
    // removal couldn't be told from a delete that queued nothing.
    for (const auto& u : data::GetAccessControlUpdates()) data::DeleteAccessControlUpdate(u.QueueID);
    data::DeleteAccessControlUser(5);
    // The lock is told to forget the user and its slot; no update of the gone user stays.
    EXPECT_EQ(queue(), (std::vector<std::string>{row(5, 0, "delete"), row(5, 1, "delete")}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM AccessControlSlots WHERE UserID = 5"), 0);
    EXPECT_EQ(raised([] { data::DeleteAccessControlUser(5); }), "User ID does not exist");
    // A later clean-up keeps them.
    data::StoreAccessControlSlot(data::GetAccessControlSlots().back());
    // Storing the one slot left, that of user 6, queues that user again. The delete entries of
    // user 5 must outlive this although the user no longer exists, or the lock would keep the PIN.
    EXPECT_EQ(queue(), (std::vector<std::string>{row(5, 0, "delete"), row(5, 1, "delete"), row(6, 0, "update"),
                                                 row(6, 1, "update")}));
}

TEST_F(AccessControlTest, TransactionsSetTheLockStateAndFireItsTriggers) {
    addUser(5);
    // The times lie an hour apart (1.0 / 24 of a day), so swapping them would show in the
    // LocalDateTime check. The name "ignored" must not come back either: reads take it from the
    // user.
    auto store = [&](AccessControlAccessType type, int32_t user) {
        return data::StoreAccessControlTransaction(DB_AccessControlTransaction{
            0, lock_, type, AccessControlAccessSubtype::acsKeypad, user, "ignored",
            DateTimeToDBDateTime(now_), DateTimeToDBDateTime(TDateTime(now_.Value - 1.0 / 24))});
    };
    int32_t opened = store(AccessControlAccessType::actOpenEntry, 5);
    EXPECT_EQ(data::GetEndpointValueInteger(lock_, EndpointValueType::evtDoorLockState), 2);
    int32_t closed = store(AccessControlAccessType::actClose, 0);
    EXPECT_EQ(data::GetEndpointValueInteger(lock_, EndpointValueType::evtDoorLockState), 1);
    // An exit opens the lock as an entry does: the state goes 2, 1, 2 over the three transactions.
    store(AccessControlAccessType::actOpenExit, 0);
    EXPECT_EQ(data::GetEndpointValueInteger(lock_, EndpointValueType::evtDoorLockState), 2);
    std::vector<std::string> calls;
    for (auto& c : log_.take())
        if (c.rfind("DoorLock", 0) == 0) calls.push_back(c);
    EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("DoorLock {} unlocked 5", lock_),
                                               fmt::format("DoorLock {} locked 0", lock_),
                                               fmt::format("DoorLock {} unlocked 0", lock_)}));

    // Reads from the ID of the first transaction on, at most two rows, so the third one is left
    // out.
    std::vector<DB_AccessControlTransaction> list = data::GetAccessControlTransactions(opened, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].UserName, "user 5");
    EXPECT_EQ(list[0].LocalDateTime, DateTimeToDBDateTime(now_));
    EXPECT_EQ(list[1].AccessControlID, closed);
    // User 0 means that no user is known, which gives an empty name and no error, unlike the
    // unknown user 77 below.
    EXPECT_EQ(list[1].UserName, "");
    EXPECT_EQ(raised([&] { store(AccessControlAccessType::actClose, 77); }), "User ID does not exist");
}

}  // namespace
}  // namespace nc::test
