#pragma once
// The HTTP(S) transport under the suite's HTTP and web-service clients: libcurl in place of WinHTTP.
// One transport is one WinHTTP session: it keeps its connections alive from one request to the
// next, remembers the proxy it was once given, and reports failures with WinHTTP's error numbers,
// whose texts callers show.
//
// Every request sets its proxy explicitly (no proxy unless one was configured), so environment
// variables such as http_proxy never redirect calls. TLS peers are always verified.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpRequest.h"

namespace nc {

class THttpTransport {
public:
    THttpTransport();
    ~THttpTransport();
    THttpTransport(const THttpTransport&) = delete;
    THttpTransport& operator=(const THttpTransport&) = delete;

    // Sends the request and waits for the head of the final response, following redirects as the
    // request allows. A failure closes the request and raises EHttpTransport.
    void Open(const THttpRequest& request);
    const THttpResponseHead& Head() const;
    // The next bytes of the body as they arrive, waiting up to the receive time-out; false at the
    // end of the body. A failure closes the request and raises EHttpTransport (step Body).
    bool Read(std::string& block);
    // Ends the current request; the session and its kept-alive connections stay.
    void Close();
    bool IsOpen() const;
    // Requests answered whole, each answer or its failure in order: sent all at once on one
    // connection (pipelined) when every one goes the direct way to the same server, so that server
    // has them all at once; otherwise one after the other. A body past maxBody fails.
    std::vector<THttpAnswer> Exchange(const std::vector<THttpRequest>& requests, size_t maxBody);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The URL the transport is given for a split one: the path gets "/" when empty, and its blanks and
// bytes above 127 are percent-encoded (as WinHTTP escapes them); other bytes stay as they are.
std::string TransportURL(const std::string& scheme, const std::string& host, uint16_t port, const std::string& path);

// The CA file of requests that name none: NC_CA_FILE from the environment, unless set here.
void SetDefaultCAFile(std::string path);
std::string DefaultCAFile();

}  // namespace nc
