#include "platform/RootsAlone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
