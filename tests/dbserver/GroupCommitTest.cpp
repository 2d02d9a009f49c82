// Group commit: shared calls commit on the main loop without waiting for the disk, one thread syncs
// the log once for every call committed since its last sync, and each caller hears of its call only
// after that; reads and the main loop go on while a sync is slow. Variables, files beside the
// database, are made as durable as its commits before their callers hear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The syncs asked for, those of the paths it holds (all unless told) held until the test lets them
// through.
class TSyncGate {
public:
    void sync(const std::string& path) {
        if (seen) seen(path);
        std::unique_lock lock(lock_);
        synced_.push_back(path);
        changed_.notify_all();
        if (holds && !holds(path)) return;
        changed_.wait(lock, [this] { return open_ || passes_ > 0; });
        if (!open_) --passes_;
        if (failing_) throw EOSError("Cannot sync \"" + path + "\": Input/output error");
    }
    // Set before the syncs begin.
    std::function<bool(const std::string&)> holds;
    std::function<void(const std::string&)> seen;
    void open(bool failing = false) {
        std::lock_guard lock(lock_);
        open_ = true;
        failing_ = failing;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(lock_);
        open_ = false;
        passes_ = 0;
    }
    // While closed, lets the next n syncs it holds through (those waiting first), and no more.
    void pass(size_t n) {
        std::lock_guard lock(lock_);
        passes_ += n;
        changed_.notify_all();
    }
    std::vector<std::string> synced() {
        std::lock_guard lock(lock_);
        return synced_;
    }
    size_t count(const std::string& path) {
        std::lock_guard lock(lock_);
        return size_t(std::count(synced_.begin(), synced_.end(), path));
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false, failing_ = false;
    size_t passes_ = 0;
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

    static std::string outcome(const std::string& name, const std::exception_ptr& failure) {
        return name + (failure ? " failed: " + raised([&] { std::rethrow_exception(failure); }) : " durable");
    }
    // How a call named name ended, as its caller hears it; on the main loop.
    data::TChangeDone heardOn(std::string name) {
        ++waiting_;
        return [this, name](std::exception_ptr failure) { record(outcome(name, failure)); };
    }
    void record(std::string heard) {
        --waiting_;
        outcomes_.push_back(std::move(heard));
    }
    void shared(std::string name, const std::function<void()>& work) {
        RunInSharedTransaction(work, heardOn(std::move(name)));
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
    // A variable's caller hears on the variables' threads; the test hears it on the main loop, as
    // text: the failure is freed by whichever thread lets go of it last, by a count in the system's
    // libstdc++ that ThreadSanitizer does not see, so its message is read on the thread that heard.
    data::TChangeDone variableHeardOn(std::string name) {
        ++waiting_;
        return [this, name](std::exception_ptr failure) {
            loop_.post([this, heard = outcome(name, failure)] { record(heard); });
        };
    }
    void setVariable(const std::string& name, const std::string& value) {
        data::VariableSetAsString(name, value, variableHeardOn("set " + name + "=" + value), data::TChangeBy::Suite());
    }
    void deleteVariable(const std::string& name) {
        data::VariableDelete(name, variableHeardOn("delete " + name), data::TChangeBy::Suite());
    }
    void expectKeptAndBlocked();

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

// One variable's changes take effect in the order they were asked for, whichever thread carries
// them out; a caller hears of its change once it is in place.
TEST_F(GroupCommitTest, TheChangesOfOneVariableTakeEffectInTheOrderAsked) {
    gate_.open();
    data::VariableSetAsString("before", "old");
    setVariable("v", "x");
    deleteVariable("v");
    deleteVariable("before");
    setVariable("before", "new");
    setVariable("u", "1");
    setVariable("u", "2");
    deleteVariable("u");
    setVariable("u", "3");
    loop_.runOnce(0);
    ASSERT_TRUE(heard(8));
    for (const std::string& outcome : outcomes_) EXPECT_TRUE(outcome.ends_with(" durable")) << outcome;
    EXPECT_EQ(variableFile("v"), "(none)");
    EXPECT_EQ(variableFile("before"), "new");
    EXPECT_EQ(variableFile("u"), "3");
}

// With the database's commits durable, a caller hears of a variable's change only once the folder
// was synced after the file was put in place (or removed): a power failure after the answer cannot
// bring the old value back.
TEST_F(GroupCommitTest, AVariableIsHeardOfOnlyOnceItsFolderWasSyncedAfterTheChange) {
    const std::string folder = GetVariablesDir();
    std::mutex lock;
    std::vector<std::string> atSync;  // the variable as the folder's syncs found it
    gate_.holds = [folder](const std::string& path) { return path == folder; };
    gate_.seen = [&](const std::string& path) {
        std::lock_guard guard(lock);
        if (path == folder) atSync.push_back(variableFile("kept"));
    };
    setVariable("kept", "new");
    loop_.runOnce(0);
    ASSERT_TRUE(eventually([&] { return gate_.count(folder) == 1; }));
    loop_.runOnce(0);
    EXPECT_TRUE(outcomes_.empty());
    gate_.open();
    ASSERT_TRUE(heard(1));
    deleteVariable("kept");
    loop_.runOnce(0);
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(outcomes_, (std::vector<std::string>{"set kept=new durable", "delete kept durable"}));
    std::lock_guard guard(lock);
    EXPECT_EQ(atSync, (std::vector<std::string>{"new", "(none)"}));
}

// A change whose caller named nobody, or named an empty client, is an outside client's: held to a
// client's share of the changes that wait (64 in the queue, 4,096 waiting for room) and refused
// beyond it, never given the suite's reserve. The suite's own change is taken beside it and goes
// before the changes that wait: once the folder sync under way ends and every later one is held,
// each writer takes one change and stays with it, and the suite's is among them.
TEST_F(GroupCommitTest, AChangeWhoseCallerNamedNobodyIsAnOutsideClientsNeverTheSuites) {
    const std::vector<data::TChangeBy> outsiders = {data::TChangeBy(), data::TChangeBy("")};
    for (size_t c = 0; c < outsiders.size(); ++c) {
        SCOPED_TRACE(c);
        const std::string prefix = "case" + std::to_string(c) + "-";
        gate_.close();  // the changes that start wait for their folder's sync
        // Kept by the changes' callers, which may still be told after a failed check has left.
        struct TEnded {
            std::mutex lock;
            std::vector<std::string> names;  // as the changes end, or are refused
        };
        auto ended = std::make_shared<TEnded>();
        auto done = [ended](std::string name) {
            return [ended, name](std::exception_ptr failure) {
                std::lock_guard guard(ended->lock);
                if (!failure) return ended->names.push_back(name);
                ended->names.push_back(name + " refused: " + raised([&] { std::rethrow_exception(failure); }));
            };
        };
        auto endedSoFar = [ended] {
            std::lock_guard guard(ended->lock);
            return ended->names;
        };
        size_t taken = 0;
        for (; taken < 10000 && endedSoFar().empty(); ++taken)
            data::VariableSetAsString(prefix + std::to_string(taken), "x", done("u"), outsiders[c]);
        EXPECT_EQ(taken - 1, 64u + 4096u);
        EXPECT_EQ(endedSoFar(), std::vector<std::string>{"u refused: Too many variable changes are waiting"});
        data::VariableSetAsString(prefix + "own", "x", done("own"), data::TChangeBy::Suite());
        gate_.pass(1);
        EXPECT_TRUE(eventually([&] { return variableFile(prefix + "own") == "x"; }))
            << "the suite's change waits behind the client's";
        // Made meanwhile: the four writers' first changes and at most one beside the suite's for
        // each of the other three; none of the 60 that wait in the queue after those.
        size_t made = 0;
        for (size_t i = 0; i < taken; ++i) made += variableFile(prefix + std::to_string(i)) == "x";
        EXPECT_LE(made, 4u + 3u);
        gate_.open();
        ASSERT_TRUE(eventuallyReaches([&] { return endedSoFar().size(); }, (long long)taken + 1));
    }
}

// A file that cannot take its place ("blocked" finds a folder there) fails its call alone; nothing
// of the writes stays behind beside the variables.
void GroupCommitTest::expectKeptAndBlocked() {
    gate_.open();
    data::VariableSetAsString("kept", "old");
    ASSERT_TRUE(ForceDirectoryPath(GetVariablesDir() + "blocked.txt/inside"));
    setVariable("kept", "new");
    setVariable("blocked", "x");
    ASSERT_TRUE(heard(2));
    std::sort(outcomes_.begin(), outcomes_.end());
    ASSERT_EQ(outcomes_.size(), 2u);
    EXPECT_EQ(outcomes_[0].rfind("set blocked=x failed: Could not write variable \"blocked\": ", 0), 0u) << outcomes_[0];
    EXPECT_EQ(outcomes_[1], "set kept=new durable");
    EXPECT_EQ(variableFile("kept"), "new");
    DIR* dir = opendir(GetVariablesDir().c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked.txt", "kept.txt"}));
}

TEST_F(GroupCommitTest, AVariableThatCannotBeWrittenFailsItsCallAlone) {
    expectKeptAndBlocked();
    EXPECT_GE(gate_.count(GetVariablesDir()), 1u);
}

// A caller that waits for its change raises each failure of it with its message, while the
// variables' threads let go of what they carried as they will: under ThreadSanitizer, none of it is
// freed while the caller reads it.
TEST_F(GroupCommitTest, ACallerThatWaitsRaisesEveryFailureOfItsChange) {
    gate_.open();
    ASSERT_TRUE(ForceDirectoryPath(GetVariablesDir() + "blocked.txt/inside"));
    for (int i = 0; i < 200; ++i) {
        const std::string heard = raised([] { data::VariableSetAsString("blocked", "x"); });
        ASSERT_EQ(heard.rfind("Could not write variable \"blocked\": ", 0), 0u) << heard;
    }
}

TEST_F(GroupCommitTest, WithoutSynchronousCommitsNoLogIsSyncedAndCallersHearAtOnce) {
    WriteDatabaseSynchronous(false);
    CloseDatabase();
    setValue("first", "1");
    loop_.runOnce(0);
    EXPECT_EQ(outcomes_, std::vector<std::string>{"first durable"});
    EXPECT_TRUE(gate_.synced().empty());
}

// As durable as the database: without Synchronous a variable is put in place without its sync or
// its folder's, and still before its caller hears.
TEST_F(GroupCommitTest, WithoutSynchronousAVariableIsInPlaceWhenItsCallerHears) {
    WriteDatabaseSynchronous(false);
    CloseDatabase();
    expectKeptAndBlocked();
    EXPECT_TRUE(gate_.synced().empty());
}

}  // namespace
}  // namespace nc::test
