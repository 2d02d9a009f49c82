// The object model's own costs beside the bare calls beneath them, measured in the same run.
//
//   bench_objectmodel [latebound]         E.Name late bound (GetIDsOfNames + Invoke on an endpoint
//                                         object's generated table) against bench_automation's
//                                         table-driven reference object; target at most 1.5x.
//   bench_objectmodel count ROUNDS        Count of a fresh all-endpoints collection against the bare
//                                         GetEndpoints through the same proxy, against the database
//                                         server on 127.0.0.1:8001; target at most 1.5x.
//   bench_objectmodel ison N ENDPOINTID   N GetEndpointValueBoolean calls through the bare proxy, the
//                                         reference bench/objectmodel_load.py times beside a script's
//                                         N reads of E.IsOn through nc_pasrun --nc.
//   bench_objectmodel variables N         N VariableSetAsString and VariableGetAsString pairs through
//                                         the bare proxy, the best of three rounds in milliseconds: the
//                                         reference bench/objectmodel_automation_load.py sets beside a
//                                         script's N writes and reads of NC.Variables['v'].AsInteger.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchObject.h"
#include "BenchTiming.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "objectmodel/Endpoints.h"
#include "objectmodel/NCObjects.h"

using namespace nc;

namespace {

// GetIDsOfNames and Invoke of a property read, as a script's late-bound read does.
double lateBoundRead(IDispatch* d, const char16_t* name, int n) {
    return bench::BestSeconds(5, [&] {
        for (int i = 0; i < n; ++i) {
            DISPID id;
            d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
            Variant result;
            EXCEPINFO info;
            DISPPARAMS none;
            HRESULT hr = d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, &info,
                                   nullptr);
            if (hr != S_OK) std::abort();
        }
    });
}

int lateBound() {
    const int n = 2000000;
    DB_Endpoint r{};
    r.EndpointID = 42;
    r.ScriptObjectID = "living1";
    r.Description = "Living room ceiling light";
    r.EndpointType = 2;
    r.Capabilities = 3;
    ComPtr<IEndpoint> endpoint = CreateEndpointObject(std::make_shared<TModelCore>(nullptr, nullptr), r);
    ComPtr<TBenchObject> reference = MakeCom<TBenchObject>();
    double ours = lateBoundRead(endpoint.Get(), u"Name", n);
    double ref = lateBoundRead(reference.Get(), u"Name", n);
    std::printf("E.Name late bound      %8.1f ns   reference %8.1f ns   ratio %.2f (target <= 1.5)\n",
                ours / n * 1e9, ref / n * 1e9, ours / ref);
    return 0;
}

int count(int rounds) {
    ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>();
    NCDataService_ClientProxy& proxy = root->DBServer();
    size_t records = proxy.GetEndpoints().size();  // the connection is open for both
    double bare = bench::BestSeconds(rounds, [&] {
        if (proxy.GetEndpoints().size() != records) std::abort();
    });
    double ours = bench::BestSeconds(rounds, [&] {
        ComPtr<TEndpoints> fresh = MakeCom<TEndpoints>(root->CorePtr());
        if (size_t(fresh->Get_Count()) != records) std::abort();
    });
    std::printf("Count of %zu endpoints %8.2f ms   GetEndpoints %8.2f ms   ratio %.2f (target <= 1.5)\n", records,
                ours * 1e3, bare * 1e3, ours / bare);
    return 0;
}

int isOn(int n, int32_t endpointID) {
    auto proxy = CreateDataServiceProxy();
    int on = 0;
    for (int i = 0; i < n; ++i) on += proxy->GetEndpointValueBoolean(endpointID, EndpointValueType::evtOn);
    std::printf("%d\n", on);
    return 0;
}

int variables(int n) {
    auto proxy = CreateDataServiceProxy();
    proxy->VariableSetAsString("v", "0");  // the connection is open before the clock runs
    double best = bench::BestSeconds(3, [&] {
        for (int i = 1; i <= n; ++i) {
            proxy->VariableSetAsString("v", std::to_string(i));
            if (proxy->VariableGetAsString("v") != std::to_string(i)) std::abort();
        }
    });
    std::printf("%.3f\n", best * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Alone (as scripts/nidoracore bench runs every benchmark) it measures what needs no server.
    if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "latebound") == 0)) return lateBound();
    if (argc == 3 && std::strcmp(argv[1], "count") == 0) return count(std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "ison") == 0) return isOn(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "variables") == 0) return variables(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: %s [latebound] | count ROUNDS | ison N ENDPOINTID | variables N\n", argv[0]);
    return 2;
}
