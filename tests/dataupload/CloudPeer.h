#pragma once
// The stand-in of the cloud portal (tests/system/cloud_services.py) on a loopback port over TLS,
// shared by a test suite; its certificate's CA is the default CA file while the suite runs.
#include <string>

#include "foundation/HTTPClient.h"
#include "foundation/JsonIO.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/HttpTransport.h"
#include "tests/foundation/PeerProcess.h"

namespace nc::test {

struct TCloudPeer {
    static std::string CAFile() { return GetTempDir() + "cloud-ca.pem"; }
    static TPeerProcess* Start() {
        auto* peer = new TPeerProcess(
            {"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/system/cloud_services.py", "--ca", CAFile()},
            "PORT ");
        SetDefaultCAFile(CAFile());
        return peer;
    }
    // Sets attributes of the stand-in (its answers, see cloud_services.py).
    static void Script(TPeerProcess& peer, const TJsonNode& settings) { Post(peer, "/_control", settings); }
    // Every call the stand-in took so far: {"op", "action", "args"}.
    static TJsonNode Calls(TPeerProcess& peer) { return Post(peer, "/_control/calls", TJsonNode::object()); }
    static TJsonNode Post(TPeerProcess& peer, const std::string& path, const TJsonNode& body) {
        THTTPClient client(TListeners::OwnAccount());
        std::string text = JsonWrite(body);
        TJsonNode reply;
        JsonParse(client.Post(peer.Url(path, "https"), std::string_view(text)), reply);
        return reply;
    }
};

class TCloudServices : public TSharedPeer<TCloudPeer> {
protected:
    static void TearDownTestSuite() {
        SetDefaultCAFile("");
        TSharedPeer<TCloudPeer>::TearDownTestSuite();
    }
    void SetUp() override { script(parse(R"({"home_users": [], "home_users_reply": null, "refused_tokens": [],
                                             "fail_transactions": [], "fail_upload": {}, "hold": [],
                                             "access_tokens": {}, "calls": []})")); }

    static std::string https(const std::string& path) { return peer_->Url(path, "https"); }
    static std::string uploadURL() { return https("/DataUpload/DataUploadWS.asmx"); }
    static std::string mobileURL() { return https("/mobileapi/%operationName%.aspx"); }

    static void script(const TJsonNode& settings) { TCloudPeer::Script(*peer_, settings); }
    static TJsonNode calls() { return TCloudPeer::Calls(*peer_); }

private:
    static TJsonNode parse(const std::string& text) {
        TJsonNode n;
        JsonParse(text, n);
        return n;
    }
};

}  // namespace nc::test
