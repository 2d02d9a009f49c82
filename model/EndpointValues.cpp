/*
 * Finds one endpoint's value of a given type in a list and converts it. The typed versions build
 * on the text lookup, the Boolean one by way of the integer.
 */
#include "model/EndpointValues.h"

#include "foundation/NumberUtil.h"
#include "platform/SysUtils.h"

namespace nc {

std::string FindEndpointValueStr(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                                 EndpointValueType ValueType, const std::string& Default) {
    // With duplicates the first match in list order wins.
    for (const DB_EndpointValue& v : Values)
        if (v.EndpointID == EndpointID && v.ValueType == ValueType) return v.Value;
    return Default;
}

int64_t FindEndpointValueInt64(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                               EndpointValueType ValueType, int64_t Default) {
    // The default serves twice: with 5, a missing entry yields "5" and so 5, and an entry "abc"
    // fails to convert and also gives 5.
    return StrToInt64Def(FindEndpointValueStr(Values, EndpointID, ValueType, std::to_string(Default)), Default);
}

bool FindEndpointValueBoolean(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                              EndpointValueType ValueType, bool Default) {
    return FindEndpointValueInt64(Values, EndpointID, ValueType, Default ? 1 : 0) != 0;
}

double FindEndpointValueDouble(const std::vector<DB_EndpointValue>& Values, int32_t EndpointID,
                               EndpointValueType ValueType, double Default) {
    return StrToFloatDot(FindEndpointValueStr(Values, EndpointID, ValueType, FloatToStrDot(Default)), Default);
}

}  // namespace nc
