#pragma once
// The model's measurement value objects: a value read and written through procedures of its owner,
// converted between units on the way. 999 degrees stands for "no value" and passes every
// conversion unchanged. The procedures capture what they need (the core, an endpoint's ID), never
// the owner object, so a value object may outlive its owner.
#include <functional>

#include "objectmodel/ModelCore.h"

namespace nc {

// No temperature known.
inline constexpr double NoTemperature = 999;

class TTemperatureRW final : public TModelObject<ITemperatureRW> {
public:
    using TRead = std::function<double()>;
    using TWrite = std::function<void(double celsius)>;
    TTemperatureRW(TModelCorePtr core, TRead onRead, TWrite onWrite)
        : TModelObject(std::move(core)), FOnRead(std::move(onRead)), FOnWrite(std::move(onWrite)) {}

    double Get_Celsius() override { return FOnRead(); }
    void Set_Celsius(double Value) override { FOnWrite(Value); }
    double Get_Fahrenheit() override {
        double c = Get_Celsius();
        return c == NoTemperature ? NoTemperature : c * 1.8 + 32;
    }
    void Set_Fahrenheit(double Value) override {
        Set_Celsius(Value == NoTemperature ? NoTemperature : (Value - 32) / 1.8);
    }

private:
    TRead FOnRead;
    TWrite FOnWrite;
};

}  // namespace nc
