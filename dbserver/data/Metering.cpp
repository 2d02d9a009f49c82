/*
 * Records meter samples in a database of their own and runs the separate program that uploads
 * them. A register call compares a report with the endpoint's last values, inserts a row if it is
 * worth keeping, and then updates those values. Rows leave in batches per endpoint, are marked
 * with their time of sending, and are purged a week after it. ProcessMeteringTasks has to be
 * called regularly: it polls the upload process and starts uploads and purges when they are due.
 * Connection, meter cache, schedule and upload process are shared through one state object in the
 * data layer.
 */
#include "dbserver/data/Metering.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "dbserver/Common.h"
#include "dbserver/data/Database.h"
#include "dbserver/data/DatabaseSchema.h"
#include "dbserver/data/EndpointValues.h"
#include "foundation/Setup.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/UtilProc.h"
#include "model/RecordHelpers.h"
#include "platform/Process.h"
#include "platform/SQLiteTable.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// The metering database and its tasks, in the data layer of the program.
struct TMeteringState final : data::TDataPart {
    // Empty until MeteringDatabase first needs it, and again after CloseMeteringDatabase.
    std::unique_ptr<TSQLiteDatabase> metering;
    std::unordered_map<int32_t, int64_t> lastStored;  // the meter cache: endpoint, tick of its last sample
    std::optional<int64_t> nextUpload, nextPurge;     // set by the first ProcessMeteringTasks
    // The child that has not been reaped yet, or -1 when there is none. Every start has to check
    // it first, since only one process can be tracked.
    pid_t upload = -1;
    int64_t uploadStarted = 0;  // tick
    // A run asked for while one was going: it starts when that one ends, with the newest token given.
    bool runQueued = false;
    // Empty means the queued run goes without a temporary token.
    std::string queuedToken;
    // Keeps the message about the missing cloud link from being logged at every interval.
    bool notLinkedSaid = false;
    // Empty selects the default program; see DataUploadProgram.
    std::string program;

    // The callback captures this, so the object must stay at its address. Clearing makes every
    // endpoint due again, which can lead to an additional sample but cannot suppress one.
    TMeteringState() {
        // A sample undone with its transaction must not hold back the next report as if it were stored.
        RegisterDataCache([this] { lastStored.clear(); });
    }
    // The upload is not killed here; its process is only handed over, so that its exit is still
    // collected.
    ~TMeteringState() override {
        if (upload > 0) ReapInBackground(upload);
    }
};

TMeteringState& state() { return data::DataLayer().Part<TMeteringState>(); }

// In milliseconds. The sample interval, the schedule and the upload deadline are all measured with
// it.
int64_t nowTick() { return data::DataLayer().Clock().NowMs(); }

// Doubles compare exactly; a NaN on either side counts as a change.
bool differs(double a, double b) { return !(a == b); }

// The meter's UTC time counts only if day, month and year are all set; otherwise it is derived
// from the local time. Local time alone cannot tell apart the two passes of the hour that repeats
// when daylight saving time ends.
TDateTime sampleUTC(const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime) {
    if (UTCDateTime.Date.Day != 0 && UTCDateTime.Date.Month != 0 && UTCDateTime.Date.Year != 0)
        return DBDateTimeToDateTime(UTCDateTime);
    return LocalToUTC(DBDateTimeToDateTime(LocalDateTime));
}

// A register call whose commit is shared stores its sample in the same shared transaction.
TSQLiteDatabase& meteringForRegister() {
    TSQLiteDatabase& m = MeteringDatabase();
    JoinSharedTransaction(m);
    return m;
}

// A sample is known by endpoint, the meter's own sample ID and its local time together. A meter
// that starts its numbering again is therefore still recorded, as the times differ.
bool isDuplicate(int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime) {
    return MeteringDatabase().GetTableInteger(
               "SELECT 1 FROM RawMeteringSamples WHERE EndpointID = ? AND OriginalSampleID = ? AND LocalDateTime = ?",
               {EndpointID, MeteringSampleID, DBDateTimeToDateTime(LocalDateTime)}) == 1;
}

// The run writes its progress to the daily log: its console is nobody's, least of all this server's
// terminal.
void startUpload(const std::string& temporaryToken) {
    // Expects that no upload is tracked: a successful start overwrites st.upload, and a child
    // still recorded there would not be reaped.
    TMeteringState& st = state();
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // With a token, only the switch appears among the program's arguments; the token itself is
    // handed over as input, out of reach of process listings.
    const pid_t pid =
        temporaryToken.empty()
            ? SpawnProcess({data::DataUploadProgram()}, TSpawnOptions{GetProgramDir(), -1, devNull, devNull}, nullptr)
            : StartProgramWithInput({data::DataUploadProgram(), "-tokenstdin"}, temporaryToken, GetProgramDir(), devNull);
    // The child has its own copy by now. If opening failed, devNull is -1 and there is nothing to
    // close.
    if (devNull >= 0) close(devNull);
    // After a failed start upload stays at -1, so the next request or interval can try again.
    if (pid > 0) {
        st.upload = pid;
        st.uploadStarted = nowTick();
    }
}

// Brings st.upload up to date; code that decides by it calls this first. It also starts the queued
// run and ends one that has passed its deadline.
void pollUpload() {
    TMeteringState& st = state();
    if (st.upload < 0) return;
    int exitCode = 0;
    // Any end of the child frees the slot, whether the run succeeded or not.
    if (PollChild(st.upload, exitCode) != TChildState::Running) {
        // Reset before the queued start, because startUpload sets it only on success and a stale
        // number would remain otherwise.
        st.upload = -1;
        if (st.runQueued) {
            st.runQueued = false;
            // The exchange empties the stored token, so a later run queued without one does not
            // inherit it.
            startUpload(std::exchange(st.queuedToken, std::string()));
        }
        return;
    }
    // A hung run would hold back every later one. The child is not reaped yet, so its number
    // cannot belong to another process.
    if (nowTick() - st.uploadStarted >= data::UploadDeadlineMs) {
        KillProcessGroup(st.upload, SIGKILL);
        DBServerLog("Stopped the metering data upload: it ran too long");
        // Also gives the killed process a whole new deadline: if it were still there after that,
        // it would be killed and logged once more.
        st.uploadStarted = nowTick();  // logged once; the next poll reaps it
    }
}

}  // namespace

TSQLiteDatabase& MeteringDatabase() {
    // Inside a read transaction the caller gets that transaction's connection, and the thread
    // check below does not apply to it.
    if (TReadTransaction* read = TReadTransaction::Current()) return read->Metering();
    CheckDatabaseThread();
    // The same mode and durability as the main database: [DB Server] Synchronous holds for both.
    std::unique_ptr<TSQLiteDatabase>& metering = state().metering;
    // Opened on first use, so calling this after CloseMeteringDatabase opens the file again.
    if (!metering) metering = OpenDataDatabase(MeteringDatabaseFileName());
    return *metering;
}

// The order matters: a shared transaction may include this database, and SQLite rolls back what is
// still open when a connection closes. So the commit comes before the reset.
void CloseMeteringDatabase() {
    CheckDatabaseThread();
    CommitSharedTransaction();
    FinishLogFolds();
    // FindDataLayer can return null, in which case there is nothing to close.
    if (data::TDataLayer* layer = data::FindDataLayer()) layer->Part<TMeteringState>().metering.reset();
}

// Looks at the pointer only; asking through MeteringDatabase would open the database.
bool IsMeteringDatabaseOpen() {
    data::TDataLayer* layer = data::FindDataLayer();
    return layer && layer->Part<TMeteringState>().metering != nullptr;
}

namespace data {

// Takes samples already sent and those still waiting for upload alike.
void DeleteEndpointMeteringSamples(int32_t EndpointID) {
    MeteringDatabase().ExecSQL("DELETE FROM RawMeteringSamples WHERE EndpointID = ?", {EndpointID});
}

void MeteringRegisterSimpleSummationDelivered(int32_t EndpointID, double ActiveSummation) {
    // Only a changed counter is stored, without regard to the sample interval. After 120.5, a
    // repeated 120.5 adds nothing and 120.7 adds a row.
    if (!differs(ActiveSummation, GetEndpointValueDouble(EndpointID, EndpointValueType::evtMeteringActiveSummation)))
        return;
    // Read once, so that the local and UTC columns describe the same instant.
    TDateTime local = DataNowLocal();
    meteringForRegister().ExecSQL("INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, "
                               "UTCDateTime, ActiveSummation) VALUES (?, 0, ?, ?, ?)",
                               {EndpointID, local, LocalToUTC(local), ActiveSummation});
    // Follows the insert: if that raises, the old value stays and the next report still counts as
    // a change.
    SetEndpointValueDouble(EndpointID, EndpointValueType::evtMeteringActiveSummation, ActiveSummation);
}

namespace {

// The second counter of a detailed sample: reactive or apparent energy, with its power column.
struct TSecondCounter {
    const char* insert;  // the INSERT naming the counter's and its power's columns
    EndpointValueType valueType;
};

// Both statements take their 12 values in the same order, with the second counter seventh and its
// power eleventh, so registerDetailedSample can bind one list to either. This one leaves
// ApparentSummation NULL, by which the upload later tells the two kinds apart.
const TSecondCounter kReactive{
    "INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, DurationSeconds, "
    "ActiveSummation, ReactiveSummation, AverageVoltage, AverageCurrent, AverageActivePower, AverageReactivePower, "
    "PowerFactor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    EndpointValueType::evtMeteringReactiveSummation};
const TSecondCounter kApparent{
    "INSERT INTO RawMeteringSamples (EndpointID, OriginalSampleID, LocalDateTime, UTCDateTime, DurationSeconds, "
    "ActiveSummation, ApparentSummation, AverageVoltage, AverageCurrent, AverageActivePower, AverageApparentPower, "
    "PowerFactor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    EndpointValueType::evtMeteringApparentSummation};

// Common path of both detailed register calls; second chooses the columns and the endpoint value
// to compare with. A report is dropped as a duplicate or as unchanged, and otherwise inserted
// before the cache and the endpoint values move on.
void registerDetailedSample(const TSecondCounter& second, int32_t EndpointID, int32_t MeteringSampleID,
                            const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime, int32_t DurationSeconds,
                            double ActiveSummation, double SecondSummation, double AverageVoltage,
                            double AverageCurrent, double AverageActivePower, double AverageSecondPower,
                            double PowerFactor) {
    // Joined before the duplicate check, so that check and insert see the same transaction.
    TSQLiteDatabase& m = meteringForRegister();
    if (isDuplicate(EndpointID, MeteringSampleID, LocalDateTime)) return;
    // Dropped only if both counters are unchanged and the interval has not passed. A second
    // counter going from 10.0 to 10.1 is stored at once; with steady counters a row still follows
    // after each interval, which keeps voltage and current sampled.
    if (!differs(ActiveSummation, GetEndpointValueDouble(EndpointID, EndpointValueType::evtMeteringActiveSummation)) &&
        !differs(SecondSummation, GetEndpointValueDouble(EndpointID, second.valueType)) &&
        !IsMeterSampleDue(EndpointID))
        return;
    m.ExecSQL(second.insert,
              {EndpointID, MeteringSampleID, DBDateTimeToDateTime(LocalDateTime), sampleUTC(LocalDateTime, UTCDateTime),
               DurationSeconds, ActiveSummation, SecondSummation, AverageVoltage, AverageCurrent, AverageActivePower,
               AverageSecondPower, PowerFactor});
    // Touched only for a stored sample; a dropped one must not push the next due time back.
    TouchMeterCache(EndpointID);
    SetEndpointValueDouble(EndpointID, EndpointValueType::evtMeteringActiveSummation, ActiveSummation);
    SetEndpointValueDouble(EndpointID, second.valueType, SecondSummation);
}

}  // namespace

void MeteringRegisterActiveReactive(int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime,
                                    const DB_DateTime& UTCDateTime, int32_t DurationSeconds, double ActiveSummation,
                                    double ReactiveSummation, double AverageVoltage, double AverageCurrent,
                                    double AverageActivePower, double AverageReactivePower, double PowerFactor) {
    registerDetailedSample(kReactive, EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds,
                           ActiveSummation, ReactiveSummation, AverageVoltage, AverageCurrent, AverageActivePower,
                           AverageReactivePower, PowerFactor);
}

void MeteringRegisterActiveApparent(int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime,
                                    const DB_DateTime& UTCDateTime, int32_t DurationSeconds, double ActiveSummation,
                                    double ApparentSummation, double AverageVoltage, double AverageCurrent,
                                    double AverageActivePower, double AverageApparentPower, double PowerFactor) {
    // Active power never exceeds apparent power; a meter that says so is read at the apparent.
    registerDetailedSample(kApparent, EndpointID, MeteringSampleID, LocalDateTime, UTCDateTime, DurationSeconds,
                           ActiveSummation, ApparentSummation, AverageVoltage, AverageCurrent,
                           std::min(AverageActivePower, AverageApparentPower), AverageApparentPower, PowerFactor);
}

// Returns up to MaxCount unsent rows of one endpoint, the one with the oldest unsent sample. With
// rows 1 and 3 of endpoint 7 and row 2 of endpoint 9, the first call gives 1 and 3, and row 2
// follows once those are marked. Nothing is marked here, so a failed upload gets the same rows
// again.
std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t MaxCount) {
    TSQLiteDatabase& m = MeteringDatabase();
    for (;;) {
        int64_t e = m.GetTableInteger(
            "SELECT EndpointID FROM RawMeteringSamples WHERE UTCDateTimeSent IS NULL ORDER BY MeteringSampleID LIMIT 1");
        if (e <= 0) return {};
        // Endpoints are in the main database and samples in this one, so orphans are found by a
        // lookup. Each pass deletes all samples of a missing endpoint, so the loop comes to an
        // end.
        if (GetDatabase().GetTableInteger("SELECT 1 FROM Endpoints WHERE EndpointID = ?", {e}) != 1) {
            m.ExecSQL("DELETE FROM RawMeteringSamples WHERE EndpointID = ?", {e});
            continue;
        }
        std::vector<DB_MeteringDataRow> rows;
        TSQLiteTable t = m.GetTable("SELECT * FROM RawMeteringSamples WHERE EndpointID = ? AND UTCDateTimeSent IS NULL "
                                    "ORDER BY MeteringSampleID LIMIT ?",
                                    {e, MaxCount});
        for (; !t.Eof(); t.Next()) {
            DB_MeteringDataRow r;
            r.MeteringSampleID = int32_t(t.FieldAsInteger("MeteringSampleID"));
            r.EndpointID = int32_t(t.FieldAsInteger("EndpointID"));
            // A row from the simple summation call has neither second counter and so reads as
            // active/reactive too.
            r.IsActiveReactive = t.FieldIsNull("ApparentSummation");
            r.MeteringDateTimeUTC = DateTimeToDBDateTime(t.FieldAsDateTime("UTCDateTime"));
            r.OriginalSampleID = int32_t(t.FieldAsInteger("OriginalSampleID"));
            r.ActiveSummation = t.FieldAsDouble("ActiveSummation");
            r.ReactiveSummation = t.FieldAsDouble("ReactiveSummation");
            r.ApparentSummation = t.FieldAsDouble("ApparentSummation");
            r.DurationSeconds = int32_t(t.FieldAsInteger("DurationSeconds"));
            r.AverageVoltage = t.FieldAsDouble("AverageVoltage");
            r.AverageCurrent = t.FieldAsDouble("AverageCurrent");
            r.AverageActivePower = t.FieldAsDouble("AverageActivePower");
            r.AverageReactivePower = t.FieldAsDouble("AverageReactivePower");
            r.AverageApparentPower = t.FieldAsDouble("AverageApparentPower");
            // The column holds a percentage: 95 becomes 0.95.
            r.AverageCosPhi = t.FieldAsDouble("PowerFactor") / 100;
            rows.push_back(r);
        }
        return rows;
    }
}

void MeteringSetDataRowsUploaded(const std::vector<int32_t>& RawMeteringSampleIDs) {
    if (RawMeteringSampleIDs.empty()) return;
    // The IDs travel as one bound JSON array, never as SQL text.
    std::string ids = "[";
    // The IDs 4, 7 and 9 become "[4,7,9]".
    for (size_t i = 0; i < RawMeteringSampleIDs.size(); ++i) {
        if (i) ids += ',';
        ids += std::to_string(RawMeteringSampleIDs[i]);
    }
    ids += ']';
    // As the list is a single parameter, SQLite's limit on bound parameters does not restrict its
    // length. All rows get the same time, from which PurgeMeteringSamples counts, and IDs that no
    // longer exist match nothing.
    MeteringDatabase().ExecSQL("UPDATE RawMeteringSamples SET UTCDateTimeSent = ? "
                               "WHERE MeteringSampleID IN (SELECT value FROM json_each(?))",
                               {DataNowUTC(), ids});
}

// An endpoint without an entry is due. The comparison is strict: with an interval of 60000 and a
// sample at tick 1000, the next is due at 61001, not at 61000.
bool IsMeterSampleDue(int32_t EndpointID) {
    const auto& lastStored = state().lastStored;
    auto it = lastStored.find(EndpointID);
    return it == lastStored.end() || it->second + MeterSampleIntervalMs < nowTick();
}

void TouchMeterCache(int32_t EndpointID) {
    state().lastStored[EndpointID] = nowTick();
}

void PurgeMeteringSamples() {
    TSQLiteDatabase& m = MeteringDatabase();
    // TDateTime counts in days, so 7 is a week. Rows not sent yet hold NULL, which no comparison
    // matches, so they stay however old they are.
    m.ExecSQL("DELETE FROM RawMeteringSamples WHERE UTCDateTimeSent < ?", {TDateTime(DataNowUTC().Value - 7)});
    // Gives the freed pages back to the file system. SQLite refuses VACUUM inside a transaction,
    // so none may be open on this connection.
    m.ExecSQL("VACUUM");
}

void ProcessMeteringTasks() {
    const int64_t now = nowTick();
    TMeteringState& st = state();
    // The first call only sets the schedule, so the first delays count from it and not from
    // program start.
    if (!st.nextUpload) {
        st.nextUpload = now + FirstUploadAfterMs;
        st.nextPurge = now + FirstPurgeAfterMs;
    }
    // Polled first, so that a run that has ended does not block the one due now.
    pollUpload();
    if (now >= *st.nextUpload) {
        // Counted from now, not from the missed time, so a late call is not followed by a series
        // of runs to catch up.
        st.nextUpload = now + UploadIntervalMs;
        // A home not linked to a cloud account has nothing to send, which is said once until it is
        // linked (linking runs the program with its temporary token).
        const bool linked = !Trim(ReadCloudAccessToken()).empty();
        if (!linked && !st.notLinkedSaid)
            DBServerLog("Data upload: the home is not linked to a cloud account; nothing is uploaded until it is");
        // Cleared while the home is linked, so the message appears again if the link is lost
        // later.
        st.notLinkedSaid = !linked;
        // One run at a time: a slow upload is not started over while it still runs.
        if (linked && st.upload < 0) startUpload({});
    }
    if (now >= *st.nextPurge) {
        // Set before the purge, so that a failing one waits a full interval instead of being
        // repeated at every call.
        st.nextPurge = now + PurgeIntervalMs;
        // A failed purge ends in the log and does not reach the caller; the samples are tried
        // again next time.
        try {
            DBServerLog("Started metering DB purge operation");
            PurgeMeteringSamples();
            DBServerLog("Completed metering DB purge operation successfully");
        } catch (const std::exception& e) {
            DBServerLog(std::string("Completed metering DB purge operation with errors: ") + e.what());
        }
    }
}

// An empty path restores the default.
void SetDataUploadProgram(const std::string& path) { state().program = path; }

std::string DataUploadProgram() {
    const std::string& program = state().program;
    // The name is appended directly, so GetProgramDir() has to end with a separator.
    return program.empty() ? GetProgramDir() + "NCDataUpload" : program;
}

// Starts at once if no run is going, and otherwise leaves one run queued. Several requests during
// a run join into that single one.
void RequestDataUpload(const std::string& TemporaryAccessToken) {
    TMeteringState& st = state();
    // May itself start a run that was queued before; this request then queues behind it.
    pollUpload();
    if (st.upload < 0) return startUpload(TemporaryAccessToken);
    st.runQueued = true;
    // A request without a token keeps the one already queued: token A followed by an empty request
    // still runs with A, while a later B replaces it.
    if (!TemporaryAccessToken.empty()) st.queuedToken = TemporaryAccessToken;
}

// Polls first, so a run that has ended gives -1, or the process of the queued run that took its
// place.
pid_t RunningDataUpload() {
    pollUpload();
    return state().upload;
}

// Forgets upload, queue, cache and schedule, so the next ProcessMeteringTasks counts its first
// delays anew. The open connection and the program path stay. A running child is not stopped, only
// handed over for reaping before its number is dropped.
void ResetMeteringState() {
    TMeteringState& st = state();
    if (st.upload > 0) ReapInBackground(st.upload);
    st.upload = -1;
    st.runQueued = false;
    st.queuedToken.clear();
    st.lastStored.clear();
    st.nextUpload.reset();
    st.nextPurge.reset();
}

}  // namespace data
}  // namespace nc
