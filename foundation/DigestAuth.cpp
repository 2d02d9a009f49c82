/*
 * Authenticates HTTP requests by digest. CheckDigest picks the header apart with DigestParam, asks
 * the TNonceTable whether the nonce is still live, recomputes the response with MD5Hex for each
 * user entry whose name matches, and renews the nonce on success. The table keeps two indexes, by
 * expiry and by nonce, which must change together; it takes no lock of its own, so threads sharing
 * one have to serialize their calls.
 */
#include "foundation/DigestAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "foundation/ByteUtil.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

std::string MD5Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw Exception("MD5 is not available");
    // The case matters: CheckDigest hashes these digits again as text.
    return LowerCase(BytesToHex(digest, length));
}

// Walks the pairs in order and returns the first value whose key equals name exactly, case
// included. For "Digest qop=auth, nc=00000001" and "nc", "Digest" ends at a blank and is passed
// over, qop is read and dropped, then 00000001 is returned. An empty value looks the same as an
// absent one.
std::string DigestParam(std::string_view header, std::string_view name) {
    // auth-param = token "=" ( token | quoted-string ), separated by commas and blanks; the scheme
    // word comes first.
    size_t i = 0;
    auto skip = [&] {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ',')) ++i;
    };
    while (i < header.size()) {
        skip();
        size_t start = i;
        while (i < header.size() && header[i] != '=' && header[i] != ' ' && header[i] != ',') ++i;
        std::string_view key = header.substr(start, i - start);
        if (i >= header.size() || header[i] != '=') continue;  // the scheme word, or a bare token
        ++i;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            // Steps over the closing quote. If that is missing, i ends one past the size, which
            // the loop condition still stops.
            ++i;
        } else {
            size_t v = i;
            while (i < header.size() && header[i] != ',' && header[i] != ' ') ++i;
            value.assign(header.substr(v, i - v));
        }
        if (key == name) return value;
    }
    return {};
}

// ---- TNonceTable -----------------------------------------------------------------------------------

std::string TNonceTable::Issue() {
    std::string nonce;
    // Drawn again on a collision, because Insert needs a nonce that is not in the table.
    do nonce = LowerCase(BytesToHex(SecureRandomBytes(10)));
    while (expiry_.count(nonce));
    Insert(nonce);
    return nonce;
}

void TNonceTable::Add(const std::string& nonce) {
    if (expiry_.count(nonce)) Renew(nonce);
    else Insert(nonce);
}

void TNonceTable::Insert(const std::string& nonce) {
    // Expired entries go first, so live ones are evicted only when the table is still full.
    Purge();
    while (expiry_.size() >= MaxNonces) {
        // The key is read from the first entry of byExpiry_, so that entry must be erased second.
        expiry_.erase(byExpiry_.begin()->second);
        byExpiry_.erase(byExpiry_.begin());
    }
    expiry_.emplace(nonce, byExpiry_.emplace(clock_.NowMs() + LifetimeMs, nonce));
}

void TNonceTable::Purge() {
    const int64_t now = clock_.NowMs();
    // Strictly less, to agree with Valid: a nonce issued at 0 still counts at 1200000 and is
    // dropped from 1200001 on.
    while (!byExpiry_.empty() && byExpiry_.begin()->first < now) {
        expiry_.erase(byExpiry_.begin()->second);
        byExpiry_.erase(byExpiry_.begin());
    }
}

// Compares the time itself, since Purge runs only on an insertion and expired entries may linger
// until then.
bool TNonceTable::Valid(const std::string& nonce) const {
    auto it = expiry_.find(nonce);
    return it != expiry_.end() && it->second->first >= clock_.NowMs();
}

void TNonceTable::Renew(const std::string& nonce) {
    auto it = expiry_.find(nonce);
    if (it == expiry_.end()) return;
    // The expiry is the multimap's key and cannot be changed in place, so the entry is replaced
    // and the stored iterator with it.
    byExpiry_.erase(it->second);
    it->second = byExpiry_.emplace(clock_.NowMs() + LifetimeMs, nonce);
}

// ---- the check ---------------------------------------------------------------------------------------

TDigestResult CheckDigest(std::string_view authorization, std::string_view method, std::string_view realm,
                          const std::vector<std::string>& users, const std::vector<std::string>& passwords,
                          TNonceTable& nonces) {
    TDigestResult result;
    if (authorization.empty()) return result;
    std::string nonce = DigestParam(authorization, "nonce");
    if (nonce.empty() || !nonces.Valid(nonce)) return result;
    // From here on the nonce is known to be live, so a failure lets the client retry with it; the
    // earlier returns leave ChallengeNew.
    result.Outcome = TDigestResult::ChallengeSame;
    result.Nonce = nonce;
    std::string response = LowerCase(DigestParam(authorization, "response"));
    std::string nc = DigestParam(authorization, "nc");
    std::string cnonce = DigestParam(authorization, "cnonce");
    std::string userName = DigestParam(authorization, "username");
    std::string uri = DigestParam(authorization, "uri");
    if (response.empty() || nc.empty() || cnonce.empty() || userName.empty() || uri.empty()) return result;
    const std::string ha2 = MD5Hex(std::string(method) + ":" + uri);
    // Stops at the shorter list: a user without a password entry cannot match. Where a name occurs
    // twice, a wrong password for the first entry still leaves the second to be tried.
    for (size_t i = 0; i < users.size() && i < passwords.size(); ++i) {
        if (!SameText(users[i], userName)) continue;
        // Uses the name as the client spelled it, not the list's spelling, because the client
        // hashed its own.
        std::string ha1 = MD5Hex(userName + ":" + std::string(realm) + ":" + passwords[i]);
        std::string expected = MD5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        // The sizes must agree first, as CRYPTO_memcmp reads expected.size() bytes from both; its
        // running time does not depend on where they differ.
        if (response.size() == expected.size() && CRYPTO_memcmp(response.data(), expected.data(), expected.size()) == 0) {
            nonces.Renew(nonce);
            result.Outcome = TDigestResult::Granted;
            result.UserIndex = i;
            return result;
        }
    }
    return result;
}

std::string DigestChallenge(std::string_view realm, std::string_view nonce) {
    // 17 random bytes make 34 digits. CheckDigest does not read the value back.
    std::string opaque = LowerCase(BytesToHex(SecureRandomBytes(17)));
    return "WWW-Authenticate: Digest realm=\"" + std::string(realm) + "\",qop=\"auth\",nonce=\"" + std::string(nonce) +
           "\",opaque=\"" + opaque + "\"";
}

}  // namespace nc
