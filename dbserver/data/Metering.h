#pragma once
// Metering: energy meters' samples in a database of their own (NCMetering.sqlite), its own
// connection, outside the main database's transactions; each statement on it stands alone. A sample
// is stored when the meter's summation moved or five minutes passed for that endpoint; unsent samples
// go to the upload program in batches of one endpoint, and sent ones are purged after a week.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/Clock.h"

namespace nc {

class TSQLiteDatabase;

// Opened on first use (OpenDataDatabase); inside a read, the read's own connection. Raises when
// called from another thread than the main loop's outside a read.
TSQLiteDatabase& MeteringDatabase();
// The next MeteringDatabase opens the file again.
void CloseMeteringDatabase();
bool IsMeteringDatabaseOpen();

namespace data {

// The samples of a deleted endpoint.
void DeleteEndpointMeteringSamples(int32_t EndpointID);

// A detailed sample of the same endpoint is stored again at the latest after this much time.
inline constexpr int64_t MeterSampleIntervalMs = 300000;
inline constexpr int64_t FirstUploadAfterMs = 60000;
inline constexpr int64_t UploadIntervalMs = 120000;
inline constexpr int64_t UploadDeadlineMs = 1800000;  // a run still going then is stopped
inline constexpr int64_t FirstPurgeAfterMs = 300000;
inline constexpr int64_t PurgeIntervalMs = 3600000;

void MeteringRegisterSimpleSummationDelivered(int32_t EndpointID, double ActiveSummation);
void MeteringRegisterActiveReactive(int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime,
                                    const DB_DateTime& UTCDateTime, int32_t DurationSeconds, double ActiveSummation,
                                    double ReactiveSummation, double AverageVoltage, double AverageCurrent,
                                    double AverageActivePower, double AverageReactivePower, double PowerFactor);
void MeteringRegisterActiveApparent(int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime,
                                    const DB_DateTime& UTCDateTime, int32_t DurationSeconds, double ActiveSummation,
                                    double ApparentSummation, double AverageVoltage, double AverageCurrent,
                                    double AverageActivePower, double AverageApparentPower, double PowerFactor);
// Up to MaxCount unsent samples, oldest first, all of the endpoint of the oldest unsent one; samples of
// endpoints that no longer exist are deleted on the way.
std::vector<DB_MeteringDataRow> MeteringGetDataRowsToUpload(int32_t MaxCount);
void MeteringSetDataRowsUploaded(const std::vector<int32_t>& RawMeteringSampleIDs);

// The meter cache: no sample stored for the endpoint yet, or the last one MeterSampleIntervalMs ago.
// It and the task schedule below count on the data layer's tick clock (DataLayer.h).
bool IsMeterSampleDue(int32_t EndpointID);
void TouchMeterCache(int32_t EndpointID);

// Starts the upload program when its time has come (first FirstUploadAfterMs after the first call,
// then every UploadIntervalMs, skipped while the previous run still runs or while the home is not
// linked to a cloud account, which the daily log says once) and purges samples sent
// more than 7 days ago (first FirstPurgeAfterMs after the first call, then hourly). Never raises.
void ProcessMeteringTasks();
// Deletes the sent samples older than 7 days and compacts the file; raises on error.
void PurgeMeteringSamples();

// The upload program; empty: NCDataUpload in the program folder.
void SetDataUploadProgram(const std::string& path);
std::string DataUploadProgram();
// Starts an upload run (with a temporary cloud token on its standard input, when one is given), or,
// while one runs, queues one: however many calls come meanwhile, a single run follows, with the
// newest token given.
void RequestDataUpload(const std::string& TemporaryAccessToken);
// The process ID of the upload run still going, or -1.
pid_t RunningDataUpload();
// Forgets the schedule, the meter cache and a running upload (reaping it); at server stop and in tests.
void ResetMeteringState();

}  // namespace data
}  // namespace nc
