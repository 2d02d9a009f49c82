#pragma once
// A thin layer over libsqlite3: one connection per database file, statements with positional
// bound values, whole result sets read at once, and every SQL error raised as an exception that
// carries SQLite's own message.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nc {

class ESQLiteException : public Exception {
public:
    ESQLiteException(std::string message, int errorCode = 0) : Exception(std::move(message)), errorCode_(errorCode) {}
    std::string ClassName() const override { return "ESQLiteException"; }
    // SQLite's extended result code (0 when the error is the layer's own).
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// Date-time columns hold "yyyy-mm-dd hh:nn:ss". Reading is lenient: the text splits at its first
// blank; missing date fields count 1 and missing time fields 0; NULL or an empty text is date-time
// zero. Anything else that is not a valid date and time raises EConvertError.
std::string FormatDBDateTime(TDateTime dt);
TDateTime ParseDBDateTime(std::string_view text);

using TSQLiteBlob = std::vector<uint8_t>;

// One bound value. Integers bind as 64-bit, Booleans as 1 and 0, date-times as their stored
// text, texts as UTF-8 (an empty text is '' and never NULL), byte arrays as blobs.
class TSQLiteParam {
public:
    struct TNull {};
    using TValue = std::variant<TNull, int64_t, double, std::string, TSQLiteBlob>;

    TSQLiteParam(std::nullptr_t) : value_(TNull{}) {}
    TSQLiteParam(bool v) : value_(int64_t(v ? 1 : 0)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    TSQLiteParam(T v) : value_(checkedInteger(v)) {}
    TSQLiteParam(double v) : value_(v) {}
    TSQLiteParam(const char* v) : value_(std::string(v)) {}
    TSQLiteParam(std::string v) : value_(std::move(v)) {}
    TSQLiteParam(std::string_view v) : value_(std::string(v)) {}
    TSQLiteParam(TSQLiteBlob v) : value_(std::move(v)) {}
    TSQLiteParam(TDateTime v) : value_(FormatDBDateTime(v)) {}

    static TSQLiteParam Null() { return TSQLiteParam(nullptr); }
    const TValue& Value() const { return value_; }

private:
    template <std::integral T>
    static int64_t checkedInteger(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (v > T(INT64_MAX)) throw ESQLiteException("Integer value out of range for SQLite: " + std::to_string(v));
        }
        return int64_t(v);
    }

    TValue value_;
};

using TSQLiteParams = std::vector<TSQLiteParam>;

// All rows of one result, read at once. Columns are found by name without regard to case (the
// first of equal names wins); NULL reads as 0, 0.0, an empty text or date-time zero.
class TSQLiteTable {
public:
    using TValue = std::variant<std::monostate, int64_t, double, std::string, TSQLiteBlob>;

    bool Eof() const { return row_ >= rows_.size(); }
    void Next() {
        if (row_ < rows_.size()) ++row_;
    }
    size_t RowCount() const { return rows_.size(); }
    size_t ColumnCount() const { return columns_.size(); }
    const std::string& ColumnName(size_t index) const { return columns_.at(index); }
    // Raises when the result has no column of that name.
    size_t FieldIndex(std::string_view name) const;

    bool FieldIsNull(std::string_view name) const;
    int64_t FieldAsInteger(std::string_view name) const;
    bool FieldAsBoolean(std::string_view name) const { return FieldAsInteger(name) != 0; }
    double FieldAsDouble(std::string_view name) const;
    std::string FieldAsString(std::string_view name) const;
    TDateTime FieldAsDateTime(std::string_view name) const;
    TSQLiteBlob FieldAsBlob(std::string_view name) const;

    // The same readings of any value; used for the first column of GetTableInteger/GetTableString.
    static int64_t ValueAsInteger(const TValue& v);
    static double ValueAsDouble(const TValue& v);
    static std::string ValueAsString(const TValue& v);

private:
    friend class TSQLiteDatabase;
    const TValue& field(std::string_view name) const;

    std::vector<std::string> columns_;
    std::unordered_map<std::string, size_t> index_;  // upper-cased name -> first column
    std::vector<std::vector<TValue>> rows_;
    size_t row_ = 0;
};

enum class TSQLiteAccess {
    ReadWrite,  // the file is created (mode 0600) when missing
    ReadOnly,   // the file must exist; every statement that would write raises
};

// What a checkpoint of a database in WAL mode did (sqlite3_wal_checkpoint_v2).
struct TSQLiteCheckpoint {
    bool Complete = false;  // every frame went into the file; false when a reader or writer was in the way
    int LogFrames = 0;      // frames in the log
    int Checkpointed = 0;   // of which are now in the file
};

enum class TSQLiteCheckpointMode { Passive, Full, Restart, Truncate };

// One connection to one database file. Not thread-safe: its owner uses it from one thread.
class TSQLiteDatabase {
public:
    // Opens the file (":memory:": a database in memory); a failure raises an exception that names
    // the file.
    explicit TSQLiteDatabase(const std::string& fileName, TSQLiteAccess access = TSQLiteAccess::ReadWrite);
    // Rolls back a transaction that is still open and closes the file.
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    const std::string& FileName() const { return fileName_; }

    // Without values the text may hold several statements, run in turn; with values it must hold
    // exactly one, and the number of values must match its placeholders.
    void ExecSQL(std::string_view sql);
    void ExecSQL(std::string_view sql, const TSQLiteParams& params);

    TSQLiteTable GetTable(std::string_view sql);
    TSQLiteTable GetTable(std::string_view sql, const TSQLiteParams& params);
    // The first column of the first row: 0 or an empty text when there is no row or it is NULL.
    int64_t GetTableInteger(std::string_view sql);
    int64_t GetTableInteger(std::string_view sql, const TSQLiteParams& params);
    std::string GetTableString(std::string_view sql);
    std::string GetTableString(std::string_view sql, const TSQLiteParams& params);

    int64_t GetLastInsertRowID() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t GetLastChangedRows() const;
    // How long a statement waits for another connection's lock before it fails (0: not at all).
    void SetBusyTimeout(int milliseconds);

    // Raises "Transaction already open" when the connection is inside a transaction.
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // The SQLite library's version text.
    std::string Version() const;

    // Folds the log of a database in WAL mode into its file; the modes that wait for readers and
    // writers use the busy timeout. An error other than being kept waiting raises.
    TSQLiteCheckpoint Checkpoint(TSQLiteCheckpointMode mode);

    // For the rare caller that needs the library itself (tests, backup).
    sqlite3* Handle() const { return db_; }

private:
    class TLease;
    struct TTextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // A single statement: from the cache of those run before, else prepared (false: the text holds
    // more than one statement, and rest what follows the first).
    TLease take(std::string_view sql, std::string_view* rest);

    void execOne(std::string_view sql, const TSQLiteParams* params);
    // Runs one of the transaction statements, prepared once: every data-service call runs two.
    void runCached(sqlite3_stmt*& stmt, const char* sql);
    TSQLiteTable query(std::string_view sql, const TSQLiteParams* params, bool firstRowOnly);

    std::string fileName_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    // Statements prepared before, reset and free to run again, by their text: preparing costs more
    // than running the short statements of most calls.
    std::unordered_map<std::string, sqlite3_stmt*, TTextHash, std::equal_to<>> statements_;
};

}  // namespace nc
