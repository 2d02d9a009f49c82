// Pascal-like scripts reaching the object model late bound, as the hosts' scripts do: through the
// names the root is given, CreateOleObject, default members, omitted optional and out parameters,
// and errors positioned at the script's line and column. Run under the sanitizers, these show that
// nothing a script keeps dangles and nothing leaks.
#include <gtest/gtest.h>

#include "tests/objectmodel/ModelFakes.h"
#include "tests/scriptengine/PasSupport.h"

namespace nc {
namespace {

// Runs Pascal-like scripts against a fresh root object, with the answers coming from the recording
// fakes. The host's object creation is routed to a COM server owned by the fixture, and the
// BeforeOpen hook hands the root and the objects in extra_ to the script engine. A test calls
// run(), as often as it likes, and compares the text that comes back, then looks at the fakes for
// the calls the script caused.
class ScriptAccess : public test::ModelFakes {
protected:
    ScriptAccess() {
        RegisterNidoraCoreClass(comServer_);
        // One hook serves both script functions: active is true for GetActiveOleObject and false
        // for CreateOleObject.
        host_->CreateObject = [this](const WideString& progId, bool active) {
            return active ? comServer_.GetActiveObject(progId) : comServer_.CreateObject(progId);
        };
        script_.BeforeOpen = [this] {
            // The root's own write procedure discards its text. What the tests compare is the
            // output of the script's WriteLn, which collects in script_.Console.
            root_ = CreateScriptRoot(TNidoraCoreObject::TWriteProc([](const WideString&) {}),
                                     [this](IDispatch* obj, const WideString& name) {
                                         script_.VM->AddExternObject(obj, name, false);
                                     });
            // The list is read when a script opens, so a test has to add its objects before it
            // calls run().
            for (auto& [name, obj] : extra_) script_.VM->AddExternObject(obj.Get(), name, false);
        };
        // The two endpoints differ in type and capabilities. The second, hall1, is the on/off one
        // without a Dim member that the error test relies on.
        endpoints({endpoint(11, "kitchen1", 2, 3), endpoint(12, "hall1", 1, 1)});
        control().SetReply("SwitchEndpoint", result(true));
    }
    // Members are destroyed in reverse order, so root_ and extra_ would go before script_. Closing
    // first lets the engine release its objects while everything they need still exists, the
    // server included.
    ~ScriptAccess() override { script_.VM->Close(); }

    // Runs the script; its output, or its error line.
    std::string run(const std::string& text) {
        // Closing and emptying the output first lets one test run several scripts without the text
        // of one appearing in the next.
        script_.VM->Close();
        script_.Console->Output.clear();
        bool ok = script_.Run(text);
        return ok ? script_.Console->Output : script_.ErrorLine;
    }

    TComServer comServer_;
    std::shared_ptr<TNSPasHost> host_ = std::make_shared<TNSPasHost>();
    // Takes host_ in its initialiser, so it must stay declared after it.
    test::TPasScript script_{false, host_};
    ComPtr<TNidoraCoreObject> root_;
    std::vector<std::pair<WideString, ComPtr<IDispatch>>> extra_;
};

TEST_F(ScriptAccess, TheRootAnswersUnderItsThreeNames) {
    // Numbers count from one, so Endpoints[2] is hall1. Text keys ignore case and surrounding
    // spaces: 'KITCHEN1' finds kitchen1 and ' hall1 ' finds endpoint 12.
    EXPECT_EQ(run("begin\n"
                  "  WriteLn(NC.ProductVersion);\n"
                  "  WriteLn(Roomwise.Endpoints.Count);\n"
                  "  WriteLn(NidoraCore.Endpoints[2].ID);\n"
                  "  WriteLn(NC.Endpoints['KITCHEN1'].Name);\n"
                  "  WriteLn(NC.Endpoints.Item[' hall1 '].EndpointID);\n"
                  "  WriteLn(NC.Endpoints['kitchen1'].Switch(True));\n"
                  "end;\n"),
              "1.4.1\n2\nhall1\nEndpoint 11\n12\nTRUE\n");
    EXPECT_EQ(callsOf(data(), "GetEndpoints").size(), 1u) << "one object under three names";
    auto sw = callsOf(control(), "SwitchEndpoint");
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(JsonWrite(sw[0].Inputs), R"({"EndpointID":11,"TurnOn":true})");
}

TEST_F(ScriptAccess, AnEndpointKeptAfterItsRootWasReleasedStillSwitches) {
    // After R is set to nil, the script holds nothing of this root but E. Switch and Name work
    // only if the endpoint itself keeps alive what it needs to reach the service.
    EXPECT_EQ(run("var R, E;\n"
                  "begin\n"
                  "  R := CreateOleObject('NidoraCore.NidoraCoreObject');\n"
                  "  E := R.Endpoints['hall1'];\n"
                  "  R := nil;\n"
                  "  WriteLn(E.Switch(False));\n"
                  "  WriteLn(E.Name);\n"
                  "end;\n"),
              "TRUE\nEndpoint 12\n");
    auto sw = callsOf(control(), "SwitchEndpoint");
    ASSERT_EQ(sw.size(), 1u);
    EXPECT_EQ(JsonWrite(sw[0].Inputs), R"({"EndpointID":12,"TurnOn":false})");
    // The class can be created by its identifier in braces as well as by name.
    EXPECT_EQ(run("var R;\nbegin\n  R := CreateOleObject('{C4B2F02F-881D-4D68-931A-49BF3756E9F4}');\n"
                  "  WriteLn(R.Endpoints.Count);\nend;\n"),
              "2\n");
    // Creating objects does not register a running one, so asking for the active object fails. The
    // column is that of the closing bracket: the call starts at 8, its text argument fills 27 to
    // 55, and the bracket stands at 56.
    EXPECT_EQ(run("var R;\nbegin\n  R := GetActiveOleObject('NidoraCore.NidoraCoreObject');\nend;\n"),
              "Line: 3, Char: 56: Operation unavailable");
    EXPECT_EQ(run("var R;\nbegin\n  R := CreateOleObject('NidoraCore.Nothing');\nend;\n"),
              "Line: 3, Char: 44: Invalid class string");
}

TEST_F(ScriptAccess, ErrorsOfTheModelCarryTheScriptsPosition) {
    // The position is the last character of what failed. In the third line Nothing fills columns
    // 16 to 22, hence 22; in E.Dim(50) further down the closing bracket stands at 11.
    EXPECT_EQ(run("begin\n  WriteLn(NC.Endpoints.Count);\n  NC.Endpoints.Nothing;\nend;\n"),
              "Line: 3, Char: 22: Undeclared identifier: 'Nothing'");
    // ProductVersion exists but cannot be assigned, so the message differs from the one for an
    // unknown name.
    EXPECT_EQ(run("begin\n  NC.ProductVersion := '2';\nend;\n"), "Line: 2, Char: 22: Member not found.");
    // A property read with round brackets is a method call, which it is not.
    EXPECT_EQ(run("begin\n  WriteLn(NC.Endpoints.Item(1).ID);\nend;\n"), "Line: 2, Char: 30: Member not found.");
    EXPECT_EQ(run("begin\n  WriteLn(NC.Endpoints['garage1'].Name);\nend;\n"), "Line: 2, Char: 33: No such ID");
    EXPECT_EQ(run("var E;\nbegin\n  E := NC.Endpoints['hall1'];\n  E.Dim(50);\nend;\n"),
              "Line: 4, Char: 11: Undeclared identifier: 'Dim'") << "an on/off endpoint has no Dim";
    // The script makes a root of its own, which has no endpoints loaded yet, so the count has to
    // ask the service and meets the failure.
    data().SetFailure("GetEndpoints", "database is locked");
    std::string failed = run("begin\n  WriteLn(CreateOleObject('NidoraCore.NidoraCoreObject').Endpoints.Count);\nend;\n");
    EXPECT_NE(failed.find("Line: 2, "), std::string::npos) << failed;
    EXPECT_NE(failed.find("database is locked"), std::string::npos) << failed;
}

// A stand-in with the members of ISystem that take an optional and an out parameter.
class TSystemStandIn final : public TDualObject<ISystem> {
public:
    // Starts at -1, so that a call that never came differs from one with the omitted date, which
    // arrives as 0.
    TDateTime Asked{-1};
    TDateTime Get_Date() override { return {}; }
    TDateTime Get_Time() override { return {}; }
    TDateTime Get_Now() override { return {}; }
    TDateTime Get_UTCDate() override { return {}; }
    TDateTime Get_UTCTime() override { return {}; }
    TDateTime Get_UTCNow() override { return {}; }
    void Sleep(int32_t) override {}
    // Adds a quarter day to whatever date arrives, so the script can tell from the result what was
    // passed. Quarters are exact in binary, which is why the script may compare with =.
    TDateTime SunriseTime(TDateTime Date) override {
        Asked = Date;
        return TDateTime(Date.Value + 0.25);
    }
    TDateTime SunsetTime(TDateTime Date) override { return TDateTime(Date.Value + 0.75); }
    bool Get_IsNight() override { return false; }
    bool Get_IsDay() override { return true; }
    bool ExecuteScript(const WideString&) override { return false; }
    bool ExecuteScriptWait(const WideString&) override { return false; }
    ComPtr<ILog> Get_Log() override { return {}; }
    TDateTime EncodeDate(int32_t, int32_t, int32_t) override { return {}; }
    TDateTime EncodeTime(int32_t, int32_t, int32_t) override { return {}; }
    WideString FormatDateTime(const WideString&, TDateTime) override { return {}; }
    TDateTime AddSeconds(int32_t, TDateTime d) override { return d; }
    TDateTime AddMinutes(int32_t, TDateTime d) override { return d; }
    TDateTime AddHours(int32_t, TDateTime d) override { return d; }
    TDateTime AddDays(int32_t, TDateTime d) override { return d; }
    TDateTime AddYears(int32_t, TDateTime d) override { return d; }
    bool Execute(const WideString&) override { return false; }
    bool OpenScript(WideString& FileName) override {
        FileName = u"Scripts/Chosen.pas";
        return true;
    }
};

TEST_F(ScriptAccess, OmittedOptionalAndOutParametersTravelThroughTheTables) {
    auto sys = MakeCom<TSystemStandIn>();
    // The engine gets the dispatch side while sys keeps the object for the test, so Asked can
    // still be read after the script has ended.
    extra_.emplace_back(u"Sys", ComPtr<IDispatch>(sys->AsDispatch()));
    // The omitted date arrives as 0 and gives 0.25, the given one 45000.25. OpenScript returns
    // True and also writes to F, which must reach the script's variable although the call is late
    // bound.
    EXPECT_EQ(run("var F, Ok;\n"
                  "begin\n"
                  "  WriteLn(Sys.SunriseTime() = 0.25);\n"
                  "  WriteLn(Sys.SunriseTime(45000) = 45000.25);\n"
                  "  F := '';\n"
                  "  Ok := Sys.OpenScript(F);\n"
                  "  WriteLn(Ok, ' ', F);\n"
                  "end;\n"),
              "TRUE\nTRUE\nTRUE Scripts/Chosen.pas\n");
    // Holds the date of the last call, which is the one with the argument.
    EXPECT_EQ(sys->Asked.Value, 45000);
}

}  // namespace
}  // namespace nc
