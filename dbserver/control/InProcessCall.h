#pragma once
// A call of the database server's own data service from one of its other threads, never over HTTP,
// run where an HTTP call of the same operation runs: an operation marked "read" on the calling
// thread, in a read of that thread's own (beside the main loop, not behind it); any other on the
// main loop (the only thread that changes the database and its caches), in a transaction of its
// own. On the main loop itself every call runs there at once.
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dbserver/data/Database.h"
#include "dbserver/data/ReadTransactions.h"
#include "model/generated/Services.h"
#include "platform/MainLoop.h"

namespace nc {

// operation: the data-service operation that work calls.
template <class F>
auto CallDataServiceInProcess(std::string_view operation, F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    const TServiceOperation* found = NCDataService_FindOperation(operation);
    if (found && found->Has("read") && OffTheMainLoop()) return RunInReadTransaction(work);
    return InvokeOnMainLoop([&]() -> R {
        if constexpr (std::is_void_v<R>) {
            RunInTransaction([&] { work(); });
        } else {
            std::optional<R> result;
            RunInTransaction([&] { result = work(); });
            return std::move(*result);
        }
    });
}

}  // namespace nc
