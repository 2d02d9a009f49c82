/*
 * Exercises the request parser, the response header builder and the text helpers on plain strings,
 * with no socket or server. Request bytes go through TWebRequest::FromBytes, which refuses a
 * malformed or oversized head by throwing; a request that parses is then queried, or passed to
 * CheckFraming and CheckHost, which throw an EHttpStatus of their own. The head scanner is also
 * driven alone, both on whole input and one byte at a time. Responses are filled through their
 * setters and compared with the exact header text that BuildHeader returns. Most cases sit in
 * tables, where a status of 0 means that nothing was thrown.
 */
#include "foundation/WebRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "foundation/HeaderLines.h"
#include "foundation/MimeTypes.h"
#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {
namespace {

// Both ends carry the same address and differ only in their port, so a check on an address alone
// cannot tell the remote end from the local one.
const TConnectionInfo Loopback{"127.0.0.1", 40000, "127.0.0.1", 8001};

// Owns a request that must parse: an exception from FromBytes leaves the constructor and fails the
// test, so tests that expect the parser itself to refuse call FromBytes directly. The bytes are
// often a temporary string that is gone after the declaration, so whatever is read later has to
// live in the request.
struct Parsed {
    std::unique_ptr<TWebRequest> request;
    explicit Parsed(const std::string& bytes, TWebLimits limits = {})
        : request(TWebRequest::FromBytes(bytes, limits, Loopback)) {}
};

TEST(WebRequest, RequestLineAndHeaders) {
    Parsed p("GET /a%20b/c?x=1&y=%41 HTTP/1.1\r\nHost: home:8001\r\nuser-agent:  curl/8 \r\n"
             "Connection: close\r\nCookie: a=1; b=2\r\nCookie: c=3\r\n\r\n");
    auto& r = *p.request;
    EXPECT_EQ(r.Method(), "GET");
    EXPECT_EQ(r.MethodType(), wmGet);
    // The path is decoded once here, while the query below keeps its %41: query values are decoded
    // only when a field is fetched by name, so an escaped "&" or "=" cannot split a field.
    EXPECT_EQ(r.PathInfo(), "/a b/c");
    EXPECT_EQ(r.Query(), "x=1&y=%41");
    // The target exactly as it was sent, escapes included; CompleteURL puts the scheme and the
    // Host header in front of this same text.
    EXPECT_EQ(r.PathAndQuery(), "/a%20b/c?x=1&y=%41");
    EXPECT_EQ(r.CompleteURL(), "http://home:8001/a%20b/c?x=1&y=%41");
    EXPECT_EQ(r.ProtocolVersion(), "1.1");
    EXPECT_FALSE(r.IsHttp10());
    EXPECT_TRUE(r.ConnectionClose());
    EXPECT_EQ(r.UserAgent(), "curl/8");
    EXPECT_EQ(r.GetHeaderFields("USER-AGENT"), "curl/8");
    EXPECT_EQ(r.GetHeaderFields("Accept"), "");
    EXPECT_EQ(r.Cookies(), (std::vector<std::string>{"a=1", "b=2"}));  // a second Cookie line is ignored
    // Cookie names are matched without regard to case: "B" finds b=2.
    EXPECT_EQ(r.GetCookies("B"), "2");
    EXPECT_EQ(r.GetCookies("c"), "");
    EXPECT_EQ(r.RemoteAddress(), "127.0.0.1");
}

TEST(WebRequest, VersionConnectionAndHostFallback) {
    Parsed p("head /x HTTP/1.0\r\nConnection: close, TE\r\n\r\n");
    auto& r = *p.request;
    // The request line says "head" in lower case, so the method is recognised whatever its case.
    EXPECT_EQ(r.MethodType(), wmHead);
    EXPECT_TRUE(r.IsHttp10());
    EXPECT_FALSE(r.ConnectionClose());  // only the single word counts
    // With no Host header, the connection's own address and port take its place.
    EXPECT_EQ(r.Host(), "127.0.0.1:" + std::to_string(r.LocalPort()));
}

TEST(WebRequest, UnknownMethodsParseNoPathQueryOrCookies) {
    // PUT is not among the recognised methods: its name is kept, but the target and the cookies
    // are left unparsed, so handlers must not expect a path here.
    Parsed p("PUT /x?y=1 HTTP/1.1\r\nCookie: a=1\r\n\r\n");
    EXPECT_EQ(p.request->MethodType(), wmNone);
    EXPECT_EQ(p.request->Method(), "PUT");
    EXPECT_EQ(p.request->PathInfo(), "");
    EXPECT_EQ(p.request->Query(), "");
    EXPECT_TRUE(p.request->Cookies().empty());
}

TEST(WebRequest, QueryAndFormFields) {
    // The query and the form body share the names raw, u and x with different expectations, which
    // shows that the two lookups never mix: x is "AB" in the query and "a b" in the body. The body
    // is exactly the 22 bytes announced: 7 + 1 + 8 + 1 + 5.
    Parsed p("POST /f?x=%41%42&s=a+b&p=%%25&n=a=b=c&bad=%4&raw=%FF%FE&u=%C3%A9 HTTP/1.1\r\n"
             "Content-Length: 22\r\n\r\nraw=%FF&u=%C3%A9&x=a+b");
    auto& r = *p.request;
    // Edge cases of the decoding: "+" is a blank, a doubled percent is one literal percent (so
    // %%25 gives "%25"), a value ends at a second "=" (n=a=b=c gives "a"), and bytes that are not
    // UTF-8 come back unchanged from a query.
    struct {
        const char* name;
        std::string value;
    } cases[] = {{"x", "AB"}, {"X", "AB"}, {"s", "a b"}, {"p", "%25"}, {"n", "a"},
                 {"raw", "\xFF\xFE"}, {"u", "\xC3\xA9"}, {"missing", ""}};
    for (const auto& c : cases) EXPECT_EQ(r.GetQueryFields(c.name), c.value) << c.name;
    // The cut-off escape %4 raises only when its own field is asked for; the lookups above
    // succeeded on the same query.
    try {
        r.GetQueryFields("bad");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error decoding URL text");
    }
    // In a form body, bytes that are not UTF-8 give an empty value.
    EXPECT_EQ(r.GetContentFields("raw"), "");
    EXPECT_EQ(r.GetContentFields("u"), "\xC3\xA9");
    EXPECT_EQ(r.GetContentFields("x"), "a b");
}

TEST(WebRequest, HeadScanFindsTheEndAcrossReads) {
    std::string bytes = "GET / HTTP/1.1\r\nA: b\r\n\r\nrest";
    // Fed a byte at a time, as reads may bring it: the end is found once, wherever the reads split.
    size_t searched = 0;
    THeadScan scan;
    size_t at = 0;
    for (at = 1; at <= bytes.size(); ++at) {
        // The count passed as searched is what earlier scans have covered. The end mark may
        // straddle it: at 24 bytes only the last LF is new and the CR LF CR before it was already
        // searched, so the scan must look back a little.
        scan = ScanRequestHead(std::string_view(bytes).substr(0, at), 1024, searched);
        if (scan.State != THeadScan::Incomplete) break;
        // Advanced only after an Incomplete result, since the bytes up to here are then known to
        // hold no complete end.
        searched = at;
    }
    EXPECT_EQ(scan.State, THeadScan::Complete);
    // The length leaves out the closing CR LF CR LF: 14 bytes of request line, 2 of line end and 4
    // of "A: b" make 20, and the end is seen once byte 24 is in.
    EXPECT_EQ(scan.Length, 20u);
    EXPECT_EQ(at, 24u);
    EXPECT_EQ(ScanRequestHead(std::string(2000, 'a'), 1024).State, THeadScan::TooLarge);
    // The limit holds even when the end of the head is present: 1100 bytes are too many for 1024.
    EXPECT_EQ(ScanRequestHead(std::string(1100, 'a') + "\r\n\r\n", 1024).State, THeadScan::TooLarge);
}

// A head line that ends in LF alone would never be followed by the CR LF CR LF that ends a head:
// it is refused as soon as it is seen, whether the head is read whole or a byte at a time. A LF
// in the body after the head is the body's.
TEST(WebRequest, AHeadLineEndingInLineFeedAloneIsRefusedOnceSeen) {
    // Where two verdicts compete, the size limit wins: 1000 letters and a LF are a bare line feed,
    // 2000 letters and a LF are too large. A trailing CR stays Incomplete because its LF may still
    // come.
    struct {
        std::string bytes;
        THeadScan::TState state;
    } cases[] = {
        {"GET / HTTP/1.1\nHost: x\n\n", THeadScan::BareLineFeed},
        {"GET / HTTP/1.1\r\nHost: x\n\r\n\r\n", THeadScan::BareLineFeed},
        {"GET / HTTP/1.1\r\nHost: x\r\n\n", THeadScan::BareLineFeed},
        {"\n", THeadScan::BareLineFeed},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody\nmore\n", THeadScan::Complete},
        {"GET / HTTP/1.1\r\nHost: x\r\n", THeadScan::Incomplete},
        {"GET / HTTP/1.1\r", THeadScan::Incomplete},
        {std::string(1000, 'a') + "\n", THeadScan::BareLineFeed},
        {std::string(2000, 'a') + "\n", THeadScan::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(ScanRequestHead(c.bytes, 1024).State, c.state);
        THeadScan scan;
        size_t searched = 0;
        // Stops at the first verdict, as a reader would, so the case with a body ends at its head
        // and the LFs in the body are never fed.
        for (size_t at = 1; at <= c.bytes.size(); ++at) {
            scan = ScanRequestHead(std::string_view(c.bytes).substr(0, at), 1024, searched);
            if (scan.State != THeadScan::Incomplete) break;
            searched = at;
        }
        EXPECT_EQ(scan.State, c.state);
    }
    try {
        // The same verdict seen through the parser: a bare line feed becomes an exception with
        // status 400.
        TWebRequest::FromBytes("GET / HTTP/1.1\nHost: x\n\n");
        ADD_FAILURE() << "read";
    } catch (const EHttpStatus& e) {
        EXPECT_EQ(e.Status(), 400);
    }
}

TEST(WebRequest, FramingThatTheServerRefuses) {
    TWebLimits limits;
    // Puts the border between two cases of the table: a length of 1000 is accepted and 1001 gives
    // 413. The thirty-digit length is beyond 64 bits and must also give 413, not wrap round to a
    // small number.
    limits.MaxBodySize = 1000;
    struct {
        const char* head;
        int status;  // 0: accepted
    } cases[] = {
        {"GET / HTTP/1.1\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 1000\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n", 0},
        {"POST / HTTP/1.1\r\n", 0},  // no length and no transfer coding: an empty body
        {"NOTIFY / HTTP/1.1\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1001\r\n", 413},
        {"GET / HTTP/1.1\r\nContent-Length: 123456789012345678901234567890\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: identity\r\n", 501},
    };
    for (const auto& c : cases) {
        // Built outside the try block on purpose: the parser has to accept every one of these
        // heads, and only CheckFraming may refuse them.
        Parsed p(std::string(c.head) + "\r\n", limits);
        int status = 0;
        try {
            p.request->CheckFraming();
        } catch (const EHttpStatus& e) {
            status = e.Status();
        }
        EXPECT_EQ(status, c.status) << c.head;
    }
}

TEST(WebRequest, HostMustNameOneServerInHttp11) {
    // Repeating Host is refused in either version, even with equal values and in any spelling of
    // the name; leaving it out is allowed only in HTTP/1.0.
    struct {
        const char* head;
        int status;  // 0: accepted
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n", 0},
        {"GET / HTTP/1.0\r\n", 0},
        {"GET / HTTP/1.0\r\nHost: a\r\n", 0},
        {"GET / HTTP/1.1\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: y\r\nhost: b\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nHOST: a\r\n", 400},
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n", 400},
    };
    for (const auto& c : cases) {
        Parsed p(std::string(c.head) + "\r\n");
        int status = 0;
        try {
            p.request->CheckHost();
        } catch (const EHttpStatus& e) {
            status = e.Status();
        }
        EXPECT_EQ(status, c.status) << c.head;
    }
}

// Header lines are read as RFC 9112 asks of a server: no folding, names of token characters only,
// a colon on every line, no CR, LF or NUL in a value. What one reader could take for a field that
// another skips (a control byte beside the name, a blank before the colon, a continuation line) is
// refused whole.
TEST(WebRequest, HeaderLinesThatAnotherReaderCouldReadOtherwiseAreRefused) {
    struct {
        // A std::string, because one case holds a NUL that would end a C string; that case
        // therefore gives its length, 9 bytes for the Host line and 10 for the next.
        std::string lines;  // after the request line
        int status;         // 0: accepted
    } cases[] = {
        {"Host: a\r\nX-A: b\r\n", 0},
        {"Host: a\r\nX-A:b\r\n", 0},
        {"Host: a\r\nX-A:\r\n", 0},
        {"Host: a\r\nX-A: \tb c\t \r\n", 0},
        {"Host: a\r\n!#$%&'*+-.^_`|~09az: b\r\n", 0},
        {"Host: a\r\nX-A: b\x01c\x7f\xff\r\n", 0},  // other bytes in a value are the value's
        {"Host: a\r\nX-A: b\r\n Sec-Fetch-Site: cross-site\r\n", 400},
        {"Host: a\r\nX-A: b\r\n\tSec-Fetch-Site: cross-site\r\n", 400},
        {" Host: a\r\n", 400},
        {"Host: a\r\n\x01Sec-Fetch-Site: cross-site\r\n", 400},
        {"Host: a\r\nSec-Fetch-Site\x0b: cross-site\r\n", 400},
        {"Host: a\r\nSec-Fetch-Site : cross-site\r\n", 400},
        {"Host: a\r\nSec-Fetch-Site\t: cross-site\r\n", 400},
        {"Host : a\r\n", 400},
        {"Host: a\r\n: b\r\n", 400},
        {"Host: a\r\nno colon here\r\n", 400},
        {"Host: a\r\nX(A): b\r\n", 400},
        {"Host: a\r\nX\xc3\xa4: b\r\n", 400},
        {"Host: a\r\nX-A: b\nX-B: c\r\n", 400},
        {"Host: a\r\nX-A: b\rX-B: c\r\n", 400},
        {std::string("Host: a\r\nX-A: b\0c\r\n", 19), 400},
    };
    for (const auto& c : cases) {
        int status = 0;
        try {
            // Unlike the framing and Host checks, these refusals come from the parser itself, so
            // the call stands inside the try block.
            TWebRequest::FromBytes("GET / HTTP/1.1\r\n" + c.lines + "\r\n");
        } catch (const EHttpStatus& e) {
            status = e.Status();
        }
        EXPECT_EQ(status, c.status) << c.lines;
    }
    // Values lose the blanks and tabs around them, and nothing else.
    Parsed p("GET / HTTP/1.1\r\nHost: a\r\nX-A: \t b\x01 \t\r\n\r\n");
    EXPECT_EQ(p.request->GetHeaderFields("x-a"), "b\x01");
    // As many lines as a head may have, and not one more.
    std::string many;
    // Starts at 1, so the loop makes one line fewer than the limit and the Host line fills it
    // exactly. Adding X-0 below goes one over and gives 431.
    for (size_t i = 1; i < MaxRequestHeaderLines; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_NO_THROW(TWebRequest::FromBytes("GET / HTTP/1.1\r\nHost: a\r\n" + many + "\r\n"));
    try {
        TWebRequest::FromBytes("GET / HTTP/1.1\r\nHost: a\r\nX-0: v\r\n" + many + "\r\n");
        FAIL();
    } catch (const EHttpStatus& e) {
        EXPECT_EQ(e.Status(), 431);
    }
}

TEST(WebRequest, AHeadPastItsLimitOrIncompleteIsRefused) {
    TWebLimits limits;
    limits.MaxHeaderSize = 1024;
    try {
        TWebRequest::FromBytes("GET / HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n", limits);
        FAIL();
    } catch (const EHttpStatus& e) {
        EXPECT_EQ(e.Status(), 431);
    }
    try {
        // No more bytes can follow here, so an unfinished head ends like one that timed out: a
        // plain Exception and not an EHttpStatus. The handler for EHttpStatus comes first so that
        // a status fails the test.
        TWebRequest::FromBytes("GET / HTTP/1.1\r\n", limits);
        FAIL();
    } catch (const EHttpStatus&) {
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Request header timeout");
    }
}

TEST(WebRequest, ABodyFollowsItsHeadUpToItsLength) {
    // Content-Length alone decides where the body ends: the four bytes are the body and the
    // request behind them is left out. Without a length, as in the next case, the bytes after the
    // head are not taken as a body.
    Parsed p("POST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcdGET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(p.request->ContentText(), "abcd");
    Parsed none("POST /b HTTP/1.1\r\n\r\nabcd");
    EXPECT_EQ(none.request->ContentText(), "");
}

TEST(WebResponse, HeaderBlocks) {
    TWebResponse plain;
    // The first argument selects HTTP/1.0 in the status line, the second selects "Connection:
    // close" and drops the Keep-Alive line. The whole text is compared, so the order of the header
    // lines is fixed by these tests too.
    EXPECT_EQ(plain.BuildHeader(false, false),
              "HTTP/1.1 200 OK\r\nServer: WebSrv/1.3 (HTTP/1.1)\r\nConnection: keep-alive\r\nKeep-Alive: timeout=20\r\n"
              "Content-Length: 0\r\n\r\n");

    TWebResponse redirect(0, "");
    // One call sets the 302 status and the Location line and finishes the response.
    redirect.Redirect("http://x/y");
    EXPECT_TRUE(redirect.Finished());
    EXPECT_EQ(redirect.BuildHeader(false, true),
              "HTTP/1.1 302 Found\r\nConnection: close\r\nContent-Length: 0\r\nLocation: http://x/y\r\n\r\n");

    TWebResponse full(0, "S");
    full.SetStatusCode(404);
    full.Write("");
    EXPECT_EQ(full.ContentLength(), 0);
    // The length counts bytes, not characters: two letters of two bytes each and a "t" make 5.
    full.Write("\xC3\xA9t\xC3\xA9");
    // A negative age forbids caching and gives both Expires and no-cache; a positive one, as with
    // 60 below, gives a public max-age.
    full.SetMaxAge(-1);
    full.SetContentEncoding("deflate");
    // Takes the complete header line with its name, and the block repeats it as it stands.
    full.SetWWWAuthenticate("WWW-Authenticate: Digest realm=\"r\"");
    full.Cookies().Add("a", "1");
    // Replaces the cookie added as "a", since names are compared without case. The first spelling
    // and position stay, while value and path are the new ones: a=2; path=/p;.
    full.Cookies().Add("A", "2", "/p");
    full.Cookies().Add("b", "3");
    EXPECT_EQ(full.BuildHeader(true, true),
              "HTTP/1.0 404 Not Found\r\nServer: S\r\nConnection: close\r\nContent-Type: text/html\r\n"
              "Content-Length: 5\r\nExpires: -1\r\nCache-Control: no-cache\r\nContent-Encoding: deflate\r\n"
              "WWW-Authenticate: Digest realm=\"r\"\r\nSet-Cookie: a=2; path=/p;\r\nSet-Cookie: b=3; path=/;\r\n\r\n");
    // The block is built afresh on each call, so a setting changed after one BuildHeader shows in
    // the next.
    full.SetMaxAge(60);
    EXPECT_NE(full.BuildHeader(false, false).find("\r\nCache-Control: public, max-age=60\r\n"), std::string::npos);
}

TEST(WebResponse, LineBreaksInLocationOrCookiesAreRefused) {
    struct {
        const char* what;
        std::function<void(TWebResponse&)> set;
    } cases[] = {
        {"location CR", [](TWebResponse& r) { r.Redirect("http://x/\rSet-Cookie: evil=1"); }},
        {"location LF", [](TWebResponse& r) { r.SetLocation("/a\nX: y"); }},
        {"cookie value", [](TWebResponse& r) { r.Cookies().Add("s", "1\r\nX-Forged: 1"); }},
        {"cookie path", [](TWebResponse& r) { r.Cookies().Add("s", "1", "/\n"); }},
    };
    for (const auto& c : cases) {
        TWebResponse response;
        // The setters accept the text and must not throw; the refusal comes when the header is
        // built. A line break let through there would start a header line of its own in the reply.
        c.set(response);
        EXPECT_THROW(response.BuildHeader(false, false), Exception) << c.what;
    }
}

TEST(WebResponse, SendFileOnlyOnAnUntouchedResponse) {
    std::string file = GetTempDir() + "page.HTM";
    WriteAnsiToFile(file, "<p>");
    TWebResponse r(3600);
    // A missing file is reported by the return value and leaves the response untouched, so the
    // next SendFile on it still succeeds.
    EXPECT_FALSE(r.SendFile(file + ".missing"));
    EXPECT_TRUE(r.SendFile(file));
    // Taken from the extension of page.HTM, so its case does not matter.
    EXPECT_EQ(r.ContentType(), "text/html");
    EXPECT_EQ(r.MaxAge(), 3600);
    EXPECT_TRUE(r.Finished());
    EXPECT_FALSE(r.SendFile(file));  // finished already
    TWebResponse written;
    written.Write("x");
    // One written byte is enough to bar a file, even when a content type is given.
    EXPECT_FALSE(written.SendFile(file, "text/plain"));
}

TEST(WebHelpers, EncodeQueryValue) {
    EXPECT_EQ(EncodeQueryValue("aZ09!$'()*-._@"), "aZ09!$'()*-._@");
    // A blank becomes "+", so a real plus must become %2B or the two could not be told apart on
    // decoding. Other text is escaped byte by byte: the two bytes of one accented letter give
    // %C3%A9.
    EXPECT_EQ(EncodeQueryValue("a b&c=d/\xC3\xA9%+"), "a+b%26c%3Dd%2F%C3%A9%25%2B");
}

// Only letters, digits, "-", "." and "_" stay; "~" and the blank are encoded too, never "+".
TEST(WebHelpers, URLEncodeUTF8) {
    // Works on bytes and does not check them: \xFF is not valid UTF-8 and still becomes %FF.
    const std::pair<const char*, const char*> cases[] = {
        {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
        {"", ""},
        {"AZaz09-._", "AZaz09-._"},
        {"~:?#+%", "%7E%3A%3F%23%2B%25"},
        {"x-sonos-http:track.mp3?sid=2&flags=8224", "x-sonos-http%3Atrack.mp3%3Fsid%3D2%26flags%3D8224"},
        {"\x01\x7F\xFF", "%01%7F%FF"},
    };
    for (auto [text, encoded] : cases) EXPECT_EQ(URLEncodeUTF8(text), encoded) << text;
}

TEST(WebHelpers, MimeTypesByExtension) {
    // Only the last extension of the file name counts: a.tar.gz is looked up by gz, and the dot in
    // dir.d/file belongs to the directory. A missing or unlisted extension, json and svg among
    // them, falls back to application/octet-stream.
    struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"a.htm", "text/html"}, {"a.HTML", "text/html"}, {"a.shtml", "text/html"},
        {"a.js", "application/x-javascript"}, {"a.css", "text/css"}, {"a.txt", "text/plain"},
        {"a.xml", "application/xml"}, {"a.png", "image/png"}, {"a.gif", "image/gif"}, {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"}, {"a.bmp", "image/bmp"}, {"a.ico", "image/x-icon"}, {"a.wmf", "windows/metafile"},
        {"a.pdf", "application/pdf"}, {"a.zip", "application/x-compressed"}, {"a.tar.gz", "application/x-compressed"},
        {"a.exe", "application/octet-stream"}, {"a.wav", "audio/wav"}, {"a.mp3", "audio/mpeg3"},
        {"a.json", "application/octet-stream"}, {"a.svg", "application/octet-stream"}, {"README", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"}, {"x.mc$", "application/x-magic-cap-package-1.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetMIMEType(c.file), c.type) << c.file;
}

}  // namespace
}  // namespace nc
