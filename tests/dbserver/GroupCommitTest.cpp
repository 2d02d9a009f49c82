// Group commit: shared calls commit on the main loop without waiting for the disk, one thread syncs
// the log once for every call committed since its last sync (and moves their variable files into
// place), and each caller hears of its call only after that; reads and the main loop go on while a
// sync is slow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "DataLayerFixture.h"
#include "dbserver/data/DataFolders.h"
#include "dbserver/data/EndpointValues.h"
#include "dbserver/data/ReadTransactions.h"
#include "dbserver/data/Variables.h"
#include "platform/MainLoop.h"
#include "tests/support/Eventually.h"

namespace nc::test {
namespace {

// The syncs asked for, held until the test lets them through.
class TSyncGate {
public:
    void sync(const std::string& path) {
        std::unique_lock lock(lock_);
        synced_.push_back(path);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        if (failing_) throw EOSError("Cannot sync \"" + path + "\": Input/output error");
    }
    void open(bool failing = false) {
        std::lock_guard lock(lock_);
        open_ = true;
        failing_ = failing;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(lock_);
        open_ = false;
    }
    std::vector<std::string> synced() {
        std::lock_guard lock(lock_);
        return synced_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false, failing_ = false;
    std::vector<std::string> synced_;
};

class GroupCommitTest : public DataLayerTest {
protected:
    void SetUp() override {
        DataLayerTest::SetUp();
        WriteDatabaseSynchronous(true);
        CloseDatabase();
        data::TDataLayerSeams s = fakeSeams();
        s.SyncFile = [this](const std::string& path) { gate_.sync(path); };
        remakeLayer(s);
        UseWriteAheadLogs();
        endpoint_ = addEndpoint(addDevice(), 2, 0, "1", "lamp");
        TMainLoop::setMain(&loop_);
    }
    void TearDown() override {
        gate_.open();
        CommitSharedTransaction();
        // The calls under way are answered before the layer goes.
        EXPECT_TRUE(eventually([&] {
            loop_.runOnce(1);
            return waiting_ == 0;
        }));
        TMainLoop::setMain(nullptr);
        DataLayerTest::TearDown();
    }

    void shared(std::string name, const std::function<void()>& work) {
        ++waiting_;
        RunInSharedTransaction(work, [this, name](std::exception_ptr failure) {
            --waiting_;
            outcomes_.push_back(name + (failure ? " failed: " + raised([&] { std::rethrow_exception(failure); })
                                                : " durable"));
        });
    }
    void setValue(std::string name, const std::string& value) {
        shared(std::move(name), [this, value] { data::SetEndpointValueStr(endpoint_, EndpointValueType::evtOn, value); });
    }
    // Runs the loop until n callers have heard of their calls.
    bool heard(size_t n) {
        return eventually([&] {
            loop_.runOnce(1);
            return outcomes_.size() >= n;
        });
    }
    std::string mainLog() const { return MainDatabaseFileName() + "-wal"; }
    std::string committedValue() {
        TSQLiteDatabase other(MainDatabaseFileName());
        return other.GetTableString("SELECT Value FROM EndpointValues WHERE EndpointID = ? AND ValueID = ?",
                                    {endpoint_, EndpointValueTypeToDB(EndpointValueType::evtOn)});
    }
    static std::string variableFile(const std::string& name) {
        std::string content;
        return ReadFileAnsi(GetVariablesDir() + name + ".txt", content) ? content : "(none)";
    }
    // Three calls writing variables: "kept" replaces "old" with "new", "blocked" finds a folder
    // where its file goes, and "undone" fails after its write and is never answered.
    void writeKeptBlockedAndUndone() {
        data::VariableSetAsString("kept", "old");
        ASSERT_TRUE(ForceDirectoryPath(GetVariablesDir() + "blocked.txt/inside"));  // no file can take its place
        shared("kept", [] { data::VariableSetAsString("kept", "new"); });
        shared("blocked", [] { data::VariableSetAsString("blocked", "x"); });
        EXPECT_THROW(shared("undone",
                            [] {
                                data::VariableSetAsString("undone", "x");
                                throw Exception("failed after writing");
                            }),
                     Exception);
        --waiting_;
    }

    TSyncGate gate_;
    TMainLoop loop_;
    int32_t endpoint_ = 0;
    int waiting_ = 0;
    std::vector<std::string> outcomes_;
};

TEST_F(GroupCommitTest, ABurstIsSyncedOnceOffTheLoopAndEachCallerHearsOnlyAfterIt) {
    setValue("first", "1");
    setValue("second", "0");
    setValue("third", "1");
    loop_.runOnce(0);  // the commit
    ASSERT_TRUE(eventually([&] { return gate_.synced().size() == 1; }));
    EXPECT_EQ(gate_.synced(), std::vector<std::string>{mainLog()});
    // Committed, not yet durable: nobody is told.
    EXPECT_EQ(committedValue(), "1");
    EXPECT_TRUE(outcomes_.empty());

    // While the sync is slow, reads on other threads and work on the main loop go on, and calls
    // that come meanwhile commit and wait for the next sync.
    auto read = std::async(std::launch::async, [&] {
        return RunInReadTransaction([&] { return data::GetEndpointValueStr(endpoint_, EndpointValueType::evtOn); });
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), "1");
    RunInTransaction([&] { data::SetEndpointValueStr(endpoint_, EndpointValueType::evtDim, "40"); });
    setValue("fourth", "0");
    loop_.runOnce(0);
    EXPECT_EQ(committedValue(), "0");
    EXPECT_TRUE(outcomes_.empty());
    EXPECT_EQ(gate_.synced().size(), 1u);

    gate_.open();
    ASSERT_TRUE(heard(4));
    EXPECT_EQ(outcomes_, (std::vector<std::string>{"first durable", "second durable", "third durable", "fourth durable"}));
    EXPECT_EQ(gate_.synced().size(), 2u);
}

TEST_F(GroupCommitTest, AFailedSyncFailsEveryCallOfItsGroupAndTheNextGroupIsSyncedAgain) {
    setValue("first", "1");
    setValue("second", "0");
    gate_.open(true);
    loop_.runOnce(0);
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(outcomes_, (std::vector<std::string>{
                             "first failed: Cannot sync \"" + mainLog() + "\": Input/output error",
                             "second failed: Cannot sync \"" + mainLog() + "\": Input/output error"}));
    outcomes_.clear();
    gate_.open();
    setValue("third", "1");
    loop_.runOnce(0);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(outcomes_, std::vector<std::string>{"third durable"});
    EXPECT_EQ(gate_.synced().size(), 2u);
}

TEST_F(GroupCommitTest, AVariableIsInPlaceOnceItsGroupIsDurableAndAFileThatFailsFailsItsCallAlone) {
    writeKeptBlockedAndUndone();
    loop_.runOnce(0);
    ASSERT_TRUE(eventually([&] { return gate_.synced().size() == 1; }));
    EXPECT_EQ(variableFile("kept"), "old");
    gate_.open();
    ASSERT_TRUE(heard(2));
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_EQ(outcomes_[0], "kept durable");
    EXPECT_EQ(outcomes_[1].rfind("blocked failed: Could not write variable \"blocked\": ", 0), 0u) << outcomes_[1];
    EXPECT_EQ(variableFile("kept"), "new");
    EXPECT_EQ(variableFile("undone"), "(none)");
    // Nothing of the writes stays behind beside the variables.
    DIR* dir = opendir(GetVariablesDir().c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked.txt", "kept.txt"}));
}

TEST_F(GroupCommitTest, WithoutSynchronousCommitsNoLogIsSyncedAndCallersHearAtOnce) {
    WriteDatabaseSynchronous(false);
    CloseDatabase();
    setValue("first", "1");
    loop_.runOnce(0);
    EXPECT_EQ(outcomes_, std::vector<std::string>{"first durable"});
    EXPECT_TRUE(gate_.synced().empty());
}

// As durable as the database: without Synchronous a variable is moved into place at the commit
// without its sync, before its caller hears; a file that cannot take its place still fails its call.
TEST_F(GroupCommitTest, WithoutSynchronousAVariableIsInPlaceWhenItsCallerHears) {
    WriteDatabaseSynchronous(false);
    CloseDatabase();
    writeKeptBlockedAndUndone();
    EXPECT_EQ(variableFile("kept"), "old");  // not before the commit
    loop_.runOnce(0);
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_EQ(outcomes_[0], "kept durable");
    EXPECT_EQ(outcomes_[1].rfind("blocked failed: Could not write variable \"blocked\": ", 0), 0u) << outcomes_[1];
    EXPECT_EQ(variableFile("kept"), "new");
    EXPECT_EQ(variableFile("undone"), "(none)");
    EXPECT_TRUE(gate_.synced().empty());
}

}  // namespace
}  // namespace nc::test
