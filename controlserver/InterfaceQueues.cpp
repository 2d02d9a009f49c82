/*
 * Holds two bounded first-in, first-out packet queues under one lock: one towards the interface,
 * one towards the clients. A write to a full queue discards the oldest packet, so writers do not
 * wait for a reader to make room. A write that leaves exactly one packet in a queue calls that
 * queue's signal. The reader then has to drain the queue, because later writes stay silent while
 * packets are still waiting.
 */
#include "controlserver/InterfaceQueues.h"

#include <fmt/printf.h>

#include "controlserver/ServerLog.h"

namespace nc {

namespace {
constexpr int64_t DropReportPeriodMs = 60000;
}  // namespace

TInterfaceQueues::TInterfaceQueues(std::string LogPrefix, IClock& Clock)
    : logPrefix_(std::move(LogPrefix)), clock_(Clock) {}

void TInterfaceQueues::countDropped(std::atomic<uint64_t>& counter, const char* which) {
    // After a report, drops are only counted until 60 s have passed: with 41 silent drops in
    // between, the next one reports 42. Both queues share the due time, and the compare-exchange
    // lets just one of several racing threads report.
    counter.fetch_add(1, std::memory_order_relaxed);
    int64_t now = clock_.NowMs();
    int64_t due = nextDropReport_.load(std::memory_order_relaxed);
    if (now < due || !nextDropReport_.compare_exchange_strong(due, now + DropReportPeriodMs)) return;
    uint64_t n = counter.exchange(0);
    ServerLog(fmt::sprintf("%s: %s queue full: dropped the oldest of %d packets", logPrefix_, which, n));
}

void TInterfaceQueues::WriteIncomingMessage(const TControlPacketWrapper& AMessage) {
    bool dropped = false;
    {
        std::lock_guard lock(lock_);
        if (inbound_.size() >= MaxInboundPackets) {
            inbound_.pop_front();
            dropped = true;
        }
        inbound_.push_back(AMessage);
        // Called with the lock held, so the signal should do no more than wake the reader.
        if (inbound_.size() == 1 && inboundSignal_) inboundSignal_();
    }
    if (dropped) countDropped(droppedInbound_, "inbound");
}

bool TInterfaceQueues::ReadIncomingMessage(TControlPacketWrapper& Packet) {
    std::lock_guard lock(lock_);
    if (inbound_.empty()) return false;
    Packet = inbound_.front();
    inbound_.pop_front();
    return true;
}

void TInterfaceQueues::WriteClientNotification(const TControlPacketWrapper& Packet) {
    bool dropped = false;
    {
        std::lock_guard lock(lock_);
        if (outbound_.size() >= MaxOutboundPackets) {
            outbound_.pop_front();
            dropped = true;
        }
        outbound_.push_back(Packet);
        if (outbound_.size() == 1 && notificationSignal_) notificationSignal_();
    }
    if (dropped) countDropped(droppedOutbound_, "outbound");
}

bool TInterfaceQueues::ReadClientNotification(TControlPacketWrapper& AMessage) {
    std::lock_guard lock(lock_);
    if (outbound_.empty()) return false;
    AMessage = outbound_.front();
    outbound_.pop_front();
    return true;
}

size_t TInterfaceQueues::ReadClientNotifications(std::vector<TControlPacketWrapper>& out, size_t max) {
    std::lock_guard lock(lock_);
    // Takes up to max packets without waiting. What is left over raises no new signal, so the
    // caller has to come back for it.
    size_t n = std::min(max, outbound_.size());
    out.insert(out.end(), outbound_.begin(), outbound_.begin() + ptrdiff_t(n));
    outbound_.erase(outbound_.begin(), outbound_.begin() + ptrdiff_t(n));
    return n;
}

void TInterfaceQueues::SetNotificationSignal(std::function<void()> signal) {
    std::lock_guard lock(lock_);
    notificationSignal_ = std::move(signal);
}

void TInterfaceQueues::SetInboundSignal(std::function<void()> signal) {
    std::lock_guard lock(lock_);
    inboundSignal_ = std::move(signal);
}

}  // namespace nc
