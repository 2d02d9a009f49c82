#pragma once
// What the HTTP server's clients may hold of it together: open connections (in all and per client
// address) and the memory of bodies still arriving. Any thread may ask; the counts are shared.
// The time-outs of single connections are the I/O loop's (TWebCore::Sweep).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace nc {

// Open connections; taken at accept, given back at close.
class TAdmission {
public:
    bool Admit(const std::string& address, size_t maxInAll, size_t maxPerAddress);
    void Release(const std::string& address);
    size_t Count() const { return count_.load(); }

private:
    std::mutex lock_;
    std::unordered_map<std::string, size_t> perAddress_;
    size_t admitted_ = 0;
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
