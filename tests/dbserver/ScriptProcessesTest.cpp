// Script and macro hosts as processes: stand-in hosts written by the tests, started for real.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>

#include "DataLayerFixture.h"
#include "dbserver/data/Macros.h"
#include "dbserver/data/ScriptFiles.h"
#include "dbserver/data/ScriptProcesses.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

// The stand-in hosts choose what to do by their first argument: a macro's id, or a script's file name.
//   done: writes "done\n" and exits 0     fail: exits 1 silently      sleep: sleeps until killed
//   tree: starts a sleeping grandchild, notes its process ID and waits  mode: writes its output file's mode
//   stubborn: notes each SIGTERM and lives on    leaves: starts a grandchild that ignores SIGTERM, notes
//   each SIGUSR1 and its own ID, and waits
constexpr const char* kMacroHost = R"SH(#!/bin/sh
case "$1" in
  1) printf 'done\n' > "$2"; exit 0 ;;
  2) exit 1 ;;
  3) exec sleep 1000 ;;
  4) sleep 1000 & echo $! > "$(dirname "$0")/grandchild"; wait ;;
  6) d=$(dirname "$0"); trap 'echo TERM >> "$d/stubborn.term"' TERM; echo $$ > "$d/stubborn"
     while :; do sleep 1000 & wait $!; done ;;
  7) sh -c 'trap "" TERM; trap "echo USR1 >> \"$0.usr1\"" USR1; echo $$ > "$0"
            while :; do sleep 1000 & wait $!; done' "$(dirname "$0")/leftover" & wait ;;
esac
exit 3
)SH";
constexpr const char* kScriptHost = R"SH(#!/bin/sh
case "$(basename "$1")" in
  done.vbs) printf 'done\n' > "$2"; exit 0 ;;
  fail.vbs) exit 1 ;;
  sleep.vbs) exec sleep 1000 ;;
  mode.vbs) stat -c %a "$2" > "$2"; exit 0 ;;
esac
exit 3
)SH";
constexpr int32_t kDone = 1, kFail = 2, kSleep = 3, kTree = 4, kStubborn = 6, kLeaves = 7;

// Children of this process, and how many of them are zombies.
std::pair<int, int> children() {
    int all = 0, zombies = 0;
    const std::string self = std::to_string(getpid());
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid != self) continue;
        ++all;
        if (state == "Z") ++zombies;
    }
    closedir(d);
    return {all, zombies};
}

// Real processes take real time; the clock of the table is ours.
class ScriptProcessesTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        hostDir_ = root_ + "Hosts/";
        scriptsDir_ = root_ + "Scripts/";
        ASSERT_TRUE(ForceDirectoryPath(hostDir_));
        ASSERT_TRUE(ForceDirectoryPath(scriptsDir_));
        writeHost("NCMacroHost", kMacroHost);
        writeHost("NCScriptHost", kScriptHost);
        for (const char* s : {"done.vbs", "fail.vbs", "sleep.vbs", "mode.vbs"}) WriteAnsiToFile(scriptsDir_ + s, "x");
        setenv("NC_SCRIPTS_DIR", scriptsDir_.c_str(), 1);
        data::TDataLayerSeams s = fakeSeams();
        s.Clock = &clock_;
        remakeLayer(s);
        table().SetHostDir(hostDir_);
    }
    void TearDown() override {
        table().StopAll();
        unsetenv("NC_SCRIPTS_DIR");
        DataLayerTest::TearDown();
    }

    void writeHost(const std::string& name, const char* text) {
        ASSERT_TRUE(WriteAnsiToFile(hostDir_ + name, text));
        chmod((hostDir_ + name).c_str(), 0755);
    }

    int32_t addMacro(const std::string& name) {
        db().ExecSQL("INSERT INTO Macros (Description, TriggersEnabled, LastExecutionResult) VALUES (?, 1, 0)", {name});
        return int32_t(db().GetLastInsertRowID());
    }

    struct TResult {
        bool success;
        std::string message;
    };
    // Polls until the run has ended.
    TResult waitFinished(uint32_t handle) {
        bool success = false;
        std::string message;
        EXPECT_TRUE(eventually([&] { return table().ScriptFinished(handle, success, message); }));
        return {success, message};
    }

    std::string hostDir_, scriptsDir_;
    TManualClock clock_{1000};
    data::TScriptProcesses& table() { return layer().ScriptProcesses(); }
};

TEST_F(ScriptProcessesTest, ExitCodesAndOutputGiveTheResultAndAMacroKeepsIt) {
    struct Case {
        int32_t behaviour;
        bool success;
        const char* message;
        int result;
    } cases[] = {{kDone, true, "done", 1}, {kFail, false, "There are no error details", 2}};
    for (const auto& c : cases) {
        // Macro ids follow the behaviours: the macro rows are made to match.
        db().ExecSQL("INSERT OR REPLACE INTO Macros (MacroID, Description, LastExecutionResult) VALUES (?, 'm', 0)",
                     {c.behaviour});
        int32_t handle = data::StartMacro(c.behaviour);
        EXPECT_NE(handle, 0);
        EXPECT_FALSE(db().GetTableString("SELECT LastExecution FROM Macros WHERE MacroID = ?", {c.behaviour}).empty());
        TResult r = waitFinished(uint32_t(handle));
        EXPECT_EQ(r.success, c.success) << c.behaviour;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(count("SELECT LastExecutionResult FROM Macros WHERE MacroID = ?", {c.behaviour}), c.result);
        EXPECT_EQ(db().GetTableString("SELECT LastExecutionMessage FROM Macros WHERE MacroID = ?", {c.behaviour}),
                  c.message);
        EXPECT_EQ(data::GetMacro(c.behaviour).State, MacroState::msIdle);
    }
    // Scripts too; the output file is private to the server.
    EXPECT_EQ(waitFinished(data::StartScript("done.vbs")).message, "done");
    TResult mode = waitFinished(data::StartScript("mode.vbs"));
    EXPECT_TRUE(mode.success);
    EXPECT_EQ(mode.message, "600");
    EXPECT_EQ(raised([] { data::StartScript("missing.vbs"); }), "File not found: \"missing.vbs\"");
}

TEST_F(ScriptProcessesTest, TheFortyFirstHostIsRefusedUntilOneHasEndedAndBeenPolled) {
    std::set<uint32_t> handles;
    for (int i = 0; i < 39; ++i) handles.insert(table().LaunchMacroHost(kSleep));
    uint32_t quick = table().LaunchScriptHost(scriptsDir_ + "done.vbs");
    handles.insert(quick);
    EXPECT_EQ(handles.size(), 40u);
    EXPECT_FALSE(handles.count(0));
    EXPECT_EQ(raised([&] { table().LaunchMacroHost(kSleep); }),
              "Cannot launch a new macro. Too many scripts or macros in execution");
    EXPECT_EQ(raised([&] { data::StartScript("sleep.vbs"); }), "Cannot launch a new script. Too many scripts in execution");
    EXPECT_TRUE(waitFinished(quick).success);
    uint32_t next = table().LaunchScriptHost(scriptsDir_ + "sleep.vbs");
    EXPECT_FALSE(handles.count(next));  // the finished entry still holds its handle
    EXPECT_EQ(table().RunningCount(), 40u);
}

TEST_F(ScriptProcessesTest, StopMacroEndsTheRunAsStoppedManuallyAndKillsTheWholeGroup) {
    db().ExecSQL("INSERT INTO Macros (MacroID, Description, LastExecutionResult) VALUES (?, 'tree', 0)", {kTree});
    EXPECT_EQ(raised([] { data::StopMacro(kTree); }), "The specified macro is not running");
    int32_t handle = data::StartMacro(kTree);
    EXPECT_EQ(raised([] { data::StartMacro(kTree); }), "The macro is already running");
    EXPECT_EQ(data::GetMacro(kTree).State, MacroState::msRunning);
    std::string grandchild;
    ASSERT_TRUE(eventually([&] { return ReadFileAnsi(hostDir_ + "grandchild", grandchild) && !grandchild.empty() &&
                                        grandchild.back() == '\n'; }));
    const pid_t pid = std::stoi(grandchild);
    log_.take();

    data::StopMacro(kTree);
    EXPECT_EQ(log_.take(), std::vector<std::string>{fmt::format("MacroEvent {} mttMacroStopped", int(kTree))});
    bool success = true;
    std::string message;
    EXPECT_TRUE(data::MacroFinished(handle, success, message));
    EXPECT_FALSE(success);
    EXPECT_EQ(message, "Stopped manually");
    DB_Macro m = data::GetMacro(kTree);
    EXPECT_EQ(m.State, MacroState::msIdle);
    EXPECT_EQ(m.LastExecutionResult, 2);
    EXPECT_EQ(m.LastExecutionMessage, "Stopped manually");
    EXPECT_TRUE(eventually([&] { return test::processEnded(pid); }));
    // The host itself is reaped by the purge.
    EXPECT_TRUE(eventually([&] {
        table().PurgeScriptHandles();
        return children().first == 0;
    }));
}

TEST_F(ScriptProcessesTest, AHostThatIgnoresTheStopIsKilledAfterTheGracePeriod) {
    uint32_t handle = table().LaunchMacroHost(kStubborn);
    std::string noted;
    ASSERT_TRUE(eventually([&] { return ReadFileAnsi(hostDir_ + "stubborn", noted) && !noted.empty(); }));
    const pid_t pid = std::stoi(noted);
    table().StopMacroProcess(kStubborn);
    EXPECT_FALSE(table().IsMacroRunning(kStubborn));
    // The host notes the SIGTERM it lives through; a stop that killed it at once would leave no note.
    std::string term;
    ASSERT_TRUE(eventually([&] { return ReadFileAnsi(hostDir_ + "stubborn.term", term) && !term.empty(); }));
    EXPECT_FALSE(test::processEnded(pid));
    clock_.Advance(data::TScriptProcesses::KillGraceMs);
    table().PurgeScriptHandles();
    EXPECT_TRUE(eventually([&] { return test::processEnded(pid); }));
    EXPECT_TRUE(eventually([&] {
        table().PurgeScriptHandles();
        return children().first == 0;
    }));
    bool success = true;
    std::string message;
    EXPECT_TRUE(table().ScriptFinished(handle, success, message));
    EXPECT_EQ(message, "Stopped manually");
}

// Once the host has been reaped, the number of its group may be anyone's: the late SIGKILL is not
// sent. A process of the group that outlived the host stands for whoever holds the number by then.
TEST_F(ScriptProcessesTest, NoLateKillGoesToTheGroupOfAHostAlreadyReaped) {
    table().LaunchMacroHost(kLeaves);
    std::string noted;
    ASSERT_TRUE(eventually([&] { return ReadFileAnsi(hostDir_ + "leftover", noted) && !noted.empty() &&
                                        noted.back() == '\n'; }));
    const pid_t other = std::stoi(noted);
    const pid_t group = getpgid(other);
    table().StopMacroProcess(kLeaves);
    EXPECT_TRUE(eventually([&] {
        table().PurgeScriptHandles();
        return children().first == 0;
    }));
    clock_.Advance(data::TScriptProcesses::KillGraceMs);
    table().PurgeScriptHandles();
    // A signal sent after the purge is noted only by a process that no SIGKILL reached before it.
    ASSERT_EQ(kill(other, SIGUSR1), 0);
    std::string usr1;
    EXPECT_TRUE(eventually([&] { return ReadFileAnsi(hostDir_ + "leftover.usr1", usr1) && !usr1.empty(); }));
    EXPECT_FALSE(test::processEnded(other));
    kill(-group, SIGKILL);
}

TEST_F(ScriptProcessesTest, AResultIsKeptThirtySecondsThenTheHandleIsUnknownAndItsOutputGone) {
    uint32_t handle = data::StartScript("done.vbs");
    ASSERT_TRUE(waitFinished(handle).success);
    const std::vector<std::string> outputs = filesIn(GetTempDir());
    clock_.Advance(29999);
    table().PurgeScriptHandles();
    EXPECT_EQ(waitFinished(handle).message, "done");
    clock_.Advance(2);
    table().PurgeScriptHandles();
    bool success = true;
    std::string message;
    EXPECT_TRUE(data::ScriptFinished(handle, success, message));
    EXPECT_FALSE(success);
    EXPECT_EQ(message, "Unknown script handle");
    EXPECT_LT(filesIn(GetTempDir()).size(), outputs.size());
}

// The main loop reaps each host as it ends, without a poll; only the result waits for one.
TEST_F(ScriptProcessesTest, NoZombieIsLeftAfterAHundredStarts) {
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    std::vector<uint32_t> handles;
    for (int batch : {40, 40, 20}) {
        for (int i = 0; i < batch; ++i) handles.push_back(table().LaunchMacroHost(i % 2 ? kDone : kFail));
        EXPECT_TRUE(eventually([&] {
            loop.runOnce(5);
            return children().first == 0;
        }));
        table().PurgeScriptHandles();
        EXPECT_EQ(table().RunningCount(), 0u);
    }
    TMainLoop::setMain(nullptr);
    EXPECT_EQ(children(), (std::pair<int, int>{0, 0}));
    int successes = 0;
    for (uint32_t h : handles) {
        bool success = false;
        std::string message;
        EXPECT_TRUE(table().ScriptFinished(h, success, message));
        successes += success;
    }
    EXPECT_EQ(successes, 50);
}

TEST_F(ScriptProcessesTest, AMissingHostCannotLaunchAndServerStopRecordsRunningMacrosAsFailed) {
    table().SetHostDir(root_ + "nowhere/");
    EXPECT_EQ(raised([&] { table().LaunchScriptHost("x"); }), "Could not launch the script: No such file or directory");
    EXPECT_EQ(raised([&] { table().LaunchMacroHost(1); }), "Could not launch the macro: No such file or directory");
    table().SetHostDir(hostDir_);

    int32_t id = addMacro("sleeper");
    db().ExecSQL("UPDATE Macros SET MacroID = ? WHERE MacroID = ?", {kSleep, id});
    table().LaunchMacroHost(kSleep);
    table().StopAll();
    EXPECT_EQ(count("SELECT LastExecutionResult FROM Macros WHERE MacroID = ?", {kSleep}), 2);
    EXPECT_EQ(db().GetTableString("SELECT LastExecutionMessage FROM Macros WHERE MacroID = ?", {kSleep}),
              "Stopped by the server");
    EXPECT_EQ(children(), (std::pair<int, int>{0, 0}));
}

}  // namespace
}  // namespace nc::test
