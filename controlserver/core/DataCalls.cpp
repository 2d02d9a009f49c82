#include "controlserver/core/DataCalls.h"

#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"

namespace nc {

bool TDataCalls::Store(std::string What, TStoreThread::TCall Call) {
    if (store_) return store_->Queue(std::move(What), std::move(Call));
    try {
        Call(data_);
    } catch (const std::exception& e) {
        ServerLog(fmt::sprintf("%s: %s: %s", logPrefix_, What, e.what()));
    }
    return true;
}

}  // namespace nc
