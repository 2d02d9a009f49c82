#include "dbserver/data/AlarmMailer.h"

#include <chrono>
#include <utility>

#include "foundation/ServerProcs.h"
#include "model/DBServerProcs.h"
#include "model/EmailServiceWS_ClientProxy.h"

namespace nc::data {

std::string MaskMailRecipients(const std::string& recipients) {
    std::string masked, address;
    auto flush = [&] {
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
    flush();
    return masked;
}

TAlarmMailer::TAlarmMailer() = default;

TAlarmMailer::~TAlarmMailer() { Stop(); }

bool TAlarmMailer::Enqueue(TAlarmMail mail) {
    for (char& c : mail.Subject)
        if (c == '\r' || c == '\n') c = ' ';
    bool queued = false, firstDropped = false;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return false;
        if (queue_.size() < MaxQueued) {
            queue_.push_back(std::move(mail));
            queued = true;
            if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
        } else {
            ++failed_;
            // One line per burst, not one per alarm: the worker reports the count once the queue drains.
            firstDropped = dropped_++ == 0;
        }
    }
    if (firstDropped) WriteLogLine("Alarm mails are dropped: too many mails waiting");
    if (queued) wake_.notify_one();
    return queued;
}

void TAlarmMailer::Stop() {
    std::jthread worker;
    size_t dropped = 0;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        dropped = queue_.size();
        queue_.clear();
        worker = std::move(worker_);
    }
    if (dropped) WriteLogLine("Alarm mails not sent at server stop: " + std::to_string(dropped));
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    idle_.notify_all();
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

size_t TAlarmMailer::Failed() const {
    std::lock_guard guard(lock_);
    return failed_;
}

bool TAlarmMailer::WaitIdle(int timeoutMs) {
    std::unique_lock guard(lock_);
    return idle_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty() && !busy_; });
}

void TAlarmMailer::sendThroughRelay(const TAlarmMail& mail) {
    std::string url;
    int32_t timeoutMs = 0;
    {
        std::lock_guard guard(lock_);
        url = relayURL_;
        timeoutMs = timeoutMs_;
    }
    std::unique_ptr<TwitterService_ClientProxy> relay = url.empty() ? std::make_unique<TwitterService_ClientProxy>()
                                                                     : std::make_unique<TwitterService_ClientProxy>(url);
    relay->ConnectTimeout = relay->SendTimeout = relay->ReceiveTimeout = timeoutMs;
    ApplyProxySettings(*relay, mail.ProxySettings);
    relay->SendEMail(mail.MailTo, mail.MailCC, mail.MailBcc, mail.Subject, mail.Body);
}

void TAlarmMailer::run(std::stop_token stop) {
    std::unique_lock guard(lock_);
    while (!stop.stop_requested()) {
        if (!wake_.wait(guard, stop, [this] { return !queue_.empty(); })) break;
        TAlarmMail mail = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        TSender sender = sender_;
        guard.unlock();
        std::string error;
        try {
            if (sender) sender(mail);
            else sendThroughRelay(mail);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        if (!error.empty())
            WriteLogLine("Alarm mail to " + MaskMailRecipients(mail.MailTo + " " + mail.MailCC + " " + mail.MailBcc) +
                         " could not be sent: " + error);
        guard.lock();
        busy_ = false;
        ++handled_;
        if (!error.empty()) ++failed_;
        if (queue_.empty()) {
            if (size_t dropped = std::exchange(dropped_, 0)) {
                guard.unlock();
                WriteLogLine("Alarm mails dropped while too many were waiting: " + std::to_string(dropped));
                guard.lock();
            }
            if (queue_.empty()) idle_.notify_all();
        }
    }
    busy_ = false;
    idle_.notify_all();
}

TAlarmMailer& AlarmMailer() {
    static TAlarmMailer mailer;
    return mailer;
}

}  // namespace nc::data
