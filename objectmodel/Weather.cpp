/*
 * Lets scripts read and write the home's own weather observation and read the reports of remote
 * stations. The local station copies the stored observation into a shared cell; its value objects
 * work through small read and write functions on single fields of that cell, and each write ends
 * in the cell's Change, which sends the whole observation to the data service. A remote station
 * instead turns each fetched report into read-only objects and plain fields. TWeather keeps the
 * stations, so asking again for a code already known brings no new fetch.
 */
#include "objectmodel/Weather.h"

#include "model/DBServerProcs.h"
#include "model/RecordHelpers.h"
#include "model/WeatherDataWS_ClientProxy.h"
#include "model/generated/Enums.h"
#include "model/generated/ServiceClients.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Used for the first read and for each store, so both concern the same record.
constexpr const char* LocalLocationID = "*LOC";

}  // namespace

// Carries the core as well as the data, since a value object that a script still holds may call
// Change after the station is gone.
struct TObservationCell {
    TModelCorePtr Core;
    DB_WeatherObservation Observation;

    // Stores the whole observation with the field changed, under "*LOC" at UTC now; an equal value
    // stores nothing. When storing fails, the copy stays as it was. (A newer observation on the
    // server makes the store answer False; the copy keeps the change all the same.)
    template <class T>
    void Change(T DB_WeatherObservation::*field, const T& value) {
        // An equal value also leaves the time stamp alone: writing 20.0 twice keeps the DateTime
        // of the first store.
        if (Observation.*field == value) return;
        DB_WeatherObservation next = Observation;
        next.*field = value;
        // Set on each store, because the observation the station starts with, when none was
        // stored, is given neither location nor time by its constructor.
        next.LocationID = LocalLocationID;
        next.DateTime = DateTimeToDBDateTime(Core->Clock().NowUTC());
        try {
            Core->DBServer().StoreLastWeatherObservation(next);
        } catch (const std::exception& e) {
            RaiseAsOleError(e);
        }
        Observation = std::move(next);
    }
};

namespace {

using TNumber = double DB_WeatherObservation::*;

// A read and a write procedure on one number of the cell's observation.
TValueRead reader(const std::shared_ptr<TObservationCell>& cell, TNumber field) {
    // The cell is captured as a shared pointer, which keeps it alive, and the field is read at the
    // time of the call, so a value object shows later changes too.
    return [cell, field] { return cell->Observation.*field; };
}
TValueWrite writer(const std::shared_ptr<TObservationCell>& cell, TNumber field) {
    return [cell, field](double value) { cell->Change(field, value); };
}

// The value object in slot, made on first read over the cell's fields.
template <class T, class I, class... Fields>
ComPtr<I> valueObject(ComPtr<I>& slot, const TModelCorePtr& core, const std::shared_ptr<TObservationCell>& cell,
                      Fields... fields) {
    // The expansion passes all readers first and then all writers. With one field that is read,
    // write; with two it would be read, read, write, write.
    if (!slot) slot = ComPtr<I>(MakeCom<T>(core, reader(cell, fields)..., writer(cell, fields)...).Get());
    return slot;
}

}  // namespace

// TLocalWeatherStation

TLocalWeatherStation::TLocalWeatherStation(TModelCorePtr core)
    : TModelObject(core), FObservation(std::make_shared<TObservationCell>()) {
    // The base class got its copy of core before this move. From here on the parameter is used up,
    // and Core() below is the inherited method.
    FObservation->Core = std::move(core);
    DB_WeatherObservation& o = FObservation->Observation;
    // These defaults must be set before the query: they stand when it answers False, and a stored
    // observation replaces them as a whole.
    o.HumidityPercentage = -1;
    o.CloudConditions = CloudConditions::ccUnknown;
    o.WeatherConditions = WeatherConditions::wcUnknown;
    try {
        DB_WeatherObservation stored;
        if (Core().DBServer().GetLastWeatherObservation(LocalLocationID, stored)) o = std::move(stored);
    } catch (const std::exception& e) {
        // The exception leaves the constructor, so a data service that fails gives no station at
        // all, not one filled with defaults.
        RaiseAsOleError(e);
    }
}

TLocalWeatherStation::~TLocalWeatherStation() = default;

ComPtr<ITemperatureRW> TLocalWeatherStation::Get_Temperature() {
    return valueObject<TTemperatureRW>(FTemperature, CorePtr(), FObservation, &DB_WeatherObservation::TemperatureCelsius);
}

ComPtr<ITemperatureRW> TLocalWeatherStation::Get_Dewpoint() {
    return valueObject<TTemperatureRW>(FDewPoint, CorePtr(), FObservation, &DB_WeatherObservation::DewPointCelsius);
}

ComPtr<IWindRW> TLocalWeatherStation::Get_Wind() {
    // Built by hand because TWindRW takes its functions as read, write for the direction and then
    // read, write for the speed, an order valueObject does not produce for two fields.
    if (!FWind)
        FWind = ComPtr<IWindRW>(MakeCom<TWindRW>(CorePtr(), reader(FObservation, &DB_WeatherObservation::WindDirectionDegrees),
                                                 writer(FObservation, &DB_WeatherObservation::WindDirectionDegrees),
                                                 reader(FObservation, &DB_WeatherObservation::WindSpeedKnots),
                                                 writer(FObservation, &DB_WeatherObservation::WindSpeedKnots))
                                    .Get());
    return FWind;
}

ComPtr<IPressureRW> TLocalWeatherStation::Get_Pressure() {
    return valueObject<TPressureRW>(FPressure, CorePtr(), FObservation, &DB_WeatherObservation::PressureMillibars);
}

WideString TLocalWeatherStation::Get_METAR() { return WideString::FromUtf8(FObservation->Observation.Metar); }

void TLocalWeatherStation::Set_METAR(const WideString& Value) {
    FObservation->Change(&DB_WeatherObservation::Metar, Value.ToUtf8());
}

double TLocalWeatherStation::Get_Humidity() { return FObservation->Observation.HumidityPercentage; }

void TLocalWeatherStation::Set_Humidity(double Value) {
    FObservation->Change(&DB_WeatherObservation::HumidityPercentage, Value);
}

int32_t TLocalWeatherStation::Get_WeatherConditions() {
    return WeatherConditionsToDB(FObservation->Observation.WeatherConditions);
}

void TLocalWeatherStation::Set_WeatherConditions(int32_t Value) {
    // The code is converted before Change is entered, so one that cannot be converted touches
    // neither the cell nor the server.
    FObservation->Change(&DB_WeatherObservation::WeatherConditions, DBToWeatherConditions(Value));
}

int32_t TLocalWeatherStation::Get_CloudConditions() {
    return CloudConditionsToDB(FObservation->Observation.CloudConditions);
}

void TLocalWeatherStation::Set_CloudConditions(int32_t Value) {
    FObservation->Change(&DB_WeatherObservation::CloudConditions, DBToCloudConditions(Value));
}

// TRemoteWeatherStation

TRemoteWeatherStation::TRemoteWeatherStation(TModelCorePtr core, std::string stationCode)
    : TModelObject(std::move(core)), FStationCode(std::move(stationCode)) {
    // Needs FStationCode, which the initializer list has already set. An exception from here ends
    // the construction.
    Refresh();
}

void TRemoteWeatherStation::Refresh() {
    // Filled completely before any member is assigned; a failure in the try below therefore leaves
    // the old report in place.
    MetarReport report;
    try {
        WeatherService_ClientProxy client;
        // Must come before the request. The settings are read on each refresh, so a changed proxy
        // counts from the next one.
        ApplyProxySettings(client, Core().DBServer().SetupGetNetwork().ProxySettings);
        report = client.GetWeatherData(FStationCode);
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
    const TModelCorePtr& core = CorePtr();
    // New objects take the place of the old ones instead of being updated, so a script has to read
    // Temperature again after Refresh to see the new value.
    FTemperature = ComPtr<ITemperatureRO>(MakeCom<TTemperatureRO>(core, report.TemperatureCelsius).Get());
    FDewPoint = ComPtr<ITemperatureRO>(MakeCom<TTemperatureRO>(core, report.DewPointCelsius).Get());
    FWind = ComPtr<IWindRO>(MakeCom<TWindRO>(core, report.WindDirectionDegrees, report.WindSpeedKnots).Get());
    FPressure = ComPtr<IPressureRO>(MakeCom<TPressureRO>(core, report.PressureMilliBars).Get());
    FMETAR = WideString::FromUtf8(report.Report);
    FHumidity = report.HumidityPercentage;
    FWeatherConditions = WeatherConditionsToDB(report.WeatherConditions);
    FCloudConditions = CloudConditionsToDB(report.CloudConditions);
    FStationName = WideString::FromUtf8(report.StationName);
    FReportDate = report.DateTimeUTC;
}

// TWeather

ComPtr<ILocalWeatherStation> TWeather::Get_LocalStation() {
    return ModelChild<TLocalWeatherStation>(FLocalStation, CorePtr());
}

ComPtr<IRemoteWeatherStation> TWeather::Get_RemoteStations(const WideString& StationCode) {
    // Kept and asked for by the trimmed code: the service is never sent the blanks around a code,
    // and " eddf " and "EDDF" are one station.
    const std::string code = Trim(StationCode.ToUtf8());
    // A station found here comes back with the report it has, without a refresh, and with the
    // spelling first asked for: after " eddf ", a request for "EDDF" gives a station whose code
    // reads "eddf".
    for (const ComPtr<TRemoteWeatherStation>& station : FRemoteStations)
        if (SameText(station->Get_StationCode().ToUtf8(), code)) return ComPtr<IRemoteWeatherStation>(station.Get());
    ComPtr<TRemoteWeatherStation> station = MakeCom<TRemoteWeatherStation>(CorePtr(), code);
    // Reached only when the first fetch worked, so a code that failed is not kept and the next
    // request for it tries again.
    FRemoteStations.push_back(station);
    return ComPtr<IRemoteWeatherStation>(station.Get());
}

}  // namespace nc
