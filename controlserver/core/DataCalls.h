#pragma once
// How an interface and its parts reach the database server. Once the runner has attached the store
// thread, every call is queued there and a result comes back as work on the interface's loop;
// nothing on the interface's thread waits for it. Without a store thread (the parts' own tests)
// each call runs at once on the caller's thread.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controlserver/core/StoreThread.h"
#include "platform/MainLoop.h"

namespace nc {

class TInterfaceDataAccess;

// The result of a call, or the message of what it raised.
template <class R>
struct TAnswer {
    std::optional<R> Value;
    std::string Error;
    explicit operator bool() const { return Value.has_value(); }
};

class TDataCalls {
public:
    TDataCalls(std::string LogPrefix, TInterfaceDataAccess& Data) : logPrefix_(std::move(LogPrefix)), data_(Data) {}
    TDataCalls(const TDataCalls&) = delete;
    TDataCalls& operator=(const TDataCalls&) = delete;

    // The runner's: from here on calls go to Store and replies to Loop (nullptr: at once again).
    void Attach(TStoreThread* Store, TMainLoop* Loop) {
        store_ = Store;
        loop_ = Loop;
    }
    TStoreThread* StoreThread() const { return store_; }

    // A call whose result nobody waits for; a failure is logged as "<What>: <message>". False when
    // the store queue refused it.
    bool Store(std::string What, TStoreThread::TCall Call);
    // Runs Stores, which reads a device status: the Store calls it makes become one call, named
    // What, whose writes go out together (TInterfaceDataAccess::StoreTogether), so that the values
    // of one status reach the database as one commit. Each call's own failure is still logged
    // under its own name, and the others go on; a failure of the writes sent together is logged
    // under What. False when the store queue refused it.
    bool StoreTogether(std::string What, const std::function<void()>& Stores);

    // A call whose result the interface needs: Reply runs on the interface's loop with the answer
    // (at once, with an error, when the queue refused the call). An urgent call is a read the
    // interface waits for: it goes before the stores still queued.
    template <class R>
    bool Ask(std::string What, std::function<R(TInterfaceDataAccess&)> Call, std::function<void(TAnswer<R>)> Reply,
             bool Urgent = false) {
        if (!store_) {
            Reply(run(Call));
            return true;
        }
        TMainLoop* loop = loop_;
        bool queued = store_->Queue(
            std::move(What),
            [call = std::move(Call), reply = Reply, loop](TInterfaceDataAccess& d) {
                loop->post([reply, answer = run(call, d)]() mutable { reply(std::move(answer)); });
            },
            Urgent);
        if (!queued) Reply(TAnswer<R>{std::nullopt, "the store queue is full"});
        return queued;
    }

    // The update serials: read from shared memory, they are the only reads that never wait.
    TInterfaceDataAccess& Serials() { return data_; }

private:
    template <class R>
    TAnswer<R> run(const std::function<R(TInterfaceDataAccess&)>& call) {
        return run(call, data_);
    }
    template <class R>
    static TAnswer<R> run(const std::function<R(TInterfaceDataAccess&)>& call, TInterfaceDataAccess& data) {
        TAnswer<R> answer;
        try {
            answer.Value.emplace(call(data));
        } catch (const std::exception& e) {
            answer.Error = e.what();
        }
        return answer;
    }

    const std::string logPrefix_;
    TInterfaceDataAccess& data_;
    // The calls StoreTogether gathers while its Stores run.
    std::vector<std::pair<std::string, TStoreThread::TCall>>* gathering_ = nullptr;
    TStoreThread* store_ = nullptr;
    TMainLoop* loop_ = nullptr;
};

}  // namespace nc
