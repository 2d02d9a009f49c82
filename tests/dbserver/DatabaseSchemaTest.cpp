/*
 * Checks the schema of new main and metering databases from three sides. Created files are
 * compared with what the sqlite3 shell makes of the same scripts, and probed with the statements
 * an upgrade would run. A small reader then takes SQL out of the server's own C++ sources:
 * tokenize splits a file, statementsOf follows literals, constants and chains, and fillHoles puts
 * in the parts built at run time. Each resulting statement is prepared against the new schema
 * without being run. The remaining tests pin column types, key reuse, case rules and the weather
 * station list.
 */
#include "dbserver/data/DatabaseSchema.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "foundation/FileUtil.h"
#include "foundation/ProgramEnvironment.h"
#include "platform/Process.h"
#include "platform/SQLiteTable.h"
#include "tests/support/SqliteShell.h"

namespace nc {
namespace {

using Names = std::set<std::string>;

// Compared for equality, so a table that is added must be named here as well as one that is
// removed. The shell's .tables command lists views too, so they belong in this set.
const Names kMainTables = {
    "SystemUsers", "SystemGroups", "UserGroups", "UserPermissions", "GroupPermissions", "EndpointValues",
    "Groups", "GroupItems", "Scenes", "SceneEndpoints", "Macros", "MacroSteps", "MacroTriggers", "Devices",
    "DeviceParameters", "DeviceBattery", "Endpoints", "EndpointParameters", "EndpointIRCodes", "Alarms",
    "AlarmTypes", "AccessControlUsers", "AccessControlSlots", "AccessControlQueue",
    "AccessControlTransactions", "Plans", "PlanObjects", "PlanObjectParameters", "WeatherLocations",
    "ActiveWeatherLocations", "WeatherObservations",
};

using test::SqliteDump;
using test::SqliteOutput;

TCaptureResult shell(const std::string& file, std::vector<std::string> commands) {
    return test::SqliteShell(file, std::move(commands));
}

// The shell prints names in columns, so they are read as words split at any white space; the set
// makes their order irrelevant.
Names shellTables(const std::string& file) {
    std::istringstream in(SqliteOutput(file, {".tables"}));
    Names names;
    for (std::string name; in >> name;) names.insert(name);
    return names;
}

std::string shellDump(const std::string& file) { return SqliteDump(file); }

// Prepares (and with step, runs once) a statement with every placeholder NULL; SQLite's error text
// or empty.
std::string tryStatement(TSQLiteDatabase& db, const std::string& sql, bool step) {
    sqlite3_stmt* stmt = nullptr;
    std::string error;
    // Prepares the first statement of the text only. On failure SQLite leaves the handle null, and
    // finalizing a null handle below does nothing.
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db.Handle());
    } else if (step) {
        int rc;
        // Rows are read and dropped until the statement ends, because an error can also come after
        // the first row.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) error = sqlite3_errmsg(db.Handle());
    }
    sqlite3_finalize(stmt);
    return error;
}

// Keeps only the permission bits, without the file type. The struct starts zeroed, so a failed
// stat reports 0 besides the failed check.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class DatabaseSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared by the tests of this process, so each gets a folder of its own and none sees
        // another's databases.
        static int counter = 0;
        dir_ = GetTempDir() + "schema-" + std::to_string(counter++) + "/";
        ASSERT_TRUE(ForceDirectoryPath(dir_));
    }
    // The names are spelled out here, so a change of file name in CreateDatabases fails the tests.
    std::string main() const { return dir_ + "NidoraCore.sqlite"; }
    std::string metering() const { return dir_ + "NCMetering.sqlite"; }

    std::string dir_;
};

TEST_F(DatabaseSchemaTest, AFreshFolderGetsBothDatabasesWithEveryTable) {
    CreateDatabases(dir_);
    // 0600 is read and write for the owner and nothing for anybody else.
    EXPECT_EQ(fileMode(main()), 0600u);
    EXPECT_EQ(fileMode(metering()), 0600u);
    EXPECT_EQ(shellTables(main()), kMainTables);
    EXPECT_EQ(shellTables(metering()), Names{"RawMeteringSamples"});
    // New files serve reads beside the writer from the start.
    for (const std::string& file : {main(), metering()}) EXPECT_EQ(shell(file, {"PRAGMA journal_mode;"}).output, "wal\n");
}

// Compares full dumps from before and after, so a row inserted twice would show just as a changed
// table would.
TEST_F(DatabaseSchemaTest, CreatingAgainChangesNothing) {
    CreateDatabases(dir_);
    std::string mainBefore = shellDump(main());
    std::string meteringBefore = shellDump(metering());
    CreateDatabases(dir_);
    {
        // The scripts themselves may run again too.
        TSQLiteDatabase db(main());
        // Runs the scripts directly on existing tables, without whatever checks CreateDatabases
        // makes first. The block closes both connections before the dumps are taken.
        db.ExecSQL(MainDatabaseSchemaSQL());
        CreateMainDatabaseIndexes(db);
        TSQLiteDatabase m(metering());
        m.ExecSQL(MeteringDatabaseSchemaSQL());
        CreateMeteringDatabaseIndexes(m);
    }
    EXPECT_EQ(shellDump(main()), mainBefore);
    EXPECT_EQ(shellDump(metering()), meteringBefore);
}

// Loads each script with the shell into an empty file, twice, and compares the result with the
// file CreateDatabases made.
TEST_F(DatabaseSchemaTest, TheScriptsLoadInTheSqlite3ShellTwice) {
    CreateDatabases(dir_);
    struct Case {
        const std::string& script;
        std::string ours;
    };
    for (const Case& c : {Case{MainDatabaseSchemaSQL(), main()}, Case{MeteringDatabaseSchemaSQL(), metering()}}) {
        std::string scriptFile = dir_ + "schema.sql";
        ASSERT_TRUE(WriteAnsiToFile(scriptFile, c.script));
        std::string loaded = dir_ + "shell.sqlite";
        // Both scripts use the same target name, so the file left by the first must go or its
        // tables would turn up in the second comparison.
        std::remove(loaded.c_str());
        for (int run = 0; run < 2; ++run) {
            TCaptureResult r = shell(loaded, {".read " + scriptFile});
            EXPECT_EQ(r.exitCode, 0) << r.output;
            // Success also means silence: a warning printed with exit code 0 fails too.
            EXPECT_EQ(r.output, "");
        }
        EXPECT_EQ(shellTables(loaded), shellTables(c.ours));
        // The text of the definitions must match, not just the table names, so the script alone
        // has to give all that CreateDatabases does.
        EXPECT_EQ(shell(loaded, {".schema"}).output, shell(c.ours, {".schema"}).output);
    }
}

// A file that already holds tables must be refused with false and stay as it is. Creating the
// missing tables around the old ones would hide from the upgrade that it still has work to do.
TEST_F(DatabaseSchemaTest, AnInstalledDatabaseIsLeftForTheUpgrade) {
    // An older form: groups by name, devices without the later columns.
    {
        TSQLiteDatabase db(main());
        db.ExecSQL("CREATE TABLE Groups (GroupName TEXT NOT NULL PRIMARY KEY);"
                   "CREATE TABLE Devices (DeviceID INTEGER PRIMARY KEY, Description TEXT)");
    }
    // Taken after the block above has closed its connection, so the dump holds both old tables.
    std::string before = shellDump(main());
    TSQLiteDatabase db(main());
    EXPECT_FALSE(CreateMainDatabaseTables(db));
    EXPECT_EQ(shellDump(main()), before);
    // So the upgrade still finds the named groups to convert and creates GroupItems itself.
    EXPECT_NE(tryStatement(db, "SELECT GroupID FROM Groups WHERE GroupID = 0", false), "");
    // Only preparing is enough, since SQLite looks up tables and columns at that point.
    EXPECT_EQ(tryStatement(db, "SELECT * FROM GroupItems", false), "no such table: GroupItems");
}

// Replays the questions and repairs of an upgrade on a new database. The present list must
// succeed, the legacy names must be missing, and the repairs must run without error.
TEST_F(DatabaseSchemaTest, TheUpgradeFindsEveryLaterTableAndColumnOnANewDatabase) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    TSQLiteDatabase m(metering());
    // Probes whose failure would make the upgrade add or convert something.
    const char* const present[] = {
        "SELECT GroupID FROM Groups WHERE GroupID = 0",
        "SELECT Comments FROM Devices WHERE DeviceID = 0",
        "SELECT Managed FROM Devices WHERE DeviceID = 0",
        "SELECT IsOnline FROM Devices WHERE DeviceID = 0",
        "SELECT UserID FROM AccessControlUsers WHERE UserID = 0",
        "SELECT SlotID FROM AccessControlSlots WHERE SlotID = 0",
        "SELECT QueueID FROM AccessControlQueue WHERE QueueID = 0",
        "SELECT AccessControlID FROM AccessControlTransactions WHERE AccessControlID = 0",
        "SELECT AllowInteractiveRun FROM Macros WHERE MacroID = 0",
        "SELECT DeviceID FROM DeviceBattery WHERE DeviceID = 0",
        "SELECT RunForever FROM Macros WHERE MacroID = 0",
        "SELECT SkipOnErrors FROM Macros WHERE MacroID = 0",
        "SELECT DeviceID FROM Devices LIMIT 1",
    };
    // These are run as well as prepared. A condition such as GroupID = 0 need not match: success
    // means no error, with or without a row.
    for (const char* sql : present) EXPECT_EQ(tryStatement(db, sql, true), "") << sql;
    for (const char* sql : {"SELECT UTCDateTimeSent FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1",
                            "SELECT AverageActivePower FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1",
                            "SELECT EndpointID FROM RawMeteringSamples LIMIT 1"}) {
        EXPECT_EQ(tryStatement(m, sql, true), "") << sql;
    }
    // The legacy tables the upgrade converts and drops are absent, so those steps pass over.
    for (const char* sql : {"SELECT SceneID FROM SceneGroups WHERE SceneID = 0",
                            "SELECT EndpointID, PartitionNumber, Description, ScriptObjectID, Status FROM AlarmPartitions",
                            "SELECT * FROM Locations", "SELECT * FROM EndpointGroups", "SELECT * FROM MacroGroups",
                            "SELECT * FROM EP2"}) {
        // The exact kind of error matters: a missing column would mean that the old table is still
        // there.
        EXPECT_THAT(tryStatement(db, sql, false), ::testing::HasSubstr("no such table")) << sql;
    }
    // For this table the sign of the old form is a column and not the table itself, so the message
    // names the column.
    EXPECT_EQ(tryStatement(m, "SELECT Consumption FROM RawMeteringSamples WHERE EndpointID = EndpointID LIMIT 1", false),
              "no such column: Consumption");

    // Its data repairs run on the new tables.
    const char* const repairs[] = {
        "UPDATE Endpoints SET EndpointType = 8 WHERE EndpointType <> 8 AND Capabilities = 256",
        "DELETE FROM EndpointValues WHERE ValueID = 14",
        "UPDATE MacroSteps SET ExtensionName = 'Notifications', StepType = 1 WHERE ExtensionName = 'Corvalis' AND "
        "StepType = 40",
        "DELETE FROM PlanObjects WHERE SourceEndpointID > 0 AND NOT EXISTS(SELECT 1 FROM Endpoints WHERE "
        "Endpoints.EndpointID = PlanObjects.SourceEndpointID)",
        "DELETE FROM PlanObjectParameters WHERE NOT EXISTS(SELECT 1 FROM PlanObjects WHERE PlanObjects.PlanObjectID = "
        "PlanObjectParameters.PlanObjectID)",
        "SELECT 1 FROM Plans WHERE \"Default\" > 0",
        "UPDATE Plans SET \"Default\" = 1 WHERE PlanID = (SELECT MIN(PlanID) FROM Plans)",
        "DELETE FROM PlanObjectParameters WHERE UPPER(ParameterName) = UPPER(?)",
        "UPDATE Endpoints SET Capabilities = ? WHERE EndpointID = ?",
        "DELETE FROM EndpointParameters WHERE UPPER(ParameterName) = UPPER(?)",
        "SELECT 1 FROM Endpoints WHERE DeviceID = ? AND [Address] = ?",
        "UPDATE Macros SET AllowInteractiveRun = 1 WHERE MacroID NOT IN (SELECT MacroID FROM MacroTriggers)",
        "SELECT MAX(AlarmID) - 1000 FROM Alarms",
        "DELETE FROM Alarms WHERE AlarmID < ?",
        "UPDATE SystemUsers SET Password = ? WHERE UserID = ?",
        "UPDATE Endpoints SET EndpointType = ? WHERE EndpointType = ? AND EXISTS(SELECT 1 FROM Devices WHERE DeviceID "
        "= Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
        "DELETE FROM AccessControlSlots WHERE NOT EXISTS(SELECT 1 FROM Endpoints WHERE EndpointID = "
        "AccessControlSlots.EndpointID AND EndpointType = ?)",
        "UPDATE Endpoints SET Capabilities = ? WHERE Capabilities = 0 AND EXISTS(SELECT 1 FROM Devices WHERE DeviceID "
        "= Endpoints.DeviceID AND UPPER(DeviceModel) = ?)",
        "UPDATE AlarmTypes SET MailTo = ? WHERE UPPER(MailTo) = ?",
    };
    // Unbound placeholders count as NULL in SQLite. A comparison with NULL is not true, so
    // conditions that rest on one select no row and the statement runs harmlessly.
    for (const char* sql : repairs) EXPECT_EQ(tryStatement(db, sql, true), "") << sql;
}

// Every statement the database server's code writes, read from its sources: literals joined as the
// compiler joins them, named constants resolved, `+` chains followed. A part built at run time is a
// hole; kHoleFills says what it can hold, and a hole without an entry fails the test.
struct SourceStatement {
    // The bare file name and the line where the first literal starts, used only to point to the
    // source in a failure message.
    std::string file;
    int line = 0;
    std::string sql;
};

// Str holds the content of a literal with its escapes resolved and without quotes. Word is an
// identifier, keyword or number, including any "::" inside it. Punct is always a single character.
struct Token {
    enum Kind { Str, Word, Punct } kind;
    std::string text;
    int line;
};

// Cuts C++ source into just the tokens statementsOf needs. Comments and character literals are
// dropped, and literals that end up side by side are merged at the end. It expects source that
// compiles, with every comment and literal closed, and runs no preprocessor, so code under any #if
// is read.
std::vector<Token> tokenize(const std::string& src) {
    std::vector<Token> tokens;
    int line = 1;
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < src.size();) {
        char c = src[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            // Stops on the newline and not after it, so the next round counts the line.
            i = src.find('\n', i);
        } else if (src.compare(i, 2, "/*") == 0) {
            size_t end = src.find("*/", i) + 2;
            // The jump skips the newlines inside the comment, so they are counted here to keep
            // later line numbers right.
            line += int(std::count(src.begin() + long(i), src.begin() + long(end), '\n'));
            i = end;
        } else if (src.compare(i, 2, "R\"") == 0) {
            // The text between the opening quote and the bracket is the delimiter, and the literal
            // ends only at its repetition: for R"src( the end is )src". Quotes and brackets inside
            // are plain text.
            size_t open = src.find('(', i);
            std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            size_t end = src.find(close, open);
            std::string text = src.substr(open + 1, end - open - 1);
            // Stored before the newlines are counted, so the token carries the line on which the
            // literal begins.
            tokens.push_back({Token::Str, text, line});
            line += int(std::count(text.begin(), text.end(), '\n'));
            i = end + close.size();
        } else if (c == '"' || c == '\'') {
            std::string text;
            size_t j = i + 1;
            for (; src[j] != c; ++j) {
                // Steps over the character after a backslash, so an escaped quote does not end the
                // literal.
                if (src[j] == '\\') {
                    ++j;
                    // Newline, tab and carriage return are resolved. Any other escaped character
                    // stands for itself, which is right for quotes and backslashes.
                    text += src[j] == 'n' ? '\n' : src[j] == 't' ? '\t' : src[j] == 'r' ? '\r' : src[j];
                } else {
                    text += src[j];
                }
            }
            // A character literal is read only to get past it. Without that, '"' would look like
            // the start of a string and swap text and code for the rest of the file.
            if (c == '"') tokens.push_back({Token::Str, text, line});
            i = j + 1;
        } else if (isWord(c) || (c == ':' && src.compare(i, 2, "::") == 0)) {
            // Two colons are taken together, so std::string and fmt::sprintf are one word each and
            // can be compared as such; a single colon is punctuation.
            size_t j = i;
            while (j < src.size() && (isWord(src[j]) || src.compare(j, 2, "::") == 0)) j += isWord(src[j]) ? 1 : 2;
            tokens.push_back({Token::Word, src.substr(i, j - i), line});
            i = j;
        } else {
            // Operators of two characters become two tokens. So in a == "x"; the name is followed
            // by "=" and another "=", and it is not taken for a constant's definition.
            tokens.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        }
    }
    // Adjacent literals are one literal.
    std::vector<Token> joined;
    for (Token& t : tokens) {
        if (t.kind == Token::Str && !joined.empty() && joined.back().kind == Token::Str) {
            // The merged token keeps the line of its first part.
            joined.back().text += t.text;
        } else {
            joined.push_back(std::move(t));
        }
    }
    return joined;
}

// Answers false past the end, so callers can look several tokens ahead without checking the size.
// Looking back from index 0 is for the caller to rule out.
bool isPunct(const std::vector<Token>& t, size_t i, const char* p) {
    return i < t.size() && t[i].kind == Token::Punct && t[i].text == p;
}

// The keyword must be in capitals and followed by white space, so a log text such as "Selected "
// is not taken for SQL.
bool startsStatement(const std::string& text) {
    static const std::regex head(R"(^\s*(SELECT|INSERT|UPDATE|DELETE|REPLACE|WITH)\s)");
    return std::regex_search(text, head);
}

// What a part built at run time may be, by the expression that builds it.
const std::map<std::string, std::vector<std::string>> kHoleFills = {
    {"where", {"PlanObjects.PlanID = ?", "PlanObjects.PlanObjectID = ?"}},
    {"formatColumn(ImageType)", {"OffDownImageFormat", "OnUpImageFormat", "MouseOverImageFormat", "MouseOutImageFormat"}},
};

// One piece of a `+` chain: a text, or a hole named by the expression that builds it.
struct Piece {
    // For a hole, text is not SQL but the spelled expression, which is the key into kHoleFills.
    bool hole;
    std::string text;
};

// Builds every combination, from left to right. A text, a hole with four fills and a text give 1 x
// 4 x 1 = 4 statements. Without holes there is exactly one.
std::vector<std::string> fillHoles(const std::vector<Piece>& pieces, std::vector<std::string>& unknown) {
    std::vector<std::string> results = {""};
    for (const Piece& p : pieces) {
        std::vector<std::string> options = {p.text};
        if (p.hole) {
            auto fill = kHoleFills.find(p.text);
            // A hole without an entry gives no statements for the whole chain; its name goes to
            // unknown, which the caller reports as a failure.
            if (fill == kHoleFills.end()) {
                unknown.push_back(p.text);
                return {};
            }
            options = fill->second;
        }
        // Each round multiplies the list by the number of options, and plain text counts as one
        // option.
        std::vector<std::string> next;
        for (const std::string& r : results)
            for (const std::string& o : options) next.push_back(r + o);
        results = std::move(next);
    }
    return results;
}

// Works in two passes. The first collects constants defined as name = "text"; and the second walks
// the tokens, starting a chain at each literal or known constant and following it over the plus
// signs. Chains that do not begin like SQL are dropped; the others have their holes filled and
// give one or more statements.
std::vector<SourceStatement> statementsOf(const std::string& file, const std::string& src) {
    std::vector<Token> t = tokenize(src);
    std::map<std::string, std::string> constants;
    // Constants are known by name alone for the whole file, without scopes, so a second definition
    // of the same name replaces the first. The loop stops three tokens early because it reads up
    // to i + 3.
    for (size_t i = 0; i + 3 < t.size(); ++i)
        if (t[i].kind == Token::Word && isPunct(t, i + 1, "=") && t[i + 2].kind == Token::Str && isPunct(t, i + 3, ";"))
            constants[t[i].text] = t[i + 2].text;

    // The expression from i to the next ',' ')' ';' '+' at its own depth, as written without spaces.
    auto expressionEnd = [&](size_t i) {
        // Commas and plus signs inside brackets belong to the expression. In
        // formatColumn(ImageType)), {} the scan passes the inner bracket pair and stops at the
        // next closing bracket, which belongs to the surrounding call.
        int depth = 0;
        for (; i < t.size(); ++i) {
            if (t[i].kind == Token::Punct) {
                const std::string& p = t[i].text;
                if (depth == 0 && (p == "," || p == ")" || p == ";" || p == "+" || p == "}")) break;
                if (p == "(" || p == "[" || p == "{") ++depth;
                if (p == ")" || p == "]" || p == "}") --depth;
            }
        }
        return i;
    };
    // Quotes are put back around literals, so that f("a") and f(a) stay different keys.
    auto spell = [&](size_t from, size_t to) {
        std::string s;
        for (size_t k = from; k < to; ++k) s += t[k].kind == Token::Str ? "\"" + t[k].text + "\"" : t[k].text;
        return s;
    };
    // A text operand: a literal, a named constant, or either wrapped in std::string(...).
    auto textAt = [&](size_t i, size_t& end) -> std::optional<std::string> {
        // The wrapped form is four tokens long, so end moves by 4. When nothing is returned end
        // has no meaning, and both callers work out their next position themselves.
        if (t[i].kind == Token::Word && t[i].text == "std::string" && isPunct(t, i + 1, "(") && isPunct(t, i + 3, ")")) {
            end = i + 4;
            if (t[i + 2].kind == Token::Str) return t[i + 2].text;
            if (t[i + 2].kind == Token::Word && constants.count(t[i + 2].text)) return constants[t[i + 2].text];
            return std::nullopt;
        }
        end = i + 1;
        if (t[i].kind == Token::Str) return t[i].text;
        // A name followed by "=" is being defined or compared, not used as text.
        if (t[i].kind == Token::Word && constants.count(t[i].text) && !isPunct(t, i + 1, "=")) return constants[t[i].text];
        return std::nullopt;
    };

    std::vector<SourceStatement> found;
    std::vector<std::string> unknown;
    for (size_t i = 0; i < t.size();) {
        size_t end;
        std::optional<std::string> first = textAt(i, end);
        // Also passes over the literal in a constant's own definition. Its text is picked up where
        // the name is used, with whatever is added to it there.
        if (!first || (isPunct(t, i + 1, ";") && i > 0 && isPunct(t, i - 1, "="))) {
            ++i;
            continue;
        }
        std::vector<Piece> pieces = {{false, *first}};
        // True only when the literal is the first argument of the format call, directly after its
        // opening bracket.
        bool formatted = i >= 2 && isPunct(t, i - 1, "(") && t[i - 2].kind == Token::Word &&
                         (t[i - 2].text == "fmt::sprintf" || t[i - 2].text == "fmt::format");
        const int line = t[i].line;
        size_t at = end;
        // Each round takes one operand: known text stays text, and anything else becomes a hole
        // spelled up to the next separator.
        while (isPunct(t, at, "+")) {
            std::optional<std::string> text = textAt(at + 1, end);
            if (text) {
                pieces.push_back({false, *text});
            } else {
                end = expressionEnd(at + 1);
                pieces.push_back({true, spell(at + 1, end)});
            }
            at = end;
        }
        // Goes on behind the chain, so its later pieces are not read again as the start of another
        // one.
        i = at;
        if (!startsStatement(pieces.front().text)) continue;
        if (formatted) {
            // Each format placeholder takes the next argument's expression.
            std::vector<Piece> split;
            // Covers %s and %d as well as {} and {0}. A number in braces is not used: arguments
            // are taken in the order in which they are written.
            static const std::regex placeholder(R"(%[sd]|\{\d*\})");
            const std::string& text = pieces.front().text;
            // The position after the literal is the comma before the first argument, so each
            // expression starts one token further on. For "SET %s = ?" with
            // formatColumn(ImageType) the pieces are "SET ", the hole, and " = ?".
            size_t arg = at, pos = 0;
            for (std::sregex_iterator m(text.begin(), text.end(), placeholder), e; m != e; ++m) {
                split.push_back({false, text.substr(pos, size_t(m->position()) - pos)});
                size_t argEnd = expressionEnd(arg + 1);
                split.push_back({true, spell(arg + 1, argEnd)});
                arg = argEnd;
                pos = size_t(m->position() + m->length());
            }
            split.push_back({false, text.substr(pos)});
            pieces = std::move(split);
        }
        for (std::string& sql : fillHoles(pieces, unknown)) found.push_back({file, line, std::move(sql)});
        // Reported with its source position, and the list is then cleared so that the next
        // statement does not report it again.
        for (const std::string& hole : unknown) ADD_FAILURE() << file << ":" << line << ": no fill for " << hole;
        unknown.clear();
    }
    return found;
}

// The upgrade speaks to the older forms of the databases and the schema writes the new one: both are
// checked apart.
std::vector<SourceStatement> serverStatements() {
    std::vector<SourceStatement> all;
    // The folder comes from the build, so the sources are read from the tree the test was built
    // from. Only .cpp files are taken, from every subfolder; SQL in headers is not seen.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(NC_SOURCE_DIR) + "/dbserver")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".cpp" || name == "DatabaseUpgrade.cpp" || name == "DatabaseSchema.cpp") continue;
        std::string src;
        // A file that cannot be read fails the test, as its statements would otherwise go
        // unchecked without notice.
        EXPECT_TRUE(ReadFileAnsi(entry.path().string(), src)) << entry.path();
        for (SourceStatement& s : statementsOf(name, src)) all.push_back(std::move(s));
    }
    return all;
}

// Tests the reader itself, since the next test is worth no more than what the reader finds.
TEST_F(DatabaseSchemaTest, SourceStatementsAreReadAsTheCompilerJoinsThem) {
    // A sample with a trap in each line: quotes inside a comment, adjacent literals, a wrapped
    // constant, a character literal holding a quote, two literals in one conditional, a format
    // call, a hole between two texts, and a log message that must not be found. The format call
    // gives four statements and the hole gives two.
    const std::string src = R"src(
const char* const kHead = "SELECT * FROM Devices "   // a comment with "quotes"
                          "WHERE";
void f(const std::string& where) {
    db.GetTable(std::string(kHead) + " DeviceID = ?", {1});
    db.ExecSQL('"' == 'x' ? "UPDATE Devices SET IsOnline = 1" : "DELETE FROM Devices");
    db.ExecSQL(fmt::sprintf("UPDATE PlanObjects SET %s = ? WHERE PlanObjectID = ?", formatColumn(ImageType)), {});
    db.GetTable(std::string("SELECT 1 FROM Plans WHERE ") + where + " ORDER BY PlanID");
    log("Selected " + name);
}
)src";
    std::vector<std::string> sql;
    for (const SourceStatement& s : statementsOf("f.cpp", src)) sql.push_back(s.sql);
    EXPECT_THAT(sql, ::testing::ElementsAre(
                         "SELECT * FROM Devices WHERE DeviceID = ?", "UPDATE Devices SET IsOnline = 1",
                         "DELETE FROM Devices", "UPDATE PlanObjects SET OffDownImageFormat = ? WHERE PlanObjectID = ?",
                         "UPDATE PlanObjects SET OnUpImageFormat = ? WHERE PlanObjectID = ?",
                         "UPDATE PlanObjects SET MouseOverImageFormat = ? WHERE PlanObjectID = ?",
                         "UPDATE PlanObjects SET MouseOutImageFormat = ? WHERE PlanObjectID = ?",
                         "SELECT 1 FROM Plans WHERE PlanObjects.PlanID = ? ORDER BY PlanID",
                         "SELECT 1 FROM Plans WHERE PlanObjects.PlanObjectID = ? ORDER BY PlanID"));
    // A part the test cannot know fails rather than passing unchecked.
    EXPECT_NONFATAL_FAILURE(statementsOf("g.cpp", "db.ExecSQL(\"DELETE FROM Devices WHERE \" + clause);"),
                            "g.cpp:1: no fill for clause");
}

// Each statement must compile against the new schema, which proves every table and column it names
// exists.
TEST_F(DatabaseSchemaTest, EveryStatementOfTheDataLayerCompiles) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    TSQLiteDatabase m(metering());
    size_t onMain = 0, onMetering = 0;
    for (const SourceStatement& s : serverStatements()) {
        // The two databases are told apart by the one table that the metering file holds;
        // everything else must compile on the main one.
        const bool metering = s.sql.find("RawMeteringSamples") != std::string::npos;
        ++(metering ? onMetering : onMain);
        // Prepared but not run, so no statement changes the tables under the ones that follow.
        EXPECT_EQ(tryStatement(metering ? m : db, s.sql, false), "") << s.file << ":" << s.line << ": " << s.sql;
    }
    // So a reader that finds nothing cannot pass: the server writes well over these many.
    EXPECT_GE(onMain, 200u);
    // The counts are lower bounds, so adding statements needs no change here.
    EXPECT_GE(onMetering, 10u);
}

// Writes values in the forms the server uses and reads them back, because SQLite converts by
// column type: a wrong declaration would give no error, only different values.
TEST_F(DatabaseSchemaTest, ColumnsKeepTheFormsTheirReadersRelyOn) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    // A value text comes back as written, not as a number SQLite would reformat.
    db.ExecSQL("INSERT INTO EndpointValues (EndpointID, ValueID, Value) VALUES (?, ?, ?)", {5, 13, "20.50"});
    // A numeric column would have turned this into 20.5.
    EXPECT_EQ(db.GetTableString("SELECT Value FROM EndpointValues WHERE EndpointID = 5"), "20.50");
    EXPECT_EQ(db.GetTableString("SELECT typeof(Value) FROM EndpointValues"), "text");
    // One row per endpoint and value type.
    EXPECT_THROW(db.ExecSQL("INSERT INTO EndpointValues VALUES (5, 13, '1')"), ESQLiteException);
    // Plan buttons name their target as text and are found by the id as decimal text.
    db.ExecSQL("INSERT INTO PlanObjects (PlanID, PlanObjectType, ClickAction, ClickTarget) VALUES (1, 31, 3, ?)", {"7"});
    db.ExecSQL("DELETE FROM PlanObjects WHERE ClickAction = 3 AND ClickTarget = ?", {"7"});
    // One changed row proves that the stored target and the text parameter "7" matched, without a
    // conversion between text and number.
    EXPECT_EQ(db.GetLastChangedRows(), 1);
    // Date texts stay texts, so their order is time order.
    db.ExecSQL("INSERT INTO Alarms (DateTime, LocalDateTime, Type, SubType, Severity) VALUES (?, ?, 1, 1, 1)",
               {EncodeDate(2019, 1, 31), EncodeDateTime({2019, 1, 31, 9, 0, 0, 0})});
    // The text form runs from year to second with fixed widths, which is what makes sorting by
    // text the same as sorting by time.
    EXPECT_EQ(db.GetTableString("SELECT typeof(DateTime) || ' ' || LocalDateTime FROM Alarms"),
              "text 2019-01-31 09:00:00");
    // A door-lock trigger's user id is a float column compared with an integer.
    db.ExecSQL("INSERT INTO Macros (Description, TriggersEnabled) VALUES ('m', 1)");
    db.ExecSQL("INSERT INTO MacroTriggers (MacroID, TriggerType, TriggerEndpointID, TriggerParam1) VALUES (1, 13, 4, 7)");
    // The stored 7 is found with the integer 7. A trigger whose parameter is NULL or 0 would match
    // as well, whichever user is given, because IFNULL turns NULL into 0 and 0 is in the list.
    EXPECT_EQ(db.GetTableInteger("SELECT MacroID FROM Macros WHERE TriggersEnabled = ? AND MacroID IN (SELECT MacroID "
                                 "FROM MacroTriggers WHERE TriggerType = ? AND TriggerEndpointID = ? AND "
                                 "IFNULL(TriggerParam1, 0) IN (0, ?))",
                                 {true, 13, 4, 7}),
              1);
    // A new device has no online flag yet, which reads as offline.
    db.ExecSQL("INSERT INTO Devices (Description, DeviceType) VALUES ('d', 3)");
    TSQLiteTable device = db.GetTable("SELECT * FROM Devices");
    // Both are checked: the column must really be NULL and not 0, and the boolean reader must
    // still turn it into false.
    EXPECT_TRUE(device.FieldIsNull("IsOnline"));
    EXPECT_FALSE(device.FieldAsBoolean("IsOnline"));
    // Capabilities are unsigned 32-bit bit sets.
    db.ExecSQL("INSERT INTO Endpoints (EndpointName, Address, EndpointType, Functional, OnImageType, OffImageType, "
               "DeviceID, Capabilities) VALUES ('e', '1', 1, 1, 'gif', 'gif', 1, ?)",
               {uint32_t(0x8000'0000u)});
    // The top bit alone is 2147483648, one more than a signed 32-bit number can hold, so it must
    // come back positive from a 64-bit read.
    EXPECT_EQ(db.GetTableInteger("SELECT Capabilities FROM Endpoints"), 0x8000'0000);
}

TEST_F(DatabaseSchemaTest, UserAndGroupIdsIgnoreCaseAndTheBuiltInsExist) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    // Sorting by the capital form puts admin before Anonymous, since D comes before N. Plain byte
    // order would put the capital A first.
    TSQLiteTable users = db.GetTable("SELECT UserID FROM SystemUsers ORDER BY UPPER(UserID)");
    ASSERT_EQ(users.RowCount(), 2u);
    EXPECT_EQ(users.FieldAsString("UserID"), "admin");
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM SystemGroups WHERE GroupID IN ('Admins', 'AllUsers')"), 2);
    // The inner query sorts the rows before they are joined, so the expected text can name them in
    // a fixed order.
    EXPECT_EQ(db.GetTableString("SELECT group_concat(UserID || '/' || GroupID, ' ') FROM (SELECT * FROM UserGroups "
                                "ORDER BY UserID, GroupID)"),
              "admin/Admins admin/AllUsers Anonymous/AllUsers");  // ordered without regard to case
    EXPECT_EQ(db.GetTableString("SELECT Password FROM SystemUsers WHERE UserID = 'ADMIN'"), "");
    EXPECT_THAT([&] { db.ExecSQL("INSERT INTO SystemUsers (UserID) VALUES ('ADMIN')"); },
                ::testing::ThrowsMessage<ESQLiteException>(::testing::HasSubstr("UNIQUE constraint failed")));
    // Both built-in users are members, and the lower-case name finds them, so the group column
    // ignores case too.
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM UserGroups WHERE GroupID = 'allusers'"), 2);
}

// An old id may still be held elsewhere after its row is gone, so a deleted key must not come back
// for another device, macro, plan or alarm. Scenes are the exception.
TEST_F(DatabaseSchemaTest, DeletedKeysAreNotReusedExceptForScenes) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    for (const char* table : {"Devices", "Macros", "Plans", "Alarms"}) {
        // DEFAULT VALUES works only while no column of these tables demands a value, so a new NOT
        // NULL column without a default would fail here.
        std::string insert = std::string("INSERT INTO ") + table + " DEFAULT VALUES";
        db.ExecSQL(insert);
        db.ExecSQL(insert);
        int64_t last = db.GetLastInsertRowID();
        // The newest row is deleted because that is the case that tells the two rules apart: after
        // 1 and 2, with 2 deleted, a plain key would give 2 again, while these tables must give 3.
        db.ExecSQL(std::string("DELETE FROM ") + table + " WHERE rowid = ?", {last});
        db.ExecSQL(insert);
        EXPECT_EQ(db.GetLastInsertRowID(), last + 1) << table;
    }
    // A new scene's stored address is the largest SceneID + 1, which must be its own id.
    db.ExecSQL("INSERT INTO Scenes (SceneName) VALUES ('a'), ('b')");
    db.ExecSQL("DELETE FROM Scenes WHERE SceneID = 2");
    // With scenes 1 and 2 and the second deleted, the largest id is 1, so the forecast is 2. The
    // insert must give that same id, which a key that is never reused would not: it would give 3.
    int64_t next = db.GetTableInteger("SELECT MAX(SceneID) FROM Scenes") + 1;
    db.ExecSQL("INSERT INTO Scenes (SceneName) VALUES ('c')");
    EXPECT_EQ(db.GetLastInsertRowID(), next);
}

// Inserts only plan objects and their parameters, then reads ActiveWeatherLocations, which must
// follow from them without being written to.
TEST_F(DatabaseSchemaTest, ActiveWeatherLocationsAreTheStationsOfWeatherLabels) {
    CreateDatabases(dir_);
    TSQLiteDatabase db(main());
    struct Object {
        int type;
        const char* parameter;
        const char* value;
    };
    // Of six entries only two stations remain. The parameter name counts in any case, so EGLL is
    // in; LEMD is named twice but listed once; the empty value, the object of type 1 and the
    // parameter Skin are left out.
    const Object objects[] = {
        {2, "WeatherLocation", "LEMD"}, {2, "weatherlocation", "EGLL"}, {2, "WeatherLocation", "LEMD"},
        {2, "WeatherLocation", ""},     {1, "WeatherLocation", "KJFK"}, {2, "Skin", "LFPG"},
    };
    for (const Object& o : objects) {
        db.ExecSQL("INSERT INTO PlanObjects (PlanID, PlanObjectType) VALUES (1, ?)", {o.type});
        // The row id is read while the arguments are built, before this insert runs, so it is
        // still the id of the plan object stored just above.
        db.ExecSQL("INSERT INTO PlanObjectParameters (PlanObjectID, ParameterName, Value) VALUES (?, ?, ?)",
                   {db.GetLastInsertRowID(), o.parameter, o.value});
    }
    TSQLiteTable t = db.GetTable("SELECT LocationID FROM ActiveWeatherLocations ORDER BY LocationID");
    std::vector<std::string> ids;
    for (; !t.Eof(); t.Next()) ids.push_back(t.FieldAsString("LocationID"));
    EXPECT_EQ(ids, (std::vector<std::string>{"EGLL", "LEMD"}));
}

}  // namespace
}  // namespace nc
