#include "platform/HttpTransport.h"

// Called through pointers from dlopen, so without the macros that check option types.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/AbortSignal.h"
#include "platform/Clock.h"
#include "platform/DirectHttp.h"
#include "platform/NameLookup.h"
#include "platform/Outbound.h"
#include "platform/Sockets.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

std::mutex gCAMutex;
std::string gCAFile;
bool gCASet = false;

int winHttpCode(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return whTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return whNameNotResolved;
    case CURLE_COULDNT_CONNECT: return whCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR: return whConnectionError;
    case CURLE_URL_MALFORMAT: return whInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return whUnrecognizedScheme;
    case CURLE_LOGIN_DENIED: return whLoginFailure;
    case CURLE_ABORTED_BY_CALLBACK: return whOperationCancelled;
    case CURLE_OUT_OF_MEMORY: return whNotEnoughMemory;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return whSecureFailure;
    case CURLE_SSL_CLIENTCERT: return whClientAuthCertNeeded;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return whInvalidServerResponse;
    case CURLE_FILESIZE_EXCEEDED: return whHeaderSizeOverflow;
    default: return whInternalError;
    }
}

long curlAuth(TWinHTTPAuthType type) {
    switch (type) {
    case atBasic: return CURLAUTH_BASIC;
    case atNTLM: return CURLAUTH_NTLM;
    case atDigest: return CURLAUTH_DIGEST;
    case atNegotiate: return CURLAUTH_NEGOTIATE;
    default: return 0;  // none, and Passport, which nothing offers any more
    }
}

// libcurl and the libraries it needs (TLS, Kerberos, LDAP, SSH, IDN: some thirty) are loaded when
// a request first needs them, so programs that only call the suite's own servers start without.
struct TCurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_free) free;
};

// Loads the library into api; the reason when it cannot (a missing library or function, or what
// the system says, such as "Too many open files").
std::string loadCurl(TCurlApi& api) {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        return reason ? reason : "libcurl.so.4 cannot be loaded";
    }
    std::string missing;
    auto bind = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        if (!function && missing.empty()) missing = name;
    };
    bind(api.global_init, "curl_global_init");
    bind(api.easy_init, "curl_easy_init");
    bind(api.easy_cleanup, "curl_easy_cleanup");
    bind(api.easy_reset, "curl_easy_reset");
    bind(api.easy_setopt, "curl_easy_setopt");
    bind(api.easy_getinfo, "curl_easy_getinfo");
    bind(api.multi_init, "curl_multi_init");
    bind(api.multi_cleanup, "curl_multi_cleanup");
    bind(api.multi_add_handle, "curl_multi_add_handle");
    bind(api.multi_remove_handle, "curl_multi_remove_handle");
    bind(api.multi_perform, "curl_multi_perform");
    bind(api.multi_info_read, "curl_multi_info_read");
    bind(api.multi_poll, "curl_multi_poll");
    bind(api.slist_append, "curl_slist_append");
    bind(api.slist_free_all, "curl_slist_free_all");
    bind(api.url, "curl_url");
    bind(api.url_set, "curl_url_set");
    bind(api.url_get, "curl_url_get");
    bind(api.url_cleanup, "curl_url_cleanup");
    bind(api.free, "curl_free");
    std::string reason;
    if (!missing.empty()) {
        reason = "libcurl.so.4 lacks " + missing;
    } else if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        reason = "curl_global_init failed with code " + std::to_string(int(rc));
    }
    if (!reason.empty()) dlclose(library);
    return reason;
}

// Raises WinHTTP's "function support is shut down or unloaded" with the reason when the library
// cannot be had now. A failure is not kept: a process short of descriptors for a moment loads it
// on a later call.
const TCurlApi& curl() {
    static std::atomic<const TCurlApi*> loaded{nullptr};
    if (const TCurlApi* api = loaded.load(std::memory_order_acquire)) return *api;
    static std::mutex loading;
    static TCurlApi api;
    std::lock_guard lock(loading);
    if (!loaded.load(std::memory_order_relaxed)) {
        const std::string reason = loadCurl(api);
        if (!reason.empty())
            throw EHttpTransport(THttpStep::Setup, "WinHttpOpen", 12012,
                                 WinHttpErrorMessage(12012) + " (" + reason + ")");
        loaded.store(&api, std::memory_order_release);
    }
    return api;
}

struct TUrlParts {
    std::string scheme, host, port;
    std::string zone;  // a link-local IPv6 host's interface, by name or number
};

bool parseUrl(const std::string& url, TUrlParts& parts) {
    CURLU* u = curl().url();
    if (!u) return false;
    bool ok = curl().url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    auto get = [&](CURLUPart part, std::string& out, unsigned flags) {
        char* v = nullptr;
        if (curl().url_get(u, part, &v, flags) == CURLUE_OK && v) out = LowerCase(v);
        curl().free(v);
    };
    if (ok) {
        get(CURLUPART_SCHEME, parts.scheme, 0);
        get(CURLUPART_HOST, parts.host, 0);
        get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
        char* zone = nullptr;
        if (curl().url_get(u, CURLUPART_ZONEID, &zone, 0) == CURLUE_OK && zone) parts.zone = zone;
        curl().free(zone);
    }
    curl().url_cleanup(u);
    return ok;
}

// A host written as an address ("10.0.0.7", "[fd00::1]"), which nothing looks up.
bool isAddressLiteral(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    TNetAddress address;
    return ParseNetAddress(host, address);
}

// "localhost" and the names below it, with or without the final dot: loopback whatever a resolver
// says, as libcurl takes them.
bool isLocalhostName(std::string_view name) {
    if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
    return SameText(name, "localhost") || (name.size() > 10 && SameText(name.substr(name.size() - 10), ".localhost"));
}

std::vector<TOutboundAddress> loopbackAddresses() {
    std::vector<TOutboundAddress> loopback(2);
    ParseNetAddress("127.0.0.1", loopback[0].Address);
    ParseNetAddress("::1", loopback[1].Address);
    return loopback;
}

// Where a connection to a host written as an address goes: a link-local one written with its zone
// keeps it, which libcurl adds to its own copy of the address only after it asked for the socket.
std::vector<TOutboundAddress> literalDestinations(const std::string& host, const std::string& zone) {
    std::string bare = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    std::vector<uint32_t> scopes;
    const std::vector<TNetAddress> found = ResolveHostAddresses(zone.empty() ? bare : bare + "%" + zone, true, &scopes);
    std::vector<TOutboundAddress> destinations;
    for (size_t i = 0; i < found.size(); ++i) destinations.push_back({found[i], i < scopes.size() ? scopes[i] : 0});
    return destinations;
}

}  // namespace

std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port, const std::string& path) {
    std::string url = LowerCase(scheme) + "://" + host + ":" + std::to_string(port);
    if (path.empty()) return url + "/";
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == ' ' || c >= 0x80) {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        } else {
            url += ch;
        }
    }
    return url;
}

void SetDefaultCAFile(std::string path) {
    std::lock_guard lock(gCAMutex);
    gCAFile = std::move(path);
    gCASet = true;
}

std::string DefaultCAFile() {
    std::lock_guard lock(gCAMutex);
    if (!gCASet) {
        const char* env = std::getenv("NC_CA_FILE");
        gCAFile = env ? env : "";
        gCASet = true;
    }
    return gCAFile;
}

struct THttpTransport::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* resolveList = nullptr;
    std::string pinned;  // "host:port" libcurl was last told the addresses of
    // The names this transport looked up, kept as libcurl kept its own.
    TNameCache names;
    bool added = false;
    std::string sessionProxy;  // once given, the session keeps it
    std::string sessionProxyHost;
    uint16_t sessionProxyPort = 0;

    // The current transfer.
    std::string_view body;
    size_t bodyPos = 0;
    bool sendDone = false;
    bool connected = false;
    bool headDone = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    THttpResponseHead building, head;
    std::string pending;
    int64_t lastActivity = 0;
    int32_t sendTimeout = 0, receiveTimeout = 0;
    int64_t deadline = 0;  // of the whole request; 0: none
    std::shared_ptr<TAbortSignal> abort;
    // Schemes that need a challenge first (Digest, NTLM, Negotiate): libcurl answers the first 401
    // (or 407) itself, in the same transfer, so that response is not the request's answer. Kept in
    // case libcurl does not go on (the server offered no scheme it was given).
    bool serverMultiPass = false, proxyMultiPass = false;
    bool serverChallenged = false, proxyChallenged = false;
    std::optional<THttpResponseHead> challengeHead;
    // Requests to the suite's own servers, and whether the current one went that way.
    std::unique_ptr<TDirectHttp> direct;
    bool viaDirect = false;
    // libcurl connects nowhere itself: every socket it is handed was connected on the road (ConnectRace),
    // judged by who may listen there (the request's rule, or its proxy's), before libcurl sent a
    // byte on it, a proxy's CONNECT or a TLS greeting included. The sockets it has open, kept or in
    // use; the rule they were judged by; why the last connection failed when that was ours to say.
    std::vector<curl_socket_t> sockets;
    TListeners listeners = TListeners::OwnAccount();
    TListeners sessionProxyListeners = TListeners::OwnAccount();
    std::optional<TListeners> keptJudgedBy;
    std::string refusal;
    bool connectTimedOut = false, connectCancelled = false;
    int64_t connectDeadline = 0;
    // The name the current transfer connects to (its host, or its proxy) and the addresses libcurl
    // was told it stands for (known: a name's, when libcurl was told them); whether libcurl wanted
    // to look the name up itself, which the transport does instead. The addresses whose race was
    // lost (sorted), which libcurl may still ask for one by one.
    std::string connectHost, connectZone;
    uint16_t connectPort = 0;
    std::vector<TOutboundAddress> connectList;
    bool connectListKnown = false;
    bool lookUpWanted = false;
    std::vector<TNetAddress> lostRace;
    int lostRaceError = 0;

    Impl() = default;

    ~Impl() {
        detach();
        if (easy) curl().easy_cleanup(easy);
        if (multi) curl().multi_cleanup(multi);
        if (headerList) curl().slist_free_all(headerList);
        if (resolveList) curl().slist_free_all(resolveList);
    }

    // The libcurl handles, made for the first request that goes through libcurl.
    // A handle that could not be made (a process short of memory or descriptors) is tried again by
    // the next request.
    void makeHandles() {
        if (!easy) easy = curl().easy_init();
        if (!multi) {
            errno = 0;
            multi = curl().multi_init();
            if (!multi && errno != 0)  // its wake-up pair of sockets
                throw EHttpTransport(THttpStep::Setup, "WinHttpOpen", whNotEnoughMemory,
                                     WinHttpErrorMessage(whNotEnoughMemory) + " (" + std::strerror(errno) + ")");
        }
        if (!easy || !multi) throw EHttpTransport(THttpStep::Setup, "WinHttpOpen", whNotEnoughMemory);
    }

    static int64_t now() { return MonotonicClock().NowMs(); }

    void detach() {
        if (added) curl().multi_remove_handle(multi, easy);
        added = false;
        if (direct) direct->Close();
    }

    // --- libcurl callbacks (never throw) --------------------------------------------------------
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        try {
            self->headerLine(std::string_view(data, n));
        } catch (...) {
            return 0;
        }
        return n;
    }

    void headerLine(std::string_view line) {
        lastActivity = now();
        if (headDone) return;  // trailers of a chunked body
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) {
            building.Raw += "\r\n";
            const bool challenge = (building.StatusCode == 401 && serverMultiPass && !serverChallenged) ||
                                   (building.StatusCode == 407 && proxyMultiPass && !proxyChallenged);
            if (challenge) {
                (building.StatusCode == 401 ? serverChallenged : proxyChallenged) = true;
                challengeHead = std::move(building);
                building = {};
            } else if (building.StatusCode >= 200 || building.StatusCode == 0) {
                head = std::move(building);
                building = {};
                headDone = true;
            }
            return;
        }
        AddResponseHeadLine(building, line);
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        try {
            self->pending.append(data, n);
        } catch (...) {
            return 0;
        }
        self->lastActivity = now();
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        size_t n = std::min(size * count, self->body.size() - self->bodyPos);
        std::copy_n(self->body.data() + self->bodyPos, n, buffer);
        self->bodyPos += n;
        if (self->bodyPos == self->body.size()) self->sendDone = true;
        self->lastActivity = now();
        return n;
    }

    // Authentication may send the body a second time.
    static int onSeek(void* user, curl_off_t offset, int origin) {
        auto* self = static_cast<Impl*>(user);
        if (origin != SEEK_SET || offset < 0 || size_t(offset) > self->body.size()) return CURL_SEEKFUNC_FAIL;
        self->bodyPos = size_t(offset);
        self->sendDone = self->bodyPos == self->body.size();
        return CURL_SEEKFUNC_OK;
    }

    static int onConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<Impl*>(user);
        self->connected = true;
        self->lastActivity = now();
        return CURL_PREREQFUNC_OK;
    }

    bool lostTheRace(const TNetAddress& a) const {
        return std::binary_search(lostRace.begin(), lostRace.end(), a);
    }

    // The addresses to race for libcurl's ask for one: that one first, then the name's others it
    // has not lost yet, the families taking turns. None when the asked one's race was lost.
    std::vector<TOutboundAddress> raceFor(TOutboundAddress asked, uint16_t port) const {
        if (lostTheRace(asked.Address)) return {};
        std::vector<TOutboundAddress> all;
        if (port == connectPort) {
            if (connectListKnown) all = connectList;
            else if (isAddressLiteral(connectHost)) all = literalDestinations(connectHost, connectZone);
        }
        const auto same = [&](const TOutboundAddress& a) { return a.Address == asked.Address; };
        if (const auto found = std::find_if(all.begin(), all.end(), same); found != all.end() && asked.ScopeId == 0)
            asked.ScopeId = found->ScopeId;
        std::vector<TOutboundAddress> order{asked};
        for (const TOutboundAddress& a : all)
            if (!same(a) && !lostTheRace(a.Address)) order.push_back(a);
        return InterleavedByFamily(order);
    }

    // libcurl is about to look up the name it connects to, for a new connection: the transport looks
    // it up instead (Open, once this transfer has ended), so that libcurl and the race go by one
    // list of its addresses, and starts the transfer again with them. A host written as an address
    // needs no look-up.
    static int onResolverStart(void*, void*, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->connectListKnown || isAddressLiteral(self->connectHost)) return 0;
        self->lookUpWanted = true;
        return 1;
    }

    // libcurl's connection to an address it chose (the host's, or the proxy's), made and judged here
    // and handed over standing. libcurl calls connect on it once more, which a socket whose
    // non-blocking connect has ended answers with success whatever address it names, or skips it
    // (CURL_SOCKOPT_ALREADY_CONNECTED). libcurl would race the name's addresses itself, but it
    // waits here: so the race is run here, over the name's addresses, and its winner handed over
    // for the one asked for.
    static curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        auto* self = static_cast<Impl*>(user);
        TNetAddress to;
        uint16_t port = 0;
        uint32_t scope = 0;
        if (purpose != CURLSOCKTYPE_IPCXN || address->socktype != SOCK_STREAM ||
            !SocketAddressOf(&address->addr, address->addrlen, to, port, &scope))
            return CURL_SOCKET_BAD;
        std::vector<TOutboundAddress> race;
        try {
            self->sockets.reserve(self->sockets.size() + 1);
            race = self->raceFor({to, scope}, port);
            self->lostRace.reserve(self->lostRace.size() + race.size());
        } catch (...) {
            return CURL_SOCKET_BAD;
        }
        if (race.empty()) {
            errno = self->lostRaceError;
            return CURL_SOCKET_BAD;
        }
        const int64_t left = self->connectDeadline - now();
        TConnectResult result;
        const curl_socket_t fd = ConnectRace(race, port, self->listeners, int(std::max<int64_t>(left, 0)),
                                             self->abort ? self->abort->Fd() : -1, result);
        if (!result.Connected()) {
            const size_t before = self->lostRace.size();
            for (const TOutboundAddress& a : race) self->lostRace.push_back(a.Address);
            std::sort(self->lostRace.begin() + std::ptrdiff_t(before), self->lostRace.end());
            std::inplace_merge(self->lostRace.begin(), self->lostRace.begin() + std::ptrdiff_t(before),
                               self->lostRace.end());
            self->lostRaceError = result.Error;
        }
        switch (result.Outcome) {
        case TConnectOutcome::Connected:
            self->refusal.clear();
            self->sockets.push_back(fd);
            return fd;
        case TConnectOutcome::Refused: self->refusal = result.Why; break;
        case TConnectOutcome::TimedOut: self->connectTimedOut = true; break;
        case TConnectOutcome::Cancelled: self->connectCancelled = true; break;
        default: break;
        }
        errno = result.Error;
        return CURL_SOCKET_BAD;
    }

    // A socket that is not one of ours was connected by nobody here: it is not used. No test reaches
    // the refusal: libcurl asks the open-socket callback for every socket first.
    static int onSocketOptions(void* user, curl_socket_t fd, curlsocktype) {
        const auto& ours = static_cast<Impl*>(user)->sockets;
        return std::find(ours.begin(), ours.end(), fd) != ours.end() ? CURL_SOCKOPT_ALREADY_CONNECTED
                                                                      : CURL_SOCKOPT_ERROR;
    }

    static int onCloseSocket(void* user, curl_socket_t fd) {
        std::erase(static_cast<Impl*>(user)->sockets, fd);
        return ::close(fd);
    }

    // --- one transfer ---------------------------------------------------------------------------
    template <class T>
    void set(CURLoption option, T value, const char* function) {
        if (curl().easy_setopt(easy, option, value) != CURLE_OK)
            throw EHttpTransport(THttpStep::Setup, function, whInvalidParameter);
    }

    // When a connection of request r must stand at the latest, counted from now.
    int64_t connectByFor(const THttpRequest& r) const {
        int64_t by = now() + (r.ConnectTimeout > 0 ? r.ConnectTimeout : 300000);
        return r.TotalTimeout > 0 ? std::min<int64_t>(by, now() + r.TotalTimeout) : by;
    }

    // host's addresses (a name): the localhost names' without asking anyone, as libcurl takes them,
    // else as this transport last looked them up, within the cache's life, or looked up now.
    TLookupResult lookUp(const std::string& host, int64_t by) {
        if (isLocalhostName(host)) return {TLookupOutcome::Found, loopbackAddresses(), {}};
        if (const std::vector<TOutboundAddress>* kept = names.Find(host, now()))
            return {TLookupOutcome::Found, *kept, {}};
        TLookupResult found = LookUpName(host, int(std::max<int64_t>(by - now(), 0)), abort ? abort->Fd() : -1);
        if (found.Outcome == TLookupOutcome::Found) names.Put(host, found.Addresses, now());
        return found;
    }

    // A failed look-up as libcurl reported its own.
    [[noreturn]] static void lookUpFailed(const TLookupResult& found) {
        switch (found.Outcome) {
        case TLookupOutcome::Cancelled: throw EHttpTransport(THttpStep::Send, "", whOperationCancelled);
        case TLookupOutcome::TimedOut: throw EHttpTransport(THttpStep::Send, "", whTimeout);
        case TLookupOutcome::Failed:
            throw EHttpTransport(THttpStep::Send, "", whNameNotResolved,
                                 WinHttpErrorMessage(whNameNotResolved) + " (" + found.Why + ")");
        default: throw EHttpTransport(THttpStep::Send, "", whNameNotResolved);
        }
    }

    // One transfer until the head of its answer, or its end. When libcurl wanted to look the name
    // up for a new connection, the transport looks it up and starts the transfer once more with its
    // addresses, within the time the first had to connect: libcurl's look-up and connect shared it.
    void run(const THttpRequest& r, const std::string& url, const std::vector<std::string>& hostAddresses,
             const std::string& verb, std::string_view data, bool withCredentials, bool freshConnection) {
        start(r, url, hostAddresses, verb, data, withCredentials, freshConnection, 0);
        pump([&] { return headDone; });
        if (!finished || !lookUpWanted) return;
        const int64_t by = connectDeadline;
        const TLookupResult found = lookUp(connectHost, by);
        if (found.Outcome != TLookupOutcome::Found) {
            detach();
            lookUpFailed(found);
        }
        start(r, url, hostAddresses, verb, data, withCredentials, freshConnection, by);
        pump([&] { return headDone; });
    }

    // connectBy: when its connection must stand (0: the request's connect time-out from now).
    void start(const THttpRequest& r, const std::string& url, const std::vector<std::string>& hostAddresses,
               const std::string& verb, std::string_view data, bool withCredentials, bool freshConnection,
               int64_t connectBy) {
        detach();
        curl().easy_reset(easy);
        curl().slist_free_all(headerList);
        headerList = nullptr;
        curl().slist_free_all(resolveList);
        resolveList = nullptr;
        body = data;
        bodyPos = 0;
        sendDone = data.empty();
        connected = headDone = finished = false;
        result = CURLE_OK;
        building = head = {};
        pending.clear();
        sendTimeout = r.SendTimeout;
        receiveTimeout = r.ReceiveTimeout;
        abort = r.Abort;
        auto multiPass = [](TWinHTTPAuthType t) { return t == atDigest || t == atNTLM || t == atNegotiate; };
        serverMultiPass = withCredentials && multiPass(r.AuthType);
        proxyMultiPass = r.Proxy && r.Proxy->Enabled && multiPass(r.Proxy->AuthType);
        serverChallenged = proxyChallenged = false;
        challengeHead.reset();
        refusal.clear();
        connectTimedOut = connectCancelled = false;
        connectDeadline = connectBy ? connectBy : connectByFor(r);
        if (abort && abort->Fired()) throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whOperationCancelled);

        set(CURLOPT_URL, url.c_str(), "WinHttpOpenRequest");
        set(CURLOPT_PROTOCOLS_STR, "http,https", "WinHttpOpenRequest");
        set(CURLOPT_NOSIGNAL, 1L, "WinHttpOpenRequest");
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1), "WinHttpOpenRequest");
        if (freshConnection) set(CURLOPT_FRESH_CONNECT, 1L, "WinHttpOpenRequest");
        if (!r.UserAgent.empty()) set(CURLOPT_USERAGENT, r.UserAgent.c_str(), "WinHttpOpen");

        if (r.Proxy && r.Proxy->Enabled) {
            sessionProxy = "http://" + r.Proxy->Name + ":" + std::to_string(r.Proxy->Port);
            sessionProxyHost = r.Proxy->Name;
            sessionProxyPort = uint16_t(r.Proxy->Port);
            sessionProxyListeners = r.Proxy->Listeners;
            const char* step = "WinHttpSetCredentials(WINHTTP_AUTH_TARGET_PROXY)";
            if (r.Proxy->AuthType != atNone) {
                long scheme = curlAuth(r.Proxy->AuthType);
                if (!scheme) throw EHttpTransport(THttpStep::Setup, step, whInvalidParameter);
                set(CURLOPT_PROXYAUTH, scheme, step);
                set(CURLOPT_PROXYUSERNAME, r.Proxy->UserName.c_str(), step);
                set(CURLOPT_PROXYPASSWORD, r.Proxy->Password.c_str(), step);
            }
        }
        // Through a proxy every connection goes to it. A connection kept from a request of another
        // rule is not taken: the kept ones go.
        listeners = sessionProxy.empty() ? r.Listeners : sessionProxyListeners;
        if (keptJudgedBy && *keptJudgedBy != listeners) {
            curl().multi_cleanup(multi);
            multi = nullptr;
            makeHandles();
        }
        keptJudgedBy = listeners;
        lostRace.clear();
        connectList.clear();
        connectListKnown = lookUpWanted = false;
        connectHost.clear();
        connectZone.clear();
        connectPort = 0;
        if (!sessionProxy.empty()) {
            connectHost = sessionProxyHost;
            connectPort = sessionProxyPort;
        } else if (TUrlParts parts; parseUrl(url, parts)) {
            connectHost = parts.host;
            connectZone = parts.zone;
            connectPort = uint16_t(std::atoi(parts.port.c_str()));
            if (!isAddressLiteral(parts.host))
                for (const std::string& a : hostAddresses)
                    if (TNetAddress n; ParseNetAddress(a, n)) connectList.push_back({n, 0});
            connectListKnown = !connectList.empty();
        }
        if (!connectListKnown && !connectHost.empty() && !isAddressLiteral(connectHost)) {
            if (isLocalhostName(connectHost)) {
                connectList = loopbackAddresses();
                connectListKnown = true;
            } else if (const std::vector<TOutboundAddress>* kept = names.Find(connectHost, now())) {
                connectList = *kept;
                connectListKnown = true;
            }
        }
        pinConnection();
        // Always explicit: an empty proxy means none, whatever the environment says.
        set(CURLOPT_PROXY, sessionProxy.c_str(), "WinHttpSetOption(WINHTTP_OPTION_PROXY)");
        set(CURLOPT_NOPROXY, "", "WinHttpSetOption(WINHTTP_OPTION_PROXY)");
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L, "WinHttpSetOption(WINHTTP_OPTION_PROXY)");

        long connectMs = std::max<int32_t>(r.ConnectTimeout, 0);
        if (connectBy && connectMs) connectMs = long(std::max<int64_t>(connectDeadline - now(), 1));
        set(CURLOPT_CONNECTTIMEOUT_MS, connectMs, "WinHttpSetTimeouts");
        set(CURLOPT_TIMEOUT_MS, long(std::max<int32_t>(r.TotalTimeout, 0)), "WinHttpSetTimeouts");
        if (r.LowSpeedBytesPerSecond > 0 && r.LowSpeedSeconds > 0) {
            set(CURLOPT_LOW_SPEED_LIMIT, long(r.LowSpeedBytesPerSecond), "WinHttpSetTimeouts");
            set(CURLOPT_LOW_SPEED_TIME, long(r.LowSpeedSeconds), "WinHttpSetTimeouts");
        }

        for (const auto& line : r.Headers) {
            if (!ValidRequestHeaderLine(line)) throw EHttpTransport(THttpStep::Setup, "WinHttpAddRequestHeaders", whInvalidHeader);
        }
        auto add = [&](const char* line) {
            curl_slist* l = curl().slist_append(headerList, line);
            if (!l) throw EHttpTransport(THttpStep::Setup, "WinHttpAddRequestHeaders", whNotEnoughMemory);
            headerList = l;
        };
        for (const auto& line : r.Headers)
            if (withCredentials || !(StartsText("Authorization:", line) || StartsText("Cookie:", line))) add(line.c_str());
        // Only what the caller asks for: no default Accept, no form content type, no 100-continue.
        if (!HasRequestHeader(r.Headers, "Accept")) add("Accept:");
        if (!HasRequestHeader(r.Headers, "Content-Type")) add("Content-Type:");
        add("Expect:");
        set(CURLOPT_HTTPHEADER, headerList, "WinHttpAddRequestHeaders");

        if (withCredentials && r.AuthType != atNone) {
            long scheme = curlAuth(r.AuthType);
            if (!scheme) throw EHttpTransport(THttpStep::Setup, "WinHttpSetCredentials", whInvalidParameter);
            set(CURLOPT_HTTPAUTH, scheme, "WinHttpSetCredentials");
            set(CURLOPT_USERNAME, r.UserName.c_str(), "WinHttpSetCredentials");
            set(CURLOPT_PASSWORD, r.Password.c_str(), "WinHttpSetCredentials");
        }

        set(CURLOPT_SSL_VERIFYPEER, 1L, "WinHttpSetOption");
        set(CURLOPT_SSL_VERIFYHOST, 2L, "WinHttpSetOption");
        std::string ca = r.CAFile.empty() ? DefaultCAFile() : r.CAFile;
        if (!ca.empty()) set(CURLOPT_CAINFO, ca.c_str(), "WinHttpSetOption");

        set(CURLOPT_HEADERFUNCTION, &Impl::onHeader, "WinHttpOpenRequest");
        set(CURLOPT_HEADERDATA, this, "WinHttpOpenRequest");
        set(CURLOPT_WRITEFUNCTION, &Impl::onWrite, "WinHttpOpenRequest");
        set(CURLOPT_WRITEDATA, this, "WinHttpOpenRequest");
        set(CURLOPT_PREREQFUNCTION, &Impl::onConnected, "WinHttpOpenRequest");
        set(CURLOPT_PREREQDATA, this, "WinHttpOpenRequest");
        set(CURLOPT_RESOLVER_START_FUNCTION, &Impl::onResolverStart, "WinHttpOpenRequest");
        set(CURLOPT_RESOLVER_START_DATA, this, "WinHttpOpenRequest");
        set(CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket, "WinHttpOpenRequest");
        set(CURLOPT_OPENSOCKETDATA, this, "WinHttpOpenRequest");
        set(CURLOPT_SOCKOPTFUNCTION, &Impl::onSocketOptions, "WinHttpOpenRequest");
        set(CURLOPT_SOCKOPTDATA, this, "WinHttpOpenRequest");
        set(CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket, "WinHttpOpenRequest");
        set(CURLOPT_CLOSESOCKETDATA, this, "WinHttpOpenRequest");

        if (verb == "GET" && data.empty()) {
            set(CURLOPT_HTTPGET, 1L, "WinHttpOpenRequest");
        } else {
            set(CURLOPT_POST, 1L, "WinHttpOpenRequest");
            set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data.size()), "WinHttpOpenRequest");
            set(CURLOPT_READFUNCTION, &Impl::onRead, "WinHttpOpenRequest");
            set(CURLOPT_READDATA, this, "WinHttpOpenRequest");
            set(CURLOPT_SEEKFUNCTION, &Impl::onSeek, "WinHttpOpenRequest");
            set(CURLOPT_SEEKDATA, this, "WinHttpOpenRequest");
            if (verb != "POST") set(CURLOPT_CUSTOMREQUEST, verb.c_str(), "WinHttpOpenRequest");
        }

        if (curl().multi_add_handle(multi, easy) != CURLM_OK)
            throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whInternalError);
        added = true;
        lastActivity = now();
    }

    // libcurl is told the addresses of the name it connects to (the host, or its proxy), and asks
    // for connections to those alone: the request's (decided on by the caller), those a redirect
    // was followed to, or the transport's look-up of the name. libcurl keeps what it is given in
    // its cache of names: the next transfer takes the last one's out. A name it is told nothing of
    // it asks to look up only for a new connection (onResolverStart), as a kept one needs none.
    void pinConnection() {
        auto append = [&](const std::string& entry) {
            curl_slist* l = curl().slist_append(resolveList, entry.c_str());
            if (!l) throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whNotEnoughMemory);
            resolveList = l;
        };
        if (!pinned.empty()) append("-" + std::exchange(pinned, std::string()));
        if (connectListKnown && !connectList.empty()) {
            pinned = connectHost + ":" + std::to_string(connectPort);
            std::string entry = pinned + ":";
            for (size_t i = 0; i < connectList.size(); ++i) {
                const TNetAddress& a = connectList[i].Address;
                entry += (i ? "," : "") + (a.Family == AF_INET6 ? "[" + a.Text() + "]" : a.Text());
            }
            append(entry);
        }
        if (resolveList) set(CURLOPT_RESOLVE, resolveList, "WinHttpOpenRequest");
    }

    // The transfer died on a reused connection before a line of the answer came: the server closed
    // it as the request went out (as idle, or after its last answer). A server runs nothing it left
    // unread on a connection it closes, so the request goes once more, on a new connection. libcurl
    // does so itself when the failure shows while it receives, not while it still sends the body.
    bool diedUnanswered() const {
        if (!finished || headDone || challengeHead || !building.Raw.empty()) return false;
        if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) return false;
        long connects = -1;
        return curl().easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
    }

    THttpStep failedStep() const {
        if (!connected || !sendDone) return THttpStep::Send;
        return headDone ? THttpStep::Body : THttpStep::Receive;
    }

    // Drives the transfer until the condition holds or it ends; raises on an idle time-out.
    template <class Cond>
    void pump(Cond done) {
        for (;;) {
            int running = 0;
            if (curl().multi_perform(multi, &running) != CURLM_OK)
                throw EHttpTransport(failedStep(), "", whInternalError);
            int queued = 0;
            while (CURLMsg* msg = curl().multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            if (done() || finished) return;
            if (abort && abort->Fired()) throw EHttpTransport(failedStep(), "", whOperationCancelled);
            int wait = 1000;
            if (deadline) {
                int64_t left = deadline - now();
                if (left <= 0) throw EHttpTransport(failedStep(), "", whTimeout);
                wait = int(std::min<int64_t>(left, wait));
            }
            if (connected) {
                int32_t limit = sendDone ? receiveTimeout : sendTimeout;
                if (limit > 0) {
                    int64_t left = lastActivity + limit - now();
                    if (left <= 0) throw EHttpTransport(failedStep(), "", whTimeout);
                    wait = int(std::min<int64_t>(left, wait));
                }
            }
            curl_waitfd aborted{};
            if (abort) {
                aborted.fd = abort->Fd();
                aborted.events = CURL_WAIT_POLLIN;
            }
            curl().multi_poll(multi, abort ? &aborted : nullptr, abort ? 1 : 0, wait, nullptr);
        }
    }

    // Where a redirect from current to target may go. Never into this machine, whose servers may take
    // a call of this account for one of their own, unless to the very address and port the request
    // went to. Judged on the addresses the host stands for now (a name as libcurl resolves it: the
    // localhost names without asking anyone), and the next request goes to them alone, so a later
    // look-up cannot lead it here either. Through a proxy that looks the host up itself, a name this
    // machine cannot resolve is left to it.
    std::vector<std::string> redirectAddresses(const THttpRequest& r, const TUrlParts& origin, const TUrlParts& current,
                                               const TUrlParts& target) {
        std::vector<TNetAddress> found;
        if (target.host == origin.host && target.port == origin.port && !r.HostAddresses.empty()) {
            for (const std::string& a : r.HostAddresses)
                if (TNetAddress n; ParseNetAddress(a, n)) found.push_back(n);
        } else if (isAddressLiteral(target.host)) {
            found = ResolveHostAddresses(target.host, true);
        } else {
            const TLookupResult looked = lookUp(target.host, connectByFor(r));
            if (looked.Outcome == TLookupOutcome::Cancelled || looked.Outcome == TLookupOutcome::TimedOut)
                lookUpFailed(looked);
            for (const TOutboundAddress& a : looked.Addresses) found.push_back(a.Address);
        }
        if (found.empty()) {
            if (!sessionProxy.empty()) return {};
            throw EHttpTransport(THttpStep::Send, "", whNameNotResolved,
                                 WinHttpErrorMessage(whNameNotResolved) + " (redirect to " + target.scheme + "://" +
                                     target.host + ":" + target.port + ")");
        }
        const auto here = [&r](const TNetAddress& a) {
            return r.IsThisMachine ? r.IsThisMachine(a) : IsThisMachineAddress(a, {});
        };
        // An IPv4-compatible address (::a.b.c.d, long retired) is no way around: whoever writes
        // [::127.0.0.1] means 127.0.0.1, and some stacks still lead it there.
        const auto meant = [&](const TNetAddress& a) {
            if (here(a)) return true;
            if (a.Family != AF_INET6 || !std::all_of(a.Bytes.begin(), a.Bytes.begin() + 12, [](uint8_t b) { return b == 0; }))
                return false;
            TNetAddress v4;
            v4.Family = AF_INET;
            std::copy(a.Bytes.begin() + 12, a.Bytes.end(), v4.Bytes.begin());
            return here(v4);
        };
        if (std::any_of(found.begin(), found.end(), meant)) {
            // libcurl names the peer the socket reached, which may be another address of the name
            // than the one it asked for.
            char* ip = nullptr;
            long port = 0;
            TNetAddress went;
            const bool wentThere =
                curl().easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip &&
                curl().easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK && ParseNetAddress(ip, went) &&
                here(went) && std::to_string(port) == target.port &&
                std::find(found.begin(), found.end(), went) != found.end();
            if (!wentThere)
                throw EHttpTransport(THttpStep::Receive, "", whRedirectFailed,
                                     "Redirect to this machine (" + target.scheme + "://" + target.host + ":" +
                                         target.port + ") not followed: the request went to " + current.host + ":" +
                                         current.port);
            found = {went};
        }
        std::vector<std::string> texts;
        for (const TNetAddress& a : found) texts.push_back(a.Text());
        return texts;
    }

    [[noreturn]] void failTransfer() {
        if (!refusal.empty()) {
            const std::string why = std::move(refusal);
            detach();
            throw EHttpTransport(THttpStep::Send, "", whAccessDenied, "Request not sent: " + why);
        }
        THttpStep step = failedStep();
        int code = result == CURLE_OK ? whInvalidServerResponse : winHttpCode(result);
        if (result == CURLE_COULDNT_CONNECT && connectCancelled) code = whOperationCancelled;
        else if (result == CURLE_COULDNT_CONNECT && connectTimedOut) code = whTimeout;
        detach();
        throw EHttpTransport(step, "", code);
    }
};

THttpTransport::THttpTransport() : impl_(std::make_unique<Impl>()) {}
THttpTransport::~THttpTransport() = default;

const THttpResponseHead& THttpTransport::Head() const {
    return impl_->viaDirect ? impl_->direct->Head() : impl_->head;
}
bool THttpTransport::IsOpen() const { return impl_->viaDirect ? impl_->direct->IsOpen() : impl_->added; }
void THttpTransport::Close() { impl_->detach(); }

std::vector<THttpAnswer> THttpTransport::Exchange(const std::vector<THttpRequest>& requests, size_t maxBody) {
    Impl& d = *impl_;
    d.detach();
    std::vector<TDirectTarget> targets(requests.size());
    bool direct = !requests.empty();
    for (size_t i = 0; i < requests.size() && direct; ++i)
        direct = DirectHttpTarget(requests[i], !d.sessionProxy.empty(), targets[i]) &&
                 targets[i].Address == targets[0].Address && targets[i].Port == targets[0].Port &&
                 targets[i].UnixSocket == targets[0].UnixSocket;
    if (direct) {
        if (!d.direct) d.direct = std::make_unique<TDirectHttp>();
        d.viaDirect = true;
        return d.direct->Pipeline(requests, targets, maxBody);
    }
    std::vector<THttpAnswer> answers(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        THttpAnswer& answer = answers[i];
        try {
            Open(requests[i]);
            answer.Head = Head();
            for (std::string block; Read(block);) {
                if (answer.Body.size() + block.size() > maxBody)
                    throw EHttpTransport(THttpStep::Body, "", whHeaderSizeOverflow);
                answer.Body += block;
            }
        } catch (...) {
            answer.Failure = std::current_exception();
        }
        Close();
    }
    return answers;
}

void THttpTransport::Open(const THttpRequest& request) {
    Impl& d = *impl_;
    d.detach();
    TDirectTarget target;
    d.viaDirect = DirectHttpTarget(request, !d.sessionProxy.empty(), target);
    // A request for the database server's socket never goes another way.
    if (!d.viaDirect && !request.UnixSocket.empty())
        throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whInvalidUrl);
    if (d.viaDirect) {
        if (!d.direct) d.direct = std::make_unique<TDirectHttp>();
        d.direct->Open(request, target);
        return;
    }
    d.makeHandles();
    std::string url = request.URL, verb = request.Verb;
    std::string_view data = request.Body;
    TUrlParts origin, current;
    if (!parseUrl(url, origin)) throw EHttpTransport(THttpStep::Setup, "WinHttpOpenRequest", whInvalidUrl);
    current = origin;
    d.deadline = request.TotalTimeout > 0 ? Impl::now() + request.TotalTimeout : 0;
    bool credentials = true;
    std::vector<std::string> addresses = request.HostAddresses;
    try {
        for (int redirects = 0;; ++redirects) {
            // Once more, on a new connection, when the kept-alive one died before the answer began.
            for (bool fresh = false;; fresh = true) {
                d.run(request, url, addresses, verb, data, credentials, fresh);
                if (!d.headDone && d.finished && d.result == CURLE_OK && d.challengeHead) {
                    d.head = std::move(*d.challengeHead);  // the challenge was the answer after all
                    d.headDone = true;
                }
                if (d.headDone) break;
                if (fresh || !d.diedUnanswered()) d.failTransfer();
            }

            int status = d.head.StatusCode;
            bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
            if (!redirect || request.Redirects == rbNever) return;
            char* location = nullptr;
            if (curl().easy_getinfo(d.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return;
            TUrlParts target;
            if (!parseUrl(location, target) || (target.scheme != "http" && target.scheme != "https"))
                throw EHttpTransport(THttpStep::Receive, "", whRedirectFailed);
            if (request.Redirects == rbDisallowHTTPSToHTTP && current.scheme == "https" && target.scheme == "http")
                return;  // the redirect itself is the answer
            if (redirects >= 10) throw EHttpTransport(THttpStep::Receive, "", whRedirectFailed);
            // Credentials go to the host they were given for, never on to another one.
            if (target.host != origin.host || target.port != origin.port || target.scheme != origin.scheme) {
                if (request.KeepToServer)
                    throw EHttpTransport(THttpStep::Receive, "", whRedirectFailed,
                                         "Redirect to another server (" + target.scheme + "://" + target.host + ":" +
                                             target.port + ") not followed: the request carries credentials");
                credentials = false;
            }
            addresses = d.redirectAddresses(request, origin, current, target);
            if ((status == 303 && verb != "HEAD") || ((status == 301 || status == 302) && verb == "POST")) {
                verb = "GET";
                data = {};
            }
            url = location;
            current = target;
        }
    } catch (...) {
        d.detach();
        throw;
    }
}

bool THttpTransport::Read(std::string& block) {
    Impl& d = *impl_;
    if (d.viaDirect) return d.direct->Read(block);
    block.clear();
    if (!d.added) return false;
    if (d.pending.empty() && !d.finished) {
        try {
            d.pump([&] { return !d.pending.empty(); });
        } catch (...) {
            d.detach();
            throw;
        }
    }
    if (!d.pending.empty()) {
        block.swap(d.pending);
        return true;
    }
    if (d.result != CURLE_OK) d.failTransfer();
    return false;
}

}  // namespace nc
