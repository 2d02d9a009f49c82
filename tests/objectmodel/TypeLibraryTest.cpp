// The compiled type library: its size, the rows that are easy to copy wrongly, and every class of
// the model answering through IDispatch exactly the rows of its interface and that interface's
// bases, with QueryInterface for each base and for nothing else of the library.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "objectmodel/MeasureValues.h"
#include "tests/objectmodel/ModelFakes.h"

namespace nc {
namespace {

// Only the interface's own rows are searched, not those of its bases, so an inherited member has
// to be asked for on the interface that declares it. The kind is part of the search because a
// readable and writable property has two rows with one name, as Server does. The result is null
// when the interface or the row is not found, and the tests dereference it directly, so the names
// they pass must exist.
const TTypeLibMember* member(std::string_view interface, std::string_view name, uint16_t kind) {
    const TTypeLibInterface* i = NCObjectsLib().FindInterface(interface);
    if (!i) return nullptr;
    for (const TTypeLibMember& m : i->Members)
        if (name == m.Name && m.Kind == kind) return &m;
    return nullptr;
}

// The pointer difference is a row number because member() returns an address inside the same
// contiguous Members array. Both the interface and the row must exist.
size_t indexOf(std::string_view interface, std::string_view name, uint16_t kind) {
    const TTypeLibInterface* i = NCObjectsLib().FindInterface(interface);
    return size_t(member(interface, name, kind) - i->Members.data());
}

// Lists the rows of the outermost base first and the interface's own rows last. The tests below
// index the type information's functions with the same numbers, so this order matters and not just
// the set of rows.
std::vector<const TTypeLibMember*> rowsWithBases(const TTypeLibInterface& i) {
    std::vector<const TTypeLibMember*> rows;
    if (i.Base) rows = rowsWithBases(*i.Base);
    for (const TTypeLibMember& m : i.Members) rows.push_back(&m);
    return rows;
}

TEST(TypeLibrary, HoldsItsInterfacesCoclassAndEnumerations) {
    const TTypeLibrary& lib = NCObjectsLib();
    EXPECT_STREQ(lib.Name, "NCObjectsLib");
    EXPECT_STREQ(lib.HelpString, "NCObjectsLib Library");
    EXPECT_EQ(GUIDToString(lib.LibId), "{9E885C3D-AE93-4762-AC31-A2A21DDC9354}");
    EXPECT_EQ(lib.MajorVersion, 1);
    EXPECT_EQ(lib.MinorVersion, 0);
    EXPECT_EQ(lib.Lcid, 1033u);
    ASSERT_EQ(lib.Coclasses.size(), 1u);
    EXPECT_STREQ(lib.Coclasses[0].Name, "NidoraCoreObject");
    EXPECT_EQ(GUIDToString(lib.Coclasses[0].Clsid), "{C4B2F02F-881D-4D68-931A-49BF3756E9F4}");
    EXPECT_STREQ(lib.Coclasses[0].DefaultInterface, "INidoraCore");
    EXPECT_EQ(lib.Interfaces.size(), 54u);
    EXPECT_EQ(lib.Enums.size(), 8u);
    // Each interface contributes only the rows it declares itself, so an inherited row is counted
    // once, at its base. The three totals below add up to 274 rows.
    std::map<uint16_t, int> kinds;
    for (const TTypeLibInterface* i : lib.Interfaces)
        for (const TTypeLibMember& m : i->Members) ++kinds[m.Kind];
    EXPECT_EQ(kinds[DISPATCH_PROPERTYGET], 176);
    EXPECT_EQ(kinds[DISPATCH_PROPERTYPUT], 28);
    EXPECT_EQ(kinds[DISPATCH_METHOD], 70);
}

TEST(TypeLibrary, RowsThatAreEasyToMiscopy) {
    const uint16_t G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
    // Server (213) comes before AccessControlUsers (212).
    EXPECT_EQ(member("INidoraCore", "Server", G)->DispId, 213);
    EXPECT_EQ(member("INidoraCore", "Server", P)->DispId, 213);
    EXPECT_EQ(member("INidoraCore", "AccessControlUsers", G)->DispId, 212);
    // Compares positions in the table, not identifiers: the row with 213 has to stand before the
    // row with 212, so sorting the table by identifier would break this.
    EXPECT_LT(indexOf("INidoraCore", "Server", P), indexOf("INidoraCore", "AccessControlUsers", G));
    EXPECT_EQ(member("IEmail", "SendMessage", M)->DispId, 207);
    EXPECT_EQ(member("IEmail", "SendMessageWithSnapshot", M)->DispId, 201);
    EXPECT_EQ(member("ICurtainControllerEndpoint", "MoveUp", M)->DispId, 801);
    // The two collections differ on purpose in the expectations: _NewEnum is visible in IPlans and
    // hidden in IMacros, so the flag cannot be derived from the member's name.
    EXPECT_FALSE(member("IPlans", "_NewEnum", G)->Hidden);
    EXPECT_TRUE(member("IMacros", "_NewEnum", G)->Hidden);
    EXPECT_EQ(member("IMacros", "_NewEnum", G)->Type, VT_UNKNOWN);
    // Item exists in all the collections named here and in the next loop, but only the second
    // group carries the default collection element flag.
    for (const char* collection : {"IScenes", "IEndpointGroups", "IAccessControlUsers"})
        EXPECT_FALSE(member(collection, "Item", G)->DefaultCollElem) << collection;
    for (const char* collection : {"IEndpointsBase", "IMacros", "IPlans", "IPlanLabels", "IIRCodes", "IVariables"})
        EXPECT_TRUE(member(collection, "Item", G)->DefaultCollElem) << collection;
    EXPECT_STREQ(member("IAccessControlUsers", "Item", G)->Params[0].Name, "Item");
    const TTypeLibParam& date = member("ISystem", "SunriseTime", M)->Params[0];
    EXPECT_STREQ(date.Name, "Date");
    EXPECT_STREQ(date.TypeName, "DateTime");
    EXPECT_TRUE(date.Optional);
    const TTypeLibParam& file = member("ISystem", "OpenScript", M)->Params[0];
    EXPECT_TRUE(file.Out);
    EXPECT_EQ(file.Type, VT_BSTR);
    // A step calling Switch through the virtual table reaches the slot after IEndpoint's 22.
    EXPECT_EQ(NCObjectsLib().FindInterface("IEndpoint")->Members.size(), 22u);
    // IUnknown has three methods and IDispatch adds four, which fill slots 0 to 6, so IEndpoint's
    // 22 rows take slots 7 to 28. The first row of an interface derived from it then gets 7 + 22 =
    // 29, and the thermostat's Mode, one row further, gets 30. Adding a row to IEndpoint moves
    // every slot after it.
    EXPECT_EQ(member("IOnOffEndpoint", "Switch", M)->Slot, 7 + 22);
    EXPECT_EQ(member("IEndpoint", "ID", G)->Slot, 7);
    EXPECT_EQ(member("IThermostatEndpoint", "Mode", G)->Slot, 7 + 22 + 1);
}

// Two rules are checked over the interface together with its bases: one identifier has one name,
// and one identifier has at most one row of each kind. Server passes with its two rows, because
// (213, get) and (213, put) are different pairs with the same name. A derived interface that
// reused an identifier of its base for another member would fail the first rule.
TEST(TypeLibrary, NoDispatchIdentifierHasTwoNamesInAnInterfaceAndItsBases) {
    for (const TTypeLibInterface* i : NCObjectsLib().Interfaces) {
        std::map<DISPID, std::string> names;
        std::set<std::pair<DISPID, uint16_t>> rows;
        for (const TTypeLibMember* m : rowsWithBases(*i)) {
            // emplace leaves an existing entry alone, so the iterator leads to the name first seen
            // for this identifier, and the next line compares the current row with that one.
            auto [it, fresh] = names.emplace(m->DispId, m->Name);
            EXPECT_EQ(it->second, m->Name) << i->Name << " " << m->DispId;
            EXPECT_TRUE(rows.emplace(m->DispId, m->Kind).second) << i->Name << " " << m->Name;
        }
    }
}

TEST(TypeLibrary, EnumerationsCarryTheValuesScriptsPass) {
    // Looking up an absent name through operator[] yields 0. No value expected below is 0, so a
    // missing or misspelled enumeration value fails the test instead of passing unnoticed.
    std::map<std::string, std::map<std::string, int64_t>> enums;
    for (const TTypeLibEnum& e : NCObjectsLib().Enums)
        for (const TTypeLibEnumValue& v : e.Values) enums[e.Name][v.Name] = v.Value;
    EXPECT_EQ(enums["EndpointCapabilities"]["ecMeterCosPhi"], 268435456);
    EXPECT_EQ(enums["DeviceType"]["dtVirtual"], 100);
    EXPECT_EQ(enums["WeatherConditions"]["wcThunderstorm1"], 11);
    EXPECT_EQ(enums["ThermostatFanMode"]["tfmHigh"], 4);
    EXPECT_EQ(enums["ColorMoveMode"]["cmBackward"], 2);
    EXPECT_EQ(enums["EndpointType"].size(), 16u);
    // This is the constant the C++ code is compiled with, not a row of the library. The same
    // number selects TDoorLockEndpoint in the table further down.
    EXPECT_EQ(tlb::etDoorLock, 19);
}

// Objects of every class built so far, by the name the library gives the class.
class ClassesAnswerTheirRows : public test::ModelFakes {
protected:
    // The keys must be spelled as in the library's ImplementedBy, since the tests find the
    // interface of an object by that text.
    std::map<std::string, ComPtr<IDispatch>> objects() {
        auto core = std::make_shared<TModelCore>(nullptr, nullptr);
        std::map<std::string, ComPtr<IDispatch>> out;
        // The pointer kept in the map is what holds the object once the temporary it came from is
        // gone at the end of the statement.
        auto add = [&](const char* name, IDispatch* d) { out[name] = ComPtr<IDispatch>(d); };
        struct Kind {
            const char* Class;
            int32_t Type;
            uint32_t Caps;
        };
        // Type alone does not settle the class: type 1 gives TEndpoint without capabilities and
        // TOnOffEndpoint with capability 1. The masks are sums of bits, for example 3 = 1 + 2 for
        // the dimmer and 67 = 1 + 2 + 64 for the color dimmer.
        const Kind kinds[] = {{"TEndpoint", 1, 0},
                              {"TOnOffEndpoint", 1, 1},
                              {"TDimmerEndpoint", 2, 3},
                              {"TColorDimmerEndpoint", 7, 67},
                              {"TCurtainControllerEndpoint", 10, 16},
                              {"TIRTransceiverEndpoint", 8, 0},
                              {"TLightSensorEndpoint", 4, 0},
                              {"TTemperatureSensorEndpoint", 14, 0},
                              {"TThermostatEndpoint", 12, 0},
                              {"TDigitalInputEndpoint", 15, 0},
                              {"TAnalogInputEndpoint", 16, 0},
                              {"TAlarmControllerEndpoint", 18, 0},
                              {"TDoorLockEndpoint", 19, 0}};
        for (const Kind& k : kinds) {
            // The factory picks the class; the table only claims which one it should be. A wrong
            // choice shows up later, when the object's type information carries another
            // interface's identifier.
            ComPtr<IEndpoint> e = CreateEndpointObject(core, endpoint(5, "e", k.Type, k.Caps));
            add(k.Class, e.Get());
        }
        ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>();
        add("TNidoraCoreObject", root->AsDispatch());
        add("TEndpoints", root->Get_Endpoints().Get());
        add("TEndpointsBase", MakeCom<TEndpointsBase>(core, 3)->AsDispatch());
        add("TDevice", MakeCom<TDevice>(core, 1)->AsDispatch());
        add("TIRCodes", MakeCom<TIRCodes>(core, 5)->AsDispatch());
        add("TIRCode", MakeCom<TIRCode>(core, 5, DB_IRCode{1, "a", "b"})->AsDispatch());
        add("TTemperatureRW", MakeCom<TTemperatureRW>(core, [] { return 20.0; }, [](double) {})->AsDispatch());
        return out;
    }
};

TEST_F(ClassesAnswerTheirRows, NamesIdentifiersKindsCountsAndFlagsAsTheLibrarySays) {
    const TTypeLibrary& lib = NCObjectsLib();
    auto all = objects();
    std::set<std::string> covered;
    for (const TTypeLibInterface* i : lib.Interfaces) {
        auto found = all.find(i->ImplementedBy);
        if (found == all.end()) continue;
        covered.insert(i->ImplementedBy);
        SCOPED_TRACE(i->Name);
        IDispatch* obj = found->second.Get();
        std::vector<const TTypeLibMember*> rows = rowsWithBases(*i);
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(obj->GetTypeInfo(0, 0, info.Out()), S_OK);
        const TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        EXPECT_EQ(attr->guid, i->Iid);
        EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
        // Inherited rows count as well. This has to stop the test on a mismatch, because the loop
        // uses the row number as the function's index.
        ASSERT_EQ(attr->cFuncs, rows.size());
        for (uint32_t k = 0; k < rows.size(); ++k) {
            const TTypeLibMember& m = *rows[k];
            SCOPED_TRACE(m.Name);
            const FUNCDESC* d = nullptr;
            ASSERT_EQ(info->GetFuncDesc(k, &d), S_OK);
            EXPECT_EQ(d->memid, m.DispId);
            EXPECT_EQ(d->invkind, m.Kind);
            // A property put receives the new value as an argument that the row does not list
            // among its parameters, so a put without parameters of its own has a count of 1.
            EXPECT_EQ(d->cParams, int16_t(m.Params.size() + (m.Kind == DISPATCH_PROPERTYPUT ? 1 : 0)));
            int optional = 0;
            for (const TTypeLibParam& p : m.Params) optional += p.Optional;
            EXPECT_EQ(d->cParamsOpt, optional);
            EXPECT_EQ(bool(d->wFuncFlags & FUNCFLAG_FHIDDEN), m.Hidden);
            EXPECT_EQ(bool(d->wFuncFlags & FUNCFLAG_FDEFAULTCOLLELEM), m.DefaultCollElem);
            if (m.Kind != DISPATCH_PROPERTYPUT) {
                EXPECT_EQ(d->resultType, m.Type);
            }
            // Compares addresses: the description must lead to this very row of the library, not
            // to an equal one.
            ASSERT_EQ(d->info, &m);
            // The name finds the identifier; GetNames gives the name and the parameters' names.
            EXPECT_EQ(GetDispIdOfName(obj, WideString::FromUtf8(m.Name).View()), m.DispId);
            WideString names[8];
            uint32_t count = 0;
            ASSERT_EQ(info->GetNames(m.DispId, names, 8, &count), S_OK);
            // GetNames is asked by identifier alone, which a put may share with the property's
            // read, so the names are compared only for the other kinds.
            if (m.Kind != DISPATCH_PROPERTYPUT) {
                ASSERT_EQ(count, 1 + m.Params.size());
                EXPECT_EQ(names[0].ToUtf8(), m.Name);
                for (size_t p = 0; p < m.Params.size(); ++p) EXPECT_EQ(names[p + 1].ToUtf8(), m.Params[p].Name);
            }
            // Bound: a call with the wrong number of arguments is refused as such, not as unknown.
            // (A property read without parameters that gives an object hands extra arguments to the
            // object's default member instead.)
            if (m.Kind == DISPATCH_PROPERTYGET && m.Params.empty() && (m.Type == VT_DISPATCH || m.Type == VT_VARIANT))
                continue;
            Variant extra[9];
            // By the rules of IDispatch, the value of a put is passed as a named argument with
            // this identifier. Without it the call would not be a well-formed put, and the refusal
            // would prove nothing about the count.
            DISPID named = DISPID_PROPERTYPUT;
            bool isPut = m.Kind == DISPATCH_PROPERTYPUT;
            // One argument more than the member takes: a method with one parameter gets two, and a
            // put without parameters also gets two, its value and one extra.
            uint32_t tooMany = uint32_t(m.Params.size()) + (isPut ? 1 : 0) + 1;
            DISPPARAMS params{extra, isPut ? &named : nullptr, tooMany, isPut ? 1u : 0u};
            Variant result;
            EXPECT_EQ(obj->Invoke(m.DispId, IID_NULL, 0, m.Kind, &params, isPut ? nullptr : &result, nullptr, nullptr),
                      DISP_E_BADPARAMCOUNT);
        }
        // QueryInterface answers the interface and each base, and nothing else of the library.
        for (const TTypeLibInterface* other : lib.Interfaces) {
            void* p = nullptr;
            HRESULT hr = obj->QueryInterface(other->Iid, &p);
            EXPECT_EQ(hr == S_OK, i->Is(other->Iid)) << other->Name;
            // A successful QueryInterface hands out a reference that the caller owns. After a
            // refusal the pointer is still null and there is nothing to release.
            if (p) static_cast<IUnknown*>(p)->Release();
        }
        // One identity: IUnknown through any interface is the same pointer.
        void* u1 = nullptr;
        void* u2 = nullptr;
        obj->QueryInterface(IID_IUnknown, &u1);
        void* own = nullptr;
        obj->QueryInterface(i->Iid, &own);
        static_cast<IUnknown*>(own)->QueryInterface(IID_IUnknown, &u2);
        EXPECT_EQ(u1, u2);
        for (void* p : {u1, u2, own}) static_cast<IUnknown*>(p)->Release();
    }
    // Catches a key in objects() that no interface names as its class. The loop starts from the
    // interfaces, so such an object would otherwise be skipped without any check.
    EXPECT_EQ(covered.size(), all.size()) << "every class built so far implements an interface of the library";
}

// Every property read and method without arguments, called for real against the fakes: each is
// bound to a member that runs (a refusal of the fake's sample answer is still an answer).
TEST_F(ClassesAnswerTheirRows, EveryMemberRuns) {
    data().SetReply("GetEndpointValueInteger", result(1));
    // The temporary map lives until the loop ends, so the references to its entries stay valid
    // throughout.
    for (auto& [cls, obj] : objects()) {
        const TTypeLibInterface* i = nullptr;
        for (const TTypeLibInterface* x : NCObjectsLib().Interfaces)
            if (cls == x->ImplementedBy) i = x;
        ASSERT_TRUE(i) << cls;
        for (const TTypeLibMember* m : rowsWithBases(*i)) {
            // Puts and members with parameters need arguments this test has no values for, so they
            // are left to the row check above.
            if (m->Kind == DISPATCH_PROPERTYPUT || !m->Params.empty()) continue;
            if (cls == "TNidoraCoreObject" && m->Type == VT_DISPATCH && std::string_view(m->Name) != "Endpoints")
                continue;  // the children still to come answer "Not implemented"
            test::TLateCall r = test::get(obj.Get(), WideString::FromUtf8(m->Name).ToU16());
            EXPECT_EQ(r.Code, S_OK) << cls << "." << m->Name << ": " << r.Message;
            // A row typed as a variant may answer with whatever type the value has, so only the
            // other rows promise an exact result type.
            if (r.Code == S_OK && m->Type != VT_VARIANT) {
                EXPECT_EQ(r.Result.VType, m->Type) << cls << "." << m->Name;
            }
        }
    }
}

}  // namespace
}  // namespace nc
