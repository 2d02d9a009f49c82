/*
 * Runs a ZigBee coordinator module, driven by XBee API frames over a serial port, as one
 * event-loop interface. A one-second timer reads from the database whether the interface is
 * enabled, opens and programs the module through a queue of AT commands, and then does the
 * periodic work. Received bytes pass through the frame reader to HandleFrame, and radio packets go
 * on to the clients and to the device handlers, waiting in between when the device directory has
 * yet to load their sender. Client packets go the other way, and their missing transmit statuses
 * are what leads to probing the module. Port state and set-up generation tie it together: closing
 * the port raises the generation, so callbacks begun before the close do nothing.
 */
#include "controlserver/zigbee/ZigBeeInterface.h"

#include <algorithm>
#include <ctime>
#include <fmt/printf.h>

#include "controlserver/core/FirmwareUpdate.h"
#include "foundation/ByteUtil.h"
#include "foundation/EventLog.h"
#include "foundation/Setup.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "model/protocol/Nidora.h"
#include "platform/Exception.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr int64_t OneSecondMs = 1000;
// The maker's firmware update protocol runs on cluster 1 of these profiles.
constexpr uint16_t FirmwareProfileOld = 0x2348;
constexpr uint16_t FirmwareClusterID = 0x0001;
constexpr uint8_t TransmitOptionsFirmwareAnswer = 1;
constexpr uint16_t BasicModelAttribute = 0x0004;
constexpr int LowestChannel = 11, HighestChannel = 26;
constexpr uint16_t AllChannelsMask = 0x7FFF, FallbackChannelsMask = 0x3FFF;

std::string hex(std::span<const uint8_t> bytes) { return BytesToHex(bytes.data(), bytes.size()); }

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char holds for bytes above 127.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Pairs of hexadecimal digits as bytes; nothing when the text is not exactly that.
std::optional<std::vector<uint8_t>> hexBytes(const std::string& text, size_t count) {
    // Checking the exact length first lets the loop read pairs without a bounds test. With count
    // 2, "0A1f" gives the bytes 0x0A and 0x1F; "0A1" and "0A1g" both give nothing.
    if (text.size() != 2 * count) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            // The first digit is shifted up by the second: for "1f", v is 1 and then 1 * 16 + 15 =
            // 31.
            v = v * 16 + d;
        }
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// The cast is unchecked, so it holds only while the data access behind this interface is a
// TZigBeeDataAccess, which the constructor's parameter type sees to.
TZigBeeDataAccess& zbData(TInterfaceDataAccess& data) { return static_cast<TZigBeeDataAccess&>(data); }

}  // namespace

// Turns a Windows port name into an empty setting, which ReadSettings takes as a request to search
// for the port. "COM12" and " com3 " become empty, while "/dev/ttyUSB0", a bare "COM" and "COMX"
// stay, trimmed.
std::string ZigBeePortSetting(const std::string& Setting) {
    const std::string t = Trim(Setting);
    if (t.size() > 3 && SameText(t.substr(0, 3), "COM") &&
        t.find_first_not_of("0123456789", 3) == std::string::npos)
        return "";
    return t;
}

// ---- the servers ---------------------------------------------------------------------------------

TZigBeeDataAccess::TZigBeeDataAccess() = default;
TZigBeeDataAccess::TZigBeeDataAccess(std::unique_ptr<TFirmwareStore> Firmware)
    : TInterfaceDataAccess(std::move(Firmware)) {}
TZigBeeDataAccess::~TZigBeeDataAccess() = default;

bool TZigBeeDataAccess::IsNidoraZBEnabled() {
    return DataService().GetEnabledInterfaces().Contains(uint8_t(TZigBeeInterface::TechnologyNidoraZB));
}
bool TZigBeeDataAccess::GetNidoraZBJoinEnabled() { return DataService().GetNidoraZBJoinEnabled(); }
std::string TZigBeeDataAccess::GetNidoraZBInterfaceComPort() { return DataService().GetNidoraZBInterfaceComPort(); }
void TZigBeeDataAccess::SetNidoraZBInterfaceComPort(const std::string& Port) {
    DataService().SetNidoraZBInterfaceComPort(Port);
}
std::vector<DB_SerialPort> TZigBeeDataAccess::EnumerateSerialPorts() { return DataService().EnumerateSerialPorts(); }
std::string TZigBeeDataAccess::GetNidoraZBInterfaceAddress() { return DataService().GetNidoraZBInterfaceAddress(); }
void TZigBeeDataAccess::SetNidoraZBInterfaceAddress(const std::string& Address) {
    DataService().SetNidoraZBInterfaceAddress(Address);
}
std::string TZigBeeDataAccess::GetNidoraZBNetwork() { return DataService().GetNidoraZBNetwork(); }
void TZigBeeDataAccess::SetNidoraZBNetwork(const std::string& Network) { DataService().SetNidoraZBNetwork(Network); }
std::string TZigBeeDataAccess::GetNidoraZBNetwork16() { return DataService().GetNidoraZBNetwork16(); }
void TZigBeeDataAccess::SetNidoraZBNetwork16(const std::string& Network16) {
    DataService().SetNidoraZBNetwork16(Network16);
}
int32_t TZigBeeDataAccess::GetNidoraZBChannel() { return DataService().GetNidoraZBChannel(); }
void TZigBeeDataAccess::SetNidoraZBChannel(int32_t Channel) { DataService().SetNidoraZBChannel(Channel); }
bool TZigBeeDataAccess::IsHAPCompatibilityEnabled() { return DataService().IsHAPCompatibilityEnabled(); }
std::string TZigBeeDataAccess::HALinkKey() { return ReadHALinkKey(); }

// ---- life cycle ------------------------------------------------------------------------------------

TZigBeeInterface::TZigBeeInterface(std::unique_ptr<TZigBeeDataAccess> Data, IClock& Clock, TZigBeeOptions Options)
    : TInterfaceThread("Nidora ZB", Data ? std::move(Data) : std::make_unique<TZigBeeDataAccess>(), Clock),
      options_(std::move(Options)),
      random_(std::random_device{}()),
      devices_(Directory(), Calls(),
               {.Log = [this](const std::string& text) { Log(text); },
                .Send = [this](const TZigBeePacket& p) { SendZigBeePacket(p); },
                .Start =
                    [this](std::string what, std::function<void(TInterfaceDataAccess&)> call) {
                        // The start thread exists only between Begin and End. Outside that span
                        // the call goes through the ordinary store queue, so it is not lost.
                        if (starts_)
                            starts_->Queue(std::move(what), std::move(call));
                        else
                            Calls().Store(std::move(what), std::move(call));
                    },
                .NowUTC = options_.NowUTC ? options_.NowUTC : std::function<TDateTime()>([] { return NowUTC(); }),
                .Tick = [this] { return Tick(); },
                .Firmware = &this->Data().Firmware()}) {
    // The default writer is put in place here, so EventLog can call the function without testing
    // it.
    if (!options_.EventLog) options_.EventLog = [](int type, const std::string& text) { WriteEventLog(type, text); };
    // Due from the start, so the first date and time goes out as soon as the port is running.
    FKeepAliveTimeout = Tick();
}

TZigBeeInterface::~TZigBeeInterface() { Log("releasing serial port..."); }

std::string TZigBeeInterface::PassErrorText(const std::string& Message) const {
    return fmt::sprintf("ZigBee interface: Unexpected exception in TZigBeeInterface.Execute(): %s", Message);
}

// Swallows whatever the writer throws: the callers are timer and port callbacks halfway through a
// change of state, and a failed log line must not stop them.
void TZigBeeInterface::EventLog(int Type, const std::string& Text) const {
    try {
        options_.EventLog(Type, Text);
    } catch (...) {
    }
}

// Both ends can be drawn. The result is cut to a byte, so Low and High must lie within 0 to 255.
uint8_t TZigBeeInterface::RandomBetween(int Low, int High) {
    return uint8_t(std::uniform_int_distribution<int>(Low, High)(random_));
}

// Builds the port and the start thread anew and hooks up the handlers before anything can open the
// port. Opening itself waits for the database to say that the interface is enabled.
void TZigBeeInterface::Begin() {
    Log("interface starting...");
    // The start thread gets its own data access and keeps working on it by reference, so
    // startData_ has to be made before starts_ and outlive it.
    startData_ = options_.StartData ? options_.StartData() : std::make_unique<TZigBeeDataAccess>();
    starts_ = std::make_unique<TStoreThread>(LogPrefix() + " start", *startData_, Clock());
    FSerialPort = std::make_unique<TDualPort>(Loop(), options_.Port);
    FSerialPort->OnData = [this] { DataArrived(); };
    FSerialPort->OnLost = [this](const std::string& cause) { PortLost(cause); };
    FSerialPort->OnRefused = [this](const std::string& why) { ApplianceRefused(why); };
    FSerialPortAlarm = false;
    FPortConfigurationTimeout = Tick() + PortCheckMs;
    // Catches its own errors because Refresh may run it later, when the try block around the call
    // below is long gone.
    auto start = [this] {
        try {
            Tracker().ResetDeviceStatuses(TechnologyNidoraZB);
        } catch (const std::exception& e) {
            ReportPassError(PassErrorText(e.what()));
        }
    };
    try {
        Directory().Refresh(start);
    } catch (const std::exception& e) {
        // No serial table yet (the database server is not up): track from what there is.
        ReportPassError(PassErrorText(e.what()));
    }
    secondTimer_ = Loop().addTimer(OneSecondMs, [this] { EverySecond(); });
    // The first round runs at once, so the enabled question is asked without waiting a second.
    EverySecond();
}

// Takes down what Begin built, in reverse dependence: timers first so that no tick finds a
// half-closed port, then the port, then the thread.
void TZigBeeInterface::End() {
    for (TimerId* t : {&secondTimer_, &frameTimer_})
        if (*t) {
            Loop().stopTimer(*t);
            *t = 0;
        }
    ClosePort();
    FSerialPort.reset();
    // The thread is stopped and destroyed before its data access, which it still uses until then.
    if (starts_) starts_->Stop();
    starts_.reset();
    startData_.reset();
}

// ---- the periodic duties ------------------------------------------------------------------------

void TZigBeeInterface::EverySecond() {
    // One tick of the interface. The enabled question is asked at its own interval and not while
    // an earlier one is unanswered, so a slow database does not pile up questions.
    const int64_t now = Tick();
    if (now >= nextEnabledCheck_ && !askingEnabled_) {
        nextEnabledCheck_ = now + EnabledCheckMs;
        CheckEnabled();
    }
    // Until the first answer arrives enabled_ equals neither true nor false, so the port is not
    // opened and the watchdog is left as it is.
    if (enabled_ == true) {
        const TPortState state = portState_.load();
        if (state == TPortState::Running) {
            // The watchdog is kicked from here only while the port is running; a port that is
            // closed or being configured gets no kick from this timer.
            KickWatchdog();
            BroadcastDateTime();
            StoreCoordinatorParameters();
            if (now >= FPortConfigurationTimeout) {
                FPortConfigurationTimeout = now + PortCheckMs;
                CheckPortSetting();
            }
        } else if (state == TPortState::Closed && now >= setupRetryAt_) {
            // A failed set-up sets setupRetryAt_ into the future. This test is what spaces the
            // attempts, as the timer itself comes by each second.
            StartSetup();
        }
    } else if (enabled_ == false) {
        DisableWatchdog();
    }
    Tracker().CheckDeviceTimeouts();
}

void TZigBeeInterface::CheckEnabled() {
    // Set before the question goes out and cleared first thing in the answer, so that a failed
    // read is asked again at the next interval instead of blocking the question for good.
    askingEnabled_ = true;
    Calls().Ask<std::pair<bool, bool>>(
        "reading whether the interface is enabled",
        [](TInterfaceDataAccess& d) {
            const bool enabled = zbData(d).IsNidoraZBEnabled();
            // The join setting is read only for an enabled interface; a disabled one reports false
            // for both and saves a database call.
            return std::make_pair(enabled, enabled && zbData(d).GetNidoraZBJoinEnabled());
        },
        [this](TAnswer<std::pair<bool, bool>> answer) {
            askingEnabled_ = false;
            if (!answer) {
                Log("Could not read the interface's state: " + answer.Error);
                // After a failed read the last known state stays in force: a database outage does
                // not close a working port.
                return;
            }
            EnabledAnswer(answer.Value->first, answer.Value->second);
        },
        true);
}

// Turns the polled pair into actions. Starting, stopping and logging happen only when the enabled
// state differs from the last one; the join part below is looked at with each answer.
void TZigBeeInterface::EnabledAnswer(bool Enabled, bool JoinEnabled) {
    if (enabled_ != Enabled) {
        enabled_ = Enabled;
        const std::string text =
            Enabled ? "ZigBee interface: interface started" : "ZigBee interface: the interface is disabled.";
        Log(text);
        EventLog(2, text);
        // A disabled interface only looks now and then whether it was switched on, so an idle
        // server without a coordinator sleeps.
        if (secondTimer_) Loop().setInterval(secondTimer_, Enabled ? OneSecondMs : HousekeepingIdleMs);
        if (!Enabled) {
            ClosePort();
            DisableWatchdog();
        } else if (portState_ == TPortState::Closed) {
            // Clears any delay left from an earlier failure, so switching the interface on takes
            // effect immediately.
            setupRetryAt_ = 0;
            StartSetup();
        }
    }
    // Join commands need a configured module. While set-up is under way they are skipped, and a
    // later answer sends them.
    if (!Enabled || portState_ != TPortState::Running) return;
    const int64_t now = Tick();
    // A nonzero FNextJoinBroadcast also records that joining was opened. While it stays enabled
    // the command is repeated every JoinBroadcastMs; once disabled, NJ 0 is sent a single time
    // because the field goes back to 0.
    if (JoinEnabled && now >= FNextJoinBroadcast) {
        FNextJoinBroadcast = now + JoinBroadcastMs;
        ExecuteATCommand("CB", {2}, nullptr);
        Log("Join enabled. CB2 sent.");
    } else if (!JoinEnabled && FNextJoinBroadcast != 0) {
        FNextJoinBroadcast = 0;
        ExecuteATCommand("NJ", {0}, nullptr);
        Log("Join disabled.");
    }
}

void TZigBeeInterface::CheckPortSetting() {
    // One question at a time; the flag is cleared in the answer whether it succeeded or not.
    if (askingPort_) return;
    askingPort_ = true;
    Calls().Ask<std::string>(
        "reading the port setting",
        [](TInterfaceDataAccess& d) { return ZigBeePortSetting(zbData(d).GetNidoraZBInterfaceComPort()); },
        [this](TAnswer<std::string> answer) {
            askingPort_ = false;
            // The port may have been closed while the question was on its way. Then there is
            // nothing to compare, and the next set-up reads the setting anyway.
            if (!answer || portState_ != TPortState::Running) return;
            // An unchanged setting, apart from upper and lower case, leaves the running port
            // alone.
            if (SameText(*answer.Value, FSerialPort->Port())) return;
            DisableWatchdog();
            ClosePort();
            // A new port gets a new chance to report: with the alarm cleared, its first failure is
            // written to the event log again.
            FSerialPortAlarm = false;
            StartSetup();
        },
        true);
}

// The date and time in UTC to every device of the maker, for their clocks.
void TZigBeeInterface::BroadcastDateTime() {
    const int64_t now = Tick();
    if (now < FKeepAliveTimeout) return;
    // The next time is counted from now and not from the missed due time, so a long closed port is
    // followed by one broadcast and not by a burst.
    FKeepAliveTimeout = now + DateTimeBroadcastMs;
    const time_t t = time(nullptr);
    struct tm utc{};
    gmtime_r(&t, &utc);
    // The C fields are moved to the ranges sent: tm_year counts from 1900, so 131 becomes 31;
    // tm_mon 0 for January becomes 1; tm_wday 0 for Sunday becomes 1. The first byte is a random
    // number from 1 to 255.
    const uint8_t payload[] = {RandomBetween(1, 255), nidorazb::DATE_TIME, uint8_t(utc.tm_year % 100),
                               uint8_t(utc.tm_mon + 1), uint8_t(utc.tm_mday), uint8_t(utc.tm_wday + 1),
                               uint8_t(utc.tm_hour), uint8_t(utc.tm_min), uint8_t(utc.tm_sec)};
    SendZigBeePacket(MakeZigBeePacket(ZigBeeBroadcastAddress, 0, 0, NidoraClusterID, NidoraProfileID, payload));
}

// The network's operating PAN ID and channel, stored when they changed.
void TZigBeeInterface::StoreCoordinatorParameters() {
    const int64_t now = Tick();
    // Zero means that no set-up has finished yet; SetupDone sets the first due time.
    if (FStoreCoordinatorParametersTimeout == 0 || now < FStoreCoordinatorParametersTimeout) return;
    FStoreCoordinatorParametersTimeout = now + CoordinatorParametersMs;
    const uint64_t generation = setupGeneration_;
    ExecuteATCommand("OI", {}, [this, generation](std::optional<std::vector<uint8_t>> r) {
        if (generation != setupGeneration_) return;
        // An answer is one status byte, 0 for success, and then the value. For OI that makes three
        // bytes: 00 12 34 is stored as "1234".
        if (r && r->size() == 3 && (*r)[0] == 0) {
            const std::string network16 = hex(std::span(*r).subspan(1));
            // settings_ holds the last value read or stored, so the database is written only when
            // the network really moved.
            if (network16 != settings_.Network16) {
                settings_.Network16 = network16;
                Calls().Store("storing the network's PAN ID",
                              [network16](TInterfaceDataAccess& d) { zbData(d).SetNidoraZBNetwork16(network16); });
            }
        }
        // The channel is asked from within the first answer, so the two commands go one after the
        // other; it is asked even when the PAN ID could not be read.
        ExecuteATCommand("CH", {}, [this, generation](std::optional<std::vector<uint8_t>> c) {
            // Status and channel make two bytes: 00 0F means channel 15.
            if (generation != setupGeneration_ || !c || c->size() != 2 || (*c)[0] != 0) return;
            const int32_t channel = (*c)[1];
            if (channel == settings_.Channel) return;
            settings_.Channel = channel;
            Calls().Store("storing the network's channel",
                          [channel](TInterfaceDataAccess& d) { zbData(d).SetNidoraZBChannel(channel); });
        });
    });
}

// ---- the set-up ------------------------------------------------------------------------------------

void TZigBeeInterface::StartSetup() {
    // Starting is allowed only from Closed. The timer, an enabled answer and a changed setting can
    // all call this, and the state keeps two set-ups from overlapping.
    if (portState_ != TPortState::Closed || !FSerialPort) return;
    portState_ = TPortState::Configuring;
    // Each set-up has its own number, which its callbacks carry with them. ClosePort raises the
    // number too, so an answer belonging to an abandoned set-up sees a mismatch and returns
    // without touching the new one.
    const uint64_t generation = ++setupGeneration_;
    Calls().Ask<TCoordinatorSettings>(
        "reading the coordinator's settings", [this](TInterfaceDataAccess& d) { return ReadSettings(zbData(d)); },
        [this, generation](TAnswer<TCoordinatorSettings> answer) {
            if (generation != setupGeneration_) return;
            if (!answer) {
                SetupFailed(answer.Error);
                return;
            }
            SettingsRead(*answer.Value);
        },
        true);
}

// On the store thread: the settings, with the port found first when there is none.
TZigBeeInterface::TCoordinatorSettings TZigBeeInterface::ReadSettings(TZigBeeDataAccess& Data) const {
    // Works on a local copy and returns it, since settings_ belongs to the loop; SettingsRead
    // takes it over there.
    TCoordinatorSettings s;
    s.ComPort = ZigBeePortSetting(Data.GetNidoraZBInterfaceComPort());
    if (s.ComPort.empty()) {
        Log("Attempting serial port auto-detect...");
        for (const DB_SerialPort& port : Data.EnumerateSerialPorts()) {
            Log("Trying " + port.ComName + " (" + port.Description + ")...");
            // Only a port whose description contains these words, in either case, is accepted, and
            // the first such port wins.
            if (upper(port.Description).find("USB SERIAL PORT") == std::string::npos) continue;
            // The port found is stored, so the next set-up reads it as a setting and need not
            // search.
            Data.SetNidoraZBInterfaceComPort(port.ComName);
            EventLog(2, fmt::sprintf("ZigBee interface: port %s autodetected to be used with the interface",
                                     port.ComName));
            s.ComPort = port.ComName;
            break;
        }
        Log("Serial port enumeration finished");
    }
    s.InterfaceAddress = Data.GetNidoraZBInterfaceAddress();
    s.Network = Data.GetNidoraZBNetwork();
    s.Network16 = Data.GetNidoraZBNetwork16();
    s.Channel = Data.GetNidoraZBChannel();
    // 0 stands for "no channel chosen" and makes AddressRead offer the module the mask of all
    // channels. It also keeps the shift there within 0 to 15.
    if (s.Channel < LowestChannel || s.Channel > HighestChannel) s.Channel = 0;
    s.HACompatibility = Data.IsHAPCompatibilityEnabled();
    if (s.HACompatibility) s.HALinkKey = Data.HALinkKey();
    return s;
}

// Continues the set-up on the loop with the settings read. An empty port name means that the
// search failed too; nothing was opened, so the state simply returns to Closed and a retry is
// scheduled.
void TZigBeeInterface::SettingsRead(const TCoordinatorSettings& Settings) {
    settings_ = Settings;
    if (settings_.ComPort.empty()) {
        const std::string text = "ZigBee interface: no COM port detected to be used with the interface";
        Log(text);
        // The event log hears of the trouble once; the flag stays set until a set-up succeeds, the
        // port setting changes or the interface begins anew, while the ordinary log gets a line
        // per attempt.
        if (!FSerialPortAlarm) {
            EventLog(0, text);
            FSerialPortAlarm = true;
        }
        portState_ = TPortState::Closed;
        setupRetryAt_ = Tick() + SetupRetryMs;
        return;
    }
    FSerialPort->SetPort(settings_.ComPort);
    Log("opening " + settings_.ComPort);
    const uint64_t generation = setupGeneration_;
    FSerialPort->Open(true, [this, generation](const std::string& error) {
        if (generation != setupGeneration_) return;
        // Looked at before the error text, because a held discovery port has its own message and
        // its own limit on how often it is reported.
        if (const std::optional<TUdpPortGap>& held = FSerialPort->DiscoveryHeld()) {
            DiscoveryHeld(*held);
            return;
        }
        // The discovery port was not held this time, so the reporting period starts afresh and a
        // later hold is not counted with the earlier ones.
        discoveryHeldSaid_ = TOncePerPeriod(RefusalLogMs);
        if (!error.empty()) {
            SetupFailed(error);
            return;
        }
        PortOpened();
    });
}

// Begins the dialogue with the module. Only the two address queries are queued here; what follows
// depends on the address, so AddressRead queues the rest when the second answer is in.
void TZigBeeInterface::PortOpened() {
    reader_.Reset();
    lastHeardAt_ = Tick();
    setup_.clear();
    interfaceAddress_.clear();
    // Five bytes are expected: the status and four of the address. The halves are joined high part
    // first, so 00 11 22 33 from SH and 44 55 66 77 from SL give 0011223344556677.
    setup_.push_back({"SH", {}, 5, "Coult not obtain value \"SH\" from the interface",
                      [this](const std::vector<uint8_t>& a) { interfaceAddress_ = hex(std::span(a).subspan(1)); }, {}});
    setup_.push_back({"SL", {}, 5, "Coult not obtain value \"SL\" from the interface",
                      [this](const std::vector<uint8_t>& a) {
                          interfaceAddress_ += hex(std::span(a).subspan(1));
                          AddressRead();
                      },
                      {}});
    RunSetup();
}

// The steps after the module's address: programming as coordinator only for a module not seen before.
void TZigBeeInterface::AddressRead() {
    // Without a stored network a new one is made from 8 random bytes, written as 16 digits. It is
    // stored at once, so that a replacement module can later be given the same network.
    if (Trim(settings_.Network).empty()) {
        settings_.Network = hex(SecureRandomBytes(8));
        const std::string network = settings_.Network;
        Calls().Store("storing the new network", [network](TInterfaceDataAccess& d) { zbData(d).SetNidoraZBNetwork(network); });
        Log("Started new network: " + network);
    }
    // A module whose address differs from the stored one is taken for a new coordinator. The
    // stored address changes only after WR succeeds, so an interrupted programming is repeated at
    // the next set-up.
    reprogram_ = !SameText(interfaceAddress_, settings_.InterfaceAddress);
    // Builds a step that writes a value: a QueryLength of 0 tells RunSetup to expect the status
    // byte alone.
    auto set = [](std::string command, std::vector<uint8_t> parameter) {
        return TATStep{command, std::move(parameter), 0,
                       "Coult not set value \"" + command + "\" into the interface", {}, {}};
    };
    if (reprogram_) {
        Log("Nidora ZB Interface has changed. It will be re-programmed to replace the previous interface as a "
            "ZigBee coordinator.");
        auto network = hexBytes(Trim(settings_.Network), 8);
        if (!network) {
            // SetupFailed closes the port and empties setup_. Control then returns to RunSetup's
            // callback, where the Closed state stops the sequence.
            SetupFailed("the stored network \"" + settings_.Network + "\" is not 16 hexadecimal digits");
            return;
        }
        setup_.push_back(set("ID", *network));
        // With no PAN ID stored yet, the module is given 0000.
        const std::string n16 = Trim(settings_.Network16).empty() ? "0000" : Trim(settings_.Network16);
        auto network16 = hexBytes(n16, 2);
        if (!network16) {
            SetupFailed("the stored PAN ID \"" + settings_.Network16 + "\" is not 4 hexadecimal digits");
            return;
        }
        setup_.push_back(set("II", *network16));
        // A known channel sets a single bit, counted from channel 11: channel 15 gives 1 << 4 =
        // 0x0010, sent as 00 10.
        const uint16_t mask = settings_.Channel == 0 ? AllChannelsMask : uint16_t(1u << (settings_.Channel - LowestChannel));
        TATStep sc = set("SC", {uint8_t(mask >> 8), uint8_t(mask)});
        // Some modules take no channel beyond 25: the mask of all channels is tried once without 26.
        if (mask == AllChannelsMask)
            sc.Retry = [this, set] {
                // The replacement goes to the front, so it runs before the steps already queued.
                // It has no Retry of its own, so a second refusal ends the set-up.
                setup_.push_front(set("SC", {uint8_t(FallbackChannelsMask >> 8), uint8_t(FallbackChannelsMask)}));
                return true;
            };
        setup_.push_back(std::move(sc));
        setup_.push_back(set("ZS", {0}));
    }
    // From here on the steps are sent to a known module as well, so its settings match the current
    // configuration after each set-up.
    setup_.push_back(set("NJ", {0}));
    setup_.push_back(set("AO", {3}));
    // Two-byte parameters go high byte first: 03 E8 is 1000, and 00 0A on the next line is 10.
    setup_.push_back(set("SP", {0x03, 0xE8}));
    setup_.push_back(set("SN", {0x00, 0x0A}));
    setup_.push_back(set("AR", {0xFF}));
    if (settings_.HACompatibility) {
        setup_.push_back(set("ZS", {2}));
        auto key = hexBytes(Trim(settings_.HALinkKey), 16);
        if (!key) {
            SetupFailed("[Nidora ZB Interface] HALinkKey is not 32 hexadecimal digits");
            return;
        }
        setup_.push_back(set("KY", *key));
        setup_.push_back(set("EE", {1}));
    } else {
        // Written out explicitly, so a module that was configured for compatibility earlier is set
        // back.
        setup_.push_back(set("EE", {0}));
        setup_.push_back(set("ZS", {0}));
    }
    // WR has to be the last step, because it saves what the steps before it have set.
    TATStep write = set("WR", {});
    write.Failure = "Coult not execute command \"WR\" in the interface";
    // The module's address is stored only once its new settings are in its flash: a module that
    // lost them before would otherwise never be programmed again.
    write.Then = [this](const std::vector<uint8_t>&) {
        // A module that kept its address has nothing new to store.
        if (!reprogram_) return;
        // The store call may run later on another thread, so it gets its own copy instead of
        // reading the member.
        const std::string address = interfaceAddress_;
        settings_.InterfaceAddress = address;
        Calls().Store("storing the coordinator's address",
                      [address](TInterfaceDataAccess& d) { zbData(d).SetNidoraZBInterfaceAddress(address); });
        Log("The Nidora ZB interface has been re-programmed successfully.");
    };
    setup_.push_back(std::move(write));
}

// Sends the queued steps one at a time: each good answer calls this again for the next, and an
// empty queue means the set-up is complete.
void TZigBeeInterface::RunSetup() {
    // A step's own action may have failed the set-up and closed the port; this check then ends the
    // chain.
    if (portState_ != TPortState::Configuring) return;
    if (setup_.empty()) {
        SetupDone();
        return;
    }
    // The step leaves the queue before it is sent, so its Then and Retry can add steps at either
    // end without disturbing it.
    TATStep step = std::move(setup_.front());
    setup_.pop_front();
    char command[3] = {step.Command[0], step.Command[1], 0};
    // Copied out first, because the callback below moves the whole step away and the order in
    // which arguments are evaluated is not fixed.
    std::vector<uint8_t> parameter = step.Parameter;
    const uint64_t generation = setupGeneration_;
    ExecuteATCommand(command, std::move(parameter),
                     [this, generation, step = std::move(step)](std::optional<std::vector<uint8_t>> answer) {
                         if (generation != setupGeneration_) return;
                         const size_t expected = step.QueryLength ? step.QueryLength : 1;
                         // A time-out, a wrong length and a nonzero status all count as failure. A
                         // query with status 0 but too few bytes is refused here, so Then can rely
                         // on the length.
                         if (answer && answer->size() == expected && (*answer)[0] == 0) {
                             if (step.Then) step.Then(*answer);
                             RunSetup();
                             return;
                         }
                         if (step.Retry && step.Retry()) {
                             RunSetup();
                             return;
                         }
                         SetupFailed(step.Failure);
                     });
}

// The line is made before the port closes: the message may be the port's own.
void TZigBeeInterface::SetupFailed(const std::string& Message) {
    const std::string text = fmt::sprintf("ZigBee interface: port %s could not be opened: %s",
                                          FSerialPort ? FSerialPort->Port() : std::string(), Message);
    ClosePort();
    // Closed together with this time makes EverySecond try again after SetupRetryMs.
    setupRetryAt_ = Tick() + SetupRetryMs;
    Log(text);
    if (!FSerialPortAlarm) {
        EventLog(0, text);
        FSerialPortAlarm = true;
    }
}

void TZigBeeInterface::SetupDone() {
    // The network's parameters are first read back five seconds from now, then every
    // CoordinatorParametersMs.
    FStoreCoordinatorParametersTimeout = Tick() + 5000;
    const std::string text = fmt::sprintf("ZigBee interface: using interface attached to %s", FSerialPort->Port());
    EventLog(2, text);
    Log(text);
    // With the port working, the next failure is news again and goes to the event log.
    FSerialPortAlarm = false;
    portState_ = TPortState::Running;
    KickWatchdog();
}

// Brings the port and all that hangs on it back to the initial state; it may be called when
// already closed. The time of the next attempt is left to the caller.
void TZigBeeInterface::ClosePort() {
    // Raised before anything else, so callbacks that fire during or after the close recognise that
    // they are stale.
    ++setupGeneration_;
    if (FSerialPort) FSerialPort->Close();
    reader_.Reset();
    setup_.clear();
    // Waiting commands are dropped without calling their Done. Whatever they would have reset,
    // such as probing_, has to be reset here.
    for (TPendingAT& p : pending_)
        if (p.Timer) Loop().stopTimer(p.Timer);
    pending_.clear();
    for (TimerId* t : {&frameTimer_, &coordinatorTimer_})
        if (*t) {
            Loop().stopTimer(*t);
            *t = 0;
        }
    // The next port's module is judged afresh.
    awaiting_.clear();
    // The probe's answer is discarded with the other commands, so a flag left set would keep
    // CheckCoordinator from working on the next port.
    probing_ = false;
    silent_ = false;
    portState_ = TPortState::Closed;
}

// Only a fault of the port itself closes it; the set-up is tried again at the next second.
void TZigBeeInterface::PortLost(const std::string& Cause) {
    // A fault during set-up counts as a failed attempt, with its alarm and full delay. A port that
    // was running is instead tried again almost at once.
    if (portState_ == TPortState::Configuring) {
        SetupFailed(Cause);
        return;
    }
    const std::string text = fmt::sprintf("ZigBee interface: port %s closed: %s", FSerialPort->Port(), Cause);
    ClosePort();
    Log(text);
    setupRetryAt_ = Tick();
}

// Whose the listener was goes to both logs, once a period: each set-up meets it again.
void TZigBeeInterface::ApplianceRefused(const std::string& Why) {
    const std::string port = FSerialPort ? FSerialPort->Port() : std::string();
    if (auto line = refusalLog_.Take(Tick(), fmt::sprintf("ZigBee interface: port %s: connection not used: %s", port, Why))) {
        Log(*line);
        EventLog(1, *line);
    }
}

// Any account may hold the discovery port on an interface's address: each set-up meets it, and
// whose it is goes to both logs once a period, named off the loop.
void TZigBeeInterface::DiscoveryHeld(const TUdpPortGap& Gap) {
    // Copied before the close and kept for the line below, which is written only when the holder's
    // name has been found.
    const std::string port = FSerialPort->Port();
    ClosePort();
    setupRetryAt_ = Tick() + SetupRetryMs;
    // A search for names is already under way, so no second one is started.
    if (HolderNames().Walking()) return;
    const std::optional<size_t> times = discoveryHeldSaid_.Due(Tick());
    if (!times) return;
    HolderNames().Name({Gap}, [this, port, times = *times](const std::string& holders) {
        std::string text =
            fmt::sprintf("ZigBee interface: port %s could not be opened: %s: the appliance search waits", port, holders);
        // times counts the occurrences this line stands for; a single one needs no count.
        if (times > 1) text += fmt::sprintf(" (%d times since the last report)", times);
        Log(text);
        EventLog(1, text);
    });
}

// ---- AT commands ------------------------------------------------------------------------------------

void TZigBeeInterface::ExecuteATCommand(const char (&Command)[3], std::vector<uint8_t> Parameter,
                                        std::function<void(std::optional<std::vector<uint8_t>>)> Done) {
    // Sends one AT command and calls Done exactly once with the answer, or with nothing on a
    // time-out or failed write, unless the port closes first.
    uint8_t id;
    // The frame ID is how an answer finds its command, so it must differ from those still waiting.
    // Zero is left out, since a module sends no response to frame ID 0. The loop ends as long as
    // fewer than 255 commands wait.
    do id = RandomBetween(1, 255);
    while (std::any_of(pending_.begin(), pending_.end(), [id](const TPendingAT& p) { return p.FrameID == id; }));
    // Without Done nobody waits: no entry is made, and ATResponse ignores the answer.
    if (!Done) {
        WriteFrame(XBeeATCommandFrame(id, Command, Parameter));
        return;
    }
    // The time-out runs from before the write, so no answer can come before it is counted.
    TPendingAT p;
    p.FrameID = id;
    p.Done = std::move(Done);
    p.Timer = Loop().addTimer(ATTimeoutMs, [this, id] {
        auto it = std::find_if(pending_.begin(), pending_.end(), [id](const TPendingAT& x) { return x.FrameID == id; });
        if (it == pending_.end()) return;
        Loop().stopTimer(it->Timer);
        // The callback is taken out and the entry erased before the call, because Done often sends
        // the next command and so changes pending_, which would make the iterator invalid.
        auto done = std::move(it->Done);
        pending_.erase(it);
        done(std::nullopt);
    });
    pending_.push_back(std::move(p));
    if (WriteFrame(XBeeATCommandFrame(id, Command, Parameter))) return;
    auto it = std::find_if(pending_.begin(), pending_.end(), [id](const TPendingAT& x) { return x.FrameID == id; });
    Loop().stopTimer(it->Timer);
    // The failure is posted and not reported directly, so Done does not run while the caller is
    // still inside this method. No longer in pending_, it escapes ClosePort's clearing and
    // therefore checks the generation itself.
    Loop().post([done = std::move(it->Done), generation = setupGeneration_, this] {
        if (generation == setupGeneration_) done(std::nullopt);
    });
    pending_.erase(it);
}

void TZigBeeInterface::ATResponse(std::span<const uint8_t> Data) {
    t_XBeeATResponseHeader h;
    // The first byte is the frame type, so the header is read from the second.
    wire::DecodeAt(Data.data() + 1, h);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const TPendingAT& x) { return x.FrameID == h.FrameID; });
    if (it == pending_.end()) return;  // an answer nobody waits for
    Loop().stopTimer(it->Timer);
    auto done = std::move(it->Done);
    pending_.erase(it);
    // Frame type, frame ID and two command letters are skipped, which leaves the status as the
    // first byte. 88 01 53 48 00 00 11 22 33 hands over 00 00 11 22 33, the five bytes the SH step
    // expects.
    done(std::vector<uint8_t>(Data.begin() + 4, Data.end()));
}

// True means that the port took the whole frame. False covers a missing or inactive port as well
// as one that took less than all of it.
bool TZigBeeInterface::WriteFrame(const std::vector<uint8_t>& Frame) {
    if (!FSerialPort || !FSerialPort->Active()) return false;
    if (FSerialPort->WriteStr(Frame) == Frame.size()) return true;
    LogLimited(dropLog_, "frame to the coordinator dropped: the port takes no more");
    return false;
}

void TZigBeeInterface::LogLimited(TLogLimit& Limit, const std::string& Text) {
    if (auto line = Limit.Take(Tick(), Text)) Log(*line);
}

// ---- reading -------------------------------------------------------------------------------------------

void TZigBeeInterface::DataArrived() {
    uint8_t chunk[4096];
    const int64_t now = Tick();
    const uint64_t generation = setupGeneration_;
    // Handling a frame can close the port or begin a new set-up. The generation test then ends the
    // loop, so the old round does not go on reading.
    while (FSerialPort && FSerialPort->IsChar() && generation == setupGeneration_) {
        const size_t n = FSerialPort->BlockRead(chunk, sizeof chunk);
        reader_.Feed(std::span(chunk, n), now,
                     [this](TXBeeFrameReader::TEvent e, std::span<const uint8_t> d, uint8_t b) { ReaderEvent(e, d, b); });
    }
    ArmFrameTimer();
}

// A frame begun and not finished is dropped when its next byte is late.
void TZigBeeInterface::ArmFrameTimer() {
    if (frameTimer_) Loop().stopTimer(frameTimer_);
    frameTimer_ = 0;
    const auto deadline = reader_.Deadline();
    if (!deadline || !FSerialPort || !FSerialPort->Active()) {
        frameBegun_ = false;
        return;
    }
    // A deadline already passed would give zero or less; at least 1 ms keeps the timer valid.
    frameTimer_ = Loop().addTimer(std::max<int64_t>(1, *deadline - Tick()), [this] {
        Loop().stopTimer(frameTimer_);
        frameTimer_ = 0;
        reader_.Expire(Tick(), [this](TXBeeFrameReader::TEvent e, std::span<const uint8_t> d, uint8_t b) {
            ReaderEvent(e, d, b);
        });
        // Expire may leave the reader with a new deadline, so the timer is set again from its
        // present state.
        ArmFrameTimer();
    });
    frameBegun_ = true;
}

void TZigBeeInterface::ReaderEvent(TXBeeFrameReader::TEvent Event, std::span<const uint8_t> Data, uint8_t Byte) {
    using E = TXBeeFrameReader::TEvent;
    // What is left of bytes read before the port closed belongs to no frame.
    if (!FSerialPort || !FSerialPort->Active()) return;
    switch (Event) {
        case E::Frame:
            // Comes before the handling: any good frame proves that the module works, even one
            // whose content then cannot be handled.
            FrameHeard();
            try {
                HandleFrame(Data);
                ++framesHandled_;
            } catch (const std::exception& e) {
                // The packet is lost; the port stays open.
                ReportPassError(PassErrorText(e.what()));
            }
            return;
        case E::UnexpectedChar:
            ++unexpectedChars_;
            LogLimited(charLog_, "XBee: unexpected char");
            return;
        case E::UnexpectedLength:
        case E::BadChecksum:
        case E::BadLength:
        case E::Late:
            ++droppedFrames_;
            FrameError(XBeeReaderEventText(Event, Data, Byte));
            return;
    }
}

// A line noise or a hostile peer can send frame errors as fast as the port goes: a few lines a
// second say what came, the next one after them how many more.
void TZigBeeInterface::FrameError(const std::string& Text) { LogLimited(frameErrorLog_, Text); }

// Picks the handler by the frame type in the first byte, so Data must not be empty. An unknown
// type is logged as a frame error and dropped.
void TZigBeeInterface::HandleFrame(std::span<const uint8_t> Data) {
    switch (Data[0]) {
        case xbee::ATCommandResponse: ATResponse(Data); break;
        case xbee::ModemStatus: Log("Modem status: " + XBeeModemStatusText(Data[1])); break;
        case xbee::TransmitStatus: TransmitStatus(Data); break;
        case xbee::ExplicitRxIndicator: ExplicitReceived(*XBeeExplicitToPacket(Data)); break;
        case xbee::RouteRecordIndicator: RouteRecord(Data); break;
        default: FrameError(fmt::sprintf("unknown API: %02X", Data[0])); break;
    }
}

void TZigBeeInterface::RouteRecord(std::span<const uint8_t> Data) {
    t_XBeeRouteRecordHeader h;
    wire::DecodeAt(Data.data() + 1, h);
    TSourceRoute route;
    route.Destination64 = h.Source64;
    route.Destination16 = h.Source16;
    // The relays follow the header as two-byte addresses, high byte first, so hop i starts 2 * i
    // bytes after it.
    for (size_t i = 0; i < h.Count; ++i)
        route.Hops.push_back(wire::BE16::Get(Data.data() + 1 + wire::SizeOf<t_XBeeRouteRecordHeader> + 2 * i));
    route.Expiration = Tick() + SourceRouteLifeMs;
    // One route is kept per destination: a newer record replaces the older in place, and at the
    // limit the front entry makes room.
    for (TSourceRoute& r : FSourceRoutes)
        if (r.Destination64 == route.Destination64) {
            r = std::move(route);
            return;
        }
    if (FSourceRoutes.size() >= MaxTableEntries) FSourceRoutes.erase(FSourceRoutes.begin());
    FSourceRoutes.push_back(std::move(route));
}

// Updates an existing entry in place, so a 64-bit address occurs at most once and Address16Of can
// stop at the first match.
void TZigBeeInterface::RememberAddress16(const T802154Address& Address, uint16_t Address16) {
    for (TAddress16Entry& e : FAddress16Table)
        if (e.Address64 == Address) {
            e.Address16 = Address16;
            return;
        }
    // The table is bounded: the entry heard of longest ago makes room.
    if (FAddress16Table.size() >= MaxTableEntries) FAddress16Table.erase(FAddress16Table.begin());
    FAddress16Table.push_back({Address, Address16});
}

// Known tells a missing entry from a found one. A missing one yields the "unknown" address, which
// has the module look the device up itself.
uint16_t TZigBeeInterface::Address16Of(const T802154Address& Address, bool& Known) const {
    for (const TAddress16Entry& e : FAddress16Table)
        if (e.Address64 == Address) {
            Known = true;
            return e.Address16;
        }
    Known = false;
    return xbee::UnknownAddress16;
}

// Takes the packet by value because a missing 64-bit address may be filled in below, before
// clients and handlers see it.
void TZigBeeInterface::ExplicitReceived(TZigBeePacket P) {
    if (P.Address != xbee::UnknownAddress64) RememberAddress16(P.Address, P.Address16);
    const auto payload = *P.Payload();
    // Firmware requests end here: they are answered directly and reach neither the clients nor the
    // device handlers.
    if ((P.ProfileID == NidoraProfileID || P.ProfileID == FirmwareProfileOld) && P.ClusterID == FirmwareClusterID) {
        std::vector<uint8_t> answer;
        if (!Data().Firmware().ProcessFirmwareRequest(Address802154ToStr(P.Address), {payload.begin(), payload.end()}, answer)) return;
        if (answer.size() > ZigBeePayloadCapacity) {
            Log(fmt::sprintf("firmware answer of %d bytes to %s does not fit a packet; dropped", answer.size(),
                             Address802154ToStr(P.Address)));
            return;
        }
        // The answer goes back to the sender under the cluster and profile of the request, so
        // devices on either profile recognise it.
        t_XBeeExplicitTxHeader h;
        h.Destination64 = P.Address;
        bool known = false;
        h.Destination16 = Address16Of(P.Address, known);
        h.SourceEndpoint = 1;
        h.DestinationEndpoint = 1;
        h.ClusterID = P.ClusterID;
        h.ProfileID = P.ProfileID;
        h.Options = TransmitOptionsFirmwareAnswer;
        WriteFrame(*XBeeExplicitFrameBytes(h, answer));
        return;
    }
    if (P.Address == xbee::UnknownAddress64) {
        Log(fmt::sprintf("Received from address 0xffffffffffffffff, address16 = 0x%04X", P.Address16));
        // The reverse lookup works only for devices heard before with both addresses. Without a
        // match the packet goes on under the unknown address.
        auto it = std::find_if(FAddress16Table.begin(), FAddress16Table.end(),
                               [&](const TAddress16Entry& e) { return e.Address16 == P.Address16; });
        if (it != FAddress16Table.end()) {
            P.Address = it->Address64;
            Log("Resolved address to " + Address802154ToStr(P.Address));
        } else {
            Log("Could not resolve to 64-bit address");
        }
    }
    // The clients first: they wait for their answers, the handlers' stores do not.
    NotifyZigBeePacket(P);
    // A device or endpoint just added is not in the rows yet: its packets wait (in order, with
    // those behind them) until the directory has loaded.
    bool wait = !held_.empty();
    // When packets are already waiting this one joins them, even if its own device is known,
    // because overtaking would break the order.
    if (!wait) {
        try {
            // An unknown target is worth waiting for only while the directory is out of date; if
            // it is current, the device is simply not there and the packet is handled at once.
            wait = !KnownTarget(P) && !Directory().Current();
        } catch (const std::exception&) {
            // No serial table to tell (the database server is not up): the rows there are will do.
        }
    }
    if (wait)
        HoldForDirectory(P);
    else
        Dispatch(P);
}

// The device of the packet and the endpoint it is about: its source endpoint, or for a maker
// device's alarm the endpoint the alarm names; a device object's packet names none.
bool TZigBeeInterface::KnownTarget(const TZigBeePacket& P) {
    DB_Device device;
    DB_Endpoint endpoint;
    if (P.ProfileID == NidoraProfileID && P.ClusterID == NidoraClusterID) {
        if (!Directory().FindNidoraZBDevice(P.Address, device)) return false;
        int number = P.SourceEndpoint;
        // In an alarm the second payload byte is the command and the fourth names the endpoint,
        // hence the length test of 4. An alarm with 2 in the fourth byte is about endpoint 2,
        // whatever endpoint sent it.
        if (P.PayloadLen >= 4 && P.RawPayload.Bytes[1] == nidorazb::ALARM) number = P.RawPayload.Bytes[3];
        return number == 0 || Directory().FindNidoraZBEndpoint(P.Address, number, endpoint);
    }
    // A device of the maker can also send under other profiles. Then being listed as such is
    // enough, and its endpoint is not checked.
    if (!Directory().FindZigBeeDevice(P.Address, device)) return Directory().FindNidoraZBDevice(P.Address, device);
    return P.ProfileID == ZDOProfileID || P.SourceEndpoint == 0 ||
           Directory().FindZigBeeEndpoint(P.Address, P.SourceEndpoint, endpoint);
}

void TZigBeeInterface::HoldForDirectory(const TZigBeePacket& P) {
    // At the limit the oldest waiting packet is given up, so memory stays bounded if the directory
    // takes long to load.
    if (held_.size() >= MaxHeldPackets) {
        held_.pop_front();
        Log("packet dropped: too many wait for the device directory");
    }
    held_.push_back(P);
    // One refresh serves all packets that arrive while it runs.
    if (refreshing_) return;
    refreshing_ = true;
    Directory().Refresh([this] {
        refreshing_ = false;
        std::deque<TZigBeePacket> waiting;
        // Emptied before the packets are handled: a non-empty held_ would make packets arriving
        // later wait again.
        waiting.swap(held_);
        for (const TZigBeePacket& p : waiting) Dispatch(p);
    });
}

// A packet the handlers cannot decode costs only itself: no alarm, the port stays open.
void TZigBeeInterface::Dispatch(const TZigBeePacket& P) {
    try {
        if (P.ProfileID == ZDOProfileID) {
            devices_.ProcessZDOCommand(P);
        } else if (P.ProfileID == NidoraProfileID && P.ClusterID == NidoraClusterID) {
            devices_.DumpNidoraPacket(0, P);
            // The device is marked as seen before its packet is processed, so a packet that fails
            // in processing still counts as a sign of life.
            Tracker().NidoraZBDeviceSeen(P.Address);
            devices_.ProcessNidoraPacket(P);
        } else {
            devices_.DumpZCLPacket(0, P);
            Tracker().ZigBeeDeviceSeen(P.Address);
            devices_.ProcessZCLCommand(P);
        }
    } catch (const std::exception& e) {
        devices_.DecodeFailed(P.Address, e.what());
    }
}

// ---- sending ---------------------------------------------------------------------------------------------

// A client packet that cannot go to a module which answers is answered at once, so its sender does
// not wait in vain for its device.
void TZigBeeInterface::ClientPacket(const TControlPacketWrapper& Packet) {
    // A wrapper that carries something other than a ZigBee packet is ignored.
    const auto p = Packet.Arm<TZigBeePacket>();
    if (!p) return;
    if (portState_ != TPortState::Running) {
        LogLimited(clientDropLog_, "packet dropped: the coordinator is not ready");
        NotifyCoordinator(zcsNotReady, *p);
        return;
    }
    if (silent_) {
        LogLimited(silentDropLog_, "packet dropped: the coordinator does not answer");
        NotifyCoordinator(zcsSilent, *p);
        return;
    }
    // Runs through 1 to 255 and back to 1: 254 gives 255, and 255 % 255 + 1 gives 1. Zero is
    // skipped because it would ask the module for no transmit status.
    lastFrameID_ = uint8_t(lastFrameID_ % 255 + 1);
    if (!SendZigBeePacket(*p, lastFrameID_)) return;
    if (awaiting_.size() >= MaxAwaitingStatus) awaiting_.pop_front();
    // Remembers how many frames had been heard at sending. CheckCoordinator compares this with the
    // current count to see whether the module has said anything since.
    awaiting_.push_back({lastFrameID_, Tick(), framesHeard_, *p});
    // A running timer or probe already leads to the next check, so a new one is started only when
    // neither exists.
    if (!coordinatorTimer_ && !probing_) CheckCoordinator();
}

// Common way out for client packets, the device handlers and this class. True means that the port
// took the frame, not that the device received it.
bool TZigBeeInterface::SendZigBeePacket(const TZigBeePacket& P, uint8_t FrameID) {
    if (portState_ != TPortState::Running) {
        LogLimited(clientDropLog_, "packet dropped: the coordinator is not ready");
        return false;
    }
    if (!P.Payload()) {
        Log(fmt::sprintf("packet with PayloadLen %d dropped", P.PayloadLen));
        return false;
    }
    if (P.ProfileID == NidoraProfileID && P.ClusterID == NidoraClusterID)
        devices_.DumpNidoraPacket(1, P);
    else if (P.ProfileID == HAProfileID)
        devices_.DumpZCLPacket(1, P);
    else
        Log(fmt::sprintf("[OUT] to %s; endpoint %d->%d; profile 0x%04X; cluster 0x%04X: %s", Address802154ToStr(P.Address),
                         P.SourceEndpoint, P.DestinationEndpoint, P.ProfileID, P.ClusterID, hex(*P.Payload())));
    // A broadcast keeps the unknown 16-bit address and is not looked up, as it has no single
    // device behind it.
    uint16_t address16 = xbee::UnknownAddress16;
    if (P.Address != ZigBeeBroadcastAddress) {
        bool known = false;
        address16 = Address16Of(P.Address, known);
        if (!known)
            Log("16-bit address for MAC " + Address802154ToStr(P.Address) +
                " is not cached. It will be discovered now.");
    }
    return WriteFrame(*XBeeExplicitFrame(P, address16, FrameID));
}

// ---- the coordinator's judgment ------------------------------------------------------------------

void TZigBeeInterface::FrameHeard() {
    ++framesHeard_;
    const int64_t now = Tick();
    if (silent_) {
        silent_ = false;
        // Uses the old lastHeardAt_ for the length of the silence, so it has to come before the
        // update below.
        Log(fmt::sprintf("ZigBee interface: the coordinator answers again after %d s", (now - lastHeardAt_) / 1000));
    }
    lastHeardAt_ = now;
}

void TZigBeeInterface::TransmitStatus(std::span<const uint8_t> Data) {
    t_XBeeTransmitStatus s;
    wire::DecodeAt(Data.data() + 1, s);
    auto it = std::find_if(awaiting_.begin(), awaiting_.end(), [&](const TAwaitingStatus& t) { return t.FrameID == s.FrameID; });
    // The entry goes whatever the delivery status says: even a failed delivery shows that the
    // module itself answers.
    if (it != awaiting_.end()) awaiting_.erase(it);
    // Every client packet has its status: a dead device that is sent to again and again must not
    // fill the log.
    if (s.DeliveryStatus != 0)
        LogLimited(deliveryLog_, fmt::sprintf("Failed delivery to 0x%04X. Status = %s", s.Destination16,
                                              XBeeDeliveryStatusText(s.DeliveryStatus)));
}

void TZigBeeInterface::NotifyCoordinator(TZigBeeCoordinatorState State, const TZigBeePacket& P) {
    TZigBeeCoordinatorNotice n;
    n.State = State;
    // Clamped so that the elapsed time fits the 32-bit field instead of wrapping.
    if (State == zcsSilent) n.SilentMs = uint32_t(std::clamp<int64_t>(Tick() - lastHeardAt_, 0, UINT32_MAX));
    n.Packet = P;
    NotifyZigBeeCoordinator(n);
}

// A transmit status may be late (a route discovery, retries), so a late one only has the module asked
// a local command, and only when nothing else was heard from the module since the packet went. While
// the module is silent it is asked again every SilentProbeMs; any frame from it ends the silence.
void TZigBeeInterface::CheckCoordinator() {
    // Can be called at any moment: it drops the old timer and works out from the present state
    // whether to probe now, later or not at all.
    if (coordinatorTimer_) Loop().stopTimer(coordinatorTimer_);
    coordinatorTimer_ = 0;
    // While a probe is out its callback calls this method again, so nothing needs to be planned
    // here.
    if (portState_ != TPortState::Running || probing_) return;
    std::optional<int64_t> due;
    if (silent_) {
        due = lastProbeAt_ + SilentProbeMs;
    } else {
        // The oldest packet sent since the module was last heard.
        for (const TAwaitingStatus& t : awaiting_)
            if (t.Heard == framesHeard_) {
                // Entries stand in sending order, so the first match is the oldest. If a packet
                // went out at count 10 and a frame then raised the count to 11, that packet no
                // longer gives cause for a probe.
                due = t.SentAt + TransmitStatusWaitMs;
                break;
            }
    }
    // No timer is left running when nothing is due; the next client packet starts the checks
    // again.
    if (!due) return;
    const int64_t now = Tick();
    if (now >= *due) {
        ProbeCoordinator();
        return;
    }
    coordinatorTimer_ = Loop().addTimer(*due - now, [this] { CheckCoordinator(); });
}

void TZigBeeInterface::ProbeCoordinator() {
    probing_ = true;
    lastProbeAt_ = Tick();
    const uint64_t heard = framesHeard_, generation = setupGeneration_;
    // Association Indication: a module that works answers it at once, whatever its network does.
    ExecuteATCommand("AI", {}, [this, heard, generation](std::optional<std::vector<uint8_t>> answer) {
        if (generation != setupGeneration_) return;
        probing_ = false;
        // Three things must hold for silence: no answer to the probe, no other frame since it was
        // sent, and silence not yet declared. An answer with an error status still counts as life.
        if (!answer && framesHeard_ == heard && !silent_) JudgeSilent();
        // Plans the next step after either outcome; while the module is silent this is what keeps
        // the probes repeating.
        CheckCoordinator();
    });
}

void TZigBeeInterface::JudgeSilent() {
    silent_ = true;
    Log(fmt::sprintf("ZigBee interface: the coordinator has not answered for %d s: client packets are answered "
                     "with a notice, not sent, until it does",
                     (Tick() - lastHeardAt_) / 1000));
    // What went to it since it was last heard went nowhere that anyone knows of: its senders hear so.
    for (const TAwaitingStatus& t : awaiting_)
        if (t.Heard == framesHeard_) NotifyCoordinator(zcsSilent, t.Packet);
    awaiting_.clear();
}

void TZigBeeInterface::RecoverDevice(const DB_Device& Device, int) {
    T802154Address address;
    // A stored address that cannot be parsed leaves nobody to ask, so nothing is sent.
    if (!StrTo802154Address(Device.Address, address)) return;
    if (Device.Technology == TechnologyNidoraZB) {
        Log("Recovering Nidora ZB device with address " + Device.Address + "...");
        // A harmless question is enough: the reply, if one comes, passes through Dispatch and
        // marks the device as seen.
        const uint8_t payload[] = {RandomBetween(1, 250), nidorazb::GET_VERSION};
        SendZigBeePacket(MakeZigBeePacket(address, 1, 1, NidoraClusterID, NidoraProfileID, payload));
        return;
    }
    Log("Recovering ZigBee device with address " + Device.Address + "...");
    const auto endpoints = Directory().GetCachedDeviceEndpoints(Device.DeviceID);
    // The first cached endpoint is asked. With none cached, or an address that is not a number,
    // endpoint 0 is used.
    const uint8_t endpoint = endpoints.empty() ? 0 : uint8_t(StrToInt64Def(endpoints.front().Address, 0));
    // A ZCL read request: frame control, a random sequence number, the command, then the
    // attribute's number low byte first, so 0x0004 goes as 04 00.
    const uint8_t payload[] = {ZCLFrameProfileWide, RandomBetween(1, 250), zcl::general::ReadAttributes,
                               uint8_t(BasicModelAttribute), uint8_t(BasicModelAttribute >> 8)};
    SendZigBeePacket(MakeZigBeePacket(address, 1, endpoint, zcl::cluster::Basic, HAProfileID, payload));
}

}  // namespace nc
