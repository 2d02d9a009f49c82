#pragma once
// One operation of a service as the generated tests see it (model/generated ServiceCases.h), and
// the recording base of the generated fake implementations: each fake operation records its
// inputs as JSON and answers with the reply the test set for it, or with the operation's sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonIO.h"
#include "platform/Exception.h"

namespace nc::test {

NC_DECLARE_EXCEPTION(ERecordedFailure, Exception);

template <class Client>
struct TServiceCase {
    int Number;  // place in the interface order
    std::string_view Operation;
    // "Result" and the out parameters of sample values, as the fake gives them back.
    TJsonNode (*SampleReply)();
    // Calls the client proxy with sample inputs; sent: the inputs by name, received: "Result" and
    // the out parameters that came back.
    void (*Call)(Client& client, TJsonNode& sent, TJsonNode& received);
};

class TRecorder {
public:
    struct TCall {
        std::string Operation;
        TJsonNode Inputs;      // the values the operation was called with, by parameter name
        std::string UserName;  // of the request context
    };

    // What the operation gives back from now on: "Result" and the out parameters by name.
    void SetReply(const std::string& operation, TJsonNode reply);
    // Answers the calls in turn, the last answer from then on.
    void SetReplies(const std::string& operation, std::vector<TJsonNode> replies);
    // Answers each call from its inputs (by parameter name); the answer may raise.
    using TAnswer = std::function<TJsonNode(const TJsonNode& inputs)>;
    void SetAnswer(const std::string& operation, TAnswer answer);
    // Makes the operation raise ERecordedFailure with the message.
    void SetFailure(const std::string& operation, std::string message);
    std::vector<TCall> Calls() const;
    void Clear();

protected:
    TJsonNode Record(std::string_view operation, TJsonNode inputs, TJsonNode (*sampleReply)());

private:
    mutable std::mutex lock_;
    std::vector<TCall> calls_;
    std::map<std::string, std::vector<TJsonNode>, std::less<>> replies_;  // in turn, the last kept
    std::map<std::string, std::string, std::less<>> failures_;
    std::map<std::string, TAnswer, std::less<>> answers_;
};

// Each operation called through its proxy with sample values reaches the recorder's method of that
// name with the same values, as user, and what the recorder answers comes back through the proxy
// unchanged. The cases stand in the order of names; those in skip are left out.
template <class Client, class Recorder>
void CheckEveryOperation(const std::vector<TServiceCase<Client>>& cases, std::span<const std::string_view> names,
                         Client& client, Recorder& recorder, const std::string& user,
                         std::initializer_list<std::string_view> skip = {}) {
    ASSERT_EQ(cases.size(), names.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.Operation));
        EXPECT_EQ(c.Operation, names[i]);
        if (std::find(skip.begin(), skip.end(), c.Operation) != skip.end()) continue;
        recorder.Clear();
        TJsonNode sent, received;
        try {
            c.Call(client, sent, received);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        auto calls = recorder.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Operation, c.Operation);
        EXPECT_EQ(calls[0].UserName, user);
        EXPECT_EQ(JsonWrite(calls[0].Inputs), JsonWrite(sent));
        EXPECT_EQ(JsonWrite(received), JsonWrite(c.SampleReply()));
    }
}

}  // namespace nc::test
