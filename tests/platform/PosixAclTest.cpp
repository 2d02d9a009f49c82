#include "platform/PosixAcl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "tests/support/InChild.h"

namespace nc {
namespace {

namespace fs = std::filesystem;

std::string bytes(std::initializer_list<uint32_t> words16) {
    // Little-endian 16-bit words, as the list's tags and rights are laid out.
    std::string out;
    for (uint32_t w : words16) {
        out += char(w & 0xff);
        out += char(w >> 8);
    }
    return out;
}

// Lists as the kernel lays them out, and lists it never holds.
TEST(PosixAcl, ReadsTheKernelsLayoutAndRefusesWhatItNeverHolds) {
    const std::vector<TAclEntry> named = {{aclUserObj, 7, 0xffffffff}, {aclUser, 7, 60000},
                                          {aclGroupObj, 5, 0xffffffff}, {aclMask, 7, 0xffffffff},
                                          {aclOther, 5, 0xffffffff}};
    // user::rwx user:60000:rwx group::r-x mask::rwx other::r-x, as getfattr shows it
    const std::string stored = bytes({2, 0, 1, 7, 0xffff, 0xffff, 2, 7, 60000, 0, 4, 5, 0xffff, 0xffff, 0x10, 7,
                                      0xffff, 0xffff, 0x20, 5, 0xffff, 0xffff});
    EXPECT_EQ(ParsePosixAcl(stored), named);
    EXPECT_EQ(EncodePosixAcl(named), stored);
    EXPECT_TRUE(ParsePosixAcl(bytes({2, 0})).empty());  // a header alone is no list

    struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"nothing", ""},
        {"another version", bytes({1, 0, 1, 7, 0xffff, 0xffff, 4, 5, 0xffff, 0xffff, 0x20, 5, 0xffff, 0xffff})},
        {"a part of an entry", stored + "\x01\x00\x07"},
        {"an unknown tag", bytes({2, 0, 1, 7, 0xffff, 0xffff, 4, 5, 0xffff, 0xffff, 0x40, 5, 0xffff, 0xffff})},
        {"an unknown right", bytes({2, 0, 1, 7, 0xffff, 0xffff, 4, 5, 0xffff, 0xffff, 0x20, 8, 0xffff, 0xffff})},
        {"no other entry", bytes({2, 0, 1, 7, 0xffff, 0xffff, 4, 5, 0xffff, 0xffff})},
        {"two owners", bytes({2, 0, 1, 7, 0xffff, 0xffff, 1, 7, 0xffff, 0xffff, 4, 5, 0xffff, 0xffff, 0x20, 5, 0xffff,
                              0xffff})},
        {"a named entry without a mask",
         bytes({2, 0, 1, 7, 0xffff, 0xffff, 2, 7, 60000, 0, 4, 5, 0xffff, 0xffff, 0x20, 5, 0xffff, 0xffff})},
    };
    for (const auto& r : refused) EXPECT_THROW(ParsePosixAcl(r.bytes), EConvertError) << r.what;
}

// Who may write a file, as the kernel decides it for a process of each account and group the lists
// name, and of none: OtherWriter finds nobody exactly when no such process may write, and the one it
// names may. Files get random lists (or, on a set-group-ID folder, random default lists, which the
// file made in it takes); gid 0 stands for a group of root's alone. Run in a child, which changes
// its file system IDs.
TEST(PosixAcl, WhoMayWriteIsWhomTheKernelLets) {
    if (geteuid() != 0) GTEST_SKIP() << "setting lists and acting as others needs root";
    char pattern[] = "/tmp/nc-acl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    chmod(folder.c_str(), 0755);
    const std::string said = test::SaidInChild([&folder] {
        std::string said;
        size_t agreed = 0, withList = 0;
        auto tell = [&](const std::string& what) {
            if (said.size() < 4000) said += what + "\n";
        };
        umask(0);
        std::mt19937 random(20261216);
        auto pick = [&](std::vector<uint32_t> from, size_t most) {
            std::shuffle(from.begin(), from.end(), random);
            from.resize(std::uniform_int_distribution<size_t>(0, most)(random));
            std::sort(from.begin(), from.end());
            return from;
        };
        const uint32_t strangerUid = 4999, strangerGid = 5999;
        for (int round = 0; round < 400; ++round) {
            const bool defaults = round % 2 == 1;
            std::vector<TAclEntry> list;
            auto rights = [&] { return uint16_t(std::uniform_int_distribution<int>(0, 7)(random)); };
            list.push_back({aclUserObj, rights(), 0xffffffff});
            const auto users = pick({0, 4001, 4002, 4003}, 3);
            for (uint32_t u : users) list.push_back({aclUser, rights(), u});
            list.push_back({aclGroupObj, rights(), 0xffffffff});
            const auto groups = pick({0, 5001, 5002, 5003}, 3);
            for (uint32_t g : groups) list.push_back({aclGroup, rights(), g});
            if (!users.empty() || !groups.empty() || random() % 2) list.push_back({aclMask, rights(), 0xffffffff});
            list.push_back({aclOther, rights(), 0xffffffff});
            const gid_t gid = std::vector<gid_t>{0, 5001, 5004}[random() % 3];

            // The file whose writers are asked: one with the list, or one made in a folder with it as
            // its default list (set-group-ID, so the file takes the folder's group).
            const fs::path listed = folder / ("l" + std::to_string(round));
            const fs::path file = defaults ? listed / "made" : listed;
            if (defaults) mkdir(listed.c_str(), 0755);
            else close(open(listed.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            chown(listed.c_str(), 0, gid);
            if (defaults) chmod(listed.c_str(), 02755);
            const std::string stored = EncodePosixAcl(list);
            const char* attribute = defaults ? "system.posix_acl_default" : "system.posix_acl_access";
            if (setxattr(listed.c_str(), attribute, stored.data(), stored.size(), 0) != 0) {
                tell("the kernel refused a list: " + std::string(strerror(errno)));
                continue;
            }
            const int fd = open(listed.c_str(), O_PATH | O_CLOEXEC);
            struct stat st {};
            fstat(fd, &st);
            const TFileAccess access{st.st_mode, st.st_uid, st.st_gid, ReadPosixAcl(fd, false),
                                     defaults ? ReadPosixAcl(fd, true) : std::vector<TAclEntry>{}};
            close(fd);
            if (defaults) close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0777));
            withList += !access.access.empty() || !access.defaults.empty();
            const auto writer = OtherWriter(access, [](gid_t g) { return g == 0; });

            auto mayWrite = [&](uid_t uid, gid_t group) {
                const gid_t one[1] = {group};
                syscall(SYS_setgroups, 1, one);  // this thread's alone
                setfsgid(group);
                setfsuid(uid);
                const bool may = faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
                setfsuid(0);
                setfsgid(0);
                syscall(SYS_setgroups, 0, one);
                return may;
            };
            std::vector<std::pair<uid_t, gid_t>> probes{{strangerUid, strangerGid}};
            for (uint32_t u : users)
                if (u != 0) probes.push_back({u, strangerGid});
            for (uint32_t g : groups)
                if (g != 0) probes.push_back({strangerUid, g});
            if (gid != 0) probes.push_back({strangerUid, gid});
            bool anyMay = false;
            for (const auto& [u, g] : probes) anyMay = mayWrite(u, g) || anyMay;
            bool namedMay = true;
            if (writer) {
                switch (writer->kind) {
                case TWriter::NamedUser: namedMay = mayWrite(writer->id, strangerGid); break;
                case TWriter::OwningGroup:
                case TWriter::NamedGroup: namedMay = mayWrite(strangerUid, writer->id); break;
                case TWriter::Others: namedMay = mayWrite(strangerUid, strangerGid); break;
                case TWriter::Owner: namedMay = false; break;
                }
            }
            if (anyMay != writer.has_value() || !namedMay)
                tell("round " + std::to_string(round) + (defaults ? " (default list)" : "") + ": the kernel lets " +
                     (anyMay ? "some" : "none") + " write, OtherWriter names " +
                     (writer ? std::to_string(int(writer->kind)) + "/" + std::to_string(writer->id) : "nobody"));
            else
                ++agreed;
        }
        return said + "agreed " + std::to_string(agreed) + ", with a list " + std::to_string(withList);
    });
    fs::remove_all(folder);
    // Every round agreed, most of them on a list the kernel kept (not one it folded into mode bits).
    EXPECT_TRUE(said.rfind("agreed 400, with a list ", 0) == 0) << said;
    EXPECT_GT(std::atoi(said.substr(said.rfind(' ') + 1).c_str()), 200) << said;
}

// A file's lists as the kernel holds them, read through a descriptor of either kind: a list of a
// few entries, a long one (more than a small first buffer holds) and none.
TEST(PosixAcl, ReadsEveryListTheKernelHolds) {
    char pattern[] = "/tmp/nc-acl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "f";
    close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    auto listOf = [](size_t named) {
        std::vector<TAclEntry> list{{aclUserObj, 7, 0xffffffff}};
        for (uint32_t u = 0; u < named; ++u) list.push_back({aclUser, uint16_t(u % 8), 4000 + u});
        list.push_back({aclGroupObj, 5, 0xffffffff});
        if (named > 0) list.push_back({aclMask, 7, 0xffffffff});
        list.push_back({aclOther, 4, 0xffffffff});
        return list;
    };
    for (const size_t named : {size_t(0), size_t(1), size_t(27), size_t(28), size_t(500)}) {
        SCOPED_TRACE(std::to_string(named) + " named entries");
        const std::vector<TAclEntry> list = listOf(named);
        const std::string stored = EncodePosixAcl(list);
        if (named == 0) {
            removexattr(file.c_str(), "system.posix_acl_access");
        } else if (setxattr(file.c_str(), "system.posix_acl_access", stored.data(), stored.size(), 0) != 0) {
            GTEST_SKIP() << "this file system keeps no lists: " << strerror(errno);
        }
        for (const int how : {O_RDONLY, O_PATH}) {
            const int fd = open(file.c_str(), how | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(ReadPosixAcl(fd, false), named == 0 ? std::vector<TAclEntry>{} : list) << how;
            close(fd);
        }
    }
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace nc
