#pragma once
// The alarm mails: one worker of a bounded work queue sends them through the mail relay, so a
// raised alarm never waits on the relay and a burst of alarms costs no more threads. Each mail is
// sent once; a failure is logged once with the recipients masked and never retried.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "model/generated/Records.h"

namespace nc {
class TAbortSignal;
class TWorkQueue;
}  // namespace nc

namespace nc::data {

// A mail as the worker sends it: its own copies of everything.
struct TAlarmMail {
    std::string MailTo, MailCC, MailBcc, Subject, Body;
    Setup_ProxySettings ProxySettings;
};

// "a***@example.test, b***@x.test": enough to tell addresses apart in a log, not to mail them.
std::string MaskMailRecipients(const std::string& recipients);

class TAlarmMailer {
public:
    static constexpr size_t MaxQueued = 1000;
    // Each call to the relay ends within about these time-outs, and so does the stop.
    static constexpr int32_t DefaultRelayTimeoutMs = 10000;

    // Sends one mail; raises on failure. The stop fires abort, which must end the sending at once.
    // The default sends through the relay client.
    using TSender = std::function<void(const TAlarmMail&, const TAbortSignal& abort)>;

    TAlarmMailer();
    ~TAlarmMailer();
    TAlarmMailer(const TAlarmMailer&) = delete;
    TAlarmMailer& operator=(const TAlarmMailer&) = delete;

    // Queues the mail and returns at once; false (and one log line) when the queue is full or the
    // mailer has stopped. CR and LF in the subject become blanks.
    bool Enqueue(TAlarmMail mail);
    // Drops what is still queued, ends the mail being sent at once and joins the worker.
    void Stop();
    // Starts again after a stop (tests).
    void Restart();

    // Where the relay is; empty (the default): its built-in address.
    void SetRelayURL(const std::string& url);
    void SetSender(TSender sender);
    void SetRelayTimeout(int32_t ms);
    // Mails sent or failed so far.
    size_t Handled() const;
    size_t Failed() const;
    // Waits until the queue is empty and nothing is being sent, at most timeoutMs (tests).
    bool WaitIdle(int timeoutMs);

private:
    void send(const TAlarmMail& mail, const std::shared_ptr<TAbortSignal>& abort);
    void sendThroughRelay(const TAlarmMail& mail, const std::shared_ptr<TAbortSignal>& abort);

    mutable std::mutex lock_;
    bool stopped_ = false;
    size_t handled_ = 0, failed_ = 0;
    size_t dropped_ = 0;  // since the queue was last empty
    std::string relayURL_;
    int32_t timeoutMs_ = DefaultRelayTimeoutMs;
    TSender sender_;
    std::shared_ptr<TWorkQueue> queue_;  // started by the first mail
};

// The server's mailer.
TAlarmMailer& AlarmMailer();

}  // namespace nc::data
