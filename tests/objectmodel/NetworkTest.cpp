// NC.Network's HTTP, TCP and e-mail tools, called late bound as scripts call them: HTTP against
// Python's http.server (tests/foundation/peers/http_peer.py), TCP against socat echoing through cat,
// e-mail against the spyne stand-in of the mail relay over TLS (tests/model/peers/soap_services.py,
// [Hosts] Tunnel, its CA as the default CA file), with the recording fakes of the data and control
// services for the network settings and the camera's picture.
#include <gtest/gtest.h>

#include <fmt/printf.h>
#include <openssl/sha.h>

#include <memory>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/Setup.h"
#include "model/EmailServiceWS_ClientProxy.h"
#include "objectmodel/Network.h"
#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/HttpTransport.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/support/SoapServicesPeer.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::dispatchOf;
using test::get;
using test::TLateCall;

// Four peer processes serve the whole suite, while each test gets its own data folder, model core
// and network object. The static members hold the processes and ports between tests, SetUp points
// the settings at the running relay and puts a plain network reply into the data fake, and
// TearDownTestSuite ends the processes. A test fetches a tool through tool(), calls its members
// with get(), and judges the outcome by the result, by relayCalls() or by the calls the fakes
// recorded.
class NetworkObjects : public test::ModelFakes {
protected:
    static void SetUpTestSuite() {
        http_ = new test::TPeerProcess({"/usr/bin/python3", test::PeerScript("http_peer.py")}, "PORT ");
        // socat has to be told its port, so a free one is picked beforehand; the Python peers are
        // started with the "PORT " prefix instead and their port is asked of the process object.
        echoPort_ = test::FreeLoopbackPort();
        echo_ = new test::TPeerProcess({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(echoPort_) + ",bind=127.0.0.1,reuseaddr,fork",
                                        "EXEC:cat"},
                                       echoPort_);
        // head ends after four bytes, which closes the connection from the peer's side. With fork
        // each connection gets a head of its own, so the peer outlives the first client.
        closerPort_ = test::FreeLoopbackPort();
        closer_ = new test::TPeerProcess(
            {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(closerPort_) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:head -c 4"},
            closerPort_);
        relay_ = new test::TPeerProcess({"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/model/peers/soap_services.py",
                                         "--tls", caFile()},
                                        "PORT ");
        // The same path was handed to the relay with --tls, so client and relay agree on one CA
        // file. TearDownTestSuite sets the default back to empty.
        SetDefaultCAFile(caFile());
    }
    static void TearDownTestSuite() {
        SetDefaultCAFile("");
        // Pointers to the static pointers let the loop null them after the delete. A peer that was
        // never started is still null here, and deleting null does nothing.
        for (test::TPeerProcess** p : {&http_, &echo_, &closer_, &relay_}) {
            delete *p;
            *p = nullptr;
        }
    }
    static std::string caFile() { return GetTempDir() + "relay-ca.pem"; }

    void SetUp() override {
        // The relay's port is known only at run time, so the [Hosts] entry is written for each
        // test. CloseSetupIni has to follow the write, so that a Setup.ini opened before does not
        // stay in use.
        WriteAnsiToFile(data_.Path() + "Setup.ini", "[Hosts]\r\nTunnel=127.0.0.1:" + std::to_string(relay_->Port()) + "\r\n");
        CloseSetupIni();
        network(Setup_ProxySettings{});
        relayCalls();  // forgets the calls of tests before
    }

    // Replaces the reply for later reads of the network settings. SetUp passes a value-initialised
    // proxy, with its flag false, its port zero and its texts empty; a test calls this again to
    // put a proxy in the way.
    void network(const Setup_ProxySettings& proxy) {
        Setup_Network n{};
        n.ProxySettings = proxy;
        data().SetReply("SetupGetNetwork", result(Write_Setup_Network(n)));
    }
    ComPtr<IDispatch> tool(const std::u16string& name) {
        // The network object is made at the first request and then kept for the test, so two
        // requests for one tool ask the same TNetwork.
        if (!network_) network_ = MakeCom<TNetwork>(core_);
        TLateCall c = get(network_->AsDispatch(), name);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. If the call
        // fails, the result holds no object and the caller gets a null pointer.
        EXPECT_EQ(c.Code, S_OK) << c.Message;
        return dispatchOf(c);
    }
    // What the relay was called with since the last look: action and arguments, one line a call.
    std::vector<std::string> relayCalls() {
        TwitterService_ClientProxy relay;
        // The relay's record grows over the whole suite, so the part already seen is skipped: with
        // 3 calls seen and 5 recorded, the last 2 come back. Asking also moves the mark, so a
        // second look without new calls is empty.
        std::vector<std::string> all = test::peerCalls(relay), fresh(all.begin() + long(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // The double quotes belong to the action text as the relay records it, so they are part of the
    // comparison.
    static std::string relayAction(const std::string& op) {
        return "\"http://www.nidoracore.example/TwitterService/" + op + "\"";
    }

    test::TTempDataDir data_;
    TModelCorePtr core_ = std::make_shared<TModelCore>(nullptr, nullptr);
    ComPtr<TNetwork> network_;
    // Static like the relay itself: a mark that began at zero in each test would bring back the
    // calls of earlier tests.
    static inline size_t seen_ = 0;
    static inline test::TPeerProcess *http_ = nullptr, *echo_ = nullptr, *closer_ = nullptr, *relay_ = nullptr;
    static inline int echoPort_ = 0, closerPort_ = 0;
};

TEST_F(NetworkObjects, ToolsAreMadeOnceAndKept) {
    for (const char16_t* name : {u"HTTP", u"TCP", u"EMail", u"FTP"}) {
        // Both pointers are held during the comparison, so equal addresses mean one object and not
        // a freed address used again.
        ComPtr<IDispatch> first = tool(name), second = tool(name);
        EXPECT_TRUE(first && first.Get() == second.Get()) << WideString(name).ToUtf8();
    }
}

TEST_F(NetworkObjects, HttpBodiesAreUtf8OrWindows1252) {
    ComPtr<IDispatch> http = tool(u"HTTP");
    // The hex names the bytes of the response. c3a9e282ac is five bytes but two characters in
    // UTF-8; e9fc is no valid UTF-8, so each byte becomes one character; in 80e981 the last byte
    // has no Windows-1252 character and keeps its number as U+0081.
    struct Case {
        const char* Hex;
        std::u16string Text;
    } cases[] = {
        {"6f6e", u"on"},
        {"c3a9e282ac", u"\u00e9\u20ac"},          // valid UTF-8
        {"e9fc", u"\u00e9\u00fc"},                // not UTF-8: Windows-1252
        {"80e981", u"\u20ac\u00e9\u0081"},        // with a byte Windows-1252 leaves undefined
        {"", u""},
    };
    for (const Case& c : cases) {
        TLateCall r = get(http, u"Get", {Variant::FromUtf8(http_->Url("/raw/" + std::string(c.Hex)))});
        ASSERT_EQ(r.Code, S_OK) << r.Message;
        EXPECT_EQ(r.Result.Str().ToU16(), c.Text) << c.Hex;
    }
    // An error status raises an exception that names the URL, the code and the reason, so a script
    // never mistakes an error page for the body it asked for.
    TLateCall missing = get(http, u"Get", {Variant::FromUtf8(http_->Url("/status/404"))});
    EXPECT_EQ(missing.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(missing.Message, "Error receiving response for URL \"" + http_->Url("/status/404") +
                                   "\": the server returned status code 404 (Not Found).");
    // These schemes must fail with an exception and leave the result empty, so that Get does not
    // hand a local file to the script.
    for (const char16_t* url : {u"file:///etc/passwd", u"gopher://127.0.0.1/", u"dict://127.0.0.1:1/"}) {
        TLateCall other = get(http, u"Get", {Variant(url)});
        EXPECT_EQ(other.Code, DISP_E_EXCEPTION) << WideString(url).ToUtf8();
        EXPECT_EQ(other.Result.VType, VT_EMPTY);
    }
}

TEST_F(NetworkObjects, HttpPostSendsUtf8WithoutContentTypeAndNoBodyWhenEmpty) {
    ComPtr<IDispatch> http = tool(u"HTTP");
    for (const std::u16string& data : {std::u16string(u"a=\u00e9&b=\u20ac"), std::u16string()}) {
        TLateCall r = get(http, u"Post", {Variant::FromUtf8(http_->Url("/echo")), Variant(WideString(data))});
        ASSERT_EQ(r.Code, S_OK) << r.Message;
        TJsonNode echo;
        JsonParse(r.Result.Str().ToUtf8(), echo);
        // The peer returns the request as it arrived, in Base64, so headers and body can be
        // checked byte for byte.
        std::vector<uint8_t> raw = Base64Decode(echo["raw"].get<std::string>());
        std::string request(raw.begin(), raw.end());
        std::string utf8 = WideString(data).ToUtf8();
        EXPECT_EQ(echo["method"], "POST");
        EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
        // The blank line ends the headers. For the empty text this means that the request must end
        // right there.
        EXPECT_TRUE(request.ends_with("\r\n\r\n" + utf8)) << request;
        // A chunked empty body ends in 0 and two line breaks and would pass the check above, so
        // the header is looked for separately.
        if (utf8.empty()) EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos) << request;
        else EXPECT_NE(request.find("Content-Length: " + std::to_string(utf8.size()) + "\r\n"), std::string::npos);
    }
}

TEST_F(NetworkObjects, TcpBytesRoundTripEveryValueAndAClosedPeerShows) {
    ComPtr<IDispatch> tcp = tool(u"TCP");
    TLateCall made = get(tcp, u"CreateSocket", {u"127.0.0.1", Variant(echoPort_)});
    ASSERT_EQ(made.Code, S_OK) << made.Message;
    ComPtr<IDispatch> socket = dispatchOf(made);
    std::string bytes;
    // With one character per byte the 256 values give 256 characters and Write must report 256. In
    // UTF-8 the upper half would take more than one byte each, and the count would be higher.
    for (int b = 0; b < 256; ++b) bytes += char(b);
    std::u16string text = AnsiBytesToUtf16(bytes);
    TLateCall written = get(socket, u"Write", {Variant(WideString(text))});
    EXPECT_EQ(written.Result.VInteger, 256);
    TLateCall back = get(socket, u"Read", {Variant(256)});
    ASSERT_EQ(back.Code, S_OK) << back.Message;
    EXPECT_EQ(back.Result.Str().ToU16(), text);
    // What is read is written back unchanged, the five undefined bytes included.
    get(socket, u"Write", {back.Result});
    EXPECT_EQ(Utf16ToAnsiBytes(get(socket, u"Read", {Variant(256)}).Result.Str().View()), bytes);
    // Everything echoed has been read by now, so nothing is waiting on the socket. A length of
    // zero or less must answer an empty text.
    EXPECT_EQ(get(socket, u"Read", {Variant(0)}).Result.Str().ToU16(), u"");
    EXPECT_EQ(get(socket, u"Read", {Variant(-5)}).Result.Str().ToU16(), u"");
    EXPECT_TRUE(get(socket, u"Connected").Result.VBoolean);
    get(socket, u"Disconnect");
    EXPECT_FALSE(get(socket, u"Connected").Result.VBoolean);
    // After Disconnect there is no connection to ask, and -1 tells that apart from an open one
    // with 0 bytes waiting.
    EXPECT_EQ(get(socket, u"ReceiveLength").Result.VInteger, -1);

    // head -c 4 answers four bytes and ends: Read takes what came, then the close shows.
    ComPtr<IDispatch> closing = dispatchOf(get(tcp, u"CreateSocket", {u"127.0.0.1", Variant(closerPort_)}));
    ASSERT_TRUE(closing);
    get(closing, u"Write", {Variant(u"abcdefgh")});
    EXPECT_EQ(get(closing, u"Read", {Variant(1000000)}).Result.Str().ToU16(), u"abcd");
    EXPECT_FALSE(get(closing, u"Connected").Result.VBoolean);
}

TEST_F(NetworkObjects, TcpConnectionsThatCannotBeMadeMakeNoObject) {
    ComPtr<IDispatch> tcp = tool(u"TCP");
    int closed = test::FreeLoopbackPort();
    // Nobody listens on the first port. 70000 is above the highest port, 65535; cut to 16 bits it
    // would become 4464, so the message must carry the number as the script gave it.
    struct Case {
        int32_t Port;
        std::string Error;
    } cases[] = {
        {closed, "Error connecting to port " + std::to_string(closed) + " on 127.0.0.1"},
        {70000, "Error connecting to port 70000 on 127.0.0.1"},
        {0, "Error connecting to port 0 on 127.0.0.1"},
    };
    for (const Case& c : cases) {
        TLateCall r = get(tcp, u"CreateSocket", {u"127.0.0.1", Variant(c.Port)});
        EXPECT_EQ(r.Code, DISP_E_EXCEPTION);
        EXPECT_EQ(r.Message, c.Error);
        EXPECT_EQ(r.Result.VType, VT_EMPTY);
    }
}

TEST_F(NetworkObjects, MailsReachTheRelayWithCommasAndOneLineSubjects) {
    ComPtr<IDispatch> mail = tool(u"EMail");
    TLateCall sent = get(mail, u"SendMessage",
                         {u"a@x;b@y", u"c@z", u"", u"Alarm\r\nBcc: evil@x", u"Body\r\nline two \u00e9"});
    ASSERT_EQ(sent.Code, S_OK) << sent.Message;
    // The semicolon between recipients has become a comma. The CR and LF in the subject have each
    // become a space, so the Bcc text stays within the subject, while the body keeps its line
    // break. The empty third argument accounts for the two spaces before Alarm.
    EXPECT_EQ(relayCalls(), std::vector<std::string>{relayAction("SendEMail") +
                                                     " a@x,b@y c@z  Alarm  Bcc: evil@x Body\r\nline two \u00e9"});
}

TEST_F(NetworkObjects, SnapshotsGoAlongWhenTheCameraHasOne) {
    ComPtr<IDispatch> mail = tool(u"EMail");
    // The bytes include zero and values above 0x7F, which would not survive being handled as text
    // on the way to the relay.
    const std::vector<uint8_t> picture = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9};
    TJsonNode reply = result(true);
    reply["Content"] = Base64Encode(picture);
    reply["ErrorMessage"] = "";
    control().SetReply("GetVideoSnapshot", reply);
    ASSERT_EQ(get(mail, u"SendMessageWithSnapshot", {u"a@x;b@y", u"", u"", u"Door", u"Look", Variant(7)}).Code, S_OK);

    // A camera without a picture answers False and a reason. The mail must still go out, and the
    // call must still succeed.
    TJsonNode none = result(false);
    none["Content"] = "";
    none["ErrorMessage"] = "No picture of camera 8";
    control().SetReply("GetVideoSnapshot", none);
    ASSERT_EQ(get(mail, u"SendMessageWithSnapshot", {u"a@x", u"", u"", u"Door", u"Look", Variant(8)}).Code, S_OK);

    std::vector<std::string> calls = relayCalls();
    ASSERT_EQ(calls.size(), 2u);
    unsigned char sha[SHA_DIGEST_LENGTH];
    // The relay's record shows a digest in place of the picture, so the same SHA-1 is worked out
    // here and written as 40 lower-case hex digits.
    SHA1(picture.data(), picture.size(), sha);
    std::string hex;
    for (unsigned char b : sha) hex += fmt::sprintf("%02x", b);
    const std::string prefix = relayAction("SendEMailWithSnapshot") + " a@x,b@y   Door Look " + hex + " ";
    ASSERT_EQ(calls[0].substr(0, prefix.size()), prefix);
    std::string name = calls[0].substr(prefix.size());
    // Only the shape of the file name is checked: 14 digits and .jpg make 18 characters, so the
    // first character that is no digit is the dot at index 14.
    EXPECT_EQ(name.size(), 18u) << name;
    EXPECT_TRUE(name.ends_with(".jpg") && name.find_first_not_of("0123456789") == 14) << name;
    // Without a picture the plain SendEMail is used, and no digest or file name follows the text.
    EXPECT_EQ(calls[1], relayAction("SendEMail") + " a@x   Door Look");
    auto asked = callsOf(control(), "GetVideoSnapshot");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Inputs["EndpointID"], 7);
}

TEST_F(NetworkObjects, RelayAndSettingsFailuresReachTheScriptWithoutSecrets) {
    ComPtr<IDispatch> mail = tool(u"EMail");
    // With all three recipient fields empty the relay itself refuses the mail, and its text must
    // come through to the script.
    TLateCall fault = get(mail, u"SendMessage", {u"", u"", u"", u"s", u"m"});
    EXPECT_EQ(fault.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(fault.ErrorCode, OleErrorCode);
    EXPECT_NE(fault.Message.find("no recipient"), std::string::npos) << fault.Message;

    // The proxy port is free, so nothing answers there and the sending fails. The message may
    // describe that failure, but must not contain the password.
    Setup_ProxySettings proxy{true, "127.0.0.1", uint16_t(test::FreeLoopbackPort()), "proxyuser", "pr0xy-secret"};
    network(proxy);
    TLateCall viaProxy = get(mail, u"SendMessage", {u"a@x", u"", u"", u"s", u"m"});
    EXPECT_EQ(viaProxy.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(viaProxy.Message.find("pr0xy-secret"), std::string::npos) << viaProxy.Message;

    // The same mail object read the settings without trouble before, so this failure can show only
    // because they are read again for each message.
    data().SetFailure("SetupGetNetwork", "settings unreadable");
    TLateCall settings = get(mail, u"SendMessage", {u"a@x", u"", u"", u"s", u"m"});
    EXPECT_EQ(settings.Message, remote("SetupGetNetwork", "settings unreadable"));
    EXPECT_EQ(settings.ErrorCode, OleErrorCode);
    // None of the three attempts may appear, not even the first, which got as far as the relay and
    // was refused.
    EXPECT_TRUE(relayCalls().empty());
}

}  // namespace
}  // namespace nc
