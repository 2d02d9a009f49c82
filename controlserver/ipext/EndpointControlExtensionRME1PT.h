#pragma once
// The extension of one temperature input of a networked sensor module ("EXEMYS-RME1-PT"). The
// module serves its readings as one comma-separated line at /temp.csv on its host (the device's
// Address, a port allowed), tenths of a degree Celsius per column; the endpoint's Address is the
// 1-based column it reads. The first reading comes 10 to 20 s after the start, then every 30 to 40 s,
// so that the readings of many sensors spread.
#include <memory>
#include <random>

#include "controlserver/ipext/ControlServerExtensions.h"

namespace nc {

class THTTPClient;

class TRME1_PTControl final : public TTemperatureSensorControlExtension {
public:
    static constexpr const char* Model = "EXEMYS-RME1-PT";
    static constexpr int64_t FirstReadMs = 10000, ReadMs = 30000, SpreadMs = 10000;
    // Readings of this many tenths and more are no temperature.
    static constexpr double OutOfRange = 999;

    TRME1_PTControl(TExtensionHost& Host, const DB_Endpoint& Endpoint, const DB_Device& Device);
    ~TRME1_PTControl() override;
    std::string DeviceModel() const override { return Model; }
    bool Work() override;
    int64_t NextWorkAt() const override { return FNextRead; }

private:
    void Read();

    int64_t FNextRead = 0;
    std::mt19937 random_;
    std::unique_ptr<THTTPClient> client_;
};

}  // namespace nc
