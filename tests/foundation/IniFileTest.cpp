#include "foundation/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "foundation/Util.h"
#include "platform/Exception.h"

namespace nc {
namespace {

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
    EXPECT_FALSE(ini.SectionExists("General"));
}

TEST(IniFile, SectionsAndKeysIgnoreCaseAndKeepTheirSpelling) {
    std::string path = freshPath();
    std::ofstream(path) << "; comment\r\n[HTTP Server]\r\nPort = 8001 \r\n\r\n[Other]\r\nA=1\r\n";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("http server", "PORT", -1), 8001);
    ini.WriteInteger("HTTP SERVER", "port", 9000);
    ini.WriteString("http server", "Name", "x y");
    ini.WriteString("New", "Key", "v");
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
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
    ini.EraseSection("endpoint.17");
    EXPECT_FALSE(ini.SectionExists("Endpoint.17"));
}

TEST(IniFile, LineBreaksAreRefusedAndNothingIsLost) {
    TIniFile ini(freshPath());
    ini.WriteString("S", "K", "old");
    EXPECT_THROW(ini.WriteString("S", "K", "a\r\n[Evil]\r\nX=1"), EConvertError);
    EXPECT_THROW(ini.WriteString("S\n", "K", "v"), EConvertError);
    EXPECT_THROW(ini.WriteString("S", "K\r", "v"), EConvertError);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
    EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST(IniFile, CreatedPrivateAndKeepsAnExistingMode) {
    std::string path = freshPath();
    TIniFile ini(path);
    ini.WriteString("S", "K", "v");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    chmod(path.c_str(), 0640);
    ini.WriteString("S", "K", "w");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, SeesWritesOfOtherObjects) {
    std::string path = freshPath();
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
            for (int k = 0; k < kKeys; ++k)
                ini.WriteString("Section" + std::to_string(k % 3), "P" + std::to_string(p) + "K" + std::to_string(k),
                                std::to_string(p * 1000 + k));
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TIniFile ini(path);
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadInteger("Section" + std::to_string(k % 3), "P" + std::to_string(p) + "K" + std::to_string(k), -1),
                      p * 1000 + k);
}

}  // namespace
}  // namespace nc
