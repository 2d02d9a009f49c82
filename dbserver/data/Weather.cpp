/*
 * Reads and writes the weather tables: stations to choose from, stations in use and observations.
 * A new observation goes in through StoreLastWeatherObservation, which keeps one row per location,
 * and leaves through the next store or PurgeOldWeatherData; both then refresh that location's
 * labels. The station list is replaced as a whole, by clearing it and then adding rows.
 */
#include "dbserver/data/Weather.h"

#include "dbserver/data/Database.h"
#include "dbserver/data/Plans.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/SQLiteTable.h"

namespace nc::data {

namespace {

// The values are matched to the record's members by position, so the order here must follow the
// record's declaration; two swapped doubles would still compile.
DB_WeatherLocation readLocation(const TSQLiteTable& t) {
    return {t.FieldAsString("LocationID"),    t.FieldAsString("Country"),   t.FieldAsString("LocationName"),
            t.FieldAsDouble("Latitude"),      t.FieldAsDouble("Longitude"), t.FieldAsDouble("Altitude")};
}

// How long an observation counts: three hours.
constexpr double ObservationLifeDays = 0.125;

}  // namespace

std::vector<std::string> GetWeatherLocationCountries() {
    std::vector<std::string> countries;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT DISTINCT Country FROM WeatherLocations ORDER BY Country");
         !t.Eof(); t.Next())
        countries.push_back(t.FieldAsString("Country"));
    return countries;
}

DB_WeatherLocation GetWeatherLocation(const std::string& LocationID) {
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM WeatherLocations WHERE LocationID = ?", {LocationID});
    if (t.Eof()) throw Exception("Cannot find a weather location with the given ID.");
    return readLocation(t);
}

// A country without stations gives an empty list, not an exception. The query sets no order, so
// callers must not rely on one.
std::vector<DB_WeatherLocation> GetWeatherLocations(const std::string& Country) {
    std::vector<DB_WeatherLocation> locations;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM WeatherLocations WHERE Country = ?", {Country});
         !t.Eof(); t.Next())
        locations.push_back(readLocation(t));
    return locations;
}

std::vector<std::string> GetActiveWeatherLocations() {
    std::vector<std::string> ids;
    for (TSQLiteTable t = GetDatabase().GetTable("SELECT LocationID FROM ActiveWeatherLocations"); !t.Eof(); t.Next())
        ids.push_back(t.FieldAsString("LocationID"));
    return ids;
}

bool GetLastWeatherObservation(const std::string& LocationID, DB_WeatherObservation& o) {
    // Reset first, so that a record the caller uses again keeps nothing of another location when
    // there is no row.
    o = {};
    TSQLiteTable t = GetDatabase().GetTable("SELECT * FROM WeatherObservations WHERE LocationID = ?", {LocationID});
    if (t.Eof()) return false;
    o.LocationID = t.FieldAsString("LocationID");
    // A NULL time leaves the member at its default instead of converting a value that is not
    // there.
    if (!t.FieldIsNull("DateTime")) o.DateTime = DateTimeToDBDateTime(t.FieldAsDateTime("DateTime"));
    o.Metar = t.FieldAsString("METAR");
    o.WindDirectionDegrees = t.FieldAsDouble("WindDirectionDegrees");
    o.WindSpeedKnots = t.FieldAsDouble("WindSpeedKnots");
    o.TemperatureCelsius = t.FieldAsDouble("TemperatureCelsius");
    o.HumidityPercentage = t.FieldAsDouble("HumidityPercentage");
    o.DewPointCelsius = t.FieldAsDouble("DewPointCelsius");
    o.PressureMillibars = t.FieldAsDouble("PressureMilliBars");
    o.CloudConditions = DBToCloudConditions(int32_t(t.FieldAsInteger("CloudConditions")));
    o.WeatherConditions = DBToWeatherConditions(int32_t(t.FieldAsInteger("WeatherConditions")));
    o.WeatherImageType = t.FieldAsString("WeatherImageType");
    o.WeatherImage = t.FieldAsBlob("WeatherImage");
    return true;
}

bool StoreLastWeatherObservation(const DB_WeatherObservation& o) {
    // Comes before any change to the table: if the check raises, the stored observation stays as
    // it was.
    if (!o.WeatherImage.empty()) CheckPicture(o.WeatherImage, o.WeatherImageType);
    TSQLiteDatabase& db = GetDatabase();
    const TDateTime when = DBDateTimeToDateTime(o.DateTime);
    // The test is "as new or newer": with 10:00 stored, another report of 10:00 is refused and one
    // of 10:05 goes in. A stored row whose time is NULL never matches, so it gives way to any
    // report.
    if (db.GetTableInteger("SELECT 1 FROM WeatherObservations WHERE LocationID = ? AND \"DateTime\" >= ?",
                           {o.LocationID, when}) == 1)
        return false;
    // Removing the old row before the insert is what keeps one row per location, which
    // GetLastWeatherObservation counts on when it reads just the first.
    db.ExecSQL("DELETE FROM WeatherObservations WHERE LocationID = ?", {o.LocationID});
    // The values are bound by position and must stay in step with the column list. An empty
    // picture is stored as NULL, not as a blob of no length.
    db.ExecSQL("INSERT INTO WeatherObservations (LocationID, \"DateTime\", METAR, WindDirectionDegrees, WindSpeedKnots, "
               "TemperatureCelsius, HumidityPercentage, DewPointCelsius, PressureMilliBars, CloudConditions, "
               "WeatherConditions, WeatherImageType, WeatherImage) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {o.LocationID, when, o.Metar, o.WindDirectionDegrees, o.WindSpeedKnots, o.TemperatureCelsius,
                o.HumidityPercentage, o.DewPointCelsius, o.PressureMillibars, CloudConditionsToDB(o.CloudConditions),
                WeatherConditionsToDB(o.WeatherConditions), o.WeatherImageType,
                o.WeatherImage.empty() ? TSQLiteParam::Null() : TSQLiteParam(TSQLiteBlob(o.WeatherImage))});
    // Must follow the insert, so that labels drawn from the store find the new row.
    RefreshWeatherLabels(o.LocationID);
    return true;
}

void PurgeOldWeatherData() {
    TSQLiteDatabase& db = GetDatabase();
    // Times count in days, so 0.125 is three hours. At 12:00 the cut-off is 09:00: a report of
    // 08:59 goes, while one of exactly 09:00 stays until the next purge.
    const TDateTime cutOff(DataNowUTC().Value - ObservationLifeDays);
    // The locations are noted before the rows go, since afterwards nothing in the table would tell
    // whose labels need a refresh.
    std::vector<std::string> old;
    for (TSQLiteTable t = db.GetTable("SELECT LocationID FROM WeatherObservations WHERE \"DateTime\" < ?", {cutOff});
         !t.Eof(); t.Next())
        old.push_back(t.FieldAsString("LocationID"));
    for (const auto& id : old) {
        db.ExecSQL("DELETE FROM WeatherObservations WHERE LocationID = ?", {id});
        RefreshWeatherLabels(id);
    }
}

void ClearWeatherLocationList() { GetDatabase().ExecSQL("DELETE FROM WeatherLocations"); }

// Adds to the rows already there; a caller that wants a new list calls ClearWeatherLocationList
// first.
void AddToWeatherLocationList(const std::vector<DB_WeatherLocation>& WeatherLocations) {
    for (const auto& l : WeatherLocations)
        GetDatabase().ExecSQL("INSERT INTO WeatherLocations (LocationID, Country, LocationName, Latitude, Longitude, "
                              "Altitude) VALUES (?, ?, ?, ?, ?, ?)",
                              {l.LocationID, l.Country, l.Description, l.Latitude, l.Longitude, l.Altitude});
}

}  // namespace nc::data
