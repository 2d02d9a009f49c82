/*
 * Implements a small service for tests together with both sides of its JSON calls. A client method
 * packs its arguments into an object, hands it to ExecuteMethod and reads the reply; on the server
 * side DispatchTestService picks the method by name, reads the same members, calls the service and
 * fills the result. Both sides share the record and input converters, so a member name changed
 * there changes for both. Clock and Meeting are static and therefore common to all instances of
 * the service.
 */
#include "tests/foundation/TestService.h"

#include "platform/SysUtils.h"
#include "tests/support/Eventually.h"

namespace nc::test {

namespace {
constexpr std::string_view kColorNames[] = {"tcRed", "tcGreen", "tcBlue"};
using S = TJSONSerializer;

// A node that is null or not an array gives an empty vector, so a missing list reads like an empty
// one.
template <class T, class Read>
std::vector<T> readArray(const TJsonNode* node, Read read) {
    std::vector<T> items;
    if (node && node->is_array())
        for (const auto& item : *node) items.push_back(read(&item));
    return items;
}

// The suffix goes on the outer members only: with "Out", Count becomes "CountOut", while the
// records inside Item and Items keep their plain names. readInput must be given the same suffix.
TJsonNode writeInput(const TMirrorInput& in, const char* suffix) {
    std::string s = suffix;
    TJsonNode items = TJsonNode::array();
    for (const auto& item : in.Items) items.push_back(WriteTestRecord(item));
    TJsonNode o = TJsonNode::object();
    o["Count" + s] = S::Write_Integer(in.Count);
    o["Big" + s] = S::Write_Int64(in.Big);
    o["Mask" + s] = S::Write_Cardinal(in.Mask);
    o["Small" + s] = S::Write_Byte(in.Small);
    o["Wide" + s] = S::Write_Word(in.Wide);
    o["Ratio" + s] = S::Write_Double(in.Ratio);
    o["Enabled" + s] = S::Write_Boolean(in.Enabled);
    o["Color" + s] = S::Write_Enum(TTestColorInfo, in.Color);
    o["Name" + s] = S::Write_String(in.Name);
    o["Data" + s] = S::Write_TBytes(in.Data);
    o["Item" + s] = WriteTestRecord(in.Item);
    o["Items" + s] = items;
    return o;
}

// Members are read one by one in declaration order, so the first missing one is reported.
TMirrorInput readInput(const TJsonNode& p, const char* suffix) {
    std::string s = suffix;
    TMirrorInput in;
    // FindChildNodeException raises when the member is missing, so the numbers, the flag and the
    // color are required.
    in.Count = S::Read_Integer(&S::FindChildNodeException(p, "Count" + s));
    in.Big = S::Read_Int64(&S::FindChildNodeException(p, "Big" + s));
    in.Mask = S::Read_Cardinal(&S::FindChildNodeException(p, "Mask" + s));
    in.Small = S::Read_Byte(&S::FindChildNodeException(p, "Small" + s));
    in.Wide = S::Read_Word(&S::FindChildNodeException(p, "Wide" + s));
    in.Ratio = S::Read_Double(&S::FindChildNodeException(p, "Ratio" + s));
    in.Enabled = S::Read_Boolean(&S::FindChildNodeException(p, "Enabled" + s));
    in.Color = TTestColor(S::Read_Enum(TTestColorInfo, &S::FindChildNodeException(p, "Color" + s)));
    // From here on the plain lookup is used, so a missing member doesn't raise at this point. For
    // Item and Items, a null node gives a default record and an empty list.
    in.Name = S::Read_String(S::FindChildNode(p, "Name" + s));
    in.Data = S::Read_TBytes(S::FindChildNode(p, "Data" + s));
    in.Item = ReadTestRecord(S::FindChildNode(p, "Item" + s));
    in.Items = readArray<TTestRecord>(S::FindChildNode(p, "Items" + s), ReadTestRecord);
    return in;
}
}  // namespace

const TEnumTypeInfo TTestColorInfo{"TTestColor", kColorNames};
TManualClock TTestService::Clock;
std::atomic<int>* TTestService::Meeting = nullptr;

TJsonNode WriteTestRecord(const TTestRecord& r) {
    TJsonNode tags = TJsonNode::array();
    for (const auto& t : r.Tags) tags.push_back(S::Write_String(t));
    TJsonNode o = TJsonNode::object();
    o["Id"] = S::Write_Integer(r.Id);
    o["Name"] = S::Write_String(r.Name);
    o["Value"] = S::Write_Double(r.Value);
    o["Flag"] = S::Write_Boolean(r.Flag);
    o["Color"] = S::Write_Enum(TTestColorInfo, r.Color);
    o["Data"] = S::Write_TBytes(r.Data);
    o["Tags"] = tags;
    return o;
}

// Null or anything but an object gives a default record. An object, however, must have Id, Value,
// Flag and Color, or the lookup raises.
TTestRecord ReadTestRecord(const TJsonNode* node) {
    TTestRecord r;
    if (!node || !node->is_object()) return r;
    r.Id = S::Read_Integer(&S::FindChildNodeException(*node, "Id"));
    r.Name = S::Read_String(S::FindChildNode(*node, "Name"));
    r.Value = S::Read_Double(&S::FindChildNodeException(*node, "Value"));
    r.Flag = S::Read_Boolean(&S::FindChildNodeException(*node, "Flag"));
    r.Color = TTestColor(S::Read_Enum(TTestColorInfo, &S::FindChildNodeException(*node, "Color")));
    r.Data = S::Read_TBytes(S::FindChildNode(*node, "Data"));
    r.Tags = readArray<std::string>(S::FindChildNode(*node, "Tags"), S::Read_String);
    return r;
}

TMirrorOutput TTestService::Mirror(const TMirrorInput& in) {
    TMirrorOutput out;
    out.Echo = in;
    // Builds the record from the input's single fields, so a value lost on the way in shows in
    // Result as well as in Echo. Tags starts with the name of Item, followed by those of Items:
    // "a" with "b" and "c" gives a, b, c.
    out.Result = {in.Count, in.Name, in.Ratio, in.Enabled, in.Color, in.Data, {in.Item.Name}};
    for (const auto& item : in.Items) out.Result.Tags.push_back(item.Name);
    return out;
}

void TTestService::Fail(const std::string& message) { throw ETestError(message); }

std::string TTestService::WhoAmI(bool meet) {
    // Shows that two calls run at the same time. Each adds itself to the counter and waits until
    // it reaches 2; if calls were served one after the other, the first would wait in vain and
    // raise. Without meet, or with no counter set, the step is skipped.
    if (std::atomic<int>* arrived = meet ? Meeting : nullptr) {
        ++*arrived;
        if (!eventually([arrived] { return *arrived >= 2; })) throw ETestError("no second call came while this one ran");
    }
    // Reports the request context the call sees, so a caller can check that it got its own user
    // and URL, even while another call is running.
    const TWebServiceRequestContext* context = GetRequestContext();
    return context ? context->UserName + " " + context->CompleteURL : "(no context)";
}

void TTestService::Partial(int32_t& written) {
    // Assigned before the throw, so that the dispatcher has an output to report beside the error.
    written = 42;
    throw ETestError("failed after writing");
}

int32_t TTestService::Wait(int32_t ms) {
    // Moves the manual clock instead of sleeping: to code that reads this clock the call lasted
    // ms, while the test loses no time.
    Clock.Advance(ms);
    return ms;
}

void DispatchTestService(TTestService& impl, const std::string& methodName, const TJsonNode& params,
                         TJsonNode& result) {
    if (SameText(methodName, "Mirror")) {
        TMirrorOutput out = impl.Mirror(readInput(params, ""));
        result["Result"] = WriteTestRecord(out.Result);
        // The echo's members are put beside Result in the same object. The suffix "Out" marks them
        // as output, and the client reads them back with it.
        TJsonNode echo = writeInput(out.Echo, "Out");
        for (auto& [name, value] : echo.items()) result[name] = value;
    } else if (SameText(methodName, "Ping")) {
        impl.Ping();
    } else if (SameText(methodName, "Fail")) {
        impl.Fail(S::Read_String(S::FindChildNode(params, "Message")));
    } else if (SameText(methodName, "WhoAmI")) {
        result["Result"] = S::Write_String(impl.WhoAmI(S::Read_Boolean(&S::FindChildNodeException(params, "Meet"))));
    } else if (SameText(methodName, "Partial")) {
        // Declared outside the try block, so that both the normal and the failing path can read
        // it.
        int32_t written = 0;
        try {
            impl.Partial(written);
        } catch (...) {
            result["Written"] = S::Write_Integer(written);  // what a handler wrote before it raised
            // Passes the same exception on, so the caller of the dispatcher still sees the call as
            // failed, with Written already in the result.
            throw;
        }
        result["Written"] = S::Write_Integer(written);
    } else if (SameText(methodName, "Wait")) {
        result["Result"] = S::Write_Integer(impl.Wait(S::Read_Integer(&S::FindChildNodeException(params, "Ms"))));
    } else {
        TJSonWebServiceServerProxy::MethodNotFound(methodName);
    }
}

void TTestServiceServerProxy::DispatchMethod(const std::string& methodName, const TJsonNode& params,
                                             TJsonNode& result) {
    // The cast isn't checked at run time: this proxy may only be given a TTestService as its
    // implementation.
    DispatchTestService(static_cast<TTestService&>(GetImplementedInstance()), methodName, params, result);
}

TMirrorOutput TTestServiceClient::Mirror(const TMirrorInput& in) {
    TJsonNode reply = ExecuteMethod("Mirror", writeInput(in, ""));
    TMirrorOutput out;
    out.Result = ReadTestRecord(FindChildNode(reply, "Result"));
    // Reads the suffixed members with the code that reads requests, so a missing required one,
    // such as "CountOut", raises here too.
    out.Echo = readInput(reply, "Out");
    return out;
}

void TTestServiceClient::Ping() { ExecuteMethod("Ping", TJsonNode::object()); }

void TTestServiceClient::Fail(const std::string& message) {
    ExecuteMethod("Fail", {{"Message", Write_String(message)}});
}

std::string TTestServiceClient::WhoAmI(bool meet) {
    TJsonNode reply = ExecuteMethod("WhoAmI", {{"Meet", Write_Boolean(meet)}});
    return Read_String(FindChildNode(reply, "Result"));
}

void TTestServiceClient::Partial(int32_t& written) {
    TJsonNode reply = ExecuteMethod("Partial", TJsonNode::object());
    // Assigned only after ExecuteMethod has returned; if that call raises, the caller's variable
    // keeps its old value.
    written = Read_Integer(&FindChildNodeException(reply, "Written"));
}

}  // namespace nc::test
