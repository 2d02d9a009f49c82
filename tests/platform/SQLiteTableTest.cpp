/*
 * Checks a SQLite wrapper against real database files: binding and reading values, running
 * statements again, errors, locks, transactions and dates kept as text. TSQLiteDatabase runs
 * statements through ExecSQL, or returns a TSQLiteTable, a result read whole at once and walked
 * with Eof and Next, which later changes to the database do not touch. GetTableInteger and
 * GetTableString are short cuts to the first column of the first row. The fixture gives each
 * database test a fresh folder, so no file passes from one test to another; the date-time
 * conversions are also tested without a database.
 */
#include "platform/SQLiteTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace nc {
namespace {

using ::testing::HasSubstr;

// Gives each test its own folder and removes it with everything inside. The databases are locals
// of the test body, so they are closed before TearDown deletes their files.
class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char pattern[] = "/tmp/nc-sqlite-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// ---- bound values ---------------------------------------------------------------------------------

struct BindCase {
    const char* name;
    TSQLiteParam param;
    const char* type;  // typeof() inside SQLite
    // Left empty for the blob with bytes, which the loop does not compare as text.
    const char* text;  // the value read back as text
};

TEST_F(SQLiteTest, EachKindOfValueBindsAsItsSQLiteType) {
    TSQLiteDatabase db(path("bind.sqlite"));
    // The numbers sit where a wrong type would show. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a detour through one would give ...992; 0xFFFFFFFF must widen to 4294967295
    // and not turn into -1. The text literals are split before the "e" because it would otherwise
    // be read as a further hex digit of \x9F.
    const BindCase cases[] = {
        {"int32", int32_t(-2147483647 - 1), "integer", "-2147483648"},
        {"int64", int64_t(9007199254740993), "integer", "9007199254740993"},
        {"uint32", uint32_t(0xFFFFFFFFu), "integer", "4294967295"},
        {"double", 21.5, "real", "21.5"},
        {"true", true, "integer", "1"},
        {"false", false, "integer", "0"},
        {"text", "Gr\xC3\xBC\xC3\x9F" "e 'quoted'", "text", "Gr\xC3\xBC\xC3\x9F" "e 'quoted'"},
        {"empty text", std::string(), "text", ""},
        {"date-time", EncodeDateTime({2019, 1, 31, 8, 5, 0, 0}), "text", "2019-01-31 08:05:00"},
        {"blob", TSQLiteBlob{0x00, 0xFF, 0x41}, "blob", ""},
        {"empty blob", TSQLiteBlob{}, "blob", ""},
        {"null", nullptr, "null", ""},
    };
    for (const auto& c : cases) {
        // ?1 stands twice but is one placeholder, so a single value fills both columns, and typeof
        // tells the storage class SQLite gave it.
        TSQLiteTable t = db.GetTable("SELECT typeof(?1) AS Kind, ?1 AS Value", {c.param});
        ASSERT_FALSE(t.Eof()) << c.name;
        EXPECT_EQ(t.FieldAsString("Kind"), c.type) << c.name;
        if (std::string(c.name) != "blob") {
            EXPECT_EQ(t.FieldAsString("Value"), c.text) << c.name;
        }
    }
    TSQLiteTable blob = db.GetTable("SELECT ? AS B", {TSQLiteBlob{0x00, 0xFF, 0x41}});
    EXPECT_EQ(blob.FieldAsBlob("B"), (TSQLiteBlob{0x00, 0xFF, 0x41}));
    // A NULL would read as 0 here too; the typeof check in the loop is what tells an empty blob
    // from NULL.
    EXPECT_EQ(db.GetTableInteger("SELECT length(?)", {TSQLiteBlob{}}), 0);
}

TEST_F(SQLiteTest, ValuesSurviveAStoredRowAndAreBoundPositionally) {
    TSQLiteDatabase db(path("rows.sqlite"));
    db.ExecSQL("CREATE TABLE T (I INTEGER, D DOUBLE, S TEXT, B BLOB, N INTEGER)");
    // The text would end the string and drop the table if it were pasted into the SQL. Bound, it
    // stays data, and the SELECT below finds the row by it. 0.125 is exact in binary, so it can be
    // compared for equality.
    db.ExecSQL("INSERT INTO T (I, D, S, B, N) VALUES (?, ?, ?, ?, ?)",
               {int64_t(-5), 0.125, "x'); DROP TABLE T; --", TSQLiteBlob{1, 2, 3}, nullptr});
    EXPECT_EQ(db.GetLastChangedRows(), 1);
    TSQLiteTable t = db.GetTable("SELECT * FROM T WHERE S = ?", {"x'); DROP TABLE T; --"});
    ASSERT_EQ(t.RowCount(), 1u);
    EXPECT_EQ(t.FieldAsInteger("I"), -5);
    EXPECT_EQ(t.FieldAsDouble("D"), 0.125);
    EXPECT_EQ(t.FieldAsBlob("B"), (TSQLiteBlob{1, 2, 3}));
    EXPECT_TRUE(t.FieldIsNull("N"));
}

TEST_F(SQLiteTest, TheNumberOfBoundValuesMustMatchThePlaceholders) {
    TSQLiteDatabase db(path("count.sqlite"));
    // Too few values, none at all and one too many each raise, instead of leaving a placeholder to
    // SQLite's default of NULL.
    EXPECT_THROW(db.GetTable("SELECT ?, ?", {1}), ESQLiteException);
    EXPECT_THROW(db.GetTable("SELECT ?"), ESQLiteException);
    EXPECT_THROW(db.ExecSQL("SELECT 1", {1}), ESQLiteException);
    // Values go with exactly one statement: a second one after it would run unbound.
    EXPECT_THROW(db.ExecSQL("CREATE TABLE A (X); CREATE TABLE B (X)", {}), ESQLiteException);
    // No table at all exists, so the two-statement text was refused before its first statement
    // ran. The empty list matters there: without a list, ExecSQL takes the text as a script.
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM sqlite_master"), 0);
}

TEST_F(SQLiteTest, ExecSQLWithoutValuesRunsEveryStatementOfAScript) {
    TSQLiteDatabase db(path("script.sqlite"));
    // The comment, the line breaks and the trailing blank lie between or after statements, and the
    // runner must step over them without taking them for one.
    db.ExecSQL("CREATE TABLE A (X); -- a comment\nINSERT INTO A VALUES (1);\n INSERT INTO A VALUES (2); ");
    EXPECT_EQ(db.GetTableInteger("SELECT sum(X) FROM A"), 3);
    // A text that holds no statement does nothing and raises nothing.
    db.ExecSQL("  ");
}

// A connection keeps the statements it ran and runs them again: each run gets its own values, a
// changed table, every statement of a script, and a run that failed leaves nothing behind.
TEST_F(SQLiteTest, StatementsRunAgainBehaveAsNewOnes) {
    TSQLiteDatabase db(path("again.sqlite"));
    db.ExecSQL("CREATE TABLE A (X UNIQUE)");
    // Both rounds use the same SQL text with a different value, so a kept statement must drop its
    // old value before it runs again.
    for (int value : {1, 2}) db.ExecSQL("INSERT INTO A (X) VALUES (?)", {value});
    // The value 2 is there already and breaks UNIQUE. The next line runs the same text with 3 and
    // must succeed, so the failed run has to be reset; the sum is then 1 + 2 + 3 = 6.
    EXPECT_THROW(db.ExecSQL("INSERT INTO A (X) VALUES (?)", {2}), ESQLiteException);
    db.ExecSQL("INSERT INTO A (X) VALUES (?)", {3});
    EXPECT_EQ(db.GetTableInteger("SELECT sum(X) FROM A"), 6);
    // Each text is a script of two statements. The rounds add 10 and 20, then 11 and 21, which
    // takes the table from 3 rows to 7.
    for (int i = 0; i < 2; ++i) db.ExecSQL("INSERT INTO A (X) VALUES (10 + " + std::to_string(i) + "); INSERT INTO A (X) VALUES (20 + " + std::to_string(i) + ")");
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM A"), 7);

    // This text runs again unchanged after each change to the table below. Its columns must follow
    // the table: one, then two with Y, an error once the table is gone, and Z alone in the new
    // table of the same name.
    EXPECT_EQ(db.GetTable("SELECT * FROM A").ColumnCount(), 1u);
    db.ExecSQL("ALTER TABLE A ADD COLUMN Y DEFAULT 7");
    TSQLiteTable wider = db.GetTable("SELECT * FROM A");
    ASSERT_EQ(wider.ColumnCount(), 2u);
    EXPECT_EQ(wider.FieldAsInteger("Y"), 7);
    db.ExecSQL("DROP TABLE A");
    EXPECT_THROW(db.GetTable("SELECT * FROM A"), ESQLiteException);
    db.ExecSQL("CREATE TABLE A (Z)");
    db.ExecSQL("INSERT INTO A (Z) VALUES (?)", {"z"});
    TSQLiteTable other = db.GetTable("SELECT * FROM A");
    ASSERT_EQ(other.ColumnCount(), 1u);
    EXPECT_EQ(other.ColumnName(0), "Z");

    // A statement kept between runs holds no lock: another connection can still write.
    TSQLiteDatabase second(path("again.sqlite"));
    // Without a waiting time, a lock still held by the first connection would make the insert fail
    // at once.
    second.SetBusyTimeout(0);
    second.ExecSQL("INSERT INTO A (Z) VALUES ('w')");
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM A"), 2);
}

// ---- reading --------------------------------------------------------------------------------------

TEST_F(SQLiteTest, EmptyResultsAndNullsReadAsZeroAndEmpty) {
    TSQLiteDatabase db(path("empty.sqlite"));
    db.ExecSQL("CREATE TABLE T (I INTEGER, S TEXT, D DATETIME)");
    TSQLiteTable none = db.GetTable("SELECT * FROM T");
    EXPECT_TRUE(none.Eof());
    EXPECT_EQ(none.RowCount(), 0u);
    // A result without rows still knows its columns.
    EXPECT_EQ(none.ColumnCount(), 3u);
    EXPECT_THROW(none.FieldAsInteger("I"), ESQLiteException);  // no current row
    // The short cuts give 0 or an empty text for a missing row, where a table raises. They give
    // the same for a NULL further down, so they cannot tell the two apart.
    EXPECT_EQ(db.GetTableInteger("SELECT I FROM T"), 0);
    EXPECT_EQ(db.GetTableString("SELECT S FROM T"), "");

    db.ExecSQL("INSERT INTO T VALUES (NULL, NULL, NULL)");
    TSQLiteTable t = db.GetTable("SELECT * FROM T");
    ASSERT_FALSE(t.Eof());
    // A NULL reads as the zero or empty value of whichever kind is asked for, so FieldIsNull is
    // the way to tell it from a stored 0 or empty text.
    EXPECT_TRUE(t.FieldIsNull("I"));
    EXPECT_EQ(t.FieldAsInteger("I"), 0);
    EXPECT_FALSE(t.FieldAsBoolean("I"));
    EXPECT_EQ(t.FieldAsDouble("I"), 0.0);
    EXPECT_EQ(t.FieldAsString("S"), "");
    EXPECT_EQ(t.FieldAsDateTime("D"), TDateTime(0));
    EXPECT_TRUE(t.FieldAsBlob("S").empty());
    EXPECT_EQ(db.GetTableInteger("SELECT I FROM T"), 0);
    EXPECT_EQ(db.GetTableString("SELECT S FROM T"), "");
    t.Next();
    EXPECT_TRUE(t.Eof());
}

TEST_F(SQLiteTest, ColumnsAreFoundWithoutRegardToCase) {
    TSQLiteDatabase db(path("case.sqlite"));
    TSQLiteTable t = db.GetTable("SELECT 7 AS EndpointID, 'x' AS Technology, 8 AS endpointid");
    // Two columns match: EndpointID with 7 and endpointid with 8. The earlier one wins, even
    // though the later one has the very spelling asked for.
    EXPECT_EQ(t.FieldAsInteger("endpointid"), 7);  // the first of equal names
    EXPECT_EQ(t.FieldAsString("TECHNOLOGY"), "x");
    EXPECT_EQ(t.ColumnName(0), "EndpointID");
    // An unknown column raises and names itself; it does not read as NULL.
    EXPECT_THAT([&] { t.FieldAsInteger("Missing"); },
                ::testing::ThrowsMessage<ESQLiteException>(HasSubstr("\"Missing\"")));
}

TEST_F(SQLiteTest, AllRowsAreReadAtOnceInOrder) {
    TSQLiteDatabase db(path("rows.sqlite"));
    db.ExecSQL("CREATE TABLE T (N INTEGER)");
    for (int i = 1; i <= 5; ++i) db.ExecSQL("INSERT INTO T VALUES (?)", {i});
    TSQLiteTable t = db.GetTable("SELECT N FROM T ORDER BY N DESC");
    db.ExecSQL("DELETE FROM T");  // the result no longer depends on the table
    std::vector<int64_t> seen;
    for (; !t.Eof(); t.Next()) seen.push_back(t.FieldAsInteger("N"));
    EXPECT_EQ(seen, (std::vector<int64_t>{5, 4, 3, 2, 1}));
    // Further columns are ignored.
    EXPECT_EQ(db.GetTableInteger("SELECT 42, 43"), 42);
}

TEST_F(SQLiteTest, ValuesConvertBetweenKindsOrRaise) {
    TSQLiteDatabase db(path("convert.sqlite"));
    // Blanks around a number are accepted, 2.9 is cut to 2 and not rounded to 3, and 0.1 comes
    // back in its short form. A text that is no number raises, whereas SQLite's own CAST would
    // quietly make 'abc' a 0.
    TSQLiteTable t = db.GetTable("SELECT '12' AS S, ' 3.75 ' AS F, 2.9 AS R, 'abc' AS Bad, 42 AS I, 0.1 AS Tenth");
    EXPECT_EQ(t.FieldAsInteger("S"), 12);
    EXPECT_EQ(t.FieldAsDouble("F"), 3.75);
    EXPECT_EQ(t.FieldAsInteger("R"), 2);
    EXPECT_EQ(t.FieldAsString("I"), "42");
    EXPECT_EQ(t.FieldAsString("Tenth"), "0.1");
    EXPECT_THROW(t.FieldAsInteger("Bad"), EConvertError);
    EXPECT_THROW(t.FieldAsDouble("Bad"), EConvertError);
    EXPECT_THROW(t.FieldAsDateTime("Bad"), EConvertError);
}

// ---- keys, changes, errors --------------------------------------------------------------------------

TEST_F(SQLiteTest, LastInsertRowIDAndChangedRows) {
    TSQLiteDatabase db(path("ids.sqlite"));
    db.ExecSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, V INTEGER)");
    db.ExecSQL("INSERT INTO T (V) VALUES (?)", {10});
    db.ExecSQL("INSERT INTO T (V) VALUES (?)", {20});
    EXPECT_EQ(db.GetLastInsertRowID(), 2);
    // Both rows, 10 and 20, exceed 0, so the count is 2.
    db.ExecSQL("UPDATE T SET V = V + 1 WHERE V > ?", {0});
    EXPECT_EQ(db.GetLastChangedRows(), 2);
    db.ExecSQL("UPDATE T SET V = 0 WHERE ID = ?", {99});
    // An update that matches no row must set the count to 0, not leave the 2 of the one before.
    EXPECT_EQ(db.GetLastChangedRows(), 0);
}

TEST_F(SQLiteTest, SQLErrorsRaiseWithSQLitesOwnMessage) {
    TSQLiteDatabase db(path("errors.sqlite"));
    db.ExecSQL("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT NOT NULL)");
    // This row makes the insert of ID 1 below break the primary key.
    db.ExecSQL("INSERT INTO T VALUES (1, 'a')");
    struct ErrorCase {
        const char* sql;
        TSQLiteParams params;
        const char* message;
        // The extended code is expected where there is one: a broken primary key gives 1555 (19 +
        // 6 * 256), not the plain SQLITE_CONSTRAINT of 19.
        int code;
    };
    const ErrorCase cases[] = {
        {"SELEC 1", {}, "near \"SELEC\": syntax error", SQLITE_ERROR},
        {"SELECT * FROM Missing", {}, "no such table: Missing", SQLITE_ERROR},
        {"SELECT Nope FROM T", {}, "no such column: Nope", SQLITE_ERROR},
        {"INSERT INTO T VALUES (?, ?)", {1, "b"}, "UNIQUE constraint failed: T.ID", SQLITE_CONSTRAINT_PRIMARYKEY},
        {"INSERT INTO T VALUES (?, ?)", {2, nullptr}, "NOT NULL constraint failed: T.Name", SQLITE_CONSTRAINT_NOTNULL},
    };
    for (const auto& c : cases) {
        try {
            db.ExecSQL(c.sql, c.params);
            ADD_FAILURE() << c.sql << " did not raise";
        } catch (const ESQLiteException& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.message)) << c.sql;
            EXPECT_EQ(e.ErrorCode(), c.code) << c.sql;
            EXPECT_EQ(e.ClassName(), "ESQLiteException");
        }
        // GetTable must raise for the same texts, inserts included. The failed insert left no row
        // behind, so the second attempt meets the same constraint.
        EXPECT_THROW(db.GetTable(c.sql, c.params), ESQLiteException) << c.sql;
    }
}

TEST_F(SQLiteTest, AFileThatCannotBeOpenedRaisesNamingIt) {
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened,
    // whoever runs the test.
    std::string bad = path("no-such-folder/main.sqlite");
    EXPECT_THAT([&] { TSQLiteDatabase db(bad); },
                ::testing::ThrowsMessage<ESQLiteException>(HasSubstr("\"" + bad + "\"")));
}

TEST_F(SQLiteTest, NewFilesAreCreatedPrivateWithARollbackJournal) {
    // With a mask of 0 the modes checked below are those the files were created with; a stricter
    // mask could hide bits that were asked for.
    mode_t old = umask(0);
    {
        TSQLiteDatabase db(path("private.sqlite"));
        db.ExecSQL("CREATE TABLE T (X)");
        EXPECT_EQ(db.GetTableString("PRAGMA journal_mode"), "delete");
        // In "delete" mode the journal lasts as long as the writing transaction, so its mode has
        // to be read between the insert and the commit.
        db.BeginTransaction();
        db.ExecSQL("INSERT INTO T VALUES (1)");
        struct stat journal {};
        ASSERT_EQ(stat(path("private.sqlite-journal").c_str(), &journal), 0);
        EXPECT_EQ(journal.st_mode & 0777, 0600u);
        db.Commit();
    }
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(path("private.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path("private.sqlite-wal")));
}

TEST_F(SQLiteTest, ABusyDatabaseRaisesAfterTheTimeOut) {
    TSQLiteDatabase writer(path("busy.sqlite"));
    writer.ExecSQL("CREATE TABLE T (X)");
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first write.
    writer.ExecSQL("BEGIN IMMEDIATE");
    TSQLiteDatabase other(path("busy.sqlite"));
    other.SetBusyTimeout(1);
    EXPECT_THAT([&] { other.ExecSQL("INSERT INTO T VALUES (1)"); },
                ::testing::ThrowsMessage<ESQLiteException>(HasSubstr("database is locked")));
    // Rollback also ends a transaction begun through ExecSQL. With the lock gone, the insert that
    // failed goes through on the same connection.
    writer.Rollback();
    other.ExecSQL("INSERT INTO T VALUES (1)");
}

// ---- transactions -----------------------------------------------------------------------------------

TEST_F(SQLiteTest, TransactionsCommitRollBackAndRefuseNesting) {
    std::string file = path("tx.sqlite");
    TSQLiteDatabase db(file);
    db.ExecSQL("CREATE TABLE T (X INTEGER)");

    db.BeginTransaction();
    EXPECT_TRUE(db.InTransaction());
    // The refusal leaves the first transaction open: the insert and the commit that follow still
    // belong to it.
    EXPECT_THAT([&] { db.BeginTransaction(); },
                ::testing::ThrowsMessage<ESQLiteException>(::testing::Eq("Transaction already open")));
    db.ExecSQL("INSERT INTO T VALUES (1)");
    db.Commit();
    EXPECT_FALSE(db.InTransaction());

    db.BeginTransaction();
    db.ExecSQL("INSERT INTO T VALUES (2)");
    db.Rollback();
    // Only the committed 1 counts; with the rolled-back 2 the sum would be 3.
    EXPECT_EQ(db.GetTableInteger("SELECT sum(X) FROM T"), 1);

    // A transaction opened by hand counts too.
    db.ExecSQL("BEGIN");
    // A flag set by BeginTransaction would miss this one, so the state has to come from the
    // connection itself.
    EXPECT_THROW(db.BeginTransaction(), ESQLiteException);
    db.Rollback();
    EXPECT_THROW(db.Commit(), ESQLiteException);  // nothing to commit
}

TEST_F(SQLiteTest, ClosingRollsBackAnOpenTransaction) {
    std::string file = path("close.sqlite");
    {
        TSQLiteDatabase db(file);
        db.ExecSQL("CREATE TABLE T (X INTEGER)");
        // Neither Commit nor Rollback follows before the scope ends, so closing the database must
        // undo the insert.
        db.BeginTransaction();
        db.ExecSQL("INSERT INTO T VALUES (1)");
        TSQLiteTable open = db.GetTable("SELECT * FROM T");  // results hold no statement open
    }
    TSQLiteDatabase again(file);
    // The table was created before the transaction and remains, so the count is 0 rather than an
    // error about a missing table.
    EXPECT_EQ(again.GetTableInteger("SELECT count(*) FROM T"), 0);
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
}

TEST_F(SQLiteTest, VersionIsTheLibrarysText) {
    TSQLiteDatabase db(path("v.sqlite"));
    // MatchesRegex must match the whole text, so nothing may stand before or after the three
    // numbers.
    EXPECT_THAT(db.Version(), ::testing::MatchesRegex("3\\.[0-9]+\\.[0-9]+"));
    EXPECT_EQ(db.Version(), db.GetTableString("SELECT sqlite_version()"));
}

// ---- date-time texts ------------------------------------------------------------------------------

TEST(DBDateTime, TextsReadLenientlyAsTheStorageConventionSays) {
    struct Case {
        const char* text;
        TCivilDateTime expected;
    };
    const Case cases[] = {
        {"2019-01-31 08:05:00", {2019, 1, 31, 8, 5, 0, 0}},
        {"2019-01-31", {2019, 1, 31, 0, 0, 0, 0}},      // no time part: midnight
        {"2019-01-31 ", {2019, 1, 31, 0, 0, 0, 0}},
        {"2019-01-31 08", {2019, 1, 31, 8, 0, 0, 0}},   // missing time fields count 0
        {"2019-01-31 08:05", {2019, 1, 31, 8, 5, 0, 0}},
        {"2019-07", {2019, 7, 1, 0, 0, 0, 0}},          // missing date fields count 1
        {"2019", {2019, 1, 1, 0, 0, 0, 0}},
        {"2019-1-5 8:5:3", {2019, 1, 5, 8, 5, 3, 0}},   // digits need no padding
        {"1899-12-30 00:00:00", {1899, 12, 30, 0, 0, 0, 0}},
        {"1899-12-30 23:59:59", {1899, 12, 30, 23, 59, 59, 0}},
        {"1899-12-29 06:00:00", {1899, 12, 29, 6, 0, 0, 0}},
        {"2020-02-29 12:00:00", {2020, 2, 29, 12, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TDateTime dt = ParseDBDateTime(c.text);
        EXPECT_EQ(dt, EncodeDateTime(c.expected)) << c.text;
    }
    // A blank text gives the value 0, the same as 1899-12-30 at midnight, so the two cannot be
    // told apart afterwards.
    EXPECT_EQ(ParseDBDateTime(""), TDateTime(0));
    EXPECT_EQ(ParseDBDateTime("   "), TDateTime(0));
    // Before day 0 the time of day counts away from zero: day -1 and 6 of 24 hours give -1 - 0.25
    // = -1.25, not -0.75.
    EXPECT_EQ(ParseDBDateTime("1899-12-29 06:00:00").Value, -1.25);

    // Leniency covers fields missing at the end and missing padding. Still refused are days, hours
    // and minutes out of range (2019 has no 29 February), a T as separator, fractions, an empty or
    // a fourth field, and a leading minus.
    for (const char* bad : {"2019-02-29", "2019-13-01", "2019-01-31 24:00:00", "2019-01-31 08:60", "abc",
                            "2019-01-31T08:05:00", "2019-01-31 08:05:00.5", "2019-01-31-01", "2019--31",
                            "-2019-01-01", "2019-01-31 08:05:00:00"}) {
        EXPECT_THROW(ParseDBDateTime(bad), EConvertError) << bad;
    }
}

TEST(DBDateTime, WrittenTextsHaveTheFixedFormAndReadBack) {
    struct Case {
        TCivilDateTime civil;
        const char* text;
    };
    const Case cases[] = {
        {{2019, 1, 31, 8, 5, 0, 0}, "2019-01-31 08:05:00"},
        {{1899, 12, 30, 0, 0, 0, 0}, "1899-12-30 00:00:00"},
        {{1899, 12, 30, 17, 30, 0, 0}, "1899-12-30 17:30:00"},  // a time of day alone
        {{1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00"},
        {{9999, 12, 31, 23, 59, 59, 0}, "9999-12-31 23:59:59"},
        {{2021, 11, 5, 9, 8, 7, 999}, "2021-11-05 09:08:07"},  // milliseconds are dropped
    };
    for (const auto& c : cases) {
        TDateTime dt = EncodeDateTime(c.civil);
        EXPECT_EQ(FormatDBDateTime(dt), c.text);
        // The text ends at whole seconds, and 7.999 becomes 07, not 08. What is read back can
        // therefore equal the original only once its milliseconds are cleared.
        TCivilDateTime whole = c.civil;
        whole.MilliSecond = 0;
        EXPECT_EQ(ParseDBDateTime(FormatDBDateTime(dt)), EncodeDateTime(whole)) << c.text;
    }
}

TEST_F(SQLiteTest, DateTimesRoundTripThroughAColumn) {
    TSQLiteDatabase db(path("dates.sqlite"));
    db.ExecSQL("CREATE TABLE T (D DATETIME)");
    TDateTime when = EncodeDateTime({2019, 1, 31, 8, 5, 0, 0});
    db.ExecSQL("INSERT INTO T VALUES (?)", {when});
    // Stored as "2019-02-01 00:00:00", the very text of the range's upper bound below. The bound
    // is exclusive, so this row stays out and the count is 1.
    db.ExecSQL("INSERT INTO T VALUES (?)", {EncodeDate(2019, 2, 1)});
    EXPECT_EQ(db.GetTableString("SELECT D FROM T WHERE rowid = 1"), "2019-01-31 08:05:00");
    // Written texts compare in time order, which the range queries rely on.
    EXPECT_EQ(db.GetTableInteger("SELECT count(*) FROM T WHERE D >= ? AND D < ?",
                                 {EncodeDate(2019, 1, 31), EncodeDate(2019, 2, 1)}),
              1);
    // Added after the range count on purpose: the shorter text sorts before "2019-02-01 00:00:00"
    // and would fall inside the range, making the count 2.
    db.ExecSQL("INSERT INTO T VALUES (?)", {"2019-02-01"});  // a date alone reads as its midnight
    // Ordering by rowid gives the rows as inserted, so the reads below meet the full date-time,
    // the encoded date and the bare text in turn.
    TSQLiteTable t = db.GetTable("SELECT D FROM T ORDER BY rowid");
    EXPECT_EQ(t.FieldAsDateTime("D"), when);
    t.Next();
    EXPECT_EQ(t.FieldAsDateTime("D"), EncodeDate(2019, 2, 1));
    t.Next();
    EXPECT_EQ(t.FieldAsDateTime("D"), EncodeDate(2019, 2, 1));
}

}  // namespace
}  // namespace nc
