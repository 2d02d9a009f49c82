#include "video/videothread/MJPEGStream.h"

#include <algorithm>
#include <cstring>

#include "platform/SysUtils.h"

namespace nc {

namespace {

constexpr size_t MaxBoundaryLength = 200;
// Room beyond a part for the bytes of the next one that arrive with it.
constexpr size_t Slack = 64 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool parseLength(std::string_view text, int64_t& value) {
    text = trim(text);
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

bool isJpegStart(const char* p, size_t size) { return size >= 2 && uint8_t(p[0]) == 0xFF && uint8_t(p[1]) == 0xD8; }

bool isJpegEnd(const char* p, size_t size) {
    return size >= 4 && uint8_t(p[size - 2]) == 0xFF && uint8_t(p[size - 1]) == 0xD9;
}

}  // namespace

std::optional<std::string> BoundaryFromContentType(std::string_view contentType) {
    size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = contentType.substr(at + 1);
        size_t next = rest.find(';');
        std::string_view param = trim(rest.substr(0, next));
        at = next == std::string_view::npos ? next : at + 1 + next;
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || !SameText(trim(param.substr(0, eq)), "boundary")) continue;
        std::string_view value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty() || value.size() > MaxBoundaryLength) return std::nullopt;
        for (char c : value)
            if (uint8_t(c) < 0x20 || c == 0x7F || c == '"') return std::nullopt;
        return "--" + std::string(value);
    }
    return std::nullopt;
}

TMJPEGStreamParser::TMJPEGStreamParser(std::string delimiter, size_t maxPicture)
    : delimiter_(std::move(delimiter)),
      maxPicture_(maxPicture),
      limit_(maxPicture + MaxHeaderBytes + delimiter_.size() + Slack) {}

void TMJPEGStreamParser::Feed(std::string_view bytes, const TPictureSink& sink) {
    // Pieces of at most what the buffer has room for: a part never needs more than the limit, so
    // the steps always make room again.
    while (!bytes.empty()) {
        compact();
        size_t take = std::min(bytes.size(), limit_ - buffer_.size());
        append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        const bool dropping = droppingOversize_;
        while (step(sink)) {}
        if (dropping || droppingOversize_) stats_.OversizeBytes += take;
        if (state_ == TState::Discard) release();
    }
}

// A part being skipped keeps nothing: the room a large one took goes back at once.
void TMJPEGStreamParser::release() {
    compact();
    if (buffer_.capacity() > buffer_.size() + 2 * Slack) buffer_.shrink_to_fit();
}

void TMJPEGStreamParser::append(std::string_view bytes) {
    const size_t need = buffer_.size() + bytes.size();
    if (need > buffer_.capacity()) buffer_.reserve(std::min(limit_, std::max(need, buffer_.capacity() * 2)));
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void TMJPEGStreamParser::compact() {
    if (start_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(start_));
    auto shift = [this](size_t& offset) { offset = offset > start_ ? offset - start_ : 0; };
    shift(bodyStart_);
    shift(scanPos_);
    shift(walkPos_);
    start_ = 0;
}

int TMJPEGStreamParser::delimiterAt(size_t pos) const {
    const size_t have = buffer_.size() - pos;
    const size_t n = std::min(have, delimiter_.size());
    if (std::memcmp(buffer_.data() + pos, delimiter_.data(), n) != 0) return 0;
    return n == delimiter_.size() ? 1 : -1;
}

bool TMJPEGStreamParser::findDelimiter(size_t& lineBreak) {
    const char* data = buffer_.data();
    const size_t size = buffer_.size();
    size_t pos = scanPos_;
    while (pos < size) {
        const void* found = std::memchr(data + pos, '\n', size - pos);
        if (!found) break;
        const size_t at = size_t(static_cast<const char*>(found) - data);
        const int match = delimiterAt(at + 1);
        if (match == 1) {
            lineBreak = at;
            scanPos_ = at;
            return true;
        }
        if (match < 0) {  // the line break may start a delimiter whose rest has not arrived
            scanPos_ = at;
            return false;
        }
        pos = at + 1;
    }
    scanPos_ = size;
    return false;
}

bool TMJPEGStreamParser::readLine(size_t& lineEnd, size_t& next) {
    const void* found = std::memchr(buffer_.data() + start_, '\n', buffer_.size() - start_);
    if (!found) return false;
    const size_t at = size_t(static_cast<const char*>(found) - buffer_.data());
    next = at + 1;
    lineEnd = at > start_ && buffer_[at - 1] == '\r' ? at - 1 : at;
    return true;
}

// Skips the marker segments of a JPEG picture up to its scan data: they carry their own length
// and may hold any text, the boundary too. Ends at the scan, at anything that is not a segment, and
// at a segment that would reach beyond the picture limit; the search goes on from there.
bool TMJPEGStreamParser::walkJpegHeader() {
    const auto* data = reinterpret_cast<const uint8_t*>(buffer_.data());
    for (;;) {
        const size_t p = walkPos_;
        if (buffer_.size() < p + 4) return false;
        const uint8_t marker = data[p + 1];
        if (data[p] != 0xFF || marker == 0xDA || marker == 0xD9 || marker == 0x00) break;
        size_t next;
        if (marker == 0xFF) {
            next = p + 1;  // fill byte
        } else if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            next = p + 2;  // markers without a length
        } else {
            const size_t length = size_t(data[p + 2]) << 8 | data[p + 3];
            if (length < 2) break;
            next = p + 2 + length;
        }
        if (next - bodyStart_ > maxPicture_) break;
        walkPos_ = next;
    }
    walking_ = false;
    scanPos_ = walkPos_;
    return true;
}

void TMJPEGStreamParser::startBody(size_t bodyStart) {
    bodyStart_ = start_ = bodyStart;
    if (contentLength_ > int64_t(maxPicture_)) {
        toDiscard(true);  // announced too large: nothing of it is kept
        return;
    }
    state_ = contentLength_ >= 0 ? TState::BodyByLength : TState::BodyScan;
    if (state_ == TState::BodyScan) startScan();
}

void TMJPEGStreamParser::startScan() {
    state_ = TState::BodyScan;
    scanPos_ = bodyStart_;
    walking_ = false;
    lineStart_ = true;  // an empty body: the delimiter right after the headers
}

void TMJPEGStreamParser::toDiscard(bool oversize) {
    if (oversize) ++stats_.Oversize;
    else ++stats_.BadHeaders;
    droppingOversize_ = oversize;
    state_ = TState::Discard;
    scanPos_ = std::max(scanPos_, start_);
    lineStart_ = false;
}

void TMJPEGStreamParser::deliver(size_t end, const TPictureSink& sink) {
    const char* body = buffer_.data() + bodyStart_;
    const size_t size = end - bodyStart_;
    if (size == 0) return;
    if (size > maxPicture_) {
        ++stats_.Oversize;
    } else if (!isJpegStart(body, size)) {
        ++stats_.NotJpeg;
    } else if (!isJpegEnd(body, size)) {
        ++stats_.Incomplete;  // the boundary came inside the picture's data
    } else {
        ++stats_.Pictures;
        sink(std::string_view(body, size));
    }
}

// After a delimiter: its line's rest and the part's headers.
void TMJPEGStreamParser::atDelimiter(size_t delimiterStart) {
    droppingOversize_ = false;
    start_ = delimiterStart + delimiter_.size();
    headerBytes_ = 0;
    state_ = TState::BoundaryLine;
    contentLength_ = -1;
    lineStart_ = false;
}

bool TMJPEGStreamParser::step(const TPictureSink& sink) {
    switch (state_) {
    case TState::Preamble: {
        if (lineStart_) {
            const int match = delimiterAt(start_);
            if (match < 0) return false;
            lineStart_ = false;
            if (match == 1) {
                atDelimiter(start_);
                return true;
            }
        }
        size_t lineBreak;
        scanPos_ = std::max(scanPos_, start_);
        if (findDelimiter(lineBreak)) {
            atDelimiter(lineBreak + 1);
            return true;
        }
        start_ = scanPos_;  // what lies before can no longer start a delimiter
        return false;
    }
    case TState::BoundaryLine:
    case TState::Headers: {
        size_t lineEnd, next;
        if (!readLine(lineEnd, next)) {
            if (headerBytes_ + buffer_.size() - start_ > MaxHeaderBytes) toDiscard(false);
            return state_ == TState::Discard;
        }
        headerBytes_ += next - start_;
        if (headerBytes_ > MaxHeaderBytes) {
            toDiscard(false);
            return true;
        }
        std::string_view line(buffer_.data() + start_, lineEnd - start_);
        if (state_ == TState::BoundaryLine) {
            // "--" after the boundary closes the stream's multipart body; a new one may follow.
            start_ = next;
            if (line.starts_with("--")) {
                state_ = TState::Preamble;
                lineStart_ = true;
            } else {
                state_ = TState::Headers;
            }
            return true;
        }
        if (line.empty()) {
            startBody(next);
            return true;
        }
        const size_t colon = line.find(':');
        int64_t length;
        if (colon != std::string_view::npos && SameText(trim(line.substr(0, colon)), "Content-Length") &&
            parseLength(line.substr(colon + 1), length))
            contentLength_ = length;
        start_ = next;
        return true;
    }
    case TState::BodyByLength: {
        const size_t end = bodyStart_ + size_t(contentLength_);
        if (buffer_.size() < end) return false;
        const char* body = buffer_.data() + bodyStart_;
        size_t size = size_t(contentLength_);
        // Some cameras count the line break after the picture.
        for (int i = 0; i < 2 && size > 0 && (body[size - 1] == '\n' || body[size - 1] == '\r'); ++i) --size;
        if (size >= 2 && !isJpegStart(body, size)) {
            ++stats_.NotJpeg;
        } else if (!isJpegEnd(body, size)) {
            // The length does not end the picture: the camera's count is not to be trusted.
            startScan();
            return true;
        } else {
            deliver(bodyStart_ + size, sink);
        }
        // The line break and the next delimiter follow; anything else is skipped up to one.
        start_ = scanPos_ = end;
        state_ = TState::Preamble;
        lineStart_ = true;
        return true;
    }
    case TState::BodyScan: {
        if (lineStart_) {
            const int match = delimiterAt(bodyStart_);
            if (match < 0) return false;
            if (match == 1) {
                atDelimiter(bodyStart_);
                return true;
            }
            if (buffer_.size() < bodyStart_ + 2) return false;
            lineStart_ = false;
            if (isJpegStart(buffer_.data() + bodyStart_, 2)) {
                walking_ = true;
                walkPos_ = bodyStart_ + 2;
            }
        }
        if (walking_ && !walkJpegHeader()) return false;
        size_t lineBreak;
        if (!findDelimiter(lineBreak)) {
            if (scanPos_ - bodyStart_ > maxPicture_ + 1) {
                start_ = scanPos_;
                toDiscard(true);
                return true;
            }
            return false;
        }
        size_t end = lineBreak;
        if (end > bodyStart_ && buffer_[end - 1] == '\r') --end;
        deliver(end, sink);
        atDelimiter(lineBreak + 1);
        return true;
    }
    case TState::Discard: {
        size_t lineBreak;
        scanPos_ = std::max(scanPos_, start_);
        if (findDelimiter(lineBreak)) {
            atDelimiter(lineBreak + 1);
            return true;
        }
        start_ = scanPos_;
        return false;
    }
    }
    return false;
}

}  // namespace nc
