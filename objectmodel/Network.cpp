/*
 * Gives scripts web requests, TCP connections and mail, and offers the mail part as plain
 * functions too. An HTTP call makes its client, uses it once and drops it, while a TTCPSocket
 * holds its connection between calls. TEmail only converts its texts and passes them to the plain
 * functions, so a mail gets the same field cleaning and proxy from either side. Text from outside
 * passes through bytesText or bodyText on its way to the script. TEmail turns exceptions into OLE
 * errors itself; the HTTP and TCP methods let them pass.
 */
#include "objectmodel/Network.h"

#include <fmt/printf.h>

#include <algorithm>

#include "foundation/HTTPClient.h"
#include "foundation/Setup.h"
#include "model/EmailServiceWS_ClientProxy.h"
#include "model/DBServerProcs.h"
#include "model/generated/ServiceClients.h"
#include "objectmodel/FTPCli.h"
#include "platform/Codepage.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace nc {

namespace {

// What the relay is given for an address field or the subject: one line, addresses joined by ",".
std::string mailField(std::string text, bool address) {
    // Characters are swapped one for one, so CR LF leaves two blanks, and "ann;bob" becomes
    // "ann,bob" in an address field but stays as it is in a subject.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
        else if (address && c == ';') c = ',';
    }
    return text;
}

// Made anew for each mail, so a changed proxy setting counts from the next mail on.
std::unique_ptr<TwitterService_ClientProxy> relayClient(INCDataService& DBServer) {
    auto relay = std::make_unique<TwitterService_ClientProxy>();
    ApplyProxySettings(*relay, DBServer.SetupGetNetwork().ProxySettings);
    return relay;
}

// The string is made at its final length first, which works because each byte gives exactly one
// character. Its contents are undefined until AnsiBytesToUtf16 has filled them.
WideString bytesText(std::string_view bytes) {
    char16_t* data;
    WideString text = WideString::Uninitialized(bytes.size(), data);
    if (data) AnsiBytesToUtf16(bytes, data);
    return text;
}

// UTF-8 has to be tested first, since the single-byte reading takes any input: the bytes C3 A9
// would come out as two characters instead of "é". A lone E9 is not valid UTF-8 and becomes "é" by
// the second way.
WideString bodyText(const std::string& body) { return IsValidUtf8(body) ? WideString::FromUtf8(body) : bytesText(body); }

}  // namespace

void SendRelayMail(INCDataService& DBServer, const TRelayMail& Mail) {
    relayClient(DBServer)->SendEMail(mailField(Mail.To, true), mailField(Mail.CC, true), mailField(Mail.BCC, true),
                                     mailField(Mail.Subject, false), Mail.Message);
}

// The relay client comes first, so failing network settings raise before the camera is asked. An
// exception from the camera call is not caught here and means no mail at all, unlike a False
// result. In the name's format "nn" is the minutes, "mm" being the month.
bool SendRelayMailWithSnapshot(INCDataService& DBServer, INCControlService& ControlServer, const TRelayMail& Mail,
                               int32_t EndpointID, TDateTime LocalTime) {
    std::unique_ptr<TwitterService_ClientProxy> relay = relayClient(DBServer);
    std::vector<uint8_t> snapshot;
    std::string ignored;
    const bool picture = ControlServer.GetVideoSnapshot(EndpointID, snapshot, ignored);
    if (picture)
        relay->SendEMailWithSnapshot(mailField(Mail.To, true), mailField(Mail.CC, true), mailField(Mail.BCC, true),
                                     mailField(Mail.Subject, false), Mail.Message, snapshot,
                                     FormatDateTime("yyyymmddhhnnss", LocalTime) + ".jpg");
    else
        relay->SendEMail(mailField(Mail.To, true), mailField(Mail.CC, true), mailField(Mail.BCC, true),
                         mailField(Mail.Subject, false), Mail.Message);
    return picture;
}

// THTTP

// A client whose requests fail when the peer drips (the scripts' low-speed limit).
static void limitLowSpeed(THTTPClient& client) {
    // Writes both limits straight into the client's fields, so it has to run before the request.
    ReadScriptLowSpeedLimit(client.LowSpeedBytesPerSecond, client.LowSpeedSeconds);
}

// A script names its own peer, and scripts are administrators': whoever listens there is asked.
WideString THTTP::Get(const WideString& URL) {
    THTTPClient client(TListeners::Anyone());
    limitLowSpeed(client);
    return bodyText(client.Get(URL.ToUtf8()));
}

WideString THTTP::Post(const WideString& URL, const WideString& Data) {
    THTTPClient client(TListeners::Anyone());
    limitLowSpeed(client);
    return bodyText(client.Post(URL.ToUtf8(), Data.ToUtf8()));
}

// TTCPSocket

TTCPSocket::TTCPSocket(TModelCorePtr core, const std::string& Host, int32_t Port) : TModelObject(std::move(core)) {
    // Tested before the cast below, which would otherwise wrap: 65616 would become port 80.
    if (Port < 1 || Port > 65535) throw Exception(fmt::sprintf("Error connecting to port %d on %s", Port, Host));
    FSocket.SetMultiThreaded(true);
    FSocket.SetRemoteIP(Host);
    FSocket.SetRemotePort(uint16_t(Port));
    FSocket.Connect();
}

WideString TTCPSocket::Read(int32_t Length) {
    // Memory grows with what arrives, not with what the script asked for.
    constexpr int32_t Block = 64 * 1024;
    std::string bytes;
    // Read(100000) asks for 65536 bytes, then for 34464. A block that comes back short means that
    // no more will come, and ends the loop with what there is.
    while (int32_t(bytes.size()) < Length) {
        int32_t want = std::min(Length - int32_t(bytes.size()), Block);
        size_t at = bytes.size();
        bytes.resize(at + size_t(want));
        // The buffer is grown for the whole block before the call and cut back to the received
        // count after it. A negative result counts as 0, so an error keeps the bytes read earlier.
        int got = FSocket.Recv(bytes.data() + at, want);
        bytes.resize(at + size_t(std::max(got, 0)));
        if (got < want) break;
    }
    return bytesText(bytes);
}

int32_t TTCPSocket::Write(const WideString& Buffer) {
    std::string bytes = Utf16ToAnsiBytes(Buffer.View());
    return bytes.empty() ? 0 : FSocket.Send(bytes.data(), int(bytes.size()), 0);
}

// The constructor connects, so a script gets a connected socket or an exception.
ComPtr<ITCPSocket> TTCP::CreateSocket(const WideString& Host, int32_t Port) {
    return ComPtr<ITCPSocket>(MakeCom<TTCPSocket>(CorePtr(), Host.ToUtf8(), Port).Get());
}

// TEmail

void TEmail::SendMessage(const WideString& To, const WideString& CC, const WideString& BCC, const WideString& Subject,
                         const WideString& Message) {
    try {
        SendRelayMail(Core().DBServer(),
                      {To.ToUtf8(), CC.ToUtf8(), BCC.ToUtf8(), Subject.ToUtf8(), Message.ToUtf8()});
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

void TEmail::SendMessageWithSnapshot(const WideString& To, const WideString& CC, const WideString& BCC,
                                     const WideString& Subject, const WideString& Message, int32_t EndpointID) {
    try {
        // The time comes from the core's clock, so a host that supplies its own clock also decides
        // the picture's name. The result is dropped: the script is not told when the mail went
        // without a picture.
        SendRelayMailWithSnapshot(Core().DBServer(), Core().ControlServer(),
                                  {To.ToUtf8(), CC.ToUtf8(), BCC.ToUtf8(), Subject.ToUtf8(), Message.ToUtf8()},
                                  EndpointID, UTCToLocalTime(Core().Clock().NowUTC()));
    } catch (const std::exception& e) {
        RaiseAsOleError(e);
    }
}

// TNetwork

ComPtr<IFTP> TNetwork::Get_FTP() { return ModelChild<TFTP>(FFTP, CorePtr()); }
ComPtr<IHTTP> TNetwork::Get_HTTP() { return ModelChild<THTTP>(FHTTP, CorePtr()); }
ComPtr<IEmail> TNetwork::Get_EMail() { return ModelChild<TEmail>(FEMail, CorePtr()); }
ComPtr<ITCP> TNetwork::Get_TCP() { return ModelChild<TTCP>(FTCP, CorePtr()); }

}  // namespace nc
