#include "platform/Systemd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Exception.h"
#include "platform/FolderWalk.h"
#include "platform/PosixAcl.h"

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

    // A chain of `depth` folders named "d" below folder, made from descriptors: no path reaches that deep.
    static void makeChain(const fs::path& folder, size_t depth) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (size_t i = 0; i < depth && fd >= 0; ++i) {
            mkdirat(fd, "d", 0755);
            const int below = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = below;
        }
        if (fd >= 0) close(fd);
    }

    // The owners of the chain's folders, from the top down.
    static std::vector<uid_t> chainOwners(const fs::path& folder) {
        std::vector<uid_t> owners;
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int below; (below = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0; fd = below) {
            close(fd);
            struct stat st {};
            fstat(below, &st);
            owners.push_back(st.st_uid);
        }
        close(fd);
        return owners;
    }

    // Removes the chain level by level (no path names its depths): the second folder takes the first's place.
    static void removeChain(const fs::path& folder) {
        const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (renameat(top, "d/d", top, "next") == 0) {
            unlinkat(top, "d", AT_REMOVEDIR);
            renameat(top, "next", top, "d");
        }
        unlinkat(top, "d", AT_REMOVEDIR);
        close(top);
    }

    fs::path root_;
};

// Each level costs the walk neither a descriptor nor stack: 3,000 levels are walked under a limit of 24
// descriptors more than the process has, on a thread of 256 KiB of stack. What lies deeper than a path
// reaches is left as it is, and said in a line.
TEST_F(GiveFoldersTest, ADeepChainTakesNeitherDescriptorsNorStackAndIsGivenAsDeepAsAPathReaches) {
    const fs::path data = root_ / "data";
    fs::create_directory(data);
    constexpr size_t depth = 3000;
    makeChain(data, depth);
    size_t open = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = open + 24;
    struct TRun {
        fs::path data;
        TLeftAloneList leftAlone;
        std::string error;
    } run{data, {}, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 << 10);
    pthread_t thread;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto& r = *static_cast<TRun*>(argument);
            try {
                r.leftAlone = GiveFoldersTo({r.data.string()}, "nobody", "nogroup");
            } catch (const std::exception& e) {
                r.error = e.what();
            }
            return nullptr;
        },
        &run);
    if (started == 0) pthread_join(thread, nullptr);
    setrlimit(RLIMIT_NOFILE, &before);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    const std::vector<uid_t> owners = chainOwners(data);
    removeChain(data);
    EXPECT_EQ(run.error, "");
    std::vector<uid_t> expected(MaxPathDepth, kNobody);
    expected.resize(depth, 0);
    EXPECT_EQ(owners, expected);
    ASSERT_EQ(run.leftAlone.named.size(), 1u);
    std::string tail;
    for (int i = 0; i < 80; ++i) tail += "/d";  // as many names as fit a line
    EXPECT_EQ(run.leftAlone.named[0].path, data.string() + "/…" + tail + " (2048 folders down)");
}

// A chain exactly as deep as a path reaches is given whole, and nothing is said to be left; one folder
// deeper is left as it is, and named.
TEST_F(GiveFoldersTest, AChainIsGivenAsDeepAsAPathReachesAndOnlyWhatLiesDeeperIsNamed) {
    for (const size_t depth : {MaxPathDepth, MaxPathDepth + 1}) {
        const fs::path data = root_ / "data";
        fs::create_directory(data);
        makeChain(data, depth);
        const TLeftAloneList leftAlone = GiveFoldersTo({data.string()}, "nobody", "nogroup");
        const std::vector<uid_t> owners = chainOwners(data);
        removeChain(data);
        fs::remove(data);
        std::vector<uid_t> expected(MaxPathDepth, kNobody);
        expected.resize(depth, 0);
        EXPECT_EQ(owners, expected) << depth;
        EXPECT_EQ(leftAlone.named.size(), depth - MaxPathDepth) << depth;
        for (const auto& left : leftAlone.named)
            EXPECT_EQ(left.why, "what it holds lies more than 2048 folders deep, where no path reaches");
    }
}

// What moves away from the way the walk went down is not walked, and is named: here, while the walk
// is in data/a/b/c, c moves up beside a and b moves away, so what b still held goes unwalked.
TEST_F(GiveFoldersTest, WhatMovesAwayDuringTheWalkIsNamed) {
    const fs::path data = root_ / "data";
    fs::create_directories(data / "a" / "b" / "c");
    std::ofstream(data / "a" / "b" / "c" / "f") << "the service's\n";
    int top = open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    std::vector<std::string> left;
    TFolderWalk walk(data.string(), MaxPathDepth);
    walk.Run(TDescriptor(top), [&](int, const TNode&) {
        if (walk.Path() == (data / "a" / "b" / "c" / "f").string()) {
            fs::rename(data / "a" / "b" / "c", data / "c");
            fs::rename(data / "a" / "b", root_ / "b");
        }
        return true;
    }, [&](TFolderWalk::TLeft why, const std::string& shown) {
        left.push_back((why == TFolderWalk::TLeft::MovedAway ? "moved away: " : "too deep: ") + shown);
    });
    EXPECT_EQ(left, std::vector<std::string>{"moved away: " + (data / "a" / "b").string()});
}

// The walk goes back up through "..", which a folder moved elsewhere meanwhile no longer leads to the
// folder it came from: it takes the way down again from the top and gives nothing of where it went.
TEST_F(GiveFoldersTest, AFolderMovedOutDuringTheWalkTakesTheWalkNowhereElse) {
    // A folder elsewhere that the service's user may write to stands for where it moves.
    const fs::path elsewhere = rootOnlyFolder("elsewhere", 20);
    fs::create_directory(elsewhere / "deep");
    const fs::path data = root_ / "data";
    fs::create_directories(data / "one" / "deep" / "er");
    for (int i = 0; i < 20; ++i)
        std::ofstream(data / "one" / "deep" / "er" / ("f" + std::to_string(i))) << "the service's\n";
    std::atomic<bool> stop{false};
    std::atomic<long> moves{0};
    std::jthread mover([&] {
        const int from = open((data / "one").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int to = open(elsewhere.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (!stop.load(std::memory_order_relaxed))
            if (renameat2(from, "deep", to, "deep", RENAME_EXCHANGE) == 0)
                moves.fetch_add(1, std::memory_order_relaxed);
        close(from);
        close(to);
    });
    for (int walk = 0; walk < 2000; ++walk) {
        try {
            GiveFoldersTo({data.string()}, "nobody", "nogroup");
        } catch (const EOSError&) {
        }
        if (walk % 10 == 0) lchown((data / "one").c_str(), 0, 0);  // the walk has work again
    }
    stop = true;
    mover.join();
    EXPECT_GT(moves.load(), 100);
    std::vector<fs::path> given;
    struct stat st {};
    if (lstat(elsewhere.c_str(), &st) == 0 && st.st_uid != 0) given.push_back(elsewhere);
    for (const auto& e : fs::directory_iterator(elsewhere))  // but what moved
        if (e.path().filename() != "deep" && lstat(e.path().c_str(), &st) == 0 && st.st_uid != 0)
            given.push_back(e.path());
    EXPECT_EQ(given, std::vector<fs::path>{});
}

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

    const auto leftAlone = GiveFoldersTo({data.string()}, "nobody", "nogroup");
    ASSERT_EQ(leftAlone.named.size(), 1u);
    EXPECT_EQ(leftAlone.named[0].path, (data / "logs" / "shadow").string());
    EXPECT_EQ(leftAlone.named[0].why, "the file has another name, maybe outside the folders");
    EXPECT_EQ(leftAlone.more, 0u);
    EXPECT_EQ(notOwnedBy(outside, 0), std::vector<fs::path>{});
    EXPECT_EQ(notOwnedBy(data, kNobody), std::vector<fs::path>{data / "logs" / "shadow"});
}

// The service's user may leave any number of them: the terminal is told the first by name, the rest
// by their number.
TEST_F(GiveFoldersTest, WhatItLeavesIsNamedUpToABoundAndCountedBeyond) {
    const fs::path outside = rootOnlyFolder("outside", int(MaxLeftAloneNamed) + 5);
    const fs::path data = root_ / "data";
    fs::create_directories(data);
    for (const auto& e : fs::directory_iterator(outside)) fs::create_hard_link(e.path(), data / e.path().filename());
    const auto leftAlone = GiveFoldersTo({data.string()}, "nobody", "nogroup");
    EXPECT_EQ(leftAlone.named.size(), MaxLeftAloneNamed);
    EXPECT_EQ(leftAlone.more, 5u);
    EXPECT_EQ(notOwnedBy(outside, 0), std::vector<fs::path>{});
}

// The folders themselves are reached through folders only root can change: another account could
// otherwise put a folder of root's (or a link) in their place.
TEST_F(GiveFoldersTest, AFolderIsGivenOnlyWhenOnlyRootCanChangeTheWayToIt) {
    const fs::path real = root_ / "real";
    fs::create_directory(real);
    struct {
        const char* way;  // made in the test's folder: "theirs" another user's folder, "open" one anyone
                          // writes, "sticky" one anyone writes but only owners rename in, "listed" and
                          // "bydefault" root's with an access control list or a default one that lets
                          // nobody write, "rootlink" and "theirlink" links to "real"
        const char* refusal;  // empty: given
    } cases[] = {
        {"theirs", "which another account than root may change"},
        {"open", "which another account than root may change"},
        {"listed", "which another account than root may change"},
        {"bydefault", "which another account than root may change"},
        {"theirlink", "which is not root's"},
        {"sticky", ""},
        {"rootlink", ""},
    };
    // user::rwx user:nobody:rwx group::r-x mask::rwx other::r-x
    const std::string list = EncodePosixAcl({{aclUserObj, 7, ~0u}, {aclUser, 7, kNobody}, {aclGroupObj, 5, ~0u},
                                             {aclMask, 7, ~0u}, {aclOther, 5, ~0u}});
    for (const auto& [way, attribute] : {std::pair("listed", "system.posix_acl_access"),
                                         std::pair("bydefault", "system.posix_acl_default")}) {
        fs::create_directory(root_ / way);
        ASSERT_EQ(setxattr((root_ / way).c_str(), attribute, list.data(), list.size(), 0), 0) << strerror(errno);
    }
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
