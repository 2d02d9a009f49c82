#pragma once
// Finds networked appliances by the suite's UDP discovery on port 8000: a request ("Command=Discover")
// goes out from every local IPv4 interface to its subnet's broadcast and to 255.255.255.255, and the
// answers ("Command=Discover.Response" and the appliance's lines) come back to a socket bound to
// each interface's own address, beside the database server's wildcard listener on the same port.
//
// Runs on the loop it is given (its sockets are readiness sources, its periods timers); nothing in
// it waits. Belongs to that loop's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/generated/Records.h"
#include "platform/MainLoop.h"
#include "platform/Sockets.h"

namespace nc {

// The lines of a discovery answer as a record; missing lines give the defaults (a wired link "On",
// masks of 24 bits, security "stOpen").
void ParseDiscoverResponse(const std::string& Response, BootLoaderData2& Data);
// True when the text is a discovery answer.
bool IsDiscoverResponse(const std::string& Text);

struct TDiscovererOptions {
    uint16_t Port = 8000;
    // The local IPv4 interfaces that are up; the machine's by default.
    std::function<TIP4Array()> ListInterfaces;
};

class TApplianceDiscoverer {
public:
    static constexpr int64_t SearchMs = 5000;
    static constexpr int64_t SearchRepeatMs = 1000;
    // Addresses one search offers, at most: as many of this machine, and as many of others.
    static constexpr size_t MaxCandidates = 16;

    using TResponseEvent = std::function<void(const std::string& Response, const BootLoaderData2& Data,
                                              const std::string& IPAddress)>;

    TApplianceDiscoverer(TMainLoop& Loop, TDiscovererOptions Options = {});
    ~TApplianceDiscoverer();
    TApplianceDiscoverer(const TApplianceDiscoverer&) = delete;
    TApplianceDiscoverer& operator=(const TApplianceDiscoverer&) = delete;

    // True opens the sockets (raising, with everything undone, when one cannot be opened) and, unless
    // MultiThreaded, starts the periodic discovery; False stops and closes everything.
    void SetActive(bool Active);
    bool Active() const { return active_; }
    int64_t DiscoverInterval = 5000;
    // When true the periodic discovery stays off; only FindAppliance sends.
    bool MultiThreaded = false;
    // Every answer while no search runs.
    TResponseEvent OnDiscoverResponse;

    void SendDiscover();
    void Broadcast(const std::string& Frame);
    // Looks for the appliance with that serial number for SearchMs, asking every SearchRepeatMs. Any
    // account of this machine can answer with the number, so each address that does is only a
    // candidate: it is offered to Candidate as it comes, once a search, with whether it is an
    // address of this machine (MaxCandidates at most of each kind), and the search goes on until its
    // owner ends it (EndSearch, SetActive(false)) or its time is up, when Done is called. A search
    // replaces one under way (which then hears nothing more). The callbacks may end the search,
    // start another, or destroy the discoverer.
    void FindAppliance(const std::string& ServerSerial,
                       std::function<void(const std::string& IPAddress, bool ThisMachine)> Candidate,
                       std::function<void()> Done);
    // Ends the search under way; its callbacks hear nothing more.
    void EndSearch();

private:
    struct TBinding {
        uint32_t Address = 0;
        uint32_t Broadcast = 0;
        TUdpSocket Server;
        TUdpSocket Client;
    };
    void open();
    void close();
    void receive(int Socket);
    void searchEnded();

    TMainLoop& loop_;
    TDiscovererOptions options_;
    bool active_ = false;
    std::vector<TBinding> bindings_;
    TimerId timer_ = 0;
    // The search under way: moves when one starts or ends, so a callback that ended it is noticed.
    uint64_t search_ = 0;
    std::string FSearchSerial;
    std::vector<std::string> offered_;
    size_t offeredHere_ = 0, offeredElsewhere_ = 0;
    std::function<void(const std::string&, bool)> searchCandidate_;
    std::function<void()> searchDone_;
    TimerId searchRepeat_ = 0, searchEnd_ = 0;
    // Gone with the discoverer, which a callback may destroy.
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace nc
