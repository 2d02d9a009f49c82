#include "foundation/ByteUtil.h"
#include "foundation/FileUtil.h"
#include "foundation/NumberUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "foundation/StringUtil.h"
#include "foundation/UtilProc.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <tuple>

#include "foundation/JsonIO.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"
#include "tests/support/FileSizeLimit.h"

namespace nc {
namespace {

TEST(Util, CompareVersions) {
    struct {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"6.1", "6.2", -1}, {"6.2", "6.2.0.0", 0}, {"10.0", "6.2", 1},   {"1.2", "1.2.0.0", 0},
        {"1.x", "1.0", 0},  {"", "0.0.0.0", 0},    {"1.2.3.4.5", "1.2.3.4", 0},
        {"1234567", "234567", 0},  // a part of 7 digits compares by its last 6
    };
    for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Util, Padding) {
    EXPECT_EQ(IntToStrZeroPad(0, 0), "");
    EXPECT_EQ(IntToStrZeroPad(0, 3), "000");
    EXPECT_EQ(IntToStrZeroPad(5, 3), "005");
    EXPECT_EQ(IntToStrZeroPad(12345, 3), "345");
    EXPECT_EQ(IntToStrSpacePad(0, 2), "  ");
    EXPECT_EQ(IntToStrSpacePad(7, 3), "  7");
    EXPECT_EQ(PadLeftStr("abcdef", 3, '*'), "def");
    EXPECT_EQ(PadRightStr("abcdef", 3, '*'), "abc");
    EXPECT_EQ(PadRightStr("ab", 4, '*'), "ab**");
    EXPECT_EQ(LeftChars("abc", 0), "");
    EXPECT_EQ(RightChars("abc", 5), "abc");
    EXPECT_EQ(RightChars("abc", 2), "bc");
    EXPECT_EQ(Spaces(-1), "");
}

TEST(Util, DelimitedFields) {
    EXPECT_EQ(GetDelimitedField(" a , b ,c", 2, ','), "b");
    EXPECT_EQ(GetDelimitedField("a,b", 3, ','), "");
    EXPECT_EQ(GetDelimitedField("a,b", 0, ','), "");
    EXPECT_EQ(TrimAnsi("\x01 x \x1f"), "x");
}

TEST(Util, NumberTexts) {
    struct {
        double v;
        const char* text;
    } cases[] = {{0, "0"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {1.0 / 3, "0.3333333333"}, {100, "100"},
                 {-1e-12, "0"}, {123456789.125, "123456789.125"}};
    for (const auto& c : cases) EXPECT_EQ(FloatToStrDot(c.v), c.text) << c.v;
    EXPECT_EQ(StrToFloatDot("2.75", 1), 2.75);
    EXPECT_EQ(StrToFloatDot("abc", 1), 1);
    EXPECT_EQ(StrToFloatDotZero("x"), 0);
    EXPECT_EQ(FormatFloatField(7, 2, 3.14159), "   3.14");
    EXPECT_EQ(FormatFloatField(4, 1, 0), "    ");
    EXPECT_EQ(FormatFloatField(0, 2, 12.9), "12");
    EXPECT_EQ(StrToIntVal(" 12 "), 12);
    EXPECT_THROW(StrToIntVal("1 2"), EConvertError);
}

TEST(Util, Rounding) {
    struct {
        double v;
        int decimals;
        double expected;
    } cases[] = {{2.5, 0, 3},   {-2.5, 0, -3}, {2.49999999999, 0, 3}, {2.4999999999, 0, 2},
                 {1.005, 2, 1.01}, {1.235, 2, 1.24}, {-1.5, 0, -2}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundDecimals(c.v, c.decimals), c.expected) << c.v;
    EXPECT_EQ(RoundToInteger(7.5), 8);
    for (double v : {1e308, -1e19, 9223372036854775808.0, std::nan(""), HUGE_VAL})
        EXPECT_THROW(RoundToInteger(v), EConvertError) << v;
    EXPECT_EQ(RoundToInteger(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(FormatFloatField(0, 0, -12.7), "-12");
    EXPECT_THROW(FormatFloatField(0, 0, 1e300), EConvertError);
}

TEST(Util, BytesAndBase64) {
    EXPECT_EQ(BytesToHex({0x00, 0xAB, 0x7f}), "00AB7F");
    EXPECT_EQ(HexToInt64("ff"), 255);
    EXPECT_EQ(HexToInt64("1G"), 0);
    EXPECT_EQ(HexToInt64("FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
    EXPECT_EQ(MakeDWordFromBytes(0x111, 0x22, 0x33, 0x44), 0x11223344u);
    EXPECT_FALSE(IsBase64Text("abc"));
    EXPECT_TRUE(IsBase64Text("abcd"));
    EXPECT_FALSE(IsBase64Text("a==="));
    EXPECT_TRUE(IsBase64Text("ab=="));
    EXPECT_FALSE(IsBase64Text("ab-_"));
    EXPECT_FALSE(IsBase64Text(""));
}

TEST(Util, RandomDigitStringNeverHasNine) {
    for (int i = 0; i < 500; ++i) {
        std::string s = RandomDigitString();
        ASSERT_EQ(s.size(), 8u);
        EXPECT_EQ(s.find_first_not_of("012345678"), std::string::npos) << s;
    }
}

TEST(Util, NameValueTexts) {
    std::string t = SetNameValue("", "Name", "PC1");
    EXPECT_EQ(t, "Name=PC1\r\n");
    t = SetNameValue(t, "Port", "8001");
    t = SetNameValue(t, "name", "PC2");
    EXPECT_EQ(t, "name=PC2\r\nPort=8001\r\n");
    EXPECT_EQ(GetNameValue(t, "PORT", "x"), "8001");
    EXPECT_EQ(GetNameValueInt(t, "Name", -1), -1);
    EXPECT_EQ(GetNameValue("A=b=c\r\n", "a", ""), "b=c");
    EXPECT_EQ(SetNameValue(t, "Port", ""), "name=PC2\r\n");
}

TEST(Util, FilesAndFolders) {
    std::string dir = GetTempDir();
    ASSERT_FALSE(dir.empty());
    struct stat st{};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempDir(), dir);  // fixed for the process
    dir += "FilesAndFolders/";    // what other tests leave there counts for nothing here
    ASSERT_TRUE(ForceDirectoryPath(dir + "a/b/c"));
    EXPECT_TRUE(IsDirectory(dir + "a/b"));
    EXPECT_TRUE(WriteAnsiToFile(dir + "x.txt", "hello"));
    EXPECT_TRUE(WriteBytesToFile(dir + "y.txt", {}));
    EXPECT_EQ(GetFileSize64(dir + "x.txt"), 5);
    EXPECT_EQ(GetFileSize64(dir + "y.txt"), 0);
    EXPECT_EQ(GetFileSize64(dir + "missing"), -1);
    EXPECT_EQ(GetFileSize64(dir + "a"), -1);
    std::string text;
    EXPECT_TRUE(ReadFileAnsi(dir + "x.txt", text));
    EXPECT_EQ(text, "hello");
    EXPECT_FALSE(ReadFileAnsi(dir + "missing", text));
    EXPECT_EQ(DeleteFilesByMask(dir + "*.txt"), 2);
    EXPECT_EQ(DeleteFilesByMask(dir + "*.txt"), 0);
    std::string folder, name, ext;
    SplitFileName("/a/b/file.tar.gz", folder, name, ext);
    EXPECT_EQ(folder, "/a/b");
    EXPECT_EQ(name, "file.tar");
    EXPECT_EQ(ext, ".gz");
    EXPECT_EQ(AddPathDelimiter("  "), "");
    EXPECT_EQ(AddPathDelimiter("/x"), "/x/");
}

TEST(Util, TheTemporaryFolderGoesWholeAtExitButNotWithAForkedChild) {
    std::string dir = GetTempDir();
    ASSERT_TRUE(ForceDirectoryPath(dir + "data-1/Logs"));
    ASSERT_TRUE(WriteAnsiToFile(dir + "data-1/Logs/20240101.log", "line"));
    pid_t pid = fork();
    if (pid == 0) {
        FinalizeUtil();  // as exit() runs it in a child
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(IsDirectory(dir + "data-1/Logs"));
    FinalizeUtil();
    struct stat st{};
    EXPECT_NE(lstat(dir.c_str(), &st), 0);
    std::string next = GetTempDir();
    EXPECT_NE(next, dir);
    EXPECT_TRUE(IsDirectory(next));
}

TEST(Util, AFileIsReplacedWholeOrNotAtAll) {
    std::string path = GetTempDir() + "variable.txt";
    ASSERT_TRUE(WriteAnsiToFile(path, "old"));
    chmod(path.c_str(), 0604);
    EXPECT_EQ(test::RunWithFileSizeLimit(8192, [&] { return WriteAnsiToFile(path, std::string(20000, 'n')) ? 1 : 3; }), 3);
    std::string text;
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(DeleteFilesByMask(path + ".tmp*"), 0) << "a temporary file was left";

    TFileReplacement unfinished(path, 0600);
    unfinished.Write("half");
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "old");  // nothing shows before Commit
    unfinished.Commit();
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "half");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);  // the file keeps its own mode
    EXPECT_FALSE(WriteAnsiToFile(GetTempDir() + "no-such-folder/x", "x"));
    unlink(path.c_str());
}

// Root rewriting a file that belongs to another user (the service's settings, by a run by hand)
// leaves it that user's, with its group and mode: the service could read no file of root's. A new
// file is the writer's.
TEST(Util, AFileRootReplacesKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    const std::string path = GetTempDir() + "Setup.ini";
    for (const auto& [uid, gid, mode] : {std::tuple{65534u, 65534u, 0600u}, std::tuple{4263u, 0u, 0640u},
                                         std::tuple{0u, 4263u, 0660u}}) {
        SCOPED_TRACE(std::to_string(uid) + ":" + std::to_string(gid));
        ASSERT_TRUE(WriteAnsiToFile(path, "[A]\r\n"));
        ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ReplaceFileContent(path, "[B]\r\n");
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_mode & 07777, mode);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    ReplaceFileContent(path, "new");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(unlink(path.c_str()), 0);
}

// A file that is to be the writer's (a unit root writes) is the writer's with the given mode, whoever
// owned what stood there, whatever its mode, the umask or a setgid folder's group.
TEST(Util, AFileWrittenAsTheWritersIsTheWritersWhateverStoodThere) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    const std::string folder = GetTempDir() + "units";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 0, 4263), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02755), 0);
    const std::string path = folder + "/x.service";
    const mode_t umaskBefore = umask(077);
    for (const auto& [uid, gid, mode] : {std::tuple{4263u, 4263u, 0644u}, std::tuple{0u, 0u, 0666u},
                                         std::tuple{0u, 0u, 0600u}, std::tuple{~0u, ~0u, 0u}}) {
        SCOPED_TRACE(std::to_string(uid) + " " + std::to_string(mode));
        if (uid != ~0u) {
            ASSERT_TRUE(WriteAnsiToFile(path, "old"));
            ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
        }
        TFileReplacement unit(path, 0644, TFileReplacement::TOwner::Writer);
        unit.Write("new");
        unit.Commit();
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    umask(umaskBefore);
    rmdir(folder.c_str());
}

// The old content a replacement frees is freed by a thread of its own, which lets go of it soon:
// no descriptor is left behind, and a reader that had the old file open still reads it whole.
TEST(Util, TheOldContentOfAReplacedFileIsFreedSoon) {
    const std::string path = GetTempDir() + "replaced.txt";
    ASSERT_TRUE(WriteAnsiToFile(path, "first"));
    std::ifstream reader(path);
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openFiles();
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(WriteAnsiToFile(path, "value " + std::to_string(i)));
    std::string text;
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "value 299");
    std::string old;
    std::getline(reader, old);
    EXPECT_EQ(old, "first");
    ASSERT_TRUE(test::eventually([] { return ReplacedFilesPending() == 0; }));
    // Threads an earlier test left may close descriptors of their own meanwhile, never open ours.
    EXPECT_LE(openFiles(), before);
    unlink(path.c_str());
}

// A file in memory is freed by the thread that replaced it: handing it on would cost more.
TEST(Util, AReplacedFileInMemoryIsFreedAtOnce) {
    struct statfs fs{};
    if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const std::string path = "/dev/shm/nc-replaced-" + std::to_string(getpid()) + ".txt";
    ASSERT_TRUE(test::eventually([] { return ReplacedFilesPending() == 0; }));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(WriteAnsiToFile(path, "value " + std::to_string(i)));
        EXPECT_EQ(ReplacedFilesPending(), 0u);
    }
    std::string text;
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "value 49");
    unlink(path.c_str());
}

// A process killed while it writes the new content leaves the old file and nothing beside it.
TEST(Util, AReplacementUnfinishedWhenTheProcessDiesLeavesNoFile) {
    const std::filesystem::path folder = std::filesystem::path(GetTempDir()) / "replacement-killed";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "download.bin").string();
    ASSERT_TRUE(WriteAnsiToFile(path, "old"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TFileReplacement file(path, 0600);
        file.Write(std::string(100000, 'n'));
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"download.bin"});
    std::string text;
    ASSERT_TRUE(ReadFileAnsi(path, text));
    EXPECT_EQ(text, "old");
    std::filesystem::remove_all(folder);
}

// A folder's syncs for TFolderSync, each of which waits until the test lets it end, failing or not;
// and changes made on threads of their own, each answering what its AfterChange raised.
class TSyncGate {
public:
    std::function<void(const std::string&)> Sync() {
        return [this](const std::string& path) {
            std::unique_lock guard(lock_);
            syncs_.push_back(path);
            changed_.notify_all();
            changed_.wait(guard, [&] { return permits_ > 0; });
            --permits_;
            if (failing_) throw EOSError("Cannot sync \"" + path + "\": Input/output error");
        };
    }
    size_t Count() {
        std::lock_guard guard(lock_);
        return syncs_.size();
    }
    // The next n syncs end, as told by failing at that moment.
    void LetEnd(int n, bool fail) {
        std::lock_guard guard(lock_);
        permits_ += n;
        failing_ = fail;
        changed_.notify_all();
    }
    static std::future<std::string> Change(TFolderSync& folder) {
        return std::async(std::launch::async, [&folder] { return test::raised([&] { folder.AfterChange(); }); });
    }
    static constexpr const char* Failure = "Cannot sync \"/some/folder\": Input/output error";

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int permits_ = 0;
    bool failing_ = false;
    std::vector<std::string> syncs_;
};

// Threads that change names in a folder while a sync of it runs share the next one, which covers
// every change made before it began; a failed sync fails every change it was to cover, and the
// next change gets a sync of its own.
TEST(FolderSync, ChangesMadeDuringASyncShareTheNextOne) {
    TSyncGate gate;
    TFolderSync folder("/some/folder", gate.Sync());
    auto first = TSyncGate::Change(folder);
    ASSERT_TRUE(test::eventually([&] { return gate.Count() == 1; }));
    auto second = TSyncGate::Change(folder), third = TSyncGate::Change(folder);
    ASSERT_TRUE(test::eventually([&] { return folder.Waiting() == 2; }));
    gate.LetEnd(1, false);
    EXPECT_EQ(first.get(), "");
    ASSERT_TRUE(test::eventually([&] { return gate.Count() == 2; }));
    gate.LetEnd(1, true);
    EXPECT_EQ(second.get(), TSyncGate::Failure);
    EXPECT_EQ(third.get(), TSyncGate::Failure);
    EXPECT_EQ(gate.Count(), 2u);  // one sync for both

    gate.LetEnd(1, false);
    EXPECT_EQ(TSyncGate::Change(folder).get(), "");
    EXPECT_EQ(gate.Count(), 3u);
}

// The callers a failed sync covers each raise its message as a failure of their own, while the next
// sync, run for a caller that came later, ends at once: under ThreadSanitizer, none of them reads
// what another lets go of.
TEST(FolderSync, EveryCallerAFailedSyncCoversRaisesItsMessage) {
    TSyncGate gate;
    TFolderSync folder("/some/folder", gate.Sync());
    auto first = TSyncGate::Change(folder);
    ASSERT_TRUE(test::eventually([&] { return gate.Count() == 1; }));
    std::vector<std::future<std::string>> covered;
    for (int i = 0; i < 3; ++i) covered.push_back(TSyncGate::Change(folder));
    ASSERT_TRUE(test::eventually([&] { return folder.Waiting() == 3; }));
    gate.LetEnd(1, false);
    EXPECT_EQ(first.get(), "");
    ASSERT_TRUE(test::eventually([&] { return gate.Count() == 2; }));  // one of the three runs it
    auto later = TSyncGate::Change(folder);
    ASSERT_TRUE(test::eventually([&] { return folder.Waiting() == 3; }));
    gate.LetEnd(2, true);
    for (auto& c : covered) EXPECT_EQ(c.get(), TSyncGate::Failure);
    EXPECT_EQ(later.get(), TSyncGate::Failure);
    EXPECT_EQ(gate.Count(), 3u);
}

// Each failure says what failed: the pipe, or the start of the program.
TEST(UtilProc, RunAndCaptureSaysWhatFailed) {
    int exitCode = -1;
    std::string error, output;
    EXPECT_TRUE(RunAndCapture({"/bin/echo", "hi"}, exitCode, 5000, error, output));
    EXPECT_EQ(output, "hi\n");
    EXPECT_EQ(error, "");
    EXPECT_FALSE(RunAndCapture({"/no/such/program"}, exitCode, 5000, error, output));
    EXPECT_EQ(error, "CreateProcess() error: No such file or directory");
    pid_t pid = fork();
    if (pid == 0) {
        // No descriptor left for the pipe.
        int lowestFree = dup(0);
        rlimit limit{rlim_t(lowestFree), rlim_t(lowestFree)};
        close(lowestFree);
        setrlimit(RLIMIT_NOFILE, &limit);
        bool ran = RunAndCapture({"/bin/echo", "hi"}, exitCode, 5000, error, output);
        _exit(!ran && error == "CreatePipe() error: Too many open files" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(UtilProc, AProgramStillRunningAtItsDeadlineIsStoppedWithItsChildren) {
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    char folder[] = "/tmp/nc-deadline-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pids = std::string(folder) + "/pids";
    // The program and a child of its own, both of which would sleep for ten minutes.
    ASSERT_TRUE(RunProgram({"/bin/sh", "-c", "sleep 600 & echo $$ $! > " + pids + "; wait"}, 300));
    auto alive = [](pid_t pid) { return kill(pid, 0) == 0; };
    pid_t shell = 0, child = 0;
    for (int i = 0; i < 1000; ++i) {
        loop.runOnce(10);
        if (!shell) {
            std::ifstream in(pids);
            in >> shell >> child;
            if (!in) shell = child = 0;
        }
        if (shell && !alive(shell) && !alive(child)) break;
    }
    TMainLoop::setMain(nullptr);
    unlink(pids.c_str());
    rmdir(folder);
    ASSERT_GT(shell, 0);
    EXPECT_FALSE(alive(shell));  // killed and reaped, not left a zombie
    EXPECT_FALSE(alive(child));
}

TEST(UtilProc, ACommandLineIsSplitByTheQuotingRulesAlone) {
    struct Case {
        const char* Line;
        TArgv Args;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a   b ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},  // plain backslashes in the name
        {"prog \"two words\" three", {"prog", "two words", "three"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},   // 2n backslashes: n, and the quote groups
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},    // 2n + 1: n and a quote
        {"prog a\\\\b", {"prog", "a\\\\b"}},         // not before a quote: all of them
        {"prog \"\"", {"prog", ""}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},       // a doubled quote inside quotes
        {"prog \"open", {"prog", "open"}},
        {"prog ; rm -rf / | x > y && $(z)", {"prog", ";", "rm", "-rf", "/", "|", "x", ">", "y", "&&", "$(z)"}},
        {"\"prog\"x y", {"prog", "x", "y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Args) << c.Line;
}

// Python's list2cmdline quotes by the rules of the Microsoft C run-time: every line it makes splits
// back into the arguments it was made from.
TEST(UtilProc, CommandLinesQuotedByPythonSplitBack) {
    TCaptureResult r =
        RunCapture({"/usr/bin/python3", NC_SOURCE_DIR "/tests/foundation/peers/cmdline_peer.py"}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.output << r.error;
    std::istringstream lines(r.output);
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        TJsonNode c;
        ASSERT_TRUE(JsonParse(line, c)) << line;
        TArgv expected{"prog"};
        for (const auto& a : c["args"]) expected.push_back(a.get<std::string>());
        EXPECT_EQ(SplitCommandLine("prog " + c["line"].get<std::string>()), expected) << line;
        ++cases;
    }
    EXPECT_EQ(cases, 2000);
}

TEST(UtilProc, FindProgramSearchesTheAbsoluteFoldersOfPath) {
    char folder[] = "/tmp/nc-findprogram-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/tool") << "#!/bin/sh\n";
    chmod((dir + "/tool").c_str(), 0755);
    std::ofstream(dir + "/data") << "x";
    mkdir((dir + "/sub").c_str(), 0755);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (":.:relative:" + dir + ":/bin").c_str(), 1);
    EXPECT_EQ(FindProgram("tool"), dir + "/tool");
    EXPECT_EQ(FindProgram("sh"), "/bin/sh");
    EXPECT_EQ(FindProgram("data"), "") << "not executable";
    EXPECT_EQ(FindProgram("sub"), "") << "a folder";
    EXPECT_EQ(FindProgram("no-such-tool"), "");
    EXPECT_EQ(FindProgram(""), "");
    EXPECT_EQ(FindProgram("./tool"), "./tool") << "a name with a slash is used as it is";
    setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
}

// Without a deadline a program runs until it ends by itself, and is reaped then.
TEST(UtilProc, AProgramWithoutDeadlineRunsToItsEnd) {
    TMainLoop loop;
    TMainLoop::setMain(&loop);
    char folder[] = "/tmp/nc-nodeadline-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, fifo = dir + "/go", done = dir + "/done", pid = dir + "/pid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(RunProgram({"/bin/sh", "-c", "echo $$ > " + pid + "; read x < " + fifo + "; echo $x > " + done}, -1));
    pid_t shell = 0;
    for (int i = 0; i < 1000 && !shell; ++i) {
        loop.runOnce(10);
        std::ifstream(pid) >> shell;
    }
    ASSERT_GT(shell, 0);
    for (int i = 0; i < 3; ++i) loop.runOnce(10);  // a deadline of 0 would have struck by now
    std::ofstream(fifo) << "finished\n";
    std::string text;
    bool reaped = false;
    for (int i = 0; i < 1000 && !reaped; ++i) {
        loop.runOnce(10);
        reaped = kill(shell, 0) != 0;
    }
    TMainLoop::setMain(nullptr);
    std::ifstream(done) >> text;
    std::filesystem::remove_all(dir);
    EXPECT_EQ(text, "finished");
    EXPECT_TRUE(reaped) << "no zombie left";
}

TEST(Util, DataFolderFollowsTheEnvironment) {
    setenv("NC_DATA_DIR", "/srv/nc-data", 1);
    EXPECT_EQ(GetDataDir(), "/srv/nc-data/");
    unsetenv("NC_DATA_DIR");
    EXPECT_EQ(GetDataDir(), GetProgramDir().substr(0, GetProgramDir().rfind('/', GetProgramDir().size() - 2) + 1) + "Data/");
}

TEST(Util, Temperatures) {
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(100), 212);
    EXPECT_DOUBLE_EQ(FahrenheitToCelsius(-40), -40);
}

}  // namespace
}  // namespace nc
