#pragma once
// Unit FTPCli: one FTP download or upload as one complete exchange (connect, log in, change to the
// file's folder, binary mode, one transfer in passive or active mode, no QUIT), and the object
// scripts reach it by (TFTP, NC.Network.FTP). Every routine answers True or False with an error
// text; none raises.
//
// Runs on the calling (script) thread and blocks it: every wait is a poll of the sockets with the
// FTP time-out as inactivity limit (a parameter, so tests need not wait 20 s). Memory stays bounded
// whatever the server sends: a reply line may hold FtpMaxReplyLine bytes, a reply FtpMaxReply, and
// files move in blocks. A download goes to a temporary file in the destination's folder (without a
// name until it is complete, so a host ended halfway leaves none), which replaces the destination
// only after the server's final positive reply and only when the whole file came.
//
// What the server may steer is held in: the passive data connection goes to the control
// connection's peer (the address in the PASV reply is not followed), the active-mode listener
// takes a connection only from that peer, and names and credentials holding CR, LF or NUL are
// refused before anything is sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/WLBSockets.h"
#include "objectmodel/ModelCore.h"

namespace nc {

// The connection time-out of the control connection and the inactivity limit of every wait (ms).
inline constexpr int FtpTimeout = 20000;
inline constexpr size_t FtpMaxReplyLine = 8192;
inline constexpr size_t FtpMaxReply = 65536;

// "host" or "host:port", both parts trimmed; an empty port is 21. "Invalid Port: " + the text when
// the port is no number, + the number when it lies outside 0 to 65535.
bool FtpParseHostPort(const std::string& Text, std::string& Host, uint16_t& Port, std::string& Error);

// A reply's code: the number in the line's first three characters (trimmed), 0 when there is none.
int FtpReplyCode(std::string_view Line);
// True for the line that ends a reply: its fourth character is a blank.
bool FtpIsLastReplyLine(std::string_view Line);
// The port of a PASV reply: the text between the first "(" and the next ")" split at "," into six
// numbers of 0 to 255; DataHost the first four joined with ".", DataPort the fifth × 256 + the sixth.
bool FtpParsePassiveReply(std::string_view Reply, std::string& DataHost, uint16_t& DataPort);

// Reads one reply (one or more lines ending in CR LF, up to the line FtpIsLastReplyLine takes):
// Reply is its text without the final CR LF. False when the server sent nothing for TimeoutMs, closed
// or broke the connection, or sent too much; Reply is then "No reply received from FTP server while
// issuing command "<CommandName>"" or "Connection reset by the FTP server while issuing command
// "<CommandName>"".
bool FtpReadReply(TCustomTCPSocket& Socket, const std::string& CommandName, int& Code, std::string& Reply,
                  int TimeoutMs = FtpTimeout);

// Each sends its command and reads the reply; success when the code lies in the command's range
// (USER 200-399; PASS, CWD, TYPE 200-299; RETR, STOR 100-199), else Error is the reply.
bool FtpSendUser(TCustomTCPSocket& Socket, const std::string& UserName, std::string& Error, int TimeoutMs = FtpTimeout);
bool FtpSendPass(TCustomTCPSocket& Socket, const std::string& Password, std::string& Error, int TimeoutMs = FtpTimeout);
bool FtpSendCwd(TCustomTCPSocket& Socket, const std::string& Directory, std::string& Error, int TimeoutMs = FtpTimeout);
bool FtpSendType(TCustomTCPSocket& Socket, const std::string& Type, std::string& Error, int TimeoutMs = FtpTimeout);
bool FtpSendRetr(TCustomTCPSocket& Socket, const std::string& FileName, std::string& Error, int TimeoutMs = FtpTimeout);
bool FtpSendStor(TCustomTCPSocket& Socket, const std::string& FileName, std::string& Error, int TimeoutMs = FtpTimeout);

// Sends PASV (200-299). DataHost is the control connection's peer; DataPort the reply's port.
bool FtpEnterPassive(TCustomTCPSocket& Socket, std::string& DataHost, uint16_t& DataPort, std::string& Error,
                     int TimeoutMs = FtpTimeout);
// Active mode: opens Listener on the control connection's local address at a port the system
// chooses and sends PORT with them (200-299).
bool FtpSendPort(TCustomTCPSocket& Socket, std::unique_ptr<TTCPServerSocket>& Listener, std::string& Error,
                 int TimeoutMs = FtpTimeout);

// Where received bytes go and where sent bytes come from, a block at a time; false ends the
// transfer with the sink's or source's error text.
class TFtpDataSink {
public:
    virtual ~TFtpDataSink() = default;
    virtual bool Write(const char* Data, size_t Size, std::string& Error) = 0;
    // The server's reply that opened the transfer (it may name the file's size).
    virtual void Opened(std::string_view /*Reply*/) {}
};
class TFtpDataSource {
public:
    virtual ~TFtpDataSource() = default;
    // Size 0 at the end.
    virtual bool Read(char* Data, size_t Capacity, size_t& Size, std::string& Error) = 0;
};

// Connect a data socket to DataHost:DataPort, send Command on the control connection, read its
// reply (100-299) and receive until the data connection closes.
bool FtpReceivePassive(TCustomTCPSocket& Socket, const std::string& DataHost, uint16_t DataPort,
                       const std::string& Command, TFtpDataSink& Sink, std::string& Error, int TimeoutMs = FtpTimeout);
// Wait for the server's data connection on Listener (a reply of 300 or more on the control
// connection meanwhile ends the wait with that reply) and receive until it closes.
bool FtpReceiveActive(TCustomTCPSocket& Socket, TTCPServerSocket& Listener, TFtpDataSink& Sink, std::string& Error,
                      int TimeoutMs = FtpTimeout);
// Connect a data socket to DataHost:DataPort (the command was sent already), read the reply
// (100-299) and send everything Source gives.
bool FtpSendPassive(TCustomTCPSocket& Socket, const std::string& DataHost, uint16_t DataPort, TFtpDataSource& Source,
                    std::string& Error, int TimeoutMs = FtpTimeout);
// Wait for the server's data connection on Listener and send everything Source gives.
bool FtpSendActive(TCustomTCPSocket& Socket, TTCPServerSocket& Listener, TFtpDataSource& Source, std::string& Error,
                   int TimeoutMs = FtpTimeout);

// The folder part of a remote path, "/" as separator, with its final "/" ("a\b/c.txt": "a/b/");
// empty for a bare file name.
std::string FtpRemoteDir(const std::string& Path);
// The part after the last "/" or "\".
std::string FtpRemoteFileName(const std::string& Path);

// One complete download of RemoteFile into LocalFile, or upload of LocalFile to RemoteFile.
// Passive tries PASV first and falls back to active mode when the server refuses it. A download
// that brings fewer bytes than the server gives as the file's size (SIZE, or the count in the reply
// that opens the transfer) fails with "Incomplete transfer: <received> of <size> bytes received";
// one that brings more stops reading at the block that goes past the size and fails with
// "Transfer stopped: more data than announced (<size> bytes)". Either way the old file stays.
bool FtpGetFile(const std::string& Host, const std::string& UserName, const std::string& Password,
                const std::string& RemoteFile, const std::string& LocalFile, bool Passive, std::string& Error,
                int TimeoutMs = FtpTimeout);
bool FtpPutFile(const std::string& Host, const std::string& UserName, const std::string& Password,
                const std::string& RemoteFile, const std::string& LocalFile, bool Passive, std::string& Error,
                int TimeoutMs = FtpTimeout);

// NC.Network.FTP: the result of each transfer, and the text of the last one that failed (a later
// success leaves it).
class TFTP final : public TModelObject<IFTP> {
public:
    explicit TFTP(TModelCorePtr core, int timeoutMs = FtpTimeout) : TModelObject(std::move(core)), timeoutMs_(timeoutMs) {}
    bool GetFile(const WideString& Host, const WideString& UserName, const WideString& Password,
                 const WideString& SourceFileName, const WideString& DestinationFileName, bool TryPassiveMode) override;
    bool PutFile(const WideString& Host, const WideString& UserName, const WideString& Password,
                 const WideString& SourceFileName, const WideString& DestinationFileName, bool TryPassiveMode) override;
    WideString Get_ErrorMessage() override { return FErrorMessage; }

private:
    // Runs one transfer; a failure (also one that raises) leaves its text in FErrorMessage.
    bool transfer(const std::function<bool(std::string& error)>& run);

    WideString FErrorMessage;
    int timeoutMs_;
};

}  // namespace nc
