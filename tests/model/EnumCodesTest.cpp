/*
 * Pins the codes under which enumerations are stored in databases, so that reordering or
 * renumbering an enumeration cannot silently change the meaning of existing data. One table per
 * enumeration lists the code of each ordinal, and two table-driven tests run over them: known
 * codes must map both ways and others must raise. The remaining tests cover enumerations stored as
 * letters, the numbering gap in EndpointValueType, enumerations without codes, and declared names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "model/StoredCodes.h"
#include "model/generated/Enums.h"
#include "platform/Exception.h"

namespace nc {
namespace {

// Turns an exception into text of the form class, colon, message, so one comparison checks both.
// If nothing is thrown a marker text is returned, and the comparison then fails visibly.
// Exceptions not derived from Exception pass through.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.ClassName() + ": " + e.Message();
    }
    return "(no exception)";
}

// Enumerations are different types, so the table handles them as plain ints, which lets one loop
// test them all.
struct CodeTable {
    const TEnumInfo* info;
    std::vector<int32_t> codes;  // by ordinal, as stored databases hold them
    std::function<int32_t(int)> toDB;
    std::function<int(int32_t)> fromDB;
};

// Builds the names of the info record and of both conversion functions from the enumeration's
// name, so a new enumeration must follow the same naming to be listed this way. The codes are
// given in ordinal order, not in numeric order.
#define CODES(E, ...)                                                        \
    CodeTable {                                                              \
        &E##Info, {__VA_ARGS__}, [](int o) { return E##ToDB(E(o)); },        \
            [](int32_t c) { return int(DBTo##E(c)); }                        \
    }

// Ordinals 0 to 12 are stored as 1 to 13 and ordinals 13 to 73 as 15 to 75, so ordinal 12 gives 13
// and ordinal 13 gives 15. Code 14 is left out.
std::vector<int32_t> endpointValueTypeCodes() {
    std::vector<int32_t> codes;
    for (int32_t o = 0; o < 74; ++o) codes.push_back(o <= 12 ? o + 1 : o + 2);
    return codes;
}

// Position in a list is the ordinal and the number there is the stored code. They can differ
// widely: the second PlanObjectType is stored as 100 and the third as 1. A value added to an
// enumeration needs its code added at the same position here.
const std::vector<CodeTable>& tables() {
    static const std::vector<CodeTable> t = {
        CODES(AlarmSource, 1, 2),
        CODES(AlarmSeverity, 1, 2, 3),
        CODES(BatteryStatus, 0, 1, 2),
        CODES(GroupItemType, 0, 1, 2),
        CODES(MacroTriggerType, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19),
        CODES(MacroTriggerTimeType, 1, 2, 3),
        CODES(PlanObjectType, 0, 100, 1, 2, 30, 31, 40, 50, 60, 61, 62, 70, 63, 64, 80, 90),
        CODES(PlanObjectSubType, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12),
        CODES(PlanObjectActionType, 0, 1, 7, 2, 3, 4, 5, 6),
        CODES(PlanObjectImageType, 1, 2, 3, 4),
        CODES(DefaultSecurityPolicy, 0, 1),
        CODES(AccessControlRecordStatus, 0, 1),
        CODES(AccessControlAccessType, 0, 1, 2),
        CODES(AccessControlAccessSubtype, 0, 1, 2, 3),
        CODES(CloudConditions, 0, 1, 2, 3, 4, 5),
        CODES(WeatherConditions, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13),
        CodeTable{&EndpointValueTypeInfo, endpointValueTypeCodes(),
                  [](int o) { return EndpointValueTypeToDB(EndpointValueType(o)); },
                  [](int32_t c) { return int(DBToEndpointValueType(c)); }},
    };
    return t;
}

TEST(EnumCodes, EveryStoredEnumerationMapsBothWays) {
    for (const CodeTable& t : tables()) {
        SCOPED_TRACE(std::string(t.info->Name));
        // This stops the test on a mismatch, since the loop below indexes both lists with the same
        // ordinal. It also catches an enumeration that has grown without its codes being listed.
        ASSERT_EQ(t.info->Names.size(), t.codes.size());
        for (int o = 0; o < int(t.codes.size()); ++o) {
            EXPECT_EQ(t.toDB(o), t.codes[size_t(o)]) << t.info->Names[size_t(o)];
            EXPECT_EQ(t.fromDB(t.codes[size_t(o)]), o) << t.info->Names[size_t(o)];
        }
    }
}

TEST(EnumCodes, CodesOutsideTheTableRaiseWithTheEnumerationsName) {
    for (const CodeTable& t : tables()) {
        std::set<int32_t> known(t.codes.begin(), t.codes.end());
        // The candidates are a negative number, zero, one past the highest code (the set is
        // sorted, so rbegin is the highest) and the gap at 14. For AlarmSource, with codes 1 and
        // 2, that makes -1, 0, 3 and 14. Candidates that are real codes of the enumeration at hand
        // are skipped.
        for (int32_t code : {-1, 0, *known.rbegin() + 1, 14}) {
            if (known.count(code)) continue;
            EXPECT_EQ(errorOf([&] { t.fromDB(code); }), "Exception: Cannot convert integer value \"" +
                                                            std::to_string(code) + "\" to enumeration " +
                                                            std::string(t.info->Name));
        }
    }
}

TEST(EnumCodes, EndpointValueTypeSkipsTheRetiredCode) {
    using enum EndpointValueType;
    // Spot checks on both sides of the gap and up to the last value, written as plain numbers so
    // that they do not depend on the formula in endpointValueTypeCodes.
    EXPECT_EQ(EndpointValueTypeToDB(evtMeasuredTemperatureC), 13);
    EXPECT_EQ(EndpointValueTypeToDB(evtThermostatMode), 15);
    EXPECT_EQ(EndpointValueTypeToDB(evtThermostatDesiredTempC), 21);
    EXPECT_EQ(EndpointValueTypeToDB(evtTemperatureOffset), 41);
    EXPECT_EQ(EndpointValueTypeToDB(evtAlarmPartitionState), 49);
    EXPECT_EQ(EndpointValueTypeToDB(evtValuePair1), 53);
    EXPECT_EQ(EndpointValueTypeToDB(evtValuePair20), 72);
    EXPECT_EQ(EndpointValueTypeToDB(evtMeteringReactiveSummation), 75);
    EXPECT_EQ(errorOf([] { DBToEndpointValueType(14); }),
              "Exception: Cannot convert integer value \"14\" to enumeration EndpointValueType");
    EXPECT_EQ(EnumName(evtThermostatDesiredTempC), "evtThermostatDesiredTempC");
    EXPECT_EQ(EnumName(evtMeteringReactiveSummation), "evtMeteringReactiveSummation");
}

TEST(EnumCodes, NullColumnsReadAsZeroAndZeroIsNotAlwaysACode) {
    EXPECT_EQ(DBToBatteryStatus(0), BatteryStatus::bsNormal);
    EXPECT_EQ(DBToPlanObjectType(0), PlanObjectType::otUnknown);
    // These two enumerations start at code 1, so a column that reads as zero raises here, while
    // for the two above it gives a valid value.
    EXPECT_THROW(DBToAlarmSeverity(0), Exception);
    EXPECT_THROW(DBToMacroTriggerType(0), Exception);
}

TEST(EnumCodes, AlignmentsAreStoredAsLetters) {
    EXPECT_EQ(HorizontalAlignToDB(HorizontalAlign::haLeft), "L");
    EXPECT_EQ(HorizontalAlignToDB(HorizontalAlign::haRight), "R");
    EXPECT_EQ(VerticalAlignToDB(VerticalAlign::vaBottom), "B");
    // Reading an alignment accepts a small letter, although writing gives capitals.
    EXPECT_EQ(DBToHorizontalAlign("c"), HorizontalAlign::haCenter);
    EXPECT_EQ(DBToVerticalAlign("T"), VerticalAlign::vaTop);
    // An empty text is not taken as a default alignment but raises, and so does a whole word in
    // place of the letter.
    EXPECT_EQ(errorOf([] { DBToVerticalAlign(""); }),
              "Exception: Cannot convert UnicodeString value \"\" to enumeration VerticalAlign");
    EXPECT_EQ(errorOf([] { DBToHorizontalAlign("Left"); }),
              "Exception: Cannot convert UnicodeString value \"Left\" to enumeration HorizontalAlign");
}

TEST(EnumCodes, FontStylesAreStoredAsLetters) {
    using enum TFontStyle;
    EXPECT_EQ(FontStylesToDB({}), "");
    // The letters come out in the fixed order B, I, U, S, however the set was put together, so
    // equal sets are stored as equal texts.
    EXPECT_EQ(FontStylesToDB({fsUnderline, fsBold}), "BU");
    EXPECT_EQ(FontStylesToDB({fsStrikeOut, fsItalic, fsUnderline, fsBold}), "BIUS");
    // Reading takes the letters in any order and passes over unknown ones such as x without
    // raising, unlike the alignments.
    EXPECT_EQ(DBToFontStyles("SBx"), (TFontStyles{fsBold, fsStrikeOut}));
    // Case matters here: small letters count as unknown, so the result is an empty set.
    EXPECT_EQ(DBToFontStyles("bi"), TFontStyles{});
    EXPECT_EQ(DBToFontStyles(""), TFontStyles{});
}

TEST(EnumCodes, AlarmPartitionStates) {
    // These states have no separate codes: 0 to 4 come back unchanged, and the numbers next to
    // that range on either side raise.
    for (int32_t s = 0; s <= 4; ++s) EXPECT_EQ(DBToAlarmPartitionStatus(s), s);
    EXPECT_EQ(errorOf([] { DBToAlarmPartitionStatus(5); }),
              "Exception: Cannot convert integer value \"5\" to enumeration AlarmPartitionStatus");
    EXPECT_THROW(DBToAlarmPartitionStatus(-1), Exception);
}

TEST(EnumCodes, EnumerationsThatAreNeverStoredHaveNoCodes) {
    // Both code lists, numeric and textual, must stay empty for these.
    for (const TEnumInfo* info : {&EndpointImageTypeInfo, &MacroStateInfo, &MediaItemClassInfo, &MediaItemOptionInfo,
                                  &SecurityTypeInfo, &FirmwareUpgradeStatusInfo}) {
        EXPECT_TRUE(info->Codes.empty()) << info->Name;
        EXPECT_TRUE(info->TextCodes.empty()) << info->Name;
    }
}

TEST(EnumCodes, NamesAreSpelledAsDeclared) {
    // The two names differ in the case of the S as well as in the digit, and each is kept as
    // declared.
    EXPECT_EQ(EnumName(WeatherConditions::wcThunderStorm1), "wcThunderStorm1");
    EXPECT_EQ(EnumName(WeatherConditions::wcThunderstorm2), "wcThunderstorm2");
    EXPECT_EQ(EnumName(PlanObjectType::otDigitalInputLabel), "otDigitalInputLabel");
    EXPECT_EQ(AlarmSourceInfo.Name, "AlarmSource");
    EXPECT_EQ(ecMeterCosPhi, 0x10000000u);
    EXPECT_EQ(dtShelly, 21);
}

}  // namespace
}  // namespace nc
