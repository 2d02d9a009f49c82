#pragma once
// Names looked up for the suite's connections, so that the addresses a client races are the very
// ones it was told, and a look-up ends at the connection's deadline or its cancel as a connect
// does. The resolver (getaddrinfo) cannot be interrupted, so each look-up runs on a thread of its
// own, owned by one set for the process that joins it once it has ended; a caller that gives up
// leaves its look-up to end alone (a resolver that gets no answer ends within its own time-outs).
// At most MaxNameLookups run at once in a process. The caller waits in poll on its own thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Outbound.h"

namespace nc {

// The addresses of a name that are kept, in the resolver's order: enough for any race, and a bound
// on what a name's owner can make a client hold.
inline constexpr size_t MaxNameAddresses = 256;
inline constexpr size_t MaxNameLookups = 64;

enum class TLookupOutcome { Found, NotFound, TimedOut, Cancelled, Failed };
struct TLookupResult {
    TLookupOutcome Outcome = TLookupOutcome::Failed;
    std::vector<TOutboundAddress> Addresses;  // when Found: repeats dropped, at most MaxNameAddresses
    std::string Why;                          // otherwise
};

// host's addresses (a name or an address in any form the resolver takes), waiting at most
// timeoutMs (< 0: no limit) and ending early when cancelFd (when given) becomes readable.
TLookupResult LookUpName(const std::string& host, int timeoutMs, int cancelFd);

// How many look-ups are still under way, those whose callers gave up on them among them.
size_t NameLookupsUnderWay();

// The names one client looked up, each kept for lifeMs after its look-up as libcurl keeps its own
// (60 s), so that its connections to a name go to one list of addresses meanwhile. Holds at most
// capacity names, the oldest look-up going first. Owned by one thread.
class TNameCache {
public:
    static constexpr int64_t DefaultLifeMs = 60000;
    explicit TNameCache(size_t capacity = 16, int64_t lifeMs = DefaultLifeMs) : capacity_(capacity), lifeMs_(lifeMs) {}

    // The addresses looked up for host (without regard to case) within lifeMs before nowMs; null
    // when none are kept.
    const std::vector<TOutboundAddress>* Find(const std::string& host, int64_t nowMs) const;
    void Put(const std::string& host, std::vector<TOutboundAddress> addresses, int64_t nowMs);
    void Clear() { entries_.clear(); }

private:
    struct TEntry {
        std::string Host;
        std::vector<TOutboundAddress> Addresses;
        int64_t At = 0;
    };
    size_t capacity_;
    int64_t lifeMs_;
    std::vector<TEntry> entries_;
};

}  // namespace nc
