/*
 * Builds payloads for Shelly requests and responses, and reads NAK text and device lists back as
 * UTF-8. The builders start from zero-initialised records, so bytes they don't fill serve as
 * padding or terminators. No state is kept between calls.
 */
#include "model/protocol/ShellyControlTypes.h"

#include <algorithm>

#include "platform/Codepage.h"

namespace nc {

TShellyRequest MakeShellyRequest(int32_t sequence, const TMACAddress& mac, uint8_t endpointNumber,
                                 TShellyRequestType requestType) {
    TShellyRequest r{};
    r.Sequence = sequence;
    r.MAC = mac;
    r.EndpointNumber = endpointNumber;
    // Request keeps its initial contents; a type that carries data needs its arm set afterwards.
    r.RequestType = requestType;
    return r;
}

bool SetShellyCustomQuery(TShellyRequest& request, std::string_view query) {
    TShellyCustomCommandRequest custom{};
    // Tested before request is touched, so a refusal changes neither its type nor its arm.
    if (!wire::PutZeroPadded(custom.Query, query)) return false;
    request.RequestType = srqCustomCommand;
    request.Request.Set(custom);
    return true;
}

TShellyNAKResponse MakeShellyNAK(std::string_view message) {
    constexpr size_t MaxChars = 254;
    std::u16string text = Utf8ToUtf16(message);
    if (text.size() > MaxChars) {
        size_t n = MaxChars;
        // With a high surrogate at index 253, n drops to 253 and both halves go.
        if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // keep a surrogate pair whole
        text.resize(n);
    }
    TShellyNAKResponse nak{};
    std::copy(text.begin(), text.end(), nak.Msg.begin());
    return nak;
}

std::string ShellyNAKText(const TShellyNAKResponse& nak) {
    // Without a zero, end is Msg.end() and all 256 units are converted.
    auto end = std::find(nak.Msg.begin(), nak.Msg.end(), u'\0');
    return Utf16ToUtf8(std::u16string_view(nak.Msg.data(), static_cast<size_t>(end - nak.Msg.begin())));
}

TShellyListDevicesResponse MakeShellyDeviceList(std::span<const TShellyDevice> devices) {
    TShellyListDevicesResponse list{};
    size_t n = std::min(devices.size(), list.Entries.size());
    for (size_t i = 0; i < n; ++i) {
        // An all-zero MAC here would make ReadShellyDeviceList stop early and miss the later
        // entries.
        list.Entries[i].MAC = devices[i].MAC;
        wire::PutZeroPadded(list.Entries[i].DeviceModel, Utf8ToAnsi(devices[i].DeviceModel));
    }
    return list;
}

std::vector<TShellyDevice> ReadShellyDeviceList(const TShellyListDevicesResponse& list) {
    std::vector<TShellyDevice> devices;
    for (const auto& entry : list.Entries) {
        // A full list of 22 has no end entry; the array bound stops the loop instead.
        if (entry.MAC == ZeroMACAddress) break;
        devices.push_back({entry.MAC, wire::AnsiFieldText(entry.DeviceModel)});
    }
    return devices;
}

TShellyGetFirmwareVersionResponse MakeShellyFirmwareVersions(std::string_view current, std::string_view latest) {
    TShellyGetFirmwareVersionResponse r{};
    // One byte of each field stays zero, so both texts are terminated.
    wire::PutZeroPadded(std::span(r.CurrentVersion).first(r.CurrentVersion.size() - 1), Utf8ToAnsi(current));
    wire::PutZeroPadded(std::span(r.LatestVersion).first(r.LatestVersion.size() - 1), Utf8ToAnsi(latest));
    return r;
}

TShellyCustomCommandResponse MakeShellyCustomResponse(std::string_view body) {
    TShellyCustomCommandResponse r{};
    // Cutting the body to 500 bytes first lets it fit the span, which excludes the final zero
    // byte.
    wire::PutZeroPadded(std::span(r.ResponseData).first(r.ResponseData.size() - 1),
                        wire::Utf8Prefix(body, r.ResponseData.size() - 1));
    return r;
}

}  // namespace nc
