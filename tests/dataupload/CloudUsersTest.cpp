// Which cloud entries count, and the changes a run plans from the local users, the cloud's list and
// the record of the users the program stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "dataupload/CloudUsers.h"
#include "foundation/ProgramEnvironment.h"
#include "model/RecordHelpers.h"
#include "platform/Exception.h"
#include "tests/support/JsonTestSupport.h"

namespace nc {
namespace {

// Checks the planning of the user synchronisation on plain values, then the file that keeps its
// record. PlanCloudUserChanges compares local users, cloud entries and the record, and answers
// what to store, delete and forget. The record maps an address to the fingerprint of the last
// store: an entry there marks a local user as the cloud's, a different fingerprint means a change,
// and an empty one a store that was not confirmed. cloud() hashes its password, since an entry
// without a proper hash does not count.
NGUser cloud(const std::string& email, const std::string& name, const std::string& password) {
    return {email, name, HashPassword(password)};
}

// The password is empty, as the data service hands users out, so a changed password can be noticed
// only through the record's fingerprint. The "Local " name shows in a planned store whether the
// name came from the cloud.
DB_SystemUser local(const std::string& id, std::vector<std::string> groups = {"AllUsers"}, int32_t plan = 0) {
    return {id, "Local " + id, "", plan, std::move(groups)};
}

TEST(CloudUsers, OnlyWellFormedEntriesCount) {
    const std::string hash = HashPassword("pw");
    // A hash is 28 Base64 characters ending in one "=", which stands for 20 bytes. The 27
    // characters before it carry 162 bits for 160, so the last one's two low bits must be zero:
    // "A" (0) passes, "B" (1) does not. "@home.test" adds 10 bytes to the addresses, and the rows
    // put the length limit at 253 or 254.
    const struct {
        NGUser user;
        bool counts;
    } rows[] = {
        {{"ann@home.test", "Ann", hash}, true},
        {{"ann.home.test", "Ann", hash}, false},                      // no "@"
        {{"ann@home.test\n", "Ann", hash}, false},                    // control character
        {{"ann\x7F@home.test", "Ann", hash}, false},
        {{std::string(243, 'a') + "@home.test", "Ann", hash}, true},  // 253 bytes
        {{std::string(245, 'a') + "@home.test", "Ann", hash}, false}, // 255 bytes
        {{"ann@home.test", "Ann", ""}, false},                         // no hash
        {{"ann@home.test", "Ann", "plain password"}, false},
        {{"ann@home.test", "Ann", hash.substr(0, 27) + "A"}, false},  // no padding
        {{"ann@home.test", "Ann", "AAAAAAAAAAAAAAAAAAAAAAAAAAB="}, false},  // not canonical
        {{"ann@home.test", "Ann", "AAAAAAAAAAAAAAAAAAAAAAAAAAA="}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsCountedCloudUser(row.user), row.counts) << row.user.UserEmail << " " << row.user.PasswordHash;
}

TEST(CloudUsers, FingerprintChangesWithNameOrHashOnly) {
    NGUser ann = cloud("ann@home.test", "Ann", "pw");
    EXPECT_EQ(CloudUserFingerprint(ann), CloudUserFingerprint(cloud("ANN@home.test", "Ann", "pw")));
    EXPECT_NE(CloudUserFingerprint(ann), CloudUserFingerprint(cloud("ann@home.test", "Anne", "pw")));
    // The name is compared with its case, unlike the address, so correcting "ann" to "Ann" in the
    // cloud leads to a new store.
    EXPECT_NE(CloudUserFingerprint(ann), CloudUserFingerprint(cloud("ann@home.test", "ann", "pw")));
    EXPECT_NE(CloudUserFingerprint(ann), CloudUserFingerprint(cloud("ann@home.test", "Ann", "pw2")));
    EXPECT_EQ(CloudUserFingerprint(ann).size(), 64u);
}

TEST(CloudUsers, PlanCreatesUpdatesAndDeletesOnlyRecordedCloudUsers) {
    const NGUser ann = cloud("Ann@Home.test", "Ann", "a1");
    const NGUser bob = cloud("bob@home.test", "Bob", "b1");
    const NGUser carl = cloud("carl@home.test", "Carl", "c1");
    const NGUser mine = cloud("mine@home.test", "Taken over?", "x");
    const NGUser boss = cloud("boss@home.test", "Boss", "x");

    TCloudUserRecord record;
    // Bob's fingerprint comes from an older password, so he must be stored again; Carl's matches
    // his present entry, so nothing is planned for him.
    record.Entries["bob@home.test"] = CloudUserFingerprint(cloud("bob@home.test", "Bob", "old"));
    record.Entries["carl@home.test"] = CloudUserFingerprint(carl);
    record.Entries["dora@home.test"] = "ab";   // the cloud dropped her
    record.Entries["boss@home.test"] = "cd";   // made by the cloud, since made an administrator
    record.Entries["gone@home.test"] = "ef";   // deleted here and by the cloud

    std::vector<DB_SystemUser> users = {
        local("admin", {"Admins", "AllUsers"}),
        local("BOB@home.test", {"Kitchen", "AllUsers"}, 7),
        local("carl@home.test"),
        local("dora@home.test"),
        local("mine@home.test"),                       // made here: never the cloud's
        local("boss@home.test", {"Admins", "AllUsers"}),
        local("frank"),
        local("eve@home.test"),                        // made here, not in the cloud's list
    };
    // "admin" has no "@" and the last entry no valid hash, so neither counts. The second Ann
    // differs from the first only in the case of her address; the first entry wins.
    std::vector<NGUser> entries = {ann, bob, carl, mine, boss, cloud("admin", "Admin", "x"),
                                   cloud("ann@home.test", "Second Ann", "a2"), {"bad@home.test", "Bad", "nohash"}};

    TCloudUserChanges changes = PlanCloudUserChanges(users, entries, record);
    // Only Ann and Bob remain. Mine has no record entry and so belongs to this side, and Boss is
    // left alone as an administrator although both the record and the cloud know him.
    ASSERT_EQ(changes.Stores.size(), 2u);
    // New: the cloud's address as ID, no groups, no plan, the cloud's hash as password.
    EXPECT_EQ(changes.Stores[0].User, (DB_SystemUser{"Ann@Home.test", "Ann", ann.PasswordHash, 0, {}}));
    EXPECT_EQ(changes.Stores[0].Fingerprint, CloudUserFingerprint(ann));
    // Changed: the local spelling of the ID, its groups and plan kept.
    EXPECT_EQ(changes.Stores[1].User,
              (DB_SystemUser{"BOB@home.test", "Bob", bob.PasswordHash, 7, {"Kitchen", "AllUsers"}}));
    EXPECT_EQ(changes.Stores[1].Fingerprint, CloudUserFingerprint(bob));
    EXPECT_EQ(changes.Deletes, std::vector<std::string>{"dora@home.test"});
    // Nobody is left to delete for this address, so only its record entry goes.
    EXPECT_EQ(changes.Forget, std::vector<std::string>{"gone@home.test"});
}

TEST(CloudUsers, AnEntryThatDoesNotCountIsAsIfAbsent) {
    TCloudUserRecord record;
    record.Entries["ann@home.test"] = CloudUserFingerprint(cloud("ann@home.test", "Ann", "a"));
    // The user is still in the cloud's list, but the malformed hash makes the entry void, and
    // since the record marks the user as the cloud's, the local account is deleted.
    TCloudUserChanges changes =
        PlanCloudUserChanges({local("ann@home.test")}, {{"ann@home.test", "Ann", "not a hash"}}, record);
    EXPECT_TRUE(changes.Stores.empty());
    EXPECT_EQ(changes.Deletes, std::vector<std::string>{"ann@home.test"});
}

TEST(CloudUsers, AnUnconfirmedStoreIsMadeAgain) {
    TCloudUserRecord record;
    // An empty fingerprint equals no computed one, so the store is planned even if the earlier one
    // did get through.
    record.Entries["ann@home.test"] = "";
    TCloudUserChanges changes =
        PlanCloudUserChanges({local("ann@home.test")}, {cloud("ann@home.test", "Ann", "a")}, record);
    ASSERT_EQ(changes.Stores.size(), 1u);
    EXPECT_EQ(changes.Stores[0].User.FullName, "Ann");
}

class CloudUserRecordFile : public ::testing::Test {
protected:
    std::string path_ = GetTempDir() + "CloudUsers-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
    void TearDown() override { unlink(path_.c_str()); }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before Load reads it.
    void write(const std::string& text) { std::ofstream(path_) << text; }
};

TEST_F(CloudUserRecordFile, SavesPrivatelyAndLoadsWhatItSaved) {
    EXPECT_TRUE(TCloudUserRecord::Load(path_).Entries.empty());  // no file yet
    TCloudUserRecord record;
    // Load takes the fingerprint as it stands: this short one, and the empty one below, must come
    // back unchanged.
    record.Entries["ann@home.test"] = "0f";
    record.Entries["b\xC3\xA9@home.test"] = "";
    record.Save(path_);
    struct stat st{};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(TCloudUserRecord::Load(path_).Entries, record.Entries);
}

TEST_F(CloudUserRecordFile, ADamagedRecordRaisesInsteadOfReadingAsEmpty) {
    // Only a missing file reads as empty. If a damaged one did too, the cloud's users would look
    // locally made and would no longer be updated or deleted.
    for (const char* text : {"", "{", "[]", "{\"Users\":{}}", "{\"Users\":[{\"UserID\":1,\"Fingerprint\":\"\"}]}",
                             "{\"Users\":[{\"UserID\":\"a@b\"}]}"}) {
        write(text);
        EXPECT_THROW(TCloudUserRecord::Load(path_), EConvertError) << text;
    }
}

}  // namespace
}  // namespace nc
