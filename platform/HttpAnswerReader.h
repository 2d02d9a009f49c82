#pragma once
// A server's answer read from its bytes as they arrive: the head (interim 1xx answers skipped),
// then the body by its length, in chunks, or up to the end of the stream. It holds no socket: the
// bytes come from a source of the caller's, so the one reading serves a connection and a test that
// hands it bytes in any slices alike.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/HttpRequest.h"

namespace nc {

// One line of a response head without its line end (the status line, a field, a folded
// continuation) added to head and its Raw text.
void AddResponseHeadLine(THttpResponseHead& head, std::string_view line);

class THttpAnswerReader {
public:
    // Appends what arrived to in: 1 bytes arrived, 0 the stream ended, -1 the peer reset it. May
    // raise (a time-out, say), which the reader passes on.
    using TSource = std::function<int(std::string& in, THttpStep step)>;
    explicit THttpAnswerReader(TSource source) : source_(std::move(source)) {}

    // Bounds of what the peer may send.
    static constexpr size_t MaxHeadBytes = 100 * 1024;
    static constexpr size_t MaxChunkLineBytes = 4096;

    // Forgets what was received and any body under way (a new connection, or none).
    void Reset();
    // The next head; false when the stream ended or was reset before a byte of it came. What the
    // reader refuses raises EHttpTransport, as from here on does a stream that ends early.
    bool ReadHead();
    // Begins the body of the head just read, the answer to a request of the verb.
    void StartBody(std::string_view verb);
    // The body's next block; false once it is whole.
    bool Read(std::string& block);

    const THttpResponseHead& Head() const { return head_; }
    bool KeepAlive() const { return keepAlive_; }
    bool BodyDone() const { return bodyDone_; }
    // Whether the connection can carry no further answer once the body is whole: the server ends
    // it, or sent bytes beyond the body that no answer still expected (answersAhead) explains.
    bool Spent(size_t answersAhead) const { return !keepAlive_ || (!in_.empty() && answersAhead == 0); }

private:
    enum class TBody { None, Length, Chunked, ToClose };
    enum class TChunk { Size, Data, DataEnd, Trailer };

    [[noreturn]] static void fail(THttpStep step, int code);
    bool takeLine(std::string& line, size_t limit, THttpStep step, int tooLong);

    TSource source_;
    THttpResponseHead head_;
    std::string in_;  // received, not yet handed over
    bool keepAlive_ = false;
    TBody body_ = TBody::None;
    TChunk chunk_ = TChunk::Size;
    uint64_t left_ = 0;  // of the body or the current chunk
    bool bodyDone_ = true;
};

}  // namespace nc
