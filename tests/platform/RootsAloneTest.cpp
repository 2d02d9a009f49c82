#include "platform/RootsAlone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/Exception.h"

namespace nc {
namespace {

namespace fs = std::filesystem;

class RootsAloneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "judging for root needs root";
        char pattern[] = "/tmp/nc-roots-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top_ = pattern;
        chmod(top_.c_str(), 0755);
    }
    void TearDown() override {
        if (!top_.empty()) fs::remove_all(top_);
    }
    // What OpenFromRoot reached of path, or the fault that refused the way; first the link (below
    // the test's folder) with its text, when one is named.
    struct TOpened {
        std::optional<TReached> reached;
        std::optional<TWayFault> fault;
    };
    TOpened open(const std::string& path, const char* link, const std::string& text) {
        TOpened out;
        if (*link) {
            EXPECT_EQ(symlink(text.c_str(), (top_ / link).c_str()), 0);
        }
        auto refused = [&](const std::string&, const TWayFault& f) {
            out.fault = f;
            return std::string("refused");
        };
        TRootsGroup group;
        try {
            out.reached = OpenFromRoot(path, TWant::Anything, group, refused);
        } catch (const EOSError&) {
            EXPECT_TRUE(out.fault);
        }
        return out;
    }
    fs::path top_;
};

// A name that does not exist is reached as missing; it is another account's to make when the folder it
// would lie in is one that others may write, sticky or not (a sticky folder keeps only what exists).
TEST_F(RootsAloneTest, AMissingNameSaysWhoMayMakeIt) {
    fs::create_directory(top_ / "sticky");
    chmod((top_ / "sticky").c_str(), 01777);
    fs::create_directory(top_ / "roots");
    std::ofstream(top_ / "sticky" / "file") << "root's\n";
    struct {
        const char* path;      // below the test's folder
        bool exists;
        const char* madeBy;    // how another account may make it; "" none
        const char* reached;   // the path reached, below the test's folder
    } cases[] = {
        {"sticky/x", false, "every account may write it", "sticky/x"},
        {"sticky/d/x", false, "every account may write it", "sticky/d"},
        {"roots/x", false, "", "roots/x"},
        {"roots/d/x", false, "", "roots/d"},
        {"roots/../sticky/x", false, "every account may write it", "sticky/x"},
        {"sticky/file", true, "", "sticky/file"},
        {"sticky/file/x", false, "", "sticky/file"},  // a file on the way leads nowhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TRootsGroup group;
        const TReached reached = OpenFromRoot((top_ / c.path).string(), TWant::Anything, group);
        EXPECT_EQ(bool(reached.fd), c.exists);
        EXPECT_EQ(reached.path, (top_ / c.reached).string());
        EXPECT_EQ(reached.madeBy ? reached.madeBy->how : "", c.madeBy);
    }
}

// What /proc and the descriptors and standard streams in /dev name depends on the process that
// follows the way there: a way into them is refused, however it gets there, and names the first link
// that led there and what that link names. A folder called proc elsewhere is none of them.
TEST_F(RootsAloneTest, AWayIntoWhatTheFollowingProcessDecidesIsRefused) {
    fs::create_directories(top_ / "links");
    fs::create_directories(top_ / "proc" / "self");
    std::string climb;  // past "/", where ".." stays
    for (int i = 0; i < 40; ++i) climb += "../";
    struct {
        const char* link;  // made below the test's folder, with its text; "" none
        std::string text;
        std::string path;  // below the test's folder, or absolute
        const char* at;    // where the way is refused; "" reached
    } cases[] = {
        {"exe", "/proc/self/exe", "exe", "/proc"},
        {"cwd", "/proc/self/cwd", "cwd/NCScriptHost.bin", "/proc"},
        {"pid", "/proc/1/root", "pid/bin/true", "/proc"},
        {"fd", "/dev/fd/3", "fd", "/dev/fd"},
        {"in", "/dev/stdin", "in", "/dev/stdin"},
        {"out", "/dev/stdout", "out", "/dev/stdout"},
        {"err", "../../../../dev/stderr", "err", "/dev/stderr"},
        {"climb", climb + "proc/self/root/bin/true", "climb", "/proc"},
        {"via", "links/self", "via", "/proc"},  // links/self leads on into /proc
        {"", "", "/proc/self/exe", "/proc"},
        {"", "", "/dev/fd/0", "/dev/fd"},
        {"null", "/dev/null", "null", ""},
        {"own", "proc/self", "own", ""},  // the test's own folder called proc
    };
    ASSERT_EQ(symlink("/proc/self/exe", (top_ / "links" / "self").c_str()), 0);
    for (const auto& c : cases) {
        const std::string path = c.path.front() == '/' ? c.path : (top_ / c.path).string();
        SCOPED_TRACE(path);
        const TOpened opened = open(path, c.link, c.text);
        const auto& fault = opened.fault;
        if (!*c.at) {
            EXPECT_TRUE(opened.reached && opened.reached->fd);
            EXPECT_FALSE(fault);
            continue;
        }
        EXPECT_FALSE(opened.reached);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->kind, TWayFault::ProcessBound);
        EXPECT_EQ(fault->at, c.at);
        EXPECT_EQ(fault->link.path, *c.link ? (top_ / c.link).string() : "");
        EXPECT_EQ(fault->link.text, c.text);
    }
}

// A folder another account may change that a link of root's leads to, or leads through, is the
// link's: the fault, or what is reached, names the first link whose way passes it, so that the mend
// replaces the link instead of taking the folder. A folder the path itself names past where a link
// led stays the path's.
TEST_F(RootsAloneTest, AFolderALinkLeadsToOrThroughNamesTheLink) {
    const uid_t op = 60000;
    for (const char* folder : {"etc", "home/op/s", "srv/ops/sub"}) fs::create_directories(top_ / folder);
    for (const char* folder : {"home/op", "home/op/s", "srv/ops", "srv/ops/sub"})
        ASSERT_EQ(chown((top_ / folder).c_str(), op, op), 0);
    const std::string top = top_.string();
    struct {
        const char* link;  // below the test's folder, with its text; "" none
        std::string text;
        const char* path;   // below the test's folder
        const char* fault;  // the folder refused, below the test's folder; "" reached
        const char* via;    // the link named; "" none
    } cases[] = {
        {"etc/in-home", top + "/home/op/s", "etc/in-home", "home/op", "etc/in-home"},
        {"etc/in-srv", "../srv/ops", "etc/in-srv", "", "etc/in-srv"},
        {"etc/under", top + "/srv/ops", "etc/under/sub", "srv/ops", "etc/under"},
        {"etc/b", top + "/home/op/s", "etc/b", "home/op", "etc/b"},
        {"etc/a", "b", "etc/a", "home/op", "etc/a"},  // the first of two links
        {"lib", "srv", "lib/ops/sub", "srv/ops", ""},  // ops is the path's own name past where lib led
        {"", "", "home/op/s", "home/op", ""},
        {"", "", "srv/ops", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TOpened opened = open((top_ / c.path).string(), c.link, c.text);
        const auto& fault = opened.fault;
        const std::string via = *c.via ? (top_ / c.via).string() : "";
        const std::string text = *c.via ? fs::read_symlink(top_ / c.via).string() : "";
        if (!*c.fault) {
            ASSERT_TRUE(opened.reached);
            EXPECT_TRUE(opened.reached->fd);
            EXPECT_FALSE(fault);
            EXPECT_EQ(opened.reached->via.path, via);
            EXPECT_EQ(opened.reached->via.text, text);
            continue;
        }
        EXPECT_FALSE(opened.reached);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->kind, TWayFault::Folder);
        EXPECT_EQ(fault->at, (top_ / c.fault).string());
        EXPECT_EQ(fault->via.path, via);
        EXPECT_EQ(fault->via.text, text);
    }
}

// The kernel grants gid 0 through every group entry of that number, whatever its name: an account in
// any of them makes root's group another account's.
TEST_F(RootsAloneTest, RootsGroupUnderASecondNameHoldsItsMembers) {
    fs::create_directories(top_ / "etc");
    std::ofstream(top_ / "etc" / "passwd") << "root:x:0:0::/root:/bin/sh\nop:x:4270:4270::/:/bin/sh\n";
    struct {
        const char* group;
        const char* named;  // how a message names gid 0; "" root's alone
    } cases[] = {
        {"wheel0:x:0:op\n", "root, which holds op through wheel0,"},
        {"wheel0:x:0:root\nstaff:x:50:op\n", ""},
        {"wheel0:x:0:\nadm:x:4:op\n", ""},
        {"wheel0:x:0:nosuchaccount\n", "root, which holds nosuchaccount through wheel0,"},
    };
    if (!TRootsGroup().RootsAlone(0)) GTEST_SKIP() << "this machine's root group holds another account";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        std::ofstream(top_ / "etc" / "group") << "root:x:0:\n" << c.group;
        TRootsGroup group(top_.string());
        EXPECT_EQ(group.RootsAlone(0), !*c.named);
        EXPECT_EQ(group.Named(0), *c.named ? c.named : "root");
    }
}

}  // namespace
}  // namespace nc
