#pragma once
// The root's Weather object: the home's own station (the last observation the database server keeps
// under "*LOC", which scripts may also write) and remote stations by code, whose current report comes
// from the maker's cloud weather service (WeatherService_ClientProxy). Values come as the value
// objects of MeasureValues.h.
//
// The local station reads the stored observation once, when it is made, and keeps its own copy in a
// cell that its value objects share (they hold the cell, not the station); each change stores the
// whole observation, an unchanged value nothing. A remote station keeps its last report; Refresh
// fetches a new one and, when that fails, keeps the old. Every call blocks the script's thread.
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/MeasureValues.h"

namespace nc {

// The local station's observation and what storing it needs.
struct TObservationCell;

class TLocalWeatherStation final : public TModelObject<ILocalWeatherStation> {
public:
    // Reads the stored observation of "*LOC"; without one, humidity -1, unknown conditions and 0 for
    // every other value.
    explicit TLocalWeatherStation(TModelCorePtr core);
    ~TLocalWeatherStation() override;

    ComPtr<ITemperatureRW> Get_Temperature() override;
    ComPtr<ITemperatureRW> Get_Dewpoint() override;
    ComPtr<IWindRW> Get_Wind() override;
    WideString Get_METAR() override;
    void Set_METAR(const WideString& Value) override;
    double Get_Humidity() override;
    void Set_Humidity(double Value) override;
    int32_t Get_WeatherConditions() override;
    // A code the enumeration does not have fails; nothing is stored then.
    void Set_WeatherConditions(int32_t Value) override;
    int32_t Get_CloudConditions() override;
    void Set_CloudConditions(int32_t Value) override;
    ComPtr<IPressureRW> Get_Pressure() override;

private:
    std::shared_ptr<TObservationCell> FObservation;
    ComPtr<ITemperatureRW> FTemperature, FDewPoint;
    ComPtr<IWindRW> FWind;
    ComPtr<IPressureRW> FPressure;
};

class TRemoteWeatherStation final : public TModelObject<IRemoteWeatherStation> {
public:
    // Fetches the station's report at once; a failure raises and no station is made.
    TRemoteWeatherStation(TModelCorePtr core, std::string stationCode);

    ComPtr<ITemperatureRO> Get_Temperature() override { return FTemperature; }
    ComPtr<ITemperatureRO> Get_Dewpoint() override { return FDewPoint; }
    ComPtr<IWindRO> Get_Wind() override { return FWind; }
    WideString Get_METAR() override { return FMETAR; }
    double Get_Humidity() override { return FHumidity; }
    int32_t Get_WeatherConditions() override { return FWeatherConditions; }
    int32_t Get_CloudConditions() override { return FCloudConditions; }
    ComPtr<IPressureRO> Get_Pressure() override { return FPressure; }
    WideString Get_StationCode() override { return WideString::FromUtf8(FStationCode); }
    WideString Get_StationName() override { return FStationName; }
    // The current report from the weather service (through the proxy of the network settings);
    // a failure is an OLE error with the client's message and leaves every value as it was. Value
    // objects handed out before keep the values they were made with.
    void Refresh() override;
    TDateTime Get_ReportUTCDateTime() override { return TDateTime(FReportDate); }

private:
    std::string FStationCode;
    WideString FStationName, FMETAR;
    double FHumidity = 0, FReportDate = 0;
    int32_t FCloudConditions = 0, FWeatherConditions = 0;
    ComPtr<ITemperatureRO> FTemperature, FDewPoint;
    ComPtr<IWindRO> FWind;
    ComPtr<IPressureRO> FPressure;
};

class TWeather final : public TModelObject<IWeather> {
public:
    using TModelObject::TModelObject;
    // Made on first read and kept.
    ComPtr<ILocalWeatherStation> Get_LocalStation() override;
    // The station of the code (trimmed, without regard to case) asked for before, else a new one,
    // fetched now and kept for the root's life.
    ComPtr<IRemoteWeatherStation> Get_RemoteStations(const WideString& StationCode) override;

private:
    ComPtr<ILocalWeatherStation> FLocalStation;
    std::vector<ComPtr<TRemoteWeatherStation>> FRemoteStations;
};

}  // namespace nc
