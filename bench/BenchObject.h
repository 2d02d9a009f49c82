/*
 * Gives late-bound calls something to reach whose own work is next to nothing, so the time
 * measured is mostly name lookup, argument handling and result packing. A caller turns a name into
 * a dispatch identifier and invokes it; the table ties both to a member function. The object holds
 * no state that calls change.
 */
#pragma once
// The table-driven automation object the late-binding benchmarks measure against: the members and
// dispatch identifiers of an endpoint, answered by plain member functions.
#include "platform/automation/DispatchTable.h"

namespace nc {

constexpr GUID kIID_IBench{0x0BE4C001, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

class TBenchObject : public TDispatchObject {
public:
    // Table() is static and touches no member, so it can run here before name_ is constructed.
    TBenchObject() : TDispatchObject(Table()) {}
    int32_t Number() { return 42; }
    WideString Name() { return name_; }
    // The method benchmark passes 2 and the string "40", so the second argument must become an
    // int32_t before the sum, 42, can be formed.
    int32_t Add(int32_t a, int32_t b) { return a + b; }
    bool Flag() { return true; }
    static const TDispatchTable& Table() {
        // Built once, on the first call, and shared by every instance. Twelve names lead to Flag,
        // yet each entry keeps a distinct identifier.
        static const TDispatchTable t(kIID_IBench, {
                                                       DispGet<&TBenchObject::Flag>("IsOnOff", 201),
                                                       DispGet<&TBenchObject::Flag>("IsDimmer", 205),
                                                       DispGet<&TBenchObject::Flag>("IsColorDimmer", 212),
                                                       DispGet<&TBenchObject::Flag>("IsCurtainController", 213),
                                                       DispGet<&TBenchObject::Flag>("IsIRTransceiver", 206),
                                                       DispGet<&TBenchObject::Flag>("IsThermostat", 214),
                                                       DispGet<&TBenchObject::Flag>("IsLightSensor", 215),
                                                       DispGet<&TBenchObject::Flag>("IsTemperatureSensor", 216),
                                                       DispGet<&TBenchObject::Flag>("IsAnalogInput", 217),
                                                       DispGet<&TBenchObject::Flag>("IsDigitalInput", 218),
                                                       DispGet<&TBenchObject::Flag>("IsDoorLock", 219),
                                                       DispGet<&TBenchObject::Flag>("IsAlarmController", 220),
                                                       DispGet<&TBenchObject::Number>("EndpointID", 208),
                                                       DispGet<&TBenchObject::Name>("Name", 203),
                                                       DispMethod<&TBenchObject::Add>("Add", 222),
                                                   });
        return t;
    }

private:
    WideString name_ = WideString(u"Living room ceiling light");
};

}  // namespace nc
