/*
 * Gives the wrapper layer small native objects to work on and describes them to scripts. Each
 * wrapper class keeps one shared instance behind Class(), built on first use, and those with
 * members pair script names with free routines in AddMembers. The routines that act on an object
 * take it from the call's target and check its class first. Types are made known in two separate
 * ways: TFixtures_sw lists them as a unit's members, and RegisterFixtures files the class wrappers
 * and has to be called for that.
 */
#pragma once
// Small native classes and their wrappers for the wrapper tests, the fuzz target and the bench:
//   TThing (Value, Twice(x), a protected Hidden, Items: a TThingList whose default member is Item(i))
//   TSubThing (redeclares Hidden), TDerived (no wrapper of its own), TBare (a wrapper without CREATE),
//   TPair (CREATE takes two arguments), the enumeration TColor, and the unit "Fixtures" publishing
//   those types.
#include <atomic>
#include <string>

#include "platform/automation/Variants.h"
#include "scriptengine/NSSystemWrappers.h"

namespace nc::test {

class TThing : public TObject {
    NC_NATIVE_CLASS(TThing, TObject)
public:
    // Atomic, so several threads may read and write it through one object; HiddenValue is plain,
    // and the routines here only read it.
    std::atomic<int32_t> Value{0};
    int32_t HiddenValue = 42;
};
class TSubThing : public TThing {
    NC_NATIVE_CLASS(TSubThing, TThing)
};
class TDerived : public TThing {
    NC_NATIVE_CLASS(TDerived, TThing)
};
class TBare : public TObject {
    NC_NATIVE_CLASS(TBare, TObject)
};
class TPair : public TObject {
    NC_NATIVE_CLASS(TPair, TObject)
public:
    int32_t A = 0, B = 0;
};

// Accepts TThing and its descendants. A null object or one of another class gives null from the
// cast and ends in VarCastError, so callers need no check of their own.
inline TThing& ThingOf(TNSInvokeTarget& t) {
    auto* p = dynamic_cast<TThing*>(t.Object);
    if (!p) VarCastError();
    return *p;
}

inline Variant ThingValue(TNSInvokeTarget& t, Variant* a, int n, bool isGet) {
    if (isGet) return Variant::Int32(ThingOf(t).Value);
    ThingOf(t).Value = VarToInt32(a[n - 1].Deref());
    return {};
}
// The object plays no part in the result but is still checked, so Twice fails on a foreign object
// as the other members do. Twice(4) gives 8.
inline Variant ThingTwice(TNSInvokeTarget& t, Variant* a, int, bool) {
    (void)ThingOf(t);
    return Variant::Int32(2 * VarToInt32(a[0].Deref()));
}
inline Variant ThingHidden(TNSInvokeTarget& t, Variant*, int, bool) { return Variant::Int32(ThingOf(t).HiddenValue); }

class TThing_sw : public TObject_sw {
public:
    static const TThing_sw& Class() {
        static const TThing_sw c("TThing_sw", &TObject_sw::Class(), &TThing::StaticClass());
        return c;
    }
    void AddMembers(TNSClassWrapperData& d) const override {
        d.AddProperty(u"Value", &ThingValue, &Integer_sw::Class(), true, true, 0, false, false);
        d.AddFunction(u"Twice", &ThingTwice, &Integer_sw::Class(), 1, false);
        d.AddProperty(u"Hidden", &ThingHidden, &Integer_sw::Class(), true, false, 0, true, false);
    }

protected:
    using TObject_sw::TObject_sw;
};

class TSubThing_sw : public TThing_sw {
public:
    static const TSubThing_sw& Class() {
        static const TSubThing_sw c("TSubThing_sw", &TThing_sw::Class(), &TSubThing::StaticClass());
        return c;
    }
    // Gives no routine or type, so these have to come from the Hidden that TThing_sw adds; the two
    // names must stay the same.
    void AddMembers(TNSClassWrapperData& d) const override { d.AddPropertyRedecl(u"Hidden", false); }

protected:
    using TThing_sw::TThing_sw;
};

// A class wrapper of its own, outside TObject_sw's family: it has no CREATE.
class TBare_sw : public TNSClassWrapperClass {
public:
    static const TBare_sw& Class() {
        static const TBare_sw c;
        return c;
    }
    TBare_sw() : TNSClassWrapperClass("TBare_sw", nullptr, &TBare::StaticClass()) {}
};

// Runs without an object, so the target is unused. p holds the new object until ObjectToVar has
// made the variant. Reading a[0] and a[1] relies on the count of 2 given in TPair_sw.
inline Variant PairCreate(TNSInvokeTarget&, Variant* a, int, bool) {
    TObjectRef<TPair> p = NewObject<TPair>();
    p->A = VarToInt32(a[0].Deref());
    p->B = VarToInt32(a[1].Deref());
    return ObjectToVar(p.Get());
}
inline Variant PairSum(TNSInvokeTarget& t, Variant*, int, bool) {
    auto* p = dynamic_cast<TPair*>(t.Object);
    if (!p) VarCastError();
    return Variant::Int32(p->A + p->B);
}

class TPair_sw : public TObject_sw {
public:
    static const TPair_sw& Class() {
        static const TPair_sw c("TPair_sw", &TObject_sw::Class(), &TPair::StaticClass());
        return c;
    }
    void AddMembers(TNSClassWrapperData& d) const override {
        d.AddConstructor(u"Create", &PairCreate, 2, false);
        d.AddFunction(u"Sum", &PairSum, &Integer_sw::Class(), 0, false);
    }

protected:
    using TObject_sw::TObject_sw;
};

class TColor_sw : public TNSEnumWrapperClass {
public:
    static const TColor_sw& Class() {
        static const TColor_sw c;
        return c;
    }
    // The values skip 3 and 4, and 1 has an empty name, so a value is not a position in this list:
    // clBlue is 5 but stands at position 3.
    static constexpr TNSEnumerator kValues[] = {{u"clRed", 0}, {u"", 1}, {u"clGreen", 2}, {u"clBlue", 5}};
    TColor_sw() : TNSEnumWrapperClass("TColor_sw", u"TColor", kValues) {}
};

template <class W>
Variant FixtureType(TNSInvokeTarget&, Variant*, int, bool) {
    return TNSUnitWrapper::TypeToVar(&W::Class());
}

class TFixtures_sw : public TNSUnitWrapperClass {
public:
    static const TFixtures_sw& Class() {
        static const TFixtures_sw c;
        return c;
    }
    TFixtures_sw() : TNSUnitWrapperClass("TFixtures_sw", nullptr) {}
    WideString GetUnitName() const override { return WideString(u"Fixtures"); }
    void AddMembers(TNSUnitWrapperData& d) const override {
        d.AddType(TThing_sw::Class(), &FixtureType<TThing_sw>);
        d.AddType(TSubThing_sw::Class(), &FixtureType<TSubThing_sw>);
        d.AddType(TBare_sw::Class(), &FixtureType<TBare_sw>);
        d.AddType(TPair_sw::Class(), &FixtureType<TPair_sw>);
        d.AddType(TColor_sw::Class(), &FixtureType<TColor_sw>);
    }
};

// Files the fixture class wrappers (once).
inline void RegisterFixtures() {
    // The initialiser of a local static runs once, even with several threads, so repeated calls
    // file nothing twice. TColor_sw is an enumeration, not a class wrapper, and is left to the
    // unit.
    static const bool done = [] {
        RegisterClassWrapper(TThing_sw::Class());
        RegisterClassWrapper(TSubThing_sw::Class());
        RegisterClassWrapper(TBare_sw::Class());
        RegisterClassWrapper(TPair_sw::Class());
        return true;
    }();
    (void)done;
}

}  // namespace nc::test
