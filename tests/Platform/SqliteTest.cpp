/*
 * Checks the sqlite Database wrapper and its Row reader. Values of every kind are bound through
 * insert and read back through fetchAll, identifiers are quoted, and SQL with several statements
 * or bad syntax is rejected. Further tests cover constraint errors on insert, updates matched by
 * key, and DecodeError naming the column a typed reader could not read.
 */
#include "Platform/Sqlite/Database.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace platform::sqlite;

TEST(SqliteTest, EveryValueKindRoundTripsThroughBoundParameters) {
    Database db;
    db.execute("CREATE TABLE v (id INTEGER PRIMARY KEY, x)");
    // Covers every Value alternative plus edge cases: the 64-bit extremes, an empty string and an
    // empty blob, text that looks like SQL but must stay data, a string built with length 10 so
    // its NUL is kept, and non-ASCII bytes.
    const std::vector<Value> values{
        Null{},
        std::int64_t{0},
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        2.5,
        std::string(),
        std::string("it's \"quoted\"; DROP TABLE v; --"),
        std::string("nul\0inside", 10),
        std::string("\xc3\xa9t\xc3\xa9"),
        Blob{},
        Blob{0, 1, 2, 255},
    };
    // Each value's id is its index, so ORDER BY id returns the rows in vector order.
    for (std::size_t i = 0; i < values.size(); ++i)
        db.insert("v", {{"id", std::int64_t(i)}, {"x", values[i]}});
    auto rows = db.fetchAll("SELECT x FROM v ORDER BY id");
    ASSERT_EQ(rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // Whole Values are compared, so the kind counts as well as the content: an empty string
        // must not come back as an empty blob or NULL.
        EXPECT_EQ(*rows[i].find("x"), values[i]);
    }
    // The count also shows that the DROP TABLE text was stored as data and not run.
    EXPECT_EQ(db.fetchAll("SELECT count(*) AS n FROM v").front().integer("n"), std::int64_t(values.size()));
}

TEST(SqliteTest, IdentifiersAreQuotedAndStatementsAreSingle) {
    EXPECT_EQ(quoteIdentifier("camera"), "\"camera\"");
    // An embedded double quote is doubled, and the whole name is wrapped in double quotes.
    EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteIdentifier("migration_pending"), "\"migration_pending\"");

    Database db;
    db.execute("CREATE TABLE \"odd \"\"name\"\"\" (\"select\" INTEGER)");
    // insert takes the raw table and column names and quotes them itself, so the quoted table name
    // and the keyword column both work.
    db.insert("odd \"name\"", {{"select", std::int64_t{4}}});
    EXPECT_EQ(db.fetchAll("SELECT \"select\" FROM \"odd \"\"name\"\"\"").front().integer("select"), 4);

    // prepare accepts exactly one statement: text after the semicolon throws, while a trailing
    // semicolon and whitespace are allowed.
    EXPECT_THROW(db.prepare("SELECT 1; DELETE FROM \"odd \"\"name\"\"\""), Error);
    EXPECT_NO_THROW(db.prepare("SELECT 1;  \n"));
    EXPECT_THROW(db.prepare("SELEKT 1"), Error);
    // A placeholder with no bound value throws rather than reading as NULL.
    EXPECT_THROW(db.fetchAll("SELECT ?", {}), Error);
}

TEST(SqliteTest, PlainInsertAbortsOnConflictAndUpdateChangesOnlyTheKeyedRow) {
    Database db;
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    db.insert("t", {{"id", std::int64_t{1}}, {"name", std::string("one")}});
    db.insert("t", {{"id", std::int64_t{2}}, {"name", std::string("two")}});
    try {
        db.insert("t", {{"id", std::int64_t{1}}, {"name", std::string("again")}});
        ADD_FAILURE() << "duplicate key inserted";
    } catch (const Error& e) {
        // The low byte of the extended result code is the primary code.
        EXPECT_EQ(e.code() & 0xff, 19) << e.what(); // SQLITE_CONSTRAINT
    }
    EXPECT_THROW(db.insert("t", {{"id", std::int64_t{3}}, {"name", Null{}}}), Error);

    EXPECT_EQ(db.update("t", {{"id", std::int64_t{2}}, {"name", std::string("deux")}}, {"id"}), 1);
    // No row has id 9, so the update reports 0 changed rows and does not throw.
    EXPECT_EQ(db.update("t", {{"id", std::int64_t{9}}, {"name", std::string("none")}}, {"id"}), 0);
    auto rows = db.fetchAll("SELECT name FROM t ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("name"), "one");
    EXPECT_EQ(rows[1].text("name"), "deux");

    // The key named in the third argument must be among the values, and an insert with no columns
    // throws.
    EXPECT_THROW(db.update("t", {{"name", std::string("x")}}, {"id"}), Error);
    EXPECT_THROW(db.insert("t", {}), Error);
}

TEST(SqliteTest, RowReadersNameTheColumnTheyCannotRead) {
    // Built directly from names and values with no database; 1 << 40 is too large for integer32.
    Row row({"i", "t", "n", "big", "b"},
            {std::int64_t{3}, std::string("x"), Null{}, std::int64_t{1} << 40, Blob{0, 0xFF}});
    EXPECT_EQ(row.integer("i"), 3);
    EXPECT_TRUE(row.boolean("i"));
    EXPECT_EQ(row.text("t"), "x");
    EXPECT_EQ(row.blob("b"), (Blob{0, 0xFF}));
    // The optional readers return nullopt for both NULL and a missing column, but the cases below
    // show they still throw when the column holds another kind.
    EXPECT_EQ(row.optionalInteger("n"), std::nullopt);
    EXPECT_EQ(row.optionalInteger("absent"), std::nullopt);
    EXPECT_EQ(row.optionalText("t"), "x");
    EXPECT_EQ(row.optionalText("n"), std::nullopt);
    EXPECT_EQ(row.optionalText("absent"), std::nullopt);
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* column;
    };
    const std::vector<Case> cases{
        {"missing", [&] { row.integer("absent"); }, "absent"},
        {"NULL", [&] { row.text("n"); }, "n"},
        {"text as integer", [&] { row.integer("t"); }, "t"},
        {"integer as text", [&] { row.text("i"); }, "i"},
        {"optional of another kind", [&] { row.optionalInteger("t"); }, "t"},
        {"optional text of another kind", [&] { row.optionalText("i"); }, "i"},
        {"text as blob", [&] { row.blob("t"); }, "t"},
        {"blob as text", [&] { row.text("b"); }, "b"},
        {"beyond 32 bits", [&] { row.integer32("big"); }, "big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "read";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.column(), c.column);
        }
    }
}

TEST(SqliteTest, OpeningAnUnreachablePathFails) {
    // Opening throws Error because the parent directories do not exist.
    EXPECT_THROW(Database("/nonexistent-directory/sub/db.sqlite"), Error);
}
