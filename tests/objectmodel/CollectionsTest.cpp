// The collections and the root against the recording fakes: loading once, Item by key and by
// position, the searches by number, enumeration, refreshing, load failures, the server address,
// the class registry and the thread that owns the model.
#include <gtest/gtest.h>

#include <thread>

#include "model/generated/ServiceClients.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/platform/automation/ShowVariant.h"

namespace nc {
namespace {

using test::get;
using test::put;

// The collection pattern with a Refresh, as the collections that have one use it.
class TRefreshableEndpoints final : public TCollection<IEndpointsBase, IEndpoint> {
public:
    using TCollection::TCollection;
    // ItemByNumber needs only the getter to compare with and the message to raise when no item
    // matches, so a search by another number takes one more line like this.
    ComPtr<IEndpoint> ItemByEndpointID(int32_t id) override {
        return ItemByNumber(id, &IEndpoint::Get_EndpointID, "No such EndpointID");
    }
    // Makes the base class's refresh callable from a test. It drops the list without loading a new
    // one; the next use does that through LoadList.
    void Refresh() { RefreshItems(); }

protected:
    // Runs when the collection is first used and again after a Refresh. Every item gets the shared
    // core, not a link to this collection, so an item handed out earlier keeps working once the
    // list is dropped.
    std::vector<ComPtr<IEndpoint>> LoadList() override {
        std::vector<ComPtr<IEndpoint>> items;
        for (const DB_Endpoint& r : Core().DBServer().GetEndpoints()) items.push_back(CreateEndpointObject(CorePtr(), r));
        return items;
    }
    // The text that Item compares a string index with. Here it is the endpoint's ID.
    std::string ItemKey(IEndpoint& item) override { return item.Get_ID().ToUtf8(); }
};

// gtest builds a new fixture for each test, so each one starts with its own root whose children
// have not been read yet.
class Collections : public test::ModelFakes {
protected:
    ComPtr<TNidoraCoreObject> root_ = MakeCom<TNidoraCoreObject>();
    // The pointer is borrowed from root_, which keeps the object alive. Callers don't release it.
    IDispatch* rootDispatch() { return root_->AsDispatch(); }

    // Prepares the service's reply and fetches the collection, but loads nothing: the request goes
    // out at the first Count, Item or enumeration. The last ID, "42", consists of digits on
    // purpose, so tests can tell a key from a position.
    ComPtr<IDispatch> fiveEndpoints() {
        endpoints({endpoint(11, "a1"), endpoint(12, "a2"), endpoint(13, "a3"), endpoint(14, "a4"), endpoint(15, "42")});
        return test::dispatchOf(get(rootDispatch(), u"Endpoints"));
    }
    // Anything that isn't an object is shown in parentheses, so a wrong result turns up in the
    // compared text instead of being called as an object.
    static std::string idOf(const Variant& item) {
        if (item.VType != VT_DISPATCH) return "(" + ShowVariant(item) + ")";
        return get(item.VDispatch, u"ID").Result.Str().ToUtf8();
    }
    // Gives the item's ID or the error message as one text, which lets a table of cases list
    // successes and failures side by side.
    static std::string itemOf(const ComPtr<IDispatch>& collection, Variant index) {
        test::TLateCall r = get(collection, u"Item", {std::move(index)});
        return r.Code == S_OK ? idOf(r.Result) : r.Message;
    }
    // What an enumerator hands out, n at a time: the items' IDs and the result of each Next.
    static std::string next(IEnumVARIANT* e, uint32_t n) {
        // Example: asked for 3 with only a4 and 42 left, this gives "a4 42 S_FALSE/2". The
        // starting count of 99 is more than any test here asks for, so a count that Next did not
        // write can't pass for a real one.
        std::vector<Variant> items(n);
        uint32_t fetched = 99;
        HRESULT hr = e->Next(n, items.data(), &fetched);
        std::string out;
        for (uint32_t i = 0; i < fetched; ++i) out += idOf(items[i]) + " ";
        return out + (hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "FAILED") + "/" + std::to_string(fetched);
    }
};

TEST_F(Collections, AnEmptyCollectionCountsNothingAndEnumeratesNothing) {
    endpoints({});
    ComPtr<IDispatch> all = test::dispatchOf(get(rootDispatch(), u"Endpoints"));
    ASSERT_TRUE(all);
    EXPECT_EQ(ShowVariant(get(all, u"Count").Result), "I4:0");
    // Positions start at 1, so in an empty collection even the first one is out of bounds.
    EXPECT_EQ(itemOf(all, Variant::Int32(1)), "Index out of bounds");
    ComPtr<IEnumVARIANT> e = GetEnumVariant(all.Get());
    ASSERT_TRUE(e);
    EXPECT_EQ(next(e.Get(), 1), "S_FALSE/0");
}

TEST_F(Collections, ItemTakesATrimmedKeyInAnyCaseOrAPosition) {
    ComPtr<IDispatch> all = fiveEndpoints();
    // The type of the index decides: text is a key, trimmed and compared without regard to case,
    // and a number is a position from 1 to 5. Text "42" finds the item with that ID and text "1"
    // finds nothing, while the number 1 gives a1.
    const std::pair<Variant, const char*> cases[] = {
        {Variant(u" A2 "), "a2"},
        {Variant(u"a5"), "No such ID"},
        {Variant(u""), "No such ID"},
        {Variant(u"   "), "No such ID"},
        {Variant(u"42"), "42"},  // digits are a key, never a position
        {Variant(u"1"), "No such ID"},
        {Variant::Int32(1), "a1"},
        {Variant::Int32(0), "Index out of bounds"},
        {Variant::Int32(5), "42"},
        {Variant::Int32(6), "Index out of bounds"},
        {Variant::Double(2.0), "a2"},
    };
    for (const auto& [index, expected] : cases) EXPECT_EQ(itemOf(all, index), expected) << ShowVariant(index);
    // The default member is Item.
    test::TLateCall byDefault = test::lateCall(all.Get(), u"Item", DISPATCH_PROPERTYGET, {Variant(u"a3")});
    Variant viaValue;
    Variant arg(u"a3");
    // One positional argument and no named ones. DISPID_VALUE asks for the object's default
    // member, and the same item pointer must come back as from calling Item by name.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    ASSERT_EQ(all->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &viaValue, nullptr, nullptr), S_OK);
    EXPECT_EQ(viaValue.VDispatch, byDefault.Result.VDispatch);

    EXPECT_EQ(idOf(get(all, u"ItemByEndpointID", {Variant::Int32(14)}).Result), "a4");
    EXPECT_EQ(get(all, u"ItemByEndpointID", {Variant::Int32(99)}).Message, "No such EndpointID");
    // One request serves all the lookups above, including those that found nothing: a failed
    // search doesn't load the list again.
    EXPECT_EQ(callsOf(data(), "GetEndpoints").size(), 1u) << "loaded once";
}

TEST_F(Collections, TheRootKeepsOneEndpointsCollectionThatLoadsOnce) {
    ComPtr<IDispatch> first = fiveEndpoints();
    ComPtr<IDispatch> second = test::dispatchOf(get(rootDispatch(), u"Endpoints"));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(data().Calls().empty()) << "nothing loads before it is used";
    get(first, u"Count");
    get(second, u"Item", {Variant::Int32(2)});
    // Count went through one pointer and Item through the other. As both lead to the same
    // collection, the list loaded for the first call serves the second.
    EXPECT_EQ(callsOf(data(), "GetEndpoints").size(), 1u);
}

TEST_F(Collections, TheCollectionsOwnEnumeratorHasOnePosition) {
    ComPtr<IDispatch> all = fiveEndpoints();
    // Asking the collection itself for IEnumVARIANT gives an enumerator that is part of the
    // collection, with a single position for everyone who asks. GetEnumVariant, used in the next
    // test, gives each caller a position of its own.
    ComPtr<IEnumVARIANT> own = all.As<IEnumVARIANT>();
    ASSERT_TRUE(own);
    EXPECT_EQ(next(own.Get(), 3), "a1 a2 a3 S_OK/3");
    // Only two items are left of the three asked for. They are still handed out, and S_FALSE says
    // the request was not met in full.
    EXPECT_EQ(next(own.Get(), 3), "a4 42 S_FALSE/2");
    EXPECT_EQ(own->Reset(), S_OK);
    EXPECT_EQ(own->Skip(10), S_FALSE);
    EXPECT_EQ(next(own.Get(), 1), "S_FALSE/0") << "Skip past the end leaves the position at the end";
    own->Reset();
    // Puts the position in front of a3, which is where the clone must start.
    own->Skip(2);
    // A clone starts where the original stands and moves on its own.
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(own->Clone(clone.Out()), S_OK);
    ASSERT_TRUE(clone);
    EXPECT_EQ(next(clone.Get(), 2), "a3 a4 S_OK/2");
    EXPECT_EQ(next(own.Get(), 1), "a3 S_OK/1");
    // The same object through QueryInterface again: the same position.
    ComPtr<IEnumVARIANT> again = all.As<IEnumVARIANT>();
    // The original took a3 after the clone was made, so the shared position stands at a4. The two
    // items the clone read did not move it.
    EXPECT_EQ(next(again.Get(), 1), "a4 S_OK/1");
}

TEST_F(Collections, NestedEnumerationsOfOneCollectionVisitEveryPair) {
    ComPtr<IDispatch> all = fiveEndpoints();
    int pairs = 0;
    std::string firsts;
    // Every call makes an enumerator with a position of its own. With a shared one, the inner loop
    // would run to the end of the list and the outer loop would stop after its first item. Here
    // each of the 5 outer items meets all 5 inner ones, 25 pairs.
    ComPtr<IEnumVARIANT> outer = GetEnumVariant(all.Get());
    Variant a;
    // COM allows a null count pointer only when a single item is requested. The result code alone
    // then tells whether there was one.
    while (outer->Next(1, &a, nullptr) == S_OK) {
        firsts += idOf(a) + " ";
        ComPtr<IEnumVARIANT> inner = GetEnumVariant(all.Get());
        Variant b;
        while (inner->Next(1, &b, nullptr) == S_OK) ++pairs;
    }
    EXPECT_EQ(pairs, 25);
    EXPECT_EQ(firsts, "a1 a2 a3 a4 42 ");
    // An enumerator's clone copies its position.
    ComPtr<IEnumVARIANT> e = GetEnumVariant(all.Get());
    e->Skip(4);
    ComPtr<IEnumVARIANT> c;
    ASSERT_EQ(e->Clone(c.Out()), S_OK);
    // The clone starts at the fifth item, so a request for two yields one. The original then still
    // returns 42, since the clone's step did not move it.
    EXPECT_EQ(next(c.Get(), 2), "42 S_FALSE/1");
    EXPECT_EQ(next(e.Get(), 1), "42 S_OK/1");
}

TEST_F(Collections, RefreshLoadsAnewAndItemsHandedOutStayUsable) {
    endpoints({endpoint(11, "a1"), endpoint(12, "a2")});
    // The root doesn't hand out this test's collection class, so it is built directly on a core of
    // its own.
    auto core = std::make_shared<TModelCore>(nullptr, nullptr);
    ComPtr<TRefreshableEndpoints> c = MakeCom<TRefreshableEndpoints>(core);
    IDispatch* coll = c->AsDispatch();
    Variant old = get(coll, u"Item", {Variant::Int32(1)}).Result;
    // Taken before the Refresh, while the list has two items, to be read to its end after the list
    // has been replaced.
    ComPtr<IEnumVARIANT> running = GetEnumVariant(coll);
    // The reply with three endpoints is set only after this call. Count can therefore answer 3
    // only if Refresh merely drops the list and the load waits for the next use.
    c->Refresh();
    EXPECT_FALSE(c->Loaded());
    endpoints({endpoint(11, "a1"), endpoint(12, "a2"), endpoint(13, "a3")});
    EXPECT_EQ(ShowVariant(get(coll, u"Count").Result), "I4:3");
    EXPECT_EQ(callsOf(data(), "GetEndpoints").size(), 2u);
    Variant fresh = get(coll, u"Item", {Variant::Int32(1)}).Result;
    EXPECT_NE(fresh.VDispatch, old.VDispatch) << "new item objects";
    EXPECT_EQ(idOf(old), "a1");
    // The old item is no longer in the collection but can still send commands, because it holds
    // the core it was made with.
    control().SetReply("SwitchEndpoint", result(true));
    EXPECT_EQ(ShowVariant(get(old.VDispatch, u"Switch", {true}).Result), "BOOL:True");
    // Five are asked for and two come back: a3 arrived with the second load and isn't part of the
    // list this enumeration began with.
    EXPECT_EQ(next(running.Get(), 5), "a1 a2 S_FALSE/2") << "an enumeration keeps the list it began with";
}

TEST_F(Collections, FilterByGroupMakesANewCollectionOnEveryCall) {
    DB_Group kitchen{};
    kitchen.GroupID = 3;
    kitchen.Description = "Kitchen";
    DB_Group hall{};
    hall.GroupID = 4;
    hall.Description = "Hall";
    // Hall comes before Kitchen in the reply, so the filter has to match the description and can't
    // get by with the first group. The two calls below spell the name in different cases and must
    // reach the same group.
    data().SetReply("GetGroups", result(Write_DB_GroupArray({hall, kitchen})));
    data().SetReply("GetEndpointsInGroup", result(Write_DB_EndpointArray({endpoint(21, "k1")})));
    ComPtr<IDispatch> all = test::dispatchOf(get(rootDispatch(), u"Endpoints"));
    ComPtr<IDispatch> a = test::dispatchOf(get(all, u"FilterByGroup", {u"kitchen"}));
    ComPtr<IDispatch> b = test::dispatchOf(get(all, u"FilterByGroup", {u"KITCHEN"}));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(itemOf(a, Variant::Int32(1)), "k1");
    EXPECT_EQ(itemOf(b, u"K1"), "k1");
    auto loads = callsOf(data(), "GetEndpointsInGroup");
    ASSERT_EQ(loads.size(), 2u) << "each loads its own list";
    // The name has been resolved to the group's number, 3, before the request for its endpoints
    // goes out.
    EXPECT_EQ(JsonWrite(loads[0].Inputs), R"({"GroupID":3})");
    // Filtering asks the service directly and doesn't load the unfiltered collection it was called
    // on.
    EXPECT_TRUE(callsOf(data(), "GetEndpoints").empty());
    void* p = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IEndpointsBase, &p), S_OK);
    // A successful QueryInterface adds a reference, and a raw pointer doesn't give it back by
    // itself.
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(a->QueryInterface(IID_IEndpoints, &p), E_NOINTERFACE) << "a group's endpoints cannot be filtered";
    EXPECT_EQ(get(all, u"FilterByGroup", {u"Garage"}).Message, "Could not find a group named \"Garage\"");
}

TEST_F(Collections, AFailedLoadLeavesTheCollectionUnloadedAndReportsAnOleError) {
    ComPtr<IDispatch> all = fiveEndpoints();
    // The service fails the call: its message, as an OLE error.
    data().SetFailure("GetEndpoints", "database is locked");
    test::TLateCall failed = get(all, u"Count");
    // Late-bound calls report failure in two layers: Invoke returns DISP_E_EXCEPTION, and the
    // error's own code and message travel in the exception information, read here as ErrorCode and
    // Message.
    EXPECT_EQ(failed.Code, DISP_E_EXCEPTION);
    EXPECT_EQ(uint32_t(failed.ErrorCode), 0x80001000u);
    EXPECT_NE(failed.Message.find("database is locked"), std::string::npos) << failed.Message;
    // The service cannot be reached: the proxy's message, as an OLE error.
    uint16_t port = this->port();
    server_.Stop();
    failed = get(all, u"Item", {Variant::Int32(1)});
    EXPECT_EQ(uint32_t(failed.ErrorCode), 0x80001000u);
    EXPECT_NE(failed.Message.find("GetEndpoints"), std::string::npos) << failed.Message;
    // Back again: the next call loads.
    server_.Start("127.0.0.1", port, "", "/");
    data().Clear();
    endpoints({endpoint(11, "a1")});
    // One item, not an error and not an earlier list: neither failed attempt left anything behind,
    // so this call made a request of its own.
    EXPECT_EQ(ShowVariant(get(all, u"Count").Result), "I4:1");

    // Infra-red codes pass the failure on as it came.
    data().SetFailure("GetEndpointIRCodes", "no codes");
    ComPtr<IEndpoint> ir = CreateEndpointObject(std::make_shared<TModelCore>(nullptr, nullptr), endpoint(8, "ir", 8, 0));
    ComPtr<IDispatch> codes = test::dispatchOf(get(ir.Get(), u"IRCodes"));
    failed = get(codes, u"Count");
    // Here the code is not the 0x80001000 seen above, because this collection doesn't turn the
    // failure into an OLE error.
    EXPECT_EQ(failed.ErrorCode, E_UNEXPECTED);
    EXPECT_NE(failed.Message.find("no codes"), std::string::npos) << failed.Message;
}

TEST_F(Collections, TheRootAnswersItsOwnMembers) {
    EXPECT_EQ(ShowVariant(get(rootDispatch(), u"ProductVersion").Result), "BSTR:1.4.1");
    EXPECT_EQ(ShowVariant(get(rootDispatch(), u"Server").Result), "BSTR:127.0.0.1");
    // Each child is made on its first read and is the same object ever after; none asks the server.
    for (const char16_t* name : {u"Endpoints", u"Macros", u"System", u"Debug", u"Plans", u"Variables", u"Scenes",
                                 u"EndpointGroups", u"AccessControlUsers", u"Network", u"Weather"}) {
        ComPtr<IDispatch> first = test::dispatchOf(get(rootDispatch(), name));
        ASSERT_TRUE(first) << WideString(name).ToUtf8();
        EXPECT_EQ(first, test::dispatchOf(get(rootDispatch(), name))) << WideString(name).ToUtf8();
    }
    // Reading the children twice has sent no request to the data service. Making a collection and
    // loading it are separate steps.
    EXPECT_TRUE(data().Calls().empty());
    // A root made for CreateOleObject has no write procedure at all.
    EXPECT_FALSE(root_->Core().WriteProc());
    EXPECT_EQ(root_->Core().WriteProc2(), nullptr);
}

TEST_F(Collections, WritingServerPointsTheNextCommandAtTheNewHost) {
    // Called for the reply it prepares; its result isn't needed, since the root returns the same
    // collection again two lines below.
    fiveEndpoints();
    control().SetReply("SwitchEndpoint", result(true));
    ComPtr<IDispatch> all = test::dispatchOf(get(rootDispatch(), u"Endpoints"));
    Variant light = get(all, u"Item", {u"a1"}).Result;
    EXPECT_EQ(ShowVariant(get(light.VDispatch, u"Switch", {true}).Result), "BOOL:True");
    EXPECT_EQ(root_->ControlServer().URL(), "http://127.0.0.1:" + std::to_string(port()) + "/json/ControlService");

    ASSERT_EQ(put(rootDispatch(), u"Server", Variant(u"[::1]")).Code, S_OK);
    EXPECT_EQ(ShowVariant(get(rootDispatch(), u"Server").Result), "BSTR:[::1]");
    // Writing the name rebuilds the URLs of both proxies. The fake server's port gives way to
    // 8001, and an IPv6 address keeps its brackets, without which its colons would run into the
    // port.
    EXPECT_EQ(root_->ControlServer().URL(), "http://[::1]:8001/json/ControlService");
    EXPECT_EQ(root_->DBServer().URL(), "http://[::1]:8001/json/DBService");
    // What was loaded stays.
    EXPECT_EQ(ShowVariant(get(all, u"Count").Result), "I4:5");

    // The name becomes the host part of a URL, so anything that would end or change that part is
    // refused: a port, a path, a query, an "@" that would make the text before it user
    // information, or a line break. The name with a NUL in it is given its length, 8, because a
    // plain literal would stop at the NUL.
    const std::string refused[] = {"", "a b", "host:8080", "x/y", "evil.example/?", "[::1", "[zz]", "-bad", "dots..here",
                                   "127.0.0.1@other", "h\r\nX-Header: 1", std::string("[::1\0/x]", 8), "[fe80::1%eth0]"};
    for (const std::string& name : refused) {
        test::TLateCall r = put(rootDispatch(), u"Server", Variant::FromUtf8(name));
        // (A message ends at a NUL, as every C text does.)
        EXPECT_EQ(r.Message, std::string(("Invalid server name \"" + name + "\"").c_str()));
        EXPECT_EQ(uint32_t(r.ErrorCode), 0x80001000u);
    }
    EXPECT_EQ(GetDBServerHost(), "[::1]") << "a refused name changes nothing";
    for (const char* name : {"localhost", "192.168.1.10", "my-host.example", "[fe80::1]"})
        EXPECT_EQ(put(rootDispatch(), u"Server", Variant::FromUtf8(name)).Code, S_OK) << name;
}

TEST_F(Collections, ASetupUtilityMayNotChangeTheServer) {
    root_->SetInDesigner(true);
    NCDataService_ClientProxy* before = &root_->DBServer();
    test::TLateCall r = put(rootDispatch(), u"Server", Variant(u"10.0.0.9"));
    EXPECT_EQ(r.Message, "The server cannot be changed from within the setup utility");
    EXPECT_EQ(uint32_t(r.ErrorCode), 0x80001000u);
    EXPECT_EQ(GetDBServerHost(), "127.0.0.1");
    // Comparing addresses shows that the refused write did not replace the proxy, so references to
    // it stay valid.
    EXPECT_EQ(&root_->DBServer(), before) << "the proxies stay as they were";
}

TEST_F(Collections, OnlyTheThreadThatMadeTheModelMayCallIt) {
    ComPtr<IDispatch> all = fiveEndpoints();
    ComPtr<IEnumVARIANT> e = GetEnumVariant(all.Get());
    // Both start as S_OK, so a call that was never made can't be mistaken for one that was
    // refused.
    HRESULT count = S_OK, next = S_OK;
    std::string proxy;
    std::thread([&] {
        Variant r;
        DISPID id = GetDispIdOfName(all.Get(), u"Count");
        DISPPARAMS none;
        count = all->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
        Variant item;
        next = e->Next(1, &item, nullptr);
        // DBServer returns a reference and has no result code to carry the refusal. It throws
        // instead, and errorOf turns the exception into its message.
        proxy = test::errorOf([&] { root_->DBServer(); });
    }).join();
    // The join above has ended the thread, so its results can be read here without a lock.
    EXPECT_EQ(count, RPC_E_WRONG_THREAD);
    EXPECT_EQ(next, RPC_E_WRONG_THREAD);
    EXPECT_EQ(proxy, "The application called an interface that was marshalled for a different thread.");
    EXPECT_EQ(ShowVariant(get(all, u"Count").Result), "I4:5") << "its own thread still may";
}

TEST(ClassRegistry, CreateOleObjectMakesARootByNameOrClassID) {
    TComServer server;
    RegisterNidoraCoreClass(server);
    EXPECT_EQ(server.ServerName(), "NidoraCore");
    // Class names and class IDs are both matched without regard to case.
    for (const char16_t* name : {u"NidoraCore.NidoraCoreObject", u"nidoracore.nidoracoreobject",
                                 u"{C4B2F02F-881D-4D68-931A-49BF3756E9F4}", u"{c4b2f02f-881d-4d68-931a-49bf3756e9f4}"}) {
        ComPtr<IDispatch> root = server.CreateObject(name);
        ASSERT_TRUE(root);
        EXPECT_TRUE(root.As<INidoraCore>()) << WideString(name).ToUtf8();
    }
    // Both temporary pointers live until the comparison is done. The two roots therefore exist at
    // the same time, and the second can't end up at the address of a freed first one.
    EXPECT_NE(server.CreateObject(u"NidoraCore.NidoraCoreObject").Get(),
              server.CreateObject(u"NidoraCore.NidoraCoreObject").Get()) << "one new root per call";
    EXPECT_EQ(test::errorOf([&] { server.CreateObject(u"NidoraCore.Nothing"); }), "Invalid class string");
    // Without its braces the text isn't taken as a class ID, and no class is registered under it
    // as a name.
    EXPECT_EQ(test::errorOf([&] { server.CreateObject(u"C4B2F02F-881D-4D68-931A-49BF3756E9F4"); }),
              "Invalid class string");
    // The class is known but has no running object to return. For a class that isn't registered
    // here, the lookup already fails at the name, with the other message.
    EXPECT_EQ(test::errorOf([&] { server.GetActiveObject(u"NidoraCore.NidoraCoreObject"); }),
              "Operation unavailable");
    EXPECT_EQ(test::errorOf([&] { server.GetActiveObject(u"Word.Application"); }), "Invalid class string");
}

}  // namespace
}  // namespace nc
