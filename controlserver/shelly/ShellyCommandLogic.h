#pragma once
// What the device control server knows of the individual Shelly models (technology 21): which
// models it supports, which HTTP path on the device carries each request, and how a device's
// status document becomes endpoint values, metering samples and a one-line summary. Pure: no
// state, no I/O; the writes go to a target the caller chooses, so a status can be worked out on
// any thread and stored elsewhere.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "model/protocol/ShellyControlTypes.h"
#include "platform/DateTime.h"

namespace nc {

inline constexpr int32_t TechnologyShelly = 21;

// The model's number (1 SHPLG2-1, 2 SHPLG-S, 3 SHDW-2, 4 SHMOS-01, 5 SHSW-PM, 6 SHSW-25-SW,
// 7 SHSW-25-CC, 8 SHSW-1, 9 SHSW-L, 10 SHEM-3, 11 SHDM-2), case ignored; 0 when unsupported.
uint8_t ShellyModelNumber(std::string_view DeviceModel);

// The query of a custom command, read to its first zero byte or the field's end. False unless it
// is printable ASCII without blanks, '#' or '\' and does not begin with '/': only a path and query
// relative to the device's root may be sent.
bool ShellyCustomQuery(const TShellyRequest& Request, std::string& Query);

// The device-relative path of a request ("relay/0?turn=on"); false when the request type has no
// path for the model (or its values cannot be sent: a custom query refused above, a dim rate that
// is negative, not finite or beyond 2^31 ms). Dim values and positions are sent within 0 to 100.
bool GetShellyRequestPath(const TShellyRequest& Request, std::string_view DeviceModel, std::string& Path);

// The query with the values of parameters whose names hold "pass", "key" or "token" (any case)
// replaced by "***", for logs.
std::string MaskShellyQuery(std::string_view Query);

// The writes a status leads to, in the data service's terms.
class IShellyStatusTarget {
public:
    virtual ~IShellyStatusTarget() = default;
    virtual void SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value) = 0;
    virtual void SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value) = 0;
    virtual void SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value) = 0;
    virtual void MeteringRegisterSumationDelivered_ActiveApparent(
        int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
        int32_t DurationSeconds, double ActiveSummation, double ApparentSummation, double AverageVoltage,
        double AverageCurrent, double AverageActivePower, double AverageApparentPower, double PowerFactor) = 0;
    virtual void MeteringRegisterSumationDelivered_ActiveReactive(
        int32_t EndpointID, int32_t MeteringSampleID, const DB_DateTime& LocalDateTime, const DB_DateTime& UTCDateTime,
        int32_t DurationSeconds, double ActiveSummation, double ReactiveSummation, double AverageVoltage,
        double AverageCurrent, double AverageActivePower, double AverageReactivePower, double PowerFactor) = 0;
    // The device's running firmware in the firmware bookkeeping (written even when one is recorded).
    virtual void StoreAppVersion(const std::string& DeviceAddress, const std::string& Version) = 0;
};

// Applies a device's parsed status (the JSON of its "status" path) with the device's endpoints
// (their Address is the endpoint number) and answers the summary: the pieces joined by "; ". A
// member that is missing or of the wrong type writes nothing and gives its piece "no data".
// Samples are stamped with NowUTC (and its local time).
void ApplyShellyStatus(IShellyStatusTarget& DataService, const DB_Device& Device, std::string_view DeviceModel,
                       std::string& Summary, const TJsonNode& Status, const std::vector<DB_Endpoint>& Endpoints,
                       TDateTime NowUTC);

}  // namespace nc
