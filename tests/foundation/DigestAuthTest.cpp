#include "foundation/DigestAuth.h"

#include <gtest/gtest.h>

#include <regex>

namespace nc {
namespace {

const std::vector<std::string> Users = {"Scar", "Mufasa"};
const std::vector<std::string> Passwords = {"other", "Circle Of Life"};
const char* const Nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

// RFC 2617 section 3.5.
std::string rfcHeader(const std::string& response = "6629fae49393a05397450978507c4ef1") {
    return "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
           "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"" +
           response + "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
}

TEST(DigestAuth, MD5Vectors) {
    EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(DigestAuth, HeaderParameters) {
    std::string h = "Digest username=\"a b\", uri=\"/x?y=1,2\", nc=00000001,cnonce=\"c\\\"q\"";
    EXPECT_EQ(DigestParam(h, "username"), "a b");
    EXPECT_EQ(DigestParam(h, "uri"), "/x?y=1,2");
    EXPECT_EQ(DigestParam(h, "nc"), "00000001");
    EXPECT_EQ(DigestParam(h, "cnonce"), "c\"q");
    EXPECT_EQ(DigestParam(h, "nonce"), "");  // not taken from "cnonce"
    EXPECT_EQ(DigestParam("", "nc"), "");
}

TEST(DigestAuth, TheRfc2617Example) {
    TManualClock clock;
    TNonceTable nonces(clock);
    nonces.Add(Nonce);
    auto granted = CheckDigest(rfcHeader(), "GET", "testrealm@host.com", Users, Passwords, nonces);
    EXPECT_EQ(granted.Outcome, TDigestResult::Granted);
    EXPECT_EQ(granted.UserIndex, 1u);
    // Upper-case hexadecimal in the response counts the same.
    EXPECT_EQ(CheckDigest(rfcHeader("6629FAE49393A05397450978507C4EF1"), "GET", "testrealm@host.com", Users,
                          Passwords, nonces).Outcome,
              TDigestResult::Granted);

    auto wrong = CheckDigest(rfcHeader("6629fae49393a05397450978507c4ef2"), "GET", "testrealm@host.com", Users,
                             Passwords, nonces);
    EXPECT_EQ(wrong.Outcome, TDigestResult::ChallengeSame);
    EXPECT_EQ(wrong.Nonce, Nonce);
    EXPECT_EQ(CheckDigest(rfcHeader(), "POST", "testrealm@host.com", Users, Passwords, nonces).Outcome,
              TDigestResult::ChallengeSame);
    EXPECT_EQ(CheckDigest(rfcHeader(), "GET", "testrealm@host.com", {"Mufasa"}, {"wrong"}, nonces).Outcome,
              TDigestResult::ChallengeSame);
    std::string noCnonce = rfcHeader();
    noCnonce.replace(noCnonce.find("cnonce="), 7, "xnonce=");
    EXPECT_EQ(CheckDigest(noCnonce, "GET", "testrealm@host.com", Users, Passwords, nonces).Outcome,
              TDigestResult::ChallengeSame);
    EXPECT_EQ(CheckDigest("", "GET", "testrealm@host.com", Users, Passwords, nonces).Outcome,
              TDigestResult::ChallengeNew);
}

TEST(DigestAuth, TheUserNameAsSentGoesIntoTheDigest) {
    TManualClock clock;
    TNonceTable nonces(clock);
    std::string nonce = nonces.Issue();
    std::string ha1 = MD5Hex("mufasa:realm:Circle Of Life");
    std::string ha2 = MD5Hex("GET:/x");
    std::string response = MD5Hex(ha1 + ":" + nonce + ":00000001:c:auth:" + ha2);
    std::string header = "Digest username=\"mufasa\", nonce=\"" + nonce +
                         "\", uri=\"/x\", qop=auth, nc=00000001, cnonce=\"c\", response=\"" + response + "\"";
    auto r = CheckDigest(header, "GET", "realm", Users, Passwords, nonces);
    EXPECT_EQ(r.Outcome, TDigestResult::Granted);
    EXPECT_EQ(r.UserIndex, 1u);
}

TEST(DigestAuth, NoncesExpireUnlessUsedAndExpiredOnesAreDropped) {
    TManualClock clock;
    TNonceTable nonces(clock);
    nonces.Add(Nonce);
    std::string unused = nonces.Issue();
    EXPECT_TRUE(std::regex_match(unused, std::regex("[0-9a-f]{20}")));
    EXPECT_NE(nonces.Issue(), unused);
    clock.Advance(TNonceTable::LifetimeMs - 1000);
    EXPECT_EQ(CheckDigest(rfcHeader(), "GET", "testrealm@host.com", Users, Passwords, nonces).Outcome,
              TDigestResult::Granted);  // renews the nonce
    clock.Advance(2000);
    EXPECT_FALSE(nonces.Valid(unused));
    EXPECT_TRUE(nonces.Valid(Nonce));
    clock.Advance(TNonceTable::LifetimeMs);
    EXPECT_EQ(CheckDigest(rfcHeader(), "GET", "testrealm@host.com", Users, Passwords, nonces).Outcome,
              TDigestResult::ChallengeNew);
    EXPECT_EQ(nonces.Count(), 3u);
    nonces.Issue();
    EXPECT_EQ(nonces.Count(), 1u);
}

TEST(DigestAuth, TheChallengeLine) {
    std::string line = DigestChallenge("home", "0123456789abcdef0123");
    EXPECT_TRUE(std::regex_match(line, std::regex("WWW-Authenticate: Digest realm=\"home\",qop=\"auth\","
                                                  "nonce=\"0123456789abcdef0123\",opaque=\"[0-9a-f]{34}\"")))
        << line;
    EXPECT_NE(line, DigestChallenge("home", "0123456789abcdef0123"));  // a new opaque each time
}

}  // namespace
}  // namespace nc
