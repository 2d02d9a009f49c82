/*
 * Lets a test script what a fake service operation does and look at the calls afterwards. Record
 * logs each call, then picks the outcome in a fixed order: failure, answer function, queued reply,
 * sample. One mutex guards the log and the three maps, which tests and request threads share.
 */
#include "tests/model/ServiceCase.h"

#include "foundation/KVXWServices.h"

namespace nc::test {

void TRecorder::SetReply(const std::string& operation, TJsonNode reply) {
    std::vector<TJsonNode> replies;
    replies.push_back(std::move(reply));
    SetReplies(operation, std::move(replies));
}

void TRecorder::SetReplies(const std::string& operation, std::vector<TJsonNode> replies) {
    std::lock_guard lock(lock_);
    // An empty list removes the entry, so Record's front() does not meet an empty vector.
    if (replies.empty()) replies_.erase(operation);
    else replies_[operation] = std::move(replies);
}

void TRecorder::SetAnswer(const std::string& operation, TAnswer answer) {
    std::lock_guard lock(lock_);
    answers_[operation] = std::move(answer);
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
    answers_.clear();
}

TJsonNode TRecorder::Record(std::string_view operation, TJsonNode inputs, TJsonNode (*sampleReply)()) {
    // Outside a request there is no context, and the user name is logged as empty.
    const TWebServiceRequestContext* context = TWebServiceImplementation::GetRequestContext();
    TAnswer answer;
    {
        std::lock_guard lock(lock_);
        calls_.push_back({std::string(operation), inputs, context ? context->UserName : ""});
        // The call is already logged at this point, so failed calls show up in Calls() too.
        if (auto f = failures_.find(operation); f != failures_.end()) throw ERecordedFailure(f->second);
        if (auto a = answers_.find(operation); a != answers_.end()) answer = a->second;
    }
    // Runs on a copy with the lock released, so the function may use the recorder itself without a
    // deadlock.
    if (answer) return answer(inputs);
    std::lock_guard lock(lock_);
    if (auto r = replies_.find(operation); r != replies_.end()) {
        TJsonNode reply = r->second.front();
        if (r->second.size() > 1) r->second.erase(r->second.begin());
        return reply;
    }
    return sampleReply();
}

}  // namespace nc::test
