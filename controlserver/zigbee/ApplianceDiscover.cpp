/*
 * Asks the local networks for appliances and sorts the answers. Opening binds two sockets per
 * interface: requests leave through one, and receive drains the other when the loop reports it
 * readable. Each answer goes to the search under way or, without one, to OnDiscoverResponse.
 * FindAppliance reopens the sockets first and sets up its search afterwards, because activation
 * ends any search. Callbacks may close or destroy the discoverer, so receive compares the search
 * number and a life token after each one.
 */
#include "controlserver/zigbee/ApplianceDiscover.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>

#include "foundation/StringUtil.h"
#include "model/generated/Enums.h"
#include "platform/Base64.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// A UDP payload over IPv4 is at most 65507 bytes, so a buffer of this size cuts no datagram short.
constexpr size_t MaxDatagram = 65536;
constexpr int32_t DefaultMaskBits = 24;

// With the prefix "IP" this reads "IP.Address", "IP.NetMask" and so on. The mask is a count of
// bits; text that is not a number falls back to 24.
IPData parseIPData(const std::string& text, const std::string& prefix) {
    IPData d;
    d.IPAddress = GetNameValue(text, prefix + ".Address", "");
    d.MaskBits = int32_t(StrToInt64Def(Trim(GetNameValue(text, prefix + ".NetMask", "")), DefaultMaskBits));
    d.Gateway = GetNameValue(text, prefix + ".Gateway", "");
    d.DNSServer = GetNameValue(text, prefix + ".DNSServer", "");
    return d;
}

// The listening side shares the port with the database server's wildcard socket (the suite's own
// account); the sending side's port is the system's choice, shared with nobody.
TUdpSocket udpSocket(uint32_t address, uint16_t port, TUdpSharing sharing) {
    TUdpSocket socket = OpenUdpSocket(address, port, sharing);
    // Without this option the kernel refuses to send to a broadcast address.
    SetSocketOption(socket.Handle(), SOL_SOCKET, SO_BROADCAST, 1);
    return socket;
}

}  // namespace

bool IsDiscoverResponse(const std::string& Text) {
    return SameText(GetNameValue(Text, "Command", ""), "Discover.Response");
}

void ParseDiscoverResponse(const std::string& Response, BootLoaderData2& Data) {
    const std::string& t = Response;
    // Starts from a fresh record, so nothing of an earlier answer survives in one that is used
    // again.
    Data = BootLoaderData2{};
    Data.ServerType = GetNameValue(t, "ServerType", "");
    Data.SerialNumber = GetNameValue(t, "ServerSerialNumber", "");
    Data.ProductCode = GetNameValue(t, "ServerModel", "");
    Data.BootloaderVersion = GetNameValue(t, "BootloaderVersion", "");
    Data.ProductVersion = GetNameValue(t, "ProductVersion", "");
    Data.DeviceName = GetNameValue(t, "DeviceName", "");
    Data.LastUpdateSession = GetNameValue(t, "LastUpdateSession", "");
    Data.TimeZone = GetNameValue(t, "TimeZone", "");
    Data.WiFiPresent = SameText(Trim(GetNameValue(t, "Net.WiFiPresent", "")), "Yes");
    Data.EthernetLink = SameText(Trim(GetNameValue(t, "Net.WiredLink", "On")), "On");
    Data.WiFiLink = SameText(Trim(GetNameValue(t, "Net.WiFiLink", "")), "On");
    Data.IPData = parseIPData(t, "IP");
    Data.CurrentIPData = parseIPData(t, "IPCurrent");
    Data.WiFiData.SSID = Base64Decode(Trim(GetNameValue(t, "WiFi.SSID", "")));
    Data.WiFiData.Key.clear();
    // By name; an unknown name counts as open, like a missing line.
    Data.WiFiData.SecurityType = SecurityType::stOpen;
    const std::string security = Trim(GetNameValue(t, "WiFi.SecurityType", ""));
    const auto& names = SecurityTypeInfo.Names;
    // The index of the name is the enum's value, so the names must stay in the order of
    // SecurityType.
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], security)) Data.WiFiData.SecurityType = SecurityType(i);
}

TApplianceDiscoverer::TApplianceDiscoverer(TMainLoop& Loop, TDiscovererOptions Options)
    : loop_(Loop), options_(std::move(Options)) {
    // Loopback reaches no appliance.
    if (!options_.ListInterfaces) options_.ListInterfaces = [] {
        TIP4Array list;
        GetIP4Interfaces(list);
        std::erase_if(list, [](const TIP4Entry& e) { return (ntohl(e.IPAddress) >> 24) == 127; });
        return list;
    };
}

TApplianceDiscoverer::~TApplianceDiscoverer() { SetActive(false); }

void TApplianceDiscoverer::SetActive(bool Active) {
    if (Active == active_) return;
    if (!Active) {
        close();
        return;
    }
    EndSearch();
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
    active_ = true;
    if (!MultiThreaded) timer_ = loop_.addTimer(DiscoverInterval, [this] { SendDiscover(); });
}

// One binding per interface that is up.
void TApplianceDiscoverer::open() {
    for (const TIP4Entry& entry : options_.ListInterfaces()) {
        TBinding b;
        b.Address = entry.IPAddress;
        b.Broadcast = entry.IPAddress | ~entry.NetMask;
        b.Server = udpSocket(entry.IPAddress, options_.Port, TUdpSharing::OwnAccount);
        b.Client = udpSocket(entry.IPAddress, 0, TUdpSharing::Nobody);
        const int server = b.Server.Handle();
        // Stored before it is watched, so that close finds each watched socket. The handle was
        // read above because the move empties b.
        bindings_.push_back(std::move(b));
        loop_.watch(server, EPOLLIN, [this, server](uint32_t) { receive(server); });
    }
}

void TApplianceDiscoverer::close() {
    EndSearch();
    if (timer_) {
        loop_.stopTimer(timer_);
        timer_ = 0;
    }
    // Also runs after an open that failed half-way. Handles are unwatched while their sockets
    // still exist; clearing the list destroys them.
    for (TBinding& b : bindings_)
        if (b.Server.IsOpen()) loop_.unwatch(b.Server.Handle());
    bindings_.clear();
    active_ = false;
}

void TApplianceDiscoverer::SendDiscover() { Broadcast(SetNameValue("", "Command", "Discover") + "\r\n"); }

// Twice through each interface: to its subnet and to everyone; the socket's own address makes the
// kernel send the second through the interface that has it.
void TApplianceDiscoverer::Broadcast(const std::string& Frame) {
    for (const TBinding& b : bindings_) {
        SocketSendTo(b.Client.Handle(), Frame.data(), Frame.size(), b.Broadcast, options_.Port);
        SocketSendTo(b.Client.Handle(), Frame.data(), Frame.size(), INADDR_BROADCAST, options_.Port);
    }
}

void TApplianceDiscoverer::receive(int Socket) {
    std::vector<char> buffer(MaxDatagram);
    // Both are kept on the stack because a callback may destroy this object. The check after the
    // callback tests the token first: search_ can be read only while the object lives.
    const std::weak_ptr<char> alive = life_;
    const uint64_t search = search_;
    for (;;) {
        std::string ip;
        uint16_t port = 0;
        ssize_t n = SocketRecvFrom(Socket, buffer.data(), buffer.size(), ip, port);
        if (n < 0) return;  // nothing more waits (or an error the next datagram clears)
        const std::string text(buffer.data(), size_t(n));
        if (!IsDiscoverResponse(text)) continue;
        BootLoaderData2 data;
        ParseDiscoverResponse(text, data);
        if (searchCandidate_) {
            if (!SameText(Trim(data.SerialNumber), FSearchSerial)) continue;
            // An appliance may answer each of the repeated requests, so an address already offered
            // is skipped. When both rooms are full, the look-up of the address's owner is spared
            // too.
            if (std::find(offered_.begin(), offered_.end(), ip) != offered_.end() ||
                (offeredHere_ >= MaxCandidates && offeredElsewhere_ >= MaxCandidates))
                continue;
            // Any account here may answer from as many addresses of this machine as it likes: those
            // answers fill room of their own, never the room of the appliance's.
            const bool here = ClientOfAddress(ip) == ThisMachineClient;
            // Once 16 addresses of this machine were offered, a 17th is dropped, yet an address
            // elsewhere still finds its own 16 places.
            size_t& room = here ? offeredHere_ : offeredElsewhere_;
            if (room >= MaxCandidates) continue;
            ++room;
            offered_.push_back(ip);
            auto candidate = searchCandidate_;  // the search may end inside
            candidate(ip, here);
        } else if (OnDiscoverResponse) {
            auto response = OnDiscoverResponse;
            response(text, data, ip);
        } else {
            continue;
        }
        // The socket is gone with the search or the discoverer.
        if (alive.expired() || search != search_) return;
    }
}

void TApplianceDiscoverer::FindAppliance(const std::string& ServerSerial,
                                         std::function<void(const std::string&, bool)> Candidate,
                                         std::function<void()> Done) {
    const bool wasMulti = MultiThreaded;
    SetActive(false);
    MultiThreaded = true;
    try {
        SetActive(true);
    } catch (...) {
        MultiThreaded = wasMulti;
        throw;
    }
    MultiThreaded = wasMulti;
    // Set only after SetActive(true), whose EndSearch would clear these again.
    FSearchSerial = Trim(ServerSerial);
    searchCandidate_ = std::move(Candidate);
    searchDone_ = std::move(Done);
    SendDiscover();
    searchRepeat_ = loop_.addTimer(SearchRepeatMs, [this] { SendDiscover(); });
    searchEnd_ = loop_.addTimer(SearchMs, [this] { searchEnded(); });
}

void TApplianceDiscoverer::EndSearch() {
    for (TimerId* t : {&searchRepeat_, &searchEnd_})
        if (*t) {
            loop_.stopTimer(*t);
            *t = 0;
        }
    // Moves even when no search runs: activating and closing both come through here, so receive
    // also notices that an OnDiscoverResponse handler closed or reopened the sockets.
    ++search_;
    searchCandidate_ = nullptr;
    searchDone_ = nullptr;
    FSearchSerial.clear();
    offered_.clear();
    offeredHere_ = offeredElsewhere_ = 0;
}

void TApplianceDiscoverer::searchEnded() {
    // Taken out before EndSearch clears it, and called last, since it may start another search or
    // destroy the discoverer.
    auto done = std::move(searchDone_);
    EndSearch();
    if (done) done();
}

}  // namespace nc
