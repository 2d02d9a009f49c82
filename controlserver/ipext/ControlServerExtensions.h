#pragma once
// Endpoint control extensions: one object per endpoint of an outside device (technology 5) whose
// class the device's model chooses. It polls its device, writes what it reads into the endpoint's
// values and carries out thermostat commands.
//
// An extension runs on a strand of the generic IP interface's pool (TIPInterface): its Start, every
// Work and every command run one at a time on whichever pool thread is free, so an extension's own
// state needs no lock, and a device that hangs holds up no other extension and never the interface's
// loop. What it asks of the database server goes through the interface's store thread (TExtensionHost).
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controlserver/core/InterfaceDataAccess.h"
#include "model/EnumInfo.h"
#include "model/generated/Enums.h"
#include "model/generated/Records.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

namespace nc {

class TAbortSignal;

// What the extensions need of the data service besides the interface base's operations. Every call
// waits on HTTP, so only the store thread makes them.
class TIPDataAccess : public TInterfaceDataAccess {
public:
    TIPDataAccess();
    ~TIPDataAccess() override;
    virtual DB_Endpoint GetEndpoint(int32_t EndpointID);
    virtual int32_t StoreEndpoint(const DB_Endpoint& Endpoint);
    virtual double GetEndpointValueDouble(int32_t EndpointID, EndpointValueType ValueType);
};

// How long the extensions' outside calls may take in all, and where their peers are.
struct TExtensionSettings {
    int32_t DeviceRequestMs = 5000;  // one request to a thermostat or a sensor module
    int32_t SoapCallMs = 15000;      // one call of the thermostat relay
    // The maker's cloud portal (the thermostat relay's host and namespace) and Nest's login host.
    std::string PortalHost;
    std::string NestLoginHost;
    // Tests: the port of the radio thermostats' web interface (0: the URL names none).
    uint16_t ThermostatPort = 0;
};

// The interface as its extensions see it; any pool thread.
class TExtensionHost {
public:
    virtual ~TExtensionHost() = default;
    virtual IClock& Clock() = 0;
    virtual const TExtensionSettings& Settings() = 0;
    // Ends the outside calls under way at the interface's stop.
    virtual std::shared_ptr<TAbortSignal> Abort() = 0;
    // A data-service call whose end the extension waits for; what it raised is raised again.
    virtual void Call(const std::string& What, const std::function<void(TIPDataAccess&)>& Fn) = 0;
    // A data-service write nobody waits for; a failure is logged.
    virtual void Store(const std::string& What, std::function<void(TIPDataAccess&)> Fn) = 0;

    template <class R>
    R Ask(const std::string& What, const std::function<R(TIPDataAccess&)>& Fn) {
        std::optional<R> result;
        Call(What, [&](TIPDataAccess& data) { result.emplace(Fn(data)); });
        return std::move(*result);
    }
};

enum class TExtensionKind { Thermostat, PowerMeter, TemperatureSensor };

struct TMeteringEntry_7001;

class TEndpointControlExtension {
public:
    static constexpr int64_t Never = std::numeric_limits<int64_t>::max();

    TEndpointControlExtension(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device);
    virtual ~TEndpointControlExtension();
    TEndpointControlExtension(const TEndpointControlExtension&) = delete;
    TEndpointControlExtension& operator=(const TEndpointControlExtension&) = delete;

    virtual std::string DeviceModel() const = 0;
    // Once, before the first Work: reads what the extension starts from.
    virtual void Start() {}
    // One step of the extension's own work; true when it has just heard from its device.
    virtual bool Work() = 0;
    // The tick at which Work has something to do next (Never: only when told).
    virtual int64_t NextWorkAt() const = 0;
    // Any thread (the interface's): an energy sample of the meter and phase the extension serves,
    // as the meters push them to the interface. Only power-meter extensions keep it.
    virtual void Offer(const TMeteringEntry_7001& Sample) { (void)Sample; }

    const DB_Endpoint& GetEndpoint() const { return FEndpoint; }
    int32_t EndpointID() const { return FEndpoint.EndpointID; }
    const DB_Device& GetDevice() const { return FDevice; }
    // The endpoint's description as the interface last read it, for the log lines.
    void SetEndpointName(const std::string& Name);

    // "Control server/<model> (<endpoint's description>): <text>"; never raises.
    void Log(const std::string& Text) const;

protected:
    void RegisterMeteringSample(int32_t MeteringSampleID, TDateTime LocalDateTime, TDateTime UTCDateTime,
                                int32_t DurationSeconds, double ActiveSummation, double ReactiveSummation,
                                double AverageVoltage, double AverageCurrent, double AverageActivePower,
                                double AverageReactivePower, double PowerFactor);
    void StoreMeasuredTemperature(double Value);
    template <class V>
    void StoreValue(EndpointValueType ValueType, V Value);
    int64_t Tick() const { return FHost.Clock().NowMs(); }

    TExtensionHost& FHost;
    const DB_Device FDevice;
    const DB_Endpoint FEndpoint;
    const int32_t FTechnology;
    const std::string FDeviceAddress;
    const std::string FEndpointAddress;

private:
    mutable std::mutex nameLock_;
    std::string name_;
};

class TThermostatControlExtension : public TEndpointControlExtension {
public:
    using TEndpointControlExtension::TEndpointControlExtension;
    // Each raises with the device's refusal or failure; values are stored once the device confirmed.
    virtual void SetDesiredTemperature(double Value) = 0;  // degrees Celsius
    virtual void SetMode(int32_t Value) = 0;               // a ThermostatMode code
    virtual void SetFanMode(int32_t Value) = 0;            // a ThermostatFanMode code

protected:
    double GetDesiredTemperature();
    int32_t GetMode();
    void StoreDesiredTemperature(double Value);
    void StoreMode(int32_t Value);
    void StoreFanMode(int32_t Value);
};

class TPowerMeterControlExtension : public TEndpointControlExtension {
public:
    using TEndpointControlExtension::TEndpointControlExtension;
};

class TTemperatureSensorControlExtension : public TEndpointControlExtension {
public:
    using TEndpointControlExtension::TEndpointControlExtension;
};

// A class of extension: the device model it serves and how one is made.
struct TEndpointControlExtensionClass {
    std::string DeviceModel;
    TExtensionKind Kind = TExtensionKind::Thermostat;
    std::function<std::unique_ptr<TEndpointControlExtension>(TExtensionHost&, const DB_Endpoint&, const DB_Device&)>
        Create;
};

// The classes of this build are listed in StandardExtensions.h, which alone knows them all.
class TEndpointControlExtensionRegistry {
public:
    void RegisterEndpointControlExtension(TEndpointControlExtensionClass Class);
    // The first class whose model is the one given (ASCII letters without regard to case); raises
    // "Could not find an endpoint control class for device model "%s"" when none is.
    const TEndpointControlExtensionClass& FindEndpointControlExtension(const std::string& DeviceModel) const;

private:
    std::vector<TEndpointControlExtensionClass> classes_;
};

// Degrees Fahrenheit and Celsius.
inline double FahrenheitToCelsius(double F) { return (F - 32) / 1.8; }
inline double CelsiusToFahrenheit(double C) { return C * 1.8 + 32; }

// A host name or dotted IPv4 address (with ":port" when allowed), fit to be put in a URL; a text
// from the database is checked with it before a URL is built.
bool IsPlainHost(const std::string& Text, bool PortAllowed);
// A number written with "." as decimal point; nothing when the text is none or not finite.
std::optional<double> ParseDotNumber(const std::string& Text);
// The shortest text of the number with "." as decimal point ("21", "21.5").
std::string DotNumberText(double Value);

template <class V>
void TEndpointControlExtension::StoreValue(EndpointValueType ValueType, V Value) {
    const int32_t id = FEndpoint.EndpointID;
    FHost.Store("storing value " + std::string(EnumName(ValueType)) + " of endpoint " + std::to_string(id),
                [=](TIPDataAccess& data) {
                    if constexpr (std::is_floating_point_v<V>)
                        data.SetEndpointValueDouble(id, ValueType, Value);
                    else
                        data.SetEndpointValueInteger(id, ValueType, int64_t(Value));
                });
}

}  // namespace nc
