#pragma once
// A small JSON web service written the way the generated services are: its implementation, its
// server proxy with the dispatch chain, and its client proxy. It covers every parameter kind
// (integers of each width, floating point, Boolean, enumeration, text, bytes, record, array), out
// parameters, a procedure, failures and the request context.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KVXWSJSon.h"
#include "foundation/KVXWSJsonKVX.h"
#include "platform/Clock.h"

namespace nc::test {

enum TTestColor { tcRed, tcGreen, tcBlue };
extern const TEnumTypeInfo TTestColorInfo;

struct TTestRecord {
    int32_t Id = 0;
    std::string Name;
    double Value = 0;
    bool Flag = false;
    TTestColor Color = tcRed;
    std::vector<uint8_t> Data;
    std::vector<std::string> Tags;
    bool operator==(const TTestRecord&) const = default;
};

// Numbers, Booleans and enumerations are required members; texts, bytes and arrays optional.
TJsonNode WriteTestRecord(const TTestRecord& r);
TTestRecord ReadTestRecord(const TJsonNode* node);

NC_DECLARE_EXCEPTION(ETestError, Exception);

struct TMirrorInput {
    int32_t Count = 0;
    int64_t Big = 0;
    uint32_t Mask = 0;
    uint8_t Small = 0;
    uint16_t Wide = 0;
    double Ratio = 0;
    bool Enabled = false;
    TTestColor Color = tcRed;
    std::string Name;
    std::vector<uint8_t> Data;
    TTestRecord Item;
    std::vector<TTestRecord> Items;
    bool operator==(const TMirrorInput&) const = default;
};

struct TMirrorOutput {
    TTestRecord Result;
    TMirrorInput Echo;  // every input handed back as out parameters
    bool operator==(const TMirrorOutput&) const = default;
};

class TTestService : public TWebServiceImplementation {
public:
    // Hands every input back, and a record made of some of them as the result.
    TMirrorOutput Mirror(const TMirrorInput& in);
    void Ping() {}
    [[noreturn]] void Fail(const std::string& message);
    // The user name and URL of the request context; with meet set, waits until a second call
    // with meet set has arrived, so that two calls surely overlap, and fails when none comes
    // within 20 s (calls served one at a time).
    std::string WhoAmI(bool meet);
    // Writes its out parameter and then raises.
    void Partial(int32_t& written);
    // Lets the test clock run for ms, as a slow operation would.
    int32_t Wait(int32_t ms);

    static TManualClock Clock;
    static std::atomic<int>* Meeting;  // the calls with meet set that have arrived
};

// The dispatch chain both server proxies below run.
void DispatchTestService(TTestService& impl, const std::string& methodName, const TJsonNode& params,
                         TJsonNode& result);

class TTestServiceServerProxy : public TJSonWebServiceServerProxy {
public:
    TTestServiceServerProxy() : TJSonWebServiceServerProxy(TTestService::Clock) {}
    TWebServiceImplementationClass GetImplementationClass() const override {
        return &ImplementationClassOf<TTestService>;
    }
    void DispatchMethod(const std::string& methodName, const TJsonNode& params, TJsonNode& result) override;
};

// The same service on the HTTP server.
class TTestServiceWebProxy : public TKVXJSonWebServiceServerProxy {
public:
    TTestServiceWebProxy(TWebServer& server, const std::vector<std::string>& paths, bool multiThreaded)
        : TKVXJSonWebServiceServerProxy("urn:TestService", server, paths, multiThreaded, TTestService::Clock) {}
    TWebServiceImplementationClass GetImplementationClass() const override {
        return &ImplementationClassOf<TTestService>;
    }
    void DispatchMethod(const std::string& methodName, const TJsonNode& params, TJsonNode& result) override {
        DispatchTestService(static_cast<TTestService&>(GetImplementedInstance()), methodName, params, result);
    }
};

class TTestServiceClient : public TJSonWebServiceClientProxy {
public:
    using TJSonWebServiceClientProxy::TJSonWebServiceClientProxy;
    TMirrorOutput Mirror(const TMirrorInput& in);
    void Ping();
    void Fail(const std::string& message);
    std::string WhoAmI(bool meet);
    void Partial(int32_t& written);
};

}  // namespace nc::test
