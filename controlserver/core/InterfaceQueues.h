#pragma once
// The two packet lists between the port-9000 connections and one device interface: packets that
// clients send in, and notifications that go out to every client. The interface and the
// connection thread share them (shared_ptr), so neither needs the other to live as long as it.
// Each side is woken by a signal when the list it reads turns non-empty; nobody polls.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/protocol/ControlHookTypes.h"
#include "platform/Clock.h"

namespace nc {

class TInterfaceQueues {
public:
    // Queued packets beyond these are dropped, the oldest first, with one log line a minute.
    static constexpr size_t MaxInboundPackets = 4096;
    static constexpr size_t MaxOutboundPackets = 4096;

    TInterfaceQueues(std::string LogPrefix, IClock& Clock);
    TInterfaceQueues(const TInterfaceQueues&) = delete;
    TInterfaceQueues& operator=(const TInterfaceQueues&) = delete;

    // Client-connection side.
    void WriteIncomingMessage(const TControlPacketWrapper& AMessage);
    bool ReadClientNotification(TControlPacketWrapper& AMessage);
    // Takes up to max notifications at once, oldest first; how many were taken.
    size_t ReadClientNotifications(std::vector<TControlPacketWrapper>& out, size_t max);
    // Called when a notification is queued into an empty list.
    void SetNotificationSignal(std::function<void()> signal);

    // Interface side.
    bool ReadIncomingMessage(TControlPacketWrapper& Packet);
    void WriteClientNotification(const TControlPacketWrapper& Packet);
    // Called when a client packet is queued into an empty list.
    void SetInboundSignal(std::function<void()> signal);

    // Both signals run under the lists' lock, so they must not block; once a setter has returned,
    // the signal it replaced is not called again.

private:
    // One direction: its packets, the signal of its reader, and what it dropped.
    struct TList {
        TList(const char* name, size_t max) : Name(name), Max(max) {}
        const char* Name;
        size_t Max;
        std::deque<TControlPacketWrapper> Packets;
        std::function<void()> Signal;
        std::atomic<uint64_t> Dropped{0};
    };
    void write(TList& list, const TControlPacketWrapper& packet);
    bool read(TList& list, TControlPacketWrapper& packet);
    void countDropped(TList& list);

    const std::string logPrefix_;
    IClock& clock_;
    std::mutex lock_;
    TList inbound_{"inbound", MaxInboundPackets};
    TList outbound_{"outbound", MaxOutboundPackets};
    std::atomic<int64_t> nextDropReport_{0};
};

}  // namespace nc
