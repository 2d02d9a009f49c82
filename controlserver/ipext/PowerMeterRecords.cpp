/*
 * Turns a meter connection's bytes into records and the records into entries, one per phase. Feed
 * collects bytes and cuts them at the end mark; the two Parse functions then repair the zeros,
 * parse the JSON and share the checks of id, time and phases. They raise at the first thing wrong,
 * so a record gives all its phases or none. TMeterLatestValues joins the two kinds of record: Put
 * keeps instantaneous values by meter and phase, and Complete copies them into the energy entry
 * with the same key.
 */
#include "controlserver/ipext/PowerMeterRecords.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/JsonIO.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr std::string_view RecordEnd = "]}";

// Fills id and time and returns a reference into record, so the caller must keep record alive
// while it walks the phases.
const TJsonNode& phasesOf(const TJsonNode& record, std::string& id, uint32_t& time) {
    if (!record.is_object()) throw Exception("a power meter record is no JSON object");
    auto idAt = record.find("id");
    if (idAt == record.end() || !(idAt->is_string() || idAt->is_number()))
        throw Exception("a power meter record without a meter id");
    id = idAt->is_string() ? idAt->get<std::string>() : JsonTextValue(*idAt);
    auto tAt = record.find("t");
    if (tAt == record.end() || !tAt->is_number()) throw Exception("a power meter record without a time");
    time = uint32_t(JsonIntegerValue(*tAt, 0, UINT32_MAX));
    auto fAt = record.find("f");
    if (fAt == record.end() || !fAt->is_array()) throw Exception("a power meter record without phases");
    return *fAt;
}

std::string phaseName(const TJsonNode& phase) {
    if (!phase.is_object()) throw Exception("a power meter phase is no JSON object");
    auto n = phase.find("n");
    if (n == phase.end() || !n->is_string()) throw Exception("a power meter phase without a name");
    return n->get<std::string>();
}

double number(const TJsonNode& phase, const char* name) {
    auto at = phase.find(name);
    // An absent or null value counts as 0, while one of another type raises and discards the whole
    // record.
    if (at == phase.end() || at->is_null()) return 0;
    if (!at->is_number()) throw Exception(std::string("a power meter value \"") + name + "\" that is no number");
    const double v = JsonFloatValue(*at);
    if (!std::isfinite(v)) throw Exception(std::string("a power meter value \"") + name + "\" out of range");
    return v;
}

TJsonNode parse(std::string_view text) {
    TJsonNode node;
    // JSON allows no number with leading zeros, so the repair has to come before the parser.
    if (!JsonParse(RepairLeadingZeros(std::string(text)), node)) throw Exception("a power meter record is no JSON");
    return node;
}

}  // namespace

bool TMeterRecordSplitter::Feed(std::string_view Data, std::vector<std::string>& Records) {
    // Line breaks are dropped before the search, so an end mark split by one is still found.
    for (char c : Data)
        if (c != '\r' && c != '\n') buffer_.push_back(c);
    size_t start = 0;
    // With "a]}b]}c" waiting, the passes give "a]}" and "b]}" and leave start at 6, so "c" stays
    // for the next call.
    for (size_t end; (end = buffer_.find(RecordEnd, start)) != std::string::npos; start = end + RecordEnd.size())
        Records.push_back(Trim(std::string_view(buffer_).substr(start, end + RecordEnd.size() - start)));
    buffer_.erase(0, start);
    // Measured after the cutting, so complete records do not count towards the limit. Records
    // found in this call are handed over even when the result is false.
    return buffer_.size() < MaxPending;
}

// Also before "}" and "]": the last value of a phase may be the zero.
std::string RepairLeadingZeros(std::string Text) {
    // Begins with the quote that closes a member's name, which ties the match to the start of a
    // value.
    static constexpr std::string_view zeros = "\":00000000";
    for (size_t at = 0; (at = Text.find(zeros, at)) != std::string::npos; ++at) {
        // The byte after the eight zeros must end the value: "p":00000000, becomes "p":0, while
        // "p":000000005 stays as it is.
        const size_t after = at + zeros.size();
        if (after < Text.size() && (Text[after] == ',' || Text[after] == '}' || Text[after] == ']'))
            Text.replace(at, zeros.size(), "\":0");
    }
    return Text;
}

bool IsIgnoredEnergyRecord(std::string_view Text) { return Text.find("ain") != std::string_view::npos; }

std::vector<TMeteringEntry_7000> ParseInstantRecord(std::string_view Text) {
    const TJsonNode record = parse(Text);
    std::string id;
    uint32_t time = 0;
    std::vector<TMeteringEntry_7000> entries;
    // The range is evaluated once before the first pass, so id and time are filled when the
    // entries copy them.
    for (const TJsonNode& phase : phasesOf(record, id, time))
        entries.push_back({id, time, phaseName(phase), number(phase, "v"), number(phase, "p"), number(phase, "q")});
    return entries;
}

std::vector<TMeteringEntry_7001> ParseEnergyRecord(std::string_view Text) {
    const TJsonNode record = parse(Text);
    std::string id;
    uint32_t time = 0;
    std::vector<TMeteringEntry_7001> entries;
    for (const TJsonNode& phase : phasesOf(record, id, time)) {
        TMeteringEntry_7001 e;
        e.id = id;
        e.time = time;
        e.phasename = phaseName(phase);
        e.active = number(phase, "a");
        e.reactive = number(phase, "r");
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string PhaseOfEndpointAddress(const std::string& Address) {
    const std::string a = Trim(Address);
    if (a == "1") return "R";
    if (a == "2") return "S";
    if (a == "3") return "T";
    return "";
}

std::pair<double, double> PowerFactorAndCurrent(double Voltage, double ActivePower, double ReactivePower) {
    // 300 active and 400 reactive give 500 apparent; at 250 V that is a factor of 0.6 and a
    // current of 2.
    const double apparent = std::hypot(ActivePower, ReactivePower);
    if (Voltage > 0 && apparent > 0) return {ActivePower / apparent, apparent / Voltage};
    return {1.0, 0.0};
}

// Put and Complete both build their keys here, so "ab1" with "r" and "AB1" with "R" meet at
// "AB1|R".
std::string TMeterLatestValues::Key(const std::string& Id, const std::string& Phase) {
    return UpperCase(Id) + "|" + UpperCase(Phase);
}

void TMeterLatestValues::Put(const TMeteringEntry_7000& Entry) { values_[Key(Entry.id, Entry.phasename)] = Entry; }

void TMeterLatestValues::Complete(TMeteringEntry_7001& Entry) const {
    auto at = values_.find(Key(Entry.id, Entry.phasename));
    // Without stored values the entry is left untouched, which means zeros for a fresh one.
    if (at == values_.end()) return;
    Entry.voltage = at->second.voltage;
    Entry.activepower = at->second.activepower;
    Entry.reactivepower = at->second.reactivepower;
}

void TMeterLatestValues::Retain(const std::vector<std::string>& Keys) {
    std::erase_if(values_, [&](const auto& kv) { return std::find(Keys.begin(), Keys.end(), kv.first) == Keys.end(); });
}

}  // namespace nc
