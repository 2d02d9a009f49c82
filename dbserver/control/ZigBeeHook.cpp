/*
 * Sends commands to ZigBee devices and recognises what comes back, for the maker's own protocol,
 * ZCL and ZDO. Packets leave through send and arrive in Receive while a wait is running. Maker
 * commands run in nidoraExchange, which counts answers against tries and may accept a state report
 * as proof. ZCL and ZDO requests fill the one outstanding command and wait in awaitAnswer until a
 * matching packet marks it done. The outstanding command, the answer counters and the kept reports
 * belong to the whole hook, so it can run one exchange at a time.
 */
#include "dbserver/control/ZigBeeHook.h"

#include <fmt/printf.h>

#include <algorithm>
#include <optional>
#include <cmath>

#include "dbserver/control/ControlHook.h"
#include "model/protocol/Nidora.h"
#include "platform/Codepage.h"
#include "platform/Exception.h"

namespace nc {

namespace {

// Stands for silence as well as for an answer that cannot be read, so a caller that gets it knows
// just that no usable status came.
inline constexpr uint8_t ZCLStatusUnanswered = 255;

// The status an answer carries: that of a Default Response (which a device sends in place of the
// command's own response), else the status that opens the command's response; 255 when the
// answer is too short to hold one.
int zclAnswerStatus(const TZigBeePacket& answer) {
    size_t length = 0;
    auto frame = ZCLFrameOf(answer, length);
    if (!frame) return ZCLStatusUnanswered;
    // The frame type has to be checked with the identifier, because cluster commands use the same
    // numbers. The payload of a Default Response opens with the command it answers, so its status
    // is not the first byte as it is in other responses.
    if ((frame->FrameControl & 0x03) == ZCLFrameProfileWide && frame->CommandIdentifier == zcl::general::DefaultResponse &&
        length >= wire::SizeOf<TDefaultResponseCommand>)
        return frame->RawPayload.As<TDefaultResponseCommand>().Status;
    if (length < wire::SizeOf<TZCLStatusResponse>) return ZCLStatusUnanswered;
    return frame->RawPayload.As<TZCLStatusResponse>().Status;
}

// The -1 for an unreadable frame lies outside the range of a byte, so it equals no command a
// caller compares it with.
int zclAnswerCommand(const TZigBeePacket& answer) {
    size_t length = 0;
    auto frame = ZCLFrameOf(answer, length);
    return frame ? frame->CommandIdentifier : -1;
}

// A cluster command to a device's endpoint, its payload a record cut to length bytes.
template <class Cmd>
TZigBeePacket clusterCommand(const T802154Address& address, int endpoint, uint16_t clusterID, uint8_t commandID,
                             const Cmd& payload, size_t length = wire::SizeOf<Cmd>) {
    return MakeZCLPacket(address, uint8_t(endpoint), clusterID, ZCLFrameClusterSpecific, commandID, payload, length);
}
TZigBeePacket clusterCommand(const T802154Address& address, int endpoint, uint16_t clusterID, uint8_t commandID) {
    return MakeZCLPacket(address, uint8_t(endpoint), clusterID, ZCLFrameClusterSpecific, commandID);
}

}  // namespace

// The bit's index is the command byte itself, so testing a received command takes a single lookup.
TCommandSet CommandSet(std::initializer_list<uint8_t> commands) {
    TCommandSet set;
    for (uint8_t c : commands) set.set(c);
    return set;
}

THook_ZigBee::THook_ZigBee(TBaseControlHook& parent) : FParent(parent) {}

// ---- receiving ------------------------------------------------------------------------------------

namespace {

// The response a cluster command of these clusters gets besides a Default Response: the cluster's
// server-to-client command of the same identifier.
bool hasOwnResponse(uint16_t cluster) {
    // For the other clusters, such as on/off and level control, IsZCLAnswerTo accepts a Default
    // Response as the one possible answer to a cluster command.
    return cluster == zcl::cluster::Groups || cluster == zcl::cluster::Scenes || cluster == zcl::cluster::DoorLock;
}

// The response of a profile-wide command; -1 when it gets none but a Default Response.
int profileWideResponse(uint8_t command) {
    // The -1 equals no command byte, so IsZCLAnswerTo then accepts nothing but a Default Response.
    switch (command) {
        case zcl::general::ReadAttributes: return zcl::general::ReadAttributesResponse;
        case zcl::general::WriteAttributes: return zcl::general::WriteAttributesResponse;
        case zcl::general::ConfigureReporting: return zcl::general::ConfigureReportingResponse;
        default: return -1;
    }
}

// Bits of the frame control byte. A cluster response with 0x09 has type 1 in the low two bits, the
// manufacturer bit clear and the direction bit set, so it passes the checks below.
constexpr uint8_t ZCLFrameTypeMask = 0x03;
constexpr uint8_t ZCLManufacturerSpecific = 0x04;
constexpr uint8_t ZCLServerToClient = 0x08;

}  // namespace

// Compares from the outside in: sender, profile, cluster and endpoint, then direction and sequence
// number, and last whether the command is one that can answer the request. The sequence number
// alone would not do, as one byte soon repeats.
bool IsZCLAnswerTo(const TZigBeePacket& Request, const TZigBeePacket& Packet) {
    size_t requestLength = 0, length = 0;
    const auto request = ZCLFrameOf(Request, requestLength);
    const auto answer = ZCLFrameOf(Packet, length);
    // The answer comes from the endpoint the request went to, so the source of one is compared
    // with the destination of the other.
    if (!request || !answer || !Same802154Address(Packet.Address, Request.Address) ||
        Packet.ProfileID != Request.ProfileID || Packet.ClusterID != Request.ClusterID ||
        Packet.SourceEndpoint != Request.DestinationEndpoint)
        return false;
    const uint8_t control = answer->FrameControl;
    // A frame with the manufacturer bit carries two more header bytes before the sequence number,
    // so the plain header layout used here would read the wrong fields.
    if (!(control & ZCLServerToClient) || (control & ZCLManufacturerSpecific) ||
        answer->TrxSequenceNumber != request->TrxSequenceNumber)
        return false;
    const uint8_t type = control & ZCLFrameTypeMask;
    const bool requestProfileWide = (request->FrameControl & ZCLFrameTypeMask) == ZCLFrameProfileWide;
    // A Default Response names the command it answers. The length is checked before that name is
    // read, and one that names another command is no match even if its sequence number fits.
    if (type == ZCLFrameProfileWide && answer->CommandIdentifier == zcl::general::DefaultResponse)
        return length >= wire::SizeOf<TDefaultResponseCommand> &&
               answer->RawPayload.As<TDefaultResponseCommand>().CommandIdentifier == request->CommandIdentifier;
    // What is left for a profile-wide request is its paired response, as Read Attributes Response
    // is for Read Attributes.
    if (requestProfileWide)
        return type == ZCLFrameProfileWide && answer->CommandIdentifier == profileWideResponse(request->CommandIdentifier);
    // These responses reuse the request's identifier, so the direction bit checked above is what
    // tells them from a request.
    return type == ZCLFrameClusterSpecific && hasOwnResponse(Request.ClusterID) &&
           answer->CommandIdentifier == request->CommandIdentifier;
}

// A ZDO response uses the request's cluster with the top bit set: a Simple Descriptor request on
// 0x0004 is answered on 0x8004. The endpoints are not compared.
bool IsZDOAnswerTo(const TZigBeePacket& Request, const TZigBeePacket& Packet) {
    size_t requestLength = 0, length = 0;
    const auto request = ZDOFrameOf(Request, requestLength);
    const auto answer = ZDOFrameOf(Packet, length);
    return request && answer && Same802154Address(Packet.Address, Request.Address) &&
           Packet.ProfileID == ZDOProfileID && Packet.ClusterID == (Request.ClusterID | 0x8000) &&
           answer->TrxSequenceNumber == request->TrxSequenceNumber;
}

// A packet goes one of three ways: counted as an answer to the running maker exchange, kept as a
// possible report while that exchange listens, or else compared with the outstanding command.
void THook_ZigBee::Receive(const TZigBeePacket& packet) {
    if (!heardAnswer(packet)) {
        // A device often reports its new state right behind its acknowledgement.
        if (answers_.Listening) keepReport(packet);
        else matchOutstanding(packet);
    }
    // Runs after the matching and for each packet, answers included, so a listener sees traffic
    // that a wait has already used.
    if (FParent.OnZigBeeMessage()) FParent.OnZigBeeMessage()(FParent, packet);
}

// True means the packet is dealt with as an answer, which also holds for copies and doubtful ones:
// they are not counted, but must not end up among the kept reports either.
bool THook_ZigBee::heardAnswer(const TZigBeePacket& packet) {
    TNidoraAnswers& a = answers_;
    if (!a.Listening || packet.ProfileID != NidoraProfileID || packet.ClusterID != NidoraClusterID ||
        !Same802154Address(packet.Address, a.Address))
        return false;
    size_t length = 0;
    auto n = NidoraZBPacketOf(packet, length);
    // A maker packet with another command, such as a status report, is not an answer; Receive then
    // keeps it, and awaitStateShown may find its proof there.
    if (!n || !a.Commands.test(n->Command)) return false;
    const int64_t now = FParent.Clock().NowMs();
    // A copy answers nothing sent since; an answer heard longer ago may be a late copy or the
    // device's own after it restarted its numbering: where the state can tell, it proves nothing.
    using enum TControlHookShared::TAnswerSeen;
    // The shared record knows answers by device, command and sequence number, so it can tell a
    // copy or a repeat that this exchange's own counters could not.
    const auto seen = FParent.Shared().RecordAnswer(ZigBeeKey(a.Address), n->Command, n->SequenceNumber, now);
    if (seen == Copy) return true;
    // Where no state can prove the command, as for a query, a repeat is not held back here but
    // counted like a new answer.
    if (seen == Repeat && a.StateProves) {
        a.Doubtful = true;
        return true;
    }
    // The first counted answer is the one nidoraExchange hands to its caller; later ones change
    // the count and the time.
    if (a.Count++ == 0) a.First = packet;
    a.LastHeardAt = now;
    // With one try sent, a second counted answer already means the device sends more than it was
    // asked. Answers from before the first try are left out by the test on Tries.
    if (a.Tries > 0 && a.Count > a.Tries) FParent.Shared().NoteUnaskedAnswers(ZigBeeKey(a.Address), now);
    return true;
}

// Compares a packet with the one outstanding command; when it fits, the response is stored and the
// status becomes done, which is what the wait in awaitAnswer looks for.
void THook_ZigBee::matchOutstanding(const TZigBeePacket& packet) {
    TZigBeeOutstandingCommand& o = FOutstandingCommand;
    const bool pending = o.Status == ocsPendingReport || o.Status == ocsPendingZCL || o.Status == ocsPendingZDO;
    if (pending && Same802154Address(packet.Address, o.Address)) {
        bool matched = false;
        size_t length = 0;
        // A maker packet can finish a report wait only. One that comes during a ZCL or ZDO wait
        // falls through unmatched and is kept.
        if (packet.ProfileID == NidoraProfileID && packet.ClusterID == NidoraClusterID) {
            auto n = NidoraZBPacketOf(packet, length);
            matched = o.Status == ocsPendingReport && n && o.ReportCommands.test(n->Command);
        } else if (o.Status == ocsPendingZCL) {
            matched = IsZCLAnswerTo(o.Request, packet);
        } else if (o.Status == ocsPendingZDO) {
            matched = IsZDOAnswerTo(o.Request, packet);
        }
        if (matched) {
            // The response is in place before the status says done, so whoever sees the status
            // finds the packet.
            o.Response = packet;
            o.Status = ocsDone;
        } else {
            keepReport(packet);
        }
    } else if (o.Status == ocsPendingReport || o.Status == ocsDone) {
        // Reached when another device sent the packet or when nothing is pending. During a report
        // wait, or just after it was satisfied, the packet may be what the next report wait wants;
        // in the other states it is dropped.
        keepReport(packet);
    }
}

// Takes a notice that the coordinator could not pass a packet on, and turns it into a message for
// the waiting command.
void THook_ZigBee::CoordinatorNotice(const TZigBeeCoordinatorNotice& notice) {
    // Compares the encoded bytes, so a notice about an earlier packet does not fail the command
    // that runs now.
    if (wire::Encode(notice.Packet) != wire::Encode(FLastSent)) return;
    // Whole seconds, rounded down: 12900 ms is reported as 12 s.
    const int seconds = int(notice.SilentMs / 1000);
    // Just stored here; throwIfRefused raises it from inside the wait, so the error reaches the
    // command that sent the packet.
    FRefusal = notice.State == zcsNotReady
                   ? std::string("the ZigBee coordinator is not ready: the device control server has no port to it set up")
                   : fmt::sprintf("the ZigBee coordinator does not answer: it has not answered the device control server "
                                  "for %d s",
                                  seconds);
}

void THook_ZigBee::throwIfRefused() const {
    if (!FRefusal.empty()) throw Exception(FRefusal);
}

// The check comes after the work because the notice may have arrived during it; the waiting loops
// then end with the reason and do not sit out their time.
void THook_ZigBee::sync(int64_t timeoutMs) {
    FParent.SyncWork(timeoutMs);
    throwIfRefused();
}

bool THook_ZigBee::send(const TZigBeePacket& packet) {
    // Remembered before sending, since CoordinatorNotice recognises a refusal by this packet. The
    // old refusal is cleared too, or it would fail a new command that has nothing to do with it.
    FLastSent = packet;
    FRefusal.clear();
    return FParent.SendZigBeePacket(packet);
}

// What the maker's devices send while a command waits is kept for the report wait that follows.
void THook_ZigBee::keepReport(const TZigBeePacket& packet) {
    // Packets of other profiles are no use to a report wait and are not kept. When the queue is
    // full the oldest makes room, so its size stays bounded while a talkative device reports.
    if (packet.ProfileID != NidoraProfileID || packet.ClusterID != NidoraClusterID) return;
    if (reports_.size() == MaxKeptReports) reports_.pop_front();
    reports_.push_back(packet);
}

// Records what the answer must match and waits for it; the request is forgotten either way.
bool THook_ZigBee::awaitAnswer(TZigBeeOutstandingCommandStatus status, const TZigBeePacket& request, uint8_t sequence,
                               int timeoutMs) {
    // Filled in before the wait starts, because matchOutstanding works from these fields. The
    // caller must have sent the request already, so that the copy stored here carries the sequence
    // number an answer has to repeat.
    FOutstandingCommand.Status = status;
    FOutstandingCommand.Address = request.Address;
    FOutstandingCommand.TrxSequenceNumber = sequence;
    FOutstandingCommand.Request = request;
    // The destructor resets the status also when a refusal is thrown out of the wait; otherwise
    // later packets would still be compared with a finished request. The response is not touched,
    // so callers can read it after the return.
    struct TForget {
        TZigBeeOutstandingCommand& Command;
        ~TForget() { Command.Status = ocsNone; }
    } forget{FOutstandingCommand};
    // The condition throws on a refusal, which ends the wait at once where returning false would
    // let it run to its timeout.
    return FParent.WaitFor(timeoutMs, [this] {
        throwIfRefused();
        return FOutstandingCommand.Status == ocsDone;
    });
}

// ---- the maker's protocol -----------------------------------------------------------------------

TZigBeePacket THook_ZigBee::CreateEmptyNidoraPacket(const T802154Address& address, int destinationEndpoint) const {
    // The payload stays zeroed. Nidora_WaitForReport uses such a packet merely to bring the
    // address into awaitAnswer.
    TZigBeePacket p{};
    p.Address = address;
    p.SourceEndpoint = 0;
    p.DestinationEndpoint = uint8_t(destinationEndpoint);
    p.ClusterID = NidoraClusterID;
    p.ProfileID = NidoraProfileID;
    return p;
}

// Begins a new command: takes the next shared sequence number, forgets the old reports and sends.
// A retry that should keep both goes through the method below.
bool THook_ZigBee::Nidora_SendPacket(TZigBeePacket& packet) {
    FNidoraSequence = FParent.Shared().NextNidoraZB();
    reports_.clear();  // what came before a new command is no report about it
    return Nidora_SendPacketNoSequenceIncrement(packet);
}

bool THook_ZigBee::Nidora_SendPacketNoSequenceIncrement(TZigBeePacket& packet) {
    // The number is written into the caller's packet on each send, so a repeated try carries the
    // one drawn by the last Nidora_SendPacket.
    TNidoraZBPacket n = packet.RawPayload.As<TNidoraZBPacket>();
    n.SequenceNumber = FNidoraSequence;
    packet.RawPayload.Set(n);
    return send(packet);
}

// Looks first among the reports kept since the command was sent, then waits for a new one. Without
// the first step a report that came right behind the acknowledgement would be missed and the wait
// would run out.
bool THook_ZigBee::Nidora_WaitForReport(const T802154Address& address, int timeoutMs, const TCommandSet& reports,
                                        TZigBeePacket& packet) {
    for (auto kept = reports_.begin(); kept != reports_.end(); ++kept) {
        size_t length = 0;
        auto n = NidoraZBPacketOf(*kept, length);
        if (!n || !Same802154Address(kept->Address, address) || !reports.test(n->Command)) continue;
        packet = *kept;
        // The packet is copied out before the erase destroys it. Whatever was kept ahead of it
        // goes as well, so a following call finds later packets only.
        reports_.erase(reports_.begin(), kept + 1);
        return true;
    }
    // Set before awaitAnswer, which switches the status that makes matchOutstanding test packets
    // against this set. A report is matched by its address and command; the sequence number passed
    // along is not compared.
    FOutstandingCommand.ReportCommands = reports;
    const bool heard = awaitAnswer(ocsPendingReport, CreateEmptyNidoraPacket(address, 0), FNidoraSequence, timeoutMs);
    if (heard) packet = FOutstandingCommand.Response;
    return heard;
}

namespace {

// What state of its endpoint a command sets, and which commands still waiting it takes the place
// of: the on/off state, the level (with the on/off state a level sets), the colour, where a curtain
// goes, a lock's. Steps, toggles, scenes and the rest each count.
using enum TControlHookShared::TSets;
// Describes a command for the device's turn, so that waiting commands a newer one makes pointless
// can be given up. With both masks left at 0 a command takes the place of none.
TControlHookShared::TTurnRequest turnRequest(const TZigBeePacket& packet) {
    TControlHookShared::TTurnRequest r{ZigBeeKey(packet.Address), packet.DestinationEndpoint, 0, 0};
    size_t length = 0;
    if (auto n = NidoraZBPacketOf(packet, length)) {
        switch (n->Command) {
            case nidorazb::TURN_ON:
            case nidorazb::TURN_OFF: r.Sets = r.Replaces = SetsPower; break;
            // A level also sets on or off, so it replaces a waiting turn-on or turn-off; the
            // reverse does not hold, because turning on would lose the level asked for.
            case nidorazb::DIM: r.Sets = SetsLevel, r.Replaces = SetsPower | SetsLevel; break;
            case nidorazb::HSV_SET: r.Sets = r.Replaces = SetsColour; break;
            case nidorazb::CURTAIN_STOP:
            case nidorazb::CURTAIN_UP:
            case nidorazb::CURTAIN_DOWN:
            case nidorazb::CURTAIN_POSITION:
            case nidorazb::CURTAIN_UP_STOP:
            // All of these decide where the curtain goes, so the latest one replaces the others.
            // Steps are missing from the list because two of them move it twice as far as one.
            case nidorazb::CURTAIN_DOWN_STOP: r.Sets = r.Replaces = SetsCurtain; break;
            default: break;
        }
        return r;
    }
    auto zcl = ZCLFrameOf(packet, length);
    // Profile-wide commands, such as reading or writing attributes, leave here with empty masks
    // and so replace nothing.
    if (!zcl || (zcl->FrameControl & 0x03) != ZCLFrameClusterSpecific) return r;
    const uint8_t command = zcl->CommandIdentifier;
    switch (packet.ClusterID) {
        case zcl::cluster::OnOff:
            // Toggle is left out on purpose: two toggles cancel each other, so one cannot stand
            // for both.
            if (command == zcl::onoff::On || command == zcl::onoff::Off) r.Sets = r.Replaces = SetsPower;
            break;
        case zcl::cluster::LevelControl:
            // The same rule as for the maker's dim command: it replaces a waiting on or off as
            // well as an older level.
            if (command == zcl::level::MoveToLevelWithOnOff) r.Sets = SetsLevel, r.Replaces = SetsPower | SetsLevel;
            break;
        case zcl::cluster::DoorLock:
            if (command == zcl::doorlock::LockDoor || command == zcl::doorlock::UnlockDoor) r.Sets = r.Replaces = SetsLock;
            break;
        default: break;
    }
    return r;
}

// An exchange's listening for its answers, from before its first try to its end.
template <class TAnswers>
class TListening {
public:
    // Starts from fresh counters, so answers to the previous exchange do not count in this one.
    // Fields set for the exchange, such as StateProves, must be assigned after this has run.
    TListening(TAnswers& answers, const T802154Address& address, const TCommandSet& commands) : answers_(answers) {
        answers_ = TAnswers{};
        answers_.Listening = true;
        answers_.Address = address;
        answers_.Commands = commands;
    }
    // Runs on each way out of the exchange, an exception included, so Receive goes back to
    // matching the outstanding command.
    ~TListening() { answers_.Listening = false; }
    // A second object would switch the listening off when it is destroyed, while the first is
    // still in use.
    TListening(const TListening&) = delete;
    TListening& operator=(const TListening&) = delete;

private:
    TAnswers& answers_;
};

}  // namespace

bool THook_ZigBee::nidoraExchange(TZigBeePacket& packet, std::span<const TNidoraTry> tries,
                                  const TCommandSet& answers, int64_t settleMs, TZigBeePacket& reply,
                                  const TStateShown& stateShown) {
    // The turn keeps commands to one device apart and is held until the return. Without it nothing
    // is sent and the command fails.
    TDeviceTurn turn(FParent.Shared(), FParent.Clock(), turnRequest(packet), Address802154ToStr(packet.Address));
    if (!turn) return false;
    FParent.ListenTo(turn.Device());
    TListening listening(answers_, packet.Address, answers);
    // Has to follow the listening object, whose constructor resets the field. It makes heardAnswer
    // mark repeated answers as doubtful and leave them uncounted.
    answers_.StateProves = bool(stateShown);
    // Listening is already on, so late answers to earlier commands are counted while no try has
    // been made, and the loop can see they belong to none of its own.
    listenBeforeFirstTry(turn.QuietUntil());
    IClock& clock = FParent.Clock();
    // A device that sends answers nobody asked for can still show what it did by its state.
    const bool byState = stateShown && FParent.Shared().SendsUnaskedAnswers(turn.Device().Id, clock.NowMs());
    bool newSequence = false;  // a try that was to take one went unsent: the next takes it
    for (size_t i = 0; i < tries.size(); ++i) {
        // The try's time starts here, so waiting for quiet uses up part of it: 500 ms of quiet in
        // a try of 2000 ms leave 1500 ms for the answer.
        const int64_t end = clock.NowMs() + tries[i].WaitMs;
        // A try that was due a new number but was never sent hands that duty on, or the next one
        // would go out under the number of an earlier command.
        newSequence = newSequence || tries[i].NewSequence;
        if (!byState && answers_.Count > answers_.Tries) {
            // A command its state proves need not wait for a device that never stops answering.
            const bool quiet = awaitQuietAnswers(stateShown ? std::min(end, clock.NowMs() + 2 * AnswerQuietMs) : end);
            // While stray answers keep coming, one more could not be told from a real one, so the
            // try is passed over. A command with a state to check is sent all the same.
            if (!quiet && !stateShown) continue;
        }
        const bool sent = newSequence ? Nidora_SendPacket(packet) : Nidora_SendPacketNoSequenceIncrement(packet);
        newSequence = false;
        // An unsent try is not counted in Tries; if it were, a stray answer could pass for the
        // answer to it.
        if (!sent) continue;
        ++answers_.Tries;
        bool answered = !byState && awaitSettledAnswer(end, settleMs);
        // When the answers do not settle the matter, a state report may still prove the command
        // within the same try. The reply is then that report and not an acknowledgement.
        if (answered) reply = answers_.First;
        else if (stateShown) answered = awaitStateShown(end, stateShown, reply);
        // The answer may be that of an earlier try: the later ones may still get theirs.
        if (i > 0 || !answered) turn.AnswerMayFollow(clock.NowMs() + LateAnswerMs);
        if (answered) return true;
        // Noted only if no counted answer came at all; a device that answered too often was
        // reached, even if its answers prove nothing.
        if (answers_.Count == 0) FParent.Shared().TryUnanswered(turn.Device());
    }
    return false;
}

// A report of the device's state that shows the command carried out, heard since it was sent.
bool THook_ZigBee::awaitStateShown(int64_t end, const TStateShown& shown, TZigBeePacket& reply) {
    IClock& clock = FParent.Clock();
    for (;;) {
        // Only maker packets are in this queue. It is emptied when a try takes a new sequence
        // number, so a report that follows an earlier try with the same number can still prove the
        // command.
        auto report = std::ranges::find_if(reports_, shown);
        if (report != reports_.end()) {
            reply = *report;
            return true;
        }
        const int64_t now = clock.NowMs();
        // Checked after the search, so a report that arrived during the last wait is still found.
        if (now >= end) return false;
        sync(end - now);
    }
}

// Nothing is outstanding meanwhile, so nothing read here is taken for an answer or kept as a
// report; the answers heard count against the first try. A server that cannot be reached fails
// the command's first send, as without this.
void THook_ZigBee::listenBeforeFirstTry(int64_t quietUntil) {
    // With no status set, matchOutstanding takes nothing for an answer during this wait.
    FOutstandingCommand.Status = ocsNone;
    try {
        const int64_t now = FParent.Clock().NowMs();
        // The condition is constantly false, so the wait lasts its full time and lets late answers
        // to the previous command come in before the first try.
        if (quietUntil > now) FParent.WaitFor(quietUntil - now, [] { return false; });
        FParent.Drain();
    } catch (const std::exception&) {
    }
    // What was heard before the command went out cannot show its effect, yet might happen to look
    // like the state asked for.
    reports_.clear();
}

// Waits until the device has sent no answer for AnswerQuietMs, at most until end; the answers
// before then answer none of the tries still to come, so the count starts afresh.
bool THook_ZigBee::awaitQuietAnswers(int64_t end) {
    IClock& clock = FParent.Clock();
    for (;;) {
        const int64_t now = clock.NowMs();
        // Each counted answer moves this time on, so a device that answers without a pause can
        // hold the loop until end.
        const int64_t quietAt = answers_.LastHeardAt + AnswerQuietMs;
        if (now >= quietAt) {
            // Both counters go back to 0 together, which restores the rule that more answers than
            // tries means stray ones. When the time runs out first they are left as they are.
            answers_.Count = answers_.Tries = 0;
            return true;
        }
        if (now >= end) return false;
        // Waits no longer than the earlier of the two times, then looks again, because an answer
        // may have come meanwhile.
        sync(std::min(quietAt, end) - now);
    }
}

// True once answers came, no more of them than tries were sent, and none followed for settleMs;
// false at end without one, and at once when more came than tries were sent or one the device may
// have sent before: then none of them proves anything.
bool THook_ZigBee::awaitSettledAnswer(int64_t end, int64_t settleMs) {
    IClock& clock = FParent.Clock();
    for (;;) {
        // With one try sent, two counted answers cannot both belong to it, and nothing tells which
        // one does.
        if (answers_.Count > answers_.Tries) return false;
        // An answer the device may have sent before: its state tells.
        if (answers_.Doubtful && answers_.Count == 0) return false;
        const int64_t now = clock.NowMs();
        // Before the first answer the limit is the end of the try; after it, settleMs from the
        // latest answer, which may lie past that end. With settleMs 0, as queries use it, the
        // first answer ends the wait.
        const int64_t until = answers_.Count > 0 ? answers_.LastHeardAt + settleMs : end;
        // At the end of the try without an answer this is false; after a settled answer it is
        // true.
        if (now >= until) return answers_.Count > 0;
        sync(until - now);
    }
}

namespace {
// Two rounds of three tries, each round with a sequence number of its own.
constexpr TNidoraTry DeliveryTries[] = {{2000, true}, {2000, false}, {2000, false},
                                        {2000, true}, {2000, false}, {2000, false}};
}  // namespace

// The report of its state a maker light sends behind its answer, when it shows the command carried
// out; nothing for the commands whose effect no report tells for certain.
THook_ZigBee::TStateShown THook_ZigBee::StateShownBy(const TZigBeePacket& command) {
    // Returns a test for reports, or an empty function when the command has no such proof.
    // nidoraExchange reads the empty one as having to rely on answers alone.
    size_t length = 0;
    auto c = NidoraZBPacketOf(command, length);
    if (!c) return {};
    const uint8_t op = c->Command;
    // Read ahead of the length check, but used only for commands that check lets through: a dim
    // needs one payload byte, a colour two.
    const uint8_t first = c->RawData.Bytes[0], second = c->RawData.Bytes[1];
    if (op == nidorazb::DIM ? length < 1 : op == nidorazb::HSV_SET ? length < 2
                                                                   : op != nidorazb::TURN_ON && op != nidorazb::TURN_OFF)
        return {};
    // Captures the address, endpoint and values as copies, so the test does not depend on the
    // command packet, which is stamped again on each try.
    return [=, address = command.Address, endpoint = command.DestinationEndpoint](const TZigBeePacket& report) {
        size_t n = 0;
        auto r = NidoraZBPacketOf(report, n);
        // The report must come from the endpoint the command was sent to; another endpoint of the
        // same device may be in the wanted state by chance.
        if (!r || !Same802154Address(report.Address, address) || report.SourceEndpoint != endpoint) return false;
        bool on = false, colour = false;
        uint8_t level = 0, hue = 0, saturation = 0;
        // A plain light report leaves the colour flag false, so it can prove on, off or a level
        // but not a colour.
        if (r->Command == nidorazb::LIGHT_STATUS && n >= wire::SizeOf<TNidoraLightStatusCommand>) {
            const auto s = r->RawData.As<TNidoraLightStatusCommand>();
            on = s.LoadStatus != 0, level = s.DimLevel;
        } else if (r->Command == nidorazb::COLOR_LIGHT_STATUS && n >= wire::SizeOf<TNidoraColorLightStatusCommand>) {
            const auto s = r->RawData.As<TNidoraColorLightStatusCommand>();
            on = s.LoadStatus != 0, level = s.DimLevel, hue = s.Hue, saturation = s.Saturation, colour = true;
        } else {
            return false;
        }
        // Compares exact values: a dim to 40 is proven by a report with level 40 and not by 39.
        // During a slow change the reports in between prove nothing yet.
        switch (op) {
            case nidorazb::TURN_ON: return on;
            case nidorazb::TURN_OFF: return !on;
            case nidorazb::DIM: return level == first;
            default: return colour && hue == first && saturation == second;
        }
    };
}

bool THook_ZigBee::Nidora_SendPacketACK(TZigBeePacket& packet) {
    // Sends a maker command with up to six tries of 2000 ms, so a silent device holds the caller
    // for about 12 seconds. A lone answer is taken once the device has been quiet for
    // AnswerQuietMs.
    TZigBeePacket answer;
    if (!nidoraExchange(packet, DeliveryTries, CommandSet({nidorazb::ACK, nidorazb::NAK}), AnswerQuietMs, answer,
                        StateShownBy(packet)))
        return false;
    size_t length = 0;
    // The reply was read as a maker packet before it was stored, so it gives a packet again here.
    // A state report in its place is not a NAK and counts as success.
    return NidoraZBPacketOf(answer, length)->Command != nidorazb::NAK;
}

bool THook_ZigBee::nidoraCommand(const T802154Address& address, int endpoint, uint8_t command) {
    TZigBeePacket packet = MakeNidoraZBPacket(address, uint8_t(endpoint), command);
    return Nidora_SendPacketACK(packet);
}

template <class Cmd>
bool THook_ZigBee::nidoraCommand(const T802154Address& address, int endpoint, uint8_t command, const Cmd& data) {
    TZigBeePacket packet = MakeNidoraZBPacket(address, uint8_t(endpoint), command, data);
    return Nidora_SendPacketACK(packet);
}

namespace {
// A step's size: the magnitude of delta within a byte; its sign is the command's.
uint8_t stepOf(int delta) { return uint8_t(std::min(std::abs(delta), 255)); }
}  // namespace

bool THook_ZigBee::Nidora_Turn(const T802154Address& address, int endpoint, bool turnOn) {
    return nidoraCommand(address, endpoint, turnOn ? nidorazb::TURN_ON : nidorazb::TURN_OFF);
}
bool THook_ZigBee::Nidora_Dim(const T802154Address& address, int endpoint, uint8_t dimValue) {
    return nidoraCommand(address, endpoint, nidorazb::DIM, TNidoraDimCommand{dimValue});
}
// No report can prove a toggle, since the state before it is unknown here; the outcome rests on
// the acknowledgement alone.
bool THook_ZigBee::Nidora_Toggle(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::TOGGLE);
}
bool THook_ZigBee::Nidora_DimStartEnd(const T802154Address& address, int endpoint, bool start) {
    return nidoraCommand(address, endpoint, start ? nidorazb::DIM_START : nidorazb::DIM_END);
}
bool THook_ZigBee::Nidora_DimStep(const T802154Address& address, int endpoint, int delta) {
    // The sign picks the command and the size goes in the payload: -300 becomes a step down of
    // 255, and 0 a step down of 0.
    return nidoraCommand(address, endpoint, delta > 0 ? nidorazb::DIM_UP : nidorazb::DIM_DOWN,
                         TNidoraDimStepCommand{stepOf(delta)});
}
bool THook_ZigBee::Nidora_HSVMoveHue(const T802154Address& address, int endpoint, uint8_t delay, uint8_t moveMode) {
    return nidoraCommand(address, endpoint, nidorazb::HSV_MOVE_HUE, TNidoraHSVMoveHueCommand{delay, moveMode});
}
// The one state-proven command that needs a colour light's report: hue and saturation must both
// match what was sent.
bool THook_ZigBee::Nidora_HSVSet(const T802154Address& address, int endpoint, uint8_t hue, uint8_t saturation) {
    return nidoraCommand(address, endpoint, nidorazb::HSV_SET, TNidoraHSVSetCommand{hue, saturation});
}
bool THook_ZigBee::Nidora_StopCurtain(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_STOP);
}
bool THook_ZigBee::Nidora_MoveCurtain(const T802154Address& address, int endpoint, bool moveUp) {
    return nidoraCommand(address, endpoint, moveUp ? nidorazb::CURTAIN_UP : nidorazb::CURTAIN_DOWN);
}
bool THook_ZigBee::Nidora_MoveCurtainStep(const T802154Address& address, int endpoint, int delta) {
    // Split into direction and size like the dim step, and likewise not replaced by a newer
    // command while it waits.
    return nidoraCommand(address, endpoint, delta > 0 ? nidorazb::CURTAIN_STEP_UP : nidorazb::CURTAIN_STEP_DOWN,
                         TNidoraCurtainStepCommand{stepOf(delta)});
}
bool THook_ZigBee::Nidora_MoveCurtainToPosition(const T802154Address& address, int endpoint, uint8_t position) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_POSITION, TNidoraCurtainPositionCommand{position});
}
// A single command that names a direction, unlike Nidora_StopCurtain. While waiting it can be
// replaced by any newer curtain move, since turnRequest puts them in one group.
bool THook_ZigBee::Nidora_MoveCurtainStop(const T802154Address& address, int endpoint, bool moveUp) {
    return nidoraCommand(address, endpoint, moveUp ? nidorazb::CURTAIN_UP_STOP : nidorazb::CURTAIN_DOWN_STOP);
}

namespace {
void checkPartitionPIN(const std::string& pin) {
    // The message names the limit only: the PIN itself never reaches a log or a reply.
    if (Utf8ToAnsi(pin).size() > PartitionPINLength)
        throw Exception(fmt::sprintf("The PIN code is longer than %d characters", int(PartitionPINLength)));
}
}  // namespace

bool THook_ZigBee::Nidora_PartitionArm(const T802154Address& address, int endpoint, int partition,
                                       const std::string& pin, bool stay) {
    // Checked before the packet is built, so a PIN that is too long throws and nothing is sent.
    // Staying and leaving differ in the command byte alone.
    checkPartitionPIN(pin);
    return nidoraCommand(
        address, endpoint, nidorazb::ALARM_CONTROLLER,
        MakeNidoraPartitionArm(stay ? nidorazb::AC_COMMAND_PARTITION_ARM_STAY : nidorazb::AC_COMMAND_PARTITION_ARM_AWAY,
                               uint8_t(partition), pin));
}

bool THook_ZigBee::Nidora_PartitionDisarm(const T802154Address& address, int endpoint, int partition,
                                          const std::string& pin) {
    // The same record and limit as for arming; here too an oversized PIN throws before anything
    // reaches the alarm panel.
    checkPartitionPIN(pin);
    return nidoraCommand(address, endpoint, nidorazb::ALARM_CONTROLLER,
                         MakeNidoraPartitionArm(nidorazb::AC_COMMAND_PARTITION_DISARM, uint8_t(partition), pin));
}

bool THook_ZigBee::Nidora_PlayIR(const T802154Address& address, int endpoint, uint8_t position) {
    return nidoraCommand(address, endpoint, nidorazb::IR_COMMAND,
                         TNidoraIRCommand{nidorazb::IR_COMMAND_PLAY, position, 0});
}

void THook_ZigBee::Nidora_SendJoinEnumerate() {
    TZigBeePacket p = MakeNidoraZBPacket(ZigBeeBroadcastAddress, 0, nidorazb::JOIN,
                                         TNidoraJoinCommand{nidorazb::join::ENUMERATE, {}}, 1);
    // Goes to every device, so there is no single one to acknowledge it: it is sent once and the
    // result of sending is dropped. The replies come in through Receive like other packets.
    Nidora_SendPacket(p);
}

bool THook_ZigBee::Nidora_JoinJoin(const T802154Address& address) {
    // Addressed to one device, and therefore sent with acknowledgement and retries, unlike the
    // enumeration above.
    TZigBeePacket p = MakeNidoraZBPacket(address, 0, nidorazb::JOIN, TNidoraJoinCommand{nidorazb::join::JOIN, {}}, 1);
    return Nidora_SendPacketACK(p);
}

bool THook_ZigBee::Nidora_ConfigureDevice(const T802154Address& address, int pageNumber,
                                          const std::vector<uint8_t>& data) {
    auto p = MakeNidoraConfigurePacket(address, uint16_t(pageNumber), data);
    // An empty result means the data did not fit. Throwing tells this apart from a device that
    // does not answer, which returns false.
    if (!p) throw Exception("The configuration data is longer than the packet holds (101 bytes)");
    return Nidora_SendPacketACK(*p);
}

bool THook_ZigBee::Nidora_Restart(const T802154Address& address) {
    return nidoraCommand(address, 0, nidorazb::REBOOT);
}
bool THook_ZigBee::Nidora_Leave(const T802154Address& address) { return nidoraCommand(address, 0, nidorazb::LEAVE); }

bool THook_ZigBee::Nidora_SetDimRate(const T802154Address& address, int endpoint, double seconds) {
    return nidoraCommand(address, endpoint, nidorazb::SET_DIM_RATE, NidoraSetDimRate(seconds));
}

bool THook_ZigBee::Nidora_SetAutoOff(const T802154Address& address, int endpoint, int seconds) {
    // The field has 16 bits, so the time is limited and does not wrap round: 70000 seconds become
    // 65535, a little over 18 hours, and a negative value becomes 0.
    return nidoraCommand(address, endpoint, nidorazb::SET_AUTO_OFF,
                         TNidoraSetAutoOffCommand::From(uint16_t(std::clamp(seconds, 0, 0xFFFF))));
}

bool THook_ZigBee::Nidora_AddSceneLight(const T802154Address& address, int endpoint, uint8_t sceneID,
                                        uint8_t dimLevel) {
    return nidoraCommand(address, endpoint, nidorazb::LIGHT_ADD_SCENE, TNidoraLightAddSceneCommand{sceneID, dimLevel});
}
bool THook_ZigBee::Nidora_ClearScenes(const T802154Address& address, int endpoint) {
    return nidoraCommand(address, endpoint, nidorazb::CLEAR_SCENES);
}
void THook_ZigBee::Nidora_SendActivateScene(int sceneID) {
    TZigBeePacket p = MakeNidoraZBPacket(ZigBeeBroadcastAddress, 0, nidorazb::ACTIVATE_SCENE,
                                         TNidoraActivateSceneCommand{uint8_t(sceneID)});
    // A broadcast without acknowledgement. It still takes a new sequence number and clears the
    // kept reports, so reports of the command before it are gone afterwards.
    Nidora_SendPacket(p);
}
bool THook_ZigBee::Nidora_AddSceneCurtain(const T802154Address& address, int endpoint, uint8_t sceneID,
                                          uint8_t position) {
    return nidoraCommand(address, endpoint, nidorazb::CURTAIN_ADD_SCENE, TNidoraCurtainAddSceneCommand{sceneID, position});
}
bool THook_ZigBee::Nidora_AddSceneColorLight(const T802154Address& address, int endpoint, uint8_t sceneID, uint8_t hue,
                                             uint8_t saturation, uint8_t dimLevel, uint8_t hueDelay) {
    return nidoraCommand(address, endpoint, nidorazb::COLOR_LIGHT_ADD_SCENE,
                         TNidoraColorLightAddSceneCommand{sceneID, hue, saturation, dimLevel, hueDelay});
}

namespace {
// A new sequence number with 300 ms, then the same with 600 and with 1000 ms.
constexpr TNidoraTry QueryTries[] = {{300, true}, {600, false}, {1000, false}};
}  // namespace

// A query's answer changes nothing stored: it is taken as it comes, unless it is a copy.
bool THook_ZigBee::nidoraQuery(const T802154Address& address, uint8_t command, uint8_t answer, TZigBeePacket& reply) {
    TZigBeePacket p = MakeNidoraZBPacket(address, 0, command);
    // The empty last argument says that no state proves a query, so heardAnswer counts repeated
    // answers too. A settle time of 0 takes the first answer at once, and a silent device costs
    // 300 + 600 + 1000 ms.
    return nidoraExchange(p, QueryTries, CommandSet({answer}), 0, reply, {});
}

bool THook_ZigBee::Nidora_GetFirmwareVersion(const T802154Address& address, std::string& firmwareVersion) {
    TZigBeePacket reply;
    if (!nidoraQuery(address, nidorazb::GET_VERSION, nidorazb::VERSION, reply)) return false;
    size_t dataLength = 0;
    auto n = NidoraZBPacketOf(reply, dataLength);
    // The payload array has a fixed size, so the text is taken from the bytes that arrived and not
    // from the unused rest.
    firmwareVersion = wire::AnsiFieldText(std::span<const uint8_t>(n->RawData.Bytes).first(dataLength));
    return true;
}

bool THook_ZigBee::Nidora_GetSignal(const T802154Address& address, int& attenuation) {
    TZigBeePacket reply;
    if (!nidoraQuery(address, nidorazb::GET_SIGNAL, nidorazb::SIGNAL, reply)) return false;
    size_t dataLength = 0;
    // The device sends the magnitude and the caller gets it negated: 70 comes out as -70. The
    // output is left unchanged when no answer came.
    attenuation = -int(NidoraZBPacketOf(reply, dataLength)->RawData.As<TNidoraSignalCommand>().SignalStrength);
    return true;
}

// ---- ZCL --------------------------------------------------------------------------------------------

bool THook_ZigBee::SendZCLPacket(TZigBeePacket& packet, bool newSequence) {
    // Stamps the number into the caller's packet, because IsZCLAnswerTo later reads it from there.
    // Without a new one the packet goes out unchanged, as a second try of the same request.
    if (newSequence) {
        FZCLSequence = FParent.Shared().NextZCL();
        TZCLPacket frame = packet.RawPayload.As<TZCLPacket>();
        frame.TrxSequenceNumber = FZCLSequence;
        packet.RawPayload.Set(frame);
    }
    return send(packet);
}

bool THook_ZigBee::SendZDOPacket(TZigBeePacket& packet) {
    // Each ZDO request gets its own number, written into the caller's packet so that the answer
    // can be compared with it.
    FZDOSequence = FParent.Shared().NextZDO();
    TZDOPacket frame = packet.RawPayload.As<TZDOPacket>();
    frame.TrxSequenceNumber = FZDOSequence;
    packet.RawPayload.Set(frame);
    return send(packet);
}

// Two tries of 10000 ms with one sequence number, in the device's turn; the answer takes the
// request's place.
bool THook_ZigBee::zclRequest(TZigBeePacket& packet) {
    std::optional<TDeviceTurn> turn;
    // A broadcast belongs to no single device, so it takes no turn. For others the turn is kept
    // through both tries, which stops another command to the device from coming between them.
    if (!Same802154Address(packet.Address, ZigBeeBroadcastAddress)) {
        turn.emplace(FParent.Shared(), FParent.Clock(), turnRequest(packet), Address802154ToStr(packet.Address));
        if (!*turn) return false;
    }
    // The packet parameter is also the output, so the request works on a copy and the caller's
    // packet stays as it was when no answer comes.
    TZigBeePacket request = packet;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first try draws the number even if sending fails, so the second can repeat it. An
        // answer to the first try that comes during the second therefore still matches.
        if (!SendZCLPacket(request, attempt == 0)) continue;
        if (awaitAnswer(ocsPendingZCL, request, FZCLSequence, 10000)) {
            packet = FOutstandingCommand.Response;
            return true;
        }
    }
    // Noted once, after both tries have failed, and not for a broadcast, which has no turn and so
    // no device to note it for.
    if (turn) FParent.Shared().TryUnanswered(turn->Device());
    return false;
}

// Takes the packet by value because zclRequest overwrites it. True means that a matching answer
// came, whatever status it holds; callers that need the status use zclStatusCommand.
bool THook_ZigBee::zclCommand(TZigBeePacket packet) { return zclRequest(packet); }

int THook_ZigBee::zclStatusCommand(TZigBeePacket packet) {
    // Silence and a failed turn both end up as 255, so comparing with success is enough to catch
    // them along with a refusal.
    if (!zclRequest(packet)) return ZCLStatusUnanswered;
    return zclAnswerStatus(packet);
}

// An answer whose status is a failure (a Default Response, a lock's own response) is a refusal.
bool THook_ZigBee::HA_TurnOff(const T802154Address& address, int endpoint) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::OnOff, zcl::onoff::Off)) ==
           zcl::status::Success;
}
bool THook_ZigBee::HA_TurnOn(const T802154Address& address, int endpoint) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::OnOff, zcl::onoff::On)) ==
           zcl::status::Success;
}
bool THook_ZigBee::HA_Toggle(const T802154Address& address, int endpoint) {
    // Like on and off, answered by a Default Response only, since hasOwnResponse does not list the
    // on/off cluster.
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::OnOff, zcl::onoff::Toggle)) ==
           zcl::status::Success;
}
bool THook_ZigBee::HA_Dim(const T802154Address& address, int endpoint, uint8_t level, uint16_t transitionTime) {
    // This form of the level command also turns the lamp on or off, which is why turnRequest lets
    // it replace a waiting on or off. ZCL counts the transition time in tenths of a second.
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::LevelControl,
                                           zcl::level::MoveToLevelWithOnOff,
                                           TMoveToLevelCommand{level, transitionTime})) == zcl::status::Success;
}
bool THook_ZigBee::HA_Lock(const T802154Address& address, int endpoint) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::LockDoor)) ==
           zcl::status::Success;
}
bool THook_ZigBee::HA_UnLock(const T802154Address& address, int endpoint) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::UnlockDoor)) ==
           zcl::status::Success;
}

bool THook_ZigBee::HA_DoorLockClearUsers(const T802154Address& address, int endpoint, int& resultCode) {
    // The status goes out as well as the result, so a caller can tell a lock that refused from one
    // that was silent, which gives 255.
    resultCode =
        zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::ClearAllPINCodes));
    return resultCode == zcl::status::Success;
}

bool THook_ZigBee::HA_DoorLockPinCodeSet(const T802154Address& address, int endpoint, int userID, int status,
                                         const std::string& pinCode) {
    // The limit applies to the converted text, as that is what the lock receives. A PIN that is
    // too long throws before anything is sent, with a message that does not contain it.
    const std::string pin = Utf8ToAnsi(pinCode);
    if (pin.size() > DoorLockPINLength)
        throw Exception(fmt::sprintf("The PIN code is longer than %d characters", int(DoorLockPINLength)));
    TDoorLockPinCodeSet command{uint16_t(userID), uint8_t(status), zcl::doorlock::UserTypeWeekDayScheduleUser, {}};
    // An octet string: its length byte, then the characters.
    command.Code[0] = uint8_t(pin.size());
    // Written from the second byte on, behind the length. The earlier check against
    // DoorLockPINLength keeps the copy within the field.
    std::copy(pin.begin(), pin.end(), command.Code.begin() + 1);
    // Sends just the used part of the code field: the 4 bytes before it, the length byte and the
    // characters. A PIN of 4 digits makes 4 + 1 + 4 = 9 bytes.
    const size_t length = wire::SizeOf<TDoorLockPinCodeSet> - command.Code.size() + 1 + pin.size();
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::SetPINCode,
                                           command, length)) == zcl::status::Success;
}

bool THook_ZigBee::HA_DoorLockPinCodeClear(const T802154Address& address, int endpoint, int userID) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::ClearPINCode,
                                           TDoorLockPinCodeClear{uint16_t(userID)})) == zcl::status::Success;
}

bool THook_ZigBee::HA_DoorLockSetWeekDaySchedule(const T802154Address& address, int endpoint, int userID, int slotID,
                                                 uint8_t weekDayMask, TDateTime startTime, int durationMinutes,
                                                 int& resultCode) {
    // ZCL counts the days from Sunday in bit 0; the slot's mask has Sunday in bit 6.
    uint8_t days = 0;
    // Mirrors the seven bits: Sunday alone, 0x40, becomes 0x01, and Sunday with Monday, 0x60,
    // becomes 0x03.
    for (int bit = 0; bit < 7; ++bit)
        if (weekDayMask & (1 << bit)) days = uint8_t(days | (1 << (6 - bit)));
    // Uses the time of day alone and drops the date. Rounding can reach the end of the day:
    // 23:59:40 gives 1440, which the remainder turns into 0, midnight.
    const int start = int(std::lround((startTime.Value - std::floor(startTime.Value)) * 1440.0)) % 1440;
    int duration = durationMinutes;
    // A whole number of days ends one minute before the start, not at it.
    if (duration > 0 && duration % 1440 == 0) duration -= 1;
    // Runs past midnight when needed: 22:00 is 1320, and with 180 minutes the end is 1500 - 1440 =
    // 60, so 01:00. The second remainder keeps the result from going negative with a negative
    // duration.
    const int end = ((start + duration) % 1440 + 1440) % 1440;
    const TDoorLockSetWeekDaySchedule schedule{uint8_t(slotID),    uint16_t(userID),   days,
                                               uint8_t(start / 60), uint8_t(start % 60), uint8_t(end / 60),
                                               uint8_t(end % 60)};
    resultCode = zclStatusCommand(
        clusterCommand(address, endpoint, zcl::cluster::DoorLock, zcl::doorlock::SetWeekDaySchedule, schedule));
    return resultCode == zcl::status::Success;
}

bool THook_ZigBee::HA_DoorLockClearWeekDaySchedule(const T802154Address& address, int endpoint, int userID,
                                                   int slotID) {
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::DoorLock,
                                           zcl::doorlock::ClearWeekDaySchedule,
                                           TDoorLockClearWeekDaySchedule{uint8_t(slotID - 1), uint16_t(userID)})) ==
           zcl::status::Success;
}

bool THook_ZigBee::HA_AddGroup(const T802154Address& address, int endpoint, uint16_t groupID) {
    // The 0 after the group is the length of an empty group name. ProgramScenes adds the group
    // before any scene, since the scenes are stored under it.
    const int status = zclStatusCommand(
        clusterCommand(address, endpoint, zcl::cluster::Groups, zcl::groups::AddGroup, TAddGroupCommand{groupID, 0}));
    // A device that is already in the group says so with DuplicateExists, which is as good as
    // success; otherwise programming the scenes a second time would fail.
    return status == zcl::status::Success || status == zcl::status::DuplicateExists;
}

bool THook_ZigBee::HA_RemoveAllScenesOnOff(const T802154Address& address, int endpoint) {
    // Succeeds on any matching answer, whatever its status, so what makes it fail is silence or
    // not getting the turn.
    return zclCommand(clusterCommand(address, endpoint, zcl::cluster::Scenes, zcl::scenes::RemoveAllScenes,
                                     TRemoveAllScenesCommand{zcl::SceneGroup}));
}

bool THook_ZigBee::HA_AddSceneOnOff(const T802154Address& address, int endpoint, uint8_t sceneID, bool onOff) {
    // The record holds the group, the scene, a transition time of 0, an empty name and one
    // extension: the on/off cluster with one byte of state.
    const TAddSceneOnOffCommand scene{zcl::SceneGroup, sceneID, 0, 0,
                                      TOnOffSceneExtension{zcl::cluster::OnOff, 1, uint8_t(onOff ? 1 : 0)}};
    return zclStatusCommand(clusterCommand(address, endpoint, zcl::cluster::Scenes, zcl::scenes::AddScene, scene)) ==
           zcl::status::Success;
}

bool THook_ZigBee::HA_SendRecallScene(uint8_t sceneID) {
    // Sent to all devices and, with endpoint 255, to all their endpoints; a device acts on it if
    // it has stored this scene in the group. No answer is awaited, so true means just that it was
    // sent.
    TZigBeePacket p = clusterCommand(ZigBeeBroadcastAddress, 255, zcl::cluster::Scenes, zcl::scenes::RecallScene,
                                     TRecallSceneCommand{zcl::SceneGroup, sceneID});
    return SendZCLPacket(p, true);
}

bool THook_ZigBee::HA_OTAImageNotify(const T802154Address& address, int endpoint) {
    // The upgrade cluster has no response listed in hasOwnResponse, so a Default Response ends the
    // wait. The image query a device sends in reaction does not match and reaches the message
    // callback.
    return zclCommand(
        clusterCommand(address, endpoint, zcl::cluster::OTAUpgrade, zcl::ota::ImageNotify, TOTAImageNotify{0, 100}));
}

int THook_ZigBee::readAttribute(const T802154Address& address, int endpoint, uint16_t profileID, uint16_t clusterID,
                                uint16_t attributeID, uint8_t decodeAs, size_t exactSize, TZCLValue& value) {
    // Reads one attribute and returns success with the value, the device's own status when it
    // refuses, or 255 when no usable answer came. A decodeAs of 0 means the type the device names;
    // an exactSize of 0 allows any length but none.
    TReadAttributesCommand read{};
    // The list has room for more attributes; the length of two bytes passed below sends just this
    // one.
    read.AttributeList[0] = attributeID;
    TZigBeePacket p = MakeZCLPacket(address, uint8_t(endpoint), clusterID, ZCLFrameProfileWide,
                                    zcl::general::ReadAttributes, read, sizeof(uint16_t));
    // Replaced before the request goes out, and the answer must carry the same profile, as
    // IsZCLAnswerTo compares the two.
    p.ProfileID = profileID;
    if (!zclRequest(p)) return ZCLStatusUnanswered;
    // A device that does not serve the read says why in a Default Response.
    if (zclAnswerCommand(p) != zcl::general::ReadAttributesResponse) {
        const int status = zclAnswerStatus(p);
        // A Default Response with success brings no value, so passing it on would make the caller
        // use one that was never set.
        return status == zcl::status::Success ? ZCLStatusUnanswered : status;
    }
    size_t length = 0;
    auto frame = ZCLFrameOf(p, length);
    const TReadAttributesResponseCommand response = frame->RawPayload.As<TReadAttributesResponseCommand>();
    const std::span<const uint8_t> records(response.AttributeData);
    // Limited to the bytes received as well as to the array, so a short answer makes the reads
    // below fail and does not yield leftover zeros.
    wire::Reader reader(records.first(std::min(length, records.size())));
    TReadAttributeStatusRecord record;
    uint8_t type = 0;
    // The record must be about the attribute asked for; one about another would give the caller a
    // wrong value under a good status.
    if (!reader.Read<wire::Record<TReadAttributeStatusRecord>>(record) || record.AttributeID != attributeID)
        return ZCLStatusUnanswered;
    // Returned before the type is read, since a record with a failure status ends there, without
    // type or data.
    if (record.Status != zcl::status::Success) return record.Status;
    if (!reader.Read<wire::U8>(type)) return ZCLStatusUnanswered;
    std::span<const uint8_t> data;
    reader.Take(reader.Remaining(), data);
    // A fixed size guards the decoding: a UInt16 needs exactly 2 bytes here, so an answer with 1
    // or 3 is turned down. Text may have any length above 0.
    if (exactSize ? data.size() != exactSize : data.empty()) return ZCLStatusUnanswered;
    try {
        uint32_t size = 0;
        // A type the conversion does not accept raises an exception, which is turned into 255 so
        // that callers deal with status numbers alone.
        ZCLAttributeToVariant(decodeAs ? decodeAs : type, data, size, value);
    } catch (const std::exception&) {
        return ZCLStatusUnanswered;
    }
    return zcl::status::Success;
}

int THook_ZigBee::HA_ReadAttributeByte(const T802154Address& address, int endpoint, uint16_t clusterID,
                                       uint16_t attributeID, TZCLValue& value) {
    // Names the size but not the type, because one-byte attributes come as numbers, enumerations,
    // bitmaps or booleans; the type in the answer decides.
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, 0, 1, value);
}
int THook_ZigBee::HA_ReadAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    // Decoded as an unsigned number whatever 2-byte type the device names in its record.
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, zcl::type::UInt16, 2, value);
}
int THook_ZigBee::HA_ReadAttributeUInt24(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, zcl::type::UInt24, 3, value);
}
int THook_ZigBee::HA_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, TZCLValue& value) {
    // The 0 for the size stands for text of unknown length, whose own length byte counts as data.
    return readAttribute(address, endpoint, HAProfileID, clusterID, attributeID, zcl::type::CharString, 0, value);
}
int THook_ZigBee::ZDO_ReadAttributeString(const T802154Address& address, int endpoint, uint16_t clusterID,
                                          uint16_t attributeID, TZCLValue& value) {
    // The same read under the ZDO profile, for devices that answer it there and not under Home
    // Automation.
    return readAttribute(address, endpoint, ZDOProfileID, clusterID, attributeID, zcl::type::CharString, 0, value);
}

// The status of a Write Attributes or Configure Reporting response; 255 for any other answer.
int THook_ZigBee::profileWideStatusCommand(const T802154Address& address, int endpoint, uint16_t clusterID,
                                           uint8_t command, uint8_t response, std::span<const uint8_t> record) {
    auto p = MakeZCLPacketBytes(address, uint8_t(endpoint), clusterID, ZCLFrameProfileWide, command, record);
    if (!zclRequest(*p)) return ZCLStatusUnanswered;
    // Here the two kinds of answer must be told apart: a Default Response gives 255 even if it
    // holds a more exact status. In the expected response the status comes first, and one record
    // is sent, so there is one to read.
    return zclAnswerCommand(*p) == response ? zclAnswerStatus(*p) : ZCLStatusUnanswered;
}

int THook_ZigBee::writeAttribute(const T802154Address& address, int endpoint, uint16_t clusterID,
                                 uint16_t attributeID, uint8_t dataType, std::span<const uint8_t> value) {
    // Writes a single attribute per request, so the returned status can belong to no other.
    return profileWideStatusCommand(address, endpoint, clusterID, zcl::general::WriteAttributes,
                                    zcl::general::WriteAttributesResponse,
                                    EncodeWriteAttributeRecord(attributeID, dataType, value));
}

int THook_ZigBee::HA_WriteAttributeUInt8(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, uint8_t value) {
    return writeAttribute(address, endpoint, clusterID, attributeID, zcl::type::UInt8, std::array<uint8_t, 1>{value});
}
int THook_ZigBee::HA_WriteAttributeUInt16(const T802154Address& address, int endpoint, uint16_t clusterID,
                                          uint16_t attributeID, uint16_t value) {
    // ZCL numbers are little-endian on the air: 300 is sent as 0x2C, 0x01, whatever the byte order
    // of the machine.
    std::array<uint8_t, 2> bytes{};
    wire::LE16::Put(bytes.data(), value);
    return writeAttribute(address, endpoint, clusterID, attributeID, zcl::type::UInt16, bytes);
}
int THook_ZigBee::HA_WriteAttributeEUI64(const T802154Address& address, int endpoint, uint16_t clusterID,
                                         uint16_t attributeID, const T802154Address& value) {
    // The bytes go out in the order given, so the caller has to turn the address round first, as
    // HA_ConfigureIAS_CIE_Address does.
    return writeAttribute(address, endpoint, clusterID, attributeID, zcl::type::EUI64, value);
}

int THook_ZigBee::HA_ConfigureReporting(const T802154Address& address, int endpoint, uint16_t clusterID,
                                        const TZCLReportingConfiguration& configuration) {
    return profileWideStatusCommand(address, endpoint, clusterID, zcl::general::ConfigureReporting,
                                    zcl::general::ConfigureReportingResponse,
                                    EncodeConfigureReportingRecord(configuration));
}

namespace {
// The reporting each sensor is set up with: attribute, data type, minimum and maximum interval in
// seconds, and the change that is reported between them.
namespace type = zcl::type;
// With a minimum of 0 a change is reported at once, and with a maximum of 60 the state comes at
// least once a minute even if nothing changes.
const TZCLReportingConfiguration OnOffReporting{zcl::onoff::OnOffAttribute, type::Boolean, 0, 60, 0};
// The minimum of 1 second holds back the flood of reports a lamp would send while it is dimming.
const TZCLReportingConfiguration LevelReporting{zcl::level::CurrentLevel, type::UInt8, 1, 60, 1};
const TZCLReportingConfiguration DoorLockReporting{zcl::doorlock::LockState, type::Enum8, 0, 60, 0};
const TZCLReportingConfiguration LightReporting{zcl::MeasuredValue, type::UInt16, 0, 60, 0};
const TZCLReportingConfiguration OccupancyReporting{zcl::occupancy::Occupancy, type::Bitmap8, 0, 60, 0};
const TZCLReportingConfiguration IASZoneReporting{zcl::ias::ZoneStatus, type::Data16, 0, 60, 0};
// Equal limits make a steady report once a minute: changes in between do not bring it forward.
const TZCLReportingConfiguration TemperatureReporting{zcl::MeasuredValue, type::Int16, 60, 60, 0};
const TZCLReportingConfiguration HumidityReporting{zcl::MeasuredValue, type::UInt16, 60, 60, 0};
// The close pair of limits gives a report about every two minutes, however fast the meter counts.
const TZCLReportingConfiguration PowerReporting{zcl::metering::CurrentSummationDelivered, type::UInt48, 120, 130, 0};
const TZCLReportingConfiguration BatteryVoltageReporting{zcl::power::BatteryVoltage, type::UInt8, 60, 300, 0};
const TZCLReportingConfiguration BatteryPercentageReporting{zcl::power::BatteryPercentageRemaining, type::UInt8, 60,
                                                            300, 0};
}  // namespace

bool THook_ZigBee::HA_ConfigureOnOffReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::OnOff, OnOffReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureLevelControlReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::LevelControl, LevelReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureDoorLockReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::DoorLock, DoorLockReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureLightSensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::IlluminanceMeasurement, LightReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureOccupancySensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::OccupancySensing, OccupancyReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureIASZoneReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::IASZone, IASZoneReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureTemperatureSensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::TemperatureMeasurement, TemperatureReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureHumiditySensorReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::RelativeHumidityMeasurement, HumidityReporting) == 0;
}
bool THook_ZigBee::HA_ConfigurePowerMeterReporting(const T802154Address& address, int endpoint) {
    return HA_ConfigureReporting(address, endpoint, zcl::cluster::Metering, PowerReporting) == 0;
}
bool THook_ZigBee::HA_ConfigureBatteryReporting(const T802154Address& address, int endpoint) {
    // Each request is finished before the results are joined, so both attributes are tried. One of
    // them is enough, since a device may serve just the voltage or just the percentage.
    const bool voltage =
        HA_ConfigureReporting(address, endpoint, zcl::cluster::PowerConfiguration, BatteryVoltageReporting) == 0;
    const bool percentage =
        HA_ConfigureReporting(address, endpoint, zcl::cluster::PowerConfiguration, BatteryPercentageReporting) == 0;
    return voltage || percentage;
}

bool THook_ZigBee::HA_SetOnOffTransitionTime(const T802154Address& address, int endpoint, uint16_t tenths) {
    // The value is in tenths of a second, so 2.5 seconds are passed as 25.
    return HA_WriteAttributeUInt16(address, endpoint, zcl::cluster::LevelControl, zcl::level::OnOffTransitionTime,
                                   tenths) == 0;
}

bool THook_ZigBee::HA_ConfigureOccupancySensorDelays(const T802154Address& address, int endpoint) {
    const uint16_t delay = zcl::occupancy::PIROccupiedToUnoccupiedDelay;
    // The same delay of 5 seconds is written as one byte and as two, because a device accepts the
    // type it has for the attribute and refuses the other. Both writes are sent, and one success
    // is enough.
    const bool asByte = HA_WriteAttributeUInt8(address, endpoint, zcl::cluster::OccupancySensing, delay, 5) == 0;
    const bool asWord = HA_WriteAttributeUInt16(address, endpoint, zcl::cluster::OccupancySensing, delay, 5) == 0;
    return asByte || asWord;
}

bool THook_ZigBee::HA_ConfigureIAS_CIE_Address(const T802154Address& address, int endpoint,
                                               const T802154Address& serverAddress) {
    // The address is cleared before the new one is written. The second write goes out even if the
    // first failed, but the result is true only when both succeeded.
    const bool cleared =
        HA_WriteAttributeEUI64(address, endpoint, zcl::cluster::IASZone, zcl::ias::CIEAddress, T802154Address{}) == 0;
    // Reversed because an EUI64 goes over the air with its lowest byte first.
    const bool written = HA_WriteAttributeEUI64(address, endpoint, zcl::cluster::IASZone, zcl::ias::CIEAddress,
                                                Reverse802154Address(serverAddress)) == 0;
    return cleared && written;
}

// ---- ZDO --------------------------------------------------------------------------------------------

bool THook_ZigBee::zdoRequest(TZigBeePacket packet, int waitMs, TZigBeePacket* answer) {
    // Sent once, without a retry and without taking the device's turn, unlike a ZCL request.
    if (!SendZDOPacket(packet)) return false;
    // Without a wait, true means that the request was sent; the response, if one comes, reaches
    // the program through the message callback.
    if (waitMs <= 0) return true;
    if (!awaitAnswer(ocsPendingZDO, packet, FZDOSequence, waitMs)) return false;
    // The outstanding command still holds the response after awaitAnswer has reset its status. The
    // answer is optional, so callers that want no more than the confirmation may pass none.
    if (answer) *answer = FOutstandingCommand.Response;
    return true;
}

bool THook_ZigBee::ZDO_Nwk_Addr_Req(const T802154Address& address, uint8_t startIndex) {
    // The 1 asks for the extended response, which also lists associated devices; startIndex tells
    // where in that list it begins.
    return zdoRequest(MakeZDOPacket(address, nc::ZDO_Nwk_Addr_req,
                                    t_Nwk_Addr_req{Reverse802154Address(address), 1, startIndex}));
}

bool THook_ZigBee::ZDO_Simple_Desc_Req(const T802154Address& address, uint16_t address16, uint8_t endpoint) {
    // Does not wait; ZDO_GetSimpleDescriptor sends the same request and returns the descriptor.
    return zdoRequest(MakeZDOPacket(address, ZDO_Simple_Desc_req, t_Simple_Desc_req{address16, endpoint}));
}

int THook_ZigBee::ZDO_GetSimpleDescriptor(const T802154Address& address, uint16_t address16, uint8_t endpoint,
                                          t_Simple_Desc_rsp& descriptor) {
    TZigBeePacket answer;
    // Silence for 6 seconds gives 255 and leaves the descriptor as the caller passed it.
    if (!zdoRequest(MakeZDOPacket(address, ZDO_Simple_Desc_req, t_Simple_Desc_req{address16, endpoint}), 6000, &answer))
        return ZCLStatusUnanswered;
    size_t length = 0;
    auto frame = ZDOFrameOf(answer, length);
    // Filled in for a refusal too, so the caller must look at the returned status before using the
    // other fields.
    descriptor = frame->TransactionData.As<t_Simple_Desc_rsp>();
    return descriptor.Status;
}

bool THook_ZigBee::ZDO_Active_EP_Req(const T802154Address& address, uint16_t address16) {
    return zdoRequest(MakeZDOPacket(address, ZDO_Active_EP_req, t_Active_EP_req{address16}));
}

bool THook_ZigBee::ZDO_Match_Desc_Req(uint16_t) {
    // Every device that speaks Home Automation, whatever its clusters: both lists empty.
    const t_Match_Desc_req request{0xFFFD, HAProfileID, {}};
    // Sends 4 bytes for the network address and the profile, then 2 that are the counts of the
    // empty input and output cluster lists.
    return zdoRequest(MakeZDOPacket(ZigBeeBroadcastAddress, ZDO_Match_Desc_req, request, 4 + 2));
}

namespace {
// A Bind or Unbind request, its destination a group or a device's endpoint, and its length.
std::pair<t_Bind_req, size_t> bindRecord(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID) {
    // The source is the device whose binding table changes, with its address in the order of the
    // air. The length of 0 is a placeholder until toGroup or toDevice has chosen the destination.
    return {t_Bind_req{Reverse802154Address(destAddr), srcEndp, clusterID, {}}, 0};
}
std::pair<t_Bind_req, size_t> toGroup(std::pair<t_Bind_req, size_t> bind, uint16_t group) {
    bind.first.DstAddress.DstAddrMode = BindAddrModeGroup;
    bind.first.DstAddress.SetGroupAddress(group);
    // A group takes 2 bytes where an extended address with its endpoint takes 9, so the record
    // shrinks from 21 to 14 bytes. The mode must say which form follows, as the receiver reads the
    // rest by it.
    bind.second = wire::SizeOf<t_Bind_req> - wire::SizeOf<T_BindReqExtendedAddress> + sizeof(uint16_t);
    return bind;
}
std::pair<t_Bind_req, size_t> toDevice(std::pair<t_Bind_req, size_t> bind, const T802154Address& address,
                                       uint8_t endpoint) {
    // The extended mode goes with the full record, the longest form, so the length is its whole
    // size.
    bind.first.DstAddress.DstAddrMode = BindAddrModeExtended;
    bind.first.DstAddress.SetExtendedAddress({Reverse802154Address(address), endpoint});
    bind.second = wire::SizeOf<t_Bind_req>;
    return bind;
}
}  // namespace

bool THook_ZigBee::ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                uint16_t dstGroupAddress) {
    // The request goes to the device that will send to the group, so destAddr is both the packet's
    // address and the source in the record.
    auto [request, length] = toGroup(bindRecord(destAddr, srcEndp, clusterID), dstGroupAddress);
    return zdoRequest(MakeZDOPacket(destAddr, ZDO_Bind_req, request, length));
}
bool THook_ZigBee::ZDO_Bind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                const T802154Address& dstAddress, uint8_t dstEndp) {
    auto [request, length] = toDevice(bindRecord(destAddr, srcEndp, clusterID), dstAddress, dstEndp);
    return zdoRequest(MakeZDOPacket(destAddr, ZDO_Bind_req, request, length));
}
bool THook_ZigBee::ZDO_Bind(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                            const T802154Address& dstAddress, uint8_t dstEndp) {
    // Builds the same record as the ZDO_Bind_Req for a device, but waits up to 6 seconds and
    // reports whether the binding was made.
    auto [request, length] = toDevice(bindRecord(destAddr, srcEndp, clusterID), dstAddress, dstEndp);
    TZigBeePacket answer;
    if (!zdoRequest(MakeZDOPacket(destAddr, ZDO_Bind_req, request, length), 6000, &answer)) return false;
    size_t recordLength = 0;
    auto frame = ZDOFrameOf(answer, recordLength);
    // The length is checked first, so an answer too short to hold a status counts as a failure and
    // is not read as status 0.
    return recordLength >= wire::SizeOf<t_Bind_rsp> && frame->TransactionData.As<t_Bind_rsp>().Status == 0;
}
bool THook_ZigBee::ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                  uint16_t dstGroupAddress) {
    // Names the binding by the same source, cluster and destination as the bind request did, since
    // those identify the entry to remove.
    auto [request, length] = toGroup(bindRecord(destAddr, srcEndp, clusterID), dstGroupAddress);
    return zdoRequest(MakeZDOPacket(destAddr, ZDO_Unbind_req, request, length));
}
bool THook_ZigBee::ZDO_Unbind_Req(const T802154Address& destAddr, uint8_t srcEndp, uint16_t clusterID,
                                  const T802154Address& dstAddress, uint8_t dstEndp) {
    auto [request, length] = toDevice(bindRecord(destAddr, srcEndp, clusterID), dstAddress, dstEndp);
    return zdoRequest(MakeZDOPacket(destAddr, ZDO_Unbind_req, request, length));
}

bool THook_ZigBee::ZDO_End_Device_Bind_Rsp(const T802154Address& address, uint8_t status) {
    return zdoRequest(MakeZDOPacket(address, ZDO_End_Device_Bind_rsp, t_End_Device_Bind_rsp{status}));
}
bool THook_ZigBee::ZDO_Bind_Rsp(const T802154Address& address, uint8_t status) {
    return zdoRequest(MakeZDOPacket(address, ZDO_Bind_rsp, t_Bind_rsp{status}));
}
bool THook_ZigBee::ZDO_Unbind_Rsp(const T802154Address& address, uint8_t status) {
    return zdoRequest(MakeZDOPacket(address, ZDO_Unbind_rsp, t_Unbind_rsp{status}));
}
bool THook_ZigBee::ZDO_Lqi_req(const T802154Address& address, uint8_t startIndex) {
    // A neighbour table can be longer than one response holds, so a caller asks again with a
    // higher startIndex to get the rest.
    return zdoRequest(MakeZDOPacket(address, nc::ZDO_Lqi_req, t_Lqi_req{startIndex}));
}
bool THook_ZigBee::ZDO_Rtg_req(const T802154Address& address, uint8_t startIndex) {
    // Read in portions like the neighbour table: startIndex is the first route wanted in the
    // response.
    return zdoRequest(MakeZDOPacket(address, nc::ZDO_Rtg_req, t_Rtg_req{startIndex}));
}

}  // namespace nc
