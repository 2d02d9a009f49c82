// Dual interfaces over table-driven dispatch, a small type library as tables, and the in-process
// class registry: QueryInterface for an interface's bases with one identity, parameter names from
// the type information, enumerators handed out as Unknown, a parameterless property read with
// arguments reaching its object's default member, GUID texts, and CreateOleObject's look-up.
#include <gtest/gtest.h>

#include "platform/automation/AutomationErrors.h"
#include "platform/automation/ComServer.h"
#include "platform/automation/DualObject.h"

namespace nc {
namespace {

constexpr GUID IID_IShape{0x6A1B2C3D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID IID_ISquare{0x6A1B2C3D, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
// No interface class claims this one, which makes it the negative case for QueryInterface and
// Implements. It also fills in wherever a table just needs some GUID.
constexpr GUID IID_IOther{0x6A1B2C3D, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

// Base and IID link the interfaces into a chain, from ISquare to IShape to IDispatch. The
// protected, non-virtual destructor stops callers from deleting through an interface pointer;
// lifetime goes through Release.
class IShape : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr const GUID& IID = IID_IShape;
    virtual WideString Get_Name() = 0;
    virtual int32_t Scale(int32_t By, int32_t Plus) = 0;
    static const TDispatchTable& DispTable();

protected:
    ~IShape() = default;
};

class ISquare : public IShape {
public:
    using Base = IShape;
    static constexpr const GUID& IID = IID_ISquare;
    virtual ComPtr<IDispatch> Get_Inner() = 0;
    virtual ComPtr<IUnknown> Get_NewEnum() = 0;
    static const TDispatchTable& DispTable();

protected:
    ~ISquare() = default;
};

// The handlers bridge late binding to the vtable: DualTarget finds the interface behind the
// dispatch object, and the virtual call does the work. Asking only for IShape here lets ISquare's
// table reuse this handler and hScale.
void hName(TDispatchObject& self, TDispCall& call) { dispbind::SetResult(call.Result(), DualTarget<IShape>(self).Get_Name()); }
void hScale(TDispatchObject& self, TDispCall& call) {
    // Indexes are in source order. An omitted Plus reads as 0, so Scale with only 3 gives 4 * 3 +
    // 0 = 12.
    dispbind::SetResult(call.Result(), DualTarget<IShape>(self).Scale(call.Int32(0), call.Int32(1)));
}
void hInner(TDispatchObject& self, TDispCall& call) {
    dispbind::SetResult(call.Result(), DualTarget<ISquare>(self).Get_Inner());
}
void hNewEnum(TDispatchObject& self, TDispCall& call) {
    // The pointer is typed IUnknown, so the result is VT_UNKNOWN and not VT_DISPATCH, matching the
    // type declared in the tables.
    dispbind::SetResult(call.Result(), DualTarget<ISquare>(self).Get_NewEnum());
}

// The last flag marks a parameter as optional. It has to agree with the counts in the dispatch
// entries for Scale, which say two parameters, one of them optional.
const TTypeLibParam kScaleParams[] = {{"By", "Integer", VT_I4, false, false}, {"Plus", "Integer", VT_I4, false, true}};
// The closing number of each row is the vtable slot. IUnknown and IDispatch take slots 0 to 6, so
// the first member of IShape sits in 7, and the rows must follow the order of the virtual
// declarations.
const TTypeLibMember kShapeMembers[] = {
    {1, "Name", DISPATCH_PROPERTYGET, "string", VT_BSTR, {}, false, false, 7},
    {2, "Scale", DISPATCH_METHOD, "Integer", VT_I4, kScaleParams, false, false, 8},
};
// Only the members that ISquare adds, with slots continuing from 9 after IShape's two. The id -4
// is DISPID_NEWENUM, and the true flag in that row marks it hidden.
const TTypeLibMember kSquareMembers[] = {
    {3, "Inner", DISPATCH_PROPERTYGET, "IShape", VT_DISPATCH, {}, false, false, 9},
    {-4, "_NewEnum", DISPATCH_PROPERTYGET, "IUnknown", VT_UNKNOWN, {}, true, false, 10},
};
// Descriptions and dispatch tables refer to each other: this holds the address of the DispTable
// function, and the table's options hold the address of kShape. Storing the function and not its
// result lets the table be built on first use.
const TTypeLibInterface kShape{"IShape", IID_IShape, "IDispatch", nullptr, kShapeMembers, "TShape", &IShape::DispTable};
const TTypeLibInterface kSquare{"ISquare", IID_ISquare, "IShape", &kShape, kSquareMembers, "TSquare",
                                &ISquare::DispTable};

const TDispatchTable& IShape::DispTable() {
    static const TDispatchTable t(IID_IShape,
                                  {{"Name", 1, DISPATCH_PROPERTYGET, 0, 0, VT_BSTR, 0, &hName, &kShapeMembers[0]},
                                   {"Scale", 2, DISPATCH_METHOD, 2, 1, VT_I4, 0, &hScale, &kShapeMembers[1]}},
                                  TDispTableOptions{{}, E_UNEXPECTED, false, &kShape});
    return t;
}

// Repeats IShape's entries ahead of its own, so one table answers for all four members. Each entry
// points at its type library row, and the ids, kinds and result types of the two must match.
// _NewEnum ends up at position 3, which the type information test counts on.
const TDispatchTable& ISquare::DispTable() {
    static const TDispatchTable t(IID_ISquare,
                                  {{"Name", 1, DISPATCH_PROPERTYGET, 0, 0, VT_BSTR, 0, &hName, &kShapeMembers[0]},
                                   {"Scale", 2, DISPATCH_METHOD, 2, 1, VT_I4, 0, &hScale, &kShapeMembers[1]},
                                   {"Inner", 3, DISPATCH_PROPERTYGET, 0, 0, VT_DISPATCH, 0, &hInner, &kSquareMembers[0]},
                                   {"_NewEnum", -4, DISPATCH_PROPERTYGET, 0, 0, VT_UNKNOWN, dmHidden, &hNewEnum,
                                    &kSquareMembers[1]}},
                                  TDispTableOptions{{}, E_UNEXPECTED, false, &kSquare});
    return t;
}

// An enumerator with nothing in it that offers no IDispatch. It can only be handed out as
// IUnknown, which is the case that Get_NewEnum needs.
class TEmptyEnum final : public TComObject, public IEnumVARIANT {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) noexcept override {
        *out = iid == IID_IUnknown || iid == IID_IEnumVARIANT ? static_cast<IEnumVARIANT*>(this) : nullptr;
        // A refused interface must leave null in *out, set just above, and a granted one must
        // carry a reference of its own, which the caller releases.
        if (!*out) return E_NOINTERFACE;
        ComAddRef();
        return S_OK;
    }
    uint32_t AddRef() noexcept override { return ComAddRef(); }
    uint32_t Release() noexcept override { return ComRelease(); }
    // Reports zero fetched, tolerating a null count pointer, so a loop over it ends at once.
    HRESULT Next(uint32_t, Variant*, uint32_t* fetched) noexcept override {
        if (fetched) *fetched = 0;
        return S_FALSE;
    }
    HRESULT Skip(uint32_t) noexcept override { return S_FALSE; }
    HRESULT Reset() noexcept override { return S_OK; }
    HRESULT Clone(IEnumVARIANT** out) noexcept override {
        *out = nullptr;
        return E_NOTIMPL;
    }
};

// A default member that takes an index.
class TTens final : public TDispatchObject {
public:
    TTens() : TDispatchObject(Table()) {}
    // Makes the index visible in the result: Item(7) is 70.
    int32_t Item(int32_t i) { return 10 * i; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(IID_IOther, {DispGet<&TTens::Item>("Item", DISPID_VALUE)});
        return t;
    }
};

// Derives from ISquare's dual object alone, yet must answer for IShape and IDispatch too. These
// overrides serve both C++ callers and Invoke.
class TSquare final : public TDualObject<ISquare> {
public:
    WideString Get_Name() override { return u"square"; }
    // Scale(2, 1) is 4 * 2 + 1 = 9. The factor 4 keeps the roles of By and Plus apart, so swapped
    // arguments would show: Scale(1, 2) is 6.
    int32_t Scale(int32_t By, int32_t Plus) override { return 4 * By + Plus; }
    // Every read makes a new object. The temporary from MakeCom lives to the end of the full
    // expression, long enough for the returned pointer to take its own reference.
    ComPtr<IDispatch> Get_Inner() override { return ComPtr<IDispatch>(MakeCom<TTens>().Get()); }
    ComPtr<IUnknown> Get_NewEnum() override { return ComPtr<IUnknown>(MakeCom<TEmptyEnum>().Get()); }
};

// Takes arguments in source order and reverses them for Invoke. Pass hr when the outcome matters,
// because otherwise a failure is dropped and only the returned variant can hint at it.
Variant call(IDispatch* d, DISPID id, uint16_t flags, std::vector<Variant> args, HRESULT* hr = nullptr) {
    std::vector<Variant> slots(args.rbegin(), args.rend());
    DISPPARAMS params{slots.data(), nullptr, uint32_t(slots.size()), 0};
    Variant r;
    HRESULT h = d->Invoke(id, IID_NULL, 0, flags, &params, &r, nullptr, nullptr);
    if (hr) *hr = h;
    return r;
}

TEST(DualObject, AnswersItsInterfaceAndBasesWithOneIdentity) {
    ComPtr<TSquare> sq = MakeCom<TSquare>();
    ComPtr<ISquare> square(sq.Get());
    EXPECT_TRUE(square.As<IShape>());
    EXPECT_TRUE(square.As<IDispatch>());
    EXPECT_FALSE(square.As<IEnumVARIANT>());
    void* p = nullptr;
    EXPECT_EQ(square->QueryInterface(IID_IOther, &p), E_NOINTERFACE);
    // COM identity: asking for IUnknown must give the same pointer whichever interface the
    // question starts from.
    EXPECT_EQ(square.As<IShape>().As<IUnknown>(), square.As<IUnknown>());
    // Compared as void* to check the address itself, so late binding is known to go through the
    // object's one IDispatch.
    EXPECT_EQ(static_cast<void*>(square.As<IDispatch>().Get()), static_cast<void*>(sq->AsDispatch()));
    EXPECT_TRUE(TSquare::Implements(IID_IShape));
    EXPECT_FALSE(TSquare::Implements(IID_IOther));
    // C++ callers and late binding reach the same members.
    EXPECT_EQ(square.As<IShape>()->Scale(2, 1), 9);
    EXPECT_EQ(call(sq->AsDispatch(), 2, DISPATCH_METHOD, {Variant::Int32(3)}).VInteger, 12) << "Plus is optional";
    // The reference that QueryInterface adds must be given back when the scoped pointer goes,
    // leaving the count where it was.
    uint32_t refs = sq->RefCount();
    { ComPtr<IShape> shape = square.As<IShape>(); }
    EXPECT_EQ(sq->RefCount(), refs);
}

TEST(DualObject, TypeInformationGivesParameterNamesAndSlots) {
    ComPtr<TSquare> sq = MakeCom<TSquare>();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(sq->AsDispatch()->GetTypeInfo(0, 0, info.Out()), S_OK);
    const TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // Two functions from IShape and two from ISquare.
    EXPECT_EQ(attr->cFuncs, 4);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    WideString names[3];
    uint32_t count = 0;
    // The member's own name comes first, so Scale with its two parameters fills three slots.
    ASSERT_EQ(info->GetNames(2, names, 3, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(names[1].ToUtf8(), "By");
    EXPECT_EQ(names[2].ToUtf8(), "Plus");
    ASSERT_EQ(info->GetNames(2, names, 2, &count), S_OK);
    EXPECT_EQ(count, 2u) << "no more names than asked for";
    const FUNCDESC* d = nullptr;
    info->GetFuncDesc(3, &d);
    EXPECT_EQ(d->memid, -4);
    // The slot is reached through the type library row that the dispatch entry points to.
    EXPECT_EQ(d->info->Slot, 10);
    EXPECT_EQ(d->resultType, VT_UNKNOWN);
}

TEST(DualObject, EnumeratorsComeAsUnknownAndPropertiesCollapseOntoDefaultMembers) {
    ComPtr<TSquare> sq = MakeCom<TSquare>();
    Variant e = call(sq->AsDispatch(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(e.VType, VT_UNKNOWN);
    // Goes one step further than the read above: the VT_UNKNOWN result must be queried for
    // IEnumVARIANT.
    EXPECT_TRUE(GetEnumVariant(sq->AsDispatch()));
    // Inner takes no parameters: Inner[7] is Inner's default member read with 7.
    HRESULT hr = S_OK;
    Variant v = call(sq->AsDispatch(), 3, DISPATCH_PROPERTYGET, {Variant::Int32(7)}, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(v.VInteger, 70);
    // Inner yields its object, but that object's Item takes one index, so the second argument is
    // one too many.
    call(sq->AsDispatch(), 3, DISPATCH_PROPERTYGET, {Variant::Int32(7), Variant::Int32(8)}, &hr);
    EXPECT_EQ(hr, DISP_E_BADPARAMCOUNT) << "the default member's own count holds";
    // Without arguments nothing collapses, and the object itself comes back.
    v = call(sq->AsDispatch(), 3, DISPATCH_PROPERTYGET, {}, &hr);
    ASSERT_EQ(v.VType, VT_DISPATCH);
    // A property that gives no object keeps refusing extra arguments.
    call(sq->AsDispatch(), 1, DISPATCH_PROPERTYGET, {Variant::Int32(7)}, &hr);
    EXPECT_EQ(hr, DISP_E_BADPARAMCOUNT);
}

TEST(TypeLibraryTables, GuidTextsRoundTrip) {
    EXPECT_EQ(GUIDToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    GUID g;
    // Hex digits are accepted in either case, and the braces are optional, as the next text shows.
    ASSERT_TRUE(StringToGUID("{6a1b2c3d-0002-4000-8000-000000000002}", g));
    EXPECT_EQ(g, IID_ISquare);
    ASSERT_TRUE(StringToGUID("6A1B2C3D-0002-4000-8000-000000000002", g));
    EXPECT_EQ(g, IID_ISquare);
    // In turn: empty, one digit short, a wrong separator, a character that is not hexadecimal, and
    // the wrong kind of bracket.
    for (const char* bad : {"", "{6A1B2C3D-0002-4000-8000-00000000000}", "6A1B2C3D+0002-4000-8000-000000000002",
                            "{6A1B2C3D-0002-4000-8000-00000000000G}", "(6A1B2C3D-0002-4000-8000-000000000002)"})
        EXPECT_FALSE(StringToGUID(bad, g)) << bad;
}

TEST(TypeLibraryTables, DumpShowsEachInterfaceAsATable) {
    const TTypeLibInterface* interfaces[] = {&kShape, &kSquare};
    const TTypeLibEnumValue values[] = {{"sRound", 1}, {"sFlat", 2}};
    const TTypeLibEnum enums[] = {{"Style", false, values}};
    const TTypeLibCoclass classes[] = {{"Square", IID_IOther, "ISquare", "TSquare"}};
    // The numbers 2, 1 and 1033 come back in the dump as version 2.1 and locale 1033.
    TTypeLibrary lib{"ShapesLib", "Shapes", IID_IOther, 2, 1, 1033, "win32", classes, interfaces, enums};
    EXPECT_EQ(lib.FindInterface("ISquare"), &kSquare);
    EXPECT_EQ(lib.FindInterface(IID_IShape), &kShape);
    EXPECT_EQ(lib.FindInterface("IOther"), nullptr);
    std::string dump = DumpTypeLibrary(lib);
    EXPECT_NE(dump.find("version 2.1, locale 1033, target win32."), std::string::npos) << dump;
    // The dump prints GUIDs without the braces that GUIDToString adds.
    EXPECT_NE(dump.find("Interface `ISquare`: IID 6A1B2C3D-0002-4000-8000-000000000002, base `IShape`. "
                        "Implemented by `TSquare`.\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("| 2 | `Scale` | method | By: Integer, Plus: Integer *optional* | Integer |\n"),
              std::string::npos)
        << dump;
    // A member without parameters shows a dash in that column.
    EXPECT_NE(dump.find("| -4 | `_NewEnum`, *hidden* | get | - | IUnknown |\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("| `Style` | `sRound` 1, `sFlat` 2 |\n"), std::string::npos) << dump;
}

TEST(ComServer, FindsClassesByProgIDOrClassIDOnly) {
    TComServer server;
    server.SetServerName("Shapes");
    // Counts the factory's runs, to show that looking a class up creates nothing. The factory
    // captures it by reference, so it has to outlive the calls that create objects.
    int made = 0;
    server.RegisterClass({"Square", IID_ISquare, "", TClassInstancing::ciMultiInstance, TThreadingModel::tmSingle,
                          [&] {
                              ++made;
                              return ComPtr<IDispatch>(MakeCom<TSquare>()->AsDispatch());
                          }});
    // A ProgID is the server name, a dot and the class name. The look-ups below ignore case and
    // take a class id in braces, but refuse the bare class name, a version suffix and an
    // unregistered GUID.
    EXPECT_EQ(server.ProgID(*server.FindClass(u"Shapes.Square")), "Shapes.Square");
    EXPECT_TRUE(server.FindClass(u"SHAPES.square"));
    EXPECT_TRUE(server.FindClass(u"{6A1B2C3D-0002-4000-8000-000000000002}"));
    EXPECT_FALSE(server.FindClass(u"Square"));
    EXPECT_FALSE(server.FindClass(u"Shapes.Square.1"));
    EXPECT_FALSE(server.FindClass(u"{6A1B2C3D-0001-4000-8000-000000000001}"));
    EXPECT_TRUE(server.CreateObject(u"Shapes.Square").As<IShape>());
    EXPECT_EQ(made, 1);
    try {
        server.CreateObject(u"Shapes.Circle");
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
        EXPECT_STREQ(e.what(), "Invalid class string");
    }
    try {
        // The class is registered, and an object of it was created above, yet there is no active
        // one to return. The final count shows that the request did not fall back on creating one.
        server.GetActiveObject(u"Shapes.Square");
        ADD_FAILURE();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), MK_E_UNAVAILABLE);
        EXPECT_STREQ(e.what(), "Operation unavailable");
    }
    EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace nc
