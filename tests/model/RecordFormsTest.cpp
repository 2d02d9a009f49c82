// Every record of the schema: a value with no field at its default survives writing, JSON text and
// reading; members come in field order; each field is read, written and compared; a missing member
// fails when it is required and reads as empty otherwise.
#include <gtest/gtest.h>

#include "tests/model/RecordCase.h"
#include "tests/support/JsonTestSupport.h"

namespace nc::test {

namespace {

class RecordForms : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(RecordForms, RoundTripAndPresenceRule) {
    const TRecordCase& c = GetParam();
    const TJsonNode sample = c.WriteSample();
    const TJsonNode empty = c.WriteEmpty();

    std::vector<std::string> keys, names;
    for (auto it = sample.begin(); it != sample.end(); ++it) keys.push_back(it.key());
    for (const auto& f : c.Fields) names.push_back(f.Name);
    EXPECT_EQ(keys, names);

    const TJsonNode reparsed = parse(JsonWrite(sample));
    EXPECT_TRUE(c.ReadsAsSample(&reparsed)) << JsonWrite(sample);
    EXPECT_FALSE(c.ReadsAsEmpty(&reparsed));
    const TJsonNode null;
    EXPECT_TRUE(c.ReadsAsEmpty(nullptr));
    EXPECT_TRUE(c.ReadsAsEmpty(&null));
    EXPECT_TRUE(c.ReadsAsEmpty(&empty));

    for (const auto& f : c.Fields) {
        SCOPED_TRACE(f.Name);
        // The sample with just this field empty: read and written back unchanged, and unequal to the
        // sample, so the reader, the writer and operator== all take the field.
        TJsonNode mixed = sample;
        mixed[f.Name] = empty[f.Name];
        EXPECT_EQ(JsonWrite(c.ReadThenWrite(&mixed)), JsonWrite(mixed));
        EXPECT_FALSE(c.ReadsAsSample(&mixed));

        TJsonNode without = sample;
        without.erase(f.Name);
        if (f.Required)
            EXPECT_EQ(errorOf([&] { c.ReadThenWrite(&without); }), "Cannot find node with name \"" + f.Name + "\"");
        else
            EXPECT_EQ(JsonWrite(c.ReadThenWrite(&without)), JsonWrite(mixed));
    }
}

INSTANTIATE_TEST_SUITE_P(Schema, RecordForms, ::testing::ValuesIn(GeneratedRecordCases()),
                         [](const ::testing::TestParamInfo<TRecordCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace nc::test
