/*
 * Pins the JSON form of the model's records: exact texts for writing, and the values or error
 * messages that come from reading. Writers build a TJsonNode that JsonWrite turns into text;
 * readers take a pointer to a node, where a null pointer or a JSON null means an empty record.
 * Members are written in field order with none left out, while reading accepts them in any order
 * and insists only on the required ones. Because messages are compared word for word, the tests
 * also fix which problem is reported first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "model/RecordHelpers.h"
#include "model/generated/JsonForms.h"
#include "platform/Exception.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

using test::errorOf;
using test::parse;

TEST(JsonForms, EmptyDeviceWritesEveryMemberInFieldOrder) {
    // Empty texts and empty arrays are written out and not dropped, so a consumer can count on
    // each member being there. Technology is written as a number, not as a name.
    EXPECT_EQ(JsonWrite(Write_DB_Device({})),
              "{\"DeviceID\":0,\"Comments\":\"\",\"ScriptObjectID\":\"\",\"DeviceModel\":\"\",\"Description\":\"\","
              "\"Technology\":0,\"Managed\":false,\"Address\":\"\",\"IsOnline\":false,\"Parameters\":[]}");
}

TEST(JsonForms, GoldenTexts) {
    EXPECT_EQ(JsonWrite(Write_DB_ValuePair({"TemperatureUnit", "C"})), R"({"Name":"TemperatureUnit","Value":"C"})");

    // A TDateTime counts days, with the time of day as the fraction, so adding the date's and the
    // time's values gives one moment: 7 March 2019, 08:05:09.
    DB_DateTime dt = DateTimeToDBDateTime(TDateTime(EncodeDate(2019, 3, 7).Value + EncodeTime(8, 5, 9, 0).Value));
    EXPECT_EQ(JsonWrite(Write_DB_DateTime(dt)),
              R"({"Date":{"Day":7,"Month":3,"Year":2019},"Time":{"Hour":8,"Minute":5,"Second":9,"Millisecond":0}})");

    DB_FontData font{"Arial", 10, {TFontStyle::fsItalic, TFontStyle::fsBold}, 0};
    // The set was given as italic, bold but is written with bold first: the output order is that
    // of the enumeration, not that of insertion.
    EXPECT_EQ(JsonWrite(Write_DB_FontData(font)), R"({"Name":"Arial","Size":10,"Style":["fsBold","fsItalic"],"Color":0})");

    EXPECT_EQ(JsonWrite(Write_DB_EndpointValue({12, EndpointValueType::evtOn, "1"})),
              R"({"EndpointID":12,"ValueType":"evtOn","Value":"1"})");

    // Technologies come out as ascending numbers, so 100, 3, 5, 4 is written as 3, 4, 5, 100.
    EXPECT_EQ(JsonWrite(Write_FeatureSupport({{100, 3, 5, 4}, true})), R"({"Technologies":[3,4,5,100],"Scripting":true})");

    DB_MediaServerEntry entry{"t", "i", "u", MediaItemClass::aiAlbum, {MediaItemOption::aoBrowseable, MediaItemOption::aoPlayable}};
    EXPECT_EQ(JsonWrite(Write_DB_MediaServerEntry(entry)),
              R"({"Title":"t","ID":"i","URI":"u","ItemClass":"aiAlbum","ItemOptions":["aoPlayable","aoBrowseable"]})");

    // Image bytes travel as Base64 text, where the three bytes of abc become YWJj. No bytes at all
    // give an empty text, not null.
    EXPECT_EQ(JsonWrite(Write_DB_ImageEntry({"png", {'a', 'b', 'c'}})), R"({"Extension":"png","Content":"YWJj"})");
    EXPECT_EQ(JsonWrite(Write_DB_ImageEntry({})), R"({"Extension":"","Content":""})");
    EXPECT_EQ(JsonWrite(Write_AlarmSources({AlarmSource::asInternal, AlarmSource::asDevice})), R"(["asDevice","asInternal"])");
    EXPECT_EQ(JsonWrite(Write_AlarmSeverities({})), "[]");
    // The underscore of On_ is part of the member's name in JSON too.
    EXPECT_EQ(JsonWrite(Write_DB_Scene_Endpoint({})),
              R"({"EndpointID":0,"EndpointDescription":"","EndpointType":0,"On_":false,"DimOrPosition":0,"Hue":0,)"
              R"("Saturation":0,"HueDelay":0})");
}

TEST(JsonForms, RequiredMembersFailInFieldOrder) {
    TJsonNode n = parse(R"({"DeviceID":5})");
    // Comments and the other texts before Technology are missing as well but are optional, so
    // Technology is the first to be reported, ahead of Managed and IsOnline.
    EXPECT_EQ(errorOf([&] { Read_DB_Device(&n); }), "Cannot find node with name \"Technology\"");

    n = parse(R"({"EndpointID":1,"EndpointType":2,"On":true,"DimOrPosition":0,"Hue":0,"Saturation":0,"HueDelay":0})");
    // The name must match exactly: On does not stand in for On_.
    EXPECT_EQ(errorOf([&] { Read_DB_Scene_Endpoint(&n); }), "Cannot find node with name \"On_\"");

    // This is the smallest device that reads: numbers and Booleans are required, while missing
    // texts and a missing Parameters array become empty.
    n = parse(R"({"DeviceID":5,"Technology":3,"Managed":false,"IsOnline":true})");
    DB_Device d = Read_DB_Device(&n);
    EXPECT_EQ(d.DeviceID, 5);
    EXPECT_TRUE(d.IsOnline);
    EXPECT_TRUE(d.Parameters.empty());
    EXPECT_EQ(d.Comments, "");
}

TEST(JsonForms, EnumerationNamesReadIgnoringCase) {
    TJsonNode n = parse(R"({"EndpointID":1,"ValueType":"EVTON"})");
    DB_EndpointValue v = Read_DB_EndpointValue(&n);
    EXPECT_EQ(v.EndpointID, 1);
    EXPECT_EQ(v.ValueType, EndpointValueType::evtOn);
    EXPECT_EQ(v.Value, "");
    // The declared name has a capital S in the middle, and this spelling still finds it. Writing
    // gives back the declared spelling.
    TJsonNode w = parse(R"("wcThunderstorm1")");
    EXPECT_EQ(Read_WeatherConditions(&w), WeatherConditions::wcThunderStorm1);

    n = parse(R"({"EndpointID":1,"ValueType":"evtNope","Value":""})");
    EXPECT_EQ(errorOf([&] { Read_DB_EndpointValue(&n); }),
              "Could not convert value \"evtNope\" to enumerated type EndpointValueType");
    // An enumeration has no empty value to fall back on, so null is treated as the name "null" and
    // refused like any unknown name.
    n = parse(R"({"EndpointID":1,"ValueType":null,"Value":""})");
    EXPECT_EQ(errorOf([&] { Read_DB_EndpointValue(&n); }),
              "Could not convert value \"null\" to enumerated type EndpointValueType");
}

TEST(JsonForms, MissingOrNullValuesAreEmpty) {
    // A TJsonNode made without a value is a JSON null, which lets the test tell a missing node
    // (null pointer) from one that is present but null.
    TJsonNode null;
    EXPECT_EQ(Read_DB_Macro(nullptr), DB_Macro{});
    EXPECT_EQ(Read_DB_Macro(&null), DB_Macro{});
    TJsonNode empty = parse("[]");
    EXPECT_TRUE(Read_DB_ValuePairArray(&empty).empty());
    EXPECT_TRUE(Read_DB_ValuePairArray(&null).empty());

    TJsonNode n = parse(R"({"UserID":"u","Groups":["a",null,"b"],"DefaultPlanID":0})");
    // A null element becomes an empty text and keeps its place, so the positions of the elements
    // after it do not shift.
    EXPECT_EQ(Read_DB_SystemUser(&n).Groups, (std::vector<std::string>{"a", "", "b"}));
    n = parse(R"({"GroupID":1,"Description":"g","Items":[null,{"ItemType":"gitMacro","ItemID":7}]})");
    DB_Group g = Read_DB_Group(&n);
    ASSERT_EQ(g.Items.size(), 2u);
    // The same holds for records in an array: null gives an empty item and the count stays at 2.
    EXPECT_EQ(g.Items[0], DB_GroupItem{});
    EXPECT_EQ(g.Items[1], (DB_GroupItem{GroupItemType::gitMacro, 7}));
}

TEST(JsonForms, DateTimesMissingPartsReadAsZero) {
    TJsonNode n = parse("{}");
    // Date and Time may be missing as a whole and then read as zeros. Once a Date is present its
    // parts are required, so the missing Year below raises.
    EXPECT_EQ(Read_DB_DateTime(&n), DB_DateTime{});
    n = parse(R"({"Date":{"Day":1,"Month":2,"Year":2020}})");
    EXPECT_EQ(Read_DB_DateTime(&n), (DB_DateTime{{1, 2, 2020}, {}}));
    n = parse(R"({"Date":{"Day":1,"Month":2}})");
    EXPECT_EQ(errorOf([&] { Read_DB_DateTime(&n); }), "Cannot find node with name \"Year\"");
}

TEST(JsonForms, TechnologySetsReadAsNumbers) {
    TJsonNode n = parse(R"({"Technologies":[100,3,3],"Scripting":false})");
    FeatureSupport f = Read_FeatureSupport(&n);
    // The array is read into a set, so the repeated 3 counts once and writing back gives the
    // ascending 3, 100.
    EXPECT_EQ(f.Technologies, (TechnologySet{3, 100}));
    EXPECT_EQ(JsonWrite(Write_FeatureSupport(f)), R"({"Technologies":[3,100],"Scripting":false})");
    // An element a byte cannot hold is refused, never cut to one that names another technology.
    for (const char* json : {R"({"Technologies":[256],"Scripting":true})", R"({"Technologies":[3,-1],"Scripting":true})",
                             R"({"Technologies":[3.5],"Scripting":true})"}) {
        n = parse(json);
        // The three inputs are one above the byte range, one below it, and a number that is not
        // whole. In the second the valid 3 comes first, so one bad element spoils the whole array.
        EXPECT_THROW(Read_FeatureSupport(&n), EConvertError) << json;
    }
}

TEST(JsonForms, WrongKindsOfValuesFail) {
    // Each case pairs a text with the reader to run on it, as readers return different types and
    // the test needs nothing but the error.
    struct Case {
        const char* text;
        std::function<void(const TJsonNode&)> read;
        const char* error;
    };
    // A null or missing record reads as empty, but null for a set is an error: Style and
    // Technologies must be arrays. For nested values the message names the type of the part that
    // failed, such as DB_ValuePair inside a device, not the outer record. The doubled quotes
    // around yes arise because the message quotes the JSON text, which has quotes of its own.
    const Case cases[] = {
        {R"({"Name":"Arial","Size":1,"Style":null,"Color":0})", [](const TJsonNode& n) { Read_DB_FontData(&n); },
         "Cannot read a value of type \"TFontStyles\" from null in JSON: an array is expected"},
        {R"({"Name":"Arial","Size":1,"Style":"fsBold","Color":0})", [](const TJsonNode& n) { Read_DB_FontData(&n); },
         "Cannot read a value of type \"TFontStyles\" from a string in JSON: an array is expected"},
        {R"({"Name":"Arial","Size":1,"Style":["fsBold","fsHuge"],"Color":0})",
         [](const TJsonNode& n) { Read_DB_FontData(&n); },
         "Could not convert value \"fsHuge\" to enumerated type TFontStyle"},
        {R"({"DeviceID":1,"Technology":3,"Managed":false,"IsOnline":false,"Parameters":{}})",
         [](const TJsonNode& n) { Read_DB_Device(&n); },
         "Cannot read a value of type \"DB_ValuePair[]\" from an object in JSON: an array is expected"},
        {R"({"DeviceID":1,"Technology":3,"Managed":false,"IsOnline":false,"Parameters":[5]})",
         [](const TJsonNode& n) { Read_DB_Device(&n); },
         "Cannot read a value of type \"DB_ValuePair\" from a number in JSON: an object is expected"},
        {R"({"Date":"2019-03-07"})", [](const TJsonNode& n) { Read_DB_DateTime(&n); },
         "Cannot read a value of type \"DB_Date\" from a string in JSON: an object is expected"},
        {R"({"Technologies":null,"Scripting":true})", [](const TJsonNode& n) { Read_FeatureSupport(&n); },
         "Cannot read a value of type \"TechnologySet\" from null in JSON: an array is expected"},
        {R"({"Technologies":[],"Scripting":"yes"})", [](const TJsonNode& n) { Read_FeatureSupport(&n); },
         "Cannot parse boolean value from expression \"\"yes\"\""},
        {"[1]", [](const TJsonNode& n) { Read_DB_Macro(&n); },
         "Cannot read a value of type \"DB_Macro\" from an array in JSON: an object is expected"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { c.read(parse(c.text)); }), c.error) << c.text;
}

TEST(JsonForms, ReadIgnoresOrderAndUnknownMembersAndMakesLineBreaksUniform) {
    // A lone line feed becomes CR LF on reading, so a text with bare line feeds does not come back
    // unchanged when it is written again.
    TJsonNode n = parse(R"({"Value":"a\nb","Extra":[1,2],"Name":"x"})");
    EXPECT_EQ(Read_DB_ValuePair(&n), (DB_ValuePair{"x", "a\r\nb"}));
}

TEST(JsonForms, NonFiniteNumbersCannotBeWritten) {
    DB_WeatherLocation w;
    // JSON has no notation for NaN or infinity. The writer refuses them while building the node,
    // before any text is made.
    w.Latitude = std::nan("");
    EXPECT_THROW(Write_DB_WeatherLocation(w), EConvertError);
    w.Latitude = INFINITY;
    EXPECT_THROW(Write_DB_WeatherLocation(w), EConvertError);
}

TEST(JsonForms, NestedRecordsAndArraysRoundTrip) {
    DB_PlanWithObjects p;
    p.Plan.PlanID = 4;
    p.Plan.HorizontalAlign = HorizontalAlign::haRight;
    // The largest unsigned 32-bit number, which would turn into -1 if it passed through a signed
    // 32-bit value on the way.
    p.Plan.CamerasUpdateSerialNumber = 4294967295u;
    DB_PlanObject o;
    o.Font.Style = {TFontStyle::fsUnderline};
    o.ClickAction = {PlanObjectActionType::atGoBack, ""};
    o.Parameters = {{"Skin", "Blue"}};
    // A filled object is followed by one left at its defaults, to show that nothing carries over
    // from one array element to the next.
    p.PlanObjects = {o, DB_PlanObject{}};
    // An image without content and one with the byte values 0 and 255, which plain text could not
    // carry reliably but Base64 can.
    p.ImageEntries = {{"", {}}, {"gif", {0, 1, 2, 255}}};
    TJsonNode n = parse(JsonWrite(Write_DB_PlanWithObjects(p)));
    EXPECT_EQ(Read_DB_PlanWithObjects(&n), p);
    // Equality after reading would also hold if writer and reader shared the same mistake, so the
    // parsed text itself is checked for the unsigned number and the enumeration's name.
    EXPECT_EQ(n["Plan"]["CamerasUpdateSerialNumber"], 4294967295u);
    EXPECT_EQ(n["PlanObjects"][0]["ClickAction"]["ActionType"], "atGoBack");
}

}  // namespace
}  // namespace nc
