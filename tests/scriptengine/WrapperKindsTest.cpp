// Wrapper kinds through Pascal-like scripts and the machine's hooks: one wrapper per object,
// destroyed objects, ancestors' wrappers, redeclared protected properties, New, `is`, enumerators
// on a unit and script procedures as event handlers; and native objects under threads.
#include <gtest/gtest.h>

#include <barrier>
#include <random>
#include <thread>

#include "platform/automation/AutomationErrors.h"
#include "tests/scriptengine/SystemSupport.h"
#include "tests/scriptengine/WrapperFixtures.h"

namespace nc::test {
namespace {

// The fixture holds one script and the hook that fills it. A test assigns addObjects, then calls
// Run. Those lambdas capture the test's locals by reference, so the objects must outlive the run.
struct WrapperKinds : ::testing::Test {
    WrapperKinds() {
        RegisterFixtures();
        // addObjects is read when the hook runs, not here, so a test may assign it after
        // construction. An empty one is skipped, and the script then gets only the unit.
        script.AddMore = [this] {
            Variant unit = script.Control->UnitInstance(TFixtures_sw::Class());
            // Scripts below reach the unit's members both bare (clRed) and through the name given
            // here (Fixtures.clBlue).
            script.VM->AddExternObject(unit.VDispatch, u"Fixtures", true);
            if (addObjects) addObjects();
        };
    }
    TSysScript script;
    std::function<void()> addObjects;

    // Gives the error line on failure and the console text otherwise, so one comparison covers
    // both. What a failing script wrote before its error stays in script.Console->Output, where
    // some tests check it as well.
    std::string Run(const char* text) {
        if (!script.Run(text)) return script.ErrorLine;
        return script.Console->Output;
    }
};

TEST_F(WrapperKinds, OneObjectWrappedTwiceIsOneWrapper) {
    TObjectRef<TThing> thing = NewObject<TThing>();
    Variant a = ObjectToVar(thing.Get()), b = ObjectToVar(thing.Get());
    // Identity is checked on the dispatch pointers themselves. The script then shows the same from
    // inside: a value set through A is read through B.
    EXPECT_EQ(a.VDispatch, b.VDispatch);
    addObjects = [&] {
        script.AddObject(thing.Get(), u"A");
        script.AddObject(thing.Get(), u"B");
    };
    EXPECT_EQ(Run("begin\n  A.Value := 5;\n  WriteLn(A = B, ' ', B.Value, ' ', A.ClassName);\nend;\n"), "TRUE 5 TThing\n");
}

TEST_F(WrapperKinds, FreedObjectRaisesAtTheScriptsLineAndStaysTheHosts) {
    TObjectRef<TThing> thing = NewObject<TThing>();
    addObjects = [&] { script.AddObject(thing.Get(), u"A"); };
    EXPECT_EQ(Run("begin\n  A.Value := 3;\n  A.Free;\n  WriteLn(A.Value);\nend;\n"), "Line: 4, Char: 17: Object has been destroyed.");
    // The script let go; the host's object is whole and gets a new wrapper when it is handed out again.
    EXPECT_EQ(thing->Value, 3);
    // One reference is left, the one in thing: the wrapper gave up its own when the script called
    // Free.
    EXPECT_EQ(thing->RefCount(), 1);
    Variant again = ObjectToVar(thing.Get());
    auto* w = dynamic_cast<TNSClassWrapper*>(again.VDispatch);
    ASSERT_NE(w, nullptr);
    // The new wrapper points at the very same native object, not at a copy of it.
    EXPECT_EQ(w->RawValue(), thing.Get());
}

TEST_F(WrapperKinds, ObjectDestroyedByItsOwnerClearsItsWrapper) {
    auto owned = std::make_unique<TThing>();  // lives by its owner alone: no counting
    addObjects = [&] { script.AddObject(owned.get(), u"A"); };
    // The first call runs while the object lives and prints the initial 0. It also leaves the
    // script open, so that Show can be called again below.
    ASSERT_EQ(Run("procedure Show;\nbegin\n  WriteLn(A.Value);\nend;\nbegin\n  Show;\nend;\n"), "0\n");
    owned.reset();
    try {
        // RunProc enters the open script directly, so the error arrives here as a C++ exception
        // and not as the text Run would return.
        script.VM->RunProc(u"Show");
        FAIL() << "a destroyed object answered";
    } catch (const ENSVMRuntime& e) {
        EXPECT_STREQ(e.what(), "Object has been destroyed.");
    }
    EXPECT_EQ(script.Line, 3);
}

TEST_F(WrapperKinds, NearestRegisteredAncestorsWrapper) {
    TObjectRef<TDerived> derived = NewObject<TDerived>();
    TObjectRef<TAggregatedObject> aggregated = NewObject<TAggregatedObject>(nullptr);
    addObjects = [&] {
        script.AddObject(derived.Get(), u"D");
        script.AddObject(aggregated.Get(), u"G");
    };
    // ClassName names the object's real class (TDerived), while ClassType gives the class that has
    // a wrapper (TThing). The `is` tests and InheritsFrom follow the native ancestry.
    EXPECT_EQ(Run("begin\n  WriteLn(D.Twice(21), ' ', D.ClassName, ' ', D is TThing, ' ', D is TSubThing);\n"
                  "  WriteLn(G.ClassName, ' ', G is TAggregatedObject, ' ', G.ClassParent.ClassName);\n"
                  "  WriteLn(D.ClassType.ClassName, ' ', D.InheritsFrom(TObject), ' ', TThing.InheritsFrom(TSubThing));\nend;\n"),
              "42 TDerived TRUE FALSE\nTAggregatedObject TRUE TObject\nTThing TRUE FALSE\n");
    EXPECT_EQ(&dynamic_cast<TNSClassWrapper*>(ObjectToVar(derived.Get()).VDispatch)->WrapperClass(),
              &TThing_sw::Class());
}

TEST_F(WrapperKinds, ProtectedPropertyOnlyAfterItsRedeclaration) {
    TObjectRef<TThing> thing = NewObject<TThing>();
    TObjectRef<TSubThing> sub = NewObject<TSubThing>();
    addObjects = [&] {
        script.AddObject(thing.Get(), u"A");
        script.AddObject(sub.Get(), u"S");
    };
    EXPECT_EQ(Run("begin\n  WriteLn(S.Hidden, ' ', S.Twice(2));\n  WriteLn(A.Hidden);\nend;\n"),
              "Line: 3, Char: 18: Undeclared identifier: 'Hidden'");
    EXPECT_EQ(script.Console->Output, "42 4\n");
    // Inherited members come first and keep their order and ids.
    const TNSDispInfo& parent = TThing_sw::Class().DispData().FDispInfo;
    const TNSDispInfo& child = TSubThing_sw::Class().DispData().FDispInfo;
    // The loop starts at 1, so nothing is claimed about entry 0.
    for (int i = 1; i < parent.GetCount(); ++i) EXPECT_EQ(child.GetItem(i).Name, parent.GetItem(i).Name);
    // With n entries in the parent, numbered 0 to n-1, the first one the child adds gets index n.
    // Hidden must be that one.
    EXPECT_EQ(child.FindName(u"Hidden", false), parent.GetCount());
}

TEST_F(WrapperKinds, NewThroughTheMachinesHook) {
    // The small run sets up the machine, whose Eval and FOnNew are then used directly.
    ASSERT_EQ(Run("begin\n  WriteLn(1);\nend;\n"), "1\n");
    // Evaluates the type's name to a value, then passes that value and the arguments to the New
    // hook, which leaves the new object or record in r.
    auto newOf = [&](const char16_t* type, std::vector<Variant> args) {
        Variant t = script.VM->Eval(type), r;
        script.VM->FOnNew(*script.VM, t, args.data(), int(args.size()), r);
        return r;
    };
    Variant pair = newOf(u"TPair", {Variant(2), Variant(3)});
    // Sum is found by name and called through IDispatch, as a script would do it: 2 + 3 gives 5,
    // so both arguments reached the constructor in use.
    EXPECT_EQ(VarToInt32(DispatchInvoke(pair.VDispatch, GetDispIdOfName(pair.VDispatch, u"Sum"), DISPATCH_METHOD)), 5);
    struct Case {
        const char16_t* Type;
        int Args;
        const char* Message;
    };
    const Case cases[] = {
        {u"TPair", 1, "Wrong argument count. Method or property called: New"},
        {u"TBare", 0, "No constructor found."},
        {u"TGUID", 1, "Wrong argument count. Method or property called: New"},
    };
    for (const Case& c : cases) {
        try {
            // The round brackets matter: they make a list of c.Args copies of 1, where braces
            // could be read as a list of elements.
            newOf(c.Type, std::vector<Variant>(size_t(c.Args), Variant(1)));
            ADD_FAILURE() << c.Message;
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // Without arguments the record type does give a record, and its D1 field reads as 0.
    Variant guid = newOf(u"TGUID", {});
    EXPECT_EQ(VarToInt32(DispatchInvoke(guid.VDispatch, GetDispIdOfName(guid.VDispatch, u"D1"), DISPATCH_PROPERTYGET)),
              0);
    // The text 7 evaluates to a number, so it fails with a cast error and not with one of the
    // messages in the table above.
    EXPECT_THROW(newOf(u"7", {}), EVariantTypeCastError) << "not a type";
}

TEST_F(WrapperKinds, IsTestsAndTheirTypeErrors) {
    TObjectRef<TThing> thing = NewObject<TThing>();
    addObjects = [&] { script.AddObject(thing.Get(), u"A"); };
    EXPECT_EQ(Run("var T, R, N;\nbegin\n  R := TGUID.Create;\n"
                  "  WriteLn(A is T, ' ', A is TObject, ' ', R is TGUID, ' ', N is TThing, ' ', ObjectIs(A, TThing));\n"
                  "  WriteLn(RecIs(R, TGUID), ' ', RecIs(R.Copy, TGUID));\n"
                  "  WriteLn(A is TGUID);\nend;\n"),
              "Line: 6, Char: 20: Invalid variant type conversion");
    EXPECT_EQ(script.Console->Output, "FALSE TRUE TRUE FALSE TRUE\nTRUE TRUE\n");
    // The same machine takes a second script, so the first is closed before it.
    script.VM->Close();
    // This is the mirror case: a record tested against a class raises too, at the last letter of
    // TThing (char 21).
    EXPECT_EQ(Run("var R;\nbegin\n  R := TGUID.Create;\n  WriteLn(R is TThing);\nend;\n"), "Line: 4, Char: 21: Invalid variant type conversion");
}

TEST_F(WrapperKinds, RaisedNativeObjectsAndExceptionHandlerClasses) {
    // The TPair handler is passed over and the TThing one takes the TSubThing, which keeps its own
    // class name. In the second block a script Exception is not matched by TObject, so it falls
    // through to the Exception handler.
    EXPECT_EQ(Run("begin\ntry\n  raise TSubThing.Create;\nexcept\n"
                  "  on E: TPair do WriteLn('pair');\n  on E: TThing do WriteLn('thing ', E.ClassName, ' ', ExceptObject.ClassName);\nend;\n"
                  "try\n  raise Exception.Create('plain');\nexcept\n  on E: TObject do WriteLn('object');\n"
                  "  on E: Exception do WriteLn(E.Message);\nend;\nend;\n"),
              "thing TSubThing TSubThing\nplain\n");
}

TEST_F(WrapperKinds, EnumeratorsOfAUnitsEnumerationType) {
    EXPECT_EQ(Run("begin\n  WriteLn(clRed, ' ', clGreen, ' ', clBlue, ' ', tlbsLF, ' ', tlbsCRLF, ' ', Fixtures.clBlue);\nend;\n"),
              "0 2 5 0 1 5\n");
    // Entries beyond FNonEnumCount are the enumerators. The three are clRed, clGreen and clBlue.
    const TNSUnitWrapperData& data = TFixtures_sw::Class().UnitData();
    EXPECT_EQ(data.FDispInfo.GetCount() - data.FNonEnumCount, 3) << "the unnamed value is skipped";
}

TEST_F(WrapperKinds, EventHandlersCallTheScriptsProcedure) {
    // A handler can be made from a name or from @P. The unknown name Q is reported at char 30, the
    // closing bracket of Host.Fire, and not at EventMake's own bracket at char 26.
    EXPECT_EQ(Run("procedure P(X);\nbegin\n  WriteLn('P ', X);\nend;\n"
                  "var H;\nbegin\n  H := EventMake('P');\n  Host.Fire(H, 1);\n  Host.Fire(@P, 2);\n  Host.Fire(EventMake('Q'), 3);\nend;\n"),
              "Line: 10, Char: 30: Undeclared identifier: 'Q'");
    EXPECT_EQ(script.Console->Output, "P 1\nP 2\n");
    // A handler kept after its script closed does not reach into it.
    Variant h = script.VM->ReadVar(u"H");
    auto* handler = dynamic_cast<TNSScriptHandlerWrapper*>(h.VDispatch);
    ASSERT_NE(handler, nullptr);
    script.VM->Close();
    // The order makes the handler outlive its control: the script drops the control first, a
    // second variant takes over the handler, and the last reference held here goes at the end.
    auto control = script.Control;
    script.Control.reset();
    Variant kept = h;
    h.Clear();
    control.reset();
    auto* w = dynamic_cast<TNSScriptHandlerWrapper*>(kept.VDispatch);
    try {
        w->Call({});
        FAIL() << "a closed script's handler ran";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.Message(), "Object has been destroyed.");
    }
    // Leaves the fixture with a control again before it is torn down.
    script.Control = std::make_shared<TTestScriptControl>(*script.VM);
}

TEST(WrapperRegistries, EventTypesWithoutAWrapperAreRefused) {
    static const TNSEventTypeInfo notify{"TNotifyEvent"};
    try {
        GetEventWrapperClass(notify);
        FAIL();
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.Message(), "Event type TNotifyEvent is not registered.");
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
    }
    // units is a separate object, so its size is still the count from before the second
    // registration.
    auto units = GetUnitWrappers();
    EXPECT_EQ(std::count(units.begin(), units.end(), &System_sw::Class()), 1);
    RegisterUnitWrapper(System_sw::Class());
    EXPECT_EQ(GetUnitWrappers().size(), units.size()) << "a unit is filed once";
    // TCustomAttribute has no wrapper of its own and gets its ancestor's, while TContainedObject
    // is found directly.
    EXPECT_EQ(FindClassWrapper(&TCustomAttribute::StaticClass()), &TObject_sw::Class());
    EXPECT_EQ(FindClassWrapper(&TContainedObject::StaticClass()), &TContainedObject_sw::Class());
}

// Threads wrap, call and free shared counted objects while a host thread swaps them out (their last
// reference often goes on another thread), and objects that live by their owner are destroyed by it
// while the workers still hold their wrappers.
TEST(WrapperThreads, WrappingCallingAndFreeingUnderDestructionNotices) {
    // This test has no fixture, so it registers for itself. The other tests register in the same
    // process, so repeated calls must be harmless.
    RegisterFixtures();
    constexpr int kWorkers = 8, kSlots = 16, kRounds = 300;
    // Guards slots, which the workers read while the swapper writes.
    std::mutex slotsLock;
    std::vector<TObjectRef<TThing>> slots;
    for (int i = 0; i < kSlots; ++i) slots.push_back(NewObject<TThing>());
    // One object per worker: worker w touches only owned[w], so this vector needs no lock.
    std::vector<std::unique_ptr<TThing>> owned(kWorkers);
    for (auto& o : owned) o = std::make_unique<TThing>();
    // Nine parties: the eight workers and the main thread.
    std::barrier sync(kWorkers + 1);
    std::atomic<int> destroyedSeen{0}, calls{0};
    std::atomic<bool> stop{false};

    // Calls Invoke directly, so a failure comes back as a result code and text and not as an
    // exception. A property put has to mark its value as the named argument DISPID_PROPERTYPUT.
    auto invoke = [](IDispatch* d, const char16_t* name, uint16_t flags, Variant* arg) {
        DISPID id = GetDispIdOfName(d, name);
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{arg, flags == DISPATCH_PROPERTYPUT ? &named : nullptr, arg ? 1u : 0u,
                     flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        Variant r;
        EXCEPINFO info;
        HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &p, flags == DISPATCH_PROPERTYGET ? &r : nullptr, &info, nullptr);
        return std::make_pair(hr, info.bstrDescription.ToUtf8());
    };
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // Seeded with the worker's number: the random choices repeat from run to run, though
            // the interleaving does not.
            std::mt19937 rng{uint32_t(w)};
            for (int round = 0; round < kRounds; ++round) {
                TObjectRef<TThing> obj;
                {
                    // The lock covers only the copy of the reference. Wrapping and calling run
                    // outside it, so that they overlap between threads.
                    std::lock_guard g(slotsLock);
                    obj = slots[rng() % kSlots];
                }
                Variant v = ObjectToVar(obj.Get());
                // From here this worker holds the object through its wrapper alone, so a swap of
                // the slot can leave the wrapper with the last reference.
                obj = {};
                Variant value = Variant(int32_t(round));
                auto [hr, text] = invoke(v.VDispatch, u"Value", DISPATCH_PROPERTYPUT, &value);
                // Workers share one wrapper per object, so another may have called Free first.
                // Success and the destroyed message are both right, and other text is a failure.
                if (hr == S_OK) ++calls;
                else if (text == "Object has been destroyed.") ++destroyedSeen;
                else ADD_FAILURE() << text;
                if (rng() % 4 == 0) invoke(v.VDispatch, u"Free", DISPATCH_METHOD, nullptr);
            }
            // The owner's object: wrapped and called while it lives, called again after it died.
            Variant mine = ObjectToVar(owned[size_t(w)].get());
            // EXPECT and not ASSERT: an early return would skip the barrier and leave the other
            // threads waiting.
            EXPECT_EQ(invoke(mine.VDispatch, u"Value", DISPATCH_PROPERTYGET, nullptr).first, S_OK);
            sync.arrive_and_wait();  // the owner destroys it now
            // This second wait ends only after the main thread has joined the destroyer, so the
            // call below is sure to come after the destruction.
            sync.arrive_and_wait();
            auto [hr, text] = invoke(mine.VDispatch, u"Value", DISPATCH_PROPERTYGET, nullptr);
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(text, "Object has been destroyed.");
        });
    std::jthread swapper([&] {
        std::mt19937 rng(99);
        while (!stop) {
            // The lock is held through the assignment, so a replaced object whose last reference
            // was in the slot dies under it, on this thread.
            std::lock_guard g(slotsLock);
            slots[rng() % kSlots] = NewObject<TThing>();
        }
    });
    sync.arrive_and_wait();
    std::jthread destroyer([&] { owned.clear(); });  // the notices come from this thread
    destroyer.join();
    sync.arrive_and_wait();
    // The workers are joined while the swapper still runs, so objects keep being replaced through
    // all their rounds. The swapper must end before slots is cleared without the lock.
    for (auto& t : workers) t.join();
    stop = true;
    swapper.join();
    EXPECT_GT(calls.load(), 0);
    slots.clear();
    // By now the workers' variants, the slots and the owned objects are all gone, so an entry
    // still counted would be a leftover.
    EXPECT_EQ(TWrapperByObject::Instance().Count(), 0u) << "no wrapper outlives its object in the registry";
}

}  // namespace
}  // namespace nc::test
