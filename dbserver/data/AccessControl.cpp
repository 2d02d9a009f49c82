#include "dbserver/data/AccessControl.h"

#include "dbserver/data/Database.h"
#include "model/generated/Enums.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

int32_t updateStatus() { return AccessControlRecordStatusToDB(AccessControlRecordStatus::asrUpdate); }

// Only user entries of existing users and slot-1 entries stay; delete entries of gone users stay too.
void cleanAccessControlQueue(TSQLiteDatabase& db) {
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserID IS NULL OR UserID = 0");
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserSlotID > 1");
    db.ExecSQL("DELETE FROM AccessControlQueue WHERE Status = ? AND UserID NOT IN (SELECT UserID FROM AccessControlUsers)",
               {updateStatus()});
}

class TBuiltInAccessControlRoutines final : public IAccessControlRoutines {
public:
    void QueueAccessControlUpdates(int32_t EndpointID) override {
        TSQLiteDatabase& db = GetDatabase();
        db.ExecSQL("DELETE FROM AccessControlQueue WHERE EndpointID = ?", {EndpointID});
        TSQLiteTable users = db.GetTable("SELECT UserID FROM AccessControlUsers ORDER BY UserID");
        for (; !users.Eof(); users.Next()) {
            int64_t user = users.FieldAsInteger("UserID");
            db.ExecSQL("DELETE FROM AccessControlQueue WHERE UserID = ? AND EndpointID = ? AND UserSlotID IS NULL",
                       {user, EndpointID});
            db.ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, Status) VALUES (?, ?, ?)",
                       {EndpointID, user, updateStatus()});
            cleanAccessControlQueue(db);
        }
        TSQLiteTable slots = db.GetTable("SELECT UserID, UserSlotID FROM AccessControlSlots WHERE EndpointID = ?", {EndpointID});
        for (; !slots.Eof(); slots.Next()) {
            int64_t user = slots.FieldAsInteger("UserID");
            int64_t slot = slots.FieldAsInteger("UserSlotID");
            db.ExecSQL("DELETE FROM AccessControlQueue WHERE EndpointID = ? AND UserID = ? AND UserSlotID = ?",
                       {EndpointID, user, slot});
            db.ExecSQL("INSERT INTO AccessControlQueue (EndpointID, UserID, UserSlotID, Status) VALUES (?, ?, ?, ?)",
                       {EndpointID, user, slot, updateStatus()});
            cleanAccessControlQueue(db);
        }
    }
};

TBuiltInAccessControlRoutines g_builtIn;
IAccessControlRoutines* g_routines = &g_builtIn;

}  // namespace

IAccessControlRoutines& AccessControlRoutines() { return *g_routines; }
void SetAccessControlRoutines(IAccessControlRoutines* routines) { g_routines = routines ? routines : &g_builtIn; }

}  // namespace nc
