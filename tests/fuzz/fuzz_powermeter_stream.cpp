// The stream a power meter sends: cut into records in pieces of the sizes the first byte gives,
// each record read as the port of the second byte reads it, thermostat replies flattened too.
#include <cstdint>
#include <string>
#include <vector>

#include "controlserver/ipext/EndpointControlExtensionRadioThermostat.h"
#include "controlserver/ipext/PowerMeterRecords.h"

using namespace nc;

namespace {
volatile size_t sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = data[0] % 64 + 1;
    const bool energy = data[1] & 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    TMeterRecordSplitter splitter;
    std::vector<std::string> records;
    for (size_t at = 0; at < stream.size(); at += piece)
        if (!splitter.Feed(stream.substr(at, piece), records)) break;
    TMeterLatestValues latest;
    for (const std::string& record : records) {
        try {
            if (energy) {
                if (IsIgnoredEnergyRecord(record)) continue;
                for (auto& e : ParseEnergyRecord(record)) {
                    latest.Complete(e);
                    const auto [factor, current] = PowerFactorAndCurrent(e.voltage, e.activepower, e.reactivepower);
                    sink = sink + size_t(factor > 0) + size_t(current > 0) + e.phasename.size();
                }
            } else {
                for (const auto& e : ParseInstantRecord(record)) latest.Put(e);
            }
        } catch (const std::exception&) {
        }
        try {
            sink = sink + FlattenThermostatReply(record).size();
        } catch (const std::exception&) {
        }
    }
    sink = sink + latest.Size() + ThermostatAnsweredSuccess(std::string(stream));
    return 0;
}
