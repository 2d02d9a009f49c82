/*
 * Transfers single files to and from an FTP server, and wraps that in the TFTP object, which turns
 * failures into a False and a message. A transfer opens a session on the control connection, sets
 * up a data connection (passive, or active when passive is not wanted or not granted), copies
 * blocks through a sink or source, and then reads the final reply. Replies carry no mark of the
 * command they answer, so each must be read in its turn or later commands are judged by the wrong
 * one. A download is committed to its local name only after the final reply and the size check.
 */
#include "objectmodel/FTPCli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/Setup.h"
#include "platform/Codepage.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Takes the place of the command name in FtpReadReply's error texts wherever a reply is awaited
// without a command just sent through command(), the final reply of a transfer included.
constexpr const char* InitialConnection = "(Initial connection)";
// The most that one read, write or send handles, whatever the size of the file.
constexpr size_t BlockSize = 256 * 1024;

// The steady clock is not moved by changes of the system time, which would otherwise stretch or
// cut short a deadline.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline that has passed gives 0 and not a negative number; acceptData tests for exactly 0.
int msLeft(int64_t deadline) {
    int64_t left = deadline - nowMs();
    return left > 0 ? int(left) : 0;
}

// The length 3 is given because a view made from the literal alone would end before the NUL. A CR
// or LF inside an argument would end the command line early and make the rest a command of its
// own.
bool hasControlCharacters(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The address the socket is connected to, as dotted text; empty when it has none.
std::string peerAddress(TCustomTCPSocket& socket) {
    std::string ip;
    uint16_t port = 0;
    // The empty text counts as a failure in FtpEnterPassive.
    if (socket.Handle() < 0 || !PeerAddress(socket.Handle(), ip, port)) return {};
    return ip;
}

// The length is taken after the conversion, which can change the number of bytes. A partial send
// counts as a failure.
bool sendLine(TCustomTCPSocket& socket, const std::string& command, int timeoutMs) {
    std::string line = Utf8ToAnsi(command) + "\r\n";
    return socket.Send(line.data(), int(line.size()), timeoutMs) == int(line.size());
}

// Sends the command and reads its reply; success for a code in [low, high]. The password stays
// out of the texts of a missing reply.
bool command(TCustomTCPSocket& socket, const std::string& name, const std::string& argument, int low, int high,
             std::string& error, int timeoutMs, std::string* replyText = nullptr) {
    // Only the argument is checked, since the names passed in are literals of this file. Nothing
    // has been sent yet, so the control connection stays in step.
    if (hasControlCharacters(argument)) {
        error = "Invalid character in FTP command";
        return false;
    }
    const std::string text = name + " " + argument;
    sendLine(socket, text, timeoutMs);  // a failed send shows as the reply that does not come
    int code = 0;
    std::string reply;
    // error gets a text in both cases: the server's own words when the code is out of range, or
    // the text FtpReadReply composes when no reply came.
    if (!FtpReadReply(socket, name == "PASS" ? name : text, code, reply, timeoutMs) || code < low || code > high) {
        error = reply;
        return false;
    }
    if (replyText) *replyText = std::move(reply);
    return true;
}

// Reads a reply that must carry a code in [low, high]; error is the reply otherwise.
bool expectReply(TCustomTCPSocket& socket, const std::string& commandName, int low, int high, std::string& error,
                 int timeoutMs, std::string* replyText = nullptr) {
    int code = 0;
    std::string reply;
    if (!FtpReadReply(socket, commandName, code, reply, timeoutMs) || code < low || code > high) {
        error = reply;
        return false;
    }
    if (replyText) *replyText = std::move(reply);
    return true;
}

// The size a reply that opens a download gives ("150 Opening BINARY mode data connection for f
// (300000 bytes)."), when it gives one.
std::optional<uint64_t> announcedSize(std::string_view reply) {
    // Each opening bracket is tried in turn, so brackets in a file name do no harm. For "f(1) (300
    // bytes)" the first gives the digit 1 but no " bytes)" after it, and the second gives 300.
    for (size_t open = reply.find('('); open != std::string_view::npos; open = reply.find('(', open + 1)) {
        size_t end = open + 1;
        while (end < reply.size() && reply[end] >= '0' && reply[end] <= '9') ++end;
        uint64_t size = 0;
        auto [stop, ec] = std::from_chars(reply.data() + open + 1, reply.data() + end, size);
        // Refuses an empty run of digits and, through ec, a number too large for 64 bits.
        if (end > open + 1 && ec == std::errc() && stop == reply.data() + end &&
            SameText(reply.substr(end, 7), " bytes)"))
            return size;
    }
    return std::nullopt;
}

// The size SIZE gives for the file (213), when the server offers it: in binary mode, the bytes a
// download brings.
std::optional<uint64_t> remoteSize(TCustomTCPSocket& socket, const std::string& name, int timeoutMs) {
    std::string reply, ignored;
    // A refusal is no error of the transfer: the size is simply unknown. The reply has been read
    // either way, so the next command gets its own.
    if (!command(socket, "SIZE", name, 213, 213, ignored, timeoutMs, &reply)) return std::nullopt;
    // A complete reply has at least four characters, so substr(3) cannot throw. "213 300000" gives
    // 300000; a reply with other text after the code gives no size.
    const std::string digits = Trim(std::string_view(reply).substr(3));
    uint64_t size = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return size;
}

// A server that drips its replies or data fails at the scripts' low-speed limit instead of holding
// the connection for ever.
void limitLowSpeed(TCustomTCPSocket& socket) {
    int32_t bytesPerSecond = 0, seconds = 0;
    ReadScriptLowSpeedLimit(bytesPerSecond, seconds);
    socket.SetLowSpeedLimit(bytesPerSecond, seconds);
}

std::unique_ptr<TTCPClientSocket> connectData(const std::string& host, uint16_t port, std::string& error) {
    auto data = std::make_unique<TTCPClientSocket>(nullptr, TListeners::Anyone());
    data->SetMultiThreaded(true);
    limitLowSpeed(*data);
    // Whatever setting the address or connecting raises becomes the one text the caller reports.
    try {
        data->SetRemoteIP(host);
        data->SetRemotePort(port);
        data->Connect();
    } catch (const std::exception&) {
        error = "Cannot connect to the server. Passive connection failed";
        return nullptr;
    }
    return data;
}

// Receives until the data connection closes; a block's arrival renews the inactivity limit.
bool receiveAll(TCustomTCPSocket& data, TFtpDataSink& sink, std::string& error, int timeoutMs) {
    std::vector<char> block(BlockSize);
    // Bytes already in the socket's buffer arrived first and must be written first to keep the
    // file in order. They are consumed only after the write, because the view points into that
    // buffer.
    std::string_view ahead = data.Buffered();
    if (!ahead.empty()) {
        if (!sink.Write(ahead.data(), ahead.size(), error)) return false;
        data.Consume(ahead.size());
    }
    for (;;) {
        size_t received = 0;
        switch (data.ReceiveSome(block.data(), block.size(), timeoutMs, received)) {
            case TCustomTCPSocket::TFill::Data:
                if (!sink.Write(block.data(), received, error)) return false;
                break;
            case TCustomTCPSocket::TFill::Timeout:
                error = "Timeout receiving data from the server";
                return false;
            default:  // closed, or broken: the final reply tells whether the file came whole
                return true;
        }
    }
}

// Sends everything the source gives; each block must leave within the time-out.
bool sendAll(TCustomTCPSocket& data, TFtpDataSource& source, std::string& error, int timeoutMs) {
    std::vector<char> block(BlockSize);
    for (;;) {
        size_t size = 0;
        if (!source.Read(block.data(), block.size(), size, error)) return false;
        // A successful read of zero bytes is the end of the source. The caller then closes the
        // data connection.
        if (size == 0) return true;
        if (data.Send(block.data(), int(size), timeoutMs) != int(size)) {
            error = "Connection lost";
            return false;
        }
    }
}

// Waits for the server's data connection from the control connection's peer; connections from
// anywhere else are closed and the wait goes on. With watchControl, a reply of 300 or more on the
// control connection ends the wait (error is that reply); other replies are passed over.
std::unique_ptr<TTCPChildSocket> acceptData(TCustomTCPSocket& control, TTCPServerSocket& listener, bool watchControl,
                                            std::string& error, int timeoutMs) {
    // Taken once, before the wait, and compared with the remote address of every connection that
    // arrives.
    const std::string peer = peerAddress(control);
    std::unique_ptr<TTCPChildSocket> accepted;
    listener.SetOnClientConnected([&](TTCPServerSocket&, TTCPChildSocket* child, bool& keep) {
        // Once one connection is held, any further one is refused, even from the right peer.
        keep = !accepted && child->RemoteIP() == peer;
        if (!keep) return;
        // The server gives up the child before the unique_ptr takes it, so that it has one owner.
        child->ReleaseFromServer();
        accepted.reset(child);
    });
    // The callback refers to locals of this function, and the listener outlives the call. The
    // guard takes the callback off on every way out, including an exception.
    struct TForget {
        TTCPServerSocket& listener;
        ~TForget() { listener.SetOnClientConnected(nullptr); }
    } forget{listener};
    // One deadline covers the whole wait, so refused connections and passed-over replies do not
    // renew it. Reading a control reply has its own time-out.
    const int64_t deadline = nowMs() + timeoutMs;
    while (!accepted) {
        std::vector<TPollEntry> entries;
        for (TSocketHandle h : listener.Handles()) entries.push_back({h, false, false});
        bool controlReady = false;
        if (watchControl) {
            // The control connection must stay the last entry: its readiness is read from
            // entries.back() below.
            entries.push_back({control.Handle(), false, false});
            // Bytes already buffered would not make the socket readable again, so waiting on it
            // could miss a reply that is already here.
            controlReady = !control.Buffered().empty();
        }
        if (!controlReady) {
            int ready = WaitAny(entries, msLeft(deadline));
            // A wait that ends early with nothing ready goes round again while time is left.
            if (ready <= 0 && msLeft(deadline) == 0) {
                error = "Timeout waiting for server data connection";
                return nullptr;
            }
            controlReady = watchControl && entries.back().ready;
        }
        // The listener is served before the control reply is looked at. When a connection and a
        // reply arrive together, the connection ends the wait and the reply stays unread for the
        // caller.
        listener.SyncWork();
        if (accepted) break;
        if (controlReady) {
            int code = 0;
            std::string reply;
            // A reply such as 150 is read and passed over; 425 or 550 means that no data
            // connection will come, so waiting for the time-out is pointless.
            if (!FtpReadReply(control, InitialConnection, code, reply, timeoutMs) ||
                code >= 300) {
                error = reply;
                return nullptr;
            }
        }
    }
    accepted->SetMultiThreaded(true);
    limitLowSpeed(*accepted);
    return accepted;
}

// The control connection after greeting, log-in, folder change and binary mode; null with the
// error otherwise.
std::unique_ptr<TTCPClientSocket> openSession(const std::string& host, const std::string& userName,
                                              const std::string& password, const std::string& remoteFile,
                                              std::string& error, int timeoutMs) {
    // Checked before connecting, so a bad name costs no log-in. The passive RETR and STOR go out
    // through sendLine, which checks nothing, so for them this is the check of the file name.
    if (hasControlCharacters(userName) || hasControlCharacters(password) || hasControlCharacters(remoteFile)) {
        error = "Invalid character in FTP command";
        return nullptr;
    }
    auto control = std::make_unique<TTCPClientSocket>(nullptr, TListeners::Anyone());
    control->SetMultiThreaded(true);
    control->SetConnTimeout(timeoutMs);
    limitLowSpeed(*control);
    std::string address, ignored;
    uint16_t port = 0;
    try {
        // The throw leads a bad port into the same catch as a failed connection; the detailed text
        // is dropped in favour of the common one.
        if (!FtpParseHostPort(host, address, port, ignored)) throw Exception(ignored);
        control->SetRemoteIP(address);
        control->SetRemotePort(port);
        control->Connect();
    } catch (const std::exception&) {
        error = "Cannot connect to Host " + host;
        return nullptr;
    }
    // The greeting must be read before USER is sent, or it would be taken as the reply to USER.
    if (!expectReply(*control, InitialConnection, 200, 299, error, timeoutMs)) return nullptr;
    // Each step runs only when the one before it succeeded. Going to "/" first makes the folder
    // count from the root: "a/b/f.txt" leads to CWD "/" and then CWD "a/b/".
    if (!FtpSendUser(*control, userName, error, timeoutMs) || !FtpSendPass(*control, password, error, timeoutMs) ||
        !FtpSendCwd(*control, "/", error, timeoutMs))
        return nullptr;
    // "CWD " without a folder is no valid command: a bare file name lives in the root.
    std::string folder = FtpRemoteDir(remoteFile);
    if (!folder.empty() && !FtpSendCwd(*control, folder, error, timeoutMs)) return nullptr;
    // Binary mode keeps the bytes unchanged, and it must be set before SIZE is asked so that the
    // size matches the bytes received.
    if (!FtpSendType(*control, "I", error, timeoutMs)) return nullptr;
    return control;
}

// Counts what it writes, and keeps the size the server announced when the transfer opened. A
// server that sends more than it announced is not believed: nothing beyond the size is written, and
// reading stops with the block that goes past it.
class TFileSink final : public TFtpDataSink {
public:
    explicit TFileSink(TFileReplacement& file) : file_(file) {}
    bool Write(const char* data, size_t size, std::string& error) override {
        // Written as a subtraction so that no sum can overflow. It cannot go below zero, as a
        // block is accepted only if it fits: with 10 announced and 8 received, a block of 4 is
        // refused because 2 remain.
        if (expected_ && size > *expected_ - received_) {
            error = "Transfer stopped: more data than announced (" + std::to_string(*expected_) + " bytes)";
            return false;
        }
        try {
            file_.Write(std::string_view(data, size));
            received_ += size;
            return true;
        } catch (const std::exception&) {
            error = "Error saving output file";
            return false;
        }
    }
    void Opened(std::string_view reply) override {
        // A size already given by SIZE is kept; the opening reply only fills the gap.
        if (!expected_) expected_ = announcedSize(reply);
    }
    void Expect(std::optional<uint64_t> size) { expected_ = size; }
    // False when fewer bytes came than the server said the file holds.
    bool Whole(std::string& error) const {
        // With no size known there is nothing to compare, and the final reply alone decides.
        if (!expected_ || received_ >= *expected_) return true;
        error = "Incomplete transfer: " + std::to_string(received_) + " of " + std::to_string(*expected_) +
                " bytes received";
        return false;
    }

private:
    TFileReplacement& file_;
    uint64_t received_ = 0;
    std::optional<uint64_t> expected_;
};

// Owns the descriptor from construction and closes it when destroyed, so whoever made it must not
// close it too.
class TFileSource final : public TFtpDataSource {
public:
    explicit TFileSource(int fd) : fd_(fd) {}
    ~TFileSource() override { close(fd_); }
    bool Read(char* data, size_t capacity, size_t& size, std::string& error) override {
        for (;;) {
            ssize_t n = read(fd_, data, capacity);
            // Zero is the end of the file and is passed on as a success of size 0, which ends
            // sendAll.
            if (n >= 0) {
                size = size_t(n);
                return true;
            }
            // A read interrupted by a signal is repeated, since no data was lost.
            if (errno == EINTR) continue;
            error = "Could not read source file";
            return false;
        }
    }

private:
    int fd_;
};

}  // namespace

// "host:2121" gives port 2121, while "host" and "host:" both give 21. Blanks around either part
// are dropped. On failure Port is left as it was, but Host has already been set.
bool FtpParseHostPort(const std::string& Text, std::string& Host, uint16_t& Port, std::string& Error) {
    size_t colon = Text.find(':');
    Host = Trim(Text.substr(0, colon));
    std::string port = colon == std::string::npos ? std::string() : Trim(Text.substr(colon + 1));
    if (port.empty()) {
        Port = 21;
        return true;
    }
    int64_t number = 0;
    // Parsed as 64 bits so that a number such as 70000 is seen as out of range instead of being
    // cut to fit 16 bits.
    if (!TryStrToInt64(port, number)) {
        Error = "Invalid Port: " + port;
        return false;
    }
    if (number < 0 || number > 65535) {
        Error = "Invalid Port: " + std::to_string(number);
        return false;
    }
    Port = uint16_t(number);
    return true;
}

// "226 Done" gives 226; a line that does not start with a number gives 0, which is below every
// range asked for in this file and so counts as a failure.
int FtpReplyCode(std::string_view Line) {
    int code = 0;
    std::string digits = Trim(Line.substr(0, 3));
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    return ec == std::errc() && end == digits.data() + digits.size() && code >= 0 ? code : 0;
}

// "226-" opens or continues a reply of several lines and "226 " ends it. A bare "226" without the
// blank does not count as the end.
bool FtpIsLastReplyLine(std::string_view Line) { return Line.size() >= 4 && Line[3] == ' '; }

// Takes the text between the first "(" and the ")" after it. The last two numbers make the port:
// 19 and 137 give 19 * 256 + 137 = 5001. The outputs are set only when all six numbers are valid.
bool FtpParsePassiveReply(std::string_view Reply, std::string& DataHost, uint16_t& DataPort) {
    size_t open = Reply.find('(');
    if (open == std::string_view::npos) return false;
    size_t close = Reply.find(')', open + 1);
    if (close == std::string_view::npos) return false;
    std::string_view inside = Reply.substr(open + 1, close - open - 1);
    int parts[6];
    for (int i = 0; i < 6; ++i) {
        size_t comma = inside.find(',');
        // Numbers one to five must be followed by a comma and the sixth must not, so five or seven
        // numbers are refused.
        if ((comma == std::string_view::npos) != (i == 5)) return false;
        std::string number = Trim(inside.substr(0, comma));
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parts[i]);
        if (number.empty() || ec != std::errc() || end != number.data() + number.size() || parts[i] < 0 ||
            parts[i] > 255)
            return false;
        inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
    }
    DataHost = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
               std::to_string(parts[3]);
    DataPort = uint16_t(parts[4] * 256 + parts[5]);
    return true;
}

// Gathers lines until the last one of the reply. Reply keeps the line breaks between lines but not
// the final one, and bytes after it stay buffered for the next call. On failure Code is 0 and
// Reply holds a text that names the command, which callers use as their error.
bool FtpReadReply(TCustomTCPSocket& Socket, const std::string& CommandName, int& Code, std::string& Reply,
                  int TimeoutMs) {
    Code = 0;
    Reply.clear();
    bool reset = false;
    for (;;) {
        std::string_view ahead = Socket.Buffered();
        size_t end = ahead.find("\r\n");
        if (end != std::string_view::npos) {
            // Tested before the line is added, with 2 for its CR LF, so Reply cannot grow past
            // FtpMaxReply.
            if (end > FtpMaxReplyLine || Reply.size() + end + 2 > FtpMaxReply) break;
            std::string_view line = ahead.substr(0, end);
            Reply.append(ahead.substr(0, end + 2));
            bool last = FtpIsLastReplyLine(line);
            if (last) Code = FtpReplyCode(line);
            // The views into the buffer are used up to here: the text is copied and the code read
            // before the bytes are consumed.
            Socket.Consume(end + 2);
            if (last) {
                Reply.resize(Reply.size() - 2);
                return true;
            }
            continue;
        }
        // A line that has not ended yet is limited too; otherwise a server that sends no line
        // break would fill the buffer without end.
        if (ahead.size() > FtpMaxReplyLine) break;
        // Each fill has the whole time-out, so it limits the silence between two pieces and not
        // the length of the whole reply.
        auto got = Socket.Fill(TimeoutMs, 4096);
        if (got == TCustomTCPSocket::TFill::Data) continue;
        // Only a closed or failed connection is reported as a reset. A time-out or an oversized
        // reply gives the "No reply" text.
        reset = got == TCustomTCPSocket::TFill::Closed || got == TCustomTCPSocket::TFill::Failed;
        break;
    }
    Code = 0;
    Reply = (reset ? "Connection reset by the FTP server while issuing command \""
                   : "No reply received from FTP server while issuing command \"") +
            CommandName + "\"";
    return false;
}

// Codes from 300 to 399 pass as well, because 331 is the usual answer and asks for the password.
bool FtpSendUser(TCustomTCPSocket& Socket, const std::string& UserName, std::string& Error, int TimeoutMs) {
    return command(Socket, "USER", UserName, 200, 399, Error, TimeoutMs);
}
bool FtpSendPass(TCustomTCPSocket& Socket, const std::string& Password, std::string& Error, int TimeoutMs) {
    return command(Socket, "PASS", Password, 200, 299, Error, TimeoutMs);
}
bool FtpSendCwd(TCustomTCPSocket& Socket, const std::string& Directory, std::string& Error, int TimeoutMs) {
    return command(Socket, "CWD", Directory, 200, 299, Error, TimeoutMs);
}
bool FtpSendType(TCustomTCPSocket& Socket, const std::string& Type, std::string& Error, int TimeoutMs) {
    return command(Socket, "TYPE", Type, 200, 299, Error, TimeoutMs);
}
// Success is a preliminary reply, such as 150: the transfer is only opening. The reply that ends
// it is read later, after the data connection has closed.
bool FtpSendRetr(TCustomTCPSocket& Socket, const std::string& FileName, std::string& Error, int TimeoutMs) {
    return command(Socket, "RETR", FileName, 100, 199, Error, TimeoutMs);
}
bool FtpSendStor(TCustomTCPSocket& Socket, const std::string& FileName, std::string& Error, int TimeoutMs) {
    return command(Socket, "STOR", FileName, 100, 199, Error, TimeoutMs);
}

bool FtpEnterPassive(TCustomTCPSocket& Socket, std::string& DataHost, uint16_t& DataPort, std::string& Error,
                     int TimeoutMs) {
    // Sent without command(), which would put a blank after the name even when there is no
    // argument.
    sendLine(Socket, "PASV", TimeoutMs);
    int code = 0;
    std::string reply;
    if (!FtpReadReply(Socket, "PASV", code, reply, TimeoutMs) || code < 200 || code > 299) {
        Error = reply;
        return false;
    }
    std::string announced;
    // The announced address must be well formed, but only the port is used from it.
    if (!FtpParsePassiveReply(reply, announced, DataPort)) {
        Error = reply;
        return false;
    }
    // The reply's address could send the data connection to any host: the server is where the
    // control connection goes.
    DataHost = peerAddress(Socket);
    return !DataHost.empty();
}

bool FtpSendPort(TCustomTCPSocket& Socket, std::unique_ptr<TTCPServerSocket>& Listener, std::string& Error,
                 int TimeoutMs) {
    std::string localIP;
    uint16_t localPort = 0;
    // The local end of the control connection is an address the server already talks to, so it is
    // the one to offer for the data connection.
    if (!LocalAddress(Socket.Handle(), localIP, localPort)) {
        Error = "Could not find any free port to send the PORT command";
        return false;
    }
    // A listener passed in is used again with the binding it has. Port 0 lets the system choose a
    // free port.
    if (!Listener) {
        Listener = std::make_unique<TTCPServerSocket>(nullptr);
        Listener->SetMultiThreaded(true);
        Listener->AddBinding(localIP, 0);
    }
    try {
        // Must come before the port is read, since the system assigns it when listening starts,
        // and before PORT is sent, since the server may connect soon after.
        Listener->SetActive(true);
    } catch (const std::exception&) {
        Error = "Could not find any free port to send the PORT command";
        return false;
    }
    // The command wants commas throughout and the port as two bytes: port 5001 goes out as 19,137.
    uint16_t port = Listener->ListeningPort(0);
    std::string address = localIP;
    for (char& c : address)
        if (c == '.') c = ',';
    return command(Socket, "PORT", address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256), 200,
                   299, Error, TimeoutMs);
}

bool FtpReceivePassive(TCustomTCPSocket& Socket, const std::string& DataHost, uint16_t DataPort,
                       const std::string& Command, TFtpDataSink& Sink, std::string& Error, int TimeoutMs) {
    // The server has been listening since its reply to PASV, so the data connection is made first
    // and the command sent after it. If the connection fails, no transfer has been asked for.
    std::unique_ptr<TTCPClientSocket> data = connectData(DataHost, DataPort, Error);
    if (!data) return false;
    sendLine(Socket, Command, TimeoutMs);
    std::string reply;
    if (!expectReply(Socket, InitialConnection, 100, 299, Error, TimeoutMs, &reply)) return false;
    // Told before the first byte is written, so the size limit holds from the first block.
    Sink.Opened(reply);
    return receiveAll(*data, Sink, Error, TimeoutMs);
}

bool FtpReceiveActive(TCustomTCPSocket& Socket, TTCPServerSocket& Listener, TFtpDataSink& Sink, std::string& Error,
                      int TimeoutMs) {
    // The control connection is watched because the server may report a failure after it accepted
    // RETR.
    std::unique_ptr<TTCPChildSocket> data = acceptData(Socket, Listener, true, Error, TimeoutMs);
    return data && receiveAll(*data, Sink, Error, TimeoutMs);
}

bool FtpSendPassive(TCustomTCPSocket& Socket, const std::string& DataHost, uint16_t DataPort, TFtpDataSource& Source,
                    std::string& Error, int TimeoutMs) {
    // Closed when this function returns. In this transfer mode the closing is what tells the
    // server that the file has ended, so it must happen before the caller waits for the final
    // reply.
    std::unique_ptr<TTCPClientSocket> data = connectData(DataHost, DataPort, Error);
    if (!data) return false;
    // This is the reply to the STOR that the caller sent beforehand; unlike FtpReceivePassive,
    // this function sends no command.
    if (!expectReply(Socket, InitialConnection, 100, 299, Error, TimeoutMs)) return false;
    return sendAll(*data, Source, Error, TimeoutMs);
}

bool FtpSendActive(TCustomTCPSocket& Socket, TTCPServerSocket& Listener, TFtpDataSource& Source, std::string& Error,
                   int TimeoutMs) {
    // The control connection is not watched here, so any reply stays for the caller to read, and a
    // connection that never comes ends with the time-out.
    std::unique_ptr<TTCPChildSocket> data = acceptData(Socket, Listener, false, Error, TimeoutMs);
    return data && sendAll(*data, Source, Error, TimeoutMs);
}

// Both kinds of slash separate folders: "a\b\f.txt" gives "a/b/", with the slash at the end kept,
// and "f.txt" gives an empty text.
std::string FtpRemoteDir(const std::string& Path) {
    size_t last = Path.find_last_of("/\\");
    if (last == std::string::npos) return {};
    std::string dir = Path.substr(0, last + 1);
    for (char& c : dir)
        if (c == '\\') c = '/';
    return dir;
}

// Splits at the same place as FtpRemoteDir, so the two parts make up the whole path. A path that
// ends in a slash gives an empty name.
std::string FtpRemoteFileName(const std::string& Path) {
    size_t last = Path.find_last_of("/\\");
    return last == std::string::npos ? Path : Path.substr(last + 1);
}

bool FtpGetFile(const std::string& Host, const std::string& UserName, const std::string& Password,
                const std::string& RemoteFile, const std::string& LocalFile, bool Passive, std::string& Error,
                int TimeoutMs) {
    std::unique_ptr<TTCPClientSocket> control = openSession(Host, UserName, Password, RemoteFile, Error, TimeoutMs);
    if (!control) return false;
    // Created only after the log-in has succeeded, so a wrong host or password does not reach the
    // local file.
    std::optional<TFileReplacement> file;
    try {
        file.emplace(LocalFile, 0644);
    } catch (const std::exception&) {
        Error = "Error saving output file";
        return false;
    }
    TFileSink sink(*file);
    const std::string name = FtpRemoteFileName(RemoteFile);
    // A server may end the data connection early and still report the transfer complete: the size
    // it gives for the file, here or when the transfer opens, tells.
    sink.Expect(remoteSize(*control, name, TimeoutMs));
    std::string dataHost;
    uint16_t dataPort = 0;
    std::unique_ptr<TTCPServerSocket> listener;
    // A refused PASV falls through to active mode. Once passive mode is entered, a failure ends
    // the download without a second try.
    if (Passive && FtpEnterPassive(*control, dataHost, dataPort, Error, TimeoutMs)) {
        if (!FtpReceivePassive(*control, dataHost, dataPort, "RETR " + name, sink, Error, TimeoutMs)) return false;
    } else {
        std::string opened;
        // PORT goes first, because the server needs to know where to connect before RETR starts
        // the transfer.
        if (!FtpSendPort(*control, listener, Error, TimeoutMs) ||
            !command(*control, "RETR", name, 100, 199, Error, TimeoutMs, &opened))
            return false;
        sink.Opened(opened);
        if (!FtpReceiveActive(*control, *listener, sink, Error, TimeoutMs)) return false;
    }
    // The server's verdict comes first, then the count of bytes. Each failure up to here returns
    // without reaching Commit.
    if (!expectReply(*control, InitialConnection, 200, 299, Error, TimeoutMs) || !sink.Whole(Error)) return false;
    try {
        file->Commit();
    } catch (const std::exception&) {
        Error = "Error saving output file";
        return false;
    }
    return true;
}

bool FtpPutFile(const std::string& Host, const std::string& UserName, const std::string& Password,
                const std::string& RemoteFile, const std::string& LocalFile, bool Passive, std::string& Error,
                int TimeoutMs) {
    std::unique_ptr<TTCPClientSocket> control = openSession(Host, UserName, Password, RemoteFile, Error, TimeoutMs);
    if (!control) return false;
    // Asked after the session is open, so a connection or log-in failure is reported ahead of a
    // missing file.
    if (!FileExists(LocalFile)) {
        Error = "Source file not found";
        return false;
    }
    int fd = open(LocalFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    // Only a regular file: anything else would fail (or block) once the server has begun to store.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        Error = "Could not read source file";
        return false;
    }
    // From here the source closes the descriptor on every return.
    TFileSource source(fd);
    const std::string name = FtpRemoteFileName(RemoteFile);
    std::string dataHost;
    uint16_t dataPort = 0;
    std::unique_ptr<TTCPServerSocket> listener;
    if (Passive && FtpEnterPassive(*control, dataHost, dataPort, Error, TimeoutMs)) {
        // The reply is not read here: FtpSendPassive connects first and then reads it.
        sendLine(*control, "STOR " + name, TimeoutMs);
        if (!FtpSendPassive(*control, dataHost, dataPort, source, Error, TimeoutMs)) return false;
    } else if (!FtpSendPort(*control, listener, Error, TimeoutMs) || !FtpSendStor(*control, name, Error, TimeoutMs) ||
               !FtpSendActive(*control, *listener, source, Error, TimeoutMs)) {
        return false;
    }
    // The data connection was closed when the send function returned, so the server can now
    // confirm that it has stored the file.
    return expectReply(*control, InitialConnection, 200, 299, Error, TimeoutMs);
}

// TFTP

bool TFTP::transfer(const std::function<bool(std::string& error)>& run) {
    std::string error;
    bool ok = false;
    try {
        ok = run(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!ok) FErrorMessage = WideString::FromUtf8(error);
    return ok;
}

bool TFTP::GetFile(const WideString& Host, const WideString& UserName, const WideString& Password,
                   const WideString& SourceFileName, const WideString& DestinationFileName, bool TryPassiveMode) {
    return transfer([&](std::string& error) {
        return FtpGetFile(Host.ToUtf8(), UserName.ToUtf8(), Password.ToUtf8(), SourceFileName.ToUtf8(),
                          DestinationFileName.ToUtf8(), TryPassiveMode, error, timeoutMs_);
    });
}

// The source is the local file and the destination the remote one. FtpPutFile takes the remote
// name first, so the two change places here, while GetFile passes them in order.
bool TFTP::PutFile(const WideString& Host, const WideString& UserName, const WideString& Password,
                   const WideString& SourceFileName, const WideString& DestinationFileName, bool TryPassiveMode) {
    return transfer([&](std::string& error) {
        return FtpPutFile(Host.ToUtf8(), UserName.ToUtf8(), Password.ToUtf8(), DestinationFileName.ToUtf8(),
                          SourceFileName.ToUtf8(), TryPassiveMode, error, timeoutMs_);
    });
}

}  // namespace nc
