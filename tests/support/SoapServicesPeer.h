#pragma once
// The spyne stand-ins of the local appliance service and of the mail and social relay
// (tests/model/peers/soap_services.py), and what they were called with.
#include <string>
#include <vector>

#include "foundation/KVXWSSoap.h"
#include "tests/foundation/PeerProcess.h"

namespace nc::test {

struct TSoapServices {
    static TPeerProcess* Start() {
        return new TPeerProcess(
            {"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/model/peers/soap_services.py"}, "PORT ");
    }
};

// What the stand-in was called with so far: its SOAP action and its arguments, one line a call.
inline std::vector<std::string> peerCalls(TSoapWebServiceClientProxy& client) {
    return client.CallMethod("Calls", [](pugi::xml_node) {}, [](pugi::xml_node r) {
        std::vector<std::string> calls;
        for (pugi::xml_node c : TXmlSerializer::FindChildNode(r, "*").children())
            calls.push_back(TXmlSerializer::Read_String(c));
        return calls;
    });
}

}  // namespace nc::test
