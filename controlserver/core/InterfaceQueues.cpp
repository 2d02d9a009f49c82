/*
 * Hands packets across threads through two bounded lists that share one mutex. A writer appends
 * and, if the list was empty, runs the reader's signal before the lock is released; a reader takes
 * from the front until the list is empty. A full list loses its oldest packet to make room, and
 * that loss is counted and logged after the lock is gone.
 */
#include "controlserver/core/InterfaceQueues.h"

#include <fmt/printf.h>

#include "controlserver/core/ServerLog.h"

namespace nc {

namespace {
constexpr int64_t DropReportPeriodMs = 60000;
}  // namespace

TInterfaceQueues::TInterfaceQueues(std::string LogPrefix, IClock& Clock)
    : logPrefix_(std::move(LogPrefix)), clock_(Clock) {}

// Both lists share the time of the next report, and the exchange lets just one thread claim it.
// With a first drop at 1000 ms the line says 1 packet; later drops add up silently until one at
// 61000 ms or after reports its list's sum.
void TInterfaceQueues::countDropped(TList& list) {
    list.Dropped.fetch_add(1, std::memory_order_relaxed);
    int64_t now = clock_.NowMs();
    int64_t due = nextDropReport_.load(std::memory_order_relaxed);
    if (now < due || !nextDropReport_.compare_exchange_strong(due, now + DropReportPeriodMs)) return;
    uint64_t n = list.Dropped.exchange(0);
    ServerLog(fmt::sprintf("%s: %s queue full: dropped the oldest of %d packets", logPrefix_, list.Name, n));
}

void TInterfaceQueues::write(TList& list, const TControlPacketWrapper& packet) {
    bool dropped = false;
    {
        std::lock_guard lock(lock_);
        if (list.Packets.size() >= list.Max) {
            list.Packets.pop_front();
            dropped = true;
        }
        list.Packets.push_back(packet);
        // Only the step from empty to one packet signals, so a reader that stops early must
        // arrange its own next turn.
        if (list.Packets.size() == 1 && list.Signal) list.Signal();
    }
    if (dropped) countDropped(list);
}

bool TInterfaceQueues::read(TList& list, TControlPacketWrapper& packet) {
    std::lock_guard lock(lock_);
    if (list.Packets.empty()) return false;
    packet = list.Packets.front();
    list.Packets.pop_front();
    return true;
}

void TInterfaceQueues::WriteIncomingMessage(const TControlPacketWrapper& AMessage) { write(inbound_, AMessage); }
bool TInterfaceQueues::ReadIncomingMessage(TControlPacketWrapper& Packet) { return read(inbound_, Packet); }
void TInterfaceQueues::WriteClientNotification(const TControlPacketWrapper& Packet) { write(outbound_, Packet); }
bool TInterfaceQueues::ReadClientNotification(TControlPacketWrapper& AMessage) { return read(outbound_, AMessage); }

// Appends to out without clearing it, and takes the lock once for the whole batch.
size_t TInterfaceQueues::ReadClientNotifications(std::vector<TControlPacketWrapper>& out, size_t max) {
    std::lock_guard lock(lock_);
    auto& packets = outbound_.Packets;
    size_t n = std::min(max, packets.size());
    out.insert(out.end(), packets.begin(), packets.begin() + ptrdiff_t(n));
    packets.erase(packets.begin(), packets.begin() + ptrdiff_t(n));
    return n;
}

void TInterfaceQueues::SetNotificationSignal(std::function<void()> signal) {
    std::lock_guard lock(lock_);
    outbound_.Signal = std::move(signal);
}

void TInterfaceQueues::SetInboundSignal(std::function<void()> signal) {
    std::lock_guard lock(lock_);
    inbound_.Signal = std::move(signal);
}

}  // namespace nc
