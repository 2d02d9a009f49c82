#pragma once
// The mobile API's data packets: what the home holds, read once for every waiting app, and the
// packet each app gets from it, filtered by what its user may see.
//
// A part's serial in a packet is not the update-serial table's: it is a digest of the part as this
// user sees it. So a change that the user may not see (a value of a hidden endpoint) leaves the
// user's serial where it was, wakes no call of that user and shows no movement.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/generated/Records.h"

namespace nc {

struct TPermissionSnapshot;

enum class TMobilePacketKind { Packet2, Packet3, Packet4 };

// What the packets are made from, with the table serials it was read at; never changed once
// published.
struct TMobileHomeData {
    uint64_t Version = 0;  // moves with every new read
    int32_t EndpointsSerial = 0, EndpointValuesSerial = 0, MacrosSerial = 0, ScenesSerial = 0;
    std::vector<DB_Group> Groups;
    std::vector<DB_Endpoint> Endpoints;  // ordered by description
    std::vector<DB_EndpointValue> Values;
    std::vector<DB_Macro> Macros;
    std::vector<DB_Scene> Scenes;
};

// The home as it is now: the last read when the table serials of the four parts have not moved
// since, else a new read of the parts that moved (and the groups) through the in-process data
// service on the main loop. Any thread.
std::shared_ptr<const TMobileHomeData> CurrentMobileHome();

// Who asks: a caller held to its user's rights (Restricted), or one that may see everything.
struct TMobileViewer {
    std::string UserName;
    bool Restricted = false;
};

// A packet for a caller that last saw the parts of sent: each part whose digest for this caller
// differs comes with its digest and its content, the others with 0 and empty; Changed says whether
// any part came.
struct TMobileAnswer {
    bool Changed = false;
    MB_MobilePacketSerials1 NewSerials;
    MB_MobileDataPacket2 Data2;  // Packet2
    MB_MobileDataPacket3 Data3;  // Packet3 and Packet4
};
TMobileAnswer BuildMobileAnswer(const TMobileHomeData& home, TMobilePacketKind kind, const TMobileViewer& viewer,
                                const TPermissionSnapshot& permissions, const MB_MobilePacketSerials1& sent);

// Whether packets of the kind leave values of the type out.
bool MobileLeavesOut(TMobilePacketKind kind, EndpointValueType type);

}  // namespace nc
