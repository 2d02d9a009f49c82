#pragma once
// Typed look-ups in an array of endpoint values fetched once: the value of the first element of
// the endpoint and value type, or the default when there is none or it does not convert.
#include <cstdint>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

std::string FindEndpointValueStr(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                                 EndpointValueType ValueType, const std::string& Default);
int64_t FindEndpointValueInt64(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                               EndpointValueType ValueType, int64_t Default);
// True when the integer is not 0; a text that is no integer gives Default.
bool FindEndpointValueBoolean(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                              EndpointValueType ValueType, bool Default);
// "." is the decimal point, whatever the locale.
double FindEndpointValueDouble(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                               EndpointValueType ValueType, double Default);

}  // namespace nc
