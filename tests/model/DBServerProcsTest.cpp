// Where the database server's services are: the URL rules, the factories reaching a server with the
// credentials in the query, the outbound proxy settings and their place in Setup.ini.
#include "model/DBServerProcs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "ServiceCases.h"
#include "foundation/IniFile.h"
#include "foundation/Setup.h"
#include "foundation/WebSrv.h"
#include "model/SetupRecords.h"
#include "model/generated/ServiceServers.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

// Each test starts from the initial address and leaves it so.
class DBServerAddress : public ::testing::Test {
protected:
    DBServerAddress() { SetDBServerAddress({}); }
    ~DBServerAddress() override { SetDBServerAddress({}); }
};

// The query appears as soon as either the user or the password is set, and then it names both, the
// empty one included. Encoding is that of form fields: a space becomes +, so a real + has to
// become %2B, and the two UTF-8 bytes C3 BC become %C3%BC. Characters such as ! $ ' ( ) * stay as
// they are, while ~ becomes %7E.
TEST_F(DBServerAddress, ServiceURLs) {
    struct {
        std::string user, password, query;
    } cases[] = {
        {"", "", ""},
        {"a b", "", "?username=a+b&password="},
        {"", "p", "?username=&password=p"},
        {"a b/\xC3\xBC", "p&w=?#%", "?username=a+b%2F%C3%BC&password=p%26w%3D%3F%23%25"},
        {"!$'()*-.@_~", "+", "?username=!$'()*-.@_%7E&password=%2B"},
    };
    for (const auto& c : cases) {
        TDBServerAddress address;
        address.UserName = c.user;
        address.Password = c.password;
        EXPECT_EQ(DBServiceURL(address, NCDataService_Path), "http://127.0.0.1:8001/json/DBService" + c.query) << c.user;
        EXPECT_EQ(DBServiceURL(address, NCControlService_Path), "http://127.0.0.1:8001/json/ControlService" + c.query);
    }
}

// The factories take the address that is set at the moment of the call, so each SetDBServerAddress
// shows in the next proxy made.
TEST_F(DBServerAddress, FactoriesAndSetDBServerHost) {
    EXPECT_EQ(CreateDataServiceProxy()->URL(), "http://127.0.0.1:8001/json/DBService");
    EXPECT_EQ(CreateControlServiceProxy()->URL(), "http://127.0.0.1:8001/json/ControlService");
    EXPECT_EQ(GetDBServerHost(), "127.0.0.1");
    SetDBServerAddress({"https", "db.test", 8443, "u", "p"});
    EXPECT_EQ(CreateDataServiceProxy()->URL(), "https://db.test:8443/json/DBService?username=u&password=p");
    // The ForHost factories replace just the host: https, port 8443 and the credentials still come
    // from the address set above.
    EXPECT_EQ(CreateControlServiceProxyForHost("other.test")->URL(),
              "https://other.test:8443/json/ControlService?username=u&password=p");
    EXPECT_EQ(CreateDataServiceProxyForHost("other.test")->URL(),
              "https://other.test:8443/json/DBService?username=u&password=p");
    // A new host drops the scheme, port and credentials set before.
    SetDBServerHost("10.0.0.2");
    EXPECT_EQ(GetDBServerHost(), "10.0.0.2");
    // Port 8001 and http are back and the query is gone, so credentials meant for one server are
    // not sent on to another.
    EXPECT_EQ(CreateDataServiceProxy()->URL(), "http://10.0.0.2:8001/json/DBService");
    EXPECT_EQ(CreateControlServiceProxy()->URL(), "http://10.0.0.2:8001/json/ControlService");
}

// The proxies the factories make reach the services with the credentials the server reads from the
// query; "localhost" is reached at 127.0.0.1, where the server listens.
TEST_F(DBServerAddress, FactoryProxiesReachTheServer) {
    TWebServer server{nullptr};
    std::mutex lock;
    std::vector<std::string> seen;
    // This callback sees each request before the service does, which makes it the place to record
    // the decoded user and password. It leaves its output arguments untouched.
    server.SetAuthenticationConfiguration(
        [&](TWebServer&, TWebRequest& rq, TWebResponse&, TWebRequestAccessType&, std::string&,
            std::vector<std::string>&, std::vector<std::string>&) {
            // The list is shared between the callback and the test, and the lock keeps it whole
            // should requests be handled on different threads.
            std::lock_guard guard(lock);
            seen.push_back(rq.PathInfo() + " " + rq.GetQueryFields("username") + "|" + rq.GetQueryFields("password"));
        },
        "");
    // The last argument names the class that implements the service, here a recorder that gives
    // prepared replies and notes the calls made to it.
    NCDataService_ServerProxy data(server, NCDataService_ServerPaths(), false,
                                   &ImplementationClassOf<test::NCDataService_Recorder>);
    NCControlService_ServerProxy control(server, NCControlService_ServerPaths(), true,
                                         &ImplementationClassOf<test::NCControlService_Recorder>);
    // Port 0 lets the system pick a free port, so the test cannot collide with a running server.
    // The real number is known only once the server has started, which is why the address is set
    // after this line.
    server.Start("127.0.0.1", 0, "", "/");
    SetDBServerAddress({"http", "localhost", server.Port(), "a b/\xC3\xBC", "p&w"});
    // The cast to a reference throws if the server proxy made some other class, so a wrong
    // implementation ends the test here.
    auto& recorder = dynamic_cast<test::NCDataService_Recorder&>(data.GetImplementedInstance());
    recorder.SetReply("GetDBSchemaVersion", {{"Result", 0}});
    EXPECT_EQ(CreateDataServiceProxy()->GetDBSchemaVersion(), 0);
    auto& controlRecorder = dynamic_cast<test::NCControlService_Recorder&>(control.GetImplementedInstance());
    controlRecorder.SetReply("ToggleEndpoint", {{"Result", true}});
    EXPECT_TRUE(CreateControlServiceProxy()->ToggleEndpoint(3));
    // Stopping comes before the comparison, which reads the list without taking the lock.
    server.Stop();
    EXPECT_EQ(seen, (std::vector<std::string>{"/json/DBService/GetDBSchemaVersion a b/\xC3\xBC|p&w",
                                              "/json/ControlService/ToggleEndpoint a b/\xC3\xBC|p&w"}));
    EXPECT_EQ(recorder.Calls().at(0).UserName, "");  // the server's own step names the user, not the query
}

TEST(ProxySettings, AppliedToAnyClient) {
    NCDataService_ClientProxy client("http://127.0.0.1:8001/json/DBService");
    // Set beforehand to show that applying the settings leaves the authentication type alone, as
    // the settings record has no field for it.
    client.Proxy().AuthType = atNTLM;
    ApplyProxySettings(client, {true, "proxy.test", 3128, "user", "secret"});
    const THTTPClientProxyConfiguration& conf = client.Proxy();
    EXPECT_TRUE(conf.Enabled);
    EXPECT_EQ(conf.Name, "proxy.test");
    EXPECT_EQ(conf.Port, 3128);
    EXPECT_EQ(conf.UserName, "user");
    EXPECT_EQ(conf.Password, "secret");
    EXPECT_EQ(conf.AuthType, atNTLM);
    // Empty settings are applied too, not skipped: they switch the proxy off and overwrite port
    // 3128 with 0.
    ApplyProxySettings(client, {});
    EXPECT_FALSE(client.Proxy().Enabled);
    EXPECT_EQ(client.Proxy().Port, 0);
}

TEST(ProxySettings, StoredInSetupIni) {
    test::TTempDataDir dir;
    // With nothing stored the port reads as 80, although an empty settings record holds 0. The 80
    // is thus the reader's default, not the record's.
    EXPECT_EQ(ReadProxySettings(), (Setup_ProxySettings{false, "", 80, "", ""}));
    WriteProxySettings({true, "proxy.test", 8080, "user", "p w"});
    EXPECT_EQ(ReadProxySettings(), (Setup_ProxySettings{true, "proxy.test", 8080, "user", "p w"}));
    std::ifstream f(dir.Path() + "Setup.ini");
    std::stringstream text;
    text << f.rdbuf();
    // The stored form is fixed down to the key order, the CR LF line ends and 1 for true. The
    // space in the password is kept without quotes.
    EXPECT_NE(text.str().find("[Proxy]\r\nEnabled=1\r\nName=proxy.test\r\nPort=8080\r\nUserName=user\r\nPassword=p w\r\n"),
              std::string::npos)
        << text.str();
    // As other programs may have written it.
    TIniFile raw(dir.Path() + "Setup.ini");
    raw.WriteString("Proxy", "Enabled", "2");
    raw.WriteString("Proxy", "Port", "70000");
    // The file was changed behind the back of the settings code, so its Setup.ini is closed to
    // make the next read take the new values from disk.
    CloseSetupIni();
    Setup_ProxySettings read = ReadProxySettings();
    EXPECT_TRUE(read.Enabled);
    // The port keeps its low 16 bits: 70000 reads as 4464 and is neither refused nor replaced by
    // the default 80.
    EXPECT_EQ(read.Port, 70000 - 65536);
    raw.WriteString("Proxy", "Enabled", "-1");
    CloseSetupIni();
    // Not every number other than zero means true: 2 did above, but -1 reads as false.
    EXPECT_FALSE(ReadProxySettings().Enabled);
    // A value with a line break is refused and nothing is written.
    EXPECT_ANY_THROW(WriteProxySettings({false, "a\r\nb", 1, "", ""}));
    // The name stored earlier is still there, so the refused write did not leave the section half
    // changed.
    EXPECT_EQ(ReadProxySettings().Name, "proxy.test");
}

TEST(EmptyRecords, EveryFieldEmpty) {
    EXPECT_EQ(EmptyRecordManager().Alarm(), DB_Alarm{});
    EXPECT_EQ(EmptyRecordManager().Device(), DB_Device{});
    // Comparing addresses shows that repeated calls return one shared object and not a fresh one
    // each time.
    EXPECT_EQ(&EmptyRecordManager(), &EmptyRecordManager());
}

}  // namespace
}  // namespace nc
