/*
 * Converts dim values to ZigBee levels and back for dimmer models with a curve of their own, which
 * callers find by model name in one mutex-guarded, process-wide list and then use outside the
 * lock.
 */
#include "model/protocol/ZigbeeControlExtensions.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "platform/SysUtils.h"

namespace nc {

namespace {

struct TRegistry {
    TRegistry() { extensions.push_back(std::make_unique<TOsramCLM>()); }
    std::mutex lock;
    std::vector<std::unique_ptr<const TZigbeeControlExtension>> extensions;
};

// Built on the first call, so registering works even during the static initialisation of another
// source file.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

}  // namespace

int32_t TZigbeeDimmerControlExtension::ZigbeeToDimValue(int32_t zigbeeDimValue) const {
    // Inverts the curve by trying it: level 200 gives 99, since 98 yields 199 and 99 yields 201.
    // Level 0 gives 1.
    for (int32_t v = 1; v <= 99; ++v) {
        if (DimValueToZigbee(v) >= zigbeeDimValue) return v;
    }
    return 100;
}

bool TOsramCLM::MatchesDeviceModel(std::string_view deviceModel) const {
    return UpperCase(deviceModel).find("ZBHA-WLCM DIM") != std::string::npos;
}

int32_t TOsramCLM::DimValueToZigbee(int32_t dimValue) const {
    if (dimValue >= 100) return 254;
    return static_cast<int32_t>(std::nearbyint(dimValue * 2.03));  // the default rounding mode: half to even
}

void RegisterZigbeeControlExtension(std::unique_ptr<const TZigbeeControlExtension> extension) {
    TRegistry& r = Registry();
    std::lock_guard guard(r.lock);
    r.extensions.push_back(std::move(extension));
}

const TZigbeeDimmerControlExtension* FindZigbeeDimmerControlExtension(std::string_view deviceModel) {
    TRegistry& r = Registry();
    std::lock_guard guard(r.lock);
    for (const auto& extension : r.extensions) {
        auto* dimmer = dynamic_cast<const TZigbeeDimmerControlExtension*>(extension.get());
        // The pointer outlives the lock: entries are never removed, and growth of the vector moves
        // only the owning pointers, not the extensions.
        if (dimmer && dimmer->MatchesDeviceModel(deviceModel)) return dimmer;
    }
    return nullptr;
}

}  // namespace nc
