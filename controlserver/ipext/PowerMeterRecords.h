#pragma once
// The records three-phase power meters push over TCP: one JSON object per record, records simply
// following each other, each ending with "]}". On the instantaneous port (7000) a record carries
// voltage, active and reactive power per phase; on the energy port (7001) the accumulated active
// and reactive energy per phase:
//   {"id":"<meter>","t":<seconds since 1970, UTC>,"f":[{"n":"R","v":230.1,"p":1200,"q":80}, ...]}
//   {"id":"<meter>","t":<seconds>,"f":[{"n":"R","a":1234.5,"r":12.5}, ...]}
// Pure functions and a per-connection splitter, no I/O.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nc {

struct TMeteringEntry_7000 {
    std::string id;
    uint32_t time = 0;
    std::string phasename;
    double voltage = 0, activepower = 0, reactivepower = 0;
};

struct TMeteringEntry_7001 {
    std::string id;
    uint32_t time = 0;
    std::string phasename;
    double active = 0, reactive = 0;
    // From the latest instantaneous record of the same meter and phase; 0 without one.
    double voltage = 0, activepower = 0, reactivepower = 0;
};

// Cuts one connection's stream into records, whatever the segments.
class TMeterRecordSplitter {
public:
    // Bytes that may wait without a record's end before the stream is given up.
    static constexpr size_t MaxPending = 64 * 1024;

    // Appends the data (CR and LF dropped) and moves every complete record to Records; false when
    // MaxPending bytes wait without an end (the connection is then closed).
    bool Feed(std::string_view Data, std::vector<std::string>& Records);
    size_t Pending() const { return buffer_.size(); }

private:
    std::string buffer_;
};

// A zero the meters write as eight zeros (":00000000" before ",", "}" or "]") made a JSON number.
std::string RepairLeadingZeros(std::string Text);
// Energy records that are no samples (they contain "ain").
bool IsIgnoredEnergyRecord(std::string_view Text);
// Each raises with what is wrong; the records' numbers may be absent (0) but not of another type.
std::vector<TMeteringEntry_7000> ParseInstantRecord(std::string_view Text);
std::vector<TMeteringEntry_7001> ParseEnergyRecord(std::string_view Text);

// The phase an endpoint's Address stands for: "1" R, "2" S, "3" T; empty for anything else.
std::string PhaseOfEndpointAddress(const std::string& Address);

// Power factor (0 to 1) and current of a sample; with no apparent power or no voltage the factor is
// 1 and the current 0.
std::pair<double, double> PowerFactorAndCurrent(double Voltage, double ActivePower, double ReactivePower);

// The latest instantaneous values by meter and phase, without regard to case.
class TMeterLatestValues {
public:
    void Put(const TMeteringEntry_7000& Entry);
    // Fills the energy entry's voltage and powers; 0 when there are none.
    void Complete(TMeteringEntry_7001& Entry) const;
    // Keeps only the meters and phases given (upper case, "ID|PHASE").
    void Retain(const std::vector<std::string>& Keys);
    static std::string Key(const std::string& Id, const std::string& Phase);
    size_t Size() const { return values_.size(); }

private:
    std::map<std::string, TMeteringEntry_7000> values_;
};

}  // namespace nc
