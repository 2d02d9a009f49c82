// The tunnel's texts: server lists, the choice of a server, the routing and rewriting of relayed
// requests and responses, and the credentials read from a query as the database server reads them.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "foundation/WebRequest.h"
#include "publisher/TunnelProtocol.h"

namespace nc {
namespace {

// Blanks around a name are trimmed and empty pieces dropped, so neither CR LF, nor ",,", nor the
// blank lines at the end leave an empty entry.
TEST(TunnelProtocol, ServerListsSplitAtEveryKindOfLineEndAndComma) {
    EXPECT_EQ(ParseServerList("a.example\r\nb.example\rc.example\nd.example, e.example ,,\r\n\r\n"),
              (std::vector<std::string>{"a.example", "b.example", "c.example", "d.example", "e.example"}));
    EXPECT_TRUE(ParseServerList(" \r\n \t").empty());
    std::string many;
    for (int i = 0; i < 1005; ++i) many += "s" + std::to_string(i) + ",";
    auto list = ParseServerList(many);
    ASSERT_EQ(list.size(), MaxServerListFields);
    // A list over the limit is cut, not refused: of s0 to s1004 the first thousand stay, so the
    // last one kept is s999.
    EXPECT_EQ(list.back(), "s999");
}

TEST(TunnelProtocol, AServerIsChosenOnlyWhenStrictlyFaster) {
    struct Case {
        std::vector<int32_t> averages;
        // An index into averages, or npos when no server answered or there is none to choose. On a
        // tie the earlier server stays: in {40, 25, 25} index 1 is beaten by nothing, as index 2
        // is no faster.
        size_t chosen;
    } cases[] = {
        {{40, 25, 25}, 1},
        {{PingFailed, 30, 29}, 2},
        {{PingFailed, PingFailed}, std::string::npos},
        {{}, std::string::npos},
        {{0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseFastestServer(c.averages), c.chosen);
    // The sum is 122, and 122 / 3 gives 40 with the remainder dropped.
    EXPECT_EQ(AveragePing({40, 41, 41}), 40);  // integer division
    // One failed ping fails the whole average instead of being left out of it, and
    // ChooseFastestServer then passes that server over.
    EXPECT_EQ(AveragePing({25, 25, PingFailed}), PingFailed);
}

TEST(TunnelProtocol, RoutingLooksAtThePathAlone) {
    struct Case {
        const char* line;
        // Letter case in the path does not matter, but a service path inside the query has no
        // effect: /index.html?next=/JSON/DBService/GetUsers stays with the local web. EnsureUser
        // has its own route under /json/DBService/, not at the root. A line without a path falls
        // to the local web instead of failing.
        TTunnelRoute route;
    } cases[] = {
        {"POST /json/DBService/GetDevices?username=a&password=b HTTP/1.1", trDataService},
        {"POST /JSON/ControlService/SwitchEndpoint HTTP/1.1", trDataService},
        {"GET /index.html?next=/JSON/DBService/GetUsers HTTP/1.1", trLocalWeb},
        {"POST /json/dbservice/updatecloudcredentials HTTP/1.1", trDataService},
        {"POST /json/DBService/DeleteUser?x=/JSON/DBSERVICE/UPDATECLOUDCREDENTIALS HTTP/1.1", trDataService},
        {"POST /json/DBService/EnsureUser?username=a&password=b HTTP/1.1", trEnsureUser},
        {"GET /EnsureUser HTTP/1.1", trLocalWeb},
        {"GARBAGE", trLocalWeb},
        {"", trLocalWeb},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTunnelRequest(std::string(c.line) + "\r\nHost: x").Route, c.route) << c.line;
    // Blanks around the request line are trimmed, while the two blanks after GET stay in
    // RequestLine and still count as one separator.
    TTunnelRequest r = ParseTunnelRequest("  GET  /a%20b?q=1%202 HTTP/1.1  \r\nHost: x");
    EXPECT_EQ(r.RequestLine, "GET  /a%20b?q=1%202 HTTP/1.1");
    // The path is kept as it was sent, but the query comes out decoded, so %20 survives here and
    // has become a blank in Query.
    EXPECT_EQ(r.Path, "/a%20b");
    EXPECT_EQ(r.Query, "q=1 2");
}

// The credentials the publisher lets through are exactly those the database server then reads.
TEST(TunnelProtocol, CredentialsAreReadAsTheServerReadsThem) {
    struct Case {
        const char* query;
        TCredentialsRead result;
        // For a result other than crOk both strings must come back empty, even when one field was
        // readable, as in "username=bob". A caller can then not go on with half of the
        // credentials.
        const char* user;
        const char* password;
    } cases[] = {
        {"username=Admin&password=p%26w", crOk, "Admin", "p&w"},
        {"PassWord=a+b&UserName=bob&x=1", crOk, "bob", "a b"},
        {"username=bob&password=", crOk, "bob", ""},
        {"username=bob&password=x&username=eve", crDuplicate, "", ""},
        {"username=bob&password=x&PASSWORD=y", crDuplicate, "", ""},
        {"xusername=bob&xpassword=x", crMissing, "", ""},
        {"username=bob", crMissing, "", ""},
        {"username=&password=x", crMissing, "", ""},
        {"username=bob&password=%4", crUndecodable, "", ""},
        {"", crMissing, "", ""},
    };
    for (const auto& c : cases) {
        std::string user, password;
        // Field names match whole and without regard to case, so PASSWORD repeats password, while
        // xusername is another field. Decoding comes after the split at "&", which is why p%26w
        // yields "p&w" and no further field. An empty password is accepted, an empty user name
        // counts as missing.
        EXPECT_EQ(ReadTunnelCredentials(c.query, user, password), c.result) << c.query;
        EXPECT_EQ(user, c.user) << c.query;
        EXPECT_EQ(password, c.password) << c.query;
        // What was accepted is read again by the web server's own parser. If the two differed, the
        // publisher would check one user and the database server would act for another.
        if (c.result == crOk) {
            // FromBytes reads a request with its head complete, so the query is wrapped in a GET
            // with a Host line and the closing blank line.
            auto request = TWebRequest::FromBytes("GET /json/DBService/GetUsers?" + std::string(c.query) +
                                                  " HTTP/1.1\r\nHost: x\r\n\r\n");
            EXPECT_EQ(request->GetQueryFields("username"), user);
            EXPECT_EQ(request->GetQueryFields("password"), password);
        }
    }
}

TEST(TunnelProtocol, OnlyTheVersionTokenIsForcedToHttp10) {
    struct Case {
        const char* in;
        // The version is the third word of the request line, whatever it says: FOO/1.1 is replaced
        // and the words after it stay. A missing version is added behind the target. A text like
        // HTTP/1.1 inside the target or the body is left alone, and a lone GET has no target to
        // put a version behind.
        const char* out;
    } cases[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\nbody HTTP/1.1", "GET /a HTTP/1.0\r\nHost: x\r\n\r\nbody HTTP/1.1"},
        {"GET /HTTP/1.1?v=HTTP/2 http/1.1\r\n\r\n", "GET /HTTP/1.1?v=HTTP/2 HTTP/1.0\r\n\r\n"},
        {"GET /a\r\n\r\n", "GET /a HTTP/1.0\r\n\r\n"},
        {"GET /a FOO/1.1 extra\r\n\r\n", "GET /a HTTP/1.0 extra\r\n\r\n"},
        {"GET\r\n\r\n", "GET\r\n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ForceHttp10(c.in), c.out) << c.in;
        auto request = TWebRequest::FromBytes(ForceHttp10(c.in));
        // The lone GET gets no version, so it is merely parsed here; an exception from FromBytes
        // would still fail the test.
        if (std::string_view(c.in).starts_with("GET /")) {
            EXPECT_TRUE(request->IsHttp10()) << c.in;
        }
    }
}

TEST(TunnelProtocol, RequestsForTheDatabaseServerNameItsAddressAndNoPage) {
    struct Case {
        const char* in;
        // nullopt means that the head is refused and nothing may be relayed.
        std::optional<std::string> out;
    } cases[] = {
        {"POST /json/X HTTP/1.1\r\nHost: cloud.example\r\nOrigin: https://cloud.example\r\n"
         "Content-Length: 2\r\n\r\n{}",
         "POST /json/X HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nContent-Length: 2\r\n\r\n{}"},
        // Every Host line goes, one takes its place; the body is never read as headers.
        {"POST /x HTTP/1.1\r\nhost: a\r\nREFERER: https://b/\r\nX: y\r\nHost: d\r\n"
         "sec-fetch-site: cross-site\r\n\r\nHost: e\r\n",
         "POST /x HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nX: y\r\n\r\nHost: e\r\n"},
        // Without a Host none is added (HTTP/1.0 needs none); a head without its end stays as it came.
        {"POST /x HTTP/1.0\r\nX: y\r\n\r\n", "POST /x HTTP/1.0\r\nX: y\r\n\r\n"},
        {"POST /x HTTP/1.0\r\n\r\n", "POST /x HTTP/1.0\r\n\r\n"},
        {"POST /x HTTP/1.1\r\nHost: a\r\n", "POST /x HTTP/1.1\r\nHost: a\r\n"},
        // Heads whose lines the server would refuse are relayed in no form: a spelling of a field
        // that is removed could otherwise pass as another field.
        {"POST /x HTTP/1.1\r\nHost: a\r\nX-A: b\r\n Sec-Fetch-Site: cross-site\r\n\r\n", std::nullopt},
        {"POST /x HTTP/1.1\r\nHost: a\r\n\x01Sec-Fetch-Site: cross-site\r\n\r\n", std::nullopt},
        {"POST /x HTTP/1.1\r\nHost: a\r\nSec-Fetch-Site\x0b: cross-site\r\n\r\n", std::nullopt},
        {"POST /x HTTP/1.1\r\nhost : a\r\n\r\n", std::nullopt},
        {"POST /x HTTP/1.1\r\nHost: a\r\nOrigin\r\n\r\n", std::nullopt},
    };
    // The new Host line stands where the first old one stood, and Origin, Referer and
    // Sec-Fetch-Site go in any letter case. The cut ends at the blank line, so a Host line in the
    // body passes unchanged.
    for (const auto& c : cases) EXPECT_EQ(ForLocalServer(c.in, "127.0.0.1:8001"), c.out) << c.in;
    // The request's own reading tells the same, with the status the server answers.
    EXPECT_EQ(ParseTunnelRequest("POST /json/x HTTP/1.1\r\nHost: a\r\nX-A: b\r\n Origin: c").HeadStatus, 400);
    // Without the folded line the same head is in order, and 0 stands for that.
    EXPECT_EQ(ParseTunnelRequest("POST /json/x HTTP/1.1\r\nHost: a\r\nX-A: b").HeadStatus, 0);
}

// The relay counts the body that follows a head as the web server frames it, to know when the local
// server has the whole request.
TEST(TunnelProtocol, TheBodyIsCountedAsTheServerFramesIt) {
    struct Case {
        const char* fields;
        // -1 marks a body that cannot be counted. A missing length means 0, and a repeated one is
        // accepted if both values agree. The 19-digit length would fit an int64_t and is still
        // refused, so the limit lies below the range of the type. Transfer-Encoding makes the body
        // uncountable even beside a valid Content-Length.
        int64_t length;
    } cases[] = {
        {"Host: a", 0},
        {"Content-Length: 4", 4},
        {"content-length:  17 ", 17},
        {"Content-Length: 4\r\nContent-Length: 4", 4},
        {"Content-Length: 4\r\nContent-Length: 5", -1},
        {"Content-Length: -4", -1},
        {"Content-Length: 4x", -1},
        {"Content-Length: ", -1},
        {"Content-Length: 1234567890123456789", -1},
        {"Transfer-Encoding: chunked", -1},
        {"Content-Length: 4\r\nTransfer-Encoding: chunked", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTunnelRequest(std::string("POST /x HTTP/1.1\r\n") + c.fields).BodyLength, c.length) << c.fields;
}

// Heads made of pieces that readers of header lines have read differently (folding, blanks and
// control bytes beside names, bare line ends, colons in odd places): whatever the relay lets
// through, the database server reads as the relay did, so no field the relay removes reaches it,
// and what the relay refuses the server refuses too. A seeded generator, so every run tries the
// same heads.
TEST(TunnelProtocol, WhatTheRelayRemovesTheServerNeverReads) {
    const std::vector<std::string> names = {"Origin", "origin", "Referer", "Sec-Fetch-Site", "Host", "HOST", "X-A",
                                            "Content-Type", "Cookie"};
    // The zero byte needs the (count, character) constructor, because a string built from the
    // literal "\0" would be empty.
    const std::vector<std::string> pieces = {"",  " ", "\t", "\x01", "\x0b", "\x7f", ":", "\r", "\n",
                                             "\r\n ", "\r\n\t", "\xc3\xa4", std::string(1, '\0')};
    std::mt19937 random(20260101);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    size_t relayed = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string head = "POST /json/DBService/GetUsers HTTP/1.1\r\n";
        const int lines = 1 + int(random() % 5);
        for (int i = 0; i < lines; ++i) {
            // A piece may stand before the name, between name and colon, and in place of the blank
            // after the colon. One line in five also gets a second field behind its value: with
            // the piece "\r\n " and the name Origin the line X-A becomes "X-A: v0\r\n Origin: w",
            // a folded line that hides a field.
            std::string line = (random() % 4 == 0 ? pick(pieces) : "") + pick(names) +
                               (random() % 4 == 0 ? pick(pieces) : "") + ":" + (random() % 3 == 0 ? pick(pieces) : " ") +
                               "v" + std::to_string(i) + (random() % 5 == 0 ? pick(pieces) + pick(names) + ": w" : "");
            head += line + "\r\n";
        }
        head += "\r\n";
        bool serverRefuses = false;
        try {
            // The server's parser is the yardstick. EHttpStatus counts as its refusal; another
            // exception would leave the test and fail it.
            TWebRequest::FromBytes(head);
        } catch (const EHttpStatus&) {
            serverRefuses = true;
        }
        const std::optional<std::string> out = ForLocalServer(head, "127.0.0.1:8001");
        ASSERT_EQ(!out, serverRefuses) << head;
        // The head is cut at its first blank line, which can come early: the piece "\r\n " at the
        // start of a line, right after the previous line end, closes the head there, and what
        // follows is body.
        ASSERT_EQ(ParseTunnelRequest(head.substr(0, head.find("\r\n\r\n"))).HeadStatus != 0, serverRefuses) << head;
        if (!out) {
            ++refused;
            continue;
        }
        ++relayed;
        // Reading the relayed bytes back must succeed as well, since an exception here fails the
        // test.
        auto request = TWebRequest::FromBytes(*out);
        for (const char* gone : {"Origin", "Referer", "Sec-Fetch-Site"})
            ASSERT_EQ(request->HeaderFieldCount(gone), 0u) << head;
        ASSERT_LE(request->HeaderFieldCount("Host"), 1u) << head;
        // Host may be missing, as the names are drawn at random and an early blank line can push a
        // Host line into the body.
        if (request->HeaderFieldCount("Host") == 1) {
            ASSERT_EQ(request->GetHeaderFields("Host"), "127.0.0.1:8001") << head;
        }
    }
    // Both kinds were tried many times.
    EXPECT_GT(relayed, 1000u);
    // Without these two floors the loop would also pass if the generator made heads of one kind
    // alone, and half of the rule would go untested.
    EXPECT_GT(refused, 1000u);
}

TEST(TunnelProtocol, TheFirstResponseChunkKeepsTheTunnelAlive) {
    struct Case {
        const char* in;
        // The status line is raised to HTTP/1.1, and a Connection line becomes Keep-Alive where
        // the name starts a line of the head. The same words inside the X-Why value or in the body
        // stay. A chunk that ends before the blank line is rewritten too, but one too short to
        // hold the version is left as it is.
        const char* out;
    } cases[] = {
        {"http/1.0 200 OK\r\nconnection: CLOSE\r\n\r\n{}", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n\r\n{}"},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nConnection: close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nConnection: close"},
        {"HTTP/1.0 200 OK\r\nX-Why: Connection: close\r\nConnection: close\r\n",
         "HTTP/1.1 200 OK\r\nX-Why: Connection: close\r\nConnection: Keep-Alive\r\n"},
        {"HTTP/1.", "HTTP/1."},
    };
    for (const auto& c : cases) {
        // The rewriting works in place, so the literal is copied into a string first.
        std::string chunk = c.in;
        RewriteFirstResponseChunk(chunk);
        EXPECT_EQ(chunk, c.out);
    }
}

TEST(TunnelProtocol, OwnAnswersCarryTheirExactLength) {
    std::string error = TunnelErrorAnswer(BuildCredentialsErrorBody());
    EXPECT_EQ(error,
              "HTTP/1.0 500 Error\r\nConnection: close\r\nExpires:-1\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 77\r\n\r\n"
              R"({"Exception":{"Message":"The specified username and password are incorrect"}})");
    EXPECT_TRUE(TunnelJSONAnswer(EnsureUserBody).ends_with("Content-Length: 17\r\n\r\n{\"Result\":\"true\"}"));
    EXPECT_TRUE(TunnelBadGatewayAnswer("f\xC3\xBCr").starts_with("HTTP/1.0 502 Bad Gateway\r\n"));
    // The length counts bytes, not characters: the three letters take four bytes, as the middle
    // one has two in UTF-8.
    EXPECT_TRUE(TunnelBadGatewayAnswer("f\xC3\xBCr").ends_with("Content-Length: 4\r\n\r\nf\xC3\xBCr"));
}

TEST(TunnelProtocol, ABarredLoginIsToldSoAndWhenToTryAgain) {
    // The flag selects the wording: false speaks of this user's login, true of logins in general.
    EXPECT_EQ(TunnelBarredAnswer(300, false),
              "HTTP/1.0 429 Too Many Requests\r\nConnection: close\r\nExpires:-1\r\nRetry-After: 300\r\n"
              "Content-Type: application/json; charset=utf-8\r\nContent-Length: 101\r\n\r\n"
              R"({"Exception":{"Message":"Too many failed logins for this user; the login is barred for 300 seconds"}})");
    // A wait of 0 seconds is raised to 1, in the header and in the message alike.
    EXPECT_TRUE(TunnelBarredAnswer(0, true).ends_with(
        "Retry-After: 1\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 83\r\n\r\n"
        R"({"Exception":{"Message":"Too many failed logins; logins are barred for 1 seconds"}})"));
    EXPECT_TRUE(TunnelStatusAnswer(400, "Folded header line").starts_with("HTTP/1.0 400 Bad Request\r\n"));
}

TEST(TunnelProtocol, TracesShowNoPasswordOrKey) {
    EXPECT_EQ(MaskRequestLine("GET /json/x?username=bob&Password=s3cret&n=1 HTTP/1.1"),
              "GET /json/x?username=bob&Password=***&n=1 HTTP/1.1");
    // Each password field is masked, also the last one, which ends with the line instead of at "&"
    // or a blank.
    EXPECT_EQ(MaskRequestLine("GET /x?password=a&password=b"), "GET /x?password=***&password=***");
    EXPECT_EQ(MaskRequestLine("GET /plain HTTP/1.1"), "GET /plain HTTP/1.1");
    std::string print = KeyFingerprint("ABCDEFGHIJ0123456789");
    EXPECT_EQ(print.find("ABCDEF"), std::string::npos);
    // The keys differ in their last character alone, so the fingerprint has to depend on the end
    // of the key too, while the check above keeps the key's beginning out of it.
    EXPECT_NE(print, KeyFingerprint("ABCDEFGHIJ0123456788"));
}

}  // namespace
}  // namespace nc
