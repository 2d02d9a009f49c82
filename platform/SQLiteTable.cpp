/*
 * Runs SQL text on one SQLite connection and copies results out, so a table outlives the statement
 * that filled it. Text goes through take, which pulls a ready statement out of the cache or
 * prepares a new one, then through bindAll and a step loop; the lease puts the statement back when
 * its scope ends. While a statement runs it is out of the cache, so a nested run of the same text
 * gets its own. SQL text and bound values are borrowed and must outlive the lease. Tables keep
 * SQLite's storage types and convert only when a field is read.
 */
#include "platform/SQLiteTable.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/SysUtils.h"

namespace nc {

// ---- date-time text -----------------------------------------------------------------------------

std::string FormatDBDateTime(TDateTime dt) {
    TCivilDateTime c = DecodeDateTime(dt);
    char buf[32];
    // Zero padding from the year down makes text order equal time order for four-digit years, so
    // SQL can compare and sort the column. The text carries whole seconds only.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour, c.Minute,
                  c.Second);
    return buf;
}

namespace {

// Splits one part of a date-time text into at most three fields of decimal digits; missing fields
// keep their defaults. False for anything else.
bool splitFields(std::string_view part, char delimiter, int (&fields)[3]) {
    // An absent part leaves every default in place; that is how a date without a time reads as
    // midnight.
    if (part.empty()) return true;
    size_t n = 0;
    size_t start = 0;
    while (true) {
        size_t end = part.find(delimiter, start);
        std::string_view field = part.substr(start, end == std::string_view::npos ? part.size() - start : end - start);
        // Reaching here with n == 3 means a fourth field. An empty field covers a doubled or
        // trailing delimiter, and nine digits at most (999999999) always fit an int.
        if (n == 3 || field.empty() || field.size() > 9) return false;
        int value = 0;
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // The pointer check turns away "12x", where from_chars stops early; the sign check turns
        // away the minus it accepts, as in a time of "-5:00".
        if (ec != std::errc() || ptr != field.data() + field.size() || value < 0) return false;
        fields[n++] = value;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

TDateTime ParseDBDateTime(std::string_view text) {
    std::string trimmed = Trim(text);
    if (trimmed.empty()) return TDateTime(0);
    std::string_view s = trimmed;
    size_t blank = s.find(' ');
    // Without a blank, find gives npos and substr takes the whole text as the date.
    std::string_view datePart = s.substr(0, blank);
    std::string timePart = blank == std::string_view::npos ? std::string() : TrimLeft(s.substr(blank + 1));
    // The defaults fill what the text leaves out: "2024-05" becomes 2024-05-01 00:00:00.
    int date[3] = {1, 1, 1};
    int time[3] = {0, 0, 0};
    TDateTime d, t;
    if (!splitFields(datePart, '-', date) || !splitFields(timePart, ':', time) ||
        !TryEncodeDate(date[0], date[1], date[2], d) || !TryEncodeTime(time[0], time[1], time[2], 0, t))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    // The time of day counts away from zero on both sides: day -1 at 06:00 is -1.25, not -0.75, so
    // for negative dates the fraction is subtracted.
    return TDateTime(d.Value >= 0 ? d.Value + t.Value : d.Value - t.Value);
}

// ---- result tables ------------------------------------------------------------------------------

size_t TSQLiteTable::FieldIndex(std::string_view name) const {
    auto it = index_.find(UpperCase(name));
    if (it == index_.end()) throw ESQLiteException("Field \"" + std::string(name) + "\" not found in the result");
    return it->second;
}

const TSQLiteTable::TValue& TSQLiteTable::field(std::string_view name) const {
    // The name is looked up before the row is checked, so an unknown column is reported as such
    // even on an empty result.
    size_t column = FieldIndex(name);
    if (Eof()) throw ESQLiteException("No current row to read the field \"" + std::string(name) + "\" from");
    return rows_[row_][column];
}

bool TSQLiteTable::FieldIsNull(std::string_view name) const {
    return std::holds_alternative<std::monostate>(field(name));
}

int64_t TSQLiteTable::ValueAsInteger(const TValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) {
        // Written as a negation so that NaN, which fails every comparison, raises too. The limit
        // lies just below 2^63 (about 9.223e18), which keeps the cast defined.
        if (!(std::fabs(*d) < 9.2e18)) throw EConvertError("Floating-point value out of the integer range");
        // The cast cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
        return int64_t(*d);
    }
    if (std::holds_alternative<std::monostate>(v)) return 0;
    std::string s = ValueAsString(v);
    int64_t i = 0;
    // The integer reading comes first because a double would lose digits: 9007199254740993 (2^53 +
    // 1) would come back as 9007199254740992.
    if (TryStrToInt64(Trim(s), i)) return i;
    double d = 0;
    // A text that reads only as a floating-point number is cut toward zero like a stored double,
    // within the same range limit.
    if (TryStrToFloat(s, d) && std::fabs(d) < 9.2e18) return int64_t(d);
    throw EConvertError("'" + s + "' is not a valid integer value");
}

double TSQLiteTable::ValueAsDouble(const TValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    // Beyond 2^53 a double cannot hold every integer, so large values may be rounded.
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (std::holds_alternative<std::monostate>(v)) return 0;
    std::string s = ValueAsString(v);
    double d = 0;
    if (TryStrToFloat(s, d)) return d;
    throw EConvertError("'" + s + "' is not a valid floating point value");
}

std::string TSQLiteTable::ValueAsString(const TValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int64_t>(&v)) return IntToStr(*i);
    if (auto* d = std::get_if<double>(&v)) {
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double: 0.1 gives "0.1" and 1.0 gives "1". The longest such text has 24 characters, so
        // the buffer suffices.
        char buf[32];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, *d);
        return ec == std::errc() ? std::string(buf, ptr) : std::string();
    }
    if (auto* b = std::get_if<TSQLiteBlob>(&v)) return std::string(b->begin(), b->end());
    return {};
}

int64_t TSQLiteTable::FieldAsInteger(std::string_view name) const { return ValueAsInteger(field(name)); }
double TSQLiteTable::FieldAsDouble(std::string_view name) const { return ValueAsDouble(field(name)); }
std::string TSQLiteTable::FieldAsString(std::string_view name) const { return ValueAsString(field(name)); }

TDateTime TSQLiteTable::FieldAsDateTime(std::string_view name) const {
    const TValue& v = field(name);
    if (std::holds_alternative<std::monostate>(v)) return TDateTime(0);
    // Other types pass through their text form first, so an integer 2024 reads as the first day of
    // that year.
    return ParseDBDateTime(ValueAsString(v));
}

TSQLiteBlob TSQLiteTable::FieldAsBlob(std::string_view name) const {
    const TValue& v = field(name);
    if (auto* b = std::get_if<TSQLiteBlob>(&v)) return *b;
    if (std::holds_alternative<std::monostate>(v)) return {};
    // Texts give their bytes, and numbers the bytes of their decimal text: 12 becomes the two
    // characters '1' and '2'.
    std::string s = ValueAsString(v);
    return TSQLiteBlob(s.begin(), s.end());
}

// ---- the connection -----------------------------------------------------------------------------

namespace {

using TStatement = std::unique_ptr<sqlite3_stmt, void (*)(sqlite3_stmt*)>;

// A wrapper, because sqlite3_finalize returns an int while the deleter type of TStatement returns
// void.
void finalizeStatement(sqlite3_stmt* stmt) { sqlite3_finalize(stmt); }

std::string shortSQL(std::string_view sql) {
    std::string s = Trim(sql);
    if (s.size() > 200) s = s.substr(0, 200) + "...";
    return s;
}

// Message and code describe the connection's latest call, so this must run before anything else
// uses the connection. A lease in the caller resets its statement only while the exception
// unwinds, when both are already copied.
[[noreturn]] void raiseError(sqlite3* db, std::string_view what, std::string_view sql) {
    throw ESQLiteException(std::string(what) + ": " + sqlite3_errmsg(db) + " [" + shortSQL(sql) + "]",
                           sqlite3_extended_errcode(db));
}

// Prepares the first statement of sql; rest receives the text after it. A text of only blanks and
// comments gives an empty statement.
TStatement prepare(sqlite3* db, std::string_view sql, std::string_view* rest) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length is handed to SQLite as an int, so a longer text would be cut or turn negative in
    // the cast.
    if (sql.size() > size_t(INT32_MAX)) throw ESQLiteException("SQL text too long");
    int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt, &tail);
    TStatement owned(stmt, finalizeStatement);
    if (rc != SQLITE_OK) raiseError(db, "Could not prepare SQL statement", sql);
    // The tail points into the caller's own text, so rest is a view of the same buffer and lives
    // no longer than it.
    if (rest) *rest = tail ? sql.substr(size_t(tail - sql.data())) : std::string_view();
    return owned;
}

void bindAll(sqlite3* db, sqlite3_stmt* stmt, const TSQLiteParams& params, std::string_view sql) {
    // This is the highest parameter index, not the number of placeholders: a lone ?3 asks for
    // three values, while a name used twice asks for one.
    int expected = sqlite3_bind_parameter_count(stmt);
    if (size_t(expected) != params.size())
        throw ESQLiteException("The statement takes " + std::to_string(expected) + " bound values, " +
                               std::to_string(params.size()) + " given [" + shortSQL(sql) + "]");
    for (int i = 0; i < expected; ++i) {
        const TSQLiteParam::TValue& v = params[size_t(i)].Value();
        int rc = SQLITE_OK;
        // Values count from 0 and SQLite's parameters from 1, hence i + 1 throughout.
        // SQLITE_STATIC below makes the library read the caller's buffers in place, so params must
        // stay unchanged until the lease clears the bindings.
        if (auto* n = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, i + 1, *n);
        } else if (auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, i + 1, *d);
        } else if (auto* s = std::get_if<std::string>(&v)) {
            // data() of an empty string is still a valid pointer, so '' never becomes NULL.
            rc = sqlite3_bind_text64(stmt, i + 1, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
        } else if (auto* b = std::get_if<TSQLiteBlob>(&v)) {
            // An empty vector may have a null data pointer, which would bind NULL; a zeroblob of
            // length 0 keeps it an empty blob.
            rc = b->empty() ? sqlite3_bind_zeroblob(stmt, i + 1, 0)
                            : sqlite3_bind_blob64(stmt, i + 1, b->data(), b->size(), SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_null(stmt, i + 1);
        }
        if (rc != SQLITE_OK) raiseError(db, "Could not bind a value", sql);
    }
}

void requireSingleStatement(sqlite3* db, std::string_view rest, std::string_view sql) {
    std::string_view after;
    // The remainder is prepared only to see whether it holds a statement, and never run. A
    // trailing comment passes; a syntax error there raises from prepare.
    if (prepare(db, rest, &after))
        throw ESQLiteException("Only one statement may take bound values [" + shortSQL(sql) + "]");
}

TSQLiteTable::TValue columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return int64_t(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_TEXT: {
            // The text call must precede the length call, since it may convert the value and the
            // length then counts the converted form. Passing the length keeps embedded zero bytes.
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt, column)));
        }
        case SQLITE_BLOB: {
            auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
            size_t n = size_t(sqlite3_column_bytes(stmt, column));
            // SQLite returns a null pointer for a blob of length zero, which becomes an empty
            // vector.
            return p ? TSQLiteBlob(p, p + n) : TSQLiteBlob();
        }
        default:
            return std::monostate{};
    }
}

}  // namespace

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, TSQLiteAccess access) : fileName_(fileName) {
    const bool readOnly = access == TSQLiteAccess::ReadOnly;
    // SQLite would create a missing file world-readable; make it private first. The journal, log
    // and index files that SQLite creates beside it take the same mode. A database in memory has
    // no file.
    // Only a missing file: closing a descriptor of a file would drop every lock this process holds
    // on it, those of its other connections included.
    if (fileName != ":memory:" && !readOnly) {
        // O_EXCL makes this fail on an existing file, so no descriptor to it is opened. The result
        // is not reported here; sqlite3_open_v2 decides whether the database can be used.
        int fd = ::open(fileName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    int rc = sqlite3_open_v2(fileName.c_str(), &db_,
                             readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the message and has to be closed.
        // The destructor does not run when a constructor throws, so that happens here, after the
        // message is copied.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw ESQLiteException("Failed to open database \"" + fileName + "\": " + message, rc);
    }
    // From here on result codes carry detail in their higher bits, which is why Checkpoint masks
    // them before comparing.
    sqlite3_extended_result_codes(db_, 1);
}

TSQLiteDatabase::~TSQLiteDatabase() {
    if (!db_) return;
    // Run directly and with its result ignored, because Rollback could throw out of the
    // destructor.
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep it alive until
    // the last one is finalized. Finalizing a null, for a statement not used so far, does nothing.
    for (sqlite3_stmt* stmt : {begin_, commit_, rollback_}) sqlite3_finalize(stmt);
    for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// The reference is to one of the members begin_, commit_ or rollback_, so the statement prepared
// by the first call stays there for later ones.
void TSQLiteDatabase::runCached(sqlite3_stmt*& stmt, const char* sql) {
    if (!stmt && sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        stmt = nullptr;
        raiseError(db_, "Could not prepare SQL statement", sql);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        // The exception is built before the reset, which may change the connection's error state.
        // After the reset the statement can run again, for example to retry a COMMIT that found
        // the database busy.
        ESQLiteException error(std::string("Error executing SQL: ") + sqlite3_errmsg(db_) + " [" + sql + "]",
                               sqlite3_extended_errcode(db_));
        sqlite3_reset(stmt);
        throw error;
    }
    sqlite3_reset(stmt);
}

// A statement while it runs; given back to the connection's cache afterwards when it is the whole
// of its text (a statement run again while it runs is prepared anew, and the second is dropped).
class TSQLiteDatabase::TLease {
public:
    TLease(TSQLiteDatabase& db, std::string_view sql, TStatement stmt, bool whole)
        : db_(db), sql_(sql), stmt_(std::move(stmt)), whole_(whole) {}
    TLease(TLease&&) = default;
    ~TLease() {
        // A moved-from lease holds nothing. A statement that is only part of its text is finalized
        // by stmt_ instead of being cached.
        if (!stmt_ || !whole_) return;
        // A query left after its first row holds its read lock until this reset.
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());  // they point into the caller's values
        auto& cache = db_.statements_;
        if (cache.size() >= MaxCached) {
            // Texts made up anew for each call would fill it: start over rather than track use.
            for (auto& [text, stmt] : cache) sqlite3_finalize(stmt);
            cache.clear();
        }
        // Ownership passes to the cache only if the insertion took place; when the same text is
        // already there, stmt_ keeps this statement and finalizes it.
        if (cache.emplace(std::string(sql_), stmt_.get()).second) stmt_.release();
    }
    sqlite3_stmt* get() const { return stmt_.get(); }
    explicit operator bool() const { return bool(stmt_); }
    bool Whole() const { return whole_; }

private:
    static constexpr size_t MaxCached = 200;
    TSQLiteDatabase& db_;
    std::string_view sql_;
    TStatement stmt_;
    bool whole_;
};

TSQLiteDatabase::TLease TSQLiteDatabase::take(std::string_view sql, std::string_view* rest) {
    if (auto it = statements_.find(sql); it != statements_.end()) {
        // Ownership moves to the lease before the entry is erased, so the pointer has exactly one
        // owner at a time.
        TStatement stmt(it->second, finalizeStatement);
        statements_.erase(it);
        *rest = {};
        return TLease(*this, sql, std::move(stmt), true);
    }
    TStatement stmt = prepare(db_, sql, rest);
    // Only blanks may follow for the text to count as whole. A trailing comment still runs but
    // keeps the statement out of the cache.
    const bool whole = stmt && Trim(std::string(*rest)).empty();
    return TLease(*this, sql, std::move(stmt), whole);
}

void TSQLiteDatabase::execOne(std::string_view sql, const TSQLiteParams* params) {
    // A text found in the cache is known to be a single statement, so it can skip the loop below.
    if (params || statements_.count(sql)) {
        std::string_view rest;
        TLease stmt = take(sql, &rest);
        if (!stmt) throw ESQLiteException("No SQL statement to run [" + shortSQL(sql) + "]");
        if (params) {
            bindAll(db_, stmt.get(), *params, sql);
            if (!stmt.Whole()) requireSingleStatement(db_, rest, sql);
        }
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) raiseError(db_, "Error executing SQL", sql);
        return;
    }
    std::string_view rest = sql;
    // Each statement is prepared only after the ones before it ran, so a table created by one can
    // be used by the next. When one fails, this loop does not undo the earlier ones.
    do {
        // Lookup and caching use the whole remaining text. For "DELETE FROM a; DELETE FROM b" only
        // the second is cached, under " DELETE FROM b" with its leading blank.
        std::string_view current = rest;
        TLease stmt = take(current, &rest);
        if (!stmt) continue;  // blanks or a comment
        bindAll(db_, stmt.get(), {}, current);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) raiseError(db_, "Error executing SQL", current);
    } while (!Trim(rest).empty());
}

void TSQLiteDatabase::ExecSQL(std::string_view sql) { execOne(sql, nullptr); }
void TSQLiteDatabase::ExecSQL(std::string_view sql, const TSQLiteParams& params) { execOne(sql, &params); }

TSQLiteTable TSQLiteDatabase::query(std::string_view sql, const TSQLiteParams* params, bool firstRowOnly) {
    std::string_view rest;
    TLease stmt = take(sql, &rest);
    if (!stmt) throw ESQLiteException("No SQL statement to run [" + shortSQL(sql) + "]");
    static const TSQLiteParams none;
    bindAll(db_, stmt.get(), params ? *params : none, sql);
    // Checked before the first step, so a text with a second statement raises with nothing run.
    if (!stmt.Whole()) requireSingleStatement(db_, rest, sql);

    TSQLiteTable table;
    // The columns after the first step: a statement kept from before is prepared again there when
    // the tables changed meanwhile.
    int rc = sqlite3_step(stmt.get());
    int columns = sqlite3_column_count(stmt.get());
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt.get(), c);
        table.columns_.emplace_back(name ? name : "");
        table.index_.emplace(UpperCase(table.columns_.back()), size_t(c));  // keeps the first of equal names
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.get())) {
        auto& row = table.rows_.emplace_back();
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) row.push_back(columnValue(stmt.get(), c));
        // The lease resets the unfinished statement on return; later rows are neither computed nor
        // checked for errors.
        if (firstRowOnly) return table;
    }
    if (rc != SQLITE_DONE) raiseError(db_, "Error executing SQL", sql);
    return table;
}

TSQLiteTable TSQLiteDatabase::GetTable(std::string_view sql) { return query(sql, nullptr, false); }
TSQLiteTable TSQLiteDatabase::GetTable(std::string_view sql, const TSQLiteParams& params) {
    return query(sql, &params, false);
}

int64_t TSQLiteDatabase::GetTableInteger(std::string_view sql) { return GetTableInteger(sql, {}); }
int64_t TSQLiteDatabase::GetTableInteger(std::string_view sql, const TSQLiteParams& params) {
    TSQLiteTable t = query(sql, &params, true);
    // A statement that returns no columns, such as an UPDATE, also ends here and gives 0.
    if (t.rows_.empty() || t.columns_.empty()) return 0;
    return TSQLiteTable::ValueAsInteger(t.rows_[0][0]);
}

std::string TSQLiteDatabase::GetTableString(std::string_view sql) { return GetTableString(sql, {}); }
std::string TSQLiteDatabase::GetTableString(std::string_view sql, const TSQLiteParams& params) {
    TSQLiteTable t = query(sql, &params, true);
    if (t.rows_.empty() || t.columns_.empty()) return {};
    return TSQLiteTable::ValueAsString(t.rows_[0][0]);
}

int64_t TSQLiteDatabase::GetLastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }
int64_t TSQLiteDatabase::GetLastChangedRows() const { return sqlite3_changes64(db_); }

void TSQLiteDatabase::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

// Asks the library rather than keeping a flag, because SQLite can roll a transaction back by
// itself after certain errors.
bool TSQLiteDatabase::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void TSQLiteDatabase::BeginTransaction() {
    if (InTransaction()) throw ESQLiteException("Transaction already open");
    // A plain BEGIN is deferred: it takes no lock until the first read or write, so a busy
    // database shows up at that later statement.
    runCached(begin_, "BEGIN TRANSACTION");
}

void TSQLiteDatabase::Commit() { runCached(commit_, "COMMIT"); }
void TSQLiteDatabase::Rollback() { runCached(rollback_, "ROLLBACK"); }

std::string TSQLiteDatabase::Version() const { return sqlite3_libversion(); }

TSQLiteCheckpoint TSQLiteDatabase::Checkpoint(TSQLiteCheckpointMode mode) {
    int eMode = SQLITE_CHECKPOINT_PASSIVE;
    switch (mode) {
        case TSQLiteCheckpointMode::Passive: eMode = SQLITE_CHECKPOINT_PASSIVE; break;
        case TSQLiteCheckpointMode::Full: eMode = SQLITE_CHECKPOINT_FULL; break;
        case TSQLiteCheckpointMode::Restart: eMode = SQLITE_CHECKPOINT_RESTART; break;
        case TSQLiteCheckpointMode::Truncate: eMode = SQLITE_CHECKPOINT_TRUNCATE; break;
    }
    TSQLiteCheckpoint result;
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, eMode, &result.LogFrames, &result.Checkpointed);
    // Being busy is an outcome, not an error, and leaves Complete false. The mask reduces an
    // extended code to its primary one: 261 & 0xFF is 5, SQLITE_BUSY.
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY) raiseError(db_, "Checkpoint failed", "PRAGMA wal_checkpoint");
    // Not in WAL mode: both counts are -1, and there is no log to fold in.
    result.Complete = rc == SQLITE_OK && result.LogFrames == result.Checkpointed;
    return result;
}

}  // namespace nc
