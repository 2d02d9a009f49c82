#include "dbserver/services/WebAuthentication.h"

#include <netinet/in.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <string_view>

#include <fmt/printf.h>

#include "dbserver/data/PermissionCache.h"
#include "dbserver/data/Users.h"
#include "foundation/ServiceSocket.h"
#include "foundation/Setup.h"
#include "foundation/SnapshotCache.h"
#include "foundation/UpdateSerials.h"
#include "foundation/DateTimeUtil.h"
#include "foundation/KVXWSJsonKVX.h"
#include "model/RecordHelpers.h"
#include "platform/Process.h"
#include "platform/Sockets.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Up to four dotted decimal octets (1 to 3 digits, at most 255 each); count tells how many.
bool parseOctets(std::string_view text, std::array<uint32_t, 4>& octets, size_t& count) {
    count = 0;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || count == 4) return false;
        uint32_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + uint32_t(c - '0');
        }
        if (value > 255) return false;
        octets[count++] = value;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The login settings as read at one moment; replaced whole, never changed.
struct TLoginSettings {
    bool enabled = true;
    bool skipLAN = true;
    std::string localNetworks;
    uint64_t readAt = 0;  // the tick of the read
};

// Read at most once a second (every request asks), and at once when the users serial moved. The
// settings file is read on the caller's thread: no main loop is needed.
TSnapshotCache<TLoginSettings> g_login(
    [](int32_t) {
        TLoginSettings next;
        next.readAt = GetMillisecondTick();
        next.enabled = ReadAuthenticationEnabled();
        next.skipLAN = ReadSkipLAN();
        next.localNetworks = ReadLocalNetworks();
        return next;
    },
    GetUsersUpdateSerial, [](const TLoginSettings& s) { return GetMillisecondTick() - s.readAt < 1000; });

std::shared_ptr<const TLoginSettings> loginSettings() { return g_login.Get(); }

uint32_t toAddress(const std::array<uint32_t, 4>& octets) {
    return (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
}

bool inNetwork(uint32_t address, std::string_view entry) {
    std::array<uint32_t, 4> octets{};
    size_t count = 0;
    size_t slash = entry.find('/');
    if (slash != std::string_view::npos) {
        std::string_view bits = entry.substr(slash + 1);
        if (!parseOctets(entry.substr(0, slash), octets, count) || count != 4 || bits.empty() || bits.size() > 2)
            return false;
        int prefix = 0;
        for (char c : bits) {
            if (c < '0' || c > '9') return false;
            prefix = prefix * 10 + (c - '0');
        }
        if (prefix > 32) return false;
        uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
        return (address & mask) == (toAddress(octets) & mask);
    }
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (!parseOctets(entry, octets, count)) return false;
    for (size_t i = 0; i < count; ++i)
        if (((address >> (24 - 8 * i)) & 0xFF) != octets[i]) return false;
    return true;
}

}  // namespace

bool IsLocalNetworkAddress(const std::string& address, const std::string& networks) {
    TNetAddress client;
    if (!ParseNetAddress(address, client)) return false;
    const uint8_t* b = client.Bytes.data();
    uint32_t ip = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    // The IPv6 loopback is this machine as 127.0.0.1 is: `localhost` often names it first.
    if (client.Family == AF_INET6) {
        if (!IsLoopbackAddress(client)) return false;
        ip = INADDR_LOOPBACK;
    }
    std::string_view list = networks;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find_first_of(",; \t", start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(start, end - start);
        if (!entry.empty() && inNetwork(ip, entry)) return true;
        start = end + 1;
    }
    return false;
}

bool FromThisMachine(const TConnectionInfo& connection) {
    // A connection the server did not accept itself has no Client: its address alone decides.
    if (connection.Client.empty()) return ClientOfAddress(connection.RemoteIP) == ThisMachineClient;
    return connection.Client == ThisMachineClient;
}

std::string LanTrustNotice() {
    if (!ReadAuthenticationEnabled() || !ReadSkipLAN()) return {};
    const uid_t self = geteuid();
    if (self == 0)
        return "Running as root: of the calls from this machine, only root's own are taken without a login "
               "(LAN trust); other accounts log in";
    const std::string name = UserNameOf(self);
    return fmt::sprintf("Running as %s: of the calls from this machine, only those of %s and root are taken "
                        "without a login (LAN trust); other accounts log in",
                        name, name);
}

std::optional<std::string> CheckUserCredentials(const std::string& userName, const std::string& password) {
    std::shared_ptr<const TPermissionSnapshot> snapshot;
    try {
        snapshot = PermissionCache().Snapshot();
    } catch (const std::exception&) {
        return std::nullopt;  // a login that cannot be checked is refused
    }
    const DB_SystemUser* user = snapshot->FindUser(userName);  // user ids match without regard to case
    if (!user) return std::nullopt;
    const std::string hash = HashPassword(password);
    const std::string& stored = user->Password;
    if (!stored.empty() && stored.size() == hash.size() && CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) == 0)
        return user->UserID;
    return std::nullopt;
}

void ForgetLoginSettings() {
    g_login.Invalidate();
    PermissionCache().Invalidate();  // it holds the settings too
}

namespace {

// Decides who calls: the login settings are read where they are needed.
void authenticate(TWebRequest& request, TWebRequestAccessType& accessType) {
    const std::string userName = request.GetQueryFields("username");
    if (!userName.empty()) {
        std::optional<std::string> user = CheckUserCredentials(userName, request.GetQueryFields("password"));
        if (!user) {
            accessType = atNever;
            return;
        }
        request.SetUserName(*user);
        // With logins on, whoever logs in is held to its user's rights, also from a local network.
        request.SetRestricted(loginSettings()->enabled);
        return;
    }
    // The suite's own programs: on the server's socket, running as the service's user (the
    // kernel's word). Nothing a request carries can say so, and a relayed request never is.
    const TConnectionInfo& from = request.Connection();
    if (!from.Relayed && from.PeerUid >= 0 && IsServicePeerUid(uint32_t(from.PeerUid))) {
        request.SetUserName(AnonymousUserID);
        return;
    }
    // A relayed request comes from elsewhere, whoever relayed it from where.
    std::shared_ptr<const TLoginSettings> login = loginSettings();
    const bool fromLAN = !from.Relayed && login->skipLAN &&
                         IsLocalNetworkAddress(request.RemoteAddress(), login->localNetworks) &&
                         (!FromThisMachine(from) || (from.ClientUid >= 0 && IsServicePeerUid(uint32_t(from.ClientUid))));
    if (login->enabled && !fromLAN) {
        accessType = atNever;
        return;
    }
    request.SetUserName(AnonymousUserID);
}

}  // namespace

void WebServerAuthenticate(TWebServer&, TWebRequest& request, TWebResponse& response, TWebRequestAccessType& accessType,
                           std::string&, std::vector<std::string>&, std::vector<std::string>&) {
    try {
        authenticate(request, accessType);
    } catch (const std::exception& e) {
        // No login can be decided while the settings cannot be read: the reason goes back as from
        // every call that fails.
        TKVXJSonWebServiceServerProxy::WriteExceptionReply(e, request, response);
        response.Finish();
    }
}

}  // namespace nc
