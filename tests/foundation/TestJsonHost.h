/*
 * Answers HTTP requests on a loopback port by passing them to a service proxy. The constructor
 * opens the listener and starts an accept thread, which starts a thread for each connection; that
 * one parses a request, calls the proxy and writes the reply, over and over. Waits for input go
 * through waitReadable, which looks at the stop token between polls, so the destructor can end
 * idle threads. The proxy is held by reference: it must outlive the host and may be called from
 * several threads at once.
 */
#pragma once
// A bare HTTP/1.1 host for a JSON server proxy, so that clients can reach the proxy over loopback
// in tests: a thread per connection, keep-alive, Content-Length bodies only. It hands the proxy the
// transport-neutral request and writes its reply, the way the HTTP server's binding will.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/KVXWSJSon.h"
#include "platform/SysUtils.h"

namespace nc::test {

class TTestJsonHost {
public:
    explicit TTestJsonHost(TJSonWebServiceServerProxy& proxy) : proxy_(proxy) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system chooses one; getsockname reads it back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw Exception("cannot listen");
        port_ = ntohs(a.sin_port);
        // Started last, because the accept thread uses the listening socket at once.
        acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
    }
    ~TTestJsonHost() {
        // The accept thread must end first, so that no connection is added while the list is being
        // emptied, and the listener is closed only when nobody polls it any more.
        acceptor_.request_stop();
        acceptor_.join();
        std::lock_guard lock(mutex_);
        // Asks all threads to stop before joining the first. Left to clear alone, each would be
        // asked only when its turn came: ten idle connections could take up to 500 ms instead of
        // about 50.
        for (auto& t : connections_) t.request_stop();
        connections_.clear();  // joins
        close(listen_);
    }

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // Returns true for any event poll reports, a hang-up or error included, so that the following
    // call on the socket meets it. A stop is noticed after at most one 50 ms poll.
    static bool waitReadable(int fd, const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, 50);
            if (n > 0) return true;
            if (n < 0) return false;
        }
        return false;
    }

    static void closeFd(int fd) { close(fd); }

    void acceptLoop(std::stop_token stop) {
        while (waitReadable(listen_, stop)) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // From here the descriptor belongs to the new thread, and serve closes it on each way
            // out.
            connections_.emplace_back([this, fd](std::stop_token s) { serve(fd, s); });
        }
    }

    void serve(int fd, std::stop_token stop) {
        // Outlives the single request: bytes read beyond one request are the start of the next.
        std::string buffer;
        char chunk[65536];
        for (;;) {
            size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!waitReadable(fd, stop)) return closeFd(fd);
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return closeFd(fd);
                buffer.append(chunk, size_t(n));
            }
            std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);
            // Splits at the line feed alone, so a carriage return is left at the end of each line
            // for Trim to remove.
            auto lines = SplitString(head, '\n');
            auto words = SplitString(Trim(lines[0]), ' ');
            TJsonServiceRequest request;
            request.Method = words[0];
            std::string target = words.size() > 1 ? words[1] : "/", host;
            size_t contentLength = 0;
            for (size_t i = 1; i < lines.size(); ++i) {
                size_t colon = lines[i].find(':');
                if (colon == std::string::npos) continue;
                std::string name = Trim(lines[i].substr(0, colon)), value = Trim(lines[i].substr(colon + 1));
                // A length that is missing or not a number counts as 0, so the request has no
                // body.
                if (SameText(name, "Content-Length")) contentLength = size_t(StrToInt64Def(value, 0));
                if (SameText(name, "Host")) host = value;
                // Cuts each entry at its semicolon, so "gzip, deflate;q=0.5" is found to contain
                // "deflate".
                if (SameText(name, "Accept-Encoding"))
                    for (const auto& token : SplitString(value, ','))
                        if (SameText(Trim(token.substr(0, token.find(';'))), "deflate")) request.AcceptsDeflate = true;
            }
            // Part of the body, or all of it, may have come with the head, so only the rest is
            // waited for.
            while (buffer.size() < contentLength) {
                if (!waitReadable(fd, stop)) return closeFd(fd);
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) return closeFd(fd);
                buffer.append(chunk, size_t(n));
            }
            request.Content = buffer.substr(0, contentLength);
            buffer.erase(0, contentLength);
            // "/svc/Ping?a=1" gives the path "/svc/Ping" and the query "a=1". Without a question
            // mark q is npos, and the path is the whole target.
            size_t q = target.find('?');
            request.PathInfo = target.substr(0, q);
            request.Query = q == std::string::npos ? "" : target.substr(q + 1);
            request.CompleteURL = "http://" + host + target;
            for (const auto& field : SplitString(request.Query, '&'))
                if (field.starts_with("username=")) request.UserName = field.substr(9);

            TJsonServiceReply reply = proxy_.HandleRequest(request);
            std::string out = "HTTP/1.1 " + std::to_string(reply.StatusCode) + (reply.StatusCode == 200 ? " OK" : "") +
                              "\r\nConnection: keep-alive\r\nContent-Type: " + reply.ContentType +
                              "\r\nContent-Length: " + std::to_string(reply.Body.size()) + "\r\n";
            if (reply.MaxAge < 0) out += "Expires: -1\r\nCache-Control: no-cache\r\n";
            if (!reply.ContentEncoding.empty()) out += "Content-Encoding: " + reply.ContentEncoding + "\r\n";
            out += "\r\n" + reply.Body;
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could
            // end the whole test process. A short write also closes the connection, since the
            // client couldn't tell where the next reply starts.
            if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) return closeFd(fd);
        }
    }

    TJSonWebServiceServerProxy& proxy_;
    int listen_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    // A finished thread stays in the list until the destructor joins it.
    std::list<std::jthread> connections_;
    std::jthread acceptor_;
};

}  // namespace nc::test
