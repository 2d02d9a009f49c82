#pragma once
// Plain HTTP/1.1 to a server of the suite on this machine, over a socket of its own instead of
// libcurl: a program that only calls its local servers (the macro and script hosts) then starts
// without loading libcurl and the thirty libraries behind it. It serves only what such calls need:
// no TLS, proxy, credentials, speed limit or redirects (a redirect is the answer). The request
// bytes, time-outs, abort signal, error numbers and steps are those of the libcurl transport.
//
// One object is one kept-alive connection, used by one thread at a time; that thread waits in
// poll on the socket and the request's abort signal.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpAnswerReader.h"
#include "platform/HttpRequest.h"

namespace nc {

// A header line as WinHTTP accepts it: a token name, a colon, and no line breaks anywhere.
bool ValidRequestHeaderLine(std::string_view line);
bool HasRequestHeader(const std::vector<std::string>& lines, std::string_view name);

// Where a request goes when it can go the direct way: it names LocalPeer, is plain http to a
// dotted 127.x.x.x address and asks for none of the above; or it names a UnixSocket and is plain
// http (whatever else it asks for). Host is the Host field's value.
struct TDirectTarget {
    uint32_t Address = 0;  // network order
    uint16_t Port = 0;
    std::string UnixSocket;  // when set, the server's socket in place of Address and Port
    std::vector<uint32_t> UnixSocketUids;
    TListeners Listeners = TListeners::OwnAccount();  // of a server at Address and Port (THttpClientSettings)
    std::string Host;
    std::string Path;  // from the first '/', query included
};
bool DirectHttpTarget(const THttpRequest& request, bool sessionHasProxy, TDirectTarget& target);

class TDirectHttp {
public:
    TDirectHttp() = default;
    ~TDirectHttp();
    TDirectHttp(const TDirectHttp&) = delete;
    TDirectHttp& operator=(const TDirectHttp&) = delete;

    // As THttpTransport::Open; a kept-alive connection that the server has closed meanwhile is
    // replaced once, before any of the answer has arrived.
    void Open(const THttpRequest& request, const TDirectTarget& target);
    const THttpResponseHead& Head() const { return reader_.Head(); }
    bool Read(std::string& block);
    void Close();
    // Requests sent all at once, each before the answer of the one before has come (HTTP/1.1
    // pipelining), and their answers read in order, whole (a body past maxBody fails). A request
    // left unanswered (the connection failed or the server closed it) gets its failure; so does
    // every one when a request fails its checks. Kept alive; a kept-alive connection that fails
    // before a byte of the requests was written to it is replaced once, and never one that may
    // have carried some of them, for not every call may be made twice.
    // targets: each request's, all to one server.
    std::vector<THttpAnswer> Pipeline(const std::vector<THttpRequest>& requests,
                                      const std::vector<TDirectTarget>& targets, size_t maxBody);
    bool IsOpen() const { return open_; }

private:
    static void checkHeaders(const THttpRequest& request);
    bool sameServer(const TDirectTarget& target) const;
    void begin(const THttpRequest& request, const TDirectTarget& target);
    static std::string requestBytes(const THttpRequest& request, const TDirectTarget& target);
    void connect(const TDirectTarget& target);
    void disconnect();
    bool exchange(const THttpRequest& request, const TDirectTarget& target, bool reused);
    // sent, when given, grows by what was written.
    bool sendAll(std::string_view bytes, size_t* sent = nullptr);
    // 1 bytes arrived (appended to in), 0 the peer ended its stream, -1 the peer reset the connection.
    int fill(std::string& in, THttpStep step);
    // Runs a step of the reader; what it raises also drops the connection.
    template <class F>
    auto reading(F&& step) -> decltype(step()) {
        try {
            return step();
        } catch (...) {
            disconnect();
            open_ = false;
            throw;
        }
    }
    void wait(bool forWrite, THttpStep step, int32_t idleLimit);
    [[noreturn]] void fail(THttpStep step, int code, std::string message = {});

    int fd_ = -1;
    uint32_t address_ = 0;
    uint16_t port_ = 0;
    std::string unixSocket_;
    TListeners listeners_ = TListeners::OwnAccount();  // the connection was judged by
    bool open_ = false;
    THttpAnswerReader reader_{[this](std::string& in, THttpStep step) { return fill(in, step); }};
    size_t answersAhead_ = 0;  // of a pipeline, behind the one being read
    // The current request's limits.
    int32_t connectTimeout_ = 0, sendTimeout_ = 0, receiveTimeout_ = 0;
    int64_t deadline_ = 0;
    std::shared_ptr<TAbortSignal> abort_;
};

}  // namespace nc
