/*
 * Sends a store call down one of three routes: into the batch being gathered, onto the store
 * thread's queue, or straight through on the caller's thread. StoreTogether opens a batch, lets
 * its callback make ordinary Store calls, then passes the result back through Store as one call.
 * gathering_ has no lock, so both methods belong on one thread.
 */
#include "controlserver/core/DataCalls.h"

#include <fmt/printf.h>

#include "controlserver/core/InterfaceDataAccess.h"
#include "controlserver/core/ServerLog.h"
#include "foundation/KVXWServices.h"

namespace nc {

bool TDataCalls::Store(std::string What, TStoreThread::TCall Call) {
    if (gathering_) {
        gathering_->emplace_back(std::move(What), std::move(Call));
        return true;
    }
    if (store_) return store_->Queue(std::move(What), std::move(Call));
    try {
        Call(data_);
    } catch (const std::exception& e) {
        ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, What, e.what()));
    }
    // True even after a logged failure: false is kept for a queue that refused the call.
    return true;
}

bool TDataCalls::StoreTogether(std::string What, const std::function<void()>& Stores) {
    if (gathering_) {  // already inside one
        Stores();
        return true;
    }
    std::vector<std::pair<std::string, TStoreThread::TCall>> calls;
    gathering_ = &calls;
    // What Stores gathered is stored even when it raises: the values read before the fault stand.
    auto queue = [&] {
        // Cleared first, or the Store calls below would add to the batch again instead of sending
        // it.
        gathering_ = nullptr;
        if (calls.empty()) return true;
        if (calls.size() == 1) return Store(std::move(calls.front().first), std::move(calls.front().second));
        // The lambda takes over the calls, since it may run on the store thread after this
        // function's local vector is gone.
        return Store(std::move(What), [calls = std::move(calls), prefix = logPrefix_](TInterfaceDataAccess& data) {
            data.StoreTogether([&] {
                for (const auto& [what, call] : calls) {
                    try {
                        call(data);
                    } catch (const EWebServiceTransport& e) {
                        if (e.Code == whCannotConnect) throw;  // the server is away: the whole is tried again
                        ServerLog(fmt::sprintf("%s: %s: %s", prefix, what, e.what()));
                    } catch (const std::exception& e) {
                        ServerLog(fmt::sprintf("%s: %s: %s", prefix, what, e.what()));
                    }
                }
            });
        });
    };
    try {
        Stores();
    } catch (...) {
        queue();
        throw;
    }
    return queue();
}

}  // namespace nc
