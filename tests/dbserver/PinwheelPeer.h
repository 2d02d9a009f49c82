#pragma once
// The stand-in of the cloud platform's interface service (tests/system/pinwheel_platform.py) on a
// loopback port over TLS, shared by a test suite; its CA is the default CA file while the suite runs.
// The stand-in checks every request's form and records it.
#include <string>
#include <vector>

#include "foundation/HTTPClient.h"
#include "foundation/JsonIO.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/HttpTransport.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/JsonTestSupport.h"

namespace nc::test {

struct TPinwheelPeer {
    static std::string CAFile() { return GetTempDir() + "pinwheel-ca.pem"; }
    static TPeerProcess* Start() {
        auto* peer = new TPeerProcess(
            {"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/system/pinwheel_platform.py", "--ca", CAFile()},
            "PORT ");
        SetDefaultCAFile(CAFile());
        return peer;
    }
};

// The stand-in's controls, for fixtures of any base: Start in SetUpTestSuite, Stop in
// TearDownTestSuite, Reset in SetUp.
struct TPinwheelStandIn {
    static inline TPeerProcess* peer_ = nullptr;
    static void Start() { peer_ = TPinwheelPeer::Start(); }
    static void Stop() {
        SetDefaultCAFile("");
        delete peer_;
        peer_ = nullptr;
    }
    // Answers at once and successfully, holds no command, and forgets the calls so far.
    static void Reset() {
        script(R"({"commands": [], "hold_polls": false, "fail": {}, "fail_times": {}, "permissions": [],
                   "delay": {}, "null_results": false})");
        takeCalls();
    }

    // The server name the platform answers on, and its service address.
    static std::string serverName() { return "127.0.0.1:" + std::to_string(peer_->Port()); }
    static std::string serviceURL() {
        return "https://" + serverName() + "/Services/Interfaces/PinwheelInterfaceService.svc";
    }

    // Sets attributes of the stand-in (its answers, see pinwheel_platform.py).
    static void script(const std::string& settings) { post("/_control", parse(settings)); }
    static void addCommands(const TJsonNode& commands) { post("/_control/commands", commands); }
    // The calls the stand-in took since the last take: {"op", "args"} or {"op", "error"}.
    static TJsonNode takeCalls() { return post("/_control/calls", parse(R"({"clear": true})")); }
    // The arguments of the calls of one operation among calls.
    static std::vector<TJsonNode> argsOf(const TJsonNode& calls, const std::string& op) {
        std::vector<TJsonNode> args;
        for (const TJsonNode& c : calls)
            if (c["op"] == op) args.push_back(c.contains("args") ? c["args"] : c["error"]);
        return args;
    }
    static std::vector<std::string> opsOf(const TJsonNode& calls) {
        std::vector<std::string> ops;
        for (const TJsonNode& c : calls) ops.push_back(c["op"].get<std::string>());
        return ops;
    }

private:
    static TJsonNode post(const std::string& path, const TJsonNode& body) {
        THTTPClient client(TListeners::OwnAccount());
        std::string text = JsonWrite(body);
        TJsonNode reply;
        JsonParse(client.Post(peer_->Url(path, "https"), std::string_view(text)), reply);
        return reply;
    }
};

class TPinwheelPlatform : public ::testing::Test, protected TPinwheelStandIn {
protected:
    static void SetUpTestSuite() { Start(); }
    static void TearDownTestSuite() { Stop(); }
    void SetUp() override { Reset(); }
};

}  // namespace nc::test
