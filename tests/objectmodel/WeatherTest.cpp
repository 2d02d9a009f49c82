// NC.Weather: the value objects' conversions and no-value markers, remote stations against the spyne
// weather service of the portal stand-in over TLS (tests/system/cloud_services.py, [Hosts] Portal, its
// CA as the default CA file), and the local station against the recording fake of the data service.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/FileUtil.h"
#include "model/RecordHelpers.h"
#include "model/WeatherDataWS_ClientProxy.h"
#include "objectmodel/Weather.h"
#include "tests/dataupload/CloudPeer.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::dispatchOf;
using test::get;
using test::put;
using test::TLateCall;

// A number read late bound.
double number(const ComPtr<IDispatch>& obj, const std::u16string& member) {
    TLateCall c = get(obj, member);
    EXPECT_EQ(c.Code, S_OK) << c.Message;
    // Enumeration members arrive as 32-bit integers and measured values as doubles. Anything that
    // is not VT_I4 is read as a double, so this helper suits numeric members only.
    return c.Result.VType == VT_I4 ? c.Result.VInteger : c.Result.VDouble;
}

// Lets a test walk from object to object, such as station, Wind, Speed, in the way a script does.
// A failed read is reported here, at the step where it happened.
ComPtr<IDispatch> object(const ComPtr<IDispatch>& obj, const std::u16string& member) {
    TLateCall c = get(obj, member);
    EXPECT_EQ(c.Code, S_OK) << c.Message;
    return dispatchOf(c);
}

TEST(WeatherValues, ConversionsAndNoValueMarkers) {
    auto core = std::make_shared<TModelCore>(nullptr, nullptr);
    // Takes the place of the station's own field: the objects below read and write it through the
    // two callbacks, so a test can preset it or inspect it without a station.
    double stored = 0;
    // The generic lambda passes the core, a reader and a writer to whichever class make creates,
    // so the three value objects share one variable. Speeds are stored in knots, temperatures in
    // degrees Celsius and pressures in millibars.
    auto rw = [&](auto make) { return ComPtr<IDispatch>(make(core, [&] { return stored; }, [&](double v) { stored = v; })->AsDispatch()); };
    ComPtr<IDispatch> temperature = rw([](auto c, auto r, auto w) { return MakeCom<TTemperatureRW>(c, r, w); });
    ComPtr<IDispatch> speed = rw([](auto c, auto r, auto w) { return MakeCom<TSpeedRW>(c, r, w); });
    ComPtr<IDispatch> pressure = rw([](auto c, auto r, auto w) { return MakeCom<TPressureRW>(c, r, w); });

    // Each row presets the stored value and reads it in another unit: 25 degrees Celsius is 25 * 9
    // / 5 + 32 = 77 Fahrenheit, and 10 knots are 10 * 1.852 = 18.52 km/h. The markers for no
    // value, 999 for temperature and -1 for speed and pressure, must come through unconverted;
    // otherwise 999 would read as about 1830 Fahrenheit.
    struct Read {
        ComPtr<IDispatch>* Object;
        double Stored;
        const char16_t* Member;
        double Expected;
    } reads[] = {
        {&temperature, 25, u"Fahrenheit", 77},        {&temperature, 999, u"Fahrenheit", 999},
        {&speed, 10, u"Kmh", 18.52},                   {&speed, 10, u"Mph", 11.5077945},
        {&speed, 10, u"Ms", 5.144444444},              {&speed, -1, u"Kmh", -1},
        {&speed, -1, u"Mph", -1},                      {&speed, -1, u"Ms", -1},
        {&pressure, 1013.25, u"HgIn", 29.92125535},     {&pressure, -1, u"HgIn", -1},
    };
    for (const Read& r : reads) {
        stored = r.Stored;
        EXPECT_NEAR(number(*r.Object, r.Member), r.Expected, 1e-6) << WideString(r.Member).ToUtf8() << " of " << r.Stored;
    }
    // The opposite direction: 212 Fahrenheit is stored as (212 - 32) * 5 / 9 = 100, and 18.52 km/h
    // as 10 knots. Negative values written as Kmh, Mph or HgIn become the marker -1. Ms behaves
    // differently: only -1 itself is kept as the marker, while -5 is converted to about -9.72
    // knots.
    struct Write {
        ComPtr<IDispatch>* Object;
        const char16_t* Member;
        double Value;
        double Stored;
    } writes[] = {
        {&temperature, u"Fahrenheit", 212, 100}, {&temperature, u"Fahrenheit", 999, 999},
        {&temperature, u"Celsius", 999, 999},    {&speed, u"Kmh", 18.52, 10},
        {&speed, u"Kmh", -5, -1},                {&speed, u"Mph", -5, -1},
        {&speed, u"Ms", -5, -9.71922246},        {&speed, u"Ms", -1, -1},
        {&speed, u"knots", 3, 3},                {&pressure, u"HgIn", -2, -1},
        {&pressure, u"HgIn", 1, 33.8638866667},  {&pressure, u"Millibars", 1000, 1000},
    };
    for (const Write& w : writes) {
        // No row expects this number, so a put that reports success without calling the writer is
        // noticed.
        stored = 12345;
        EXPECT_EQ(put(*w.Object, w.Member, Variant(w.Value)).Code, S_OK);
        EXPECT_NEAR(stored, w.Stored, 1e-6) << WideString(w.Member).ToUtf8() << " := " << w.Value;
    }

    // The read-only objects take their values directly instead of through callbacks. The second
    // argument is the speed in knots, which is why Kmh reads 18.52.
    ComPtr<IDispatch> wind(MakeCom<TWindRO>(core, 270, 10)->AsDispatch());
    EXPECT_EQ(number(wind, u"Direction"), 270);
    ComPtr<IDispatch> windSpeed = object(wind, u"Speed");
    EXPECT_NEAR(number(windSpeed, u"Kmh"), 18.52, 1e-9);
    // Wind hands out the same speed object on each read. windSpeed still holds the first one, so
    // equal addresses cannot come from a new object placed where a freed one was.
    EXPECT_EQ(object(wind, u"Speed").Get(), windSpeed.Get());
    EXPECT_EQ(number(ComPtr<IDispatch>(MakeCom<TTemperatureRO>(core, 999)->AsDispatch()), u"Fahrenheit"), 999);
    EXPECT_NEAR(number(ComPtr<IDispatch>(MakeCom<TPressureRO>(core, 1013.25)->AsDispatch()), u"HgIn"), 29.92125535, 1e-6);
    // A read-only object has no row for the put, so the call fails as an unknown member instead of
    // being accepted and ignored.
    EXPECT_EQ(put(wind, u"Direction", Variant(1.0)).Code, DISP_E_MEMBERNOTFOUND);
}

class WeatherStations : public test::ModelFakes {
protected:
    // One peer process serves the whole suite, so whatever a test scripts or records there
    // outlives that test until SetUp resets it.
    static void SetUpTestSuite() { cloud_ = test::TCloudPeer::Start(); }
    static void TearDownTestSuite() {
        SetDefaultCAFile("");
        delete cloud_;
        cloud_ = nullptr;
    }
    // Setup.ini must name the peer's port before anything asks for the portal's address, and
    // CloseSetupIni comes after the write so that settings read earlier are not used for this
    // test.
    void SetUp() override {
        WriteAnsiToFile(data_.Path() + "Setup.ini", "[Hosts]\r\nPortal=127.0.0.1:" + std::to_string(cloud_->Port()) + "\r\n");
        CloseSetupIni();
        data().SetReply("SetupGetNetwork", result(Write_Setup_Network(Setup_Network{})));
        // Clears the stations, the scripted failure and the recorded calls left by the previous
        // test. Without the empty call list, asked() would also return codes requested by other
        // tests.
        script(R"({"weather": {}, "fail_weather": null, "calls": []})");
        weather_ = MakeCom<TWeather>(core_);
    }
    static void script(const std::string& json) {
        TJsonNode n;
        JsonParse(json, n);
        test::TCloudPeer::Script(*cloud_, n);
    }
    // The station codes the weather service was asked for.
    static std::vector<std::string> asked() {
        // The codes come back in the order of the calls and exactly as they were sent, so the
        // tests can count fetches and see what was done to the code beforehand.
        std::vector<std::string> codes;
        for (const TJsonNode& c : test::TCloudPeer::Calls(*cloud_))
            if (c["op"] == "GetWeatherData") codes.push_back(c["args"]["LocationID"].get<std::string>());
        return codes;
    }
    TLateCall station(const std::u16string& code) {
        return get(weather_->AsDispatch(), u"RemoteStations", {Variant(WideString(code))});
    }

    test::TTempDataDir data_;
    // Members are initialized in the order of their declaration, and core_ is built from clock_,
    // so the clock has to stay above it. Time starts at midnight on 1 March 2024 and moves only
    // when a test steps it, which makes the stored time stamps exact.
    std::shared_ptr<test::TStepClock> clock_ = std::make_shared<test::TStepClock>(EncodeDate(2024, 3, 1));
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr, clock_);
    ComPtr<TWeather> weather_;
    static inline test::TPeerProcess* cloud_ = nullptr;
};

const char* kFrankfurt = R"({"weather": {"EDDF": {"Report": "EDDF 011220Z 27010KT 9999 FEW030 25/12 Q1013",
    "Station": "EDDF", "StationName": "Frankfurt \u00e9", "DateTimeUTC": 45352.5138888889, "WindDirectionDegrees": 270,
    "WindSpeedKnots": 10, "TemperatureCelsius": 25, "HumidityPercentage": 44.5, "DewPointCelsius": 12,
    "PressureMilliBars": 1013.25, "CloudConditions": "ccFew", "WeatherConditions": "wcThunderstorm1",
    "WeatherImageURL": "https://img/eddf.png"}}})";

TEST_F(WeatherStations, ARemoteStationIsFetchedOnceByItsTrimmedCodeInAnyCase) {
    script(kFrankfurt);
    TLateCall first = station(u" eddf ");
    ASSERT_EQ(first.Code, S_OK) << first.Message;
    TLateCall again = station(u"EDDF");
    ASSERT_EQ(again.Code, S_OK) << again.Message;
    // The second request differs in case and spaces, yet must lead to the very same object and not
    // to a second station with equal values.
    EXPECT_EQ(dispatchOf(first).Get(), dispatchOf(again).Get());
    // One entry proves that the second request never reached the service. The code was trimmed
    // before it was sent but kept the caller's lower case.
    EXPECT_EQ(asked(), std::vector<std::string>{"eddf"});

    ComPtr<IDispatch> s = dispatchOf(first);
    EXPECT_EQ(get(s, u"StationCode").Result.Str().ToUtf8(), "eddf");
    // The escaped character of the JSON text arrives as the two UTF-8 bytes C3 A9, so the name
    // survived the service, the wide string and the conversion back.
    EXPECT_EQ(get(s, u"StationName").Result.Str().ToUtf8(), "Frankfurt \xC3\xA9");
    EXPECT_EQ(get(s, u"METAR").Result.Str().ToUtf8(), "EDDF 011220Z 27010KT 9999 FEW030 25/12 Q1013");
    EXPECT_EQ(number(object(s, u"Temperature"), u"Fahrenheit"), 77);
    EXPECT_EQ(number(object(s, u"Dewpoint"), u"Celsius"), 12);
    EXPECT_EQ(number(object(s, u"Wind"), u"Direction"), 270);
    EXPECT_NEAR(number(object(object(s, u"Wind"), u"Speed"), u"Kmh"), 18.52, 1e-9);
    EXPECT_NEAR(number(object(s, u"Pressure"), u"HgIn"), 29.92125535, 1e-6);
    EXPECT_EQ(number(s, u"Humidity"), 44.5);
    EXPECT_EQ(number(s, u"CloudConditions"), int(tlb::ccFew));
    EXPECT_EQ(number(s, u"WeatherConditions"), int(tlb::wcThunderstorm1));
    EXPECT_NEAR(get(s, u"ReportUTCDateTime").Result.VDate, 45352.5138888889, 1e-9);
}

TEST_F(WeatherStations, ConditionNamesAreReadWithoutRegardToCase) {
    struct Case {
        const char* Cloud;
        const char* Weather;
        int CloudCode, WeatherCode;
    } cases[] = {{"ccOvercast", "wcThunderStorm1", 5, 11},
                 {"CCBROKEN", "wcthunderstorm2", 4, 12},
                 {"ccUnknown", "wcRain3", 0, 4}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a station code of its own, ST0 to ST2. A station once fetched is kept,
        // so a repeated code would answer with the conditions of the first case.
        std::string code = "ST" + std::to_string(n++);
        script(R"({"weather": {")" + code + R"(": {"WindDirectionDegrees": 0, "WindSpeedKnots": 0, "TemperatureCelsius": 0,
            "HumidityPercentage": 0, "DewPointCelsius": 0, "PressureMilliBars": 0, "DateTimeUTC": 0,
            "CloudConditions": ")" + c.Cloud + R"(", "WeatherConditions": ")" + c.Weather + R"("}}})");
        TLateCall s = station(WideString::FromUtf8(code).ToU16());
        ASSERT_EQ(s.Code, S_OK) << s.Message;
        EXPECT_EQ(number(dispatchOf(s), u"CloudConditions"), c.CloudCode) << c.Cloud;
        EXPECT_EQ(number(dispatchOf(s), u"WeatherConditions"), c.WeatherCode) << c.Weather;
    }
}

TEST_F(WeatherStations, AFailedRefreshKeepsTheOldValuesAndOldValueObjectsKeepTheirs) {
    script(kFrankfurt);
    ComPtr<IDispatch> s = dispatchOf(station(u"EDDF"));
    ASSERT_TRUE(s);
    // Held across all the refreshes below, to show at the end that a value object keeps the
    // reading it was created with.
    ComPtr<IDispatch> before = object(s, u"Temperature");

    script(R"({"fail_weather": "The weather service is resting"})");
    TLateCall failed = get(s, u"Refresh");
    EXPECT_EQ(failed.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.ErrorCode, OleErrorCode);
    // The service's text is only part of the message, so it is searched for instead of being
    // compared as a whole.
    EXPECT_NE(failed.Message.find("The weather service is resting"), std::string::npos) << failed.Message;
    EXPECT_EQ(number(object(s, u"Temperature"), u"Celsius"), 25);
    EXPECT_EQ(get(s, u"METAR").Result.Str().ToUtf8(), "EDDF 011220Z 27010KT 9999 FEW030 25/12 Q1013");

    // Through a proxy that does not answer, the settings' proxy is used and fails likewise.
    script(R"({"fail_weather": null, "weather": {"EDDF": {"Report": "later", "WindDirectionDegrees": 90,
        "WindSpeedKnots": 2, "TemperatureCelsius": 30, "HumidityPercentage": 20, "DewPointCelsius": 5,
        "PressureMilliBars": 1000, "DateTimeUTC": 45353, "CloudConditions": "ccClear", "WeatherConditions": "wcNormal"}}})");
    Setup_Network n{};
    // The port was free a moment ago, so nothing is expected to answer there. The peer is already
    // scripted to succeed with the report "later", so a refresh that bypassed the proxy would
    // succeed and change METAR, and both checks below would fail.
    n.ProxySettings = {true, "127.0.0.1", uint16_t(test::FreeLoopbackPort()), "", ""};
    data().SetReply("SetupGetNetwork", result(Write_Setup_Network(n)));
    EXPECT_EQ(get(s, u"Refresh").Code, DISP_E_EXCEPTION);
    EXPECT_EQ(get(s, u"METAR").Result.Str().ToUtf8(), "EDDF 011220Z 27010KT 9999 FEW030 25/12 Q1013");

    // The same station object works again once the settings have changed, so the proxy is looked
    // up for each refresh and not remembered from an earlier one.
    data().SetReply("SetupGetNetwork", result(Write_Setup_Network(Setup_Network{})));
    ASSERT_EQ(get(s, u"Refresh").Code, S_OK);
    EXPECT_EQ(get(s, u"METAR").Result.Str().ToUtf8(), "later");
    EXPECT_EQ(number(object(s, u"Temperature"), u"Celsius"), 30);
    // The station now reads 30, but the object taken before still says 25: a refresh gives the
    // station new value objects and does not alter those a script already holds.
    EXPECT_EQ(number(before, u"Celsius"), 25);
}

TEST_F(WeatherStations, AnUnknownStationIsNotKept) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        TLateCall s = station(u"XXXX");
        EXPECT_EQ(s.Code, DISP_E_EXCEPTION);
        EXPECT_NE(s.Message.find("Unknown station \"XXXX\""), std::string::npos) << s.Message;
    }
    // Two recorded calls mean that the failed first attempt left nothing behind. Had the station
    // been kept, the second attempt would not have asked the service again.
    EXPECT_EQ(asked(), (std::vector<std::string>{"XXXX", "XXXX"}));
}

TEST_F(WeatherStations, TheServiceListsItsLocations) {
    script(R"({"weather_locations": [{"LocationID": "EDDF", "Country": "DE", "LocationName": "Frankfurt",
        "Latitude": 50.03, "Longitude": 8.57, "Altitude": 111, "LastObservation": 45352.5}, {"LocationID": "KJFK",
        "Country": "US", "LocationName": "New York", "Latitude": 40.64, "Longitude": -73.78, "Altitude": 4,
        "LastObservation": 0}]})");
    // Calls the service's client directly, without the object model. It still relies on SetUp for
    // the portal's address and the network settings.
    std::vector<WeatherLocation> locations = WeatherService_ClientProxy().EnumWeatherLocations();
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].LocationName, "Frankfurt");
    EXPECT_EQ(locations[1].Longitude, -73.78);
    EXPECT_EQ(locations[0].LastObservation, 45352.5);
}

TEST_F(WeatherStations, TheLocalStationStartsWithoutValuesAndStoresEachChange) {
    // The function itself answers false, meaning that no observation is stored, and the output
    // parameter comes along with a default record.
    TJsonNode none = result(false);
    none["LastObservation"] = Write_DB_WeatherObservation(DB_WeatherObservation{});
    data().SetReply("GetLastWeatherObservation", none);
    ComPtr<IDispatch> local = object(ComPtr<IDispatch>(weather_->AsDispatch()), u"LocalStation");
    ASSERT_TRUE(local);
    EXPECT_EQ(object(ComPtr<IDispatch>(weather_->AsDispatch()), u"LocalStation").Get(), local.Get());
    // The local station shares the observation store with other locations and is identified there
    // by this fixed code.
    EXPECT_EQ(callsOf(data(), "GetLastWeatherObservation")[0].Inputs["WeatherLocationID"], "*LOC");
    // Without an observation the humidity shows its marker -1, whereas the temperature below reads
    // 0 and not the marker 999.
    EXPECT_EQ(number(local, u"Humidity"), -1);
    EXPECT_EQ(number(local, u"CloudConditions"), 0);
    EXPECT_EQ(number(local, u"WeatherConditions"), 0);
    EXPECT_EQ(number(object(local, u"Temperature"), u"Celsius"), 0);
    EXPECT_EQ(get(local, u"METAR").Result.Str().ToUtf8(), "");

    ASSERT_EQ(put(local, u"Humidity", Variant(55.0)).Code, S_OK);
    ASSERT_EQ(put(local, u"Humidity", Variant(55.0)).Code, S_OK);  // unchanged: nothing stored
    ASSERT_EQ(put(local, u"METAR", Variant(u"")).Code, S_OK);       // unchanged: nothing stored
    // Separates the time stamps: the humidity was stored at midnight, and the changes that follow
    // are stamped 60000 ms later.
    clock_->Sleep(60000);
    ASSERT_EQ(put(object(local, u"Temperature"), u"Fahrenheit", Variant(212.0)).Code, S_OK);
    // A negative speed in km/h is stored as the marker -1, as in the conversion test, and still
    // counts as a change.
    ASSERT_EQ(put(object(object(local, u"Wind"), u"Speed"), u"Kmh", Variant(-5.0)).Code, S_OK);
    ASSERT_EQ(put(local, u"WeatherConditions", Variant(int32_t(tlb::wcThunderstorm2))).Code, S_OK);
    // 99 is not a cloud condition. The put has to fail without storing anything, so it adds no
    // call to the count below and leaves the condition unknown.
    EXPECT_EQ(put(local, u"CloudConditions", Variant(99)).Code, DISP_E_EXCEPTION);

    auto stores = callsOf(data(), "StoreLastWeatherObservation");
    // One store each for humidity, temperature, wind speed and weather conditions. The two
    // unchanged puts and the refused one add none.
    ASSERT_EQ(stores.size(), 4u);
    DB_WeatherObservation first = Read_DB_WeatherObservation(&stores[0].Inputs["LastObservation"]);
    EXPECT_EQ(first.LocationID, "*LOC");
    EXPECT_EQ(DBDateTimeToDateTime(first.DateTime), EncodeDate(2024, 3, 1));
    EXPECT_EQ(first.HumidityPercentage, 55);
    EXPECT_EQ(first.TemperatureCelsius, 0);
    // Each store carries the complete observation, not just the changed field. The last one
    // therefore holds the humidity of the first put, the 212 Fahrenheit as 100 Celsius, the wind
    // marker and the new weather condition together.
    DB_WeatherObservation last = Read_DB_WeatherObservation(&stores[3].Inputs["LastObservation"]);
    EXPECT_EQ(DBDateTimeToDateTime(last.DateTime), IncMilliSecond(EncodeDate(2024, 3, 1), 60000));
    EXPECT_EQ(last.HumidityPercentage, 55);
    EXPECT_EQ(last.TemperatureCelsius, 100);
    EXPECT_EQ(last.WindSpeedKnots, -1);
    EXPECT_EQ(last.WeatherConditions, WeatherConditions::wcThunderstorm2);
    EXPECT_EQ(last.CloudConditions, CloudConditions::ccUnknown);
}

TEST_F(WeatherStations, TheLocalStationReadsTheStoredObservationAndKeepsItWhenAStoreFails) {
    DB_WeatherObservation o{};
    o.LocationID = "*LOC";
    o.Metar = "LOCAL 27005KT";
    o.TemperatureCelsius = 21.5;
    o.PressureMillibars = 1020;
    o.WindDirectionDegrees = 180;
    o.HumidityPercentage = 60;
    o.CloudConditions = CloudConditions::ccBroken;
    // Here the function answers true, so the record that comes with it counts as the stored
    // observation.
    TJsonNode stored = result(true);
    stored["LastObservation"] = Write_DB_WeatherObservation(o);
    data().SetReply("GetLastWeatherObservation", stored);
    // Created directly and only after the reply is in place, so that the station finds the stored
    // observation and not an empty one.
    ComPtr<IDispatch> local(MakeCom<TLocalWeatherStation>(core_)->AsDispatch());
    EXPECT_EQ(get(local, u"METAR").Result.Str().ToUtf8(), "LOCAL 27005KT");
    EXPECT_EQ(number(object(local, u"Pressure"), u"Millibars"), 1020);
    EXPECT_EQ(number(object(local, u"Wind"), u"Direction"), 180);
    EXPECT_EQ(number(local, u"CloudConditions"), int(tlb::ccBroken));

    // The text equals the loaded one, so the comparison is made against what came from the store
    // and not only against values put earlier.
    ASSERT_EQ(put(local, u"METAR", Variant(u"LOCAL 27005KT")).Code, S_OK);
    EXPECT_TRUE(callsOf(data(), "StoreLastWeatherObservation").empty());

    data().SetFailure("StoreLastWeatherObservation", "database is locked");
    // 30 inches would be 30 * 33.8638866667, about 1015.92 millibars, which differs from 1020, so
    // a store really is attempted and fails.
    TLateCall failed = put(object(local, u"Pressure"), u"HgIn", Variant(30.0));
    EXPECT_EQ(failed.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.Message, remote("StoreLastWeatherObservation", "database is locked"));
    // The old pressure must still be there: after a failed store the station may not show a value
    // that the data service never accepted.
    EXPECT_EQ(number(object(local, u"Pressure"), u"Millibars"), 1020);
}

}  // namespace
}  // namespace nc
