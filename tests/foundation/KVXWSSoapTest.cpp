/*
 * Checks the SOAP client at three depths. The first tests work on XML in memory: the request text,
 * the conversion of values to and from nodes, child lookup with references, and the diagnostic
 * message. The Spyne tests send real calls through TTestSoapClient, whose methods each pair a
 * writer for the parameters with a reader for the response. The last test fetches canned replies
 * over HTTP to cover encodings, faults and refusals. Expected texts are compared exactly, so a
 * change to a message, a number form or a namespace declaration shows up here.
 */
#include "foundation/KVXWSSoap.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

// Also the stem of the action: the client is given this plus "/%operationName%", so a call of Add
// goes out under the action ".../test/Add".
const std::string kNamespace = "http://nidoracore.example/test";

using test::errorOf;

// A parse failure is reported with the XML text but does not end the test, since an ASSERT macro
// cannot be used in a function that returns a value. The document returned then holds whatever was
// parsed.
pugi::xml_document load(const char* xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml)) << xml;
    return doc;
}

// The position of a name is its integer value: stOpen is 0, stWep 1 and stWPA 2. Reordering the
// names changes what the enum checks below expect.
constexpr std::string_view kSecurityNames[] = {"stOpen", "stWep", "stWPA"};
const TEnumTypeInfo kSecurityType{"SecurityType", kSecurityNames};

// Filled by GetWiFi from the fields of one record element. Security holds an index into
// kSecurityNames.
struct TWiFiData {
    std::string SSID;
    int32_t MaskBits = 0;
    bool Enabled = false;
    int Security = 0;
};

// A client written the way the generated SOAP clients are.
class TTestSoapClient : public TSoapWebServiceClientProxy {
public:
    explicit TTestSoapClient(const std::string& url)
        : TSoapWebServiceClientProxy(url, kNamespace, kNamespace + "/%operationName%", TListeners::OwnAccount()) {}

    // The write function fills the method element of the request, and the read function turns the
    // response element into the result, so its return type becomes the return type of the call.
    template <class Write, class Read>
    auto call(const std::string& method, Write write, Read read) {
        return CallMethod(method, write, read);
    }

    int32_t Add(int32_t a, int32_t b) {
        // The result element is looked up as "*", which takes the first child whatever the server
        // named it.
        return call("Add", [&](pugi::xml_node m) {
            Write_Integer(CreateChildNode(m, "A"), a);
            Write_Integer(CreateChildNode(m, "B"), b);
        }, [](pugi::xml_node r) { return Read_Integer(FindChildNode(r, "*")); });
    }
    double Scale(double v) {
        return call("Scale", [&](pugi::xml_node m) { Write_Double(CreateChildNode(m, "Value"), v); },
                    [](pugi::xml_node r) { return Read_Double(FindChildNode(r, "*")); });
    }
    std::string Echo(const std::string& text) {
        return call("Echo", [&](pugi::xml_node m) { Write_UnicodeString(CreateChildNode(m, "Text"), text); },
                    [](pugi::xml_node r) { return Read_UnicodeString(FindChildNode(r, "*")); });
    }
    void GetAccessToken(const std::string& requestToken, const std::string& verifier, std::string& accessToken,
                        std::string& accessSecret, std::string& screenName) {
        call("GetAccessToken", [&](pugi::xml_node m) {
            Write_UnicodeString(CreateChildNode(m, "RequestToken"), requestToken);
            Write_UnicodeString(CreateChildNode(m, "Verifier"), verifier);
        }, [&](pugi::xml_node r) {
            // Out parameters are looked up by name, as several come back in one response. The
            // strings are captured by reference and filled while the call runs.
            accessToken = Read_UnicodeString(FindChildNode(r, "AccessToken"));
            accessSecret = Read_UnicodeString(FindChildNode(r, "AccessSecret"));
            screenName = Read_UnicodeString(FindChildNode(r, "ScreenName"));
            // There is no single result to return; the 0 merely gives the reader a value, and it
            // is dropped.
            return 0;
        });
    }
    std::string StoreFirmware(const std::vector<uint8_t>& firmware) {
        return call("StoreFirmware", [&](pugi::xml_node m) { Write_TBytes(CreateChildNode(m, "Firmware"), firmware); },
                    [](pugi::xml_node r) { return Read_UnicodeString(FindChildNode(r, "VersionDescription")); });
    }
    void Fail(const std::string& reason) {
        call("Fail", [&](pugi::xml_node m) { Write_UnicodeString(CreateChildNode(m, "Reason"), reason); },
             [](pugi::xml_node) { return 0; });
    }
    TWiFiData GetWiFi() {
        return call("GetWiFi", [](pugi::xml_node) {}, [](pugi::xml_node r) {
            // The first child is the record itself; the fields are its children, hence the second
            // level of lookups on rec.
            pugi::xml_node rec = FindChildNode(r, "*");
            TWiFiData d;
            d.SSID = Read_UnicodeString(FindChildNode(rec, "SSID"));
            // A missing node reads as 0, false or the first enum name, which would pass for real
            // data. FindChildNodeException makes an absent field an error instead.
            d.MaskBits = Read_Integer(FindChildNodeException(rec, "MaskBits"));
            d.Enabled = Read_Boolean(FindChildNodeException(rec, "Enabled"));
            d.Security = Read_Enum(kSecurityType, FindChildNodeException(rec, "Security"));
            return d;
        });
    }
    std::vector<std::string> GetTimeZones() {
        return call("GetTimeZones", [](pugi::xml_node) {}, [](pugi::xml_node r) {
            std::vector<std::string> zones;
            // Walks all children of the result element whatever their names. Without a result
            // element the loop has nothing to visit and the list stays empty.
            for (pugi::xml_node z : FindChildNode(r, "*").children()) zones.push_back(Read_UnicodeString(z));
            return zones;
        });
    }
    // Asks the server for the action it recorded. The test calls it right after Add and expects
    // Add's action, not that of this call.
    std::string LastAction() {
        return call("LastAction", [](pugi::xml_node) {}, [](pugi::xml_node r) { return Read_String(FindChildNode(r, "*")); });
    }
    std::string Text() {  // the canned replies of the HTTP peer
        return call("R", [](pugi::xml_node) {}, [](pugi::xml_node r) { return Read_String(FindChildNode(r, "Text")); });
    }

};

// Needs no server: CreateRequest only builds the document, so the address is not contacted.
TEST(SoapRequest, EnvelopeText) {
    TTestSoapClient client("http://127.0.0.1:8000/NCApplianceService.asmx");
    pugi::xml_document request;
    pugi::xml_node method = client.CreateRequest("SetTimeZone", request);
    // The text holds <, & and > so that the expected output shows them escaped, while the slash
    // stays as it is.
    TXmlSerializer::Write_UnicodeString(TXmlSerializer::CreateChildNode(method, "TimeZoneName"), "Europe/Berlin <&>");
    // The underscores around the name are dropped on the way out: "_Type_" becomes the element
    // Type in the expected text.
    TXmlSerializer::Write_Integer(TXmlSerializer::CreateChildNode(method, "_Type_"), -5);
    EXPECT_EQ(XmlText(request),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><SetTimeZone "
              "xmlns=\"http://nidoracore.example/test\"><TimeZoneName>Europe/Berlin &lt;&amp;&gt;</TimeZoneName>"
              "<Type>-5</Type></SetTimeZone></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // A child of an element in another namespace than the default one declares its own.
    pugi::xml_node body = method.parent();
    // Body belongs to the envelope namespace through its prefix, and no default namespace is
    // declared there. An unprefixed child would fall outside that namespace without an xmlns of
    // its own. TimeZoneName above needs none, because SetTimeZone already declares the default it
    // inherits.
    EXPECT_EQ(XmlText(TXmlSerializer::CreateChildNode(body, "Extra")),
              "<Extra xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
}

TEST(XmlSerializer, ValuesWrittenAndRead) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("r");
    // Each call writes into a fresh element, so one value's text cannot mix with that of the value
    // before.
    auto text = [&](auto write) {
        pugi::xml_node n = root.append_child("v");
        write(n);
        return TXmlSerializer::GetNodeText(n);
    };
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_Boolean(n, true); }), "true");
    // The two boolean writers differ in text: Write_Boolean gives "true", Write_WordBool gives
    // "1". The readers below differ in the same way.
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_WordBool(n, true); }), "1");
    // The largest unsigned 32-bit value; going through a signed 32-bit integer would turn it into
    // -1.
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_Cardinal(n, 4294967295u); }), "4294967295");
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_Int64(n, INT64_MIN); }), "-9223372036854775808");
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_Enum(n, kSecurityType, 2); }), "stWPA");
    // The input bytes are Windows-1252, not UTF-8: E9 is é and becomes C3 A9, and 80 is the euro
    // sign and becomes E2 82 AC. Under Latin-1 the second byte would be a control character.
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_AnsiString(n, "\xE9\x80"); }), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(text([](pugi::xml_node n) { TXmlSerializer::Write_TBytes(n, {}); }), "");
    // Three names give the valid values 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(errorOf([&] { TXmlSerializer::Write_Enum(root, kSecurityType, 3); }),
              "Cannot serialize type \"SecurityType\" with integer value \"3\"");

    std::vector<uint8_t> bytes(100);
    // The product is cut to one byte, so the values wrap around: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    std::string base64 = text([&](pugi::xml_node n) { TXmlSerializer::Write_TBytes(n, bytes); });
    // 100 bytes make 34 groups of 4 characters, 136 in all. One CRLF after the first 76 characters
    // brings that to 138, and the 60 characters of the second line end without a break.
    ASSERT_EQ(base64.size(), 138u);
    EXPECT_EQ(base64.find("\r\n"), 76u);
    // The search starts at 78, just past the CRLF at 76 and 77.
    EXPECT_EQ(base64.find_first_of("\r\n", 78), std::string::npos);

    pugi::xml_document in = load(
        "<r><b1>TRUE</b1><b2>1</b2><i>-12</i><e/><d>1.5E3</d><s>a\nb</s><en>STWEP</en><x>zz</x>"
        "<bytes>YWJj\r\nZGVm</bytes><n><inner>one</inner> two <![CDATA[three]]></n></r>");
    pugi::xml_node r = in.first_child();
    auto child = [&](const char* name) { return TXmlSerializer::FindChildNode(r, name); };
    EXPECT_TRUE(TXmlSerializer::Read_Boolean(child("b1")));
    // A lookup that finds nothing gives a null node, and the readers turn that into a default:
    // false here, 0 for the integer and the enum below.
    EXPECT_FALSE(TXmlSerializer::Read_Boolean(child("missing")));
    // "1" is refused as a boolean although Read_WordBool accepts the same node on the next line.
    // "TRUE" passes, so case does not matter.
    EXPECT_EQ(errorOf([&] { TXmlSerializer::Read_Boolean(child("b2")); }), "Cannot parse boolean value in field \"b2\"");
    EXPECT_TRUE(TXmlSerializer::Read_WordBool(child("b2")));
    EXPECT_EQ(TXmlSerializer::Read_Integer(child("i")), -12);
    EXPECT_EQ(TXmlSerializer::Read_Integer(child("missing")), 0);
    // An element that is present but empty is an error, unlike a missing one, which reads as 0.
    EXPECT_THROW(TXmlSerializer::Read_Integer(child("e")), EConvertError);
    EXPECT_THROW(TXmlSerializer::Read_Integer(child("x")), EConvertError);
    EXPECT_EQ(TXmlSerializer::Read_Double(child("d")), 1500.0);
    // The parsed text holds a bare line feed; the reader gives it back as CRLF.
    EXPECT_EQ(TXmlSerializer::Read_String(child("s")), "a\r\nb");
    // Names match without regard to case: "STWEP" finds stWep at index 1.
    EXPECT_EQ(TXmlSerializer::Read_Enum(kSecurityType, child("en")), 1);
    EXPECT_EQ(TXmlSerializer::Read_Enum(kSecurityType, child("missing")), 0);
    EXPECT_EQ(errorOf([&] { TXmlSerializer::Read_Enum(kSecurityType, child("x")); }),
              "Could not convert value \"zz\" to enumerated type SecurityType");
    // The line break inside the base64 text is skipped: "YWJj" gives abc and "ZGVm" gives def.
    EXPECT_EQ(TXmlSerializer::Read_TBytes(child("bytes")), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
    // The text is gathered in document order from nested elements, plain text and CDATA alike:
    // "one", " two " and "three".
    EXPECT_EQ(TXmlSerializer::GetNodeText(child("n")), "one two three");
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    deep += "x";
    for (int i = 0; i < 200000; ++i) deep += "</a>";
    pugi::xml_document nested;
    ASSERT_TRUE(nested.load_string(deep.c_str()));
    EXPECT_EQ(TXmlSerializer::GetNodeText(nested.first_child()), "x");  // no recursion to overflow
    // Printing has to manage the same 200000 levels, and it adds no declaration or indentation, so
    // the output equals the input.
    EXPECT_EQ(XmlText(nested), deep);
    // A round trip over the 100 bytes, whose base64 is long enough to be split into two lines.
    pugi::xml_node again = root.append_child("again");
    TXmlSerializer::Write_TBytes(again, bytes);
    EXPECT_EQ(TXmlSerializer::Read_TBytes(again), bytes);
}

// Numbers carry at most 15 significant digits, so 1/3 stops after fifteen threes. Plain notation
// holds from 0.00001 up to 15 digits before the point. Beyond either end the exponent form takes
// over: 0.000001 becomes "1E-6" and 1e15, which has 16 digits, becomes "1E15", with no plus sign
// or padding.
TEST(XmlSerializer, GeneralFloatForm) {
    struct {
        double v;
        const char* text;
    } cases[] = {{0, "0"},          {1.5, "1.5"},         {-34.56667, "-34.56667"},   {100, "100"},
                 {0.1, "0.1"},      {1.0 / 3, "0.333333333333333"}, {0.00001, "0.00001"}, {0.000001, "1E-6"},
                 {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {-2.5e20, "-2.5E20"}};
    for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.v), c.text) << c.v;
}

TEST(XmlSerializer, ChildLookupAndReferences) {
    // Elements with an href stand for the element elsewhere in the document that has the matching
    // id. The targets here are siblings of Resp, not its children, so a search under Resp alone
    // would miss them.
    pugi::xml_document doc = load(
        "<Body><Resp><tns:Out xmlns:tns='urn:x'>prefixed</tns:Out><RESULT href='#id1'/><Loop href='#loop'/>"
        "<Gone href='#none'/><Other href='#id2'/></Resp>"
        "<multiRef id='id1'><Name>first</Name></multiRef><multiRef soap:id='id2'>second</multiRef>"
        "<multiRef id='loop' href='#loop'>self</multiRef></Body>");
    pugi::xml_node resp = doc.child("Body").child("Resp");
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "*")), "prefixed");
    // A name without a prefix matches on the local part, ignoring case, so "out" finds tns:Out. A
    // name with a prefix needs the prefix to match too, which is why "other:Out" finds nothing.
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "out")), "prefixed");
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "TNS:OUT")), "prefixed");
    EXPECT_FALSE(TXmlSerializer::FindChildNode(resp, "other:Out"));
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "Result")), "first");
    // The target carries its id as soap:id; a prefix on the attribute does not hide it.
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "Other")), "second");
    EXPECT_EQ(TXmlSerializer::GetNodeText(TXmlSerializer::FindChildNode(resp, "Loop")), "self");  // resolved once
    // A reference whose target does not exist counts as no child at all, rather than giving the
    // empty Gone element.
    EXPECT_FALSE(TXmlSerializer::FindChildNode(resp, "Gone"));
    // A null parent gives a null child, so lookups can be chained, as GetWiFi does, without a
    // check in between.
    EXPECT_FALSE(TXmlSerializer::FindChildNode(pugi::xml_node(), "Result"));
    EXPECT_EQ(errorOf([&] { TXmlSerializer::FindChildNodeException(resp, "Missing"); }),
              "Cannot find node with name \"Missing\"");
}

TEST(SoapDiagnostic, DocumentsAreCut) {
    pugi::xml_document request = load("<a/>");
    // With its tags the response is 10007 characters long, far over the limit, while the request
    // is short enough to appear whole.
    std::string big = "<b>" + std::string(10000, 'x') + "</b>";
    pugi::xml_document response = load(big.c_str());
    std::string message = TSoapWebServiceClientProxy::DiagnosticMessage("boom", request, response);
    EXPECT_TRUE(message.starts_with("Error executing remote method: boom\r\n\r\nIn data:\r\n<a/>\r\n\r\nOut data: <b>xxx"))
        << message.substr(0, 200);
    // Nearly all of the length is the shortened response; uncut, it would exceed this bound more
    // than twice over.
    EXPECT_LT(message.size(), 4300u);
    EXPECT_TRUE(message.ends_with("..."));
}

// ---- against spyne, a SOAP 1.1 server -------------------------------------------------------------

class Spyne : public test::TSharedPeer<test::TSoapPeer> {};

TEST_F(Spyne, ResultsAndOutParameters) {
    // Connects by the name localhost, so resolving a host name is part of this test.
    TTestSoapClient client("http://localhost:" + std::to_string(peer_->Port()) + "/");
    EXPECT_EQ(client.Add(40, 2), 42);
    // Must follow Add directly, since the server reports the action it last recorded. The double
    // quotes belong to the action as it was sent.
    EXPECT_EQ(client.LastAction(), "\"" + kNamespace + "/Add\"");
    // Exact comparison works because doubling a binary floating-point number does not round. A
    // value this small also takes an exponent in its text form.
    EXPECT_EQ(client.Scale(-1.25e-7), -2.5e-7);
    // Covers a non-ASCII letter, markup characters and a line break. XML parsers reduce a literal
    // CRLF to a line feed, so the carriage return has to be restored for the texts to be equal.
    EXPECT_EQ(client.Echo("Caf\xC3\xA9 <tag> & line\r\nnext"), "Caf\xC3\xA9 <tag> & line\r\nnext");
    std::string token, secret, screen;
    client.GetAccessToken("rt", "v", token, secret, screen);
    // The replies repeat the arguments, "rt" and "v", so swapped parameters or swapped out values
    // would show.
    EXPECT_EQ(token, "token-rt");
    EXPECT_EQ(secret, "secret-v");
    EXPECT_EQ(screen, "screen name");
    TWiFiData wifi = client.GetWiFi();
    EXPECT_EQ(wifi.SSID, "Home \xC3\xA9");
    EXPECT_EQ(wifi.MaskBits, 24);
    EXPECT_TRUE(wifi.Enabled);
    // The server's name for the setting was turned into its index, here that of stWPA.
    EXPECT_EQ(wifi.Security, 2);
    EXPECT_EQ(client.GetTimeZones(), (std::vector<std::string>{"UTC", "Europe/Berlin", "America/New_York"}));
}

TEST_F(Spyne, Base64LinesArriveWhole) {
    TTestSoapClient client(peer_->Url("/"));
    std::vector<uint8_t> firmware(1000);
    // The same formula as in the Python line below, where % 256 does what the cast does here. As
    // 31 is odd, any 256 values in a row cover all byte values.
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = uint8_t(i * 31 + 7);
    // sha1 of these bytes, computed by Python's hashlib on the far side
    std::string description = client.StoreFirmware(firmware);
    // The digest is worked out anew from the formula, not from the bytes sent, so it also catches
    // damage on the way. 1000 bytes give 1336 base64 characters, which take 18 lines. With end=''
    // the output has no line break to strip.
    auto r = RunCapture({"/usr/bin/python3", "-c",
                         "import hashlib; print(hashlib.sha1(bytes((i*31+7)%256 for i in range(1000))).hexdigest(), end='')"},
                        30000);
    EXPECT_EQ(description, "1000 bytes " + r.output);
}

TEST_F(Spyne, FaultBecomesRemoteException) {
    TTestSoapClient client(peer_->Url("/"));
    try {
        client.Fail("not allowed");
        // Reached when the call returns normally. FAIL records the failure and returns; it does
        // not throw, so the handler below plays no part.
        FAIL() << "no exception";
    } catch (const ERemoteException& e) {
        // Method holds the full action, namespace included and without the quotes that the message
        // puts around it.
        EXPECT_EQ(e.Method(), kNamespace + "/Fail");
        // The fault code keeps the prefix the server gave it.
        EXPECT_EQ(e.FaultCode(), "soap11env:Client.Refused");
        EXPECT_EQ(e.FaultString(), "not allowed");
        EXPECT_EQ(e.RemoteClassName(), "");
        EXPECT_TRUE(e.FaultData().starts_with("<soap11env:Fault>")) << e.FaultData();
        EXPECT_STREQ(e.what(), ("A server-side exception was raised while executing method \"" + kNamespace +
                                "/Fail\". Details: not allowed")
                                   .c_str());
    }
}

// ---- replies in unusual forms, from Python's http.server ----------------------------------------

TEST(SoapReplies, EncodingsFaultsAndRefusals) {
    // The process belongs to this test and lives until the end of the scope, so it outlasts all
    // calls below.
    std::unique_ptr<test::TPeerProcess> peer(test::THttpPeer::Start());
    // The last part of the path selects the canned reply, and each call uses a new client, so
    // nothing carries over from one case to the next.
    auto text = [&](const std::string& c) { return TTestSoapClient(peer->Url("/soap/" + c)).Text(); };
    // Whatever the reply's encoding, the text arrives as UTF-8.
    EXPECT_EQ(text("utf16"), "wide \xC3\xA9");
    EXPECT_EQ(text("ansi"), "ansi \xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(text("deflated"), "inflated");

    std::string method = "\"" + kNamespace + "/R\"";
    // Three outcomes are told apart: a reply that is not valid SOAP, a fault raised by the server,
    // and a bare HTTP error status. "otherfault" is reported by its status 500 and not as a
    // server-side exception. "codeonly" has no fault text, so its message ends right after
    // "Details: ".
    struct {
        const char* c;
        std::string message;
    } failures[] = {
        {"doctype", "Error executing web service method " + method + ": the server did not return a valid SOAP response."},
        {"html", "Error executing web service method " + method + ": the server did not return a valid SOAP response."},
        {"otherfault", "Error executing web service method " + method + ": the server returned status code 500 (Internal Server Error)."},
        {"sfault", "A server-side exception was raised while executing method " + method + ". Details: s said no"},
        {"codeonly", "A server-side exception was raised while executing method " + method + ". Details: "},
        {"nothing", "Error executing web service method " + method + ": the server returned status code 404 (Not Found)."},
    };
    for (const auto& f : failures) EXPECT_EQ(errorOf([&] { text(f.c); }), f.message) << f.c;
}

}  // namespace
}  // namespace nc
