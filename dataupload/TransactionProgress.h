#pragma once
// Stores [DataUpload] LastAccessControlTrx behind the uploads. The settings file is written durably
// (flushed to disk before it replaces the old one), which costs as much as an upload or more, so the
// write runs on a thread of its own while the next transaction goes out; IDs handed over while a
// write is under way are joined into one write of the latest. What is stored is always the ID of a
// transaction sent with every one before it, so a run that stops anywhere resumes after a sent one.
// Owned by the upload run's thread; its own thread waits for IDs to store.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace nc {

class TTransactionProgress {
public:
    using TWriter = std::function<void(int32_t id)>;
    // write: stores the ID (WriteLastAccessControlTrx unless a test gives another).
    explicit TTransactionProgress(TWriter write = {});
    // Stores the latest ID handed over, then ends the thread; a failure then is dropped (Flush
    // reports it).
    ~TTransactionProgress();
    TTransactionProgress(const TTransactionProgress&) = delete;
    TTransactionProgress& operator=(const TTransactionProgress&) = delete;

    // The transaction with this ID has been sent. Raises the failure of an earlier write.
    void Sent(int32_t id);
    // Waits until the latest ID handed over is stored; raises a write's failure.
    void Flush();

private:
    void run(std::stop_token stop);
    void waitIdle(std::unique_lock<std::mutex>& lock);

    TWriter write_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::optional<int32_t> pending_;  // handed over, not yet being written
    bool writing_ = false;
    std::exception_ptr failure_;
    std::jthread thread_;  // last: started once the rest is there
};

}  // namespace nc
