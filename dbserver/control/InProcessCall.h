#pragma once
// A call of the database server's own data service from one of its other threads: it runs on the
// main loop (the only thread that touches the database and its caches), in a transaction of its
// own, never over HTTP. On the main loop itself it runs at once.
#include <optional>
#include <type_traits>
#include <utility>

#include "dbserver/data/Database.h"
#include "platform/MainLoop.h"

namespace nc {

template <class F>
auto CallDataServiceInProcess(F&& work) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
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
