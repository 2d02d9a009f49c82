// A data-service or control-service request as port 8001 receives it: the body read leniently,
// then the generated dispatch reads the operation's parameters from it. The first two bytes pick
// the operation, the rest is the body. The parameters an implementation receives, written back as
// a request, must reach it unchanged.
//
// NC_FUZZ_WRITE_SEEDS=<folder> writes one seed per operation (the body the generated client sends
// with sample inputs, through the HTTP server on loopback) and exits.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "ServiceCases.h"
#include "foundation/JsonIO.h"
#include "foundation/KVXWSJSon.h"
#include "foundation/WebSrv.h"
#include "model/generated/ServiceServers.h"
#include "model/generated/Services.h"
#include "platform/Exception.h"

using namespace nc;

namespace {

// The inputs the implementation received; raises what the call raised.
template <class Recorder, class Dispatch>
TJsonNode call(Recorder& service, Dispatch dispatch, const std::string& name, const TJsonNode& params) {
    service.Clear();
    TJsonNode result;
    dispatch(service, name, params, result);
    (void)JsonWrite(result);
    auto calls = service.Calls();
    if (calls.size() != 1) abort();
    return calls[0].Inputs;
}

template <class Recorder, class Dispatch>
void run(Recorder& service, Dispatch dispatch, const std::string& name, std::string_view body) {
    // What the server refuses while reading a request (a body that is no JSON value, or one with
    // text after it, a parameter out of its range) is answered as an error: an expected outcome.
    TJsonNode inputs;
    try {
        inputs = call(service, dispatch, name, TJSonWebServiceServerProxy::ReadRequestParams(body));
    } catch (const Exception&) {
        return;
    }
    if (JsonWrite(call(service, dispatch, name, inputs)) != JsonWrite(inputs)) abort();
}

template <class Client>
void writeSeeds(const std::string& folder, const std::vector<test::TServiceCase<Client>>& cases, Client& client,
                size_t first) {
    for (size_t i = 0; i < cases.size(); ++i) {
        TJsonNode sent, received;
        cases[i].Call(client, sent, received);
        size_t pick = first + i;
        std::ofstream out(folder + "/" + std::string(cases[i].Operation), std::ios::binary);
        out << char(pick >> 8) << char(pick & 0xFF) << JsonWrite(sent);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("NC_FUZZ_WRITE_SEEDS");
    if (!folder) return 0;
    TWebServer server{nullptr};
    NCDataService_ServerProxy data(server, NCDataService_ServerPaths(), false,
                                   &ImplementationClassOf<test::NCDataService_Recorder>);
    NCControlService_ServerProxy control(server, NCControlService_ServerPaths(), true,
                                         &ImplementationClassOf<test::NCControlService_Recorder>);
    server.Start("127.0.0.1", 0, "", "/");
    std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    NCDataService_ClientProxy dataClient(base + "/json/DBService");
    NCControlService_ClientProxy controlClient(base + "/json/ControlService");
    writeSeeds(folder, test::NCDataService_Cases(), dataClient, 0);
    writeSeeds(folder, test::NCControlService_Cases(), controlClient, NCDataService_OperationNames().size());
    server.Stop();
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::NCDataService_Recorder dataService;
    static test::NCControlService_Recorder controlService;
    if (size < 2) return 0;
    auto dataNames = NCDataService_OperationNames();
    auto controlNames = NCControlService_OperationNames();
    size_t pick = (size_t(data[0]) << 8 | data[1]) % (dataNames.size() + controlNames.size());
    std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    if (pick < dataNames.size())
        run(dataService, NCDataService_Dispatch, std::string(dataNames[pick]), body);
    else
        run(controlService, NCControlService_Dispatch, std::string(controlNames[pick - dataNames.size()]), body);
    return 0;
}
