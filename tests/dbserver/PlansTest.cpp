// Plans, their objects, pictures and serials; the location pick lists; the weather store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DataLayerFixture.h"
#include "dbserver/MainForm.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/Endpoints.h"
#include "dbserver/data/Locations.h"
#include "dbserver/data/PlanGraphics.h"
#include "dbserver/data/Plans.h"
#include "dbserver/data/Weather.h"
#include "foundation/ServerProcs.h"
#include "platform/Graphics.h"
#include "tests/support/MockDeviceControlBridge.h"

namespace nc::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::ReturnRef;

// Checks the data layer for plans, their objects and pictures, location lists and weather by
// storing records and reading them back through data:: calls, SQL counts and the files in the
// images folder. The fixture's plan() and object() build records in memory, and the Store calls
// return the IDs that the later steps work with. serialsOf takes a snapshot of a plan's three
// update serials, so comparing snapshots from before and after a change shows which of them it
// moved. Label drawing is split in two: LabelValues gathers the values from the database and Draw
// needs only those, so the LabelDrawingTest cases run without the fixture and check the texts the
// canvas recorded.
struct TSerials {
    int32_t plan, objects, cameras;
    bool operator==(const TSerials&) const = default;
};
// The serials come back through the arguments, and s starts as zeros, so a serial the call did not
// fill would compare as 0 and not as a random value.
TSerials serialsOf(int32_t planID) {
    TSerials s{};
    GetPlanUpdateSerials(planID, s.plan, s.objects, s.cameras);
    return s;
}

class PlansTest : public DataLayerTest {
protected:
    // Nothing is stored here. The record keeps its own default ID, which StorePlan takes as a new
    // plan, so storing two of these gives two plans.
    static DB_Plan plan(const std::string& name, bool isDefault = false) {
        DB_Plan p;
        p.Description = name;
        p.Width = 800;
        p.Height = 600;
        p.Default = isDefault;
        return p;
    }
    // Size, text and font are the same for every type. A stored object that does not measure 80 by
    // 20 therefore got its size from StorePlanObject, which the size tests below rely on.
    static DB_PlanObject object(int32_t planID, PlanObjectType type, int32_t endpointID = 0) {
        DB_PlanObject o;
        o.PlanID = planID;
        o.ObjectType = type;
        o.EndpointID = endpointID;
        o.Text = "Hall";
        o.Width = 80;
        o.Height = 20;
        o.Font = {"Tahoma", 10, {}, 0x0000FF};
        return o;
    }
    // Reads the plan again on each call, so it also sees a flag that was cleared by storing
    // another plan.
    static bool isDefault(int32_t planID) { return data::GetPlan(planID).Default; }
};

// Plan B is the control: each step changes an object and then checks that the serials of the plan
// that had no part in it stayed as they were.
TEST_F(PlansTest, StoringAnObjectRenewsExactlyItsPlansObjectSerials) {
    int32_t a = data::StorePlan(plan("A")), b = data::StorePlan(plan("B"));
    int32_t onA = data::StorePlanObject(object(a, PlanObjectType::otTextLabel));
    TSerials beforeA = serialsOf(a), beforeB = serialsOf(b);

    // The record read back carries its ID, so storing it updates the same object. The ASSERT on
    // the returned ID shows that no second object was made.
    DB_PlanObject again = data::GetPlanObject(onA);
    again.Text = "Kitchen";
    ASSERT_EQ(data::StorePlanObject(again), onA);
    TSerials afterA = serialsOf(a);
    EXPECT_NE(afterA.objects, beforeA.objects);
    EXPECT_EQ(afterA.plan, beforeA.plan);
    EXPECT_EQ(afterA.cameras, beforeA.cameras);
    EXPECT_EQ(serialsOf(b), beforeB);

    // A camera object moves its plan's camera serial too.
    data::StorePlanObject(object(b, PlanObjectType::otCameraImage, 0));
    EXPECT_NE(serialsOf(b).cameras, beforeB.cameras);
    EXPECT_EQ(serialsOf(a), afterA);

    // An object moved to another plan renews the objects serials of both.
    TSerials beforeMove = serialsOf(a);
    // The record names only its new plan once PlanID is changed, so the store has to learn the old
    // plan from what it holds under this ID. Without that, plan A's clients would keep showing the
    // object.
    DB_PlanObject moved = data::GetPlanObject(onA);
    moved.PlanID = b;
    data::StorePlanObject(moved);
    EXPECT_NE(serialsOf(a).objects, beforeMove.objects);
    EXPECT_TRUE(data::GetPlanObjects(a).empty());
    // Taken again because the move has just changed A's objects serial; the earlier snapshot would
    // no longer match.
    afterA = serialsOf(a);

    // The plan read back carries the table's serials.
    DB_Plan readBack = data::GetPlan(a);
    EXPECT_EQ(int32_t(readBack.ObjectsUpdateSerialNumber), afterA.objects);
}

TEST_F(PlansTest, DefaultPlanStaysSingleAndDeletingAPlanTakesWhatPointsAtIt) {
    // The stores run one after the other: A becomes the default, B takes that from A, and C asks
    // for nothing and leaves B as it is.
    int32_t a = data::StorePlan(plan("A", true)), b = data::StorePlan(plan("B", true)), c = data::StorePlan(plan("C"));
    EXPECT_FALSE(isDefault(a));
    EXPECT_TRUE(isDefault(b));

    int32_t onB = data::StorePlanObject(object(b, PlanObjectType::otTextLabel));
    DB_PlanObject jump = object(c, PlanObjectType::otEndpoint);
    // The target plan is held as text in the action, not in a plan column, so deleting plan B has
    // to look for its ID among the actions of other plans' objects.
    jump.DblClickAction = {PlanObjectActionType::atGotoPlan, std::to_string(b)};
    int32_t jumpsToB = data::StorePlanObject(jump);
    // Same plan and type as the jump but without an action. It must survive, which shows that the
    // deletion goes by the action's target.
    int32_t stays = data::StorePlanObject(object(c, PlanObjectType::otEndpoint));
    db().ExecSQL("INSERT INTO SystemUsers (UserID, FullName, Password, DefaultPlanID) VALUES ('ann', 'Ann', '', ?)", {b});
    // Three objects are stored, but only the text label has a drawn picture, so one file is
    // expected. This makes the check for an empty folder after the deletion mean something.
    ASSERT_EQ(filesIn(imagesDir_ + "Labels").size(), 1u);

    data::DeletePlan(b);
    EXPECT_THROW(data::GetPlanObject(onB), Exception);
    EXPECT_THROW(data::GetPlanObject(jumpsToB), Exception);
    EXPECT_EQ(data::GetPlanObject(stays).PlanID, c);
    EXPECT_TRUE(filesIn(imagesDir_ + "Labels").empty());
    // The user stays and only the reference to the plan is cleared, so no user is left with a
    // default plan that does not exist.
    EXPECT_EQ(count("SELECT DefaultPlanID FROM SystemUsers WHERE UserID = 'ann'"), 0);
    EXPECT_TRUE(isDefault(a));  // the lowest ID takes over
    EXPECT_FALSE(isDefault(c));
    EXPECT_THAT(data::GetPlans().size(), 2u);
}

TEST_F(PlansTest, PlanBeyondTheSerialSlotsIsRefusedAndNothingStays) {
    // A row put in by hand at the highest allowed ID makes the next new plan land beyond it,
    // without storing thousands of plans first.
    db().ExecSQL("INSERT INTO Plans (PlanID, PlanName) VALUES (?, 'last')", {MaxUpdateSerialPlanID});
    try {
        // The transaction matters: whatever the refused store had already written is rolled back,
        // so the count below finds only the row inserted by hand.
        RunInTransaction([&] { data::StorePlan(plan("one too many")); });
        FAIL() << "stored";
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), HasSubstr("beyond the 9999 plans"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Plans"), 1);
}

TEST_F(PlansTest, ObjectPicturesAreFilesAndFallBackToTheEndpointsPictures) {
    int32_t p = data::StorePlan(plan("P"));
    int32_t endpoint = addEndpoint(addDevice(), 2);
    // Only the endpoint gets a picture. The button stored next has none of its own, so reading its
    // picture must return the endpoint's bytes and format.
    data::SetEndpointImage(endpoint, EndpointImageType::eitOnUp, "png", {1, 2, 3});
    int32_t button = data::StorePlanObject(object(p, PlanObjectType::otEndpoint, endpoint));
    std::string ext;
    EXPECT_EQ(data::GetPlanObjectImage(button, PlanObjectImageType::oitOnUp, ext), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ext, "png");
    // object() never sets the endpoint type; the data layer fills it in from the endpoint, which
    // was added with type 2.
    EXPECT_EQ(data::GetPlanObject(button).EndpointType, 2);

    // Leading dots and the trailing blank are dropped from the format and its case is kept, so
    // "..GIF " reads back as "GIF". The button's own picture now comes before the endpoint's.
    data::SetPlanObjectImage(button, PlanObjectImageType::oitOnUp, "..GIF ", {9, 9});
    EXPECT_EQ(data::GetPlanObjectImage(button, PlanObjectImageType::oitOnUp, ext), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(ext, "GIF");
    // Empty bytes remove the picture: the format column becomes NULL and the file goes from the
    // Labels folder. From here on the button shows the endpoint's picture again.
    data::SetPlanObjectImage(button, PlanObjectImageType::oitOnUp, "gif", {});
    EXPECT_EQ(count("SELECT COUNT(*) FROM PlanObjects WHERE OnUpImageFormat IS NULL AND PlanObjectID = ?", {button}), 1);
    EXPECT_TRUE(filesIn(imagesDir_ + "Labels").empty());
    // This format is refused and not trimmed: it becomes part of a file name, where a slash would
    // lead to another folder.
    EXPECT_THROW(data::SetPlanObjectImage(button, PlanObjectImageType::oitOnUp, "../x", {1}), Exception);

    // Two objects with the same picture share one entry; the empty background keeps its own.
    int32_t second = data::StorePlanObject(object(p, PlanObjectType::otEndpoint, endpoint));
    // Both buttons now fall back to the endpoint's picture, so they share an entry. Image indexes
    // count from 1: the background has 1 and the shared picture 2, which makes two entries for
    // three users of pictures.
    DB_PlanWithObjects all = data::GetPlanWithObjects(p);
    ASSERT_EQ(all.ImageEntries.size(), 2u);
    EXPECT_EQ(all.PlanImageIndex, 1);
    ASSERT_EQ(all.PlanObjectImageData.size(), 2u);
    EXPECT_EQ(all.PlanObjectImageData[0].PlanObjectID, button);
    EXPECT_EQ(all.PlanObjectImageData[1].PlanObjectID, second);
    EXPECT_EQ(all.PlanObjectImageData[0].ImageIndex, 2);
    EXPECT_EQ(all.PlanObjectImageData[1].ImageIndex, 2);

    data::SetPlanImage(p, ".jpg", {7});
    EXPECT_EQ(data::GetPlanImage(p, ext), std::vector<uint8_t>{7});
    EXPECT_EQ(ext, "jpg");
}

TEST_F(PlansTest, NewObjectsTakeTheirFixedSizesAndTheNewImagePicture) {
    int32_t p = data::StorePlan(plan("P"));
    WriteBytesToFile(imagesDir_ + "NewImage.gif", {'G', 'I', 'F'});
    int32_t image = data::StorePlanObject(object(p, PlanObjectType::otImage));
    DB_PlanObject stored = data::GetPlanObject(image);
    // The record asked for 80 by 20; a new image object gets 50 by 50 instead. Comparing pairs
    // shows both numbers when the check fails.
    EXPECT_EQ(std::make_pair(stored.Width, stored.Height), std::make_pair(50, 50));
    std::string ext;
    EXPECT_EQ(data::GetPlanObjectImage(image, PlanObjectImageType::oitMouseOut, ext), (std::vector<uint8_t>{'G', 'I', 'F'}));
    EXPECT_EQ(ext, "gif");
    // Stored again, an image keeps the size the client gives it.
    stored.Width = 70;
    // stored was read back and so has an ID. That makes this an update, where the fixed size of
    // new objects no longer applies and the width of 70 is kept.
    data::StorePlanObject(stored);
    EXPECT_EQ(data::GetPlanObject(image).Width, 70);

    int32_t partition = data::StorePlanObject(object(p, PlanObjectType::otAlarmPartitionLabel));
    stored = data::GetPlanObject(partition);
    // A new partition label also ignores the 80 by 20 it was given and takes a fixed size of its
    // own.
    EXPECT_EQ(std::make_pair(stored.Width, stored.Height), std::make_pair(93, 91));
}

TEST_F(PlansTest, DeletingAMacroTakesTheButtonsThatRunIt) {
    int32_t p = data::StorePlan(plan("P"));
    DB_PlanObject runs = object(p, PlanObjectType::otEndpoint);
    runs.ClickAction = {PlanObjectActionType::atRunMacro, "7"};
    int32_t runsSeven = data::StorePlanObject(runs);
    // The same record is stored a second time as another object, which works because
    // StorePlanObject returns the new ID and leaves runs without one. Both actions carry the
    // number 7, so only the action type tells them apart.
    runs.ClickAction = {PlanObjectActionType::atRunScene, "7"};
    int32_t runsScene = data::StorePlanObject(runs);
    data::DeletePlanObjectsOfItem(PlanObjectActionType::atRunMacro, 7);
    EXPECT_THROW(data::GetPlanObject(runsSeven), Exception);
    EXPECT_NO_THROW(data::GetPlanObject(runsScene));
}

TEST_F(PlansTest, LightSensorPictureReplacesBothEndpointPicturesQuietly) {
    int32_t endpoint = addEndpoint(addDevice(), 7);
    // Taken after the endpoint is added, since adding it may move the serial too; the last check
    // then speaks only of the picture refresh.
    int32_t serial = GetEndpointsUpdateSerial();
    data::RefreshLightSensorImages(endpoint, 128);
    std::string ext;
    std::vector<uint8_t> on = data::GetEndpointImage(endpoint, EndpointImageType::eitOnUp, ext);
    EXPECT_EQ(ext, "gif");
    // The first six bytes of a GIF are its signature, so this checks the content and not just the
    // format name that came back in ext.
    EXPECT_EQ(std::string(on.begin(), on.begin() + 6), "GIF89a");
    EXPECT_EQ(data::GetEndpointImage(endpoint, EndpointImageType::eitOffDown, ext), on);
    // The pictures are new but the serial is not: a refresh does not count as a change of the
    // endpoints, unlike an ordinary edit.
    EXPECT_EQ(GetEndpointsUpdateSerial(), serial);
}

TEST_F(PlansTest, LabelFilesFollowTheCommitAndARollbackLeavesNone) {
    int32_t p = data::StorePlan(plan("P"));
    int32_t id = data::StorePlanObject(object(p, PlanObjectType::otTextLabel));
    const std::string labels = imagesDir_ + "Labels/";
    // The name is made of the object's ID, the kind of picture and the format, so a redrawn label
    // goes to the same file as before.
    const std::string label = data::LabelImageFileName(id, PlanObjectImageTypeToDB(PlanObjectImageType::oitMouseOut), "gif");
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(ReadFileBytes(label, before));
    const std::vector<std::string> files = filesIn(labels);
    ASSERT_EQ(files.size(), 1u);

    // A new label, an existing one redrawn and one deleted, all undone: the folder is as it was.
    DB_PlanObject changed = data::GetPlanObject(id);
    changed.Text = "Kitchen";
    EXPECT_THROW(RunInTransaction([&] {
                     data::StorePlanObject(object(p, PlanObjectType::otTextLabel));
                     data::StorePlanObject(changed);
                     data::DeletePlanObject(id);
                     // An exception that leaves the work makes RunInTransaction roll back and pass
                     // it on. It is thrown last, so that all three changes to label files are
                     // pending by then.
                     throw Exception("undone");
                 }),
                 Exception);
    EXPECT_EQ(filesIn(labels), files);
    // Equal file lists are not enough, because a redraw keeps the file name; only the bytes show
    // whether the old picture is still there.
    ASSERT_TRUE(ReadFileBytes(label, after));
    EXPECT_EQ(after, before);

    // Committed, the redrawn label takes its place.
    RunInTransaction([&] { data::StorePlanObject(changed); });
    EXPECT_EQ(filesIn(labels), files);
    ASSERT_TRUE(ReadFileBytes(label, after));
    EXPECT_NE(after, before);
    // The deletion of the file also waits for the commit, and after it the folder is empty because
    // this was the only label stored for good.
    RunInTransaction([&] { data::DeletePlanObject(id); });
    EXPECT_THAT(filesIn(labels), ::testing::IsEmpty());
}

// ---- drawing ----

TEST_F(PlansTest, FitFontHeightGrowsWithTheTarget) {
    // The canvas only measures text here, so it can be smaller than the heights asked for.
    TCanvas c(10, 10, true);
    int last = 0;
    for (int target : {12, 24, 60, 120}) {
        int height = data::FitFontHeight(c, target);
        EXPECT_GT(height, last);
        // FitFontHeight leaves the canvas's font at the height it found, so TextHeight can be
        // asked right after it without setting a font.
        EXPECT_GE(c.TextHeight("0"), target);
        last = height;
    }
    EXPECT_EQ(data::FitFontHeight(c, 1), 10);  // never below 10
}

// Keeps the drawing order, so the checks that use ElementsAre or compare vectors also fix the
// order in which a label draws its parts.
std::vector<std::string> textsOf(const TCanvas& c) {
    std::vector<std::string> texts;
    for (const auto& t : c.DrawnTexts()) texts.push_back(t.Text);
    return texts;
}

// Labels draw from a values record alone: no database behind them.
TEST(LabelDrawingTest, TemperatureLabelShowsHalfDegreesOrWholeFahrenheit) {
    data::TLabelValues values;
    values.Type = PlanObjectType::otTemperatureSensorLabel;
    // Sensor labels round Celsius to the nearest half: 21.3 becomes 21.5, drawn as "21", the unit
    // and then "5". In Fahrenheit it is 21.3 * 1.8 + 32 = 70.34, drawn as a whole "70" with no
    // half digit.
    values.Temperature = 21.3;
    TCanvas celsius(200, 100, true);
    data::Draw(celsius, values);
    EXPECT_THAT(textsOf(celsius), ElementsAre("21", "\u00B0C", "5"));
    values.Fahrenheit = true;
    TCanvas fahrenheit(200, 100, true);
    data::Draw(fahrenheit, values);
    EXPECT_THAT(textsOf(fahrenheit), ElementsAre("70", "\u00B0F"));
    // The unit sits right after the number, a quarter of the height high, at 9 % from the top.
    const auto& unit = fahrenheit.DrawnTexts()[1];
    EXPECT_EQ(unit.Y, 9);
    EXPECT_GT(unit.X, fahrenheit.DrawnTexts()[0].X);
}

TEST(LabelDrawingTest, ThermostatShowsSetPointAndFanOnlyWhereTheModelOffersAChoice) {
    // A flag that is set is not always enough: with fan mode 3 the label draws no fan text even
    // where the fan is shown, while modes 0 and 1 give "Auto". The set point draws its unit before
    // its number, the other way round from the measured temperature.
    struct Case {
        bool setPoint, fan;
        int64_t fanMode;
        std::vector<std::string> texts;
    } cases[] = {
        {false, false, 3, {"20", "\u00B0C"}},
        {true, false, 3, {"20", "\u00B0C", "\u00B0C", "22", "Set point"}},
        {false, true, 3, {"20", "\u00B0C"}},
        {false, true, 1, {"20", "\u00B0C", "Auto"}},
        {true, true, 0, {"20", "\u00B0C", "\u00B0C", "22", "Set point", "Auto"}},
    };
    for (const Case& c : cases) {
        data::TLabelValues values;
        values.Type = PlanObjectType::otThermostatLabel;
        // The thermostat label shows whole degrees, so 20.4 is drawn as "20" with no half digit,
        // unlike on a sensor label.
        values.Temperature = 20.4;
        values.SetPoint = 22;
        values.Mode = 2;
        values.FanMode = c.fanMode;
        values.ShowSetPoint = c.setPoint;
        values.ShowFanMode = c.fan;
        TCanvas label(290, 100, true);
        EXPECT_THAT(data::Draw(label, values), ::testing::IsEmpty());
        // The flags and the fan mode are printed on failure to name the case: "013" is no set
        // point, fan shown, fan mode 3.
        EXPECT_EQ(textsOf(label), c.texts) << c.setPoint << c.fan << c.fanMode;
    }
}

class TTestThermostat final : public TThermostatExtension {
public:
    std::string DeviceModel() const override { return "TH-1"; }
    TThermostatHelperData ThermostatData(const DB_Endpoint&, const std::vector<DB_EndpointValue>&) const override {
        TThermostatHelperData d;
        // Filled for mode 2 only, the mode the test below stores. More than one value means the
        // model offers a choice, which is what makes the label show its set point.
        d.AllowedSetpoints[2] = {16, 17, 18, 19, 20, 21, 22};
        d.FanModes[2] = {1, 2, 3, 4};
        return d;
    }
};

TEST_F(PlansTest, ThermostatLabelInFahrenheitShowsDegreesF) {
    ::testing::NiceMock<MockDeviceControlBridge> bridge;
    TTestThermostat thermostat;
    // The mock answers with this extension whatever it is asked for. ReturnRef keeps a reference,
    // so thermostat must live as long as the bridge is in use.
    ON_CALL(bridge, FindThermostatExtension).WillByDefault(ReturnRef(thermostat));
    // Declared outside the block because the pixels are examined after the bridge and the
    // connection are gone.
    TCanvas label(290, 100, true);
    {
        TScopedDeviceControlBridge installed(bridge);
        // Thermostat labels ask the bridge for what the model offers, as the program connects them.
        data::TThermostatChoicesConnection connected(BridgeThermostatChoices);
        int32_t endpoint = addEndpoint(addDevice(dtNidoraZB, "TH-1"), 13);
        // Values are stored in Celsius and converted for the label: 20 * 1.8 + 32 = 68, and 22 *
        // 1.8 + 32 = 71.6, which rounds to 72.
        data::SetEndpointValueDouble(endpoint, EndpointValueType::evtMeasuredTemperatureC, 20);
        data::SetEndpointValueDouble(endpoint, EndpointValueType::evtThermostatDesiredTempC, 22);
        data::SetEndpointValueInteger(endpoint, EndpointValueType::evtThermostatMode, 2);
        // Fan mode 3 adds no text even though the model offers several fan modes, so the expected
        // list ends with "Set point".
        data::SetEndpointValueInteger(endpoint, EndpointValueType::evtThermostatFanMode, 3);
        // The object is never stored, so plan 0 does no harm: LabelValues needs its type, endpoint
        // and parameters.
        DB_PlanObject o = object(0, PlanObjectType::otThermostatLabel, endpoint);
        o.Parameters = {{"TemperatureUnit", "F"}};
        data::Draw(label, data::LabelValues(o));
    }
    EXPECT_THAT(textsOf(label), ElementsAre("68", "\u00B0F", "\u00B0F", "72", "Set point"));

    // Every pixel that "°F" alone covers, drawn where the label drew it, is white in the label.
    for (const auto& drawn : label.DrawnTexts()) {
        if (drawn.Text != "\u00B0F") continue;
        // An empty canvas of the same size, so that a pixel here and the pixel at the same place
        // in the label can be compared directly.
        TCanvas alone(label.Width(), label.Height(), true);
        alone.SetFont(drawn.Font);
        alone.TextOut(drawn.X, drawn.Y, drawn.Text);
        int covered = 0;
        for (int y = 0; y < label.Height(); ++y)
            for (int x = 0; x < label.Width(); ++x)
                if (alone.Alpha(x, y) >= 200) {
                    // Only nearly solid pixels are taken, since the soft edges of a letter blend
                    // with the background. The limit of 170 on the lowest colour channel leaves
                    // some room for the same reason.
                    ++covered;
                    TRGB px = label.Pixel(x, y);
                    EXPECT_GE(std::min({px.R, px.G, px.B}), 170) << drawn.Text << " at " << x << "," << y;
                }
        // Guards the loop above: if the text had drawn nothing, no pixel would have been compared
        // and the test would pass without proof.
        EXPECT_GT(covered, 5);
    }
    // Optional output for looking at the label by eye; it has no effect on the result.
    if (const char* dir = getenv("NC_RENDERS_DIR")) {
        std::vector<uint8_t> png = label.EncodePNG();
        WriteBytesToFile(std::string(dir) + "/thermostat-label-F.png", png);
    }
}

TEST_F(PlansTest, ThermostatModePictureIsAnSvgAndAMissingOneIsLoggedOnce) {
    int32_t endpoint = addEndpoint(addDevice(), 13);
    data::SetEndpointValueInteger(endpoint, EndpointValueType::evtThermostatMode, 3);
    DB_PlanObject o = object(0, PlanObjectType::otThermostatLabel, endpoint);
    // Each call takes a fresh canvas and gathers the values again, so the later draw can pick up a
    // picture file that was not there for the first two.
    auto draw = [&] {
        auto c = std::make_unique<TCanvas>(290, 100, true);
        data::Draw(*c, data::LabelValues(o));
        return c;
    };
    draw();
    draw();
    std::string log;
    ReadFileAnsi(GetLogFileName(), log);
    const std::string missing = "ThCool.svg\" is missing";
    // The first and the last match are at the same place when the text occurs once, but also when
    // it does not occur at all, so the next check is needed as well.
    EXPECT_EQ(log.find(missing), log.rfind(missing));
    EXPECT_NE(log.find(missing), std::string::npos);

    // Drawn stretched into the top right corner: 0.75 to 0.98 of the width, 0.06 to 0.3 of the height.
    WriteAnsiToFile(imagesDir_ + "ThCool.svg",
                    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" preserveAspectRatio="none" )"
                    R"(viewBox="0 0 10 10"><rect width="10" height="10" fill="#00ff00"/></svg>)");
    auto c = draw();
    // On a canvas of 290 by 100 the picture covers x from about 217 to 284 and y from 6 to 30. The
    // point (250, 18) lies inside it, and (210, 18) just left of it.
    EXPECT_EQ(c->Pixel(250, 18), (TRGB{0, 255, 0}));
    EXPECT_NE(c->Pixel(210, 18), (TRGB{0, 255, 0}));
}

TEST_F(PlansTest, WeatherTextsAndIcons) {
    DB_PlanObject o = object(0, PlanObjectType::otWeatherLabel);
    o.Parameters = {{"WeatherLocation", "LEMD"}};
    o.ShowUnits = true;
    o.ObjectSubType = PlanObjectSubType::ostTemperatureC;
    // No observation is stored yet, so the value is a question mark while the unit is still shown.
    EXPECT_EQ(data::WeatherValueText(o), "? \u00BAC");
    EXPECT_EQ(data::WindDirectionIconFile("LEMD"), imagesDir_ + "Weather/Question.png");

    DB_WeatherObservation w;
    w.LocationID = "LEMD";
    w.DateTime = DateTimeToDBDateTime(now_);
    // A temperature this high counts as not measured and is shown as "?", although an observation
    // now exists.
    w.TemperatureCelsius = 999.4;
    // 10 knots are 18.52 km/h, shown as 19. Likewise 1013 millibars are about 29.9 inches of
    // mercury, shown as 30.
    w.WindSpeedKnots = 10;
    w.WindDirectionDegrees = 337;
    w.PressureMillibars = 1013;
    ASSERT_TRUE(data::StoreLastWeatherObservation(w));
    EXPECT_EQ(data::WeatherValueText(o), "? \u00BAC");
    struct Case {
        PlanObjectSubType subType;
        const char* text;
    } cases[] = {{PlanObjectSubType::ostWindSpeedKmH, "19 Km/h"},
                 {PlanObjectSubType::ostWindDirection, "337 \u00BA"},
                 {PlanObjectSubType::ostPressureHgIn, "30 in Hg"},
                 {PlanObjectSubType::ostHumidity, "0%"}};
    for (const auto& c : cases) {
        o.ObjectSubType = c.subType;
        EXPECT_EQ(data::WeatherValueText(o), c.text);
    }
    // Eight wind directions of 45 degrees each put the border between northwest and north at
    // 337.5, so 337 is still NW and 338 is already N.
    EXPECT_EQ(data::WindDirectionIconFile("LEMD"), imagesDir_ + "Weather/WindNW.png");
    // The time must move on, here by 0.01 days or about 14 minutes, because an observation that is
    // not newer than the stored one is refused.
    w.DateTime = DateTimeToDBDateTime(TDateTime(now_.Value + 0.01));
    w.WindDirectionDegrees = 338;
    ASSERT_TRUE(data::StoreLastWeatherObservation(w));
    EXPECT_EQ(data::WindDirectionIconFile("LEMD"), imagesDir_ + "Weather/WindN.png");
    w.DateTime = DateTimeToDBDateTime(TDateTime(now_.Value + 0.02));
    // Below a minimum speed the direction no longer counts: it is still 338, yet the icon is the
    // one for no wind.
    w.WindSpeedKnots = 0.5;
    ASSERT_TRUE(data::StoreLastWeatherObservation(w));
    EXPECT_EQ(data::WindDirectionIconFile("LEMD"), imagesDir_ + "Weather/WindNone.png");
    EXPECT_EQ(data::WeatherIconName(5, 2), "16");
    // 0 and 6 lie outside the range of the first argument, so both give the question mark icon and
    // not a wrong number.
    EXPECT_EQ(data::WeatherIconName(0, 1), "Question");
    EXPECT_EQ(data::WeatherIconName(6, 1), "Question");
}

TEST_F(PlansTest, LabelSizesFromClientsAreBounded) {
    int32_t p = data::StorePlan(plan("P"));
    DB_PlanObject huge = object(p, PlanObjectType::otTextLabel);
    // The size of a text label is taken from the client even when it is new, so the limit has to
    // hold on the first store.
    huge.Width = 100000;
    huge.Height = 100000;
    EXPECT_THROW(data::StorePlanObject(huge), Exception);
    DB_PlanObject tall = object(p, PlanObjectType::otHumiditySensorLabel, addEndpoint(addDevice(), 12));
    tall.Height = 5000;
    int32_t id = data::StorePlanObject(tall);  // new: drawn at height 100 whatever was sent
    // The 5000 was ignored, and the width follows from the fixed height of 100.
    EXPECT_EQ(data::GetPlanObject(id).Width, 200);
    tall = data::GetPlanObject(id);
    // The label now has an ID, so the client's height counts and is checked against the limit.
    tall.Height = 5000;
    EXPECT_THROW(data::StorePlanObject(tall), Exception);
}

// ---- locations ----

TEST_F(PlansTest, LocationTablesKeepTheirOrderAndIgnoreCase) {
    std::vector<std::string> countries = data::GetLocationCountries();
    // An ASSERT, because the lines below index into the list and would read past its end if it
    // were empty.
    ASSERT_GT(countries.size(), 150u);
    // The order is that of the ISO country codes (AD, AE, AF and at the end ZM, ZW), not that of
    // the names.
    EXPECT_EQ(countries[0], "Andorra");
    EXPECT_EQ(countries[1], "United Arab Emirates");
    EXPECT_EQ(countries[2], "Afghanistan");
    EXPECT_EQ(countries[countries.size() - 2], "Zambia");
    EXPECT_EQ(countries.back(), "Zimbabwe");

    std::vector<std::string> regions = data::GetLocationRegions("Andorra");
    ASSERT_FALSE(regions.empty());
    EXPECT_EQ(regions, data::GetLocationRegions("aNDORRA"));
    EXPECT_TRUE(data::GetLocationRegions("Atlantis").empty());

    std::vector<DB_Location_City> cities = data::GetLocationCities("andorra", regions[0]);
    ASSERT_FALSE(cities.empty());
    // The city carries the country as the caller wrote it, here in lower case, and not as the
    // table spells it.
    EXPECT_EQ(cities[0].Country, "andorra");
    EXPECT_EQ(cities[0].Region, regions[0]);
    for (const auto& c : cities) {
        // Andorra lies near 42.5 north and 1.55 east. Half a degree of tolerance is narrow enough
        // to notice swapped coordinates or cities of another country.
        EXPECT_LT(std::abs(c.Latitude - 42.5), 0.5) << c.City;
        EXPECT_LT(std::abs(c.Longitude - 1.55), 0.5) << c.City;
    }
    EXPECT_TRUE(data::GetLocationCities("Atlantis", regions[0]).empty());
    EXPECT_TRUE(data::GetLocationCities("Andorra", "Nowhere").empty());
    // The region exists, but in Andorra: it is looked up within the given country only.
    EXPECT_TRUE(data::GetLocationCities("Zimbabwe", regions[0]).empty());

    // A country's cities come region by region, each region's in one stretch.
    std::vector<std::string> zw = data::GetLocationRegions("Zimbabwe");
    ASSERT_FALSE(zw.empty());
    // The last region of the last country reaches the very end of the table, where a wrong end of
    // a stretch would show.
    std::vector<DB_Location_City> last = data::GetLocationCities("Zimbabwe", zw.back());
    ASSERT_FALSE(last.empty());
    // Zimbabwe lies south of the equator, so this also checks that negative latitudes keep their
    // sign.
    EXPECT_LT(last.back().Latitude, 0);
}

// ---- weather ----

TEST_F(PlansTest, WeatherKeepsOneNewestObservationPerLocationForThreeHours) {
    DB_WeatherObservation w;
    w.LocationID = "LEMD";
    // 179 minutes ago, written as a part of a day of 1440 minutes: one minute inside the three
    // hours, so the purge must keep it.
    w.DateTime = DateTimeToDBDateTime(TDateTime(now_.Value - (3 * 60 - 1) / 1440.0));
    w.TemperatureCelsius = 20;
    w.WeatherImageType = "png";
    w.WeatherImage = {1, 2};
    ASSERT_TRUE(data::StoreLastWeatherObservation(w));
    DB_WeatherObservation older = w;
    older.DateTime = DateTimeToDBDateTime(TDateTime(now_.Value - 4.0 / 24));
    older.TemperatureCelsius = 5;
    EXPECT_FALSE(data::StoreLastWeatherObservation(older));
    EXPECT_FALSE(data::StoreLastWeatherObservation(w));  // as new is not newer

    DB_WeatherObservation other = w;
    other.LocationID = "LEBL";
    // 181 minutes ago, one minute past the limit. It is still accepted, since age is no reason to
    // refuse a location's first observation; only the purge removes it.
    other.DateTime = DateTimeToDBDateTime(TDateTime(now_.Value - (3 * 60 + 1) / 1440.0));
    ASSERT_TRUE(data::StoreLastWeatherObservation(other));
    EXPECT_EQ(count("SELECT COUNT(*) FROM WeatherObservations"), 2);

    DB_WeatherObservation read;
    ASSERT_TRUE(data::GetLastWeatherObservation("LEMD", read));
    // The whole record is compared, picture included, so the refused older observation cannot have
    // changed part of it.
    EXPECT_EQ(read, w);

    data::PurgeOldWeatherData();
    EXPECT_TRUE(data::GetLastWeatherObservation("LEMD", read));
    EXPECT_FALSE(data::GetLastWeatherObservation("LEBL", read));
    // read still held the LEMD record before the failed call, so a failed read must also clear
    // what it was given.
    EXPECT_EQ(read, DB_WeatherObservation{});

    DB_WeatherObservation newer = w;
    newer.DateTime = DateTimeToDBDateTime(now_);
    newer.TemperatureCelsius = 22;
    ASSERT_TRUE(data::StoreLastWeatherObservation(newer));
    // The newer observation took the place of the old row instead of adding a second one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM WeatherObservations WHERE LocationID = 'LEMD'"), 1);
    ASSERT_TRUE(data::GetLastWeatherObservation("LEMD", read));
    EXPECT_EQ(read.TemperatureCelsius, 22);
}

TEST_F(PlansTest, NewerObservationRedrawsTheLocationsLabels) {
    int32_t p = data::StorePlan(plan("P"));
    DB_PlanObject label = object(p, PlanObjectType::otWeatherLabel);
    label.ObjectSubType = PlanObjectSubType::ostTemperatureC;
    label.Parameters = {{"WeatherLocation", "LEMD"}};
    // Stored before there is any observation, so the first picture shows the question mark; the
    // redraw must then produce other bytes.
    int32_t id = data::StorePlanObject(label);
    std::string ext;
    std::vector<uint8_t> before = data::GetPlanObjectImage(id, PlanObjectImageType::oitMouseOut, ext);
    TSerials serials = serialsOf(p);
    DB_WeatherObservation w;
    w.LocationID = "LEMD";
    w.DateTime = DateTimeToDBDateTime(now_);
    w.TemperatureCelsius = 18;
    ASSERT_TRUE(data::StoreLastWeatherObservation(w));
    // Nothing stores the label again: the new picture and the moved serial both come from storing
    // the observation.
    EXPECT_NE(data::GetPlanObjectImage(id, PlanObjectImageType::oitMouseOut, ext), before);
    EXPECT_NE(serialsOf(p).objects, serials.objects);
    EXPECT_THAT(data::GetActiveWeatherLocations(), ElementsAre("LEMD"));
}

}  // namespace
}  // namespace nc::test
