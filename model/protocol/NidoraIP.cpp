/*
 * Builds requests to the maker's IP devices and reads parts of what they send back. A request
 * starts in MakeHARequest, which fills the header of a zeroed wrapper; the variants with data call
 * it first, then store the data and raise Len, on which DataLength and Data rely. The scene and
 * HVAC builders make records to pass on as that data. In the other direction ReadValuePairs splits
 * received bytes into entries, and FindValuePairText searches them. No state is kept between
 * calls.
 */
#include "model/protocol/NidoraIP.h"

#include <cmath>

namespace nc {

namespace {

// The codes are repeated here as literals, so a code added to namespace nidoraip needs its own row
// to get a name.
constexpr wire::CodeName CommandNames[] = {
    {1, "TURN_ON"},
    {2, "TURN_OFF"},
    {3, "DIM"},
    {7, "TOGGLE"},
    {8, "DIM_SELECT_START"},
    {9, "DIM_SELECT_END"},
    {34, "CURTAIN_STOP"},
    {35, "CURTAIN_UP"},
    {36, "CURTAIN_DOWN"},
    {37, "CURTAIN_STEP_UP"},
    {38, "CURTAIN_STEP_DOWN"},
    {39, "CURTAIN_POSITION"},
    {40, "CURTAIN_UP_STOP"},
    {41, "CURTAIN_DOWN_STOP"},
    {66, "METERING_ELECTRICITY"},
    {96, "TEMPERATURE_REPORT"},
    {97, "HVAC_SET_MODE"},
    {128, "ACK"},
    {129, "NAK"},
    {161, "JOIN"},
    {162, "CUSTOM_COMMAND"},
    {164, "REBOOT"},
    {165, "UPGRADE"},
    {175, "LEAVE"},
    {177, "SET_FADE_RATE"},
    {178, "SET_AUTO_OFF"},
    {225, "GET_VERSION"},
    {229, "SET_SCENES"},
    {230, "SET_SCENE_SCHEDULES"},
    {232, "ACTIVATE_SCENE"},
    {233, "ACTIVATE_MACRO"},
    {241, "VERSION"},
    {244, "ALARM"},
    {251, "TIME"},
    {252, "BOOT_NOTIFICATION"},
    {253, "STATUS"},
    {255, "KEEP_ALIVE"},
};

// Packs the entries back to back from offset 0. Entries past the 16th are dropped and SceneCount
// holds the reduced number; 16 entries of 5 bytes fill 80 bytes and the rest stay zero.
template <class Entry>
t_HACommand_Scenes MakeScenes(uint8_t sceneType, std::span<const Entry> scenes) {
    t_HACommand_Scenes s{};
    s.SceneType = sceneType;
    size_t n = std::min(scenes.size(), t_HACommand_Scenes::MaxScenes);
    for (size_t i = 0; i < n; ++i) wire::EncodeAt(scenes[i], s.Scenes.data() + i * wire::SizeOf<Entry>);
    s.SceneCount = static_cast<uint8_t>(n);
    return s;
}

// Clears the three bits, then sets them: state 2 at shift 3 turns 0x1FF into 0x1D7. Only the low
// three bits of state count, so 9 is stored as 1.
void SetStateBits(uint32_t& status, int shift, uint8_t state) {
    status = (status & ~(7u << shift)) | (static_cast<uint32_t>(state & 7) << shift);
}

}  // namespace

Portable16_t ToPortable16(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

uint16_t FromPortable16(const Portable16_t& value) { return static_cast<uint16_t>(value.b0 | value.b1 << 8); }

Portable32_t ToPortable32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

uint32_t FromPortable32(const Portable32_t& value) { return wire::LE32::Get(wire::Encode(value).data()); }

// Both entry types have the same 5-byte layout, so SceneType alone tells a dim level from a
// curtain position.
t_HACommand_Scenes MakeLightScenes(std::span<const t_HA_SceneEntryLight> scenes) { return MakeScenes(1, scenes); }

t_HACommand_Scenes MakeCurtainScenes(std::span<const t_HA_SceneEntryCurtain> scenes) { return MakeScenes(3, scenes); }

TNidoraIPWrapper MakeHARequest(const TMACAddress& destination, uint8_t sequence, uint8_t endpoint, uint8_t commandID) {
    TNidoraIPWrapper w{};
    THACommandHeader& h = w.Packet.Header;
    h.ProtocolVersion = 0;
    h.SourceMAC = ZeroMACAddress;
    h.DestinationMAC = destination;
    h.SequenceNumber = sequence;
    h.SourceEndpoint = 0;
    h.DestinationEndpoint = endpoint;
    h.CommandID = commandID;
    w.Len = static_cast<int32_t>(HACommandHeaderSize);
    return w;
}

std::optional<TNidoraIPWrapper> MakeHARequestBytes(const TMACAddress& destination, uint8_t sequence, uint8_t endpoint,
                                                   uint8_t commandID, std::span<const uint8_t> data) {
    TNidoraIPWrapper w = MakeHARequest(destination, sequence, endpoint, commandID);
    // Must come before the copy, which does not check the size of its target.
    if (data.size() > w.Packet.RawData.Bytes.size()) return std::nullopt;
    std::copy(data.begin(), data.end(), w.Packet.RawData.Bytes.begin());
    w.Len = static_cast<int32_t>(HACommandHeaderSize + data.size());
    return w;
}

uint8_t HVACModeToWire(int mode) {
    switch (mode) {
        case 1: return 254;
        case 2: return 2;
        case 3: return 1;
        case 4: return 3;
        case 5: return 4;
        case 255: return 255;
        default: return 0;
    }
}

// Unlisted values fall back to 254 here, but to 0 in HVACModeToWire.
uint8_t HVACFanModeToWire(int fanMode) {
    switch (fanMode) {
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 255: return 255;
        default: return 254;
    }
}

int16_t HVACTemperatureToWire(double degreesC) {
    // NaN has to be caught first: it would fail the comparison below and go out as -32767, a real
    // temperature.
    if (std::isnan(degreesC) || std::trunc(degreesC) == -32768) return HVACTemperatureUnchanged;
    double hundredths = std::nearbyint(degreesC * 100);  // the default rounding mode: half to even
    // Catches -327.68, whose hundredths are exactly -32768, and everything colder. Both limits
    // must precede the cast, which is undefined for a double outside the 16 bits.
    if (!(hundredths > INT16_MIN)) return INT16_MIN + 1;  // never "unchanged" by accident
    if (hundredths > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(hundredths);
}

// Mode, fan mode and flags of 255 with a NaN temperature give a record that leaves all four
// settings unchanged.
t_HACommand_HVACSetMode MakeHVACSetMode(int mode, int fanMode, int flags, double desiredTempC) {
    t_HACommand_HVACSetMode m{};
    m.Mode = HVACModeToWire(mode);
    m.FanMode = HVACFanModeToWire(fanMode);
    m.Flags = static_cast<uint8_t>(flags);
    m.DesiredTemp = HVACTemperatureToWire(desiredTempC);
    m.ExtendedFlags = 0;
    return m;
}

void SetHVACStatusCooling(uint32_t& status, uint8_t state) { SetStateBits(status, 0, state); }
void SetHVACStatusHeating(uint32_t& status, uint8_t state) { SetStateBits(status, 3, state); }
void SetHVACStatusFan(uint32_t& status, uint8_t state) { SetStateBits(status, 6, state); }

// The length byte counts the text only, not the four key bytes: 03 01 00 00 00 2D 35 30 is key 1
// with the text "-50".
bool ReadValuePairs(std::span<const uint8_t> run, std::vector<THAValuePair>& pairs) {
    pairs.clear();
    wire::Reader reader(run);
    while (!reader.AtEnd()) {
        uint8_t length = 0;
        reader.Read<wire::U8>(length);
        // Tested before the key is read, so a lone zero byte ends the run properly and whatever
        // follows it is ignored.
        if (length == 0) return true;
        uint32_t key = 0;
        std::span<const uint8_t> data;
        if (!reader.Read<wire::LE32>(key) || !reader.Take(length, data)) return false;
        pairs.push_back({key, wire::AnsiFieldText(data)});
    }
    return true;
}

std::string FindValuePairText(std::span<const uint8_t> run, uint32_t key) {
    std::vector<THAValuePair> pairs;
    // The result is ignored on purpose of the lookup: entries before a cut-off one can still
    // match.
    ReadValuePairs(run, pairs);
    for (const auto& pair : pairs) {
        if (pair.Key == key) return pair.Text;
    }
    return "<none>";
}

std::string_view NidoraIPCommandName(uint8_t commandID) { return wire::FindCodeName(CommandNames, commandID); }

}  // namespace nc
