#pragma once
// What the HTTP server's clients may hold of it together: open connections (in all, per client
// address and per process on the Unix sockets, from the descriptors there are) and the memory of
// bodies still arriving. Any thread may ask; the counts are shared.
// The time-outs of single connections are the I/O loop's (TWebCore::Sweep).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace nc {

// How many connections clients may hold, from the descriptors the process has. The server keeps a
// reserve that no TCP client can take: half of it for the connections of its own programs on the
// Unix sockets, the rest for what it opens itself (databases, logs, pictures, calls out, its
// loops). TCP clients share the rest, one client at most half of it (all of this machine's
// addresses are one client, so what is left for hosts elsewhere does not depend on how many of them
// a local account connects from); on the sockets one process may hold at most a quarter of theirs.
// maxConnections and maxPerAddress cap the numbers further.
struct TAdmissionBudget {
    size_t InAll = 0;       // TCP connections
    size_t PerAddress = 0;  // TCP connections from one client (ClientOfAddress)
    size_t OnSockets = 0;   // connections on the Unix sockets
    size_t PerProcess = 0;  // of those, from one process
};
TAdmissionBudget AdmissionBudget(size_t maxConnections, size_t maxPerAddress, size_t descriptors);

// Who a connection counts against: the client its address counts as on TCP (ClientOfAddress), the
// process that connected on a Unix socket (as the kernel tells it).
struct TAdmissionKey {
    bool OnSocket = false;
    std::string Who;
};

// Open connections; taken at accept, given back at close.
class TAdmission {
public:
    enum TVerdict { Admitted, FullForClient, FullInAll };
    void SetBudget(const TAdmissionBudget& budget);
    const TAdmissionBudget& Budget() const { return budget_; }
    TVerdict Admit(const TAdmissionKey& key);
    void Release(const TAdmissionKey& key);
    // Connections on TCP and on the sockets together.
    size_t Count() const { return count_.load(); }

private:
    struct TPool {
        std::unordered_map<std::string, size_t> perClient;
        size_t admitted = 0;
    };
    std::mutex lock_;
    TAdmissionBudget budget_;
    TPool tcp_, sockets_;
    std::atomic<size_t> count_{0};
};

// The memory bodies being received hold. A connection (or the job that took its body over) counts
// what it holds in its own `charged` and gives it all back once done.
class TBodyMemory {
public:
    bool Fits(int64_t more, int64_t max) const { return more <= 0 || bytes_.load() + more <= max; }
    // Brings charged up (or down) to held.
    void Charge(int64_t& charged, int64_t held) {
        bytes_ += held - charged;
        charged = held;
    }
    void GiveBack(int64_t& charged) { bytes_ -= std::exchange(charged, 0); }
    int64_t Bytes() const { return bytes_.load(); }

private:
    std::atomic<int64_t> bytes_{0};
};

}  // namespace nc
