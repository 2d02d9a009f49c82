#pragma once
// Cuts a camera's multipart MJPEG stream (multipart/x-mixed-replace) into JPEG pictures. A pure
// state machine: bytes in, in whatever pieces the network gives them, pictures out. It runs on the
// camera thread of the video worker.
//
// A part is a boundary line, header lines up to an empty line, and the body up to the line break
// before the next boundary. Lines may end in CR LF or LF alone. With a Content-Length the body is
// taken by its length and not searched; without one, the body is searched for the next boundary,
// each byte once, after the JPEG header segments (so a comment may hold any text). Memory follows
// what arrived and never exceeds the picture limit plus a header block: a part larger than the
// limit, announced or received, is dropped while the parser skips to the next boundary (holding
// only what it has not looked at yet), and a part that is no whole JPEG picture (from its start
// marker to its end marker) is dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nc {

// The delimiter of a multipart content type ("--" and its boundary parameter, whose name is matched
// without regard to case and whose value loses its quotes); none when the type names no usable
// boundary (missing, empty, longer than 200 bytes or holding control characters).
std::optional<std::string> BoundaryFromContentType(std::string_view contentType);

class TMJPEGStreamParser {
public:
    static constexpr size_t MaxHeaderBytes = 8192;  // the boundary line's rest and the part's headers

    struct TStats {
        uint64_t Pictures = 0;
        uint64_t Oversize = 0;    // parts beyond the picture limit
        uint64_t NotJpeg = 0;     // parts that do not start with the JPEG start marker
        uint64_t Incomplete = 0;  // parts without the JPEG end marker: cut short, never shown
        uint64_t BadHeaders = 0;  // header blocks beyond MaxHeaderBytes
        // Bytes that came while a part beyond the picture limit was being dropped: a stream of
        // such parts is alive, though no picture comes out of it.
        uint64_t OversizeBytes = 0;
    };
    // A picture; the bytes are valid only during the call.
    using TPictureSink = std::function<void(std::string_view picture)>;

    // delimiter: "--" and the boundary, as BoundaryFromContentType gives it.
    TMJPEGStreamParser(std::string delimiter, size_t maxPicture);

    // Takes the next bytes of the stream and hands every picture they complete to sink, in order.
    void Feed(std::string_view bytes, const TPictureSink& sink);

    const TStats& Stats() const { return stats_; }
    // Memory the parser holds now (its buffer's capacity): never more than HeldLimit().
    size_t Held() const { return buffer_.capacity(); }
    size_t HeldLimit() const { return limit_; }

private:
    enum class TState { Preamble, BoundaryLine, Headers, BodyByLength, BodyScan, Discard };

    // False when it needs more bytes.
    bool step(const TPictureSink& sink);
    // 1: the delimiter starts at pos; 0: it does not; -1: too few bytes to tell.
    int delimiterAt(size_t pos) const;
    // A line break followed by the delimiter, searched from scanPos_ on.
    bool findDelimiter(size_t& lineBreak);
    bool readLine(size_t& lineEnd, size_t& next);
    bool walkJpegHeader();
    void atDelimiter(size_t delimiterStart);
    void startBody(size_t bodyStart);
    void startScan();
    void deliver(size_t end, const TPictureSink& sink);
    void toDiscard(bool oversize);
    void compact();
    void release();
    void append(std::string_view bytes);

    std::string delimiter_;
    size_t maxPicture_;
    size_t limit_;
    std::vector<char> buffer_;
    size_t start_ = 0;  // bytes before it are consumed
    TState state_ = TState::Preamble;
    // Offsets into buffer_.
    size_t headerBytes_ = 0;  // of the part's boundary line and headers so far
    size_t bodyStart_ = 0;
    size_t scanPos_ = 0;  // where the delimiter search goes on
    size_t walkPos_ = 0;  // the next JPEG header segment while walking_
    bool walking_ = false;
    bool lineStart_ = true;  // the delimiter may begin at start_ without a line break before it
    bool droppingOversize_ = false;  // in Discard for a part beyond the picture limit
    int64_t contentLength_ = -1;
    TStats stats_;
};

}  // namespace nc
