#pragma once
// Randomness: getrandom for keys, nonces, identities and temporary names; a seeded generator for
// everything else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nc {

// Bytes from the kernel's generator; never fails silently (raises EOSError).
void SecureRandomBytes(void* buffer, size_t size);
std::vector<uint8_t> SecureRandomBytes(size_t size);
// A uniformly drawn integer in [0, range) from the kernel's generator.
uint32_t SecureRandomBelow(uint32_t range);
// count characters drawn from the kernel's generator, each "0" to "9".
std::string RandomDigits(size_t count);

// The process's ordinary generator (seeded from the clock at start): Random(n) is in [0, n).
uint32_t Random(uint32_t range);
void Randomize(uint64_t seed);

}  // namespace nc
