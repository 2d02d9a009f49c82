#pragma once
// The root's Network object and its tools: a one-call HTTP client (THTTP), TCP client sockets
// (TTCP, TTCPSocket), e-mail through the cloud mail relay (TEmail, and the same as plain routines
// for the macro host's steps) and the FTP client (FTPCli.h).
//
// Everything runs on the script's thread and blocks it: HTTP with the client's 30 s limits, the
// TCP socket's Read until its bytes came or the peer closed, Write until every byte left, a mail
// until the relay answered. Scripts see bytes of a TCP connection as text, one character a byte
// (Windows-1252), so that every byte value reads and writes back unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/WLBSockets.h"
#include "objectmodel/ModelCore.h"

namespace nc {

class INCDataService;
class INCControlService;

// A mail for the relay: addresses separated by "," or ";".
struct TRelayMail {
    std::string To, CC, BCC, Subject, Message;
};

// Sends the mail through the cloud mail relay ([Hosts] Tunnel, HTTPS, TLS verified) with the
// proxy of the network settings (DBServer.SetupGetNetwork): ";" in the address fields becomes ",",
// CR and LF in the subject and the address fields become blanks. Raises with the relay client's
// message when the settings or the relay fail.
void SendRelayMail(INCDataService& DBServer, const TRelayMail& Mail);
// The same with the camera endpoint's latest picture (ControlServer.GetVideoSnapshot) attached as
// LocalTime formatted "yyyymmddhhnnss" + ".jpg". Without a picture the mail goes without one, and
// the result is False; True when the picture went along.
bool SendRelayMailWithSnapshot(INCDataService& DBServer, INCControlService& ControlServer, const TRelayMail& Mail,
                               int32_t EndpointID, TDateTime LocalTime);

class THTTP final : public TModelObject<IHTTP> {
public:
    using TModelObject::TModelObject;
    // The body of a 2xx reply (a new client each call, no proxy, TLS verified), as UTF-8, or as
    // Windows-1252 when it is not valid UTF-8. Other statuses fail with the client's message.
    WideString Get(const WideString& URL) override;
    // Posts Data as UTF-8 without a content type (no body when it is empty); the reply as for Get.
    WideString Post(const WideString& URL, const WideString& Data) override;
};

class TTCPSocket final : public TModelObject<ITCPSocket> {
public:
    // Connects (15 s limit); raises "Cannot resolve host name %s" or "Error connecting to port %d
    // on %s" (also for a port outside 1 to 65535).
    TTCPSocket(TModelCorePtr core, const std::string& Host, int32_t Port);
    // Notices a close by the peer once the bytes it sent before have been read.
    bool Get_Connected() override { return FSocket.Active(); }
    void Disconnect() override { FSocket.Close(); }
    // Bytes waiting; -1 on a socket error or once closed.
    int32_t Get_ReceiveLength() override { return FSocket.ReceiveLength(); }
    // Waits for Length bytes or the peer's close; what came, as text. "" for Length <= 0.
    WideString Read(int32_t Length) override;
    // Every byte, however long it takes; the count sent.
    int32_t Write(const WideString& Buffer) override;

private:
    // The script names its peer, and scripts are administrators': whoever listens there is asked.
    TTCPClientSocket FSocket{nullptr, TListeners::Anyone()};
};

class TTCP final : public TModelObject<ITCP> {
public:
    using TModelObject::TModelObject;
    // A new connection on every call.
    ComPtr<ITCPSocket> CreateSocket(const WideString& Host, int32_t Port) override;
};

class TEmail final : public TModelObject<IEmail> {
public:
    using TModelObject::TModelObject;
    void SendMessage(const WideString& To, const WideString& CC, const WideString& BCC, const WideString& Subject,
                     const WideString& Message) override;
    // A camera without a picture only drops the attachment.
    void SendMessageWithSnapshot(const WideString& To, const WideString& CC, const WideString& BCC,
                                 const WideString& Subject, const WideString& Message, int32_t EndpointID) override;
};

// Each tool made on first read and kept.
class TNetwork final : public TModelObject<INetwork> {
public:
    using TModelObject::TModelObject;
    ComPtr<IFTP> Get_FTP() override;
    ComPtr<IHTTP> Get_HTTP() override;
    ComPtr<IEmail> Get_EMail() override;
    ComPtr<ITCP> Get_TCP() override;

private:
    ComPtr<IFTP> FFTP;
    ComPtr<IHTTP> FHTTP;
    ComPtr<IEmail> FEMail;
    ComPtr<ITCP> FTCP;
};

}  // namespace nc
