/*
 * Checks the texts and severities that alarm sources, severities and numeric subtypes turn into,
 * by calling plain lookup functions that need no setup. Known values give fixed wording and
 * unknown numbers give a text that carries the number. A subtype's text depends on the source as
 * well, while its severity is looked up from the number alone.
 */
#include "model/Alarms.h"

#include <gtest/gtest.h>

namespace nc {
namespace {

TEST(Alarms, SourceAndSeverityTexts) {
    EXPECT_EQ(AlarmSourceText(AlarmSource::asDevice), "Endpoint alarm");
    EXPECT_EQ(AlarmSourceText(AlarmSource::asInternal), "Server alarm");
    // A source outside the named values is no failure: the text falls back to the number, here 7.
    EXPECT_EQ(AlarmSourceText(AlarmSource(7)), "Alarm type 7");
    EXPECT_EQ(AlarmSeverityText(AlarmSeverity::asInformation), "Information");
    EXPECT_EQ(AlarmSeverityText(AlarmSeverity::asWarning), "Warning");
    EXPECT_EQ(AlarmSeverityText(AlarmSeverity::asError), "Error");
}

TEST(Alarms, SubTypeTextsAndSeverities) {
    struct Case {
        int32_t subType;
        const char* text;
        AlarmSeverity severity;
    };
    using enum AlarmSeverity;
    // Subtype 102 lies between known numbers yet has no wording of its own, so it takes the same
    // fallback as 1 and -5: the number in the text and asInformation as severity.
    const Case cases[] = {
        {101, "Informational message", asInformation},
        {102, "Alarm subtype 102", asInformation},
        {103, "Unsupported message length (too long)", asError},
        {104, "Invalid command", asError},
        {105, "Operation is not allowed as broadcast", asError},
        {106, "Invalid endpoint number", asError},
        {107, "Incorrect parameter", asError},
        {108, "Load failure", asWarning},
        {109, "Overheating detected. Outputs have been shut down", asWarning},
        {110, "The device returned to acceptable temperature parameters", asInformation},
        {111, "The device is offline", asWarning},
        {112, "The device is online", asInformation},
        {113, "The battery level is normal", asInformation},
        {114, "The battery level is low", asWarning},
        {115, "The battery level is critical", asError},
        {255, "Unspecified alarm", asWarning},
        {1, "Alarm subtype 1", asInformation},
        {-5, "Alarm subtype -5", asInformation},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlarmSubTypeText(AlarmSource::asDevice, c.subType), c.text) << c.subType;
        EXPECT_EQ(AlarmSubTypeSeverity(c.subType), c.severity) << c.subType;
    }
    // Subtype numbers belong to their source: 1 has wording for asInternal but not for asDevice,
    // and 101 the other way round.
    EXPECT_EQ(AlarmSubTypeText(AlarmSource::asInternal, 1), "Server process exception");
    EXPECT_EQ(AlarmSubTypeText(AlarmSource::asInternal, 101), "Alarm subtype 101");
    // With a source that is neither of the two, even the number fallback is dropped and the text
    // is empty.
    EXPECT_EQ(AlarmSubTypeText(AlarmSource(5), 101), "");
}

}  // namespace
}  // namespace nc
