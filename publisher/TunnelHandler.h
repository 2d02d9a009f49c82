#pragma once
// The tunnel client: a pool of outbound connections to the chosen tunnel server, each carrying one
// relayed HTTP request to the local web services and its response back: data-service requests,
// once their credentials pass, to the database server's relay socket (ServiceSocket.h), the others
// to the local web server on loopback.
//
// TTunnelHandler lives on its main loop's thread: the tunnel and local sockets are readiness sources
// of that loop, writes never block (a side is not read while the other side's write waits, so each
// connection holds at most a chunk or a request head), and a housekeeping timer on the loop's clock
// expires idle and stalled connections and keeps one idle spare. The tunnel server has 30 s for
// what it is to send; a request the database server holds waits as long as that server's own
// limits (a long poll), and is answered 504 when it must be given up. What waits on a peer runs
// off the loop: the choice of a tunnel server (directory, pings, registration) on a selection
// thread, the opening of pooled connections on at most two connect threads, and the credential
// check on a check worker with a loop of its own. Each hands its result back with post; all are
// joined at destruction, a connect or selection in progress abandoned.
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/ServiceSocket.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/OncePerPeriod.h"
#include "platform/Outbound.h"
#include "platform/Sockets.h"
#include "publisher/TunnelProtocol.h"

namespace nc {

struct TTunnelOptions {
    std::string DirectoryHost;  // may carry ":port"
    uint16_t TunnelServerPort = TunnelPort;
    uint16_t LocalWebPort = LocalWebServerPort;
    // Data-service requests go to the database server's relay socket, and only when the kernel says
    // that a user of DataServiceUids listens there: never over TCP, where any account may listen
    // on port 8001 while the server is down.
    std::string DataServiceSocket = RelaySocketPath();
    std::vector<uint32_t> DataServiceUids = ServiceServerUids();
    // The other requests go to the local web server on loopback only when the kernel says that one
    // of LocalWebListeners listens there; else they are answered 502 and nothing of them is sent.
    TListeners LocalWebListeners = SuiteListeners();
    size_t MaxConnections = 32;       // tunnel connections open or being opened
    size_t MaxConnectThreads = 2;
    // An idle spare lives this long; what the tunnel server is to send (a request's head, the rest
    // of its body) must come within it, counted from the last relayed chunk.
    int64_t EntryTimeoutMs = 30000;
    // Once the database server has the whole request, the relay waits this long for each chunk of
    // its answer: the server holds a long poll up to 300 s, an appliance's firmware download up to
    // 120 s. The local web server, whose limits are not known, has EntryTimeoutMs. A request that
    // gets no answer in time is answered 504 here.
    int64_t DataServiceAnswerTimeoutMs = 330000;
    int64_t SendTimeoutMs = 5000;     // a write that makes no progress this long fails
    int64_t ConnectTimeoutMs = 5000;
    int64_t PingTimeoutMs = 5000;
    int64_t DirectoryReadMs = 10000;
    int64_t SelectionLimitMs = 60000;  // the whole choice of a server
    size_t MaxParallelPings = 8;
    size_t MaxServerListBytes = 65536;
    int64_t RetryFirstMs = 5000;      // a failed choice is tried again after this, doubling up to RetryMaxMs
    int64_t RetryMaxMs = 300000;
    int64_t CredentialCacheMs = 60000;
    // Password guessing. One user's logins are checked one at a time, so guesses sent together
    // count as guesses in a row. A user refused MaxUserFailures times in a row is barred: refused
    // unchecked, and told so, for UserLockoutMs after the last refusal. Once the tunnel (all its
    // callers come through the one tunnel server) has had TunnelFailures wrong passwords of users
    // within TunnelFailureWindowMs (guesses spread over many users), only credentials accepted
    // before pass until the window has moved on. A name that is no user bars nobody: its refusals
    // count for neither. Credentials accepted before always pass. What was refused and barred is
    // logged once every LoginLogPeriodMs, with counts and user names, never passwords.
    int MaxUserFailures = 5;
    int64_t UserLockoutMs = 300000;
    size_t TunnelFailures = 50;
    int64_t TunnelFailureWindowMs = 60000;
    int64_t LoginLogPeriodMs = 60000;
    int64_t HousekeepingMs = 250;
};

// The database server's verdict on a user name and password.
enum TLoginVerdict { lvAccepted, lvWrongPassword, lvNoSuchUser };

// What the handler asks of the rest of the program; tests put their own in.
struct TTunnelServices {
    // The home's publisher key (Initialize; may raise).
    std::function<std::string()> ReadPublisherKey;
    // The verdict on a login: called on the check worker's thread; raises when it cannot be had.
    std::function<TLoginVerdict(const std::string& userName, const std::string& password)> CheckCredentials;
    // The users serial (remembered credentials are forgotten when it moves); may raise.
    std::function<int32_t()> UsersSerial;
    // Trace lines (the console) and service events (the system log, information).
    std::function<void(const std::string&)> Trace;
    std::function<void(const std::string&)> EventLog;
    // Service events someone should look at (refused and barred logins).
    std::function<void(const std::string&)> Warning;
};

class TTunnelHandler {
public:
    TTunnelHandler(TMainLoop& loop, TTunnelOptions options, TTunnelServices services);
    ~TTunnelHandler();
    TTunnelHandler(const TTunnelHandler&) = delete;
    TTunnelHandler& operator=(const TTunnelHandler&) = delete;

    // Reads the publisher key and starts the housekeeping; raises when the key cannot be read.
    bool Initialize();

    // For tests and the program's status, on the loop's thread.
    const std::string& Server() const { return FServer; }
    size_t PoolSize() const { return FClients.size(); }
    size_t CountIdleEntries() const;
    size_t ConnectThreads() const { return FConnectThreads; }
    bool Selecting() const { return selection_ != nullptr; }

private:
    enum TEntryState { esIdle, esHead, esChecking, esConnecting, esRelaying, esAnswering };
    struct TClientEntry {
        uint64_t Id = 0;
        int64_t Timeout = 0;
        bool FResponseStarted = false;
        // Bytes of the request's body the tunnel server has still to send; -1: its end is not counted.
        int64_t RequestLeft = 0;
        TSocketHandle RemoteSocket = INVALID_SOCKET_HANDLE;
        TSocketHandle LocalSocket = INVALID_SOCKET_HANDLE;
        // While the local web server's connection is made (esConnecting): its socket, which
        // LocalSocket names for the loop's watch but this owns until it is judged.
        std::optional<TOutbound> Connecting;
        TEntryState State = esIdle;
        TTunnelRoute Route = trLocalWeb;
        std::string Head;      // the request as it came, until it is forwarded
        std::string LoginUser, LoginPassword;  // of a login being checked or waiting for its turn
        std::string ToLocal;   // read from the tunnel, not yet written to the local server
        std::string ToRemote;  // read from the local server (or answered here), not yet in the tunnel
        int64_t WriteSince = -1;  // when the oldest waiting write began
        bool CloseAfterFlush = false;
        uint32_t RemoteEvents = 0, LocalEvents = 0;
    };
    // What was refused since the last report (LoginLogPeriodMs).
    struct TLoginReport {
        struct TUser {
            int wrong = 0;      // wrong passwords
            int barred = 0;     // refused unchecked while barred
            bool lockedOut = false;
        };
        std::map<std::string, TUser> users;  // by lower-case name, at most a bounded number
        size_t otherUsers = 0;               // refusals of users beyond that bound
        size_t unknown = 0;                  // refusals of names that are no users
        std::vector<std::string> unknownNames;  // the first few of them
        size_t tunnelBarred = 0;             // refused while the whole tunnel was barred
        int64_t since = -1;                  // the first event of the report; -1: none
    };
    struct TConnectSocketThread;
    struct TSelection;
    class TCheckWorker;

    int64_t now() const { return loop_.clock().NowMs(); }
    void trace(const std::string& text) const;
    void TimerTick();
    void expire(TClientEntry& e);
    bool heldByLocalServer(const TClientEntry& e) const;
    int64_t answerTimeout(const TClientEntry& e) const;
    void MaintainPool();
    void SelectServer();
    void SelectionDone();
    void StartConnectThread();
    void AddEntry(uint64_t threadId);
    void NoteFailure();

    void watchEntry(TClientEntry& e);
    void onRemote(uint64_t id, uint32_t events);
    void onLocal(uint64_t id, uint32_t events);
    void readHead(TClientEntry& e);
    void routeRequest(TClientEntry& e);
    void login(TClientEntry& e);
    void credentialsChecked(uint64_t id, const std::string& user, TLoginVerdict verdict, bool failed,
                            const std::string& failure, const std::string& cacheKey, int32_t serial);
    void nextLogin(const std::string& lowerUser);
    int64_t barredFor(const std::string& lowerUser, bool& wholeTunnel);
    void noteRefusedLogin(const std::string& lowerUser, TLoginVerdict verdict);
    void noteBarredLogin(const std::string& lowerUser, bool wholeTunnel);
    void reportLogins(bool force);
    TLoginReport::TUser* reportedUser(const std::string& lowerUser);
    void proceed(TClientEntry& e);
    void forward(TClientEntry& e);
    std::string localServerName(const TClientEntry& e) const;
    void localConnected(TClientEntry& e);
    // Stops watching the local socket and closes it.
    void dropLocal(TClientEntry& e);
    void relayFromRemote(TClientEntry& e);
    void relayFromLocal(TClientEntry& e);
    bool flush(TClientEntry& e, bool toRemote);
    void answerLocally(TClientEntry& e, std::string answer);
    void routingFailure(TClientEntry& e, const std::string& message);
    void closeEntry(uint64_t id);
    TClientEntry* find(uint64_t id);

    std::string cacheKey(const std::string& userName, const std::string& password) const;
    bool cachedAccept(const std::string& key, int32_t serial);
    int32_t usersSerial(bool& known) const;

    TMainLoop& loop_;
    TTunnelOptions options_;
    TTunnelServices services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TWakeEvent cancel_;  // signalled at destruction: every wait of the threads ends

    std::map<uint64_t, TClientEntry> FClients;  // the pool, in creation order
    std::string FServer;
    std::string FPublisherKey;
    size_t FConnectThreads = 0;
    TimerId FTimer = 0;
    uint64_t nextId_ = 1;

    std::map<uint64_t, std::unique_ptr<TConnectSocketThread>> connecting_;
    std::unique_ptr<TSelection> selection_;
    int64_t retryDelay_ = 0;
    std::string reportedProblem_;
    int64_t nextSelectionAt_ = 0;

    // Accepted credentials, by a keyed hash of name and password (never the password itself).
    struct TRemembered {
        int64_t until;
        int32_t serial;
    };
    std::unordered_map<std::string, TRemembered> accepted_;
    // Refused logins: by lower-case user name (count in a row, tick of the last), and the ticks of
    // the tunnel's latest ones.
    struct TRefusals {
        int count = 0;
        int64_t last = 0;
    };
    std::unordered_map<std::string, TRefusals> refusals_;
    std::deque<int64_t> recentRefusals_;
    // Users (lower case) whose login is being checked, and the entries whose login waits for it.
    std::unordered_set<std::string> checking_;
    std::unordered_map<std::string, std::deque<uint64_t>> waiting_;
    TLoginReport report_;
    // Requests not sent to another account's local web server.
    TOncePerPeriod localRefusals_{options_.LoginLogPeriodMs};
    std::vector<uint8_t> cacheSecret_;
    std::unique_ptr<TCheckWorker> checker_;  // last: stops before what it uses goes
};

}  // namespace nc
