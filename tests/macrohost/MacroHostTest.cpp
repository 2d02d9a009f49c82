// The macro host's run loop and its object-model steps against the recording fakes of the data and
// control services: which operations each step calls with which arguments, what a step makes of a
// refusal, and how the loop collects, skips and ends on errors over passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/JsonIO.h"
#include "macrohost/MacroHost.h"
#include "macrohost/NotificationSteps.h"
#include "model/generated/ServiceClients.h"
#include "tests/macrohost/MacroRecords.h"
#include "tests/objectmodel/ModelFakes.h"
#include "tests/support/TempDataDir.h"

namespace nc {
namespace {

using test::MacroOf;
using test::TestMacroID;

// The strings come after the four integers, so a step with text has to spell out its zeros, as
// writeLog does.
DB_MacroStep step(std::string extension, int32_t type, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0,
                  std::string s1 = "", std::string s2 = "") {
    return test::MacroStep(std::move(extension), type, p1, p2, p3, p4, std::move(s1), std::move(s2));
}

// Shorthand for the "Corvalis" extension with up to three integers. Steps that need P4 or a string
// go through step().
DB_MacroStep native(int32_t type, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
    return step("Corvalis", type, p1, p2, p3);
}

// Used as a marker that a step ran: its text shows up in logEntries() with "Macro/scripting: " in
// front.
DB_MacroStep writeLog(std::string text) { return step("Corvalis", 49, 0, 0, 0, 0, std::move(text)); }

// What a notification step handed over.
class TRecordingMailSender final : public TMacroMailSender {
public:
    struct TMail {
        TMailRecipients Recipients;
        std::string Subject, Body;
        int32_t Camera;
    };
    void SendMail(INidoraCore&, const TMailRecipients& Recipients, const std::string& Subject, const std::string& Body,
                  int32_t CameraEndpointID) override {
        // Raises before anything is recorded, so a refused mail leaves no entry in mails. The
        // failure stays in force for later sends until the text is emptied.
        if (!failure.empty()) throw Exception(failure);
        mails.push_back({Recipients, Subject, Body, CameraEndpointID});
    }
    std::vector<TMail> mails;
    std::string failure;
};

// A test sets the replies of the fake services, runs a macro through host_, and then compares the
// output and the recorded calls. GoogleTest makes a new fixture object for each test, so replies,
// sleeps and mails do not pass from one test to another; within a test they add up unless they are
// cleared.
class MacroHostTest : public test::ModelFakes {
protected:
    MacroHostTest() { home(); }

    // The step parameters in the tests refer to these IDs, so changing one changes which kind of
    // endpoint a step meets. A test that calls data().Clear() calls this again before its next
    // run.
    void home() {
        endpoints({endpoint(1, "switch1", 2, 1), endpoint(2, "dimmer1", 2, 3), endpoint(3, "color1", 7, 0x43),
                   endpoint(4, "closure1", 10, 0x30), endpoint(5, "remote1", 8, 0), endpoint(6, "heating1", 12, 0),
                   endpoint(7, "door1", 19, 0), endpoint(8, "alarm1", 18, 0)});
    }

    // Runs the macro made of these steps: its output, or "raised: " and the fatal message.
    std::string run(std::vector<DB_MacroStep> steps, bool skipOnErrors = false) {
        // RunForever is off, so the run is a single pass. The call replaces the GetMacro reply, so
        // a test that scripts several GetMacro answers must call runMacro() itself.
        data().SetReply("GetMacro", result(Write_DB_Macro(macro(std::move(steps), skipOnErrors, false))));
        return runMacro();
    }
    std::string runMacro() {
        std::string output;
        try {
            host_.RunMacro(TestMacroID, output);
        } catch (const std::exception& e) {
            // Text collected in output before the exception is not returned, so a result holds
            // either the collected errors or the fatal one.
            return std::string("raised: ") + e.what();
        }
        return output;
    }
    static DB_Macro macro(std::vector<DB_MacroStep> steps, bool skipOnErrors, bool runForever) {
        return MacroOf(std::move(steps), skipOnErrors, runForever);
    }
    // The operations called on the control service, each with its inputs.
    std::vector<std::string> controlCalls() {
        std::vector<std::string> out;
        // Gives texts such as SwitchEndpoint {"EndpointID":1,"TurnOn":true}. The tests compare
        // them as strings, so the order of the inputs and the number format count as well.
        for (auto& c : control().Calls()) out.push_back(c.Operation + " " + JsonWrite(c.Inputs));
        return out;
    }
    std::vector<std::string> logEntries() {
        std::vector<std::string> out;
        for (auto& c : callsOf(data(), "WriteLogEntry")) out.push_back(c.Inputs["EntryText"].get<std::string>());
        return out;
    }
    // The reply belongs to the operation and not to an endpoint: whichever ID a step asks about,
    // it reads this state.
    void isOn(bool on) { data().SetReply("GetEndpointValueBoolean", result(on)); }
    // The alarm's operations answer an error number beside the Boolean.
    void refuse(const std::string& operation) {
        // A refusal is a normal answer holding false, so the call itself succeeds. SetFailure is
        // the other case, in which the call raises the service's message; several steps treat the
        // two differently.
        TJsonNode reply = result(false);
        if (operation.find("AlarmPartition") != std::string::npos) reply["Error"] = 3;
        control().SetReply(operation, reply);
    }

    // Members are made in the order of declaration and destroyed in reverse, so the folder is
    // there before the host is made and is removed only after the host is gone.
    test::TTempDataDir dataDir_;  // the Sonos extension reads its setting there
    // Shared with the host: the waits of a run are recorded in this object and read back through
    // Sleeps(), so a test can check long delays without sitting through them.
    std::shared_ptr<test::TStepClock> clock_ = std::make_shared<test::TStepClock>();
    std::shared_ptr<TRecordingMailSender> mail_ = std::make_shared<TRecordingMailSender>();
    // Has to stay below mail_ and clock_, which its initialiser reads. Declared above them, it
    // would be given pointers that are not initialised yet.
    TMacroHost host_{mail_, clock_};
};

// Loop and framework

TEST_F(MacroHostTest, AnUnknownExtensionEndsTheRunAfterTheStepsBeforeIt) {
    // The log entry of step 1 shows that steps are interpreted one at a time as they are reached.
    // An unknown extension further down does not keep the earlier steps from running.
    EXPECT_EQ(run({writeLog("first"), step("foo", 7)}),
              "raised: Error executing step 2: Step type could not be interpreted (foo/7): Extension not found: foo");
    EXPECT_EQ(logEntries(), std::vector<std::string>{"Macro/scripting: first"});
}

TEST_F(MacroHostTest, SkippedErrorsAreCollectedOneLineEachAndEveryStepRuns) {
    // Step 1 fails on the refused switch command. Step 3 fails for another reason: it dims
    // endpoint 1, which is a plain switch. Step 2 between them must still write its log entry.
    refuse("SwitchEndpoint");
    EXPECT_EQ(run({native(10, 1), writeLog("between"), native(13, 1, 50)}, true),
              "Error executing step 1: The specified endpoint could not be switched on\r\n"
              "Error executing step 3: Interface not supported\r\n");
    EXPECT_EQ(logEntries(), std::vector<std::string>{"Macro/scripting: between"});
    // A macro without steps is no error and gives no output.
    EXPECT_EQ(run({}, false), "");
}

// Each pass reads the macro anew: the third pass reads RunForever off and ends the run. Errors of
// a macro that runs for ever with SkipOnErrors are dropped; a pass where nothing succeeded pauses.
TEST_F(MacroHostTest, PassesReadTheMacroAnewDropErrorsAndPauseWhenNothingSucceeded) {
    refuse("SwitchEndpoint");
    // Three passes are scripted. In the first the only step fails, which brings the idle pause. In
    // the second the log step succeeds, so the ordinary 100 ms spacing applies. The third is no
    // longer marked to run for ever and ends without a pause, hence two sleeps for three passes.
    data().SetReplies("GetMacro", {result(Write_DB_Macro(macro({native(10, 1)}, true, true))),
                                   result(Write_DB_Macro(macro({writeLog("second"), native(10, 1)}, true, true))),
                                   result(Write_DB_Macro(macro({writeLog("third")}, true, false)))});
    // The output is empty although the switch step failed in two passes.
    EXPECT_EQ(runMacro(), "");
    EXPECT_EQ(callsOf(data(), "GetMacro").size(), 3u);
    EXPECT_EQ(logEntries(), (std::vector<std::string>{"Macro/scripting: second", "Macro/scripting: third"}));
    EXPECT_EQ(clock_->Sleeps(), (std::vector<int64_t>{IdlePassPauseMs, 100}));

    // Without SkipOnErrors the first failure ends even a macro that runs for ever.
    data().SetReply("GetMacro", result(Write_DB_Macro(macro({writeLog("x"), native(10, 1)}, false, true))));
    EXPECT_EQ(runMacro(), "raised: Error executing step 2: The specified endpoint could not be switched on");
}

// Passes of a macro that runs for ever start at least [Macros] RunForeverPauseMs (100) apart, so
// that one whose steps succeed at once does not spin against the server; a pass that took longer
// is followed at once.
TEST_F(MacroHostTest, PassesThatSucceedStartAtLeastTheMinimumPauseApart) {
    struct Case {
        const char* Setup;
        // The waits of all passes in order, both the delay steps and the pauses. With 100 ms the
        // three quick passes pause 100 each, the fourth waits 30 in its step and 100 - 30 = 70
        // after it, and the fifth waits 1500 and needs no pause. With 250 the fourth pauses 250 -
        // 30 = 220.
        std::vector<int64_t> Sleeps;
    } cases[] = {
        {"", {100, 100, 100, 30, 70, 1500}},
        {"[Macros]\r\nRunForeverPauseMs=250\r\n", {250, 250, 250, 30, 220, 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setup);
        // An assertion that ends the test, since without the file the case would run with other
        // settings than the ones it names.
        ASSERT_TRUE(WriteAnsiToFile(dataDir_.Path() + "Setup.ini", c.Setup));
        // Comes after the write and before the run, so that the run reads the settings from the
        // new file and not those of the case before.
        CloseSetupIni();
        const auto forever = Write_DB_Macro(macro({writeLog("pass")}, false, true));
        data().SetReplies("GetMacro", {result(forever), result(forever), result(forever),
                                       result(Write_DB_Macro(macro({native(4, 30), writeLog("pass")}, false, true))),
                                       result(Write_DB_Macro(macro({native(4, 1500)}, false, true))),
                                       result(Write_DB_Macro(macro({writeLog("last")}, false, false)))});
        // The clock keeps its list over both cases, so only the sleeps added after this point
        // belong to this one.
        const size_t before = clock_->Sleeps().size();
        EXPECT_EQ(runMacro(), "");
        EXPECT_EQ(std::vector<int64_t>(clock_->Sleeps().begin() + ptrdiff_t(before), clock_->Sleeps().end()), c.Sleeps);
    }
}

TEST_F(MacroHostTest, AMacroThatCannotBeReadEndsTheRunWithTheServicesMessage) {
    data().SetFailure("GetMacro", "No such macro");
    // There is no "Error executing step" in front, because the run fails while reading the macro,
    // before any step is reached.
    EXPECT_EQ(runMacro(), "raised: " + remote("GetMacro", "No such macro"));
}

TEST_F(MacroHostTest, ExtensionNamesFindOneInstanceWithoutRegardToCase) {
    ComPtr<TNidoraCoreObject> root = MakeCom<TNidoraCoreObject>();
    TServerMacroExtensionList list(host_.Registry());
    // The first lookup makes the instance. The two after it compare addresses, so an equal but
    // separate object would fail the test, and Count() confirms that one entry serves all three
    // spellings.
    TServerMacroExtension& climate = list.GetExtensionInstance("CLIMATE", ComPtr<INidoraCore>(root), root->DBServer());
    EXPECT_EQ(&list.GetExtensionInstance("climate", ComPtr<INidoraCore>(root), root->DBServer()), &climate);
    EXPECT_EQ(&list.GetExtensionInstance("Climate", ComPtr<INidoraCore>(root), root->DBServer()), &climate);
    // The instance carries the name as registered, not the "CLIMATE" it was asked for.
    EXPECT_EQ(climate.ExtensionName(), "Climate");
    EXPECT_EQ(list.Count(), 1u);

    std::vector<std::string> names;
    for (auto& c : host_.Registry().Classes()) names.push_back(c.ExtensionName);
    // Compares the order as well as the names, so registering an extension in another place also
    // fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"Corvalis.DoorLocks", "Intrusion", "Climate", "Notifications",
                                               "Corvalis", "SonosPlayer.1"}));
}

// Two kinds of failure are told apart. A known extension rejects the type number with its own
// wording, while a name that finds no extension yields the "could not be interpreted" message. The
// last two cases show that an empty name finds nothing and that names are not trimmed: "Corvalis "
// with its blank is unknown and is quoted with the blank.
TEST_F(MacroHostTest, UnknownStepTypesAndNamesFailWithTheirExtensionsMessage) {
    struct {
        const char* extension;
        int32_t type;
        const char* message;
    } cases[] = {
        {"Corvalis", 5, "Cannot convert value 5 to native macro step type"},
        {"Corvalis", 41, "Cannot convert value 41 to native macro step type"},
        {"Intrusion", 3, "Cannot convert value 3 to native macro step type"},
        {"Climate", 0, "Cannot convert value 0 to native macro step type"},
        {"Notifications", 3, "Cannot convert value 3 to native macro step type"},
        {"Corvalis.DoorLocks", 9, "Cannot convert value 9 to door lock macro step type"},
        {"SonosPlayer.1", 11, "Cannot convert value 11 to SonosMacroStepType"},
        {"", 1, "Step type could not be interpreted (/1): Extension not found: "},
        {"Corvalis ", 1, "Step type could not be interpreted (Corvalis /1): Extension not found: Corvalis "},
    };
    for (auto& c : cases)
        EXPECT_EQ(run({step(c.extension, c.type)}), std::string("raised: Error executing step 1: ") + c.message)
            << c.extension << "/" << c.type;
}

// The Sonos extension reads the network settings when it is made: a failure there keeps no
// instance, so the next Sonos step tries again; once made, it is not read again.
TEST_F(MacroHostTest, AnExtensionThatCannotBeMadeIsTriedAgainByTheNextStep) {
    data().SetFailure("SetupGetNetwork", "settings unreadable");
    // Errors are skipped so that the second step is reached at all. It spells the name
    // differently, yet still tries to make the extension, as the second SetupGetNetwork call below
    // confirms.
    EXPECT_EQ(run({step("SonosPlayer.1", 1), step("sonosplayer.1", 3)}, true),
              "Error executing step 1: Step type could not be interpreted (SonosPlayer.1/1): " +
                  remote("SetupGetNetwork", "settings unreadable") + "\r\n" +
                  "Error executing step 2: Step type could not be interpreted (sonosplayer.1/3): " +
                  remote("SetupGetNetwork", "settings unreadable") + "\r\n");
    EXPECT_EQ(callsOf(data(), "SetupGetNetwork").size(), 2u);
}

// Native steps

TEST_F(MacroHostTest, NativeStepsCallTheirMemberWithTheStepsArguments) {
    // Each step must lead to exactly one call on the control service with the arguments shown. The
    // dim case passes 140 and expects 100, so a value above the range is limited and not refused.
    // Steps 20 and 23, like 21 and 24, use the same operation and differ only in MoveUp.
    struct {
        DB_MacroStep step;
        std::string call;
    } cases[] = {
        {native(1, 9), "StartScene {\"SceneID\":9,\"ExceptTechnology\":0}"},
        {native(10, 1), "SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":true}"},
        {native(11, 1), "SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":false}"},
        {native(12, 2), "ToggleEndpoint {\"EndpointID\":2}"},
        {native(13, 2, 140), "DimEndpoint {\"EndpointID\":2,\"DimValue\":100}"},
        {native(14, 3, 120, 80), "SetEndpointColor {\"EndpointID\":3,\"Hue\":120,\"Saturation\":80}"},
        {native(15, 3, 30, 2), "SetEndpointColorDelay {\"EndpointID\":3,\"Delay\":30,\"MoveMode\":2}"},
        {native(20, 4), "MoveCurtain {\"EndpointID\":4,\"MoveUp\":true}"},
        {native(21, 4), "MoveCurtainStop {\"EndpointID\":4,\"MoveUp\":true}"},
        {native(22, 4), "StopCurtain {\"EndpointID\":4}"},
        {native(23, 4), "MoveCurtain {\"EndpointID\":4,\"MoveUp\":false}"},
        {native(24, 4), "MoveCurtainStop {\"EndpointID\":4,\"MoveUp\":false}"},
        {native(25, 4, 35), "MoveCurtainToPosition {\"EndpointID\":4,\"Position\":35}"},
        {native(30, 5, 3), "PlayIRCode {\"EndpointID\":5,\"Position\":3}"},
    };
    // The scene step looks for its ID in this list, so the scene has to exist before StartScene
    // can be sent. The IR code reply below plays the same part for position 3.
    DB_Scene scene{};
    scene.SceneID = 9;
    data().SetReply("GetScenes", result(Write_DB_SceneArray({scene})));
    DB_IRCode code{};
    code.Position = 3;
    data().SetReply("GetEndpointIRCode", result(Write_DB_IRCode(code)));
    for (auto& c : cases) {
        // Recorded calls add up over runs, so without this the second case would also see the call
        // of the first.
        control().Clear();
        EXPECT_EQ(run({c.step}), "") << c.call;
        EXPECT_EQ(controlCalls(), std::vector<std::string>{c.call});
    }
}

// Here the service answers, but with false. Each step turns that into a message of its own, and up
// and down or on and off differ in the text although they share an operation.
TEST_F(MacroHostTest, NativeStepsRaiseTheirOwnMessageWhenTheMemberReportsFailure) {
    struct {
        DB_MacroStep step;
        const char* refused;
        const char* message;
    } cases[] = {
        {native(1, 9), "StartScene", "Could not activate the specified scene"},
        {native(10, 1), "SwitchEndpoint", "The specified endpoint could not be switched on"},
        {native(11, 1), "SwitchEndpoint", "The specified endpoint could not be switched off"},
        {native(12, 1), "ToggleEndpoint", "The specified endpoint could not be toggled"},
        {native(13, 2, 50), "DimEndpoint", "The specified endpoint could not be dimmed"},
        {native(14, 3, 1, 2), "SetEndpointColor", "The specified endpoint could not be set to the selected color"},
        {native(15, 3, 1, 1), "SetEndpointColorDelay",
         "The specified endpoint could not be set to the specified rotation speed"},
        {native(20, 4), "MoveCurtain", "The specified closure could not be moved up"},
        {native(21, 4), "MoveCurtainStop", "The specified closure could not be moved up"},
        {native(22, 4), "StopCurtain", "The specified closure could not be stopped"},
        {native(23, 4), "MoveCurtain", "The specified closure could not be moved down"},
        {native(24, 4), "MoveCurtainStop", "The specified closure could not be moved down"},
        {native(25, 4, 10), "MoveCurtainToPosition", "The specified closure could not be positioned"},
        {native(30, 5, 1), "PlayIRCode", "The specified IR code could not be played"},
    };
    // Makes scene 9 known, so that the first case gets as far as the refused StartScene.
    DB_Scene scene{};
    scene.SceneID = 9;
    data().SetReply("GetScenes", result(Write_DB_SceneArray({scene})));
    for (auto& c : cases) {
        control().Clear();
        refuse(c.refused);
        EXPECT_EQ(run({c.step}), std::string("raised: Error executing step 1: ") + c.message) << c.refused;
        // Puts an accepting answer back, so that the refusal of one case is not left over for the
        // next.
        control().SetReply(c.refused, result(true));
    }
}

// A step on an endpoint of the wrong kind fails before any command; an unknown one with the
// object model's message.
TEST_F(MacroHostTest, AnEndpointOfTheWrongKindFailsWithTheInterfaceCastError) {
    // Each step is aimed at an endpoint of another kind from home(): dimming the switch, colouring
    // the dimmer, moving or playing a code on the switch, switching the heating, and so on. The
    // type matters and not merely the existence of the ID.
    for (const DB_MacroStep& s : {native(13, 1, 50), native(14, 2, 1, 1), native(20, 1), native(30, 1, 1),
                                  native(10, 6), step("Climate", 2, 1, 1), step("Corvalis.DoorLocks", 1, 1),
                                  step("Intrusion", 1, 7, 0, 0, 0, "1234")})
        EXPECT_EQ(run({s}), "raised: Error executing step 1: Interface not supported") << s.StepType;
    EXPECT_EQ(run({native(10, 99)}), "raised: Error executing step 1: No such EndpointID");
    // Nothing is cleared in between, so this one check covers all the runs above.
    EXPECT_EQ(controlCalls(), std::vector<std::string>{});
}

// P2 > 0 switches only an endpoint that is not in that state yet; postponing restarts the off
// timer of an endpoint that is on by switching it on again, and leaves one that is off alone.
TEST_F(MacroHostTest, SwitchingOnlyWhenNeededAndPostponingTheOffTimer) {
    // For types 10 and 11 the flag is P2, and only a value above zero asks for the comparison:
    // with -1 the off command goes out although the endpoint is off already. Type 52 has no flag;
    // it sends "on" to an endpoint that is on and nothing to one that is off.
    struct {
        DB_MacroStep step;
        bool on;
        std::vector<std::string> calls;
    } cases[] = {
        {native(10, 1, 1), true, {}},
        {native(10, 1, 1), false, {"SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":true}"}},
        {native(10, 1, 0), true, {"SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":true}"}},
        {native(11, 1, 1), false, {}},
        {native(11, 1, 1), true, {"SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":false}"}},
        {native(11, 1, -1), false, {"SwitchEndpoint {\"EndpointID\":1,\"TurnOn\":false}"}},
        {native(52, 1), false, {}},
        {native(52, 2), true, {"SwitchEndpoint {\"EndpointID\":2,\"TurnOn\":true}"}},
    };
    for (auto& c : cases) {
        control().Clear();
        isOn(c.on);
        EXPECT_EQ(run({c.step}), "") << c.step.StepType << " " << c.on;
        EXPECT_EQ(controlCalls(), c.calls) << c.step.StepType << " " << c.on;
    }
    // The endpoint still reads as on from the last case. If it read as off, step 52 would leave it
    // alone and succeed, and the refusal would not be reached.
    refuse("SwitchEndpoint");
    EXPECT_EQ(run({native(52, 1)}), "raised: Error executing step 1: The specified off timer could not be postponed");
}

TEST_F(MacroHostTest, DelaysWaitOnTheClockANegativeOneNotAtAll) {
    EXPECT_EQ(run({native(4, 1500), native(4, -5), native(4, 0)}), "");
    // Each delay step makes one entry. The -5 arrives at the clock as 0, so a negative delay is
    // raised to zero before the clock is asked to wait.
    EXPECT_EQ(clock_->Sleeps(), (std::vector<int64_t>{1500, 0, 0}));
}

// Scripts and macros start, with the wait flag also wait until they end; the outcome of the run
// waited for is the step's.
TEST_F(MacroHostTest, ScriptAndMacroStepsStartAndWaitForTheirRun) {
    DB_Macro other{};
    other.MacroID = 8;
    data().SetReply("GetMacros", result(Write_DB_MacroArray({other})));
    data().SetReply("StartMacro", result(77));
    data().SetReply("StartScript", result(66));
    // Builds the answer to a progress query. The error text is filled in only for a run that has
    // ended without success, so a run still going reports Success false with no message.
    auto finished = [](bool done, bool success) {
        TJsonNode r = result(done);
        r["Success"] = success;
        r["ErrorMessage"] = success || !done ? "" : "broken";
        return r;
    };
    TJsonNode running = finished(false, false), failed = finished(true, false), succeeded = finished(true, true);
    // Each query takes the next answer. The macro is reported as running twice before it succeeds,
    // and the script once before it fails, which gives the three and two queries counted below.
    data().SetReplies("MacroFinished", {running, running, succeeded});
    data().SetReplies("ScriptFinished", {running, failed});

    // The macro step has its wait flag in P2, the script step in P1. Here the script starts with
    // P1 = 0 and is not waited for, so its scripted answers are left for the next run.
    EXPECT_EQ(run({native(3, 8, 1), step("Corvalis", 2, 0, 0, 0, 0, "lights.pas")}), "");
    // The step raises its general message; the "broken" from the script's answer does not appear
    // in it.
    EXPECT_EQ(run({step("Corvalis", 2, 1, 0, 0, 0, "lights.pas")}),
              "raised: Error executing step 1: Could not run the specified script");
    EXPECT_EQ(callsOf(data(), "MacroFinished").size(), 3u);
    EXPECT_EQ(callsOf(data(), "ScriptFinished").size(), 2u);
    EXPECT_EQ(JsonWrite(callsOf(data(), "StartScript")[0].Inputs), "{\"ScriptFile\":\"lights.pas\"}");

    // A run number of 0 means that the macro did not start, which fails the step even without the
    // wait flag. Macro 9 fails earlier, since it is not in the GetMacros list.
    data().SetReply("StartMacro", result(0));
    EXPECT_EQ(run({native(3, 8, 0)}), "raised: Error executing step 1: Could not run the specified macro");
    EXPECT_EQ(run({native(3, 9, 0)}), "raised: Error executing step 1: No such MacroID");
}

// GetMacro answers in turn: the run's macro, then macro 8 enabled (the disable stores it), then
// disabled (the enable stores it).
TEST_F(MacroHostTest, MacroStepsStopEnableAndDisableAndStopIgnoresItsOutcome) {
    DB_Macro other{};
    other.MacroID = 8;
    data().SetReply("GetMacros", result(Write_DB_MacroArray({other})));
    DB_Macro enabled = other, disabled = other;
    enabled.TriggersEnabled = true;
    // The order of the answers has to follow the order of the steps: 44 stops the macro without
    // reading it, 43 disables it and 42 enables it. The first answer goes to the host itself when
    // it loads the macro to run.
    data().SetReplies("GetMacro",
                      {result(Write_DB_Macro(macro({native(44, 8), native(43, 8), native(42, 8)}, false, false))),
                       result(Write_DB_Macro(enabled)), result(Write_DB_Macro(disabled))});
    // StopMacro raises here and does not merely answer false, yet the run below still ends without
    // an error.
    data().SetFailure("StopMacro", "not running");
    // Calls runMacro() directly, since run() would replace the scripted GetMacro answers.
    EXPECT_EQ(runMacro(), "");
    auto stored = callsOf(data(), "StoreMacro");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Inputs["Macro"]["MacroID"], 8);
    EXPECT_EQ(stored[0].Inputs["Macro"]["TriggersEnabled"], false);
    EXPECT_EQ(stored[1].Inputs["Macro"]["TriggersEnabled"], true);
    EXPECT_EQ(JsonWrite(callsOf(data(), "StopMacro").at(0).Inputs), "{\"MacroID\":8}");
}

TEST_F(MacroHostTest, APlanLabelIsFoundByItsIDAndGetsTheNewText) {
    DB_Plan plan{};
    plan.PlanID = 4;
    data().SetReply("GetPlans", result(Write_DB_PlanArray({plan})));
    DB_PlanObject label{};
    label.PlanObjectID = 31;
    label.PlanID = 4;
    label.ScriptObjectID = "Banner";
    label.ObjectType = PlanObjectType::otTextLabel;
    label.Text = "Dark";
    data().SetReply("GetPlanObjects", result(Write_DB_PlanObjectArray({label})));
    data().SetReply("GetPlanObject", result(Write_DB_PlanObject(label)));
    // P1 is the plan and the first string the label's ID. " banner " has to find "Banner", so
    // blanks around the ID and its case do not matter. The accented letter in the new text checks
    // that characters outside ASCII reach the service unchanged.
    DB_MacroStep s = step("Corvalis", 45, 4, 0, 0, 0, " banner ", "Lit \u00e0 18:00");
    EXPECT_EQ(run({s}), "");
    auto stored = callsOf(data(), "StorePlanObject");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Inputs["PlanObject"]["Text"], "Lit \u00e0 18:00");
    EXPECT_EQ(run({step("Corvalis", 45, 4, 0, 0, 0, "Missing", "x")}), "raised: Error executing step 1: No such ID");
}

// Door locks, intrusion, climate

// Lock, unlock, arm and disarm succeed whatever the device answered.
TEST_F(MacroHostTest, LockAndAlarmStepsIgnoreTheDevicesAnswer) {
    for (const char* op : {"DoorClose", "DoorOpen", "ArmAlarmPartition", "DisarmAlarmPartition"}) refuse(op);
    // For arming, P2 chooses the mode: 1 arrives as Stay true. The PIN is taken from the first
    // string, and disarming sends no Stay at all.
    EXPECT_EQ(run({step("Corvalis.DoorLocks", 1, 7), step("Corvalis.DoorLocks", 2, 7),
                   step("Intrusion", 1, 8, 1, 0, 0, "2468"), step("Intrusion", 2, 8, 0, 0, 0, "1357")}),
              "");
    EXPECT_EQ(controlCalls(),
              (std::vector<std::string>{"DoorClose {\"EndpointID\":7}", "DoorOpen {\"EndpointID\":7}",
                                        "ArmAlarmPartition {\"EndpointID\":8,\"PIN\":\"2468\",\"Stay\":true}",
                                        "DisarmAlarmPartition {\"EndpointID\":8,\"PIN\":\"1357\"}"}));
    // An answer of false is ignored, but a call that raises is not: the service's message becomes
    // the error of the step.
    control().SetFailure("ArmAlarmPartition", "partition busy");
    EXPECT_EQ(run({step("Intrusion", 1, 8, 0, 0, 0, "2468")}),
              "raised: Error executing step 1: " + remote("ArmAlarmPartition", "partition busy"));
}

TEST_F(MacroHostTest, AccessControlUsersAreEnabledAndDisabled) {
    DB_AccessControlUser user{};
    user.UserID = 12;
    user.UserName = "Ann";
    user.Enabled = false;
    data().SetReply("GetAccessControlUsers", result(Write_DB_AccessControlUserArray({user})));
    data().SetReply("GetAccessControlUser", result(Write_DB_AccessControlUser(user)));
    // The stored user is disabled, so type 4 finds nothing to change and must not write. Type 3
    // after it does change the flag and stores the user once.
    EXPECT_EQ(run({step("Corvalis.DoorLocks", 4, 12)}), "");  // already disabled: nothing stored
    EXPECT_EQ(callsOf(data(), "StoreAccessControlUser").size(), 0u);
    EXPECT_EQ(run({step("Corvalis.DoorLocks", 3, 12)}), "");
    auto stored = callsOf(data(), "StoreAccessControlUser");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Inputs["User"]["UserID"], 12);
    EXPECT_EQ(stored[0].Inputs["User"]["Enabled"], true);
    // User 13 is not in the list, which is an error and not a step without effect.
    EXPECT_EQ(run({step("Corvalis.DoorLocks", 3, 13)}),
              "raised: Error executing step 1: No such access control user ID");
}

// With P4 > 0 a value already in force is not sent again and the server log says so; with P4 <= 0
// it is always sent.
TEST_F(MacroHostTest, ClimateStepsSkipAValueInForceOnlyWhenAsked) {
    // P4 switches the comparison on, and any value above zero will do, as the cases with 3 show.
    // The pair 21.5 against 21.0 shows that a different value is still sent with the flag set, and
    // the pair with P4 = 0 that an equal one is sent without it. The set point is text and may
    // have an exponent: "-5e1" is sent as -50.
    struct {
        DB_MacroStep step;
        double desired;
        int64_t mode;  // mode and fan mode as the thermostat reports them
        std::vector<std::string> calls;
        std::vector<std::string> log;
    } cases[] = {
        {step("Climate", 1, 6, 0, 0, 1, "21.5"), 21.5, 2, {},
         {"Macro/scripting: Skipped \"change thermostat setpoint\" macro step because endpoint \"Endpoint 6\" is "
          "already set to 21.5 \u00b0C"}},
        {step("Climate", 1, 6, 0, 0, 1, "21.5"), 21.0, 2,
         {"ThermostatSetDesiredTemp {\"EndpointID\":6,\"DesiredTempC\":21.5}"}, {}},
        {step("Climate", 1, 6, 0, 0, 0, "21.5"), 21.5, 2,
         {"ThermostatSetDesiredTemp {\"EndpointID\":6,\"DesiredTempC\":21.5}"}, {}},
        {step("Climate", 1, 6, 0, 0, 0, "-5e1"), 21.5, 2,
         {"ThermostatSetDesiredTemp {\"EndpointID\":6,\"DesiredTempC\":-50}"}, {}},
        {step("Climate", 2, 6, 2, 0, 0), 0, 2, {"ThermostatSetMode {\"EndpointID\":6,\"Mode\":2}"}, {}},
        {step("Climate", 2, 6, 2, 0, 3), 0, 2, {},
         {"Macro/scripting: Skipped \"change thermostat mode\" macro step because endpoint \"Endpoint 6\" is already "
          "in mode 2"}},
        {step("Climate", 2, 6, 3, 0, 3), 0, 2, {"ThermostatSetMode {\"EndpointID\":6,\"Mode\":3}"}, {}},
        {step("Climate", 3, 6, 2, 0, 1), 0, 2, {},
         {"Macro/scripting: Skipped \"change thermostat fan mode\" macro step because endpoint \"Endpoint 6\" is "
          "already in fan mode 2"}},
        {step("Climate", 3, 6, 4, 0, 1), 0, 2, {"ThermostatSetFanMode {\"EndpointID\":6,\"FanMode\":4}"}, {}},
    };
    for (auto& c : cases) {
        control().Clear();
        data().Clear();
        // The endpoints are replies of the data service too, so they are set up again after the
        // Clear() and before the run.
        home();
        data().SetReply("GetEndpointValueDouble", result(c.desired));
        // Mode and fan mode are read through the same operation, so this one reply serves both; a
        // case tests one of them at a time.
        data().SetReply("GetEndpointValueInteger", result(c.mode));
        EXPECT_EQ(run({c.step}), "") << c.step.StepType << " " << c.step.ParamStr1;
        EXPECT_EQ(controlCalls(), c.calls) << c.step.StepType << " " << c.step.ParamStr1;
        EXPECT_EQ(logEntries(), c.log) << c.step.StepType << " " << c.step.ParamStr1;
    }
    refuse("ThermostatSetMode");
    // P4 is left at 0, so the mode is sent without a comparison and the refusal is reached.
    EXPECT_EQ(run({step("Climate", 2, 6, 1)}), "raised: Error executing step 1: Could not set thermostat mode");
}

// A typo is the step's error, with the text it found: never a thermostat at 0 °C, also not when
// the thermostat is at 0 already and the step would only skip.
TEST_F(MacroHostTest, ASetPointThatIsNoTemperatureFailsTheStepAndSendsNothing) {
    // Covers several ways a number can be read wrongly: special values, overflow (1e999),
    // underflow to zero (1e-400), hexadecimal, blank text, a decimal comma, trailing letters, and
    // values just or far outside the range.
    for (const char* text : {"abc", "nan", "NaN", "inf", "-inf", "1e999", "1e-400", "0x10", "", " ", "21,5", "327.68",
                             "-300", "21.5C"}) {
        for (int32_t skip : {0, 1}) {
            control().Clear();
            data().Clear();
            home();
            // The thermostat reports 0 on purpose. If a bad text were read as 0, the run with the
            // skip flag would find the value in force, log a skip and end without an error, which
            // the three checks below would notice.
            data().SetReply("GetEndpointValueDouble", result(0.0));
            data().SetReply("GetEndpointValueInteger", result(int64_t(2)));
            EXPECT_EQ(run({step("Climate", 1, 6, 0, 0, skip, text)}),
                      "raised: Error executing step 1: The set point \"" + std::string(text) +
                          "\" is no temperature from -273.15 to 327.67 \u00b0C")
                << text;
            EXPECT_EQ(controlCalls(), std::vector<std::string>{}) << text;
            EXPECT_EQ(logEntries(), std::vector<std::string>{}) << text;
        }
    }
    // The bounds themselves are temperatures.
    for (const char* text : {"-273.15", "327.67"}) {
        control().Clear();
        data().Clear();
        home();
        data().SetReply("GetEndpointValueDouble", result(21.0));
        data().SetReply("GetEndpointValueInteger", result(int64_t(2)));
        EXPECT_EQ(run({step("Climate", 1, 6, 0, 0, 0, text)}), "") << text;
        // One command per bound shows that both ends of the range are included.
        EXPECT_EQ(controlCalls().size(), 1u) << text;
    }
}

// Notifications

TEST_F(MacroHostTest, NotificationStepsReadTheirAddressLinesAndSendBothTypesAlike) {
    // The first string holds lines of the form key=value. They may end in CRLF or LF, the case of
    // the key does not matter, and only the first "=" separates, so "Subject=Hi=there" gives
    // "Hi=there". A key that is absent or has no value gives an empty text. The second string is
    // the body.
    struct {
        DB_MacroStep step;
        std::string to, cc, bcc, subject;
    } cases[] = {
        {step("Notifications", 1, 0, 0, 0, 0, "To=a@x.test;b@x.test\r\nCC=c@x.test\r\nBCC=d@x.test\r\nSubject=Hi=there",
              "Body"),
         "a@x.test;b@x.test", "c@x.test", "d@x.test", "Hi=there"},
        {step("Notifications", 1, 0, 0, 0, 0, "to=a@x.test\nsubject=Hello\nbcc=", "Body"), "a@x.test", "", "",
         "Hello"},
        {step("Notifications", 1, 0, 0, 0, 0, "To=only@x.test", "Body"), "only@x.test", "", "", ""},
        {step("Notifications", 2, 13, 0, 0, 0, "To=cam@x.test", "Body"), "cam@x.test", "", "", ""},
    };
    for (auto& c : cases) {
        mail_->mails.clear();
        EXPECT_EQ(run({c.step}), "") << c.step.ParamStr1;
        // An assertion that ends the test, because the next line reads the first element and must
        // not do so on an empty list.
        ASSERT_EQ(mail_->mails.size(), 1u);
        const auto& m = mail_->mails[0];
        EXPECT_EQ(m.Recipients.To, c.to);
        EXPECT_EQ(m.Recipients.CC, c.cc);
        EXPECT_EQ(m.Recipients.BCC, c.bcc);
        EXPECT_EQ(m.Subject, c.subject);
        EXPECT_EQ(m.Body, "Body");
        // P1 is handed on as the camera for both step types: 13 in the last case, 0 in the others.
        EXPECT_EQ(m.Camera, c.step.ParamInt1);
    }
    mail_->failure = "The relay refused the mail";
    EXPECT_EQ(run({step("Notifications", 1, 0, 0, 0, 0, "To=a@x.test", "Body")}),
              "raised: Error executing step 1: The relay refused the mail");
}

TEST(MacroHostCommandLine, MacroIDsAreDecimalNumbersFromOneToTheLargestInteger) {
    // Leading zeros are accepted and do not mean octal: "007" is 7. The last entry is the largest
    // value an int32_t can hold.
    const std::pair<const char*, int32_t> valid[] = {{"1", 1}, {"42", 42}, {"007", 7}, {"2147483647", 2147483647}};
    for (auto [text, id] : valid) {
        int32_t parsed = 0;
        EXPECT_TRUE(ParseMacroID(text, parsed)) << text;
        EXPECT_EQ(parsed, id) << text;
    }
    // Signs, blanks and trailing characters are refused, and so is zero in any length. 2147483648
    // is one above the limit. 4294967297 is 2^32 + 1, which would turn into a valid-looking 1 if
    // it were cut to 32 bits without a range check.
    for (const char* text : {"", "0", "00", "-3", "+3", " 7", "7 ", "12x", "0x10", "2147483648", "99999999999",
                             "4294967297", "1e3"}) {
        // Starts at a value that none of the texts stand for, so the check below can tell that a
        // failed parse leaves the caller's variable untouched.
        int32_t parsed = 5;
        EXPECT_FALSE(ParseMacroID(text, parsed)) << text;
        EXPECT_EQ(parsed, 5) << text;
    }
}

}  // namespace
}  // namespace nc
