#pragma once
// The extension of one phase of a three-phase power meter ("PM-SMART-3"). The meters push their
// records to the generic IP interface's listener; the interface hands each energy sample of this
// meter (the endpoint's DeviceAddress) and phase (its Address: "1" R, "2" S, "3" T) to Offer, and
// Work registers the samples as metering samples. A sample leaves the queue only once it is stored;
// at most MaxQueued wait, the oldest going first when more come.
#include <deque>
#include <mutex>

#include "controlserver/ipext/ControlServerExtensions.h"
#include "controlserver/ipext/PowerMeterRecords.h"

namespace nc {

class TPowerMeterSmartControl final : public TPowerMeterControlExtension {
public:
    static constexpr const char* Model = "PM-SMART-3";
    static constexpr size_t MaxQueued = 1000;
    // Samples registered in one Work at most; the rest follow in the next.
    static constexpr int SamplesPerWork = 50;
    // After a failed registration the samples wait this long.
    static constexpr int64_t RetryMs = 10000;
    static constexpr int64_t DropReportMs = 60000;

    using TPowerMeterControlExtension::TPowerMeterControlExtension;
    std::string DeviceModel() const override { return Model; }
    bool Work() override;
    int64_t NextWorkAt() const override;

    // Queues the sample.
    void Offer(const TMeteringEntry_7001& Sample) override;
    size_t Queued() const;

private:
    struct TQueued {
        uint64_t Number = 0;
        TMeteringEntry_7001 Sample;
    };
    void Register(const TMeteringEntry_7001& Sample);

    mutable std::mutex lock_;
    std::deque<TQueued> queue_;
    uint64_t nextNumber_ = 1;
    uint64_t dropped_ = 0;
    int64_t nextDropReport_ = 0;
    int64_t retryAt_ = 0;
};

}  // namespace nc
