#include "dbserver/services/WebAuthentication.h"

#include <gtest/gtest.h>

#include "DataLayerFixture.h"
#include "dbserver/data/Users.h"
#include "foundation/ServiceSecret.h"
#include "foundation/Setup.h"
#include "tests/foundation/LoopbackPeer.h"

namespace nc::test {
namespace {

TEST(WebAuthentication, LocalNetworksArePrefixesOfWholeOctetsOrCIDRBlocks) {
    struct {
        const char* address;
        const char* networks;
        bool local;
    } cases[] = {
        {"127.0.0.1", "127.0.0", true},
        {"127.0.0.1", "127.0.0.", true},
        {"127.0.1.1", "127.0.0", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.12", "127.0.0.1", false},   // whole octets, not text
        {"10.1.2.3", "127.0.0, 10", true},    // separators: commas, semicolons, blanks
        {"10.1.2.3", "127.0.0;192.168", false},
        {"192.168.7.9", "127.0.0;192.168", true},
        {"192.168.7.9", "  127.0.0\t192.168.7 ", true},
        {"10.20.30.40", "10.20.0.0/16", true},
        {"10.21.30.40", "10.20.0.0/16", false},
        {"10.21.30.40", "0.0.0.0/0", true},
        {"172.16.5.4", "172.16.0.0/12", true},
        {"172.32.5.4", "172.16.0.0/12", false},
        {"::ffff:127.0.0.1", "127.0.0", true},
        {"127.0.0.1", "", false},
        {"127.0.0.1", "localhost, 127.0.0.0/33, 127.0.0.256, 127..0, 127.0.0.1.5", false},
        {"::1", "127.0.0", false},
        {"", "127.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLocalNetworkAddress(c.address, c.networks), c.local) << c.address << " in " << c.networks;
}

// A server on loopback whose one action answers the user name the request carries.
class WebAuthenticationTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        data::StoreUser(DB_SystemUser{.UserID = "Bob", .FullName = "", .Password = HashPassword("s3cret pass")});
        server_.SetAuthenticationConfiguration(WebServerAuthenticate, "");
        server_.AddAction(
            "/json/DBService/*",
            [](TWebServer&, TWebRequest& rq, TWebResponse& rs) {
                rs.Write("user=" + rq.UserName() + (rq.Restricted() ? " restricted" : ""));
            },
            true, true);
        server_.Start("127.0.0.1", 0, "", "/");
    }
    void TearDown() override {
        server_.Stop();
        DataLayerTest::TearDown();
    }

    // The status and, when the action ran, the user it saw.
    std::string request(const std::string& query, const std::string& headers = "") {
        TPeer peer(server_.Port());
        peer.Send("GET /json/DBService/GetDevice" + query + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
        std::string response = peer.ReceiveResponse();
        std::string status = response.substr(9, 3);
        size_t body = response.find("\r\n\r\n");
        if (status == "403") {
            EXPECT_NE(response.find("<H1>403 Forbidden.</H1>"), std::string::npos);
        }
        return status == "200" ? response.substr(body + 4) : status;
    }

    TWebServer server_{nullptr};
};

TEST_F(WebAuthenticationTest, LoginsAreCheckedAndTheRequestCarriesTheUser) {
    struct {
        bool enabled, skipLAN;
        const char* networks;
        const char* query;
        const char* expected;
    } cases[] = {
        // Loopback is local by default: no login needed. Who logs in all the same is held to its
        // user's rights (the publisher relays cloud users from loopback).
        {true, true, "127.0.0", "", "user=Anonymous"},
        {true, true, "127.0.0", "?username=bob&password=s3cret+pass", "user=Bob restricted"},
        {true, true, "127.0.0", "?UserName=BOB&PassWord=s3cret%20pass", "user=Bob restricted"},
        // Credentials that are sent are checked, from a local network too.
        {true, true, "127.0.0", "?username=bob&password=wrong", "403"},
        {true, true, "127.0.0", "?username=nobody&password=s3cret+pass", "403"},
        // Not local, or local networks not skipped: a login is needed.
        {true, true, "10.99", "", "403"},
        {true, false, "127.0.0", "", "403"},
        {true, true, "10.99", "?username=bob&password=S3CRET+PASS", "403"},
        {true, true, "10.99", "?username=bob", "403"},
        {true, true, "10.99", "?username=bob&password=s3cret+pass", "user=Bob restricted"},
        // The built-in admin has no password: an empty stored hash matches nothing.
        {true, true, "10.99", "?username=admin&password=", "403"},
        {true, true, "10.99", "?username=admin", "403"},
        // Authentication off: everyone may do everything.
        {false, false, "10.99", "", "user=Anonymous"},
        {false, false, "10.99", "?username=bob&password=s3cret+pass", "user=Bob"},
    };
    for (const auto& c : cases) {
        WriteAuthenticationEnabled(c.enabled);
        WriteSkipLAN(c.skipLAN);
        WriteLocalNetworks(c.networks);
        ForgetLoginSettings();
        EXPECT_EQ(request(c.query), c.expected) << c.enabled << c.skipLAN << " " << c.networks << " " << c.query;
    }
}

// The suite's own programs, from loopback, whatever the settings say; a secret that is not the one
// counts for nothing, and credentials still name who acts.
TEST_F(WebAuthenticationTest, TheServiceSecretFromLoopbackLetsTheSuitesProgramsThrough) {
    EnsureServiceSecret();
    const std::string secret = ReadServiceSecret();
    ASSERT_EQ(secret.size(), 64u);
    std::string other = secret;
    other[0] = other[0] == '0' ? '1' : '0';
    const std::string header = std::string(ServiceSecretHeader) + ": ";
    struct {
        const char* networks;
        std::string headers;
        const char* query;
        const char* expected;
    } cases[] = {
        {"10.99", "", "", "403"},
        {"10.99", header + secret + "\r\n", "", "user=Anonymous"},
        {"10.99", "x-nidoracore-service: " + secret + "\r\n", "", "user=Anonymous"},
        {"10.99", header + other + "\r\n", "", "403"},
        {"10.99", header + secret.substr(1) + "\r\n", "", "403"},
        {"10.99", header + "\r\n", "", "403"},
        {"127.0.0", header + other + "\r\n", "", "user=Anonymous"},  // trusted as without it
        {"10.99", header + secret + "\r\n", "?username=bob&password=wrong", "403"},
        {"10.99", header + secret + "\r\n", "?username=bob&password=s3cret+pass", "user=Bob restricted"},
    };
    WriteAuthenticationEnabled(true);
    WriteSkipLAN(true);
    for (const auto& c : cases) {
        WriteLocalNetworks(c.networks);
        ForgetLoginSettings();
        EXPECT_EQ(request(c.query, c.headers), c.expected) << c.headers << c.query;
    }
}

}  // namespace
}  // namespace nc::test
