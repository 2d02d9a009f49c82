#include "dbserver/data/ReadTransactions.h"

#include "dbserver/data/DatabaseSchema.h"
#include "platform/SQLiteTable.h"

namespace nc {

namespace {

// A reader waits only while the writer restarts the log after a checkpoint, which takes moments.
constexpr int kBusyTimeoutMs = 2000;

uint64_t nextSetID() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

thread_local TReadTransaction* tCurrentRead = nullptr;

}  // namespace

// Its thread holds use while it reads; the set takes use to close what a thread does not use.
struct TReadConnections::TThreadConnections {
    std::thread::id owner;
    std::mutex use;
    uint64_t generation = 0;
    std::unique_ptr<TSQLiteDatabase> main, metering;

    void close() {
        main.reset();
        metering.reset();
    }
};

namespace {

// The calling thread's entry in the set it used last; another set looks its entry up again.
struct TThreadSlot {
    uint64_t set = 0;
    void* entry = nullptr;
};
thread_local TThreadSlot tSlot;

}  // namespace

TReadConnections::TReadConnections(int cacheKiB) : id_(nextSetID()), cacheKiB_(cacheKiB) {}

TReadConnections::~TReadConnections() = default;

TReadConnections::TThreadConnections& TReadConnections::enter() {
    // Counted first, looked at second: Suspend sets the flag first and counts second, so one of
    // the two sees the other.
    reading_.fetch_add(1);
    if (suspended_.load()) {
        leave();
        std::lock_guard lock(lock_);
        throw EDatabaseUnavailable(reason_);
    }
    TThreadConnections* mine = tSlot.set == id_ ? static_cast<TThreadConnections*>(tSlot.entry) : nullptr;
    if (!mine) {
        std::lock_guard lock(lock_);
        const std::thread::id self = std::this_thread::get_id();
        for (auto& entry : threads_)
            if (entry->owner == self) mine = entry.get();
        if (!mine) {
            threads_.push_back(std::make_unique<TThreadConnections>());
            mine = threads_.back().get();
            mine->owner = self;
        }
        tSlot = {id_, mine};
    }
    return *mine;
}

void TReadConnections::claim(TThreadConnections& mine) {
    mine.use.lock();
    // Connections of an earlier generation go before this read uses any.
    if (const uint64_t generation = generation_.load(); mine.generation != generation) {
        mine.close();
        mine.generation = generation;
    }
}

void TReadConnections::leave() {
    if (reading_.fetch_sub(1) == 1 && suspended_.load()) {
        std::lock_guard lock(lock_);
        idle_.notify_all();
    }
}

TSQLiteDatabase& TReadConnections::open(TThreadConnections& mine, bool metering) {
    std::unique_ptr<TSQLiteDatabase>& slot = metering ? mine.metering : mine.main;
    if (!slot) {
        auto db = std::make_unique<TSQLiteDatabase>(metering ? MeteringDatabaseFileName() : MainDatabaseFileName(),
                                                    TSQLiteAccess::ReadOnly);
        db->SetBusyTimeout(kBusyTimeoutMs);
        db->ExecSQL("PRAGMA cache_size = -" + std::to_string(cacheKiB_));
        slot = std::move(db);
    }
    return *slot;
}

void TReadConnections::Suspend(const std::string& reason) {
    std::unique_lock lock(lock_);
    reason_ = reason;
    suspended_.store(true);
    idle_.wait(lock, [this] { return reading_.load() == 0; });
    generation_.fetch_add(1);
    for (auto& entry : threads_) {
        std::lock_guard use(entry->use);
        entry->close();
    }
}

void TReadConnections::Resume() { suspended_.store(false); }

void TReadConnections::Reopen() {
    generation_.fetch_add(1);
    // Those of threads that do not read now close at once (a thread may have ended); the others
    // at their next read.
    std::lock_guard lock(lock_);
    for (auto& entry : threads_) {
        std::unique_lock use(entry->use, std::try_to_lock);
        if (use) entry->close();
    }
}

size_t TReadConnections::OpenConnections() {
    std::lock_guard lock(lock_);
    size_t open = 0;
    for (auto& entry : threads_) {
        std::lock_guard use(entry->use);
        open += (entry->main ? 1 : 0) + (entry->metering ? 1 : 0);
    }
    return open;
}

TReadConnections& ReadConnections() {
    static TReadConnections connections;
    return connections;
}

namespace {
TReadConnections& notNested(TReadConnections& connections) {
    if (tCurrentRead) throw Exception("A read is already open on this thread");
    return connections;
}
}  // namespace

TReadTransaction::TReadTransaction(TReadConnections& connections)
    : connections_(notNested(connections)), mine_(connections.enter()) {
    connections_.claim(mine_);
    tCurrentRead = this;
}

TReadTransaction::~TReadTransaction() {
    tCurrentRead = nullptr;
    kept_.clear();
    bool broken = false;
    for (TSQLiteDatabase* db : {main_, metering_}) {
        if (!db || !db->InTransaction()) continue;
        try {
            db->Rollback();  // a read transaction: nothing to keep
        } catch (...) {
            broken = true;
        }
    }
    // A connection that cannot end its transaction is not used again.
    if (broken) mine_.close();
    mine_.use.unlock();
    connections_.leave();
}

TReadTransaction* TReadTransaction::Current() { return tCurrentRead; }

TSQLiteDatabase& TReadTransaction::Main() {
    if (!main_) {
        TSQLiteDatabase& db = connections_.open(mine_, false);
        db.BeginTransaction();
        main_ = &db;
    }
    return *main_;
}

TSQLiteDatabase& TReadTransaction::Metering() {
    if (!metering_) {
        TSQLiteDatabase& db = connections_.open(mine_, true);
        db.BeginTransaction();
        metering_ = &db;
    }
    return *metering_;
}

std::shared_ptr<const void> TReadTransaction::Kept(const void* cache) const {
    for (const auto& [owner, snapshot] : kept_)
        if (owner == cache) return snapshot;
    return nullptr;
}

void TReadTransaction::Keep(const void* cache, std::shared_ptr<const void> snapshot) {
    kept_.emplace_back(cache, std::move(snapshot));
}

}  // namespace nc
