/*
 * Turns the raw head of an HTTP request into a request object, holds its body, and builds the
 * header text of a response. A caller feeds received bytes to ScanRequestHead until the head is
 * complete, then constructs TWebRequest from it, and Parse fills the fields that the getters read.
 * CheckFraming and CheckHost are separate calls that reject a request by throwing an EHttpStatus.
 * On the way out, handlers fill TWebResponse through Write, Redirect or SendFile, which share the
 * finished flag, and BuildHeader then turns that state into header lines. The encoding helpers at
 * the end keep no state.
 */
#include "foundation/WebRequest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/HeaderLines.h"
#include "foundation/MimeTypes.h"
#include "foundation/FileUtil.h"
#include "platform/Codepage.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Bounds the walk over the raw head in Parse; a Cookie line further down than this is not found.
constexpr size_t MaxCookieLines = 10000;
constexpr size_t MaxFormFields = 1000;

// Strips control characters as well as blanks, since every byte up to 0x20 counts. The cast to
// unsigned keeps bytes from 0x80 up, which would be negative where char is signed. The result
// points into the caller's text and lives no longer than that.
std::string_view trimView(std::string_view s) {
    while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Gives 0 to 15, or -1 for anything that is not a hexadecimal digit, so callers must test the sign
// before calculating with it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding in one pass: "+" becomes a blank, "%41" becomes 4 * 16 + 1 = 65, the letter
// A, and "%%" stands for a single percent sign. Malformed escapes throw, so anything reading a
// form field can throw too.
std::string decodeURLText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (i + 1 < s.size() && s[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            // Both digits must be there: for "%4" at the end of the text, i + 2 equals the size
            // and the read below would go past it.
            if (i + 2 >= s.size()) throw Exception("Error decoding URL text");
            int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0)
                throw EConvertError("'$" + std::string(s.substr(i + 1, 2)) + "' is not a valid integer value");
            out += char(hi * 16 + lo);
            // Skips the two digits; the loop's own increment then steps over the percent sign.
            i += 2;
        }
    }
    return out;
}

}  // namespace

// ---- TRequestBody --------------------------------------------------------------------------------

namespace {
// Bodies up to this size take heap memory at once; larger ones a mapping that fills as they come.
constexpr size_t MappedBodyFrom = 64 * 1024;
}  // namespace

// A body that is already complete: size equals capacity, so Append takes nothing more.
TRequestBody::TRequestBody(std::vector<uint8_t> bytes) : heap_(std::move(bytes)) {
    data_ = heap_.data();
    size_ = capacity_ = heap_.size();
}

// Reserves room for length bytes but counts none as received; Append fills them in. The threshold
// is exclusive, so a body of exactly 65536 bytes is mapped.
TRequestBody::TRequestBody(size_t length) {
    if (length < MappedBodyFrom) {
        heap_.resize(length);
        data_ = heap_.data();
        capacity_ = length;
        return;
    }
    // An anonymous private mapping gets its pages only when they are touched, so a client that
    // announces a large body and sends little costs little memory.
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw EOSError(std::string("mmap: ") + std::strerror(errno));
    data_ = static_cast<uint8_t*>(p);
    capacity_ = length;
    mapped_ = true;
}

TRequestBody::~TRequestBody() { Release(); }

TRequestBody::TRequestBody(TRequestBody&& other) noexcept { *this = std::move(other); }

// Moving the vector keeps its buffer, so the data pointer taken from the other body stays valid
// for heap and mapped bodies alike. The other one is left empty and unmapped; otherwise both
// destructors would unmap the same memory.
TRequestBody& TRequestBody::operator=(TRequestBody&& other) noexcept {
    // Without this test, Release would free the body that is about to be moved.
    if (this == &other) return *this;
    Release();
    heap_ = std::move(other.heap_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    other.heap_.clear();
    return *this;
}

// The mapping must go while pointer and capacity are still known. Resetting every field afterwards
// makes a second call do nothing.
void TRequestBody::Release() {
    if (mapped_) munmap(data_, capacity_);
    heap_ = {};
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

// Populates the pages that the next length bytes will land in, ahead of the writing. It adds
// nothing to the size, and a heap body returns at once because its memory was filled on
// construction.
void TRequestBody::Prepare(size_t length) {
    if (!mapped_) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the address is rounded down; the end is capped at the
    // mapping's. With 4096-byte pages, 5000 bytes held and 3000 to come, the range runs from
    // offset 4096 to 8000.
    const uintptr_t from = uintptr_t(data_ + size_) / page * page;
    const uintptr_t to = std::min(uintptr_t(data_ + capacity_), uintptr_t(data_ + size_ + length));
    // Kernels without it fault the pages in as they are written.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// The memory the body is counted as using: the full capacity on the heap, but for a mapping only
// the received bytes rounded up to whole pages. With 4096-byte pages, 5000 bytes count as 8192.
size_t TRequestBody::Held() const {
    if (!mapped_) return capacity_;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size_ + page - 1) / page * page;
}

// What Held gives for a body just constructed with this length, so memory can be accounted for
// before it is taken. It must use the same threshold as the constructor.
size_t TRequestBody::HeldAtStart(size_t length) { return length < MappedBodyFrom ? length : 0; }

size_t TRequestBody::Append(const void* bytes, size_t length) {
    // Takes only what still fits and returns that count, so a caller can tell which bytes lie
    // beyond the announced length. With 10 bytes of room and 15 offered, 10 are copied.
    length = std::min(length, capacity_ - size_);
    if (length > 0) std::memcpy(data_ + size_, bytes, length);
    size_ += length;
    return length;
}

// ---- TWebRequest ---------------------------------------------------------------------------------

THeadScan ScanRequestHead(std::string_view received, size_t maxHeaderSize, size_t searched) {
    THeadScan scan;
    // Resumes after the bytes an earlier call looked at, but steps back 3, because the four-byte
    // terminator may have been cut anywhere between two reads. With 100 bytes searched it starts
    // at 97.
    size_t from = searched >= 3 ? searched - 3 : 0;
    size_t end = received.find("\r\n\r\n", from);
    // Only where the head may be: past its limit the scan says TooLarge alike, however it was fed.
    const size_t head = std::min({end, received.size(), maxHeaderSize + 1});
    // A line feed must follow a carriage return. Because the search stops before the terminator's
    // offset, the terminator's own line feeds are not looked at.
    for (size_t lf = received.find('\n', from); lf < head; lf = received.find('\n', lf + 1)) {
        if (lf == 0 || received[lf - 1] != '\r') {
            scan.State = THeadScan::BareLineFeed;
            return scan;
        }
    }
    if (end != std::string_view::npos) {
        scan.State = end > maxHeaderSize ? THeadScan::TooLarge : THeadScan::Complete;
        // Length leaves out the terminator, so the body starts at Length + 4.
        scan.Length = end;
    } else if (received.size() > maxHeaderSize) {
        scan.State = THeadScan::TooLarge;
    }
    return scan;
}

// Always sets three words: missing ones become empty and text after the third is dropped. Trimming
// the rest each time makes a run of blanks count as one. The words point into the line passed in.
void SplitRequestLine(std::string_view line, std::string_view (&words)[3]) {
    std::string_view rest = trimView(line);
    for (auto& w : words) {
        size_t blank = rest.find(' ');
        w = trimView(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : trimView(rest.substr(blank + 1));
    }
}

std::string QueryOfTarget(std::string_view target) {
    size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    // Only "%20" is replaced here; other escapes stay for GetFormField to decode once the fields
    // are split, so an encoded "&" or "=" cannot split a field.
    return StringReplaceAll(std::string(target.substr(question + 1)), "%20", " ");
}

namespace {

// Calls visit(name, value) for the fields of an "a=1&b=2" text, the first MaxFormFields of them,
// until it returns false.
template <class Visit>
void forEachFormField(std::string_view text, Visit visit) {
    size_t count = 0;
    size_t start = 0;
    // The comparison includes the end of the text, so "a=1&" gives a second, empty field and an
    // empty text gives one empty field. After the last field start is size + 1, which ends the
    // loop.
    while (start <= text.size() && count < MaxFormFields) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view field = text.substr(start, end - start);
        ++count;
        start = end + 1;
        size_t eq = field.find('=');
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = field.substr(eq + 1);
            value = value.substr(0, value.find('='));  // a=b=c gives b
        }
        // A field without "=" is passed on whole as the name, with an empty value.
        if (!visit(trimView(field.substr(0, eq)), value)) return;
    }
}

}  // namespace

// The first field with the name decides, ignoring case; later duplicates are not looked at. Names
// are compared as they were sent, without decoding. An absent field and an empty one both give an
// empty string; CountFormFields tells them apart.
std::string GetFormField(std::string_view text, std::string_view name, bool forQuery) {
    std::string result;
    forEachFormField(text, [&](std::string_view fieldName, std::string_view value) {
        if (!SameText(fieldName, name)) return true;
        // Trimming comes before decoding, so blanks sent as "+" at either end of the value
        // survive.
        std::string decoded = decodeURLText(trimView(value));
        // A query value is returned whatever its bytes; a body value that is not valid UTF-8 gives
        // an empty result.
        if (IsValidUtf8(decoded) || forQuery) result = std::move(decoded);
        return false;
    });
    return result;
}

size_t CountFormFields(std::string_view text, std::string_view name) {
    size_t found = 0;
    forEachFormField(text, [&](std::string_view fieldName, std::string_view) {
        if (SameText(fieldName, name)) ++found;
        // Returning true keeps the walk going, so duplicates are counted, within the field limit.
        return true;
    });
    return found;
}

// The head goes into its member before Parse runs, since Parse reads the member and the parameter
// has been moved from by then.
TWebRequest::TWebRequest(std::string head, TConnectionInfo connection, const TWebLimits& limits)
    : connection_(std::move(connection)), limits_(limits), header_(std::move(head)) {
    Parse();
}

// Builds a request from bytes already in memory. An incomplete head is an error here, as no more
// bytes will come. It does not call CheckFraming or CheckHost; that is left to the caller.
std::unique_ptr<TWebRequest> TWebRequest::FromBytes(std::string_view bytes, const TWebLimits& limits,
                                                    TConnectionInfo connection) {
    THeadScan scan = ScanRequestHead(bytes, limits.MaxHeaderSize);
    if (scan.State == THeadScan::TooLarge) throw EHttpStatus(431, "Request header too large");
    if (scan.State == THeadScan::BareLineFeed) throw EHttpStatus(400, "Request header line ends without CR");
    if (scan.State == THeadScan::Incomplete) throw Exception("Request header timeout");
    auto request = std::make_unique<TWebRequest>(std::string(bytes.substr(0, scan.Length)), std::move(connection), limits);
    std::string_view rest = bytes.substr(scan.Length + 4);
    int64_t length = request->ContentLength();
    if (length > 0) {
        // Bytes beyond the announced length are dropped, while a body shorter than announced is
        // taken as it is.
        rest = rest.substr(0, size_t(std::min<int64_t>(length, int64_t(rest.size()))));
        request->SetContent(std::vector<uint8_t>(rest.begin(), rest.end()));
    }
    return request;
}

// Fills the request's fields from the head, throwing the status ParseHeaderLines reports for
// header lines it rejects. The host comes before the complete URL because the URL is built from
// it.
void TWebRequest::Parse() {
    std::string_view head = header_;
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    if (lineEnd != std::string_view::npos) {
        THeaderLines lines = ParseHeaderLines(head.substr(lineEnd + 2), MaxRequestHeaderLines);
        if (lines.Status != 0) throw EHttpStatus(lines.Status, std::string(lines.Problem));
        fields_.reserve(lines.Fields.size());
        for (const THeaderLine& field : lines.Fields) fields_.emplace_back(field.Name, field.Value);
    }

    std::string_view words[3];
    SplitRequestLine(requestLine, words);
    method_ = std::string(words[0]);
    pathAndQuery_ = std::string(words[1]);
    // "HTTP/1.1" gives "1.1". Without a slash the version is empty, which does not count as 1.0.
    size_t slash = words[2].find('/');
    protocolVersion_ = slash == std::string_view::npos ? std::string() : Trim(words[2].substr(slash + 1));

    host_ = GetHeaderFields("Host");
    // Without a Host value the local address of the connection stands in, with the port added
    // unless it is 80, so completeURL_ still names a host.
    if (host_.empty()) {
        host_ = connection_.LocalIP;
        if (connection_.LocalPort != 80) host_ += ":" + IntToStr(connection_.LocalPort);
    }
    completeURL_ = "http://" + host_ + pathAndQuery_;
    http10_ = SameText(protocolVersion_, "1.0");
    // A relayed connection is marked for closing whatever the client asked for.
    connectionClose_ = SameText(GetHeaderFields("Connection"), "close") || connection_.Relayed;

    if (SameText(method_, "GET")) methodType_ = wmGet;
    else if (SameText(method_, "HEAD")) methodType_ = wmHead;
    else if (SameText(method_, "POST")) methodType_ = wmPost;
    else if (SameText(method_, "NOTIFY")) methodType_ = wmNotify;
    else return;  // no path, query or cookies for a method the server does not know

    // Without a question mark the whole target is the path, because substr up to npos takes
    // everything.
    size_t question = pathAndQuery_.find('?');
    pathInfo_ = StringReplaceAll(pathAndQuery_.substr(0, question), "%20", " ");
    query_ = QueryOfTarget(pathAndQuery_);

    // Cookies are read from the raw head, starting at its second line so the request line cannot
    // match. Only the first Cookie line is used, since the loop ends there.
    std::string_view rest = head;
    for (size_t line = 1; line <= MaxCookieLines && !rest.empty(); ++line) {
        size_t e = rest.find("\r\n");
        std::string_view text = rest.substr(0, e);
        if (line >= 2 && text.size() >= 7 && SameText(text.substr(0, 7), "Cookie:")) {
            std::string value = Trim(text.substr(7));
            while (value.find("; ") != std::string::npos) value = StringReplaceAll(value, "; ", ";");
            // The value is cut at semicolons once the blanks after them are gone: "a=1;  b=2"
            // needs two rounds of the replacement above to become "a=1;b=2".
            for (auto& c : SplitString(value, ';'))
                if (!c.empty()) cookies_.push_back(c);
            break;
        }
        if (e == std::string_view::npos) break;
        rest.remove_prefix(e + 2);
    }
}

// Gives the first field with the name. An absent header and an empty one look the same here; use
// HeaderFieldCount to tell them apart.
std::string TWebRequest::GetHeaderFields(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_)
        if (SameText(fieldName, name)) return std::string(value);
    return {};
}

size_t TWebRequest::HeaderFieldCount(std::string_view name) const {
    return size_t(std::count_if(fields_.begin(), fields_.end(), [&](const auto& f) { return SameText(f.first, name); }));
}

// A missing or unparsable length reads as 0, the same as no body; CheckFraming is what rejects the
// unparsable one.
int64_t TWebRequest::ContentLength() const {
    int64_t length = 0;
    return ParseContentLength(GetHeaderFields("Content-Length"), length) ? length : 0;
}

bool TWebRequest::SupportsCompression() const {
    // Semicolons around the list and in place of blanks and commas let a whole word be searched
    // for: "gzip, deflate" becomes ";GZIP;;DEFLATE;", while "xdeflate" does not match.
    std::string list = ";" + UpperCase(AcceptEncoding()) + ";";
    std::replace(list.begin(), list.end(), ' ', ';');
    std::replace(list.begin(), list.end(), ',', ';');
    return list.find(";DEFLATE;") != std::string::npos;
}

// Settles whether the body's length can be relied on before any of it is read. Fields are checked
// in the order sent, so the first offending one decides the status. No Content-Length at all
// passes.
void TWebRequest::CheckFraming() const {
    bool present = false;
    int64_t length = -1;
    for (const auto& [fieldName, value] : fields_) {
        if (SameText(fieldName, "Transfer-Encoding")) throw EHttpStatus(501, "Transfer-Encoding is not supported");
        if (!SameText(fieldName, "Content-Length")) continue;
        int64_t v;
        if (!ParseContentLength(value, v)) {
            // Digits too many to count are a body too large to take.
            std::string_view digits = trimView(value);
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
                throw EHttpStatus(413, "Request body too large");
            throw EHttpStatus(400, "Invalid Content-Length");
        }
        // Repeating the same length is accepted, so 5 and 5 pass, but 5 and 6 leave the end of the
        // body unclear and are refused.
        if (present && v != length) throw EHttpStatus(400, "Conflicting Content-Length");
        present = true;
        length = v;
    }
    if (present && length > limits_.MaxBodySize) throw EHttpStatus(413, "Request body too large");
}

// Only HTTP/1.0 may leave Host out, and Parse has then put the local address in its place. The
// field is counted rather than its value tested, so an empty Host header passes.
void TWebRequest::CheckHost() const {
    const size_t hosts = HeaderFieldCount("Host");
    if (hosts > 1) throw EHttpStatus(400, "More than one Host header");
    if (hosts == 0 && !http10_) throw EHttpStatus(400, "Missing Host header");
}

std::string TWebRequest::GetQueryFields(std::string_view name) const { return GetFormField(query_, name, true); }

std::string TWebRequest::GetContentFields(std::string_view name) {
    return GetFormField(ContentText(), name, false);
}

std::string TWebRequest::GetCookies(std::string_view name) const {
    // The first cookie with the name wins, ignoring case, and its value is returned undecoded. The
    // cut is at the first "=", so a value may itself contain "="; "a=b=c" gives "b=c", unlike a
    // form field.
    for (const auto& c : cookies_) {
        size_t eq = c.find('=');
        if (SameText(std::string_view(c).substr(0, eq), name))
            return eq == std::string::npos ? std::string() : c.substr(eq + 1);
    }
    return {};
}

void TWebRequest::SaveContent(const std::string& fileName) {
    ReplaceFileContent(fileName, std::string_view(reinterpret_cast<const char*>(content_.data()), content_.size()));
}

std::string TWebRequest::RemoteAddress() const { return connection_.RemoteIP; }
uint16_t TWebRequest::RemotePort() const { return connection_.RemotePort; }
std::string TWebRequest::LocalAddress() const { return connection_.LocalIP; }
uint16_t TWebRequest::LocalPort() const { return connection_.LocalPort; }

// ---- TResponseCookies ----------------------------------------------------------------------------

TResponseCookie& TResponseCookies::GetCookie(const std::string& name) {
    // Asking for a name that is not there adds a cookie, which BuildHeader will then send. Each
    // cookie sits in its own allocation, so a returned reference stays valid while the list grows.
    for (auto& c : cookies_)
        if (SameText(c->Name(), name)) return *c;
    cookies_.push_back(std::make_unique<TResponseCookie>(name));
    return *cookies_.back();
}

// Replaces the value of a cookie of that name instead of adding a second one; a path set earlier
// stays.
TResponseCookie& TResponseCookies::Add(const std::string& name, const std::string& value) {
    TResponseCookie& c = GetCookie(name);
    c.Value = value;
    return c;
}

TResponseCookie& TResponseCookies::Add(const std::string& name, const std::string& value, const std::string& path) {
    TResponseCookie& c = Add(name, value);
    c.Path = path;
    return c;
}

// ---- TWebResponse --------------------------------------------------------------------------------

TWebResponse::TWebResponse(int fileExpiration, std::string serverBanner)
    : serverBanner_(std::move(serverBanner)), fileExpiration_(fileExpiration) {}

bool TWebResponse::Write(std::string_view text) { return WriteBinary(text.data(), text.size()); }

bool TWebResponse::WriteBinary(const void* data, size_t length) {
    auto* p = static_cast<const uint8_t*>(data);
    // The length test also lets a null pointer through with length 0.
    if (length > 0) body_.insert(body_.end(), p, p + length);
    return true;
}

bool TWebResponse::WriteBinary(const std::vector<uint8_t>& data, size_t start, size_t length) {
    // A start at or past the end writes nothing and still succeeds. Otherwise the length is
    // clipped to what is left: 10 bytes, start 8 and length 5 append 2.
    if (start >= data.size()) return true;
    return WriteBinary(data.data() + start, std::min(length, data.size() - start));
}

void TWebResponse::Redirect(const std::string& url) {
    statusCode_ = 302;
    location_ = url;
    // Marks the response as decided, so a later SendFile returns false.
    finished_ = true;
}

// Only notes the file's name and type; the content is not read here. Returns false, changing
// nothing, when the response is already finished, has body bytes or the file does not exist.
bool TWebResponse::SendFile(const std::string& fileName, const std::string& contentType) {
    if (finished_ || !body_.empty() || !FileExists(fileName)) return false;
    contentType_ = contentType.empty() ? GetMIMEType(fileName) : contentType;
    // An expiration of 0 leaves the max age as it was, so a value set before is kept.
    if (fileExpiration_ != 0) maxAge_ = fileExpiration_;
    fileName_ = fileName;
    finished_ = true;
    return true;
}

std::string TWebResponse::BuildHeader(const TWebRequest& request) const {
    // An HTTP/1.0 request gets its connection closed in any case, even if it did not ask for that.
    return BuildHeader(request.IsHttp10(), request.IsHttp10() || request.ConnectionClose());
}

std::string TWebResponse::BuildHeader(bool http10, bool close) const {
    // A line break in a value would let whoever chose it add header lines of their own.
    auto refuseLineBreaks = [](const std::string& value, const char* what) {
        if (value.find_first_of("\r\n") != std::string::npos)
            throw Exception(std::string("Line break in the ") + what + " of a response");
    };
    // These checks come before any text is built, so a refused value throws and yields no partial
    // header.
    refuseLineBreaks(location_, "location");
    for (const auto& c : cookies_.Items()) {
        refuseLineBreaks(c->Name(), "cookie name");
        refuseLineBreaks(c->Value, "cookie value");
        refuseLineBreaks(c->Path, "cookie path");
    }
    std::string h;
    h.reserve(256);
    h += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    h += IntToStr(statusCode_);
    h += ' ';
    h += HttpReasonPhrase(statusCode_);
    h += "\r\n";
    if (!serverBanner_.empty()) h += "Server: " + serverBanner_ + "\r\n";
    // Either the caller or the response itself can demand the close; keep-alive is offered only
    // when neither does.
    if (close || closeConnection_) h += "Connection: close\r\n";
    else h += "Connection: keep-alive\r\nKeep-Alive: timeout=20\r\n";
    if (ContentLength() > 0) h += "Content-Type: " + contentType_ + "\r\n";
    h += "Content-Length: " + IntToStr(ContentLength()) + "\r\n";
    if (!location_.empty()) h += "Location: " + location_ + "\r\n";
    // The sign picks the caching: positive lets others store the response for that many seconds,
    // negative forbids reuse without asking again, and 0 sends no caching header.
    if (maxAge_ > 0) h += "Cache-Control: public, max-age=" + IntToStr(maxAge_) + "\r\n";
    else if (maxAge_ < 0) h += "Expires: -1\r\nCache-Control: no-cache\r\n";
    if (!contentEncoding_.empty()) h += "Content-Encoding: " + contentEncoding_ + "\r\n";
    // This string is a complete header line including its name, unlike the other values here.
    if (!wwwAuthenticate_.empty()) h += wwwAuthenticate_ + "\r\n";
    for (const auto& c : cookies_.Items()) h += "Set-Cookie: " + c->Name() + "=" + c->Value + "; path=" + c->Path + ";\r\n";
    h += "\r\n";
    return h;
}

// ---- helpers -------------------------------------------------------------------------------------

const char* HttpReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        // An unlisted status gives an empty string, not null, so BuildHeader can append it; the
        // status line then ends in a blank after the number.
        default: return "";
    }
}

namespace {

// Letters and digits stay, so do the bytes of kept; a blank becomes "+" when blankAsPlus; every
// other byte "%XX" in upper-case hexadecimal.
std::string percentEncode(std::string_view value, const char* kept, bool blankAsPlus) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        // The byte must be unsigned: a negative char would make the shift below index before the
        // start of the digit table.
        uint8_t c = uint8_t(ch);
        // The zero byte is tested first because strchr also finds the terminating zero of kept,
        // which would let that byte through unencoded. A slash, 0x2F, not among the kept bytes
        // becomes "%2F".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(kept, c))) {
            out += char(c);
        } else if (c == ' ' && blankAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Blanks become "+", which the form decoding above turns back into blanks.
std::string EncodeQueryValue(std::string_view value) { return percentEncode(value, "!$'()*-._@", true); }

// Blanks become "%20" here, so the result also suits places where "+" means a plus sign.
std::string URLEncodeUTF8(std::string_view text) { return percentEncode(text, "-._", false); }

// Works byte by byte in one pass, so the ampersands it writes are not escaped again. Both kinds of
// quote are replaced, so the result also fits inside a quoted attribute. Escaping text twice turns
// "&amp;" into "&amp;amp;".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace nc
