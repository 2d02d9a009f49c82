/*
 * Holds the samples of one meter phase between the thread that receives them and the worker that
 * stores them. Offer appends under lock_; Work copies the front sample out, registers it without
 * the lock and takes it off afterwards. The number Offer gives each sample lets Work tell whether
 * the front is still the one it handled. A failed store ends the round and sets retryAt_, which
 * Work and NextWorkAt both follow.
 */
#include "controlserver/ipext/EndpointControlExtensionPowerMeterSmart.h"

#include <cmath>
#include <fmt/printf.h>

#include "controlserver/core/InterfaceThread.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/KVXWServices.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace nc {

void TPowerMeterSmartControl::Offer(const TMeteringEntry_7001& Sample) {
    std::lock_guard lock(lock_);
    if (queue_.size() >= MaxQueued) {
        queue_.pop_front();
        ++dropped_;
        const int64_t now = Tick();
        if (now >= nextDropReport_) {
            nextDropReport_ = now + DropReportMs;
            Log(fmt::sprintf("%d samples dropped so far: more than %d waited to be stored", dropped_, int(MaxQueued)));
        }
    }
    queue_.push_back({nextNumber_++, Sample});
}

size_t TPowerMeterSmartControl::Queued() const {
    std::lock_guard lock(lock_);
    return queue_.size();
}

int64_t TPowerMeterSmartControl::NextWorkAt() const {
    std::lock_guard lock(lock_);
    // A retryAt_ of 0 or in the past means due at once, so what SamplesPerWork left over goes on
    // in the next round.
    return queue_.empty() ? Never : retryAt_;
}

bool TPowerMeterSmartControl::Work() {
    // Each offered sample asks for a round at once, so the pause after a failure has to be kept
    // here too.
    if (Tick() < retryAt_) return false;
    bool registered = false;
    for (int i = 0; i < SamplesPerWork; ++i) {
        TQueued item;
        {
            std::lock_guard lock(lock_);
            if (queue_.empty()) break;
            item = queue_.front();
        }
        try {
            Register(item.Sample);
            registered = true;
        } catch (const ERemoteException& e) {
            // The data service refused this sample: trying it again would refuse it again.
            Log(fmt::sprintf("sample of %u dropped: %s", item.Sample.time, e.what()));
        } catch (const std::exception& e) {
            retryAt_ = Tick() + RetryMs;
            Log(fmt::sprintf("sample of %u not stored, trying again in %d seconds: %s", item.Sample.time,
                             int(RetryMs / 1000), e.what()));
            break;
        }
        std::lock_guard lock(lock_);
        // While Register ran, Offer may have dropped this sample from a full queue. If number 7
        // was stored and the front is now 8, popping would lose 8 unstored.
        if (!queue_.empty() && queue_.front().Number == item.Number) queue_.pop_front();
    }
    return registered;
}

void TPowerMeterSmartControl::Register(const TMeteringEntry_7001& s) {
    const TDateTime utc = UnixSecondsToDateTime(s.time);
    Log(fmt::sprintf("Processed power meter data for device %s, endpoint %s: id=%s, time=%s UTC, phasename=%s, "
                     "active=%g, reactive=%g",
                     FDeviceAddress, FEndpointAddress, s.id, FormatDateTime("yyyy/mm/dd hh:nn:ss", utc), s.phasename,
                     s.active, s.reactive));
    const auto [factor, current] = PowerFactorAndCurrent(s.voltage, s.activepower, s.reactivepower);
    // Energies are passed on times 1000 and the power factor as a whole percentage: 0.874 becomes
    // 87.
    RegisterMeteringSample(int32_t(std::min<uint32_t>(s.time, INT32_MAX)), UTCToLocal(utc), utc, 0, s.active * 1000,
                           s.reactive * 1000, s.voltage, current, s.activepower, s.reactivepower,
                           std::nearbyint(factor * 100));
}

}  // namespace nc
