#include "tests/model/ServiceCase.h"

#include "foundation/KVXWServices.h"

namespace nc::test {

void TRecorder::SetReply(const std::string& operation, TJsonNode reply) {
    std::lock_guard lock(lock_);
    replies_[operation] = std::move(reply);
}

void TRecorder::SetFailure(const std::string& operation, std::string message) {
    std::lock_guard lock(lock_);
    failures_[operation] = std::move(message);
}

std::vector<TRecorder::TCall> TRecorder::Calls() const {
    std::lock_guard lock(lock_);
    return calls_;
}

void TRecorder::Clear() {
    std::lock_guard lock(lock_);
    calls_.clear();
    replies_.clear();
    failures_.clear();
}

TJsonNode TRecorder::Record(std::string_view operation, TJsonNode inputs, TJsonNode (*sampleReply)()) {
    const TWebServiceRequestContext* context = TWebServiceImplementation::GetRequestContext();
    std::lock_guard lock(lock_);
    calls_.push_back({std::string(operation), std::move(inputs), context ? context->UserName : ""});
    if (auto f = failures_.find(operation); f != failures_.end()) throw ERecordedFailure(f->second);
    if (auto r = replies_.find(operation); r != replies_.end()) return r->second;
    return sampleReply();
}

}  // namespace nc::test
