/*
 * Checks TIniFile against real files: every test gets its own path from freshPath, writes through
 * one or more objects and then compares what is read back, the raw bytes or the file's state.
 * Names are matched without regard to case, and text that would not read back as written is
 * refused. The later tests turn to what happens around the file: its mode, several objects or
 * processes on one path, paths that cannot be read, and a write that fails halfway. They rely on
 * POSIX calls such as fork, mkfifo and lstat.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Exception.h"
#include "tests/support/FileSizeLimit.h"

namespace nc {
namespace {

// The counter keeps paths apart within one process, and unlink clears a file left by an earlier
// run. Its result is ignored because a path with nothing there is the normal case.
std::string freshPath() {
    static int n = 0;
    std::string p = GetTempDir() + "ini-" + std::to_string(n++) + ".ini";
    unlink(p.c_str());
    return p;
}

TEST(IniFile, MissingFileAndKeysGiveDefaults) {
    TIniFile ini(freshPath());
    EXPECT_EQ(ini.ReadString("General", "IsAppliance", "0"), "0");
    EXPECT_EQ(ini.ReadInteger("General", "X", 7), 7);
    // The two reads above returned their defaults; they must not have created the section they
    // asked for.
    EXPECT_FALSE(ini.SectionExists("General"));
}

TEST(IniFile, SectionsAndKeysIgnoreCaseAndKeepTheirSpelling) {
    std::string path = freshPath();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the object below reads the path.
    std::ofstream(path) << "; comment\r\n[HTTP Server]\r\nPort = 8001 \r\n\r\n[Other]\r\nA=1\r\n";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("http server", "PORT", -1), 8001);
    ini.WriteInteger("HTTP SERVER", "port", 9000);
    ini.WriteString("http server", "Name", "x y");
    ini.WriteString("New", "Key", "v");
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // The existing key keeps its spelling "Port" although it was written as "port", and its line
    // loses the blanks around "=". Name goes after the last key of its section, ahead of the blank
    // line, and the new section is appended after a blank line of its own.
    EXPECT_EQ(text, "; comment\r\n[HTTP Server]\r\nPort=9000\r\nName=x y\r\n\r\n[Other]\r\nA=1\r\n\r\n[New]\r\nKey=v\r\n");
    EXPECT_EQ(ini.ReadSection("http server"), (std::vector<std::string>{"Port", "Name"}));
}

TEST(IniFile, ARewriteKeepsWhatAFileWithByteOrderMarksMeans) {
    // The rewrite drops the marks; were only the first skipped, the second would hide the first
    // section header until the next write and move its keys then.
    std::string path = freshPath();
    std::ofstream(path) << "\xEF\xBB\xBF\xEF\xBB\xBF[Other]\r\nA=1\r\n";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Other", "A", "-"), "1");
    ini.WriteString("New", "Key", "v");
    // The same read as before the write: the first worked on the file with its marks, this one on
    // the rewritten text.
    EXPECT_EQ(ini.ReadString("Other", "A", "-"), "1");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Other", "New"}));
    unlink(path.c_str());
}

TEST(IniFile, DeleteAndErase) {
    TIniFile ini(freshPath());
    ini.WriteString("A", "k1", "1");
    ini.WriteString("A", "k2", "2");
    ini.WriteString("Endpoint.17", "x", "1");
    ini.DeleteKey("a", "K1");
    EXPECT_FALSE(ini.ValueExists("A", "k1"));
    EXPECT_TRUE(ini.ValueExists("A", "k2"));
    // The section still holds the key x, which goes with it.
    ini.EraseSection("endpoint.17");
    EXPECT_FALSE(ini.SectionExists("Endpoint.17"));
}

// Line breaks, and names the file could not give back, would read as other sections or keys.
TEST(IniFile, WhatWouldReadBackAsSomethingElseIsRefusedAndNothingIsLost) {
    TIniFile ini(freshPath());
    ini.WriteString("S", "K", "old");
    // Each row is section, key and value. Written out, "k=v" with value "w" would give the line
    // k=v=w, which reads back as key k with value "v=w"; ";k" would become a comment and "[T]" a
    // section header.
    const char* const refused[][3] = {{"S", "K", "a\r\n[Evil]\r\nX=1"}, {"S\n", "K", "v"}, {"S", "K\r", "v"},
                                      {"S]x", "K", "v"},  {"S", "k=v", "w"}, {"S", ";k", "w"},
                                      {"S", "[T]", "w"}};
    for (const auto& r : refused) EXPECT_THROW(ini.WriteString(r[0], r[1], r[2]), EConvertError) << r[0] << "/" << r[1];
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"K"});
    EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
    ini.WriteString("S x", "a b", "c=d");  // blanks in names and "=" in values are fine
    EXPECT_EQ(ini.ReadString("S x", "a b", ""), "c=d");
}

TEST(IniFile, CreatedPrivateAndKeepsAnExistingMode) {
    std::string path = freshPath();
    TIniFile ini(path);
    ini.WriteString("S", "K", "v");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A mode set from outside has to survive the next write. If saving puts a new file in the old
    // one's place, the mode must be carried over, or it would fall back to 0600.
    chmod(path.c_str(), 0640);
    ini.WriteString("S", "K", "w");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, SeesWritesOfOtherObjects) {
    std::string path = freshPath();
    // Both objects exist before the file does, so b can see "1" only by going back to the file
    // after a has written.
    TIniFile a(path), b(path);
    a.WriteString("S", "K", "1");
    EXPECT_EQ(b.ReadString("S", "K", ""), "1");
    b.WriteString("S", "K", "22");
    EXPECT_EQ(a.ReadString("S", "K", ""), "22");
}

TEST(IniFile, FourProcessesWritingAtOnceLoseNothing) {
    std::string path = freshPath();
    constexpr int kProcesses = 4, kKeys = 50;
    pid_t pids[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            TIniFile ini(path);
            // All processes write into the same three sections, but no key is shared: p=2 and k=7
            // give P2K7=2007 in Section1. An update based on stale contents would therefore show
            // as missing keys.
            for (int k = 0; k < kKeys; ++k)
                ini.WriteString("Section" + std::to_string(k % 3), "P" + std::to_string(p) + "K" + std::to_string(k),
                                std::to_string(p * 1000 + k));
            // Ends the child at once, so it neither returns into the test runner nor flushes
            // output buffers copied by fork.
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Read only after all children have ended. The default -1 cannot be mistaken for a stored
    // value, as those start at 0.
    TIniFile ini(path);
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInteger("Section" + std::to_string(k % 3), "P" + std::to_string(p) + "K" + std::to_string(k), -1),
                      p * 1000 + k);
}

// A settings file that exists but cannot be read is no empty file: a write then would drop every key.
TEST(IniFile, AFileThatCannotBeReadRaisesAndIsNeverOverwritten) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    // Opening the link to /proc/self/mem works but reading from its start fails, so the error
    // comes later than for the folder. A plain blocking open of the FIFO would wait for a writer
    // and hang the test.
    const Case cases[] = {
        {"read error", [](const std::string& p) { ASSERT_EQ(symlink("/proc/self/mem", p.c_str()), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = freshPath();
        c.make(path);
        TIniFile ini(path);
        EXPECT_THROW(ini.ReadString("Authentication", "Enabled", "1"), EOSError);
        EXPECT_THROW(ini.SectionExists("Authentication"), EOSError);
        EXPECT_THROW(ini.WriteString("Location", "City", "Lima"), EOSError);
        struct stat st{};
        // lstat looks at the link itself, not its target, so a regular file here can only mean
        // that the write put one in place.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "the file was replaced";
        remove(path.c_str());
    }
}

TEST(IniFile, AWriteThatFailsLeavesTheFileAsItWas) {
    std::string path = freshPath();
    TIniFile(path).WriteString("S", "old", "1");
    std::string before;
    ASSERT_TRUE(ReadFileAnsi(path, before));
    // The callback returns 3 only if EOSError reached the caller; 0 would mean that the failed
    // write went unreported.
    EXPECT_EQ(test::RunWithFileSizeLimit(16, [&] {
                  try {
                      TIniFile(path).WriteString("S", "new", std::string(5000, 'x'));
                  } catch (const EOSError&) {
                      return 3;
                  }
                  return 0;
              }),
              3);
    std::string after;
    ASSERT_TRUE(ReadFileAnsi(path, after));
    EXPECT_EQ(after, before);
    // The folder part keeps its slash, so folder + name is the path again and the mask covers
    // names that start with the settings file's own name plus ".tmp".
    std::string folder = path.substr(0, path.rfind('/') + 1), name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(DeleteFilesByMask(folder + name + ".tmp*"), 0) << "a temporary file was left";
}

}  // namespace
}  // namespace nc
