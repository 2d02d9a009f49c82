/*
 * Holds the state the model's objects share and controls access to the two services. Each proxy is
 * made on first use and kept until SetServer drops both, so a new host takes effect on the next
 * call. Fetching a proxy or changing the server checks the calling thread first, since nothing
 * here is locked. The free functions check host names and indexes, poll a run until it ends and
 * turn exceptions into OLE errors.
 */
#include "objectmodel/ModelCore.h"

#include <arpa/inet.h>

#include "foundation/DateTimeUtil.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "platform/SysUtils.h"

namespace nc {

TDateTime TModelClock::NowUTC() { return nc::NowUTC(); }

void TModelClock::Sleep(int64_t milliSeconds) { SleepMs(milliSeconds); }

TModelCore::TModelCore(TWriteProc writeProc, TWriteProc2 writeProc2, std::shared_ptr<TModelClock> clock)
    : FWriteProc(std::move(writeProc)),
      FWriteProc2(writeProc2),
      clock_(clock ? std::move(clock) : std::make_shared<TModelClock>()),
      owner_(std::this_thread::get_id()) {}

// Defined here because the header only forward-declares the proxy classes, and unique_ptr cannot
// delete an incomplete type.
TModelCore::~TModelCore() = default;

void TModelCore::CheckThread() const {
    if (!OnOwnerThread()) throw EOleSysError(OleErrorMessage(RPC_E_WRONG_THREAD), RPC_E_WRONG_THREAD);
}

NCDataService_ClientProxy& TModelCore::DBServer() {
    CheckThread();
    if (!FDBServer) FDBServer = CreateDataServiceProxy();
    return *FDBServer;
}

NCControlService_ClientProxy& TModelCore::ControlServer() {
    CheckThread();
    if (!FControlServer) FControlServer = CreateControlServiceProxyForHost(GetDBServerHost());
    return *FControlServer;
}

void TModelCore::SetServer(const std::string& host) {
    CheckThread();
    if (FInDesigner) throw Exception("The server cannot be changed from within the setup utility");
    // The host becomes part of every later URL: nothing but a host may stand there.
    if (!IsValidServerName(host)) throw Exception("Invalid server name \"" + host + "\"");
    SetDBServerHost(host);
    // References obtained earlier from DBServer or ControlServer dangle after these resets.
    FDBServer.reset();
    FControlServer.reset();
}

DB_Group TModelCore::FindGroupByName(const std::string& name) {
    for (DB_Group& g : DBServer().GetGroups())
        if (SameText(g.Description, name)) return std::move(g);
    throw Exception("Could not find a group named \"" + name + "\"");
}

bool IsValidServerName(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        std::string literal(host.substr(1, host.size() - 2));
        // inet_pton reads up to a NUL: what follows one would reach the URL unchecked.
        if (literal.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
        in6_addr address;
        return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
    }
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    // The <= gives a trailing dot one more pass: "a." moves start to 2, equal to the size, and the
    // empty label is refused. For "a" start becomes 2, past the size of 1, and the loop ends.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
        start = end + 1;
    }
    return true;
}

bool WaitUntilFinished(TModelClock& clock, const std::function<bool(bool& success)>& finished) {
    constexpr int64_t pollMs = 100;
    bool success = false;
    // An exception from finished ends the wait and reaches the caller.
    do clock.Sleep(pollMs);
    while (!finished(success));
    return success;
}

void RaiseAsOleError(const std::exception& E) {
    // Tested first so that an OLE error keeps its own code instead of getting the general one.
    if (auto* ole = dynamic_cast<const EOleSysError*>(&E))
        throw EOleSysError(ole->Message(), ole->ErrorCode(), ole->HelpContext());
    throw EOleSysError(E.what(), OleErrorCode);
}

void RaiseReadOnlyProperty() { throw Exception("Property is read-only"); }

void CheckIndexBounds(int64_t Index, int64_t Low, int64_t High) {
    // Signed bounds let an empty range be given as 0 to -1, which refuses every index.
    if (Index < Low || Index > High) throw Exception("Index out of bounds");
}

}  // namespace nc
