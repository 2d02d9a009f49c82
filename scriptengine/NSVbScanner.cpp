/*
 * Cuts the source into tokens on demand and holds one current token together with its value: text,
 * integer, float or date. Start loads the text and scans the first token, and NextToken replaces
 * it with the next, passing over blanks, line continuations and, if so set, comments. ScanToken
 * chooses by the first character and leaves longer constants to a routine of their own, which
 * moves the cursor past the constant and stores its value. A value therefore has to be read before
 * the next token is scanned. Malformed input ends the scan with an ENSVbCompiler exception.
 */
#include "scriptengine/NSVbScanner.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fmt/printf.h>

#include "scriptengine/NSCompiler.h"

namespace nc {

namespace vb {

// Looked up by token, so the entries must keep the order of the token enumeration. The flag is
// true for reserved words and false for symbols and for descriptions such as "end of line".
const TNSVbTokenDescription kNSVbTokens[kNSVbTokenCount] = {
    {u"identifier", false}, {u"string constant", false}, {u"number", false}, {u"real constant", false},
    {u"date constant", false}, {u"Imp", true}, {u"Eqv", true}, {u"Xor", true}, {u"Or", true}, {u"And", true},
    {u"Not", true}, {u"TypeOf", true}, {u"Is", true}, {u">", false}, {u">=", false}, {u"<", false},
    {u"<=", false}, {u"=", false}, {u"=", false}, {u"<>", false}, {u"&", false}, {u"+", false}, {u"-", false},
    {u"*", false}, {u"/", false}, {u"\\", false}, {u"Mod", true}, {u"^", false}, {u"(", false}, {u")", false},
    {u",", false}, {u":", false}, {u".", false}, {u"True", true}, {u"False", true}, {u"Nothing", true},
    {u"Empty", true}, {u"Null", true}, {u"Dim", true}, {u"Set", true}, {u"Redim", true}, {u"Preserve", true},
    {u"For", true}, {u"To", true}, {u"Step", true}, {u"Next", true}, {u"If", true}, {u"Then", true},
    {u"Else", true}, {u"ElseIf", true}, {u"End", true}, {u"Do", true}, {u"Loop", true}, {u"While", true},
    {u"Until", true}, {u"Function", true}, {u"Sub", true}, {u"ByRef", true}, {u"ByVal", true},
    {u"Erase", true}, {u"Call", true}, {u"Select", true}, {u"Case", true}, {u"Exit", true}, {u"Try", true},
    {u"Catch", true}, {u"As", true}, {u"Finally", true}, {u"Throw", true}, {u"Return", true}, {u"New", true},
    {u"comment", false}, {u"hidden end of line", false}, {u"end of line", false}, {u"end of file", false},
};

}  // namespace vb

using namespace vb;

namespace {

constexpr auto IsDigit = NSIsDigit;
constexpr auto IsHexDigit = NSIsHexDigit;
// Plain ASCII letters only. An accented Latin-1 letter outside strings, comments and square
// brackets is an illegal character.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsIdentChar(char16_t c) { return IsLetter(c) || IsDigit(c) || c == u'_'; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
// Between tokens: control characters and the blank, and everything above Latin-1; never a line end.
bool IsBlank(char16_t c) { return c != 0 && c != u'\r' && c != u'\n' && (c <= 0x20 || c > 0xFF); }

const char* const kDateError = "Syntax error in date constant";
const char* const kIntError = "Syntax error in integer constant";

}  // namespace

std::string TVBScanner::TokenToStr(TNSVbToken token) { return NSTokenToStr(kNSVbTokens, token); }

void TVBScanner::Error(const std::string& message, int pos) const { throw ENSVbCompiler(message, MessagePos(pos)); }

void TVBScanner::IllegalCharacter() const {
    const char16_t c = Cur();
    // A NUL cannot stand in a message's text; its code says what it is.
    std::string shown = c == 0 ? std::string() : WideString(std::u16string_view(&c, 1)).ToUtf8();
    // For a percent sign the message reads: Illegal character: '%' ($25).
    Error(fmt::sprintf("Illegal character: '%s' ($%x)", shown, unsigned(c)), CurrentPos());
}

// The position, counted from 1, just after the last line, leaving out one final line end. "ab" and
// "ab" with CR LF both give 3.
int TVBScanner::EndPos() const {
    size_t end = size_;
    if (end > 0 && src_[end - 1] == u'\n') {
        --end;
        if (end > 0 && src_[end - 1] == u'\r') --end;
    } else if (end > 0 && src_[end - 1] == u'\r') {
        --end;
    } else {
        return int(size_) + 1;
    }
    return int(end) + 1;
}

void TVBScanner::Start(const WideString& source) {
    SetText(source);
    // Needed before the first NextToken, which compares the cursor with it.
    size_ = text_.Length();
    FLastEOlSkipped = false;
    NextToken();
}

void TVBScanner::SkipBlanks() {
    while (cur_ < size_ && IsBlank(src_[cur_])) ++cur_;
}

void TVBScanner::NextToken() {
    // Comments and continued line ends are scanned like other tokens and then dropped here, so the
    // parser does not see a line end after an underscore.
    do {
        SkipBlanks();
        if (!AtEnd()) {
            ScanToken();
        } else {
            // The text ends with a line end whether or not its last line has one.
            SetEndToken(FLastEOlSkipped ? ptEOf : ptEOl);
            // Makes the next call report the end of the text, and so do all calls after it. The
            // text "a" yields an identifier, a line end and then the end of file.
            FLastEOlSkipped = true;
        }
    } while ((FSkipComments && FToken == ptComment) || FToken == ptHiddenEOl);
}

void TVBScanner::ScanToken() {
    // Blanks are already skipped and the text is not at its end. The start is kept because the
    // token's extent is set only after its scan.
    const size_t start = cur_;
    const char16_t c = Cur();
    auto one = [&](TNSVbToken t) {
        ++cur_;
        return t;
    };
    TNSVbToken t;
    switch (c) {
        case u'\r':
            ++cur_;
            // CR LF counts as one line end, as do a CR or an LF alone.
            if (Cur() == u'\n') ++cur_;
            t = ptEOl;
            break;
        case u'\n': t = one(ptEOl); break;
        case u'"': ScanString(); t = ptCString; break;
        case u'#': ScanDate(); t = ptCDate; break;
        case u'&':
            // An ampersand directly before a hexadecimal digit starts a number: `a &b` holds the
            // constant 11, while `a & b` joins two strings. The low byte alone is tested here, and
            // ScanHexNumber sorts out characters that merely look like digits.
            if (cur_ + 1 < size_ && IsHexDigit(char16_t(Peek() & 0xFF))) {
                ScanHexNumber();
                t = ptCInteger;
            } else {
                t = one(ptStrConcat);
            }
            break;
        case u'\'':
            ++cur_;
            while (!AtEnd() && Cur() != u'\r' && Cur() != u'\n') {
                if (Cur() == 0) IllegalCharacter();
                ++cur_;
            }
            // The text without its apostrophe. The line end is not part of it and follows as a
            // token, so a comment does not join two lines.
            FSData.assign(src_ + start + 1, cur_ - start - 1);
            t = ptComment;
            break;
        case u'(': t = one(ptOpenRound); break;
        case u')': t = one(ptCloseRound); break;
        case u'*': t = one(ptMultiply); break;
        case u'+': t = one(ptPlus); break;
        case u',': t = one(ptComma); break;
        case u'-': t = one(ptMinus); break;
        case u'.': t = one(ptDot); break;
        case u'/': t = one(ptDivide); break;
        case u':': t = one(ptColon); break;
        case u'\\': t = one(ptIntDivide); break;
        case u'^': t = one(ptExp); break;
        case u'<':
            // The two characters must touch: with a blank between them `< >` is two tokens.
            ++cur_;
            t = Cur() == u'=' ? one(ptLessEqual) : Cur() == u'>' ? one(ptNotEqual) : ptLess;
            break;
        case u'=': t = one(ptEqual); break;
        case u'>':
            ++cur_;
            t = Cur() == u'=' ? one(ptGreaterEqual) : ptGreater;
            break;
        // The name is not looked up among the keywords, so `[Next]` is an ordinary identifier.
        case u'[': ScanBracketIdentifier(); t = ptIdentifier; break;
        // An identifier may contain an underscore but not begin with one. A continuation after a
        // name needs a blank before it, or the underscore becomes part of the name.
        case u'_': ScanLineContinuation(); t = ptHiddenEOl; break;
        default:
            // Signs are tokens of their own, and a number has to begin with a digit: `.5` gives a
            // dot and the integer 5.
            if (IsDigit(c)) {
                t = ScanNumber();
            } else if (IsLetter(c)) {
                while (!AtEnd() && IsIdentChar(Cur())) ++cur_;
                FSData.assign(src_ + start, cur_ - start);
                t = NSLookupKeyword(kNSVbTokens, FSData, ptIdentifier);
            } else {
                IllegalCharacter();
            }
    }
    SetToken(t, start);
}

void TVBScanner::ScanString() {
    ++cur_;
    std::u16string value;
    for (;;) {
        if (AtEnd() || Cur() == u'\r' || Cur() == u'\n') Error("Unterminated string", CurrentPos() - 1);
        const char16_t c = Cur();
        if (c == 0) IllegalCharacter();
        ++cur_;
        if (c == u'"') {
            // A quote followed by another stands for one quote in the value: "a""b" gives a"b. Any
            // other character after it means the string has ended.
            if (Cur() != u'"') break;
            ++cur_;
        }
        value.push_back(c);
    }
    FSData = std::move(value);
}

void TVBScanner::ScanBracketIdentifier() {
    ++cur_;
    const size_t first = cur_;
    // There is no escape, so a name cannot contain a closing bracket; blanks are allowed, as in
    // `[my name]`.
    while (!AtEnd() && Cur() != u']' && Cur() != u'\r' && Cur() != u'\n') {
        if (Cur() == 0) IllegalCharacter();
        ++cur_;
    }
    if (Cur() != u']') Error("Unterminated identifier", CurrentPos() - 1);
    if (cur_ == first) {
        ++cur_;
        Error("Identifiers with empty name not supported", CurrentPos() - 1);
    }
    FSData.assign(src_ + first, cur_ - first);
    ++cur_;
}

void TVBScanner::ScanLineContinuation() {
    ++cur_;
    SkipBlanks();
    // An underscore that ends the text is accepted; NextToken then supplies the line end.
    if (AtEnd()) return;
    if (Cur() == u'\r') {
        ++cur_;
        if (Cur() == u'\n') ++cur_;
    } else if (Cur() == u'\n') {
        ++cur_;
        if (Cur() == u'\n') ++cur_;
    } else {
        // Nothing but blanks may stand between the underscore and the line end, not even a
        // comment.
        IllegalCharacter();
    }
}

TNSVbToken TVBScanner::ScanNumber() {
    const size_t start = cur_;
    bool isFloat = false;
    while (!AtEnd() && IsDigit(Cur())) {
        ++cur_;
        // A point is taken only straight after a digit. `1.` is therefore a float, and `1.2.3` is
        // read whole, to be refused below for its two points.
        if (Cur() == u'.') {
            isFloat = true;
            ++cur_;
        }
    }
    if ((Cur() == u'E' || Cur() == u'e')) {
        isFloat = true;
        ++cur_;
        // The exponent's digits are not demanded here; `1E` and `1E+` fail below because their
        // last character is no digit.
        if ((Cur() == u'+' || Cur() == u'-')) ++cur_;
        while (!AtEnd() && IsDigit(Cur())) ++cur_;
    }
    const std::string text = Ascii(start);
    if (isFloat) {
        // Digits with at most one point, then an exponent with digits: nothing else converts. A
        // value beyond a Double's range would become an infinity, so it does not convert either.
        size_t dots = 0, e = text.find_first_of("eE");
        for (char ch : text) dots += ch == '.';
        bool ok = dots <= 1 && (e == std::string::npos || IsDigit(char16_t(text.back())));
        char* end = nullptr;
        long double v = ok ? std::strtold(text.c_str(), &end) : 0;
        if (!ok || end != text.c_str() + text.size() || !std::isfinite(double(v)))
            Error("Syntax error in float constant", CurrentPos() - 1);
        FFData = v;
        return ptCFloat;
    }
    // An integer that does not convert is an error; it does not turn into a float.
    if (!NSDecimalInteger(text, FIData)) Error(kIntError, CurrentPos() - 1);
    return ptCInteger;
}

void TVBScanner::ScanHexNumber() {
    ++cur_;
    uint64_t v = 0;
    bool convertible = true;
    // Goes by the low byte, so U+0141, whose low byte is that of A, is read as part of the number
    // and then makes it invalid.
    while (!AtEnd() && IsHexDigit(char16_t(Cur() & 0xFF))) {
        const char16_t c = Cur();
        if (c > 0xFF) convertible = false;  // its low byte looked like a digit; it is none
        // For &1F this gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + uint64_t(IsDigit(c) ? c - u'0' : Upper(char16_t(c & 0xFF)) - u'A' + 10);
        if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // stays out of range however long
        ++cur_;
    }
    if (!convertible || v > 0xFFFFFFFFull) Error(kIntError, CurrentPos() - 1);
    FIData = int32_t(uint32_t(v));  // eight digits with the top bit set are negative: &FFFFFFFF is -1
}

// #date#, #time#, #date time# or #time date#: a date is year-month-day (two digits 0..29 mean
// 20xx, 30..99 19xx) or month-day of the current year, separated by , - / or blanks; a time is
// hours:minutes[:seconds] with : or ., and AM or PM on the 12-hour clock.
void TVBScanner::ScanDate() {
    // Works in two passes: the text up to the closing # is cut into items, then the items are read
    // as date and time. Blanks leave no item, so two numbers side by side were separated by blanks
    // alone.
    ++cur_;
    enum TItem : uint8_t { iNumber, iDateSep, iTimeSep, iAM, iPM, iEnd };
    struct {
        TItem Kind;
        int64_t Value;
    } items[12];
    int count = 0;
    auto fail = [&] { Error(kDateError, CurrentPos() - 1); };
    for (;;) {
        // Twelve items hold the longest form: five for year-month-day, five for
        // hours:minutes:seconds, one for AM or PM and one for the closing #. The test also keeps
        // the writes inside the array.
        if (count == 12) fail();
        SkipBlanks();
        const char16_t c = Cur();
        if (AtEnd()) fail();
        if (IsDigit(c)) {
            int64_t v = 0;
            while (!AtEnd() && IsDigit(Cur())) {
                // The cap keeps a long row of digits from overflowing, and it is still too large
                // for any part of a date or time.
                v = std::min<int64_t>(v * 10 + (Cur() - u'0'), 1000000);
                ++cur_;
            }
            items[count++] = {iNumber, v};
            continue;
        }
        ++cur_;
        if (c == u',' || c == u'-' || c == u'/') {
            items[count++] = {iDateSep, 0};
        } else if (c == u'.' || c == u':') {
            items[count++] = {iTimeSep, 0};
        } else if ((c == u'A' || c == u'a' || c == u'P' || c == u'p') && (Cur() == u'M' || Cur() == u'm')) {
            ++cur_;
            items[count++] = {Upper(c) == u'A' ? iAM : iPM, 0};
        } else if (c == u'#') {
            items[count++] = {iEnd, 0};
            break;
        } else {
            // Steps back onto the offending character, so that the error is placed as in the other
            // failures.
            --cur_;
            fail();
        }
    }
    // The items: the closing # is last.
    int at = 0;
    auto is = [&](TItem k) { return at < count && items[at].Kind == k; };
    auto number = [&]() -> int64_t {
        if (!is(iNumber)) fail();
        return items[at++].Value;
    };
    bool hasDate = false;
    double date = 0, time = 0;
    auto readTime = [&] {
        int64_t hour = number();
        if (!is(iTimeSep)) fail();
        ++at;
        int64_t minute = number(), second = 0;
        if (is(iTimeSep)) {
            ++at;
            second = number();
        }
        if (is(iAM) || is(iPM)) {
            // The 12-hour clock: 12 AM is midnight, 12 PM noon; 13 and later have no AM or PM.
            if (hour > 12) fail();
            // 12:30 AM becomes 0:30, and 1 PM becomes 13.
            if (is(iAM) && hour == 12) hour = 0;
            if (is(iPM) && hour < 12) hour += 12;
            ++at;
        }
        TDateTime t;
        // 99 is out of range for hours, minutes and seconds alike, so the clamped values are still
        // refused.
        if (!TryEncodeTime(int(std::min<int64_t>(hour, 99)), int(std::min<int64_t>(minute, 99)),
                           int(std::min<int64_t>(second, 99)), 0, t))
            fail();
        time = t.Value;
    };
    auto readDate = [&] {
        int64_t n[3];
        int k = 0;
        n[k++] = number();
        // The separator is optional, as blanks do as well: `#3 15#` is a month and a day.
        if (is(iDateSep)) ++at;
        n[k++] = number();
        // A third number is the day, unless blanks alone separate it and a time begins with it.
        if (is(iDateSep)) {
            ++at;
            n[k++] = number();
        } else if (is(iNumber) && !(at + 1 < count && items[at + 1].Kind == iTimeSep)) {
            // In `#3 15 10:30#` the 10 is followed by a colon, so it starts the time and the date
            // is just 3-15. In `#2020 3 15 10:30#` the 15 is not, so it is the day.
            n[k++] = number();
        }
        int64_t year, month, day;
        if (k == 3) {
            year = n[0] < 30 ? 2000 + n[0] : n[0] < 100 ? 1900 + n[0] : n[0];
            month = n[1];
            day = n[2];
        } else {
            // The missing year is settled when the script is scanned, not when it runs.
            TDateTime today = today_ ? today_() : NowLocal();
            year = DecodeDateTime(today).Year;
            month = n[0];
            day = n[1];
        }
        TDateTime d;
        // The upper bounds are tested first; zeros and days that a month does not have are left to
        // TryEncodeDate.
        if (year > 9999 || month > 12 || day > 31 || !TryEncodeDate(int(year), int(month), int(day), d)) fail();
        date = d.Value;
        // Below, a time is subtracted from a negative date: 1899-12-29 is -1, so with 6:00 it
        // becomes -1.25. A time alone stays a fraction of a day.
        hasDate = true;
    };
    // Only a check: the position goes back to 0, and the item after this number then tells whether
    // a time or a date comes first.
    number();  // the first item is a number
    at = 0;
    if (count > 1 && items[1].Kind == iTimeSep) {
        readTime();
        if (is(iNumber)) readDate();
    } else {
        readDate();
        if (is(iNumber)) readTime();
    }
    // Rejects leftovers, such as a separator after the last number.
    if (!is(iEnd) || at != count - 1) fail();
    // Time of day counts forward from the date's midnight, also before 1899-12-30.
    FDData = hasDate && date < 0 ? date - time : date + time;
}

}  // namespace nc
