#pragma once
// Ini files shared between processes: sections and keys match without regard to ASCII case; every
// read sees the file as it is now; every write locks, re-reads, writes a temporary file and renames
// it over the old one, so concurrent writers of different keys lose nothing. A missing file reads as
// empty; one that exists but cannot be read, or is no regular file (a folder, a FIFO), makes readers
// and writers raise EOSError, so a write never drops keys it could not see.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nc {

class TIniFile {
public:
    // mode: permission bits of a file this object creates. maxValueLength: the most bytes a value
    // written through this object may have (0: no bound). maxFileSize: the most bytes read of the
    // file (0: no bound); readers and writers of a larger one raise EOSError, having read no more.
    explicit TIniFile(std::string path, mode_t mode = 0600, size_t maxValueLength = 0, size_t maxFileSize = 0);

    const std::string& FileName() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int64_t ReadInt64(const std::string& section, const std::string& key, int64_t def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    bool SectionExists(const std::string& section) const;
    std::vector<std::string> ReadSection(const std::string& section) const;  // key names
    std::vector<std::string> ReadSections() const;

    // Writers raise EConvertError for a section, key or value with a line break or a value longer
    // than the bound, and EOSError when the file cannot be written; nothing is written then.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int64_t value);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);
    // Several changes under one lock and one rewrite.
    struct TChange {
        enum Kind { Write, Delete, Erase } kind;
        std::string section, key, value;
    };
    void Apply(const std::vector<TChange>& changes);

private:
    struct Line {
        std::string text;     // the line as stored (without line end)
        std::string section;  // for a section header: its name
        std::string key;      // for a key line: its name; its value follows "="
        std::string value;
        enum Kind { Other, Section, Key } kind = Other;
    };
    using Lines = std::shared_ptr<const std::vector<Line>>;
    struct Snapshot {
        Lines lines;
        dev_t dev = 0;
        ino_t ino = 0;
        int64_t mtimeNs = -1;
        off_t size = -1;
    };

    static std::vector<Line> parse(const std::string& text);
    // The file's lines, re-read when it changed on disk; shared, so a read copies nothing.
    Lines current() const;
    const Line* find(const std::vector<Line>& lines, const std::string& section, const std::string& key) const;

    std::string path_;
    mode_t mode_;
    size_t maxValueLength_;
    size_t maxFileSize_;
    mutable std::mutex lock_;
    mutable Snapshot cache_;
};

}  // namespace nc
