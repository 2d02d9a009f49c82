#pragma once
// The object model against the generated recording fakes of the data and control services, served
// on loopback by the HTTP server through the JSON binding, as the database server serves the real
// ones. The process-wide server address points at them while the fixture lives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ServiceCases.h"
#include "foundation/WebSrv.h"
#include "model/DBServerProcs.h"
#include "tests/support/DBServerAt.h"
#include "model/generated/JsonForms.h"
#include "model/generated/ServiceServers.h"
#include "objectmodel/Endpoints.h"
#include "objectmodel/NCObjects.h"
#include "tests/support/JsonTestSupport.h"

namespace nc::test {

class ModelFakes : public ::testing::Test {
protected:
    ModelFakes() {
        server_.Start("127.0.0.1", 0, "", "/");
        pointing_.emplace(server_.Port());
    }
    ~ModelFakes() override { server_.Stop(); }

    NCDataService_Recorder& data() {
        return dynamic_cast<NCDataService_Recorder&>(dataProxy_.GetImplementedInstance());
    }
    NCControlService_Recorder& control() {
        return dynamic_cast<NCControlService_Recorder&>(controlProxy_.GetImplementedInstance());
    }
    uint16_t port() const { return server_.Port(); }

    // What an operation answers from now on.
    static TJsonNode result(TJsonNode value) {
        TJsonNode r = TJsonNode::object();
        r["Result"] = std::move(value);
        return r;
    }
    void endpoints(const std::vector<DB_Endpoint>& records) {
        data().SetReply("GetEndpoints", result(Write_DB_EndpointArray(records)));
    }
    // The message of a failure that the fake raised in operation, as the client proxy reports it.
    static std::string remote(const std::string& operation, const std::string& message) {
        return "A server-side exception of class \"ERecordedFailure\" was raised while executing method \"" + operation +
               "\". Details: " + message;
    }
    // The calls of one service's operation, in order.
    static std::vector<TRecorder::TCall> callsOf(const TRecorder& r, const std::string& operation) {
        std::vector<TRecorder::TCall> out;
        for (auto& c : r.Calls())
            if (c.Operation == operation) out.push_back(c);
        return out;
    }

    static DB_Endpoint endpoint(int32_t id, std::string scriptId, int32_t type = 1, uint32_t caps = 1,
                                int32_t technology = 7) {
        DB_Endpoint e{};
        e.EndpointID = id;
        e.ScriptObjectID = std::move(scriptId);
        e.DeviceID = 100 + id;
        e.Description = "Endpoint " + std::to_string(id);
        e.Address = std::to_string(id % 8);
        e.EndpointType = type;
        e.Capabilities = caps;
        e.Technology = technology;
        return e;
    }

    TWebServer server_{nullptr};
    std::optional<TDBServerAt> pointing_;
    NCDataService_ServerProxy dataProxy_{server_, NCDataService_ServerPaths(), false,
                                         &ImplementationClassOf<NCDataService_Recorder>};
    NCControlService_ServerProxy controlProxy_{server_, NCControlService_ServerPaths(), true,
                                               &ImplementationClassOf<NCControlService_Recorder>};
};

// A clock that stands still until the model sleeps, and then moves on by as much: the waits of
// the model take no real time, and a test reads the pauses they made.
class TStepClock final : public TModelClock {
public:
    explicit TStepClock(TDateTime start = EncodeDate(2024, 1, 15)) : now_(start) {}
    TDateTime NowUTC() override { return now_; }
    void Sleep(int64_t milliSeconds) override {
        sleeps_.push_back(milliSeconds);
        now_ = IncMilliSecond(now_, milliSeconds);
    }
    void Set(TDateTime utc) { now_ = utc; }
    const std::vector<int64_t>& Sleeps() const { return sleeps_; }

private:
    TDateTime now_;
    std::vector<int64_t> sleeps_;
};

// A member called late bound, as a script calls it: the result, or the failure with its code.
struct TLateCall {
    HRESULT Code = S_OK;
    HRESULT ErrorCode = 0;  // EXCEPINFO's scode for DISP_E_EXCEPTION
    std::string Message;
    Variant Result;
};

inline TLateCall lateCall(IDispatch* obj, const std::u16string& name, uint16_t flags,
                          std::vector<Variant> args = {}) {
    TLateCall r;
    DISPID id = GetDispIdOfName(obj, name);
    if (id == DISPID_UNKNOWN) {
        r.Code = DISP_E_UNKNOWNNAME;
        return r;
    }
    std::vector<Variant> slots(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    bool put = flags & DISPATCH_PROPERTYPUT;
    DISPPARAMS params{slots.data(), put ? &named : nullptr, uint32_t(slots.size()), put ? 1u : 0u};
    EXCEPINFO info;
    r.Code = obj->Invoke(id, IID_NULL, 0, flags, &params, put ? nullptr : &r.Result, &info, nullptr);
    if (r.Code == DISP_E_EXCEPTION) {
        r.ErrorCode = info.scode;
        r.Message = info.bstrDescription.ToUtf8();
    }
    return r;
}

inline TLateCall get(IDispatch* obj, const std::u16string& name, std::vector<Variant> args = {}) {
    return lateCall(obj, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
}
// The put value comes last.
inline TLateCall put(IDispatch* obj, const std::u16string& name, Variant value) {
    return lateCall(obj, name, DISPATCH_PROPERTYPUT, {std::move(value)});
}
inline TLateCall get(const ComPtr<IDispatch>& obj, const std::u16string& name, std::vector<Variant> args = {}) {
    return get(obj.Get(), name, std::move(args));
}
inline TLateCall put(const ComPtr<IDispatch>& obj, const std::u16string& name, Variant value) {
    return put(obj.Get(), name, std::move(value));
}
// The object a call returned, held.
inline ComPtr<IDispatch> dispatchOf(const TLateCall& c) {
    return ComPtr<IDispatch>(c.Result.VType == VT_DISPATCH ? c.Result.VDispatch : nullptr);
}

}  // namespace nc::test
