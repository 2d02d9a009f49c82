// The FTP client against pyftpdlib on loopback (tests/objectmodel/peers/ftp_peer.py, whose users
// make the server refuse PASV, announce a foreign address or let an intruder reach the active-mode
// port first), and against bare sockets of the test's own for servers that stay silent, break off
// or send too much. Its greeting is a multi-line reply throughout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/ProgramEnvironment.h"
#include "objectmodel/FTPCli.h"
#include "tests/foundation/PeerProcess.h"
#include "tests/support/Eventually.h"

namespace nc {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty text, so a
// test that must tell an empty file from a missing one also asks whether it exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An existing file is emptied first, and the folder has to exist. The stream closes when the
// function returns, so the client or the server sees the complete content afterwards.
void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Every byte value, many times over, and an odd tail: more than one block of the transfer.
std::string allBytes(size_t repeat) {
    // The result has repeat * 256 + 4 bytes, so allBytes(10) gives 2564. Zero bytes and both
    // line-end characters are among them, which a transfer in text mode could change.
    std::string s;
    for (size_t r = 0; r < repeat; ++r)
        for (int b = 0; b < 256; ++b) s += char(b);
    return s + "tail";
}

// Tells the shared-peer fixture how to start the server, and gives the tests the folder it serves.
struct TFtpPeer {
    // The tests read and write this folder directly, so they can prepare the server's files and
    // check uploads without relying on the client.
    static fs::path Root() { return fs::path(GetTempDir()) / "ftp-root"; }
    static test::TPeerProcess* Start() {
        // The folder must exist before the server starts, as its path is passed on the command
        // line.
        fs::create_directories(Root());
        return new test::TPeerProcess({"/usr/bin/python3", std::string(NC_SOURCE_DIR) + "/tests/objectmodel/peers/ftp_peer.py",
                                       Root().string()},
                                      "PORT ");
    }
};

// The server and its folder are shared by the tests, while each test has a local folder of its
// own. Files put on the server are not removed in TearDown, so a test that depends on a file there
// writes or removes it itself.
class FtpClient : public test::TSharedPeer<TFtpPeer> {
protected:
    void SetUp() override {
        // The counter gives every test a different folder name, so nothing left by one test can be
        // counted by entries() in another.
        local_ = fs::path(GetTempDir()) / ("local-" + std::to_string(counter_++));
        fs::create_directories(local_);
    }
    void TearDown() override { fs::remove_all(local_); }

    static std::string host() { return "127.0.0.1:" + std::to_string(peer_->Port()); }
    static fs::path root() { return TFtpPeer::Root(); }

    // The password is fixed here; a test of a wrong one has to call FtpGetFile itself.
    bool get(const std::string& user, const std::string& remote, const fs::path& localFile, bool passive,
             std::string& error) {
        return FtpGetFile(host(), user, "p&w", remote, localFile.string(), passive, error);
    }
    // The arguments run from source to target, whereas FtpPutFile takes the remote name before the
    // local one, as FtpGetFile does.
    bool put(const std::string& user, const fs::path& localFile, const std::string& remote, bool passive,
             std::string& error) {
        return FtpPutFile(host(), user, "p&w", remote, localFile.string(), passive, error);
    }
    // The folder's entries, so that a test sees no temporary file stays behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(local_)) names.push_back(e.path().filename().string());
        // A directory iterator gives no particular order, so the names are sorted to be compared
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path local_;
    // Static because gtest makes a new fixture object per test; a plain member would start at 0
    // each time.
    static inline int counter_ = 0;
};

TEST_F(FtpClient, PutsAndGetsEveryByteInBothModesAtRootAndInSubfolders) {
    // The subfolders are made on the server's side beforehand, so the uploads find them in place.
    fs::create_directories(root() / "a" / "b");
    const std::string data = allBytes(2000);  // 512 KB: two blocks of the transfer and a part
    writeFile(local_ / "up.bin", data);
    struct Case {
        const char* Remote;
        // Where the file must appear below the server's root. It differs from Remote where that
        // has a leading slash or backslashes, which are taken as separators.
        fs::path OnServer;
        bool Passive;
    } cases[] = {
        {"root-passive.bin", "root-passive.bin", true},
        {"root-active.bin", "root-active.bin", false},
        {"/a/b/nested-passive.bin", "a/b/nested-passive.bin", true},
        {"a\\b\\nested-active.bin", "a/b/nested-active.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Remote);
        std::string error;
        ASSERT_TRUE(put("u", local_ / "up.bin", c.Remote, c.Passive, error)) << error;
        EXPECT_EQ(readFile(root() / c.OnServer), data);
        // The file just uploaded is fetched again, into the same down.bin in each round, so later
        // rounds also cover replacing an existing file.
        ASSERT_TRUE(get("u", c.Remote, local_ / "down.bin", c.Passive, error)) << error;
        EXPECT_EQ(readFile(local_ / "down.bin"), data);
    }
    // After four uploads and four downloads only the two named files are left: no temporary file
    // has stayed behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"down.bin", "up.bin"}));
}

TEST_F(FtpClient, EmptyFilesGoBothWays) {
    writeFile(local_ / "empty", "");
    writeFile(local_ / "old", "old content");
    for (bool passive : {true, false}) {
        std::string error;
        ASSERT_TRUE(put("u", local_ / "empty", "empty.txt", passive, error)) << error;
        // Existence is checked separately, as an empty upload could easily be mistaken for none at
        // all.
        EXPECT_TRUE(fs::exists(root() / "empty.txt"));
        EXPECT_EQ(fs::file_size(root() / "empty.txt"), 0u);
        // The passive round leaves this file empty, so it is filled again; otherwise the active
        // round would prove nothing about replacing old content.
        writeFile(local_ / "old", "old content");
        ASSERT_TRUE(get("u", "empty.txt", local_ / "old", passive, error)) << error;
        EXPECT_EQ(fs::file_size(local_ / "old"), 0u);
    }
}

TEST_F(FtpClient, FailuresGiveTheServersReplyAndLeaveTheLocalFile) {
    writeFile(local_ / "keep.txt", "precious");
    writeFile(root() / "there.txt", "remote");
    // The error is the server's reply line without its line end. A missing folder on the way gives
    // the same 550 text as a missing file.
    struct Case {
        const char* User;
        const char* Password;
        const char* Remote;
        const char* Error;
    } cases[] = {
        {"u", "wrong", "there.txt", "530 Authentication failed."},
        {"u", "p&w", "missing.txt", "550 No such file or directory."},
        {"u", "p&w", "/no/such/folder/there.txt", "550 No such file or directory."},
    };
    for (const Case& c : cases) {
        for (bool passive : {true, false}) {
            SCOPED_TRACE(std::string(c.Remote) + (passive ? " passive" : " active"));
            std::string error;
            // Called directly since the password varies by row.
            EXPECT_FALSE(FtpGetFile(host(), c.User, c.Password, c.Remote, (local_ / "keep.txt").string(), passive, error));
            EXPECT_EQ(error, c.Error);
            // The old content must survive a failure at login as well as one at the file itself.
            EXPECT_EQ(readFile(local_ / "keep.txt"), "precious");
        }
    }
    std::string error;
    EXPECT_FALSE(put("u", local_ / "absent.txt", "x.txt", true, error));
    EXPECT_EQ(error, "Source file not found");
    // A folder is no source file and gets the same text as a path that does not exist.
    fs::create_directory(local_ / "folder");
    EXPECT_FALSE(put("u", local_ / "folder", "folder.txt", true, error));
    EXPECT_EQ(error, "Source file not found");
    // The refusal must come before anything is created on the server.
    EXPECT_FALSE(fs::exists(root() / "folder.txt"));
    // Removed so that the list below can name just the one file that ought to be there.
    fs::remove(local_ / "folder");
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.txt"});
}

TEST_F(FtpClient, HostTextsAndTheirPorts) {
    writeFile(root() / "there.txt", "remote");
    std::string error;
    // "host:port" with blanks around either part.
    EXPECT_TRUE(FtpGetFile(" 127.0.0.1 : " + std::to_string(peer_->Port()) + " ", "u", "p&w", "there.txt",
                           (local_ / "a").string(), true, error))
        << error;
    // The first two have ports that cannot be used, "abc" and 70000. The last two give none, so
    // port 21 is tried.
    struct Case {
        std::string Host;
    } refused[] = {{"127.0.0.1:abc"}, {"127.0.0.1:70000"}, {"127.0.0.1"}, {"127.0.0.1:"}};
    for (const Case& c : refused) {
        // Nothing listens on port 21 here.
        EXPECT_FALSE(FtpGetFile(c.Host, "u", "p&w", "there.txt", (local_ / "a").string(), true, error)) << c.Host;
        // A bad port and a refused connection end in the same message, which repeats the host text
        // as it was passed. The more exact "Invalid Port" texts appear when FtpParseHostPort is
        // called directly, as below.
        EXPECT_EQ(error, "Cannot connect to Host " + c.Host);
    }

    // Host and Port count only where Ok is true, and Error only where it is false. A missing or
    // empty port means 21, a written 0 is kept as 0, and 65536 is refused as the first number too
    // large for 16 bits.
    struct Parse {
        const char* Text;
        bool Ok;
        const char* Host;
        uint16_t Port;
        const char* Error;
    } parses[] = {
        {"ftp.example", true, "ftp.example", 21, ""},
        {"ftp.example:", true, "ftp.example", 21, ""},
        {" ftp.example : 2121 ", true, "ftp.example", 2121, ""},
        {"ftp.example:0", true, "ftp.example", 0, ""},
        {"ftp.example:abc", false, "", 0, "Invalid Port: abc"},
        {"ftp.example:65536", false, "", 0, "Invalid Port: 65536"},
        {"ftp.example:-1", false, "", 0, "Invalid Port: -1"},
    };
    for (const Parse& p : parses) {
        std::string h, e;
        uint16_t port = 0;
        EXPECT_EQ(FtpParseHostPort(p.Text, h, port, e), p.Ok) << p.Text;
        if (p.Ok) {
            EXPECT_EQ(std::make_pair(h, port), std::make_pair(std::string(p.Host), p.Port)) << p.Text;
        } else {
            EXPECT_EQ(e, p.Error) << p.Text;
        }
    }
}

// The server sends 1000 bytes of a larger file and reports the transfer complete: the size it gave
// for the file (SIZE, or the count in the reply that opens the transfer) tells the download failed.
TEST_F(FtpClient, ATransferShorterThanTheFileFailsAndKeepsTheOldFile) {
    // 1170 * 256 + 4 makes 299524 bytes, and 476 times 'z' fills them up to 300000.
    const std::string data = allBytes(1170) + std::string(300000 - 1170 * 256 - 4, 'z');
    ASSERT_EQ(data.size(), 300000u);
    // Both names hold the same bytes. The server cuts only cut-big.bin short, so the two downloads
    // differ in nothing but what arrives.
    writeFile(root() / "cut-big.bin", data);
    writeFile(root() / "big.bin", data);
    // Both users must lead to the same message, whichever of the two ways the client learns the
    // size.
    for (const char* user : {"u", "announce"}) {
        for (bool passive : {true, false}) {
            SCOPED_TRACE(std::string(user) + (passive ? " passive" : " active"));
            // Written anew in each round, because the successful download at the end replaces it.
            writeFile(local_ / "keep.bin", "precious");
            std::string error;
            EXPECT_FALSE(get(user, "cut-big.bin", local_ / "keep.bin", passive, error));
            EXPECT_EQ(error, "Incomplete transfer: 1000 of 300000 bytes received");
            // The partial data must not have reached the target file, although the server itself
            // reported success.
            EXPECT_EQ(readFile(local_ / "keep.bin"), "precious");
            EXPECT_EQ(entries(), std::vector<std::string>{"keep.bin"});
            // The same size given for a file that comes whole.
            ASSERT_TRUE(get(user, "big.bin", local_ / "keep.bin", passive, error)) << error;
            EXPECT_EQ(readFile(local_ / "keep.bin"), data);
        }
    }
}

// The server gives 10 bytes as the file's size and sends more: the download fails, the old file
// stays, and reading stops soon after the size instead of taking whatever comes (64 MiB here).
TEST_F(FtpClient, MoreDataThanAnnouncedFailsAndStopsTheTransfer) {
    writeFile(root() / "over-small.bin", allBytes(1172));  // 300,036 bytes
    // The file is empty on disk; the flood is made by the server for this name.
    writeFile(root() / "over-flood", "");
    for (const char* user : {"u", "announce"}) {
        for (bool passive : {true, false}) {
            SCOPED_TRACE(std::string(user) + (passive ? " passive" : " active"));
            for (const char* remote : {"over-small.bin", "over-flood"}) {
                SCOPED_TRACE(remote);
                // Removing the server's note before each transfer makes sure that the one read
                // below belongs to the flood, the last of the two.
                fs::remove(root() / "served.txt");
                writeFile(local_ / "keep.bin", "precious");
                std::string error;
                EXPECT_FALSE(get(user, remote, local_ / "keep.bin", passive, error));
                // The text names only the announced size, so it is the same for 300,036 bytes and
                // for the flood.
                EXPECT_EQ(error, "Transfer stopped: more data than announced (10 bytes)");
                EXPECT_EQ(readFile(local_ / "keep.bin"), "precious");
                EXPECT_EQ(entries(), std::vector<std::string>{"keep.bin"});
            }
            // The server could hand the flood's connection what the sockets' buffers hold, no more.
            ASSERT_TRUE(test::eventually([&] { return fs::exists(root() / "served.txt"); }));
            // 16 << 20 is 16 MiB, a quarter of the flood. The exact amount depends on the buffers,
            // so only a bound is checked.
            EXPECT_LT(std::stoll(readFile(root() / "served.txt")), 16 << 20);
        }
    }
}

TEST_F(FtpClient, APassiveRefusalFallsBackToActiveAndAForeignPassiveAddressIsNotFollowed) {
    const std::string data = allBytes(10);
    writeFile(local_ / "up.bin", data);
    // One user has PASV refused, the other is given a foreign address. Both transfers ask for
    // passive mode, and they can only succeed if the client turns to active mode.
    for (const char* user : {"nopasv", "masq"}) {
        SCOPED_TRACE(user);
        std::string error;
        // Each user has a file name of its own, so the second one cannot fetch what the first one
        // stored.
        ASSERT_TRUE(put(user, local_ / "up.bin", std::string(user) + ".bin", true, error)) << error;
        ASSERT_TRUE(get(user, std::string(user) + ".bin", local_ / "down.bin", true, error)) << error;
        EXPECT_EQ(readFile(local_ / "down.bin"), data);
    }
}

TEST_F(FtpClient, AnActiveConnectionFromAnotherHostIsClosedUnread) {
    const std::string data = allBytes(4);
    // Both directions are tried because the stakes differ: a stranger could supply the content of
    // a download or receive that of an upload.
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        // An old note would satisfy the wait below before this round's had been written.
        fs::remove(root() / "intruder.txt");
        writeFile(root() / "guarded.bin", data);
        writeFile(local_ / "up.bin", data);
        std::string error;
        // Active mode is what makes the client listen, and only there can another host connect
        // first. The transfer must still succeed with the right server afterwards.
        ASSERT_TRUE(upload ? put("intruder", local_ / "up.bin", "guarded.bin", false, error)
                           : get("intruder", "guarded.bin", local_ / "down.bin", false, error))
            << error;
        EXPECT_EQ(readFile(upload ? root() / "guarded.bin" : local_ / "down.bin"), data);
        // The server notes what the intruder saw once the client has gone.
        test::eventually([&] { return fs::exists(root() / "intruder.txt"); });
        EXPECT_EQ(readFile(root() / "intruder.txt"), "closed");
    }
}

// A listener of the test's own: each connection gets the bytes given and is then closed, or kept
// open without a word until the test ends.
class TRawServer {
public:
    // The socket is bound and listening before the constructor returns, so Host() is valid at once
    // and a client can connect even if the thread has not reached accept yet.
    TRawServer(std::string send, bool close) : send_(std::move(send)), close_(close) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the zeroed address is 0, which lets the system choose a free one;
        // getsockname then tells which it was.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when everything the thread uses has been set.
        thread_ = std::thread([this] {
            for (;;) {
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                // Accept fails once the destructor has shut the listener down, and that ends the
                // thread.
                if (c < 0) return;
                // Counted before anything is sent, so a client that has received bytes has already
                // been counted.
                ++accepted_;
                // MSG_NOSIGNAL matters when the client gives up early: writing to a closed
                // connection would otherwise raise SIGPIPE and end the test program.
                if (!send_.empty()) ::send(c, send_.data(), send_.size(), MSG_NOSIGNAL);
                if (close_) ::close(c);
                else kept_.push_back(c);
            }
        });
    }
    // The order is needed: shutdown wakes the thread out of accept, join waits for it, and only
    // then is the descriptor closed and kept_ read. After the join no lock is needed for kept_.
    ~TRawServer() {
        shutdown(fd_, SHUT_RDWR);  // ends the accept
        thread_.join();
        ::close(fd_);
        for (int c : kept_) ::close(c);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    int Accepted() const { return accepted_; }

private:
    std::string send_;
    bool close_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Atomic because the accepting thread increments it while the test reads it.
    std::atomic<int> accepted_{0};
    // Connections held open without an answer. The accepting thread alone touches the list until
    // it has been joined.
    std::vector<int> kept_;
    std::thread thread_;
};

TEST(FtpReplies, SilenceBreaksAndFloodsEndTheCallWithTheirTexts) {
    const std::string local = GetTempDir() + "never.txt";
    // The greeting is awaited before any command is sent, so the message has this text in the
    // command's place.
    const std::string noReply = "No reply received from FTP server while issuing command \"(Initial connection)\"";
    // A flood is closed after it was sent: read to its end it would give the reset text, so the
    // no-reply text shows that the limit ended the reading first.
    struct Case {
        const char* Name;
        std::string Send;
        bool Close;
        // Only the silent server has to run into the timeout, so it gets 300 ms. The other rows
        // end through a close, a limit or a complete reply and can keep the normal value.
        int TimeoutMs;
        // In the half reply, the last "220" has no blank after it and so does not finish the
        // reply; the close then gives the reset text. A refused greeting is handed on as the
        // server wrote it, without the line end.
        std::string Error;
    } cases[] = {
        {"silent", "", false, 300, noReply},
        {"half a reply, then closed", "220-first line\r\n220", true, FtpTimeout,
         "Connection reset by the FTP server while issuing command \"(Initial connection)\""},
        {"a line without end", std::string(FtpMaxReplyLine + 10, 'x'), true, FtpTimeout, noReply},
        {"a reply without end", [] {
             // A line with "220-" announces more to come, so this reply has no end. Lines of 22
             // bytes are added until the total has just passed FtpMaxReply, while each stays an
             // ordinary short line.
             std::string s;
             while (s.size() <= FtpMaxReply) s += "220-more of the same\r\n";
             return s;
         }(), true, FtpTimeout, noReply},
        {"greeting refused", "421 Too many connections.\r\n", true, FtpTimeout, "421 Too many connections."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the client, so it is destroyed after it and the connection's other end
        // lasts as long as the client does.
        TRawServer server(c.Send, c.Close);
        TFTP ftp(std::make_shared<TModelCore>(nullptr, nullptr), c.TimeoutMs);
        EXPECT_FALSE(ftp.GetFile(WideString::FromUtf8(server.Host()), u"u", u"p", u"f.txt", WideString::FromUtf8(local),
                                 true));
        EXPECT_EQ(ftp.Get_ErrorMessage().ToUtf8(), c.Error);
        // With no greeting accepted, no local file may have been created.
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST(FtpReplies, ControlCharactersInNamesSendNothing) {
    // The server would greet a client and keep the connection, so an attempt to connect would show
    // in Accepted().
    TRawServer server("220 ready\r\n", false);
    struct Case {
        // A line break inside a name would end the command and start a second one, such as "DELE
        // x". A bare line feed and a zero byte are refused too. The last text is built with its
        // length, because a plain literal would stop at the zero byte.
        std::string User, Password, Remote;
    } cases[] = {{"u\r\nDELE x", "p", "f"}, {"u", "p\nx", "f"}, {"u", "p", "f\r\nDELE g"}, {"u", "p", std::string("f\0g", 3)}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(FtpGetFile(server.Host(), c.User, c.Password, c.Remote, GetTempDir() + "x", true, error));
        EXPECT_EQ(error, "Invalid character in FTP command");
        // The test creates no such source file, yet the message is about the character: names are
        // checked before the local file is looked for.
        EXPECT_FALSE(FtpPutFile(server.Host(), c.User, c.Password, c.Remote, GetTempDir() + "x", true, error));
        EXPECT_EQ(error, "Invalid character in FTP command");
    }
    // Eight refused calls have opened no connection, so the check comes before connecting.
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(FtpClient, TheLastFailureStaysReadableAfterASuccess) {
    writeFile(root() / "there.txt", "remote");
    TFTP ftp(std::make_shared<TModelCore>(nullptr, nullptr));
    const WideString h = WideString::FromUtf8(host());
    const WideString to = WideString::FromUtf8((local_ / "x.txt").string());
    // Before the first failure the message is empty.
    EXPECT_EQ(ftp.Get_ErrorMessage().ToUtf8(), "");
    EXPECT_FALSE(ftp.GetFile(h, u"u", u"p&w", u"gone.txt", to, true));
    EXPECT_EQ(ftp.Get_ErrorMessage().ToUtf8(), "550 No such file or directory.");
    EXPECT_TRUE(ftp.GetFile(h, u"u", u"p&w", u"there.txt", to, true));
    // PutFile takes the local file before the remote name, the opposite of FtpPutFile.
    EXPECT_TRUE(ftp.PutFile(h, u"u", u"p&w", to, u"back.txt", false));
    EXPECT_EQ(readFile(root() / "back.txt"), "remote");
    // Two successes have not cleared the text, so a script must go by the return value and not by
    // an empty message.
    EXPECT_EQ(ftp.Get_ErrorMessage().ToUtf8(), "550 No such file or directory.");
}

TEST(FtpTexts, RepliesPassiveAddressesAndRemotePaths) {
    // A reply ends with a line whose fourth character is a blank, whatever stands before it: "abc
    // text" counts as last with code 0, and a bare "220" does not. Blanks before the number are
    // skipped, so " 12 odd" gives 12.
    struct Line {
        const char* Text;
        int Code;
        bool Last;
    } lines[] = {{"220 ready", 220, true},   {"220-more", 220, false}, {"220", 220, false},
                 {" 12 odd", 12, true},      {"abc text", 0, true},    {"", 0, false}};
    for (const Line& l : lines) {
        EXPECT_EQ(FtpReplyCode(l.Text), l.Code) << l.Text;
        EXPECT_EQ(FtpIsLastReplyLine(l.Text), l.Last) << l.Text;
    }

    // The first four numbers are the address and the last two the port, high byte first: 200 * 256
    // + 21 = 51221. The parentheses are required, with exactly six numbers of at most 255 between
    // them; blanks around the numbers do no harm.
    struct Pasv {
        const char* Reply;
        bool Ok;
        const char* Host;
        uint16_t Port;
    } pasvs[] = {
        {"227 Entering passive mode (127,0,0,1,200,21).", true, "127.0.0.1", 200 * 256 + 21},
        {"227 =( 10, 99, 99, 99, 0, 21 )", true, "10.99.99.99", 21},
        {"227 Entering passive mode 127,0,0,1,200,21", false, "", 0},
        {"227 (127,0,0,1,200)", false, "", 0},
        {"227 (127,0,0,1,200,21,5)", false, "", 0},
        {"227 (127,0,0,1,256,21)", false, "", 0},
        {"227 (127,0,0,1,x,21)", false, "", 0},
    };
    for (const Pasv& p : pasvs) {
        std::string h;
        uint16_t port = 0;
        EXPECT_EQ(FtpParsePassiveReply(p.Reply, h, port), p.Ok) << p.Reply;
        // Host and port are compared only for a reply that could be read; otherwise the return
        // value is all that counts.
        if (p.Ok) {
            EXPECT_EQ(std::make_pair(h, port), std::make_pair(std::string(p.Host), p.Port)) << p.Reply;
        }
    }

    // The path is split after its last separator of either kind. Dir keeps that slash and has its
    // backslashes turned into slashes, so "a/b\f.txt" gives "a/b/" and "f.txt". A path without a
    // separator has an empty Dir, and one that ends in a slash has an empty Name.
    struct Path {
        const char* Path;
        const char* Dir;
        const char* Name;
    } paths[] = {
        {"/a/b/f.txt", "/a/b/", "f.txt"}, {"a\\b\\f.txt", "a/b/", "f.txt"}, {"a/b\\f.txt", "a/b/", "f.txt"},
        {"f.txt", "", "f.txt"},           {"/f.txt", "/", "f.txt"},         {"a/", "a/", ""},
    };
    for (const Path& p : paths) {
        EXPECT_EQ(FtpRemoteDir(p.Path), p.Dir) << p.Path;
        EXPECT_EQ(FtpRemoteFileName(p.Path), p.Name) << p.Path;
    }
}

}  // namespace
}  // namespace nc
