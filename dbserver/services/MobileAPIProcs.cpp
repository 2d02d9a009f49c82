/*
 * Keeps one shared snapshot of the home and cuts each caller's answer from it. CurrentMobileHome
 * gets the snapshot from g_home, whose key is the four table serials and whose reader, readHome,
 * works on the main loop. BuildMobileAnswer filters it through TAccess and MobileLeavesOut and
 * passes four parts to offerPart, which offers a part only if its digest differs from the one the
 * caller sent. So two kinds of serial are at work: table serials tell what to read again, digests
 * tell what to send.
 */
#include "dbserver/services/MobileAPIProcs.h"

#include <bitset>

#include "dbserver/data/Database.h"
#include "dbserver/data/PermissionCache.h"
#include "dbserver/services/NCDataService.h"
#include "dbserver/services/Rights.h"
#include "foundation/JsonIO.h"
#include "foundation/SnapshotCache.h"
#include "foundation/UpdateSerials.h"
#include "model/RecordHelpers.h"
#include "model/generated/JsonForms.h"
#include "model/generated/Services.h"
#include "platform/MainLoop.h"

namespace nc {

namespace {

using V = EndpointValueType;

// Internal value types that the apps do not show: packet 4 leaves out set A, packet 3 set B.
std::bitset<256> valueTypeSet(std::initializer_list<V> types) {
    // The type's number is the bit's index, so it must stay below 256; bitset raises out_of_range
    // beyond that.
    std::bitset<256> set;
    for (V type : types) set.set(size_t(type));
    return set;
}

const std::bitset<256> kSetA = valueTypeSet({
    V::evtAutoOff, V::evtOffTimeout, V::evtAppliancePower, V::evtMeteringType, V::evtMeteringUnit, V::evtUnused1,
    V::evtMeterEndpoint, V::evtDataSourceEndpoint, V::evtVTMarginC, V::evtVTOffMacro, V::evtVTHeatMacroAbove,
    V::evtVTHeatMacroBelow, V::evtVTCoolMacroAbove, V::evtVTCoolMacroBelow, V::evtVTFanMacroLow, V::evtVTFanMacroMid,
    V::evtVTFanMacroHi, V::evtVTFanMacroAuto, V::evtTemperatureOffset, V::evtMeteringMultiplier,
    V::evtMeteringActiveSummation, V::evtMeteringCategory, V::evtMeteringApparentSummation,
    V::evtThermostatDetailedStatus, V::evtMeteringReactiveSummation,
});

// Built on set A, so packet 3 leaves out whatever packet 4 does and more. It must stay below
// kSetA, because constants in one source file are initialised from top to bottom.
const std::bitset<256> kSetB = kSetA | valueTypeSet({
    V::evtThermostatLastMode, V::evtValuePair1,  V::evtValuePair2,  V::evtValuePair3,  V::evtValuePair4,
    V::evtValuePair5,         V::evtValuePair6,  V::evtValuePair7,  V::evtValuePair8,  V::evtValuePair9,
    V::evtValuePair10,        V::evtValuePair11, V::evtValuePair12, V::evtValuePair13, V::evtValuePair14,
    V::evtValuePair15,        V::evtValuePair16, V::evtValuePair17, V::evtValuePair18, V::evtValuePair19,
    V::evtValuePair20,
});


// What one caller may see.
class TAccess {
public:
    // Only a reference to the permissions is kept, so the snapshot must outlive this object.
    TAccess(const TMobileViewer& viewer, const TPermissionSnapshot& permissions)
        : user_(viewer.UserName), permissions_(permissions) {
        // An unrestricted viewer sees everything without a lookup. A restricted one does only as
        // an administrator; a name that is not found gets no such right and is left to the single
        // permissions.
        const DB_SystemUser* user = viewer.Restricted ? permissions.FindUser(viewer.UserName) : nullptr;
        all_ = !viewer.Restricted || (user && IsAdministrator(user->UserID, user->Groups));
    }
    TEndpointPermission Endpoint(int32_t id) const {
        // The write permission is asked first and is enough alone: whoever may operate an endpoint
        // may see it, even without the read permission.
        if (all_ || holds(EndpointWritePermissionID(id))) return TEndpointPermission::epOperate;
        if (holds(EndpointReadPermissionID(id))) return TEndpointPermission::epView;
        return TEndpointPermission::epNone;
    }
    bool Macro(int32_t id) const { return all_ || holds(MacroPermissionID(id)); }
    bool Scene(int32_t id) const { return all_ || holds(ScenePermissionID(id)); }

private:
    bool holds(const std::string& key) const { return permissions_.HasPermission(user_, key); }
    std::string user_;
    const TPermissionSnapshot& permissions_;
    bool all_ = false;
};

// The descriptions of the groups that hold the item, in group order.
std::vector<std::string> groupsHolding(const std::vector<DB_Group>& groups, GroupItemType type, int32_t id) {
    std::vector<std::string> names;
    for (const DB_Group& group : groups)
        for (const DB_GroupItem& item : group.Items)
            if (item.ItemType == type && item.ItemID == id) {
                // One match is enough; without the break, a group that lists the item twice would
                // be named twice.
                names.push_back(group.Description);
                break;
            }
    return names;
}

std::vector<std::string> groupNames(const std::vector<DB_Group>& groups) {
    std::vector<std::string> names;
    for (const DB_Group& group : groups) names.push_back(group.Description);
    return names;
}

std::vector<MB_Group3> groups3(const std::vector<DB_Group>& groups) {
    std::vector<MB_Group3> list;
    for (const DB_Group& group : groups) list.push_back({group.GroupID, group.Description, group.Items});
    return list;
}

// A macro with both flags off is withheld from everyone, administrators included.
bool listedForApps(const DB_Macro& macro) { return macro.AllowInteractiveRun || macro.AllowInteractiveScheduling; }

// Fills the members that both macro records share. Groups is not among them: only MB_Macro1 gets
// it, from the caller of this template.
template <class M>
M macroFields(const DB_Macro& macro) {
    M m;
    m.MacroID = macro.MacroID;
    m.Description = macro.Description;
    m.State = macro.State;
    // Tells whether there are triggers at all; a macro whose triggers are switched off still
    // counts as programmed.
    m.Programmed = !macro.Triggers.empty();
    m.AllowInteractiveRun = macro.AllowInteractiveRun;
    m.AllowInteractiveScheduling = macro.AllowInteractiveScheduling;
    m.TriggersEnabled = macro.TriggersEnabled;
    m.LastExecution = macro.LastExecution;
    m.LastExecutionResult = macro.LastExecutionResult;
    m.LastExecutionMessage = macro.LastExecutionMessage;
    m.NextExecution = macro.NextExecution;
    return m;
}

// A part's serial: FNV-1a of its JSON text, folded to a positive 31-bit number (0 means "not sent").
int32_t digestOf(const TJsonNode& part) {
    const std::string text = JsonWrite(part);
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // Mixes the upper half into the lower and clears the sign bit. A hash of 0x0000000100000001
    // folds to 0, which the next line turns into 1 so that it is not taken for "not sent".
    const auto folded = int32_t(((hash >> 32) ^ hash) & 0x7FFFFFFF);
    return folded ? folded : 1;
}

// Fills a part when its digest differs from what the caller saw; else leaves it empty with serial 0.
template <class Fill, class Write>
void offerPart(int32_t seen, int32_t& serial, bool& changed, Fill fill, Write write) {
    // The digest is taken over the filled part, so filling comes first even when nothing will be
    // sent. On a match the lists are still full here; BuildMobileAnswer empties them when it finds
    // serial 0.
    fill();
    serial = digestOf(write());
    // A digest is never 0, so a caller that sends 0 always gets the part.
    if (serial == seen) {
        serial = 0;
        return;
    }
    // The parts share this flag, so it is only ever raised: an unchanged part must not undo what
    // an earlier one found.
    changed = true;
}

}  // namespace

// Packet 2 gets every value type. The last return answers for a number outside the enum and leaves
// nothing out.
bool MobileLeavesOut(TMobilePacketKind kind, EndpointValueType type) {
    switch (kind) {
        case TMobilePacketKind::Packet2: return false;
        case TMobilePacketKind::Packet3: return kSetB.test(size_t(type));
        case TMobilePacketKind::Packet4: return kSetA.test(size_t(type));
    }
    return false;
}

namespace {

// The four table serials a home was read at.
struct TMobileSerials {
    int32_t Endpoints = 0, Macros = 0, Scenes = 0, EndpointValues = 0;
    bool operator==(const TMobileSerials&) const = default;
};

TMobileSerials mobileSerials() {
    TMobileSerials s;
    GetMobileUpdateSerials(s.Endpoints, s.Macros, s.Scenes, s.EndpointValues);
    return s;
}

// Members are matched by position and are all of one type, so a changed order in TMobileSerials
// would compile and compare the wrong tables.
TMobileSerials serialsOf(const TMobileHomeData& h) {
    return {h.EndpointsSerial, h.MacrosSerial, h.ScenesSerial, h.EndpointValuesSerial};
}

using THome = std::shared_ptr<const TMobileHomeData>;

// Reads on the main loop, one after the other, so the home read last is the newest; it starts from
// the one published before and reads again only the parts whose serial moved (and the groups).
THome readHome(TSnapshotCache<THome, TMobileSerials>& cache) {
    return InvokeOnMainLoop([&] {
        const auto published = cache.Peek();
        THome previous = published ? *published : nullptr;
        THome read;
        RunInTransaction([&] {
            // Taken before the data. If a table changed in between, the home would carry an older
            // serial with newer data and be read once more, instead of passing for current with
            // old data.
            const TMobileSerials serials = mobileSerials();
            // Nothing moved since the published home: read stays null and the last line hands back
            // that same home, its version unchanged.
            if (previous && serialsOf(*previous) == serials) return;
            INCDataService& dataService = InProcessDataService();
            auto next = std::make_shared<TMobileHomeData>();
            // Works on a copy, because other threads may still be reading the published home.
            if (previous) *next = *previous;
            next->Version = previous ? previous->Version + 1 : 1;
            // TMobileSerials has no entry for groups, so there is nothing to compare and they are
            // read with each new home.
            next->Groups = dataService.GetGroups();
            // With 5, 2, 1, 90 before and 5, 2, 1, 91 now (endpoints, macros, scenes, values),
            // only the values are read again; the rest stays as copied. Without a previous home
            // each part is read, whatever its serial.
            const TMobileSerials before = previous ? serialsOf(*previous) : TMobileSerials{};
            if (!previous || before.Endpoints != serials.Endpoints)
                next->Endpoints = dataService.GetEndpointsOrderedByDescription();
            if (!previous || before.EndpointValues != serials.EndpointValues)
                next->Values = dataService.GetEndpointValues();
            if (!previous || before.Macros != serials.Macros) next->Macros = dataService.GetMacros();
            if (!previous || before.Scenes != serials.Scenes) next->Scenes = dataService.GetScenes();
            next->EndpointsSerial = serials.Endpoints;
            next->EndpointValuesSerial = serials.EndpointValues;
            next->MacrosSerial = serials.Macros;
            next->ScenesSerial = serials.Scenes;
            read = std::move(next);
        });
        return read ? read : previous;
    });
}

// The reader may name g_home inside its own definition because it runs only when a home is asked
// for. It ignores the serials it is handed, since readHome takes its own on the main loop.
TSnapshotCache<THome, TMobileSerials> g_home([](TMobileSerials) { return readHome(g_home); }, mobileSerials);

}  // namespace

// The caller shares ownership, so its home stays whole and unchanged while newer ones are
// published.
std::shared_ptr<const TMobileHomeData> CurrentMobileHome() { return *g_home.Get(); }

// Works only from what it is passed and does not read the database. Packet 2 fills Data2, the
// other kinds Data3. Each part is filtered, digested and, if the caller has it already, emptied
// again. As the digest covers the filtered lists, a change in the caller's rights that alters a
// list brings a new serial too, even when no table changed.
TMobileAnswer BuildMobileAnswer(const TMobileHomeData& home, TMobilePacketKind kind, const TMobileViewer& viewer,
                                const TPermissionSnapshot& permissions, const MB_MobilePacketSerials1& sent) {
    const TAccess access(viewer, permissions);
    TMobileAnswer a;
    const bool packet2 = kind == TMobilePacketKind::Packet2;

    // Endpoints, with the groups.
    std::vector<int32_t> visible;  // the endpoints whose values the caller gets
    offerPart(
        sent.Endpoints, a.NewSerials.Endpoints, a.Changed,
        [&] {
            for (const DB_Endpoint& e : home.Endpoints) {
                const TEndpointPermission permission = access.Endpoint(e.EndpointID);
                if (permission == TEndpointPermission::epNone) continue;
                const bool operate = permission == TEndpointPermission::epOperate;
                // Packet 2 names an endpoint's groups on the endpoint itself; the other kinds send
                // the groups with their items once, beside the endpoints.
                if (packet2)
                    a.Data2.Endpoints.push_back({e.EndpointID, e.Description, e.EndpointType, int32_t(e.Capabilities),
                                                 groupsHolding(home.Groups, GroupItemType::gitEndpoint, e.EndpointID),
                                                 operate});
                else
                    a.Data3.Endpoints.push_back({e.EndpointID, e.Description, e.EndpointType, int32_t(e.Capabilities),
                                                 e.Parameters, operate, e.DeviceModel});
            }
            if (packet2) a.Data2.EndpointGroups = groupNames(home.Groups);
            else a.Data3.Groups = groups3(home.Groups);
        },
        [&] {
            // The groups are digested with the endpoints, so a renamed group sends this part again
            // though no endpoint changed.
            TJsonNode part = TJsonNode::object();
            if (packet2) {
                part["Endpoints"] = Write_MB_Endpoint2Array(a.Data2.Endpoints);
                part["EndpointGroups"] = Write_StringArray(a.Data2.EndpointGroups);
            } else {
                part["Endpoints"] = Write_MB_Endpoint3Array(a.Data3.Endpoints);
                part["Groups"] = Write_MB_Group3Array(a.Data3.Groups);
            }
            return part;
        });
    // Both records are cleared without asking for the kind, as the one not in use is empty anyway.
    // Left filled, the lists would go along with a serial that says they were not sent.
    if (a.NewSerials.Endpoints == 0) {
        a.Data2.Endpoints.clear();
        a.Data2.EndpointGroups.clear();
        a.Data3.Endpoints.clear();
        a.Data3.Groups.clear();
    }

    // Macros that the apps may run or schedule.
    offerPart(
        sent.Macros, a.NewSerials.Macros, a.Changed,
        [&] {
            for (const DB_Macro& m : home.Macros) {
                if (!listedForApps(m) || !access.Macro(m.MacroID)) continue;
                if (packet2) {
                    MB_Macro1 macro = macroFields<MB_Macro1>(m);
                    // Group names are part of a macro here, so for packet 2 a renamed group also
                    // changes the digest of the macros it holds.
                    macro.Groups = groupsHolding(home.Groups, GroupItemType::gitMacro, m.MacroID);
                    a.Data2.Macros.push_back(std::move(macro));
                } else {
                    a.Data3.Macros.push_back(macroFields<MB_Macro3>(m));
                }
            }
        },
        [&] { return packet2 ? Write_MB_Macro1Array(a.Data2.Macros) : Write_MB_Macro3Array(a.Data3.Macros); });
    if (a.NewSerials.Macros == 0) {
        a.Data2.Macros.clear();
        a.Data3.Macros.clear();
    }

    // An empty list has a digest too: a caller who loses the last visible scene gets a serial
    // other than 0 with no scenes, which tells it to drop its own.
    offerPart(
        sent.Scenes, a.NewSerials.Scenes, a.Changed,
        [&] {
            for (const DB_Scene& s : home.Scenes) {
                if (!access.Scene(s.SceneID)) continue;
                if (packet2)
                    a.Data2.Scenes.push_back(
                        {s.SceneID, s.Description, groupsHolding(home.Groups, GroupItemType::gitScene, s.SceneID)});
                else
                    a.Data3.Scenes.push_back({s.SceneID, s.Description});
            }
        },
        [&] { return packet2 ? Write_MB_Scene1Array(a.Data2.Scenes) : Write_MB_Scene3Array(a.Data3.Scenes); });
    if (a.NewSerials.Scenes == 0) {
        a.Data2.Scenes.clear();
        a.Data3.Scenes.clear();
    }

    // Values only of the endpoints the caller may see: a hidden endpoint's state is as private as
    // the endpoint.
    offerPart(
        sent.EndpointValues, a.NewSerials.EndpointValues, a.Changed,
        [&] {
            std::vector<DB_EndpointValue>& values = packet2 ? a.Data2.EndpointValues : a.Data3.EndpointValues;
            // Rights are asked again for each value, not taken from the endpoint lists above,
            // which are empty by now when the caller already had them.
            for (const DB_EndpointValue& v : home.Values)
                if (!MobileLeavesOut(kind, v.ValueType) && access.Endpoint(v.EndpointID) != TEndpointPermission::epNone)
                    values.push_back(v);
        },
        [&] { return Write_DB_EndpointValueArray(packet2 ? a.Data2.EndpointValues : a.Data3.EndpointValues); });
    if (a.NewSerials.EndpointValues == 0) {
        a.Data2.EndpointValues.clear();
        a.Data3.EndpointValues.clear();
    }
    return a;
}

}  // namespace nc
