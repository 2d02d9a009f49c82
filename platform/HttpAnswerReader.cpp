/*
 * Turns the bytes that source_ adds to in_ into an HTTP/1.x response head and then a body handed
 * out in blocks. ReadHead must come first, since StartBody picks the body's framing from the
 * stored head, and Read then runs until it returns false. All three share in_, so bytes received
 * beyond the head stay there for the body, and bytes beyond the body for the next head. A body
 * left half read would therefore be parsed as the next head.
 */
#include "platform/HttpAnswerReader.h"

#include "platform/SysUtils.h"

namespace nc {

// A status line clears everything gathered before, so several heads fed in a row leave only the
// last. "HTTP/1.1 404 Not Found" gives code 404 and text "Not Found"; a code that is no number, or
// is negative, becomes 0.
void AddResponseHeadLine(THttpResponseHead& head, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        head = {};
        size_t sp = line.find(' ');
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        size_t sp2 = rest.find(' ');
        int code = 0;
        if (!TryStrToInt(rest.substr(0, sp2), code) || code < 0) code = 0;
        head.StatusCode = code;
        head.StatusText = sp2 == std::string_view::npos ? "" : Trim(rest.substr(sp2 + 1));
    } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !head.Fields.empty()) {
        // A line starting with a space or tab continues the previous field's value, joined by one
        // space.
        head.Fields.back().second += " " + Trim(line);
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            head.Fields.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    head.Raw.append(line);
    head.Raw += "\r\n";
}

void THttpAnswerReader::fail(THttpStep step, int code) { throw EHttpTransport(step, "", code); }

// With bodyDone_ set, Read returns false until StartBody chooses a new body.
void THttpAnswerReader::Reset() {
    in_.clear();
    bodyDone_ = true;
}

// A line without its end (LF, or CR LF); false when the stream ends first.
bool THttpAnswerReader::takeLine(std::string& line, size_t limit, THttpStep step, int tooLong) {
    for (size_t scanned = 0;;) {
        size_t lf = in_.find('\n', scanned);
        if (lf != std::string::npos) {
            if (lf > limit) fail(step, tooLong);
            line.assign(in_, 0, lf > 0 && in_[lf - 1] == '\r' ? lf - 1 : lf);
            in_.erase(0, lf + 1);
            return true;
        }
        if (in_.size() > limit) fail(step, tooLong);
        // The next search starts at the newly added bytes, as those before hold no LF.
        scanned = in_.size();
        if (source_(in_, step) <= 0) return false;
    }
}

bool THttpAnswerReader::ReadHead() {
    THttpResponseHead building;
    bool first = true, http11 = false;
    size_t total = 0;
    for (;;) {
        std::string line;
        const bool nothingYet = first && total == 0 && in_.empty();
        if (!takeLine(line, MaxHeadBytes - total, THttpStep::Receive, whHeaderSizeOverflow)) {
            // The stream ending before a single byte is no error, just no answer; ending after an
            // interim head or inside a line raises.
            if (nothingYet && in_.empty()) return false;
            fail(THttpStep::Receive, whConnectionError);
        }
        // The total runs on across interim 1xx heads, so they share one limit with the final head.
        total += line.size() + 2;
        if (total > MaxHeadBytes) fail(THttpStep::Receive, whHeaderSizeOverflow);
        if (first) {
            if (!line.starts_with("HTTP/1.")) fail(THttpStep::Receive, whInvalidServerResponse);
            http11 = !line.starts_with("HTTP/1.0");
            first = false;
        }
        if (!line.empty()) {
            AddResponseHeadLine(building, line);
            continue;
        }
        building.Raw += "\r\n";
        if (building.StatusCode >= 100 && building.StatusCode < 200) {  // 100 Continue and the like
            building = {};
            first = true;
            continue;
        }
        head_ = std::move(building);
        const std::string connection = LowerCase(head_.Value("Connection"));
        // HTTP/1.1 connections persist unless "close" is named, 1.0 ones only when "keep-alive"
        // is.
        keepAlive_ = http11 ? connection.find("close") == std::string::npos
                            : connection.find("keep-alive") != std::string::npos;
        return true;
    }
}

void THttpAnswerReader::StartBody(std::string_view verb) {
    const int status = head_.StatusCode;
    left_ = 0;
    chunk_ = TChunk::Size;
    // The order matters: these answers have no body even when they carry a Content-Length, and
    // chunked framing overrides a length.
    if (verb == "HEAD" || status == 204 || status == 304) {
        body_ = TBody::None;
    } else if (LowerCase(head_.Value("Transfer-Encoding")).find("chunked") != std::string::npos) {
        body_ = TBody::Chunked;
    } else if (head_.Has("Content-Length")) {
        int64_t length = 0;
        if (!TryStrToInt64(head_.Value("Content-Length"), length) || length < 0)
            fail(THttpStep::Receive, whInvalidServerResponse);
        body_ = TBody::Length;
        left_ = uint64_t(length);
    } else {
        body_ = TBody::ToClose;
        // Only the closing of the connection marks this body's end, so it cannot serve another
        // request.
        keepAlive_ = false;
    }
    bodyDone_ = body_ == TBody::None || (body_ == TBody::Length && left_ == 0);
}

bool THttpAnswerReader::Read(std::string& block) {
    block.clear();
    while (!bodyDone_) {
        if (body_ == TBody::Chunked && chunk_ != TChunk::Data) {
            std::string line;
            if (!takeLine(line, MaxChunkLineBytes, THttpStep::Body, whInvalidServerResponse))
                fail(THttpStep::Body, whConnectionError);
            if (chunk_ == TChunk::Size) {
                const std::string size = Trim(std::string_view(line).substr(0, line.find(';')));
                uint64_t n = 0;
                // Fifteen hex digits fill 60 bits, so n cannot overflow. "1A;x=1" drops the
                // extension and gives 26.
                if (size.empty() || size.size() > 15) fail(THttpStep::Body, whInvalidServerResponse);
                for (char c : size) {
                    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                          : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                                                             : -1;
                    if (digit < 0) fail(THttpStep::Body, whInvalidServerResponse);
                    n = n * 16 + uint64_t(digit);
                }
                left_ = n;
                // A zero size ends the data; trailer lines are then read and dropped up to an
                // empty one.
                chunk_ = n == 0 ? TChunk::Trailer : TChunk::Data;
            } else if (chunk_ == TChunk::DataEnd) {
                if (!line.empty()) fail(THttpStep::Body, whInvalidServerResponse);
                chunk_ = TChunk::Size;
            } else if (line.empty()) {  // the end of the trailers
                bodyDone_ = true;
            }
            continue;
        }
        if (in_.empty()) {
            const int got = source_(in_, THttpStep::Body);
            if (got == 0 && body_ == TBody::ToClose) {
                bodyDone_ = true;
                break;
            }
            if (got <= 0) fail(THttpStep::Body, whConnectionError);
        }
        if (body_ == TBody::ToClose) {
            block.swap(in_);
            return true;
        }
        // Never takes bytes past the chunk or length: with 26 left and 10 buffered, it hands out
        // 10 and leaves 16 to come.
        const size_t take = size_t(std::min<uint64_t>(left_, in_.size()));
        block.assign(in_, 0, take);
        in_.erase(0, take);
        left_ -= take;
        if (left_ == 0) {
            if (body_ == TBody::Chunked)
                chunk_ = TChunk::DataEnd;
            else
                bodyDone_ = true;
        }
        if (!block.empty()) return true;
    }
    return false;
}

}  // namespace nc
