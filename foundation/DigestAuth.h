#pragma once
// HTTP digest authentication (RFC 2617, quality of protection "auth", MD5): the server's table of
// nonces and the check of an Authorization header against user and password lists.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

namespace nc {

// 32 lower-case hexadecimal digits.
std::string MD5Hex(std::string_view data);

// A parameter of an Authorization header ("Digest username=\"u\", nc=00000001", quoted or not);
// empty when absent.
std::string DigestParam(std::string_view header, std::string_view name);

class TNonceTable {
public:
    static constexpr int64_t LifetimeMs = 1200000;
    // Challenges cost the server a nonce each; past this many the ones closest to expiry go first.
    static constexpr size_t MaxNonces = 100000;

    explicit TNonceTable(IClock& clock = MonotonicClock()) : clock_(clock) {}
    // A new nonce from the kernel's generator (20 hexadecimal digits), valid for LifetimeMs.
    // Expired nonces are dropped on the way.
    std::string Issue();
    // Adds a nonce of the caller's choice (a known test vector).
    void Add(const std::string& nonce);
    bool Valid(const std::string& nonce) const;
    // Valid for LifetimeMs again from now.
    void Renew(const std::string& nonce);
    size_t Count() const { return expiry_.size(); }

private:
    void Insert(const std::string& nonce);
    void Purge();

    IClock& clock_;
    std::multimap<int64_t, std::string> byExpiry_;
    std::unordered_map<std::string, std::multimap<int64_t, std::string>::iterator> expiry_;
};

struct TDigestResult {
    enum TOutcome { Granted, ChallengeNew, ChallengeSame };
    TOutcome Outcome = ChallengeNew;
    size_t UserIndex = 0;  // Granted: the entry of the user list that matched
    std::string Nonce;     // ChallengeSame: the client's nonce, still valid
};

// Checks the Authorization header of a request made with method. A matching entry renews its nonce.
TDigestResult CheckDigest(std::string_view authorization, std::string_view method, std::string_view realm,
                          const std::vector<std::string>& users, const std::vector<std::string>& passwords,
                          TNonceTable& nonces);

// The challenge line: "WWW-Authenticate: Digest realm=...,qop="auth",nonce=...,opaque=..." with a
// new opaque value.
std::string DigestChallenge(std::string_view realm, std::string_view nonce);

}  // namespace nc
