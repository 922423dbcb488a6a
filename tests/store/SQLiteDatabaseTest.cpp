/*
 * Checks the SQLite wrapper against real database files: how it opens, what its statements return,
 * and what it logs when they fail. Tests of opening build their own object on a temporary folder,
 * while the others share a fixture that opens a new file and creates the table T. Rows are read
 * back through the wrapper's own select calls or through QueryText, which gives them as name=value
 * text. Where a failure is expected, a CDebugCapture made beforehand collects the logged text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store/CSQLiteDatabase.h"
#include "platform/DebugOutput.h"
#include "StoreTestSupport.h"

namespace
{
// Passed to Collect as its user pointer. The default stopAfter lies far above the few rows these
// tests insert, so it stops nothing unless a test lowers it.
struct SRows
{
    std::vector<ColumnValueList> rows;
    size_t stopAfter = 1000;
};

// The row is stored before the limit is checked, so stopAfter = 1 keeps one row and then returns
// false to end the select.
bool Collect(void* user, ColumnValueList& row)
{
    auto& rows = *static_cast<SRows*>(user);
    rows.rows.push_back(row);
    return rows.rows.size() < rows.stopAfter;
}

class SQLiteDatabaseTest : public StoreFolderTest
{
protected:
    void SetUp() override
    {
        StoreFolderTest::SetUp();
        // The database was already opened when the fixture was constructed, so its state can be
        // checked before the table is made.
        ASSERT_EQ(mDatabase.GetState(), CSQLiteDatabase::STATE_OPEN);
        ASSERT_TRUE(mDatabase.CreateTable("T", {{"ID", COLUMN_INTEGER, CONSTRAINT_PRIMARY_KEY},
                                                   {"Name", COLUMN_TEXT, CONSTRAINT_NONE},
                                                   {"Number", COLUMN_INTEGER, CONSTRAINT_NONE}}));
    }
    // Initialised after the base class is constructed and before SetUp runs, so DatabaseFile() has
    // to be usable by then.
    CSQLiteDatabase mDatabase{DatabaseFile()};
};
} // namespace

TEST(SQLiteDatabase, MissingLibraryOrFunctionsLeaveItClosed)
{
    TempFolder temp;
    // A library that loads but lacks the functions counts as missing too.
    for (const char* library : {"libdoes-not-exist.so.9", "libm.so.6"})
    {
        // Made before the database object, so that it also catches what the constructor logs.
        CDebugCapture debug;
        CSQLiteDatabase database(temp.Path() + "/db", library);
        EXPECT_EQ(database.GetState(), CSQLiteDatabase::STATE_LIBRARY_MISSING) << library;
        EXPECT_FALSE(database.IsOpen());
        EXPECT_FALSE(database.CreateTable("T", {{"ID", COLUMN_INTEGER, CONSTRAINT_PRIMARY_KEY}}));
        EXPECT_FALSE(database.Insert("T", {{"ID", "1"}}));
        EXPECT_FALSE(database.BeginTransaction());
        // Starts at 5 to show that a failed Count sets the result to 0 and does not leave the old
        // number.
        int count = 5;
        EXPECT_FALSE(database.Count("T", count, {"", ""}));
        EXPECT_EQ(count, 0);
        EXPECT_EQ(database.GetLastInsertRowId(), -1);
        EXPECT_TRUE(debug.Contains("An error occured during retreiving the last inserted row\n"));
        EXPECT_FALSE(PathExists(temp.Path() + "/db")) << "nothing is created without the library";
    }
}

TEST(SQLiteDatabase, UnopenableFileGivesStateTwo)
{
    TempFolder temp;
    // Among these are a path whose parent folder does not exist and one that is itself a folder.
    for (const std::string& path : {temp.Path() + "/missing/db", temp.Path(), std::string()})
    {
        CDebugCapture debug;
        CSQLiteDatabase database(path);
        EXPECT_EQ(database.GetState(), CSQLiteDatabase::STATE_OPEN_FAILED) << path;
        EXPECT_TRUE(debug.Contains("An error occured during opening of database\n")) << path;
        EXPECT_FALSE(database.Insert("T", {{"ID", "1"}}));
        EXPECT_EQ(database.GetLastInsertRowId(), -1);
    }
}

TEST_F(SQLiteDatabaseTest, NewFileIsOwnerOnlyAndTableTextIsExact)
{
    EXPECT_EQ(FileMode(DatabaseFile()), 0600u);
    // SQLite keeps a CREATE TABLE statement's text as it was given, so the comparison covers even
    // the blanks before the commas. A table without columns is a syntax error in SQLite, which the
    // next check uses.
    EXPECT_EQ(QueryText(mDatabase, "SELECT sql FROM sqlite_master WHERE name='T'"),
        "sql=CREATE TABLE T (ID INTEGER PRIMARY KEY ,Name TEXT ,Number INTEGER )");
    CDebugCapture debug;
    EXPECT_FALSE(mDatabase.CreateTable("Empty", {}));
    EXPECT_TRUE(debug.Contains("SQLITE error: "));
}

TEST(SQLiteDatabase, AnExistingFileIsMadeOwnerOnly)
{
    // It holds the password digest.
    TempFolder temp;
    const std::string path = temp.Path() + "/db";
    // A umask can take bits away when the file is made, so the mode is set once more by chmod;
    // otherwise the file might be owner-only from the start and the test would show nothing.
    ASSERT_TRUE(WriteWholeFile(path, "", 0644));
    ::chmod(path.c_str(), 0644);
    CSQLiteDatabase database(path);
    EXPECT_EQ(database.GetState(), CSQLiteDatabase::STATE_OPEN);
    EXPECT_EQ(FileMode(path), 0600u);
}

TEST_F(SQLiteDatabaseTest, AWriteWaitsForAnotherConnectionsTransaction)
{
    CSQLiteDatabase other(DatabaseFile());
    // The insert takes SQLite's write lock and the commit releases it. Both calls are made before
    // the thread starts, so the lock is certainly held when mDatabase tries to write.
    ASSERT_TRUE(other.BeginTransaction());
    ASSERT_TRUE(other.Insert("T", {{"ID", "1"}}));
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.CommitTransaction();
    });
    CDebugCapture debug;
    // Has to wait out the rest of the 300 ms; a wrapper that gave up at once would return false
    // and log "database is locked".
    EXPECT_TRUE(mDatabase.Insert("T", {{"ID", "2"}}));
    // The join comes before the count, so the other connection's row is committed by then, and
    // other is no longer in use by the thread.
    committer.join();
    EXPECT_FALSE(debug.Contains("database is locked"));
    EXPECT_EQ(QueryText(mDatabase, "SELECT COUNT(*) AS n FROM T"), "n=2");
}

TEST_F(SQLiteDatabaseTest, ValuesAreBoundNeverSpliced)
{
    // Quotes, a semicolon and a comment mark would break or change the statement if the value
    // became part of its text.
    const std::string tricky = "O'Brien \"quoted\", a;b | DROP TABLE T; --";
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "1"}, {"Name", tricky}, {"Number", "12"}}));
    EXPECT_EQ(mDatabase.GetLastInsertRowId(), 1);
    // The names say which columns to read; the values are filled in place, in the same order.
    ColumnValueList row = {{"ID", ""}, {"Name", ""}, {"Number", ""}};
    EXPECT_TRUE(mDatabase.SelectRow("T", {"Name", tricky}, row));
    EXPECT_EQ(row[0].second, "1");
    EXPECT_EQ(row[1].second, tricky);
    EXPECT_EQ(row[2].second, "12");

    bool exists = false;
    EXPECT_TRUE(mDatabase.Exists("T", "Name=?", {tricky}, exists));
    EXPECT_TRUE(exists);
    // No match gives false both as the return value and in exists.
    EXPECT_FALSE(mDatabase.Exists("T", "Name=?", {"nobody"}, exists));
    EXPECT_FALSE(exists);
}

TEST_F(SQLiteDatabaseTest, UpdateDeleteAndCounts)
{
    for (const char* id : {"1", "2", "3"})
        ASSERT_TRUE(mDatabase.Insert("T", {{"ID", id}, {"Name", "n"}, {"Number", id}}));

    // Only row 2 meets both conditions, so the count of "two" is 1.
    ASSERT_TRUE(mDatabase.Update("T", {{"Name", "two"}}, {{"ID", "2"}, {"Number", "2"}}));
    int count = -1;
    EXPECT_TRUE(mDatabase.Count("T", count, {"Name", "two"}));
    EXPECT_EQ(count, 1);
    // An empty condition list means the whole table. All three rows are now named "all", and of
    // the numbers 1, 2 and 3 two are above 1, which gives the count of 2 below.
    ASSERT_TRUE(mDatabase.Update("T", {{"Name", "all"}}, {}));
    EXPECT_TRUE(mDatabase.CountWhere("T", count, "Name=? AND Number>?", {"all", "1"}));
    EXPECT_EQ(count, 2);

    ASSERT_TRUE(mDatabase.Delete("T", {{"ID", "1"}}));
    EXPECT_TRUE(mDatabase.Count("T", count, {"", ""}));
    EXPECT_EQ(count, 2);
    // As with Update, an empty list applies to every row left.
    ASSERT_TRUE(mDatabase.Delete("T", {}));
    EXPECT_TRUE(mDatabase.Count("T", count, {"", ""}));
    EXPECT_EQ(count, 0);
}

TEST_F(SQLiteDatabaseTest, SelectForms)
{
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "1"}, {"Name", "b"}}));  // Number stays NULL
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "2"}, {"Name", "a"}, {"Number", "5"}}));
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "3"}, {"Name", "c"}, {"Number", "5"}}));
    const ColumnValueList columns = {{"ID", ""}, {"Name", ""}, {"Number", ""}};

    // The planted values tell a select without a match, which leaves them alone, from one that
    // writes empty text.
    ColumnValueList planted = {{"ID", "x"}, {"Name", "y"}, {"Number", "z"}};
    EXPECT_TRUE(mDatabase.SelectRow("T", {"ID", "99"}, planted));
    EXPECT_EQ(planted[0].second + planted[1].second + planted[2].second, "xyz") << "no match keeps the values";
    // Starts from "x", "y", "z" again, so the empty Number below shows that the NULL was really
    // written over "z".
    ColumnValueList withNull = planted;
    EXPECT_TRUE(mDatabase.SelectRow("T", {"ID", "1"}, withNull));
    EXPECT_EQ(withNull[2].second, "");

    SRows ordered;
    // The last argument asks for descending order: the names come as c, b, a, and the middle row
    // is the one whose Number was left out.
    EXPECT_TRUE(mDatabase.SelectRows("T", {"", ""}, columns, Collect, &ordered, "Name", false));
    ASSERT_EQ(ordered.rows.size(), 3u);
    EXPECT_EQ(ordered.rows[0][1], ColumnValue("Name", "c"));
    EXPECT_EQ(ordered.rows[2][1].second, "a");
    EXPECT_EQ(ordered.rows[1][2], ColumnValue("Number", "")) << "NULL reads as empty";

    SRows keyed;
    EXPECT_TRUE(mDatabase.SelectRows("T", {"Number", "5"}, columns, Collect, &keyed, "", true));
    EXPECT_EQ(keyed.rows.size(), 2u);

    SRows where;
    // The condition may carry its own ORDER BY. IDs below 3 in falling order give 2 and then 1, so
    // the second row is the one with the NULL.
    EXPECT_TRUE(mDatabase.SelectRowsWhere("T", "ID<? ORDER BY ID DESC", {"3"}, columns, Collect, &where));
    ASSERT_EQ(where.rows.size(), 2u);
    EXPECT_EQ(where.rows[0][0].second, "2");
    EXPECT_EQ(where.rows[1][2].second, "");

    CDebugCapture debug;
    SRows stopped;
    // After the first row Collect compares 1 < 1 and returns false. The select then counts as
    // failed and is logged, although the caller itself ended it.
    stopped.stopAfter = 1;
    EXPECT_FALSE(mDatabase.SelectRowsWhere("T", "", {}, columns, Collect, &stopped));
    EXPECT_EQ(stopped.rows.size(), 1u);
    EXPECT_TRUE(debug.Contains("SQLITE error: "));
}

TEST_F(SQLiteDatabaseTest, FailedStatementsAreLoggedAndFalse)
{
    CDebugCapture debug;
    EXPECT_FALSE(mDatabase.Insert("Missing", {{"ID", "1"}}));
    EXPECT_TRUE(debug.Contains("SQLITE error: no such table: Missing\n")) << debug.Text();
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "1"}}));
    EXPECT_FALSE(mDatabase.Insert("T", {{"ID", "1"}})) << "primary key taken";
    // SQLite refuses a COMMIT while no transaction is open, and the wrapper passes that on as
    // false.
    EXPECT_FALSE(mDatabase.CommitTransaction()) << "no transaction open";
}

TEST_F(SQLiteDatabaseTest, AddColumnIfMissing)
{
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "1"}, {"Name", "old"}}));
    // The stored table text is compared before and after, to show that adding a column already
    // present changes nothing and still returns true.
    const std::string before = QueryText(mDatabase, "SELECT sql FROM sqlite_master WHERE name='T'");
    CDebugCapture debug;
    EXPECT_TRUE(mDatabase.AddColumnIfMissing("T", {"Name", COLUMN_TEXT, CONSTRAINT_NONE}));
    EXPECT_EQ(QueryText(mDatabase, "SELECT sql FROM sqlite_master WHERE name='T'"), before);

    EXPECT_TRUE(mDatabase.AddColumnIfMissing("T", {"Extra", COLUMN_INTEGER, CONSTRAINT_NONE}));
    EXPECT_EQ(QueryText(mDatabase, "SELECT type FROM pragma_table_info('T') WHERE name='Extra'"), "type=INTEGER");
    // The row from before the change stays and has NULL in the new column, printed as empty.
    EXPECT_EQ(QueryText(mDatabase, "SELECT Name,Extra FROM T"), "Name=old,Extra=");
    EXPECT_FALSE(debug.Contains("SQLITE error")) << debug.Text();
}

TEST_F(SQLiteDatabaseTest, TransactionsAndVacuum)
{
    // Row 1 goes with the rollback and row 2 stays with the commit, so only ID=2 is left.
    ASSERT_TRUE(mDatabase.BeginTransaction());
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "1"}}));
    ASSERT_TRUE(mDatabase.RollbackTransaction());
    ASSERT_TRUE(mDatabase.BeginTransaction());
    ASSERT_TRUE(mDatabase.Insert("T", {{"ID", "2"}}));
    ASSERT_TRUE(mDatabase.CommitTransaction());
    EXPECT_EQ(QueryText(mDatabase, "SELECT ID FROM T"), "ID=2");
    // SQLite cannot vacuum inside a transaction, so success here also shows that the commit closed
    // the last one.
    EXPECT_TRUE(mDatabase.Vacuum());
}

TEST_F(SQLiteDatabaseTest, TwoObjectsShareNothing)
{
    {
        // Destroyed at the end of this block, before mDatabase is used again below.
        CSQLiteDatabase second(DatabaseFile());
        ASSERT_TRUE(second.Insert("T", {{"ID", "7"}}));
    }
    // The other object's end must not take this one's functions away.
    EXPECT_TRUE(mDatabase.Insert("T", {{"ID", "8"}}));
    EXPECT_EQ(QueryText(mDatabase, "SELECT COUNT(*) AS n FROM T"), "n=2");
}
