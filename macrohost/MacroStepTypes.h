#pragma once
// The step types of the six step extensions: the numbers the database keeps in a step's StepType
// (never renumbered), each extension's table of the values it accepts, and the conversion of a
// stored value, which raises the extension's message for a value it does not accept. Pure.
#include <array>
#include <cstdint>

#include "macrohost/MacroExtensions.h"

namespace nc {

inline constexpr const char* DoorLockStepTypeUnknown = "Cannot convert value %d to door lock macro step type";
inline constexpr const char* NativeStepTypeUnknown = "Cannot convert value %d to native macro step type";
inline constexpr const char* SonosStepTypeUnknown = "Cannot convert value %d to SonosMacroStepType";

// "Corvalis.DoorLocks"
enum class DoorLockMacroStepType : int32_t { dlsLock = 1, dlsUnlock = 2, dlsEnableUser = 3, dlsDisableUser = 4 };
inline constexpr std::array<int32_t, 4> DoorLockMacroStepTypeValues{1, 2, 3, 4};

// "Intrusion"
enum class IntrusionMacroStepType : int32_t { isArm = 1, isDisarm = 2 };
inline constexpr std::array<int32_t, 2> IntrusionMacroStepTypeValues{1, 2};

// "Climate"
enum class ClimateMacroStepType : int32_t { csSetpoint = 1, csMode = 2, csFanMode = 3 };
inline constexpr std::array<int32_t, 3> ClimateMacroStepTypeValues{1, 2, 3};

// "Notifications". Type 2 is what the database's upgrade makes of an old native mail step; it sends
// as type 1 does.
enum class NotificationMacroStepType : int32_t { ntsSendEMail = 1, ntsSendEMailUpgraded = 2 };
inline constexpr std::array<int32_t, 2> NotificationMacroStepTypeValues{1, 2};

// "Corvalis", the everyday steps.
enum class NativeMacroStepType : int32_t {
    nsActivateScene = 1,
    nsRunScript = 2,
    nsRunMacro = 3,
    nsDelay = 4,
    nsSwitchOn = 10,
    nsSwitchOff = 11,
    nsToggle = 12,
    nsDim = 13,
    nsSetColor = 14,
    nsSetColorDelay = 15,
    nsCurtainUp = 20,
    nsCurtainUpStop = 21,
    nsCurtainStop = 22,
    nsCurtainDown = 23,
    nsCurtainDownStop = 24,
    nsCurtainPosition = 25,
    nsPlayIRCode = 30,
    nsStopMacro = 42,
    nsEnableMacro = 43,
    nsDisableMacro = 44,
    nsSetPlanLabelText = 45,
    nsWriteLog = 49,
    nsPostponeOffTimer = 52,
};
inline constexpr std::array<int32_t, 23> NativeMacroStepTypeValues{1,  2,  3,  4,  10, 11, 12, 13, 14, 15, 20, 21,
                                                                   22, 23, 24, 25, 30, 42, 43, 44, 45, 49, 52};

// "SonosPlayer.1"; 9 tunes a radio station, 10 plays a track, both by URI.
enum class SonosMacroStepType : int32_t {
    ssPlay = 1,
    ssPause = 2,
    ssStop = 3,
    ssNext = 4,
    ssPrevious = 5,
    ssSetVolume = 6,
    ssMute = 7,
    ssUnmute = 8,
    ssTuneRadio = 9,
    ssPlayTrack = 10,
};
inline constexpr std::array<int32_t, 10> SonosMacroStepTypeValues{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

template <class E, size_t N>
E StepTypeFromValue(const std::array<int32_t, N>& values, int32_t value, const char* unknownFormat) {
    return E(values[StepTypeOrdinal(values, value, unknownFormat)]);
}

inline DoorLockMacroStepType DoorLockMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<DoorLockMacroStepType>(DoorLockMacroStepTypeValues, Value, DoorLockStepTypeUnknown);
}
inline IntrusionMacroStepType IntrusionMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<IntrusionMacroStepType>(IntrusionMacroStepTypeValues, Value, NativeStepTypeUnknown);
}
inline ClimateMacroStepType ClimateMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<ClimateMacroStepType>(ClimateMacroStepTypeValues, Value, NativeStepTypeUnknown);
}
inline NotificationMacroStepType NotificationMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<NotificationMacroStepType>(NotificationMacroStepTypeValues, Value, NativeStepTypeUnknown);
}
inline NativeMacroStepType NativeMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<NativeMacroStepType>(NativeMacroStepTypeValues, Value, NativeStepTypeUnknown);
}
inline SonosMacroStepType SonosMacroStepTypeFromValue(int32_t Value) {
    return StepTypeFromValue<SonosMacroStepType>(SonosMacroStepTypeValues, Value, SonosStepTypeUnknown);
}

}  // namespace nc
