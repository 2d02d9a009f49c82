#pragma once
// The model's measurement value objects: temperatures, speeds, winds and pressures, converted
// between units on the way. A read-write object reads and writes its value through procedures of
// its owner; a read-only one holds a value fixed at creation. The procedures capture what they
// need (the core, an endpoint's ID, a weather station's observation), never the owner object, so a
// value object may outlive its owner.
//
// "No value" has a marker that passes every conversion unchanged: 999 degrees, and -1 for speeds
// and pressures. Writing a negative km/h, mph or inches of mercury writes the marker.
#include <functional>

#include "foundation/NumberUtil.h"
#include "objectmodel/ModelCore.h"

namespace nc {

inline constexpr double NoTemperature = 999;
inline constexpr double NoSpeed = -1;
inline constexpr double NoPressure = -1;

inline constexpr double KmhPerKnot = 1.852;
inline constexpr double MphPerKnot = 1.15077945;
inline constexpr double KnotsPerMs = 1.943844492;
inline constexpr double MillibarsPerInHg = 33.8638866667;

inline double MarkedFahrenheit(double c) { return c == NoTemperature ? NoTemperature : CelsiusToFahrenheit(c); }
inline double MarkedCelsius(double f) { return f == NoTemperature ? NoTemperature : FahrenheitToCelsius(f); }
inline double KnotsToKmh(double k) { return k == NoSpeed ? NoSpeed : k * KmhPerKnot; }
inline double KnotsToMph(double k) { return k == NoSpeed ? NoSpeed : k * MphPerKnot; }
inline double KnotsToMs(double k) { return k == NoSpeed ? NoSpeed : k / KnotsPerMs; }
inline double MillibarsToInHg(double m) { return m == NoPressure ? NoPressure : m / MillibarsPerInHg; }

using TValueRead = std::function<double()>;
using TValueWrite = std::function<void(double value)>;

class TTemperatureRW final : public TModelObject<ITemperatureRW> {
public:
    TTemperatureRW(TModelCorePtr core, TValueRead onRead, TValueWrite onWrite)
        : TModelObject(std::move(core)), FOnRead(std::move(onRead)), FOnWrite(std::move(onWrite)) {}

    double Get_Celsius() override { return FOnRead(); }
    void Set_Celsius(double Value) override { FOnWrite(Value); }
    double Get_Fahrenheit() override { return MarkedFahrenheit(Get_Celsius()); }
    void Set_Fahrenheit(double Value) override { Set_Celsius(MarkedCelsius(Value)); }

private:
    TValueRead FOnRead;
    TValueWrite FOnWrite;
};

class TTemperatureRO final : public TModelObject<ITemperatureRO> {
public:
    TTemperatureRO(TModelCorePtr core, double celsius) : TModelObject(std::move(core)), FCelsius(celsius) {}
    double Get_Celsius() override { return FCelsius; }
    double Get_Fahrenheit() override { return MarkedFahrenheit(FCelsius); }

private:
    double FCelsius;
};

class TSpeedRW final : public TModelObject<ISpeedRW> {
public:
    TSpeedRW(TModelCorePtr core, TValueRead onRead, TValueWrite onWrite)
        : TModelObject(std::move(core)), FOnRead(std::move(onRead)), FOnWrite(std::move(onWrite)) {}

    double Get_knots() override { return FOnRead(); }
    void Set_knots(double Value) override { FOnWrite(Value); }
    double Get_Kmh() override { return KnotsToKmh(Get_knots()); }
    void Set_Kmh(double Value) override { Set_knots(Value >= 0 ? Value / KmhPerKnot : NoSpeed); }
    double Get_Mph() override { return KnotsToMph(Get_knots()); }
    void Set_Mph(double Value) override { Set_knots(Value >= 0 ? Value / MphPerKnot : NoSpeed); }
    double Get_Ms() override { return KnotsToMs(Get_knots()); }
    // Only the marker itself stays the marker: other negative values convert.
    void Set_Ms(double Value) override { Set_knots(Value == NoSpeed ? NoSpeed : Value * KnotsPerMs); }

private:
    TValueRead FOnRead;
    TValueWrite FOnWrite;
};

class TSpeedRO final : public TModelObject<ISpeedRO> {
public:
    TSpeedRO(TModelCorePtr core, double knots) : TModelObject(std::move(core)), FKnots(knots) {}
    double Get_knots() override { return FKnots; }
    double Get_Kmh() override { return KnotsToKmh(FKnots); }
    double Get_Mph() override { return KnotsToMph(FKnots); }
    double Get_Ms() override { return KnotsToMs(FKnots); }

private:
    double FKnots;
};

class TWindRW final : public TModelObject<IWindRW> {
public:
    TWindRW(TModelCorePtr core, TValueRead onDirRead, TValueWrite onDirWrite, TValueRead onSpeedRead,
            TValueWrite onSpeedWrite)
        : TModelObject(std::move(core)),
          FOnDirRead(std::move(onDirRead)),
          FOnDirWrite(std::move(onDirWrite)),
          FOnSpeedRead(std::move(onSpeedRead)),
          FOnSpeedWrite(std::move(onSpeedWrite)) {}

    double Get_Direction() override { return FOnDirRead(); }
    void Set_Direction(double Value) override { FOnDirWrite(Value); }
    // Made on first read, on the speed procedures.
    ComPtr<ISpeedRW> Get_Speed() override {
        if (!FSpeed) FSpeed = ComPtr<ISpeedRW>(MakeCom<TSpeedRW>(CorePtr(), FOnSpeedRead, FOnSpeedWrite).Get());
        return FSpeed;
    }

private:
    TValueRead FOnDirRead;
    TValueWrite FOnDirWrite;
    TValueRead FOnSpeedRead;
    TValueWrite FOnSpeedWrite;
    ComPtr<ISpeedRW> FSpeed;
};

class TWindRO final : public TModelObject<IWindRO> {
public:
    TWindRO(TModelCorePtr core, double direction, double knots)
        : TModelObject(core), FDirection(direction), FSpeed(MakeCom<TSpeedRO>(core, knots).Get()) {}
    double Get_Direction() override { return FDirection; }
    ComPtr<ISpeedRO> Get_Speed() override { return FSpeed; }

private:
    double FDirection;
    ComPtr<ISpeedRO> FSpeed;
};

class TPressureRW final : public TModelObject<IPressureRW> {
public:
    TPressureRW(TModelCorePtr core, TValueRead onRead, TValueWrite onWrite)
        : TModelObject(std::move(core)), FOnRead(std::move(onRead)), FOnWrite(std::move(onWrite)) {}

    double Get_Millibars() override { return FOnRead(); }
    void Set_Millibars(double Value) override { FOnWrite(Value); }
    double Get_HgIn() override { return MillibarsToInHg(Get_Millibars()); }
    void Set_HgIn(double Value) override { Set_Millibars(Value >= 0 ? Value * MillibarsPerInHg : NoPressure); }

private:
    TValueRead FOnRead;
    TValueWrite FOnWrite;
};

class TPressureRO final : public TModelObject<IPressureRO> {
public:
    TPressureRO(TModelCorePtr core, double millibars) : TModelObject(std::move(core)), FMillibars(millibars) {}
    double Get_Millibars() override { return FMillibars; }
    double Get_HgIn() override { return MillibarsToInHg(FMillibars); }

private:
    double FMillibars;
};

}  // namespace nc
