// The clients of the local appliance service and of the mail and social relay, against spyne
// stand-ins for both (peers/soap_services.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "model/ApplianceWebService_ClientProxy.h"
#include "model/EmailServiceWS_ClientProxy.h"
#include "platform/Process.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/JsonTestSupport.h"
#include "tests/support/OtherAccountListener.h"
#include "tests/support/SoapServicesPeer.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::errorOf;

// The namespaces in force without a Setup.ini. A namespace, a slash and the operation make the
// name under which a call is logged and a fault is reported.
const std::string kAppliance = "http://www.nidoracore.example/nidoracore";
const std::string kRelay = "http://www.nidoracore.example/TwitterService";

using test::peerCalls;
using test::TSoapServices;

// Python computes the expected hash from a formula of its own, so bytes that went through a client
// are checked without the code that sent them. The expression goes into the script as it stands
// and must yield bytes. The empty end keeps a newline out of the result, which is compared as it
// is.
std::string pythonSha1(const std::string& expression) {
    auto r = RunCapture({"/usr/bin/python3", "-c", "import hashlib; print(hashlib.sha1(" + expression + ").hexdigest(), end='')"},
                        30000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Each test has a stand-in of its own: what one test leaves it in (a failure it answers from then
// on) reaches no other.
class SoapServices : public ::testing::Test {
protected:
    std::string url(const std::string& path) const { return peer_->Url(path); }
    test::TTempDataDir data_;  // no Setup.ini: the hosts take their defaults
    std::unique_ptr<test::TPeerProcess> peer_{TSoapServices::Start()};
};

TEST_F(SoapServices, ApplianceResultsRecordsAndOutParameters) {
    NCApplianceService_ClientProxy box(url("/NCApplianceService.asmx"));
    // The umlaut is two bytes of UTF-8 and the angle brackets are markup in XML, so the name comes
    // back equal only if it is encoded on the way out and decoded on the way in.
    box.SetDeviceName("B\xC3\xBCro <1>");
    box.SetTimeZone("Europe/Berlin");
    BootLoaderData config = box.GetConfiguration();
    EXPECT_EQ(config.SerialNumber, "SN-0042");
    EXPECT_EQ(config.DeviceName, "B\xC3\xBCro <1>");
    EXPECT_EQ(config.TimeZone, "Europe/Berlin");
    EXPECT_EQ(config.IPData, (IPData{"192.168.1.20", 24, "192.168.1.1", "192.168.1.1"}));

    BootLoaderData2 config2 = box.GetConfiguration2();
    EXPECT_EQ(config2.ServerType, "Box");
    EXPECT_EQ(config2.CurrentIPData, IPData{});  // not in the reply
    EXPECT_TRUE(config2.WiFiPresent);
    EXPECT_FALSE(config2.EthernetLink);
    EXPECT_TRUE(config2.WiFiLink);
    // SSID and key are bytes, not text: the key starts with a 0, at which a C string would end.
    EXPECT_EQ(config2.WiFiData.SSID, (std::vector<uint8_t>{'H', 'o', 'm', 'e', ' ', 0xC3, 0xA9}));
    EXPECT_EQ(config2.WiFiData.Key, (std::vector<uint8_t>{0, 0xFF, 0x10}));
    EXPECT_EQ(config2.WiFiData.SecurityType, SecurityType::stWPA);
    // XML parsers fold a literal CR LF into a single LF, so the pair has to survive the trip as
    // two characters.
    EXPECT_EQ(config2.OSData.OSDescription, "line one\r\nline two");

    EXPECT_EQ(box.GetTimeZones(), (std::vector<std::string>{"UTC", "Europe/Berlin", "America/New_York"}));
    EXPECT_EQ(box.QueryFirmwareUpgradeInformation(),
              (FirmwareUpgradeInformation{FirmwareUpgradeStatus::fusDownloading, 42, "downloading"}));

    std::vector<uint8_t> firmware(1000);
    // The cast keeps the value modulo 256: byte 0 is 7, byte 1 is 38, byte 9 is 286 - 256 = 30.
    // The Python expression below has to follow the same formula.
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = uint8_t(i * 31 + 7);
    std::string version;
    box.StoreFirmware(firmware, version);
    // The reply names the size and hash of what arrived, so a lost or changed byte shows here.
    EXPECT_EQ(version, "1000 bytes " + pythonSha1("bytes((i*31+7)%256 for i in range(1000))"));
    box.DownloadFirmware("http://fw.test/x.bin", version);
    EXPECT_EQ(version, "2.6 from http://fw.test/x.bin");

    box.StartFirmwareUpgrade();
    box.StopFirmwareDownload();
    box.RestartBox();
    box.PowerOffBox();
    auto calls = peerCalls(box);
    ASSERT_GE(calls.size(), 4u);
    std::vector<std::string> last(calls.end() - 4, calls.end());
    EXPECT_EQ(last, (std::vector<std::string>{"\"" + kAppliance + "/StartFirmwareUpgrade\"",
                                              "\"" + kAppliance + "/StopFirmwareDownload\"",
                                              "\"" + kAppliance + "/RestartBox\"",
                                              "\"" + kAppliance + "/PowerOffBox\""}));
}

TEST_F(SoapServices, ApplianceFailures) {
    NCApplianceService_ClientProxy box(url("/NCApplianceService.asmx"));
    // Starts with a text of its own, so that the check after the failed call can tell a cleared
    // parameter from an untouched one.
    std::string version = "old";
    try {
        box.DownloadFirmware("ftp://fw.test/x.bin", version);
        // Leaves the test at once. Without it a call that raised nothing would skip the checks in
        // the handler and go on unnoticed.
        FAIL() << "no exception";
    } catch (const ERemoteException& e) {
        EXPECT_EQ(e.Method(), kAppliance + "/DownloadFirmware");
        EXPECT_EQ(e.FaultCode(), "soap11env:Client.BadURL");
        EXPECT_EQ(e.FaultString(), "cannot download \"ftp://fw.test/x.bin\"");
    }
    // The out parameter is emptied although the call raised: "old" is gone.
    EXPECT_EQ(version, "");
    // From now on the stand-in leaves out a required member of the upgrade information.
    EXPECT_THROW(box.DownloadFirmware("broken", version), ERemoteException);
    // A missing required member raises and names the node, unlike the absent CurrentIPData above,
    // which just stays at its defaults.
    EXPECT_EQ(errorOf([&] { box.QueryFirmwareUpgradeInformation(); }), "Cannot find node with name \"Progress\"");
}

TEST_F(SoapServices, RelayCalls) {
    TwitterService_ClientProxy relay(url("/CvTwitterWS.asmx"));
    // The ampersand has to be escaped in the request, or the address would not come back whole.
    EXPECT_EQ(relay.GetRequestToken("http://cb.test/?a=1&b=2"), "rt:http://cb.test/?a=1&b=2");
    EXPECT_EQ(relay.GetAuthorizarionURI("rt1"), "https://relay.test/authorize?token=rt1");
    std::string token, secret, screen;
    // The token is made from the first argument and the secret from the second, so swapped
    // arguments or swapped results would show.
    relay.GetAccessToken("rt1", "v1", token, secret, screen);
    EXPECT_EQ(token, "at-rt1");
    EXPECT_EQ(secret, "as-v1");
    EXPECT_EQ(screen, "Home \xC3\xA9");
    relay.PostUpdate("at", "as", "Door open");
    std::vector<uint8_t> jpeg(200);
    // Runs from 255 down to 56 without wrapping, which is why the Python expression below needs no
    // modulo.
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = uint8_t(255 - i);
    relay.PostUpdateWithSnapshot("at", "as", "Look", jpeg, "cam.jpg");
    // This mail leaves the second address empty and the next one the third. In the log an empty
    // argument shows as two spaces in a row, so an address that slipped into its neighbour's place
    // is noticed.
    relay.SendEMail("a@x.test", "", "b@x.test", "Alarm", "Smoke in the kitchen\r\nat 10:00");
    relay.SendEMailWithSnapshot("a@x.test", "c@x.test", "", "Alarm", "See picture", jpeg, "cam.jpg");
    std::string sha1 = pythonSha1("bytes(255 - i for i in range(200))");
    auto calls = peerCalls(relay);
    ASSERT_GE(calls.size(), 7u);
    std::vector<std::string> last(calls.end() - 7, calls.end());
    // The quoted action with a space after it; the arguments follow, separated by spaces.
    auto action = [&](const std::string& op) { return "\"" + kRelay + "/" + op + "\" "; };
    EXPECT_EQ(last, (std::vector<std::string>{
                        action("GetRequestToken") + "http://cb.test/?a=1&b=2",
                        action("GetAuthorizarionURI") + "rt1",
                        action("GetAccessToken") + "rt1 v1",
                        action("PostUpdate") + "at as Door open",
                        action("PostUpdateWithSnapshot") + "at as Look " + sha1 + " cam.jpg",
                        action("SendEMail") + "a@x.test  b@x.test Alarm Smoke in the kitchen\r\nat 10:00",
                        action("SendEMailWithSnapshot") + "a@x.test c@x.test  Alarm See picture " + sha1 + " cam.jpg",
                    }));
    try {
        // With all three addresses empty the refusal comes from the service, as a fault with its
        // own text.
        relay.SendEMail("", "", "", "s", "b");
        FAIL() << "no exception";
    } catch (const ERemoteException& e) {
        EXPECT_EQ(e.Method(), kRelay + "/SendEMail");
        EXPECT_EQ(e.FaultString(), "no recipient");
    }
}

TEST(SoapHosts, NamespacesAndTheRelaysHostAreSettings) {
    test::TTempDataDir data;
    pugi::xml_document request;
    // Nothing is set yet, so both clients show their default addresses.
    EXPECT_EQ(TwitterService_ClientProxy().URL(), "https://tunnel.nidoracore.example/CvTwitterWS.asmx");
    EXPECT_EQ(NCApplianceService_ClientProxy().URL(), "http://127.0.0.1:8000/NCApplianceService.asmx");
    // Company changes the namespace of both services, while Tunnel changes only the host in the
    // relay's address.
    GetSetupIni().WriteString("Hosts", "Company", "corp.test");
    GetSetupIni().WriteString("Hosts", "Tunnel", "relay.corp.test");
    TwitterService_ClientProxy relay;
    EXPECT_EQ(relay.URL(), "https://relay.corp.test/CvTwitterWS.asmx");
    // No call is made here: the request is only built, and its text is searched for the namespace.
    EXPECT_NE(XmlText(relay.CreateRequest("SendEMail", request)).find("xmlns=\"http://corp.test/TwitterService\""),
              std::string::npos);
    NCApplianceService_ClientProxy box;
    EXPECT_NE(XmlText(box.CreateRequest("SetTimeZone", request)).find("xmlns=\"http://corp.test/nidoracore\""),
              std::string::npos);
    // A blank value is no host.
    GetSetupIni().WriteString("Hosts", "Tunnel", " ");
    EXPECT_EQ(TwitterService_ClientProxy().URL(), "https://tunnel.nidoracore.example/CvTwitterWS.asmx");
}

// The box's service is outside the suite, and on a PC nothing listens on its port: another account
// that does gets no call (a firmware, the box's restart), and the caller hears whose the port is.
TEST(SoapHosts, AnotherAccountsListenerOnTheAppliancePortGetsNoCall) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user";
    test::TTempDataDir data;
    // Listens under uid 54321, the number the error text has to name.
    test::TOtherAccountListener guest(54321);
    const std::string at = "127.0.0.1:" + std::to_string(guest.Port());
    NCApplianceService_ClientProxy box("http://" + at + "/NCApplianceService.asmx");
    box.ReceiveTimeout = 5000;  // a listener that took the call would never answer
    const std::string said = errorOf([&] { box.RestartBox(); });
    EXPECT_NE(said.find("Request not sent: " + at + " is held by uid 54321, not by an account of the suite"),
              std::string::npos)
        << said;
    // The message alone would not prove that nothing was sent; the count of bytes received does.
    EXPECT_EQ(guest.Release(), 0) << "bytes the other account got";
}

}  // namespace
}  // namespace nc
