#pragma once
// The live state of the home: one text value per endpoint and value type, in the table EndpointValues
// and in a cache that every write keeps equal to it. Storing a value has side effects: the temperature
// offset, the copy to dependent endpoints, the auto-off deadline, the virtual thermostat, plan
// refreshes and the event triggers of macros.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc::data {

// A copy of every cached value, in the order they were loaded or added.
std::vector<DB_EndpointValue> GetEndpointValues();
bool EndpointHasValue(int32_t EndpointID, EndpointValueType ValueType);
// Empty, 0, 0.0 or false when the value is absent or not a number.
std::string GetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType);
int64_t GetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType);
double GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType);
bool GetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType);
// The value read as a day number (days since 1899-12-30).
DB_DateTime GetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType);

// Each returns false, and does nothing, when the stored text would not change.
bool SetEndpointValueStr(int32_t EndpointID, EndpointValueType ValueType, const std::string& Value);
bool SetEndpointValueInteger(int32_t EndpointID, EndpointValueType ValueType, int64_t Value);
// Written with "." and at most 10 decimals.
bool SetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType, double Value);
bool SetEndpointValueBoolean(int32_t EndpointID, EndpointValueType ValueType, bool Value);
// Raises EConvertError for an empty or invalid date-time.
bool SetEndpointValueDateTime(int32_t EndpointID, EndpointValueType ValueType, const DB_DateTime& Value);
// False when the endpoint has no such value.
bool RemoveEndpointValue(int32_t EndpointID, EndpointValueType ValueType);

// For the deletion of an endpoint, after its rows are gone: drops its values from the cache.
void RemoveEndpointValuesFromCache(int32_t EndpointID);

}  // namespace nc::data
