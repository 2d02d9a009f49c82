/*
 * Carries out macro steps for door locks, alarm controllers and thermostats. Each RunStep converts
 * the step's StepType to its own enum and picks the device call from that; ParamInt1 selects the
 * endpoint, or the user for the two access-control steps. Climate steps go through helpers that
 * can compare the wanted value with the one in force and write a log note instead of a command.
 * Nothing is remembered here between steps, and a bad set point leaves RunStep as an exception.
 */
#include "macrohost/DeviceSteps.h"

#include <fmt/printf.h>

#include "foundation/NumberUtil.h"
#include "macrohost/MacroStepTypes.h"
#include "macrohost/StepHelpers.h"
#include "platform/FormatSettings.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

void setUserEnabled(INidoraCore& NC, int32_t userID, bool enabled) {
    NC.Get_AccessControlUsers()->ItemByAccessControlUserID(userID)->Set_Enabled(enabled);
}

// The note of a climate step that found its value in force, to the server log.
void logSkipped(INidoraCore& NC, const std::string& note) {
    NC.Get_System()->Get_Log()->Write(WideString::FromUtf8(note));
}

// What a thermostat's set point can be: the range of the ZigBee set-point attributes (hundredths
// of a degree in 16 bits).
constexpr double MinSetpointCelsius = -273.15;
// The largest signed 16-bit value, 32767 hundredths; the lower bound is absolute zero, well inside
// what 16 bits can hold.
constexpr double MaxSetpointCelsius = 327.67;

// A set point that is no number in range is the step's error, never a thermostat at 0 °C.
double setpointCelsius(const std::string& text) {
    double celsius = 0;
    // Both bounds are themselves accepted: "327.67" passes, "327.68" throws. The message quotes at
    // most the first 40 bytes of the text, so a long parameter cannot flood it.
    if (!TryStrToFloat(text, celsius) || celsius < MinSetpointCelsius || celsius > MaxSetpointCelsius)
        throw Exception(fmt::sprintf("The set point \"%s\" is no temperature from %s to %s \u00b0C",
                                     text.size() > 40 ? text.substr(0, 40) + "..." : text,
                                     FloatToStrDot(MinSetpointCelsius), FloatToStrDot(MaxSetpointCelsius)));
    return celsius;
}

// ParamStr1 holds the temperature as text. It is parsed before the endpoint is looked up, so bad
// text throws before any device is touched.
void ClimateStepSetpoint(const DB_MacroStep& Step, INidoraCore& NC) {
    const double celsius = setpointCelsius(Step.ParamStr1);
    ComPtr<IThermostatEndpoint> thermostat = EndpointAs<IThermostatEndpoint>(NC, Step.ParamInt1);
    ComPtr<ITemperatureRW> desired = thermostat->Get_DesiredTemperature();
    // Only a ParamInt4 above 0 asks for the comparison; with 0 the set point is sent even when
    // unchanged. The match is exact: with 21.5 in force, "21.5" is skipped but "21.6" is sent.
    if (Step.ParamInt4 > 0 && desired->Get_Celsius() == celsius) {
        logSkipped(NC, fmt::sprintf("Skipped \"change thermostat setpoint\" macro step because endpoint \"%s\" is "
                                    "already set to %s \u00b0C",
                                    thermostat->Get_Name().ToUtf8(), FloatToStr(celsius)));
        return;
    }
    desired->Set_Celsius(celsius);
}

// Mode (P2 a ThermostatMode) or fan mode (P2 a ThermostatFanMode).
void ClimateStepMode(const DB_MacroStep& Step, INidoraCore& NC, bool fan) {
    ComPtr<IThermostatEndpoint> thermostat = EndpointAs<IThermostatEndpoint>(NC, Step.ParamInt1);
    if (Step.ParamInt4 > 0 && (fan ? thermostat->Get_FanMode() : thermostat->Get_Mode()) == Step.ParamInt2) {
        // Both texts take the endpoint name and then the number, because the one sprintf call
        // below serves either.
        const char* note = fan ? "Skipped \"change thermostat fan mode\" macro step because endpoint \"%s\" is "
                                 "already in fan mode %d"
                               : "Skipped \"change thermostat mode\" macro step because endpoint \"%s\" is already "
                                 "in mode %d";
        logSkipped(NC, fmt::sprintf(note, thermostat->Get_Name().ToUtf8(), Step.ParamInt2));
        return;
    }
    if (fan)
        thermostat->Set_FanMode(Step.ParamInt2);
    else
        thermostat->Set_Mode(Step.ParamInt2);
}

}  // namespace

void TServerMacroExtension_DoorLocks::RunStep(const DB_MacroStep& Step) {
    INidoraCore& NC = *FNC;
    switch (DoorLockMacroStepTypeFromValue(Step.StepType)) {
        case DoorLockMacroStepType::dlsLock: EndpointAs<IDoorLockEndpoint>(NC, Step.ParamInt1)->Lock(); return;
        case DoorLockMacroStepType::dlsUnlock: EndpointAs<IDoorLockEndpoint>(NC, Step.ParamInt1)->Unlock(); return;
        case DoorLockMacroStepType::dlsEnableUser: return setUserEnabled(NC, Step.ParamInt1, true);
        case DoorLockMacroStepType::dlsDisableUser: return setUserEnabled(NC, Step.ParamInt1, false);
    }
}

void TServerMacroExtension_Intrusion::RunStep(const DB_MacroStep& Step) {
    INidoraCore& NC = *FNC;
    const IntrusionMacroStepType type = IntrusionMacroStepTypeFromValue(Step.StepType);
    ComPtr<IAlarmControllerEndpoint> alarm = EndpointAs<IAlarmControllerEndpoint>(NC, Step.ParamInt1);
    const WideString pin = WideString::FromUtf8(Step.ParamStr1);
    // ParamInt2 matters only when arming, where any nonzero value becomes true; the PIN goes along
    // in both directions.
    if (type == IntrusionMacroStepType::isArm)
        alarm->Arm(pin, Step.ParamInt2 != 0);
    else
        alarm->Disarm(pin);
}

void TServerMacroExtension_Climate::RunStep(const DB_MacroStep& Step) {
    INidoraCore& NC = *FNC;
    switch (ClimateMacroStepTypeFromValue(Step.StepType)) {
        case ClimateMacroStepType::csSetpoint: return ClimateStepSetpoint(Step, NC);
        case ClimateMacroStepType::csMode: return ClimateStepMode(Step, NC, false);
        case ClimateMacroStepType::csFanMode: return ClimateStepMode(Step, NC, true);
    }
}

}  // namespace nc
