#include "foundation/SafePath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"

namespace nc {
namespace {

TEST(SafePath, NamesStayUnderTheirFolder) {
    std::string root = GetTempDir() + "safe-root";
    ForceDirectoryPath(root + "/sub");
    ForceDirectoryPath(GetTempDir() + "outside");
    WriteAnsiToFile(GetTempDir() + "outside/secret", "x");
    unlink((root + "/escape").c_str());
    ASSERT_EQ(symlink((GetTempDir() + "outside").c_str(), (root + "/escape").c_str()), 0);
    struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"a.txt", true},          {"sub/a.txt", true},      {"sub/new/deeper.txt", true}, {"./a.txt", true},
        {"", false},              {"/etc/passwd", false},   {"../x", false},              {"sub/../../x", false},
        {"..", false},            {"a\\..\\b", false},      {"escape/secret", false},     {"escape", false},
    };
    for (const auto& c : cases) {
        std::string path;
        EXPECT_EQ(ResolveUnder(root, c.name, path), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(path.rfind(root, 0), 0u) << path;
        }
    }
    std::string path;
    EXPECT_FALSE(ResolveUnder(root, std::string("a\0b", 3), path));
}

TEST(SafePath, PlainFileNames) {
    EXPECT_TRUE(IsPlainFileName("report.log"));
    EXPECT_FALSE(IsPlainFileName("a/b"));
    EXPECT_FALSE(IsPlainFileName(".."));
    EXPECT_FALSE(IsPlainFileName("a\\b"));
    EXPECT_FALSE(IsPlainFileName(""));
    for (const char* name : {"a\r\nb", "a\tb", "a\x1b[31m", "a\x7f"}) EXPECT_FALSE(IsPlainFileName(name)) << name;
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
    EXPECT_TRUE(IsPlainFileName("Küche 2.txt"));
}

}  // namespace
}  // namespace nc
