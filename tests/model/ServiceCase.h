#pragma once
// One operation of a service as the generated tests see it (model/generated ServiceCases.h), and
// the recording base of the generated fake implementations: each fake operation records its
// inputs as JSON and answers with the reply the test set for it, or with the operation's sample.
#include <map>
#include <mutex>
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
    // Makes the operation raise ERecordedFailure with the message.
    void SetFailure(const std::string& operation, std::string message);
    std::vector<TCall> Calls() const;
    void Clear();

protected:
    TJsonNode Record(std::string_view operation, TJsonNode inputs, TJsonNode (*sampleReply)());

private:
    mutable std::mutex lock_;
    std::vector<TCall> calls_;
    std::map<std::string, TJsonNode, std::less<>> replies_;
    std::map<std::string, std::string, std::less<>> failures_;
};

}  // namespace nc::test
