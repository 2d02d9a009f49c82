// A Shelly device's status answer as the interface's workers apply it: parsed, then applied for
// every model to a device with four endpoints, the writes counted.
#include <cstdint>
#include <string>
#include <string_view>

#include "controlserver/shelly/ShellyCommandLogic.h"
#include "foundation/JsonIO.h"

using namespace nc;

namespace {

// Reading and writing a volatile object is an observable effect, so the compiler must keep the
// work whose results are added here. Without it an optimised build could drop parts of the run.
volatile size_t sink;

struct TCounter final : IShellyStatusTarget {
    void SetEndpointValueBoolean(int32_t, EndpointValueType, bool) override { ++writes; }
    void SetEndpointValueInteger(int32_t, EndpointValueType, int64_t) override { ++writes; }
    void SetEndpointValueDouble(int32_t, EndpointValueType, double) override { ++writes; }
    void MeteringRegisterSumationDelivered_ActiveApparent(int32_t, int32_t, const DB_DateTime&, const DB_DateTime&,
                                                          int32_t, double, double, double, double, double, double,
                                                          double) override {
        ++writes;
    }
    void MeteringRegisterSumationDelivered_ActiveReactive(int32_t, int32_t, const DB_DateTime&, const DB_DateTime&,
                                                          int32_t, double, double, double, double, double, double,
                                                          double) override {
        ++writes;
    }
    // Adds the length instead of one, so that the version string itself is read. The total is
    // therefore a mix of calls and characters and serves only to feed the sink.
    void StoreAppVersion(const std::string&, const std::string& version) override { writes += version.size(); }
    size_t writes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TJsonNode status;
    // Input that is no JSON ends the run here as a normal outcome. Nothing after this line catches
    // exceptions, so whatever the apply step throws stops the fuzzer as a finding.
    if (!JsonParse(std::string_view(reinterpret_cast<const char*>(data), size), status)) return 0;
    DB_Device device;
    device.DeviceID = 1;
    device.Address = "C45BBE100001";
    std::vector<DB_Endpoint> endpoints(4);
    for (int n = 0; n < 4; ++n) {
        // Gives IDs 11 to 14 with addresses "1" to "4": n = 2 makes EndpointID 13 with Address
        // "3". The two ranges do not overlap, so an ID cannot pass for an address.
        endpoints[size_t(n)].EndpointID = 11 + n;
        endpoints[size_t(n)].Address = std::to_string(n + 1);
    }
    // The same parsed status goes to each model in turn. Counter and summary are made anew inside
    // the loop, while device, endpoints and status are shared by all passes.
    for (const char* model : {"SHPLG2-1", "SHDW-2", "SHMOS-01", "SHSW-25-SW", "SHSW-25-CC", "SHSW-1", "SHEM-3", "SHDM-2",
                              "none"}) {
        TCounter counter;
        std::string summary;
        ApplyShellyStatus(counter, device, model, summary, status, endpoints, TDateTime{45000.5});
        sink = sink + counter.writes + summary.size();
    }
    return 0;
}
