/*
 * Reads and changes an ini file while keeping the lines it does not understand. parse() turns the
 * text into a list of lines, each with its original text, and current() caches that list until the
 * file's device, inode, time or size differs. The read methods search the snapshot they get from
 * current(). The write methods all go through Apply(), which checks the changes, takes the
 * writers' lock, edits a copy of the lines and replaces the file. Section and key names are
 * compared with SameText throughout.
 */
#include "foundation/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cstring>

#include "platform/Exception.h"
#include "foundation/FileUtil.h"
#include "platform/SysUtils.h"

namespace nc {

namespace {

// Closes fd itself, because it never returns to a caller that could. A limit of 1048576 is shown
// as "1 MiB", one of 1500 as "1500 bytes".
[[noreturn]] void raiseTooLarge(int fd, const std::string& path, size_t maxSize) {
    close(fd);
    const std::string bound =
        maxSize % (1 << 20) == 0 ? std::to_string(maxSize >> 20) + " MiB" : std::to_string(maxSize) + " bytes";
    throw EOSError("Cannot read \"" + path + "\": it holds more than " + bound);
}

// Reads a file that exists whole, or raises: a settings file read as empty would be written back
// without the keys it holds. maxSize (0: none) bounds what is read.
std::string readAll(int fd, const std::string& path, size_t maxSize) {
    std::string text;
    char buf[8192];
    for (;;) {
        // Checked before every read, so text can exceed the limit by at most one buffer before
        // this raises. A file of exactly maxSize bytes passes.
        if (maxSize != 0 && text.size() > maxSize) raiseTooLarge(fd, path, maxSize);
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() may overwrite errno, so the reason for the failed read is saved across it.
            int error = errno;
            close(fd);
            errno = error;
            throw EOSError("Cannot read \"" + path + "\": " + std::strerror(errno));
        }
        if (n == 0) return text;
        text.append(buf, size_t(n));
    }
}

[[noreturn]] void raiseNotAFile(const std::string& path, const struct stat& st) {
    throw EOSError("Cannot read \"" + path + "\": " + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file"));
}

// A line break inside a name or value would be read back as a separate line, perhaps as another
// key or section.
void refuseLineBreak(const std::string& s) {
    if (s.find_first_of("\r\n") != std::string::npos)
        throw EConvertError("Settings cannot hold a line break: \"" + s.substr(0, s.find_first_of("\r\n")) + "...\"");
}

// Takes the reason from errno, so it has to be called directly after the failed call.
[[noreturn]] void raiseFileError(const std::string& what, const std::string& path) {
    throw EOSError(what + " \"" + path + "\": " + std::strerror(errno));
}

// Holds the writers' lock, a file of its own beside the ini file (the ini file itself is replaced
// by rename, so locking it would lock the old copy).
class TWriteLock {
public:
    // Blocks until no other writer holds the lock; a signal merely restarts the wait. The lock
    // file is left in place afterwards.
    explicit TWriteLock(const std::string& path) {
        std::string lockPath = path + ".lock";
        fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) raiseFileError("Cannot lock", path);
        while (flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) raiseFileError("Cannot lock", path);
    }
    ~TWriteLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }

private:
    int fd_ = -1;
};

}  // namespace

TIniFile::TIniFile(std::string path, mode_t mode, size_t maxValueLength, size_t maxFileSize)
    : path_(std::move(path)), mode_(mode), maxValueLength_(maxValueLength), maxFileSize_(maxFileSize) {}

// Gives one entry per line. Section and key lines also get their trimmed parts, while comments,
// blank lines and anything else keep just their text so that a rewrite can put them back. Keys
// before the first header belong to the section with the empty name.
std::vector<TIniFile::Line> TIniFile::parse(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    // Byte-order marks written by an editor, all of them: a rewrite leaves them out, and a second
    // one must not turn the first line into another after it.
    while (text.compare(pos, 3, "\xEF\xBB\xBF") == 0) pos += 3;
    std::string section;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        pos = end + 1;
        Line line;
        line.text = raw;
        std::string t = Trim(raw);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            line.kind = Line::Section;
            // "[ Main ] x" gives "Main": whatever follows the bracket is ignored. Without a
            // closing bracket the rest of the line is the name.
            line.section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            section = line.section;
        } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string::npos) {
            // The first "=" separates, so "a=b=c" is the key "a" with the value "b=c".
            size_t eq = t.find('=');
            line.kind = Line::Key;
            line.section = section;
            line.key = Trim(t.substr(0, eq));
            line.value = Trim(t.substr(eq + 1));
            // Values written between quotes by hand read without them.
            if (line.value.size() >= 2 && (line.value.front() == '"' || line.value.front() == '\'') &&
                line.value.back() == line.value.front())
                line.value = line.value.substr(1, line.value.size() - 2);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Returns a snapshot that is never null and never changes: a reader keeps its own reference, so a
// later reload by another thread cannot pull the lines away from under it. A file that does not
// exist reads as no lines, but any other failure raises, since taking it for empty would let the
// next write drop the stored keys.
TIniFile::Lines TIniFile::current() const {
    static const Lines none = std::make_shared<const std::vector<Line>>();
    std::lock_guard guard(lock_);
    struct stat st{};
    if (stat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) raiseFileError("Cannot read", path_);
        cache_ = Snapshot{};
        return none;
    }
    if (!S_ISREG(st.st_mode)) raiseNotAFile(path_, st);
    int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (cache_.lines && st.st_dev == cache_.dev && st.st_ino == cache_.ino && mtime == cache_.mtimeNs &&
        st.st_size == cache_.size)
        return cache_.lines;
    // Non-blocking, so a FIFO put in the file's place after the check cannot hang the reader.
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // The file can vanish between stat() and open(); that counts as missing, just as above.
        if (errno == ENOENT) {
            cache_ = Snapshot{};
            return none;
        }
        raiseFileError("Cannot read", path_);
    }
    struct stat opened{};
    // Checks the file that was really opened, as the path may lead to another one since stat().
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        raiseNotAFile(path_, opened);
    }
    // Refuses by the reported size before reading anything. readAll() applies the limit again,
    // because the file may grow meanwhile.
    if (maxFileSize_ != 0 && size_t(opened.st_size) > maxFileSize_) raiseTooLarge(fd, path_, maxFileSize_);
    std::string text = readAll(fd, path_, maxFileSize_);
    close(fd);
    cache_.lines = std::make_shared<const std::vector<Line>>(parse(text));
    // The identity comes from the opened file, not from the earlier stat(), so that it belongs to
    // the text just parsed.
    cache_.dev = opened.st_dev;
    cache_.ino = opened.st_ino;
    cache_.mtimeNs = int64_t(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec;
    cache_.size = opened.st_size;
    return cache_.lines;
}

// The first match wins when a key is repeated. The pointer leads into lines and is valid only as
// long as the caller holds them.
const TIniFile::Line* TIniFile::find(const std::vector<Line>& lines, const std::string& section,
                                     const std::string& key) const {
    for (const auto& l : lines)
        if (l.kind == Line::Key && SameText(l.section, section) && SameText(l.key, key)) return &l;
    return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
    // Holding the snapshot in a variable keeps the line found below alive until its value has been
    // copied.
    Lines lines = current();
    const Line* l = find(*lines, section, key);
    return l ? l->value : def;
}

// A missing key and text that does not convert both give def, so a caller cannot tell them apart.
int64_t TIniFile::ReadInt64(const std::string& section, const std::string& key, int64_t def) const {
    std::string s = ReadString(section, key, "");
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    std::string s = ReadString(section, key, "");
    int v;
    return TryStrToInt(s, v) ? v : def;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    return find(*current(), section, key) != nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
    // The loop needs the named snapshot: iterating over *current() directly could destroy the list
    // before the first step.
    const Lines lines = current();
    for (const auto& l : *lines)
        if (l.kind != Line::Other && SameText(l.section, section)) return true;
    return false;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    const Lines lines = current();
    // Collects from every part of the file whose header has this name, in file order; a repeated
    // key is listed repeatedly.
    for (const auto& l : *lines)
        if (l.kind == Line::Key && SameText(l.section, section)) keys.push_back(l.key);
    return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> sections;
    const Lines lines = current();
    for (const auto& l : *lines)
        if (l.kind == Line::Section) sections.push_back(l.section);
    return sections;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    Apply({{TChange::Write, section, key, value}});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    Apply({{TChange::Delete, section, key, {}}});
}

void TIniFile::EraseSection(const std::string& section) { Apply({{TChange::Erase, section, {}, {}}}); }

// Applies the changes in order to one copy of the lines, so a later change sees the effect of an
// earlier one, and writes the file at most once. Every change is checked before the first is
// applied: one invalid name or value rejects the whole list and leaves the file as it was.
void TIniFile::Apply(const std::vector<TChange>& changes) {
    for (const auto& c : changes) {
        refuseLineBreak(c.section);
        refuseLineBreak(c.key);
        refuseLineBreak(c.value);
        if (maxValueLength_ != 0 && c.value.size() > maxValueLength_)
            throw EConvertError("The value of the setting \"" + c.key + "\" is " + std::to_string(c.value.size()) +
                                " bytes long; a setting holds at most " + std::to_string(maxValueLength_));
        // Names the file could not give back: stored, they would read as another section or key.
        if (c.section.find(']') != std::string::npos)
            throw EConvertError("Invalid settings section name \"" + c.section + "\"");
        // parse() trims keys, so the test must look at the trimmed name: " ;x" would come back as
        // a comment.
        std::string key = Trim(c.key);
        if (c.kind != TChange::Erase &&
            (key.find('=') != std::string::npos || key.starts_with(';') || key.starts_with('[')))
            throw EConvertError("Invalid settings key name \"" + c.key + "\"");
    }
    // The lock comes before the read and is held until the file has been replaced. Taken later, it
    // would let two writers start from the same lines, and the second would undo the first one's
    // change.
    TWriteLock writers(path_);
    std::vector<Line> lines = *current();
    bool changed = false;
    for (const auto& c : changes) {
        if (c.kind == TChange::Erase) {
            auto before = lines.size();
            // Removes the headers and keys of the section; comments and blank lines within it
            // remain.
            std::erase_if(lines, [&](const Line& l) { return l.kind != Line::Other && SameText(l.section, c.section); });
            changed |= lines.size() != before;
            continue;
        }
        if (c.kind == TChange::Delete) {
            auto before = lines.size();
            // Removes every occurrence of the key. Removing just the first would bring a duplicate
            // further down into effect.
            std::erase_if(lines, [&](const Line& l) {
                return l.kind == Line::Key && SameText(l.section, c.section) && SameText(l.key, c.key);
            });
            changed |= lines.size() != before;
            continue;
        }
        Line entry;
        entry.kind = Line::Key;
        entry.section = c.section;
        entry.key = c.key;
        entry.value = c.value;
        entry.text = c.key + "=" + c.value;
        auto existing = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
            return l.kind == Line::Key && SameText(l.section, c.section) && SameText(l.key, c.key);
        });
        if (existing != lines.end()) {
            // The stored value is compared without its surrounding quotes, so writing x over "x"
            // changes nothing and the quotes stay in the file.
            if (existing->value == c.value) continue;
            entry.key = existing->key;  // keep the stored spelling of the name
            entry.text = entry.key + "=" + c.value;
            *existing = entry;
            changed = true;
            continue;
        }
        // Append after the section's last line, or add the section at the end.
        auto sectionEnd = lines.end();
        bool sectionFound = false;
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (it->kind == Line::Section && SameText(it->section, c.section)) {
                auto next = it + 1;
                while (next != lines.end() && next->kind != Line::Section) ++next;
                // Blank lines before the next section stay before it.
                auto insertAt = next;
                // With the lines [A], a=1, blank, [B], a new key for A goes in at index 2, before
                // the blank line. The bound it + 1 keeps it below the header even when only blank
                // lines follow.
                while (insertAt != it + 1 && (insertAt - 1)->kind == Line::Other && Trim((insertAt - 1)->text).empty())
                    --insertAt;
                sectionEnd = insertAt;
                sectionFound = true;
                break;
            }
        }
        if (!sectionFound) {
            Line header;
            header.kind = Line::Section;
            header.section = c.section;
            header.text = "[" + c.section + "]";
            // Separates the new section from the text before it with one blank line, unless the
            // file is empty or already ends in one.
            if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{});
            lines.push_back(header);
            lines.push_back(entry);
        } else {
            lines.insert(sectionEnd, entry);
        }
        changed = true;
    }
    // Changes without effect leave the file alone, along with its time and the cached snapshot.
    if (!changed) return;

    std::string text;
    // Each line gets CR LF here, so a file that used plain LF is converted by its first real
    // change. The cache is not updated; the next current() compares the file's identity and
    // reloads.
    for (const auto& l : lines) text += l.text + "\r\n";
    ReplaceFileContent(path_, text, mode_);
}

}  // namespace nc
