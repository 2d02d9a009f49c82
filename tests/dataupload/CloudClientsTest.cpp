// The clients of the cloud upload service and the cloud mobile API against the stand-in of the
// cloud portal: spyne validates each envelope against the service's schema and checks its SOAP
// action; the mobile API's paths check member names, order and types.
#include <gtest/gtest.h>

#include "dataupload/DataUploadWS_ClientProxy.h"
#include "dataupload/NidoraGoMobileWS_ClientProxy.h"
#include "model/DBServerProcs.h"
#include "tests/dataupload/CloudPeer.h"
#include "tests/support/JsonTestSupport.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::errorOf;

const std::string kNamespace = "http://portal.nidoracore.example/DataUploadService";

// GoogleTest builds a new fixture object for each test, so data_ is made anew each time while the
// peer process behind the base class is kept.
class CloudClients : public test::TCloudServices {
protected:
    test::TTempDataDir data_;  // no Setup.ini: the portal's host is the default
};

TEST_F(CloudClients, UploadServiceAddressesFollowThePortalHost) {
    EXPECT_EQ(DataUploadService_ClientProxy().URL(), "https://portal.nidoracore.example/DataUpload/DataUploadWS.asmx");
    EXPECT_EQ(DataUploadService_ClientProxy::ServiceNamespace(), kNamespace);
    // URL() still holds the %operationName% placeholder, so one address serves the client's
    // different operations; ServiceURL puts another host and port before the same path.
    EXPECT_EQ(NidoraMobileService_ClientProxy().URL(), "https://localhost/mobileapi/%operationName%.aspx");
    EXPECT_EQ(NidoraMobileService_ClientProxy::ServiceURL("api.test:8443"),
              "https://api.test:8443/mobileapi/%operationName%.aspx");
}

TEST_F(CloudClients, StoreEntitiesSendsItsListsInSchemaOrder) {
    DataUploadService_ClientProxy upload(uploadURL());
    upload.StoreEntities("LK-1", {}, {}, {"", 0, 0});  // no devices: an empty Devices element
    upload.StoreEntities(
        "LK-1", {{7, "Hall <&> \xC3\xA9", 5, "NCX-2000", true}, {8, "", 21, "Plug", false}},
        {{70, "Lamp", 7, 2, 0}, {71, "Meter \"1\"", 7, 17, 3}}, {"\xE2\x82\xAC", 0.2875, 12.5});
    TJsonNode c = calls();
    ASSERT_EQ(c.size(), 2u);
    // The SOAP action arrives with its double quotes, which is why the expected text has them
    // inside the string.
    EXPECT_EQ(c[0]["action"], "\"" + kNamespace + "/StoreEntities\"");
    EXPECT_EQ(c[0]["args"]["Devices"], TJsonNode::array());
    EXPECT_EQ(c[0]["args"]["Endpoints"], TJsonNode::array());
    EXPECT_EQ(c[1]["args"], test::parse(R"({"LicenseKey": "LK-1",
        "Devices": [{"DeviceID": 7, "Description": "Hall <&> \u00e9", "Technology": 5, "Model": "NCX-2000", "Online": true},
                    {"DeviceID": 8, "Description": "", "Technology": 21, "Model": "Plug", "Online": false}],
        "Endpoints": [{"EndpointID": 70, "Description": "Lamp", "DeviceID": 7, "EndpointType": 2, "MeteringCategory": 0},
                      {"EndpointID": 71, "Description": "Meter \"1\"", "DeviceID": 7, "EndpointType": 17,
                       "MeteringCategory": 3}],
        "Settings": {"CurrencySymbol": "\u20ac", "EnergyCostkWh": 0.2875, "EnergyCostDailyTarget": 12.5}})"));
}

TEST_F(CloudClients, TransactionsAndSamplesSendDateTimesAsDayCounts) {
    DataUploadService_ClientProxy upload(uploadURL());
    // The whole part counts days and the fraction is the time of day: 45292 is 1 January 2024, .75
    // is 18:00 and .625 is 15:00.
    upload.UploadAccessControlTransaction("LK", 131, 9, 1, 3, 42, "Ann", TDateTime(45292.75), TDateTime(45292.625));
    // One second is 1/86400 of a day, about 0.0000115741, so the UTC value is one second past
    // midnight and shows that the digits sent are fine enough to keep seconds.
    upload.UploadMeteringSample("LK", "AK", 5, 9, TDateTime(45292.5), TDateTime(45292.0000115741), 2, 1234.5);
    TJsonNode c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["action"], "\"" + kNamespace + "/UploadAccessControlTransaction\"");
    EXPECT_EQ(c[0]["args"], test::parse(R"({"LicenseKey": "LK", "TransactionID": 131, "EndpointID": 9, "AccessType": 1,
        "AccessSubtype": 3, "UserID": 42, "UserName": "Ann", "LocalDateTime": 45292.75, "UTCDateTime": 45292.625})"));
    EXPECT_EQ(c[1]["action"], "\"" + kNamespace + "/UploadMeteringSample\"");
    EXPECT_EQ(c[1]["args"], test::parse(R"({"LicenseKey": "LK", "ActivationKey": "AK", "MeteringSampleID": 5,
        "EndpointID": 9, "LocalDateTime": 45292.5, "UTCDateTime": 45292.0000115741, "UnitID": 2, "SampleValue": 1234.5})"));
}

TEST_F(CloudClients, AFaultRaisesTheCloudsRemoteException) {
    script(test::parse(R"({"fail_upload": {"StoreEntities": "8001: token refused"}})"));
    DataUploadService_ClientProxy upload(uploadURL());
    try {
        upload.StoreEntities("LK", {}, {}, {});
        FAIL() << "no exception";
    } catch (const ECloudRemoteException& e) {
        // The C++ type marks the failure as the cloud's, while ClassName() still gives the general
        // name; a handler that must tell the two sources apart has to go by the type.
        EXPECT_EQ(e.ClassName(), "ERemoteException");
        EXPECT_NE(e.Message().find("8001: token refused"), std::string::npos) << e.Message();
        // Method() holds the action without the quotes that the header carries.
        EXPECT_EQ(e.Method(), kNamespace + "/StoreEntities");
    }
}

TEST_F(CloudClients, ServersAreVerified) {
    DataUploadService_ClientProxy upload(uploadURL());
    upload.CAFile = "/etc/ssl/certs/ca-certificates.crt";  // a store that does not hold the stand-in's CA
    EXPECT_THROW(upload.StoreEntities("LK", {}, {}, {}), Exception);
    // The connection failed before a request was taken. calls() uses its own client with the
    // suite's default CA file, so it still gets through.
    EXPECT_EQ(calls().size(), 0u);
}

TEST_F(CloudClients, TheProxyOfTheSettingsCarriesTheCalls) {
    DataUploadService_ClientProxy upload(uploadURL());
    Setup_ProxySettings proxy{true, "127.0.0.1", uint16_t(test::FreeLoopbackPort()), "", ""};
    ApplyProxySettings(upload, proxy);
    // The upload address itself works, so only the detour through the proxy can fail here. Had the
    // settings been ignored, the call would have succeeded and the list below would hold one
    // entry.
    EXPECT_NE(errorOf([&] { upload.StoreEntities("LK", {}, {}, {}); }).find("failed with message"), std::string::npos);
    EXPECT_EQ(calls().size(), 0u);
}

TEST_F(CloudClients, MobileApiSendsItsParametersInOrder) {
    // The quotes inside the token check that it is escaped in the JSON request; unescaped, it
    // would not match this key.
    script(test::parse(R"({"access_tokens": {"temp \"1\"": "AT-9"}})"));
    NidoraMobileService_ClientProxy mobile(mobileURL());
    EXPECT_EQ(mobile.RenewAccessToken("temp \"1\""), "AT-9");
    EXPECT_TRUE(mobile.CheckCredentials("ann@home.test", "right"));
    EXPECT_FALSE(mobile.CheckCredentials("ann@home.test", "wrong"));
    EXPECT_EQ(mobile.GetHomeURL("PK1"), "https://PK1.homes.test/");
    EXPECT_EQ(mobile.GetHomeURLv6("PK1"), "https://PK1.homes.test/v6");
    // Missing members read as empty, 0 or false.
    EXPECT_EQ(mobile.EnumerateHomes("ann", "pw"),
              (std::vector<NGHome>{{"PK1", "", "Home", "", true, false, false}, {"", "2.0", "", "Ann", false, true, true}}));
    EXPECT_EQ(mobile.GetACTransactions("ann", "pw", "PK1", TDateTime(45000.25), TDateTime(45001.5), true),
              (std::vector<ACTransaction>{{7, 3, 1, 2, "12", "Ann", 45000.25, 45001.5}, {}}));
    // A list answer that is no list reads as empty.
    EXPECT_TRUE(mobile.GetMeteringTransactions("ann", "pw", "PK1", TDateTime(1), TDateTime(2)).empty());
    TJsonNode c = calls();
    // One renewal, two credential checks, two home addresses, one list of homes and two
    // transaction queries make eight, which puts GetACTransactions at index 6.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0]["args"], test::parse(R"({"TemporaryAccessToken": "temp \"1\""})"));
    EXPECT_EQ(c[6]["args"], test::parse(R"({"UserName": "ann", "Password": "pw", "PublisherKey": "PK1",
        "DateTimeStart": 45000.25, "DateTimeEnd": 45001.5, "LocalDateTime": true})"));
}

TEST_F(CloudClients, HomeUsersMustComeAsAList) {
    NidoraMobileService_ClientProxy mobile(mobileURL());
    script(test::parse(R"({"home_users": [
        {"UserEmail": "ann@home.test", "UserName": "Ann", "PasswordHash": "h1"}, {"UserEmail": "bob@home.test"}]})"));
    EXPECT_EQ(mobile.GetHomeUsers("AT", "PK"),
              (std::vector<NGUser>{{"ann@home.test", "Ann", "h1"}, {"bob@home.test", "", ""}}));
    EXPECT_EQ(calls()[0]["args"], test::parse(R"({"AccessToken": "AT", "RemoteAccessKey": "PK"})"));

    script(test::parse(R"({"home_users": []})"));
    EXPECT_TRUE(mobile.GetHomeUsers("AT", "PK").empty());  // a home without cloud users
    // Each reply takes the place of the whole answer. Unlike the transaction lists, a malformed
    // user list must raise: the synchronisation deletes recorded users whom the list lacks, so
    // reading it as empty would remove them.
    for (const char* reply : {R"({})", R"({"Result": null})", R"({"Result": {}})", R"({"Result": "none"})", R"([])"}) {
        script(TJsonNode{{"home_users_reply", test::parse(reply)}});
        EXPECT_NE(errorOf([&] { mobile.GetHomeUsers("AT", "PK"); }).find("no list of users"), std::string::npos)
            << reply;
    }
}

TEST_F(CloudClients, AHomeUserListHasALimit) {
    NidoraMobileService_ClientProxy mobile(mobileURL());
    TJsonNode users = TJsonNode::array();
    // Empty objects are enough, since missing members read as empty, and they keep the reply small
    // so that the count is what gets refused. The limit itself is still accepted; one more raises.
    for (size_t i = 0; i < NidoraMobileService_ClientProxy::kMaxHomeUsers; ++i) users.push_back(TJsonNode::object());
    script(TJsonNode{{"home_users", users}});
    EXPECT_EQ(mobile.GetHomeUsers("AT", "PK").size(), NidoraMobileService_ClientProxy::kMaxHomeUsers);
    users.push_back(TJsonNode::object());
    script(TJsonNode{{"home_users", users}});
    EXPECT_NE(errorOf([&] { mobile.GetHomeUsers("AT", "PK"); }).find("more than 10000"), std::string::npos);
}

TEST_F(CloudClients, TheCloudsRefusalIsARemoteExceptionWithItsText) {
    script(test::parse(R"({"refused_tokens": ["old"]})"));
    NidoraMobileService_ClientProxy mobile(mobileURL());
    try {
        mobile.GetHomeUsers("old", "PK");
        FAIL() << "no exception";
    } catch (const ECloudRemoteException& e) {
        // RemoteClassName() is the class named in the cloud's answer, as opposed to the local
        // ClassName().
        EXPECT_EQ(e.RemoteClassName(), "ECloudException");
        EXPECT_NE(e.Message().find("8001: The access token is not valid"), std::string::npos) << e.Message();
    }
}

TEST_F(CloudClients, RepliesHaveASizeLimit) {
    NidoraMobileService_ClientProxy mobile(mobileURL());
    // A single entry with a name of 5 << 20 = 5,242,880 bytes stays far below the limit on users,
    // so it is the read of the body that fails, as the function named in the error shows.
    script(TJsonNode{{"home_users", TJsonNode::array({TJsonNode{{"UserName", std::string(5 << 20, 'x')}}})}});
    EXPECT_NE(errorOf([&] { mobile.GetHomeUsers("AT", "PK"); }).find("WinHttpReadData"), std::string::npos);
}

}  // namespace
}  // namespace nc
