#pragma once
// A reply on its way out of the HTTP server, and how it is made from an action's response: the
// server's own pages (500, 404, 401/403, a bare status), static files sent from the file or from a
// cached compressed copy. Made on whatever thread finished the response; written by the thread that
// has the connection at the time.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/web/WebActions.h"

namespace nc {

// The header block, then the body, a shared compressed copy or a stretch of a file, in that order.
struct TWebOutput {
    std::string head;
    std::vector<uint8_t> body;
    std::shared_ptr<const std::string> packed;
    int fd = -1;  // owned
    int64_t offset = 0;
    int64_t end = 0;
    size_t sent = 0;  // of head and then body or packed
    bool close = false;

    TWebOutput() = default;
    TWebOutput(TWebOutput&& other) noexcept { *this = std::move(other); }
    TWebOutput& operator=(TWebOutput&& other) noexcept;
    ~TWebOutput() { Release(); }
    void Release();

    // 1 when all is out, 0 when the socket takes no more now, -1 when it failed.
    int WriteTo(int socket);

private:
    std::string_view Second() const;
};

// Compressed copies of static files, by path, checked against size and modification time.
class TPackedFiles {
public:
    // The file's compressed copy (fd open on it); nullptr when it cannot be read.
    std::shared_ptr<const std::string> Get(const std::string& path, int fd, int64_t size, int64_t mtime);

private:
    struct TPacked {
        int64_t size;
        int64_t mtime;
        std::shared_ptr<const std::string> data;
    };
    std::mutex lock_;
    std::map<std::string, TPacked> packed_;
    size_t bytes_ = 0;
};

std::string ExceptionPage(const std::exception& e);
std::string NotFoundPage(const std::string& pathInfo);
std::string AuthPage(const std::string& body);

// The reply to request made of response; one that fails to be made becomes a 500 page.
TWebOutput MakeOutput(const TWebSettings& settings, TPackedFiles& packed, const TWebRequest& request,
                      TWebResponse& response);
// The server's own answer with status that ends the connection (503 tells when to come back).
TWebOutput StatusOutput(const TWebSettings& settings, int status, bool http10);

}  // namespace nc
