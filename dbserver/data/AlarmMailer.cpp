/*
 * Sends alarm mails on the worker of a work queue that the first mail creates. Enqueue posts a
 * job, the worker runs send, and send calls either the sender that was set or sendThroughRelay.
 * The mutex lock_ guards settings, counters and the queue pointer, but is released before posting,
 * sending, waiting or joining, because send itself needs it. Stop takes the queue away, and after
 * Restart the next mail builds a new one.
 */
#include "dbserver/data/AlarmMailer.h"

#include <utility>

#include "foundation/ServerProcs.h"
#include "foundation/WorkQueue.h"
#include "model/DBServerProcs.h"
#include "model/EmailServiceWS_ClientProxy.h"

namespace nc::data {

std::string MaskMailRecipients(const std::string& recipients) {
    std::string masked, address;
    auto flush = [&] {
        // Separators in a row, as in "; ", give an empty address, which is skipped.
        if (address.empty()) return;
        if (!masked.empty()) masked += ", ";
        size_t at = address.find('@');
        masked += address.substr(0, 1) + "***" + (at == std::string::npos ? std::string() : address.substr(at));
        address.clear();
    };
    for (char c : recipients) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') flush();
        else address += c;
    }
    // The last address has no separator behind it and needs its own flush.
    flush();
    return masked;
}

TAlarmMailer::TAlarmMailer() = default;

TAlarmMailer::~TAlarmMailer() { Stop(); }

bool TAlarmMailer::Enqueue(TAlarmMail mail) {
    // A line break in a subject could start a new mail header, so it must not reach the relay.
    for (char& c : mail.Subject)
        if (c == '\r' || c == '\n') c = ' ';
    std::shared_ptr<TWorkQueue> queue;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return false;
        // One being sent and MaxQueued waiting.
        if (!queue_) queue_ = std::make_shared<TWorkQueue>(TWorkQueueOptions{.Name = "alarm mail", .Total = MaxQueued + 1});
        // The local pointer keeps the queue alive if Stop clears queue_ before the Post below.
        queue = queue_;
    }
    auto shared = std::make_shared<TAlarmMail>(std::move(mail));
    // The job holds the mail and the abort signal but not the queue, so a waiting job does not
    // keep its own queue alive.
    if (queue->Post({.Run = [this, shared, abort = queue->AbortSignal()] { send(*shared, abort); }})) return true;
    bool firstDropped;
    {
        std::lock_guard guard(lock_);
        ++failed_;
        // One line per burst, not one per alarm: the worker reports the count once the queue drains.
        firstDropped = dropped_++ == 0;
    }
    if (firstDropped) WriteLogLine("Alarm mails are dropped: too many mails waiting");
    return false;
}

void TAlarmMailer::Stop() {
    std::shared_ptr<TWorkQueue> queue;
    {
        std::lock_guard guard(lock_);
        // Set under the same lock that takes the queue away, so no later Enqueue can create
        // another queue. A second Stop, such as the destructor's, finds no queue and returns.
        stopped_ = true;
        queue = std::move(queue_);
    }
    if (!queue) return;
    // Joins the worker with lock_ released; held, it would block a send that is just finishing and
    // neither would go on.
    if (size_t dropped = queue->Stop()) WriteLogLine("Alarm mails not sent at server stop: " + std::to_string(dropped));
}

void TAlarmMailer::Restart() {
    std::lock_guard guard(lock_);
    stopped_ = false;
}

void TAlarmMailer::SetRelayURL(const std::string& url) {
    std::lock_guard guard(lock_);
    relayURL_ = url;
}

void TAlarmMailer::SetRelayTimeout(int32_t ms) {
    std::lock_guard guard(lock_);
    timeoutMs_ = ms;
}

void TAlarmMailer::SetSender(TSender sender) {
    std::lock_guard guard(lock_);
    sender_ = std::move(sender);
}

size_t TAlarmMailer::Handled() const {
    std::lock_guard guard(lock_);
    return handled_;
}

// Includes mails refused by a full queue, which Handled leaves out, so this count can be the
// larger one.
size_t TAlarmMailer::Failed() const {
    std::lock_guard guard(lock_);
    return failed_;
}

bool TAlarmMailer::WaitIdle(int timeoutMs) {
    std::shared_ptr<TWorkQueue> queue;
    {
        std::lock_guard guard(lock_);
        queue = queue_;
    }
    // Without a queue there is nothing to wait for, which counts as idle.
    return !queue || queue->WaitIdle(timeoutMs);
}

void TAlarmMailer::sendThroughRelay(const TAlarmMail& mail, const std::shared_ptr<TAbortSignal>& abort) {
    std::string url;
    int32_t timeoutMs = 0;
    {
        // Copies the settings, so a change made during a slow call applies from the next mail on.
        std::lock_guard guard(lock_);
        url = relayURL_;
        timeoutMs = timeoutMs_;
    }
    std::unique_ptr<TwitterService_ClientProxy> relay = url.empty() ? std::make_unique<TwitterService_ClientProxy>()
                                                                     : std::make_unique<TwitterService_ClientProxy>(url);
    relay->ConnectTimeout = relay->SendTimeout = relay->ReceiveTimeout = timeoutMs;
    relay->Abort = abort;
    ApplyProxySettings(*relay, mail.ProxySettings);
    relay->SendEMail(mail.MailTo, mail.MailCC, mail.MailBcc, mail.Subject, mail.Body);
}

// On the queue's worker.
void TAlarmMailer::send(const TAlarmMail& mail, const std::shared_ptr<TAbortSignal>& abort) {
    TSender sender;
    {
        std::lock_guard guard(lock_);
        sender = sender_;
    }
    std::string error;
    // Nothing thrown by a sender may leave the job; failures end up in the log and the counter
    // instead.
    try {
        if (sender) sender(mail, *abort);
        else sendThroughRelay(mail, abort);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    if (!error.empty())
        WriteLogLine("Alarm mail to " + MaskMailRecipients(mail.MailTo + " " + mail.MailCC + " " + mail.MailBcc) +
                     " could not be sent: " + error);
    size_t dropped = 0;
    {
        std::lock_guard guard(lock_);
        ++handled_;
        if (!error.empty()) ++failed_;
        // queue_ is empty when Stop ran during the sending. The exchange resets the count, so the
        // next refused mail starts a new burst with its own log line.
        if (queue_ && queue_->Waiting() == 0) dropped = std::exchange(dropped_, 0);
    }
    if (dropped) WriteLogLine("Alarm mails dropped while too many were waiting: " + std::to_string(dropped));
}

TAlarmMailer& AlarmMailer() {
    static TAlarmMailer mailer;
    return mailer;
}

}  // namespace nc::data
