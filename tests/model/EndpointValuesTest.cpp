/*
 * Looks up an endpoint's value in a list by endpoint number and value type, and reads its text as
 * a string, integer, Boolean or double. The first match wins, and the caller's default is returned
 * when nothing matches or the text does not fit the wanted type. No lookup here reports a failure,
 * so a caller can tell a missing value only by its choice of default.
 */
#include "model/EndpointValues.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

constexpr auto evtOn = EndpointValueType::evtOn;
constexpr auto evtDim = EndpointValueType::evtDim;

TEST(EndpointValues, FirstMatchOfEndpointAndTypeOrTheDefault) {
    const std::vector<DB_EndpointValue> values = {
        {2, evtOn, "9"},  // another endpoint
        {1, evtDim, "55"},
        {1, evtOn, "first"},
        {1, evtOn, "second"},
    };
    EXPECT_EQ(FindEndpointValueStr(values, 1, evtOn, "d"), "first");
    EXPECT_EQ(FindEndpointValueStr(values, 1, EndpointValueType::evtMeasuredTemperatureC, "d"), "d");
    EXPECT_EQ(FindEndpointValueStr(values, 3, evtOn, "d"), "d");
    EXPECT_EQ(FindEndpointValueInt64(values, 1, evtDim, -1), 55);
    // Both parts of the key must match: endpoint 2 has a value, but for evtOn, so -1 comes back.
    EXPECT_EQ(FindEndpointValueInt64(values, 2, evtDim, -1), -1);
    EXPECT_EQ(FindEndpointValueStr({}, 1, evtOn, "d"), "d");
    EXPECT_EQ(FindEndpointValueInt64({}, 1, evtOn, 7), 7);
    EXPECT_TRUE(FindEndpointValueBoolean({}, 1, evtOn, true));
    EXPECT_EQ(FindEndpointValueDouble({}, 1, evtOn, 2.5), 2.5);
}

// Each text is read three ways, with defaults that differ from the values expected of a successful
// integer or double read. "21.5" shows the split: it is no integer, so -1 is returned and not a
// rounded 21, while the double reads fully. In the Boolean column only "0" gives false.
TEST(EndpointValues, TextsReadAsNumbers) {
    struct {
        const char* text;
        int64_t asInt64;   // default -1
        bool asBoolean;    // default true
        double asDouble;   // default -2.5
    } cases[] = {
        {"1", 1, true, 1},
        {"-3", -3, true, -3},
        {"0", 0, false, 0},
        {"true", -1, true, -2.5},
        {"21.5", -1, true, 21.5},
        {"abc", -1, true, -2.5},
        {"9223372036854775807", INT64_MAX, true, 9223372036854775807.0},
    };
    for (const auto& c : cases) {
        std::vector<DB_EndpointValue> values = {{4, evtOn, c.text}};
        EXPECT_EQ(FindEndpointValueInt64(values, 4, evtOn, -1), c.asInt64) << c.text;
        EXPECT_EQ(FindEndpointValueBoolean(values, 4, evtOn, true), c.asBoolean) << c.text;
        EXPECT_EQ(FindEndpointValueDouble(values, 4, evtOn, -2.5), c.asDouble) << c.text;
    }
}

}  // namespace
}  // namespace nc
