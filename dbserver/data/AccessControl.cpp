/*
 * Keeps the users, slots and transaction log of door locks in the SQLite database and turns
 * changes that concern a lock into rows of AccessControlQueue. The store and delete functions
 * write their own table and queue through queueUserUpdate, queueSlotUpdate or queueUserOnLocks,
 * which first remove older rows for the same target and end in cleanAccessControlQueue. A queue
 * row with a NULL UserSlotID concerns the user as a whole, any other row one slot.
 * GetAccessControlUpdates hands the rows out and DeleteAccessControlUpdate takes one away by its
 * QueueID. Lock transactions bypass the queue: they are logged, then passed on to the endpoint
 * value and the macros.
 */
#include "dbserver/data/AccessControl.h"

#include "dbserver/data/DataLayer.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Macros.h"
#include "model/RecordHelpers.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

constexpr int32_t kVirtualTechnology = 100;

int32_t statusCode(AccessControlRecordStatus status) { return AccessControlRecordStatusToDB(status); }
constexpr AccessControlRecordStatus kUpdate = AccessControlRecordStatus::asrUpdate;
constexpr AccessControlRecordStatus kDelete = AccessControlRecordStatus::asrDelete;

// Only user entries of real users and slot-1 entries stay; update entries of users that are gone go,
// their delete entries stay for the locks.
void cleanAccessControlQueue(TSQLiteDatabase& db) {
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserID IS NULL OR UserID = 0");
    // A comparison with NULL is not true in SQL, so user-level rows, whose UserSlotID is NULL,
    // survive this delete.
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserSlotID > 1");
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE Status = ? AND UserID NOT IN (SELECT UserID FROM AccessControlUsers)",
               {statusCode(kUpdate)});
}

// Replaces the user-level entry for one lock, so repeated changes leave a single row holding the
// latest status. Slot entries of the same user are untouched because of the IS NULL condition.
void queueUserUpdate(int32_t UserID, int32_t EndpointID, AccessControlRecordStatus Status) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserID = ? AND EndpointID = ? AND UserSlotID IS NULL",
               {UserID, EndpointID});
    db.ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, Status) VALUES (?, ?, ?)",
               {EndpointID, UserID, statusCode(Status)});
    cleanAccessControlQueue(db);
}

// Replaces the entry of one slot, whatever its earlier status, so a delete overrides a pending
// update and the reverse. The final cleanup also applies to the row just inserted: an entry for
// slot 2 is gone again when this returns, one for slot 1 stays.
void queueSlotUpdate(int32_t EndpointID, int32_t UserID, int32_t UserSlotID, AccessControlRecordStatus Status) {
    TSQLiteDatabase& db = GetDatabase();
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE EndpointID = ? AND UserID = ? AND UserSlotID = ?",
               {EndpointID, UserID, UserSlotID});
    db.ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, UserSlotID, Status) VALUES (?, ?, ?, ?)",
               {EndpointID, UserID, UserSlotID, statusCode(Status)});
    cleanAccessControlQueue(db);
}

// One enabled slot is enough, hence LIMIT 1; disabled slots do not count.
bool userHasEnabledSlotOnEndpoint(int32_t UserID, int32_t EndpointID) {
    return GetDatabase().GetTableInteger(
               "SELECT 1 FROM AccessControlSlots WHERE EndpointID = ? AND UserID = ? AND Enabled <> 0 LIMIT 1",
               {EndpointID, UserID}) == 1;
}

// The locks (not virtual) on which the user has an enabled slot.
std::vector<int32_t> locksOfUser(int32_t UserID) {
    std::vector<int32_t> locks;
    // Runs one slot query per endpoint that passes the technology test, so the cost grows with the
    // number of endpoints.
    for (const DB_Endpoint& e : data::GetEndpoints())
        if (e.Technology != kVirtualTechnology && userHasEnabledSlotOnEndpoint(UserID, e.EndpointID))
            locks.push_back(e.EndpointID);
    return locks;
}

// Replaces the user's user-level entries with one per lock.
void queueUserOnLocks(int32_t UserID, const std::vector<int32_t>& locks, AccessControlRecordStatus Status) {
    TSQLiteDatabase& db = GetDatabase();
    // Clears the entries for all locks, also those not in the list, so an empty list simply drops
    // what was pending. For user 7 and locks 12 and 15, exactly two user-level rows remain
    // afterwards, provided the cleanup accepts the status.
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserID = ? AND UserSlotID IS NULL", {UserID});
    for (int32_t lock : locks)
        db.ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, Status) VALUES (?, ?, ?)",
                   {lock, UserID, statusCode(Status)});
    cleanAccessControlQueue(db);
}

// The outer join keeps users without a matching system user. Callers append their own WHERE or
// ORDER BY and must qualify UserID, which exists in both tables.
const char* const kUserSelect =
    "SELECT AccessControlUsers.*, SystemUsers.FullName FROM AccessControlUsers "
    "LEFT OUTER JOIN SystemUsers ON SystemUsers.UserID = AccessControlUsers.SystemUser";

DB_AccessControlUser readUser(const TSQLiteTable& t) {
    DB_AccessControlUser u;
    u.UserID = int32_t(t.FieldAsInteger("UserID"));
    std::string fullName = t.FieldAsString("FullName");
    // The full name of the linked system user wins over the stored name; an empty one falls back
    // to UserName.
    u.UserName = fullName.empty() ? t.FieldAsString("UserName") : fullName;
    u.SystemUser = t.FieldAsString("SystemUser");
    u.PINCode = t.FieldAsString("PINCode");
    u.Enabled = t.FieldAsBoolean("Enabled");
    return u;
}

DB_AccessControlSlot readSlot(const TSQLiteTable& t) {
    DB_AccessControlSlot s;
    s.SlotID = int32_t(t.FieldAsInteger("SlotID"));
    s.EndpointID = int32_t(t.FieldAsInteger("EndpointID"));
    s.UserSlotID = int32_t(t.FieldAsInteger("UserSlotID"));
    s.UserID = int32_t(t.FieldAsInteger("UserID"));
    s.WeekDays = uint8_t(t.FieldAsInteger("WeekDays"));
    s.StartTime = DateTimeToDBTime(t.FieldAsDateTime("StartTime"));
    // The time comes from a fractional day number, where rounding can leave stray milliseconds.
    // Slots work in whole seconds, and StoreAccessControlSlot cuts the same part off when writing.
    s.StartTime.Millisecond = 0;
    s.Duration = int32_t(t.FieldAsInteger("Duration"));
    s.Enabled = t.FieldAsBoolean("Enabled");
    return s;
}

DB_AccessControlTransaction readTransaction(const TSQLiteTable& t) {
    DB_AccessControlTransaction x;
    x.AccessControlID = int32_t(t.FieldAsInteger("AccessControlID"));
    x.EndpointID = int32_t(t.FieldAsInteger("EndpointID"));
    x.AccessType = DBToAccessControlAccessType(int32_t(t.FieldAsInteger("AccessType")));
    x.AccessSubtype = DBToAccessControlAccessSubtype(int32_t(t.FieldAsInteger("AccessSubtype")));
    x.UserID = int32_t(t.FieldAsInteger("UserID"));
    x.UserName = t.FieldAsString("UserName");
    x.LocalDateTime = DateTimeToDBDateTime(t.FieldAsDateTime("LocalDateTime"));
    x.UTCDateTime = DateTimeToDBDateTime(t.FieldAsDateTime("UTCDateTime"));
    return x;
}

}  // namespace

IAccessControlRoutines& AccessControlRoutines() { return data::DataLayer().AccessControl(); }

namespace data {

std::vector<DB_AccessControlUser> GetAccessControlUsers() {
    std::vector<DB_AccessControlUser> users;
    for (TSQLiteTable t = GetDatabase().GetTable(std::string(kUserSelect) + " ORDER BY AccessControlUsers.UserID");
         !t.Eof(); t.Next())
        users.push_back(readUser(t));
    return users;
}

DB_AccessControlUser GetAccessControlUser(int32_t UserID) {
    TSQLiteTable t =
        GetDatabase().GetTable(std::string(kUserSelect) + " WHERE AccessControlUsers.UserID = ?", {UserID});
    // UserID is expected to match exactly one row; callers such as DeleteAccessControlUser rely on
    // this exception as their existence check.
    if (t.RowCount() != 1) throw Exception("User ID does not exist");
    return readUser(t);
}

int32_t StoreAccessControlUser(const DB_AccessControlUser& User) {
    TSQLiteDatabase& db = GetDatabase();
    const bool exists = db.GetTableInteger("SELECT 1 FROM AccessControlUsers WHERE UserID = ?", {User.UserID}) == 1;
    if (exists) {
        // The old PIN code and Enabled must be read before the UPDATE, otherwise the comparison
        // would see the new values and never find a change. A new name or system user alone queues
        // nothing.
        TSQLiteTable t = db.GetTable("SELECT PINCode, Enabled FROM AccessControlUsers WHERE UserID = ?", {User.UserID});
        const bool changed = t.FieldAsString("PINCode") != User.PINCode || t.FieldAsBoolean("Enabled") != User.Enabled;
        db.ExecSQL("UPDATE AccessControlUsers SET UserName = ?, SystemUser = ?, PINCode = ?, Enabled = ? WHERE UserID = ?",
                   {User.UserName, User.SystemUser, User.PINCode, User.Enabled, User.UserID});
        if (changed) queueUserOnLocks(User.UserID, locksOfUser(User.UserID), kUpdate);
    } else {
        db.ExecSQL("INSERT INTO AccessControlUsers (UserID, UserName, SystemUser, PINCode, Enabled) VALUES (?, ?, ?, ?, ?)",
                   {User.UserID, User.UserName, User.SystemUser, User.PINCode, User.Enabled});
        // Slots may already be stored under this UserID, so a new user can have locks too; without
        // any, nothing is queued.
        queueUserOnLocks(User.UserID, locksOfUser(User.UserID), kUpdate);
    }
    return User.UserID;
}

void DeleteAccessControlUser(int32_t UserID) {
    // Called only for its exception: an unknown user ends here before anything is changed.
    GetAccessControlUser(UserID);
    TSQLiteDatabase& db = GetDatabase();
    // Taken before the slots go: afterwards no slot tells which locks hold the user.
    std::vector<int32_t> locks = locksOfUser(UserID);
    // The SlotIDs are collected first, so the table is no longer being read while its rows are
    // deleted.
    std::vector<int32_t> slots;
    for (TSQLiteTable t = db.GetTable("SELECT SlotID FROM AccessControlSlots WHERE UserID = ?", {UserID}); !t.Eof();
         t.Next())
        slots.push_back(int32_t(t.FieldAsInteger("SlotID")));
    // Each call queues a delete entry for its slot, and the last slot on a lock also queues a
    // user-level update. Those updates are provisional: queueUserOnLocks below replaces them.
    for (int32_t slot : slots) DeleteAccessControlSlot(slot);
    db.ExecSQL("DELETE FROM AccessControlUsers WHERE UserID = ?", {UserID});
    // Comes last, because the calls to DeleteAccessControlSlot would otherwise overwrite these
    // delete entries with updates. The cleanup inside lets them stay although the user's row is
    // already gone.
    queueUserOnLocks(UserID, locks, kDelete);
}

DB_AccessControlSlot GetAccessControlSlot(int32_t SlotID) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM AccessControlSlots WHERE SlotID = ?", {SlotID});
    if (t.RowCount() != 1) throw Exception("Invalid Slot ID");
    return readSlot(t);
}

std::vector<DB_AccessControlSlot> GetAccessControlSlots() {
    std::vector<DB_AccessControlSlot> slots;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM AccessControlSlots"); !t.Eof(); t.Next())
        slots.push_back(readSlot(t));
    return slots;
}

// Inserts when SlotID is 0 and updates otherwise. Both ways queue the slot and then its user for
// the lock, even when the stored values did not change.
int32_t StoreAccessControlSlot(const DB_AccessControlSlot& Slot) {
    TSQLiteDatabase& db = GetDatabase();
    DB_AccessControlSlot s = Slot;
    if (s.SlotID != 0) {
        DB_AccessControlSlot stored = GetAccessControlSlot(s.SlotID);
        // Lock, user and slot number of an existing slot are fixed: whatever the caller passed in
        // them is replaced by the stored values. Moving a slot to another lock therefore takes a
        // delete and a new slot.
        s.EndpointID = stored.EndpointID;
        s.UserID = stored.UserID;
        s.UserSlotID = stored.UserSlotID;
    } else {
        s.UserSlotID = 0;
        // Tries the numbers upwards and stops at the first without a row. With 1 and 3 taken the
        // new slot gets 2, so numbers of deleted slots are used again. Any UserSlotID given by the
        // caller is ignored.
        for (int32_t n = 1; n <= 255 && s.UserSlotID == 0; ++n)
            if (db.GetTable("SELECT SlotID FROM AccessControlSlots WHERE EndpointID = ? AND UserID = ? AND UserSlotID = ?",
                            {s.EndpointID, s.UserID, n})
                    .Eof())
                s.UserSlotID = n;
        // Still 0 means that no number was free; raised before anything is written or queued.
        if (s.UserSlotID == 0) throw Exception("All 255 slots of the user on this lock are taken");
    }
    DB_Time start = s.StartTime;
    start.Millisecond = 0;
    TDateTime startTime = DBTimeToDateTime(start);
    if (s.SlotID != 0) {
        db.ExecSQL("UPDATE AccessControlSlots SET WeekDays = ?, StartTime = ?, Duration = ?, Enabled = ? WHERE SlotID = ?",
                   {int32_t(s.WeekDays), startTime, s.Duration, s.Enabled, s.SlotID});
    } else {
        db.ExecSQL("INSERT INTO AccessControlSlots (EndpointID, UserSlotID, UserID, WeekDays, StartTime, Duration, Enabled) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {s.EndpointID, s.UserSlotID, s.UserID, int32_t(s.WeekDays), startTime, s.Duration, s.Enabled});
        s.SlotID = int32_t(db.GetLastInsertRowID());
    }
    queueSlotUpdate(s.EndpointID, s.UserID, s.UserSlotID, kUpdate);
    // The user goes along with the slot, so the lock gets an entry for the user even when this is
    // the first slot there.
    queueUserUpdate(s.UserID, s.EndpointID, kUpdate);
    return s.SlotID;
}

// Queues the delete entry from the copy in s, which supplies the lock, user and slot number after
// the row is gone. An unknown SlotID raises in GetAccessControlSlot before any change.
void DeleteAccessControlSlot(int32_t SlotID) {
    DB_AccessControlSlot s = GetAccessControlSlot(SlotID);
    TSQLiteDatabase& db = GetDatabase();
    queueSlotUpdate(s.EndpointID, s.UserID, s.UserSlotID, kDelete);
    db.ExecSQL("DELETE FROM AccessControlSlots WHERE SlotID = ?", {SlotID});
    // Asked after the delete, so no row means this was the user's last slot on the lock. Disabled
    // slots count as remaining here, unlike in locksOfUser. The status is an update because the
    // user itself still exists.
    if (db.GetTable("SELECT UserID FROM AccessControlSlots WHERE EndpointID = ? AND UserID = ?", {s.EndpointID, s.UserID})
            .Eof())
        queueUserUpdate(s.UserID, s.EndpointID, kUpdate);
}

std::vector<DB_AccessControlUpdate> GetAccessControlUpdates() {
    std::vector<DB_AccessControlUpdate> updates;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM AccessControlQueue"); !t.Eof(); t.Next())
        updates.push_back(DB_AccessControlUpdate{int32_t(t.FieldAsInteger("QueueID")),
                                                 int32_t(t.FieldAsInteger("EndpointID")),
                                                 int32_t(t.FieldAsInteger("UserID")),
                                                 int32_t(t.FieldAsInteger("UserSlotID")),
                                                 DBToAccessControlRecordStatus(int32_t(t.FieldAsInteger("Status")))});
    return updates;
}

void DeleteAccessControlUpdate(int32_t QueueID) {
    GetDatabase().ExecSQL("DELETE FROM AccessControlQueue WHERE QueueID = ?", {QueueID});
}

void QueueAccessControlUpdates(int32_t EndpointID) {
    TSQLiteDatabase& db = GetDatabase();
    // Drops every pending entry of this lock, including delete entries, before the current users
    // and slots are queued.
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE EndpointID = ?", {EndpointID});
    std::vector<int32_t> users;
    for (TSQLiteTable t = db.GetTable("SELECT UserID FROM AccessControlUsers ORDER BY UserID"); !t.Eof(); t.Next())
        users.push_back(int32_t(t.FieldAsInteger("UserID")));
    // Users are queued whether or not they are enabled or have a slot on this lock, unlike in
    // StoreAccessControlUser, which goes by enabled slots.
    for (int32_t user : users) queueUserUpdate(user, EndpointID, kUpdate);
    std::vector<std::pair<int32_t, int32_t>> slots;
    for (TSQLiteTable t = db.GetTable("SELECT UserID, UserSlotID FROM AccessControlSlots WHERE EndpointID = ?", {EndpointID});
         !t.Eof(); t.Next())
        slots.emplace_back(int32_t(t.FieldAsInteger("UserID")), int32_t(t.FieldAsInteger("UserSlotID")));
    // Slots with a number above 1 leave the queue again in the cleanup, so what remains is one row
    // per user plus the slot-1 rows.
    for (auto [user, slot] : slots) queueSlotUpdate(EndpointID, user, slot, kUpdate);
}

int32_t StoreAccessControlTransaction(const DB_AccessControlTransaction& Transaction) {
    std::string userName;
    // An unknown user raises here, before the transaction is stored. The name is copied into the
    // log row, so the entry keeps it when the user is later renamed or deleted.
    if (Transaction.UserID != 0) userName = GetAccessControlUser(Transaction.UserID).UserName;
    TSQLiteDatabase& db = GetDatabase();
    // Transactions without a user store NULL for both the id and the name.
    const bool withUser = Transaction.UserID > 0;
    db.ExecSQL("INSERT INTO AccessControlTransactions (EndpointID, AccessType, AccessSubtype, UserID, UserName, "
               "LocalDateTime, UTCDateTime) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {Transaction.EndpointID, AccessControlAccessTypeToDB(Transaction.AccessType),
                AccessControlAccessSubtypeToDB(Transaction.AccessSubtype),
                withUser ? TSQLiteParam(Transaction.UserID) : TSQLiteParam::Null(),
                withUser ? TSQLiteParam(userName) : TSQLiteParam::Null(),
                DBDateTimeToDateTime(Transaction.LocalDateTime), DBDateTimeToDateTime(Transaction.UTCDateTime)});
    // Read directly after the insert, since the calls below could insert rows of their own and
    // change the last row id.
    auto id = int32_t(db.GetLastInsertRowID());
    // Only actClose counts as locked; every other access type sets the state to 2, unlocked.
    const bool locked = Transaction.AccessType == AccessControlAccessType::actClose;
    SetEndpointValueInteger(Transaction.EndpointID, EndpointValueType::evtDoorLockState, locked ? 1 : 2);
    // Runs after the state value is set, so macros started by the trigger find the new lock state.
    MacroRoutines().ProcessDoorLockTriggers(Transaction.EndpointID, locked, Transaction.UserID);
    return id;
}

std::vector<DB_AccessControlTransaction> GetAccessControlTransactions(int32_t StartID, int32_t Count) {
    std::vector<DB_AccessControlTransaction> list;
    for (TSQLiteTable t = GetDatabase().GetTable(
             "SELECT * FROM AccessControlTransactions WHERE AccessControlID >= ? LIMIT ?", {StartID, Count});
         !t.Eof(); t.Next())
        list.push_back(readTransaction(t));
    return list;
}

void TBuiltInAccessControlRoutines::QueueAccessControlUpdates(int32_t EndpointID) {
    // The qualification is needed: without data:: the name would find this member function and
    // call itself without end.
    data::QueueAccessControlUpdates(EndpointID);
}

}  // namespace data
}  // namespace nc
