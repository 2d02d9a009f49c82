/*
 * Serves random values from two unrelated sources. The secure functions all end in getrandom
 * through SecureRandomBytes and share no state, so they take no lock. Random and Randomize share
 * one mt19937_64, which g_lock must guard because drawing and seeding both change it.
 */
#include "platform/Random.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/Exception.h"

namespace nc {

void SecureRandomBytes(void* buffer, size_t size) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop moves on by n and asks for the
        // rest; a signal before any byte arrives just repeats the call.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EOSError(std::string("getrandom: ") + std::strerror(errno));
        }
        p += n;
        size -= size_t(n);
    }
}

std::vector<uint8_t> SecureRandomBytes(size_t size) {
    std::vector<uint8_t> out(size);
    SecureRandomBytes(out.data(), size);
    return out;
}

uint32_t SecureRandomBelow(uint32_t range) {
    if (range <= 1) return 0;
    // Rejection sampling keeps every value equally likely.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % range;
    uint32_t v;
    // For range 10, limit is 4294967290: the six draws from there up are thrown away, leaving
    // whole runs of ten.
    do SecureRandomBytes(&v, sizeof v);
    while (v >= limit);
    return v % range;
}

std::string RandomDigits(size_t count) {
    std::string s;
    s.reserve(count);
    // One read of the generator for the lot; bytes of 250 and more would favour the low digits.
    uint8_t bytes[64];
    while (s.size() < count) {
        SecureRandomBytes(bytes, sizeof bytes);
        for (uint8_t b : bytes)
            if (b < 250 && s.size() < count) s += char('0' + b % 10);
    }
    return s;
}

namespace {
std::mutex g_lock;
std::mt19937_64& generator() {
    // Built and seeded from the clock on first use, under g_lock, which both callers already hold.
    static std::mt19937_64 gen([] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }());
    return gen;
}
}  // namespace

uint32_t Random(uint32_t range) {
    if (range <= 1) return 0;
    std::lock_guard lock(g_lock);
    // The upper bound is inclusive, hence range - 1; the early return keeps a range of 0 from
    // wrapping.
    return uint32_t(std::uniform_int_distribution<uint64_t>(0, range - 1)(generator()));
}

void Randomize(uint64_t seed) {
    std::lock_guard lock(g_lock);
    generator().seed(seed);
}

}  // namespace nc
