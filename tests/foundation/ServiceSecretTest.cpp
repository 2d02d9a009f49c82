// The service secret of the data folder.
#include "foundation/ServiceSecret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "foundation/FileUtil.h"
#include "platform/Exception.h"
#include "tests/support/TempDataDir.h"

namespace nc::test {
namespace {

std::string fileText(const std::string& path) {
    std::string text;
    ReadFileAnsi(path, text);
    return text;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mode;
}

TEST(ServiceSecret, MadeOnceKeptAndReadBack) {
    TTempDataDir data;
    const std::string path = ServiceSecretFileName();
    EXPECT_EQ(path, data.Path() + "ServiceSecret");
    EXPECT_EQ(ReadServiceSecret(), "");
    EXPECT_FALSE(IsServiceSecret(""));  // none yet: nothing matches

    EnsureServiceSecret();
    const std::string secret = ReadServiceSecret();
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(fileText(path), secret + "\n");
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    EXPECT_TRUE(IsServiceSecret(secret));
    EXPECT_FALSE(IsServiceSecret(secret.substr(1)));
    EXPECT_FALSE(IsServiceSecret(""));
    EXPECT_FALSE(IsServiceSecret(secret + "0"));

    // Kept over the next start; a widened mode is narrowed.
    chmod(path.c_str(), 0644);
    EnsureServiceSecret();
    EXPECT_EQ(ReadServiceSecret(), secret);
    EXPECT_EQ(modeOf(path) & 07777, 0600u);

    // Damaged, it is made anew, and readers see the new one.
    for (const char* damage : {"", "short\n", "ZZ", "0123"}) {
        std::ofstream(path, std::ios::trunc) << damage;
        EXPECT_EQ(ReadServiceSecret(), "") << damage;
        EnsureServiceSecret();
        EXPECT_TRUE(std::regex_match(ReadServiceSecret(), std::regex("[0-9a-f]{64}"))) << damage;
        EXPECT_NE(ReadServiceSecret(), secret) << damage;
    }
}

TEST(ServiceSecret, ALinkInItsPlaceIsNeitherReadNorFollowed) {
    TTempDataDir data;
    const std::string path = ServiceSecretFileName();
    const std::string elsewhere = data.Path() + "elsewhere";
    const std::string planted(64, 'a');
    std::ofstream(elsewhere) << planted << "\n";
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    EXPECT_EQ(ReadServiceSecret(), "");
    EXPECT_FALSE(IsServiceSecret(planted));
    EnsureServiceSecret();
    EXPECT_TRUE(S_ISREG(modeOf(path)));
    EXPECT_NE(ReadServiceSecret(), planted);
    EXPECT_EQ(fileText(elsewhere), planted + "\n");
}

TEST(ServiceSecret, SentOnlyToTheDatabaseServerOfThisMachine) {
    struct {
        const char* host;
        int port;
        bool local;
    } cases[] = {
        {"127.0.0.1", 8001, true},  {"127.1.2.3", 8001, true},   {"localhost", 8001, true},
        {"LOCALHOST", 8001, true},  {"::1", 8001, true},         {"[::1]", 8001, true},
        {"127.0.0.1", 8000, false}, {"127.0.0.1", 80, false},    {"10.0.0.2", 8001, false},
        {"gw.lan", 8001, false},    {"127.0.0.1.evil", 8001, false}, {"", 8001, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLocalDBServer(c.host, c.port), c.local) << c.host << ":" << c.port;
}

}  // namespace
}  // namespace nc::test
