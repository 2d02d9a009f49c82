#pragma once
// Per-model curves of ZigBee Home Automation dimmers that do not map the dim scale (0 to 100)
// linearly onto the ZigBee level (0 to 254). Without an extension the level is DimValue x 254 /
// 100, rounded. Extensions hold no state; the registry keeps one of each, in registration order.
#include <cstdint>
#include <memory>
#include <string_view>

namespace nc {

class TZigbeeControlExtension {
public:
    virtual ~TZigbeeControlExtension() = default;
    virtual bool MatchesDeviceModel(std::string_view deviceModel) const = 0;
};

class TZigbeeDimmerControlExtension : public TZigbeeControlExtension {
public:
    // The ZigBee level of a dim value.
    virtual int32_t DimValueToZigbee(int32_t dimValue) const = 0;
    // The dim value of a level the device reports: the first v of 1, 2 .. 99 whose level is at
    // least zigbeeDimValue, else 100.
    int32_t ZigbeeToDimValue(int32_t zigbeeDimValue) const;
};

// Any model whose upper-cased name contains "ZBHA-WLCM DIM".
class TOsramCLM final : public TZigbeeDimmerControlExtension {
public:
    bool MatchesDeviceModel(std::string_view deviceModel) const override;
    // 254 from 100 on; below, DimValue x 2.03 rounded half to even (in binary floating point, so
    // 50 gives 101: 50 x 2.03 is just below 101.5).
    int32_t DimValueToZigbee(int32_t dimValue) const override;
};

// Appends an extension to the registry (TOsramCLM is there from the start).
void RegisterZigbeeControlExtension(std::unique_ptr<const TZigbeeControlExtension> extension);
// The first registered dimmer extension that accepts the model; nullptr when none does.
const TZigbeeDimmerControlExtension* FindZigbeeDimmerControlExtension(std::string_view deviceModel);

}  // namespace nc
