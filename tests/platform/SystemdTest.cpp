#include "platform/Systemd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Exception.h"

namespace nc {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A folder of root's in /tmp, and what the walk may give: the service's user is nobody.
class GiveFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "giving folders away needs root";
        char pattern[] = "/tmp/nc-give-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }

    // A folder of root's only, with files of root's only, one of them "shadow".
    fs::path rootOnlyFolder(const std::string& name, int files) {
        const fs::path folder = root_ / name;
        fs::create_directory(folder);
        chmod(folder.c_str(), 0700);
        for (int i = 0; i < files; ++i) {
            const fs::path file = folder / (i == 0 ? std::string("shadow") : "f" + std::to_string(i));
            std::ofstream(file) << "root's\n";
            chmod(file.c_str(), 0600);
        }
        return folder;
    }

    static std::vector<fs::path> notOwnedBy(const fs::path& folder, uid_t uid) {
        std::vector<fs::path> found;
        struct stat st {};
        if (lstat(folder.c_str(), &st) == 0 && st.st_uid != uid) found.push_back(folder);
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (lstat(e.path().c_str(), &st) == 0 && st.st_uid != uid) found.push_back(e.path());
        return found;
    }

    fs::path root_;
};

TEST_F(GiveFoldersTest, ASubfolderSwappedForALinkDuringTheWalkGivesNothingOutside) {
    const fs::path outside = rootOnlyFolder("outside", 20);
    const fs::path data = root_ / "data";
    fs::create_directories(data / "sub");
    for (const auto& e : fs::directory_iterator(outside))  // the same names as outside
        std::ofstream(data / "sub" / e.path().filename()) << "the service's\n";
    fs::create_directory_symlink(outside, data / "link");

    // The folder's owner swaps the subfolder and the link as fast as it can.
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::jthread swapper([&] {
        const int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (!stop.load(std::memory_order_relaxed))
            if (renameat2(fd, "sub", fd, "link", RENAME_EXCHANGE) == 0) swaps.fetch_add(1, std::memory_order_relaxed);
        close(fd);
    });
    for (int walk = 0; walk < 3000; ++walk) {
        try {
            GiveFoldersTo({data.string()}, "nobody", "nogroup");
        } catch (const EOSError&) {
            // A walk may meet a name in the middle of a swap; what matters is what it changed.
        }
        if (walk % 50 == 0) lchown((data / "sub" / "shadow").c_str(), 0, 0);  // the walk has work again
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 100);
    EXPECT_EQ(notOwnedBy(outside, 0), std::vector<fs::path>{});

    // Without the swapper, everything in the folder is the service's: the link itself, not what it names.
    GiveFoldersTo({data.string()}, "nobody", "nogroup");
    EXPECT_EQ(notOwnedBy(data, kNobody), std::vector<fs::path>{});
    EXPECT_EQ(notOwnedBy(outside, 0), std::vector<fs::path>{});
}

TEST_F(GiveFoldersTest, AFileWithAnotherNameOutsideStaysAsItIs) {
    const fs::path outside = rootOnlyFolder("outside", 1);
    const fs::path data = root_ / "data";
    fs::create_directories(data / "logs");
    fs::create_hard_link(outside / "shadow", data / "logs" / "shadow");
    std::ofstream(data / "logs" / "today.log") << "a line\n";

    EXPECT_EQ(GiveFoldersTo({data.string()}, "nobody", "nogroup"),
              std::vector<std::string>{(data / "logs" / "shadow").string()});
    EXPECT_EQ(notOwnedBy(outside, 0), std::vector<fs::path>{});
    EXPECT_EQ(notOwnedBy(data, kNobody), std::vector<fs::path>{data / "logs" / "shadow"});
}

// The folders themselves are reached through folders only root can change: another account could
// otherwise put a folder of root's (or a link) in their place.
TEST_F(GiveFoldersTest, AFolderIsGivenOnlyWhenOnlyRootCanChangeTheWayToIt) {
    const fs::path real = root_ / "real";
    fs::create_directory(real);
    struct {
        const char* way;  // made in the test's folder: "theirs" another user's folder, "open" one anyone
                          // writes, "sticky" one anyone writes but only owners rename in, "rootlink" and
                          // "theirlink" links to "real"
        const char* refusal;  // empty: given
    } cases[] = {
        {"theirs", "which another account than root may change"},
        {"open", "which another account than root may change"},
        {"theirlink", "which is not root's"},
        {"sticky", ""},
        {"rootlink", ""},
    };
    fs::create_directory(root_ / "theirs");
    chown((root_ / "theirs").c_str(), kNobody, kNobody);
    fs::create_directory(root_ / "open");
    chmod((root_ / "open").c_str(), 0777);
    fs::create_directory(root_ / "sticky");
    chmod((root_ / "sticky").c_str(), 01777);
    fs::create_directory_symlink(real, root_ / "rootlink");
    fs::create_directory_symlink(real, root_ / "theirlink");
    lchown((root_ / "theirlink").c_str(), kNobody, kNobody);
    for (const auto& c : cases) {
        const fs::path data = root_ / c.way / "Data";
        std::string error;
        try {
            GiveFoldersTo({data.string()}, "nobody", "nogroup");
        } catch (const EOSError& e) {
            error = e.what();
        }
        if (*c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.way << ": " << error;
            EXPECT_FALSE(fs::exists(data)) << c.way;
        } else {
            EXPECT_EQ(error, "") << c.way;
            struct stat st {};
            ASSERT_EQ(stat(data.c_str(), &st), 0) << c.way;
            EXPECT_EQ(st.st_uid, kNobody) << c.way;
            fs::remove(data);
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);  // the way stays root's
}

}  // namespace
}  // namespace nc
