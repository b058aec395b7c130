// Statements and typed column reads against a real server.
#include <gtest/gtest.h>

#include <functional>

#include "pg_exec.h"
#include "server/connection.h"

namespace kt {
namespace {

using test::pg17;
using test::server_settings;

using Elements = std::vector<std::optional<std::string>>;

// Covers the text form in which PostgreSQL writes arrays: elements split at commas, quoted when
// they hold special characters, with a backslash escaping the next character.
TEST(ParseTextArray, ReadsTheServersArrayForm) {
  struct Case {
    std::string literal;
    Elements elements;
  };
  // A bare NULL in either case is a missing element, while the quoted "NULL" is text. Blanks
  // around unquoted elements are dropped but kept inside quotes, and a bounds prefix such as
  // [0:1]= doesn't change the elements.
  const Case cases[] = {
      {"{}", {}},
      {"{a}", {"a"}},
      {"{a,b,c}", {"a", "b", "c"}},
      {R"({"a b","c,d","{x}"})", {"a b", "c,d", "{x}"}},
      {R"({"say \"hi\"","back\\slash"})", {"say \"hi\"", "back\\slash"}},
      {R"({""})", {""}},
      {"{NULL,null,\"NULL\",x}", {std::nullopt, std::nullopt, "NULL", "x"}},
      {R"({N\ULL})", {"NULL"}},  // an escaped letter keeps it from being NULL
      {R"({a\,b,c})", {"a,b", "c"}},
      {"{ a , b }", {"a", "b"}},
      {"[0:1]={x,y}", {"x", "y"}},
      {"{\u00e9t\u00e9,\"\u65e5\u672c\"}", {"\u00e9t\u00e9", "\u65e5\u672c"}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_text_array(c.literal);
    ASSERT_TRUE(parsed) << c.literal << ": " << parsed.error().one_line();
    EXPECT_EQ(*parsed, c.elements) << c.literal;
  }
}

TEST(ParseTextArray, RefusesWhatIsNotAOneDimensionalArray) {
  // The refused forms are missing braces, nested arrays, empty elements next to a comma, and
  // quotes that are unclosed or touch other text. In the last one the backslash escapes the
  // closing brace, so the array never ends.
  for (std::string literal : {"", "{", "a,b", "{{a,b},{c,d}}", "{\"a}", "{a,}", "{,a}", "{a\"b}", "{\"a\"b}",
                              "[1:2][1:2]={{a,b},{c,d}}", "{a\\}"}) {
    auto parsed = parse_text_array(literal);
    ASSERT_FALSE(parsed) << literal;
    EXPECT_NE(parsed.error().message().find("malformed array literal"), std::string::npos) << literal;
  }
}

// GoogleTest builds a new fixture for each test, so each one has its own session. Temporary
// tables, failed statements or a killed backend in one test can't reach the next.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connected = connect(*server_settings(pg17()));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies may use client_
    // without checking it.
    ASSERT_TRUE(connected) << connected.error().one_line();
    client_ = *connected;
  }
  std::shared_ptr<Client> client_;
};

// The order of the columns is part of the test: cases below read positions 0, 1, 4 and 6, and
// expect 20 columns in all, so position 20 is the first one past the end. Add new columns at the
// end and adjust that count.
constexpr char kTypedRow[] = R"(
select			'a'::text "t",
			null::text "tn",
			'v'::varchar "vc",
			'c'::char(3) "bp",
			'nm'::name "n",
			'r'::"char" "ch",
			-42::int4 "i",
			null::int4 "inull",
			7::int2 "s",
			9000000000::int8 "b",
			true "yes",
			false "no",
			null::bool "bn",
			array['x', 'y z', 'q"u', 'c,d', 'back\slash', 'NULL']::text[] "arr",
			'{}'::text[] "empty",
			array['a', 'b']::name[] "names",
			null::text[] "arrn",
			array['a', null]::text[] "holey",
			1.5::float8 "f",
			array[1, 2]::int4[] "ints"
)";

// What a read gave: the value as text, or the error's one line.
using Read = std::function<std::string(const Row&)>;

// Turns a read of whatever type into one string, so that values and errors fit the same table.
// Callers must name T, because it can't be deduced from a lambda passed for a std::function.
template <class T>
std::string shown(const Result<T>& result, std::function<std::string(const T&)> show) {
  return result ? show(*result) : "error: " + result.error().one_line();
}

// The separator goes before every element but the first, and elements are not escaped: x and "y z"
// give [x|y z], an empty list gives [].
std::string join_list(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "|" : "") + list[i];
  return out + "]";
}

// This and the following builders return a deferred read: the column is captured by value, since
// the closure runs long after the builder has returned. The column may be given by name or by
// position.
Read text(ColumnRef column) {
  return [column](const Row& row) { return shown<std::string>(row.text(column), [](auto& v) { return v; }); };
}
Read opt_text(ColumnRef column) {
  return [column](const Row& row) {
    return shown<std::optional<std::string>>(row.opt_text(column), [](auto& v) { return v ? *v : "<none>"; });
  };
}
Read int4(ColumnRef column) {
  return [column](const Row& row) {
    return shown<int32_t>(row.int4(column), [](auto& v) { return std::to_string(v); });
  };
}
Read opt_int4(ColumnRef column) {
  return [column](const Row& row) {
    return shown<std::optional<int32_t>>(row.opt_int4(column),
                                         [](auto& v) { return v ? std::to_string(*v) : "<none>"; });
  };
}
Read int8(ColumnRef column) {
  return [column](const Row& row) {
    return shown<int64_t>(row.int8(column), [](auto& v) { return std::to_string(v); });
  };
}
Read boolean(ColumnRef column) {
  return [column](const Row& row) {
    return shown<bool>(row.boolean(column), [](auto& v) { return v ? "true" : "false"; });
  };
}
// The outer test asks whether there is a value at all and the inner one what it is, so false and
// NULL don't get mixed up.
Read opt_boolean(ColumnRef column) {
  return [column](const Row& row) {
    return shown<std::optional<bool>>(row.opt_boolean(column),
                                      [](auto& v) { return v ? (*v ? "true" : "false") : "<none>"; });
  };
}
// Here join_list itself is the show function. A NULL list and a list with a NULL element both have
// to come out as errors.
Read list(ColumnRef column) {
  return
      [column](const Row& row) { return shown<std::vector<std::string>>(row.text_list(column), join_list); };
}
Read opt_list(ColumnRef column) {
  return [column](const Row& row) {
    return shown<std::optional<std::vector<std::string>>>(
        row.opt_text_list(column), [](auto& v) { return v ? join_list(*v) : "<none>"; });
  };
}

TEST_F(ClientTest, TypedReadsByPositionAndName) {
  // The row is fetched once and every case reads from it, so a read that changed the row would
  // disturb the cases after it.
  auto row = client_->query_one(kTypedRow);
  ASSERT_TRUE(row) << row.error().one_line();
  struct Case {
    std::string what;
    Read read;
    std::string expected;
  };
  // Errors name the column the way the caller asked for it, by name or by position. Integers may
  // widen, as int2 to int4 or int4 to int8, but int8 is refused as int4. The type is checked
  // before the value: reading the NULL text "tn" as int4 reports the type, not the NULL.
  const Case cases[] = {
      {"text by name", text("t"), "a"},
      {"text by position", text(0), "a"},
      {"varchar as text", text("vc"), "v"},
      {"char(n) as text keeps its padding", text("bp"), "c  "},
      {"name as text", text("n"), "nm"},
      {"\"char\" as text", text("ch"), "r"},
      {"NULL text", text("tn"), "error: error retrieving column tn: the value is NULL"},
      {"NULL text by position", text(1), "error: error retrieving column 1: the value is NULL"},
      {"optional text, NULL", opt_text("tn"), "<none>"},
      {"optional text, value", opt_text("t"), "a"},
      {"int4", int4("i"), "-42"},
      {"int2 as int4", int4("s"), "7"},
      {"NULL int4", int4("inull"), "error: error retrieving column inull: the value is NULL"},
      {"optional int4, NULL", opt_int4("inull"), "<none>"},
      {"optional int4, value", opt_int4(6), "-42"},
      {"int8", int8("b"), "9000000000"},
      {"int4 as int8", int8("i"), "-42"},
      {"int8 as int4", int4("b"),
       "error: error retrieving column b: a value of type int8 cannot be read as int4"},
      {"boolean true", boolean("yes"), "true"},
      {"boolean false", boolean("no"), "false"},
      {"optional boolean, NULL", opt_boolean("bn"), "<none>"},
      {"NULL boolean", boolean("bn"), "error: error retrieving column bn: the value is NULL"},
      {"text list", list("arr"), "[x|y z|q\"u|c,d|back\\slash|NULL]"},
      {"empty list", list("empty"), "[]"},
      {"name list", list("names"), "[a|b]"},
      {"optional list, NULL", opt_list("arrn"), "<none>"},
      {"optional list, value", opt_list("names"), "[a|b]"},
      {"NULL list", list("arrn"), "error: error retrieving column arrn: the value is NULL"},
      {"list with a NULL element", list("holey"),
       "error: error retrieving column holey: the array holds a NULL element"},
      {"int4 as text", text("i"),
       "error: error retrieving column i: a value of type int4 cannot be read as text"},
      {"text as int4", int4(0),
       "error: error retrieving column 0: a value of type text cannot be read as int4"},
      {"float as text", text("f"),
       "error: error retrieving column f: a value of type float8 cannot be read as text"},
      {"text as boolean", boolean("t"),
       "error: error retrieving column t: a value of type text cannot be read as boolean"},
      {"int4[] as list", list("ints"),
       "error: error retrieving column ints: a value of type int4[] cannot be read as a list of text"},
      {"text list as text", text("arr"),
       "error: error retrieving column arr: a value of type text[] cannot be read as text"},
      {"type mismatch wins over NULL", int4("tn"),
       "error: error retrieving column tn: a value of type text cannot be read as int4"},
      {"unknown name", text("nope"),
       "error: error retrieving column nope: the row has no column of this name"},
      {"position past the end", text(20),
       "error: error retrieving column 20: the row has no column at this position (it has 20)"},
      {"negative position", text(-1),
       "error: error retrieving column -1: the row has no column at this position (it has 20)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(*row), c.expected) << c.what;
  EXPECT_EQ(row->size(), 20);
  EXPECT_EQ(row->column_name(4), "n");
}

// The Row copied into kept has to keep alive whatever data it reads from, because the result set
// it came from is destroyed at the end of the inner block.
TEST_F(ClientTest, RowsOutliveTheirQueryAndEachOther) {
  std::vector<Row> kept;
  {
    auto rows = client_->query("select \"g\"::text from \"pg_catalog\".\"generate_series\" (1, 3) \"g\"");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    // Index 2 is the last of the generated values 1, 2 and 3, hence the "3" expected below.
    kept.push_back((*rows)[2]);
  }
  EXPECT_EQ(kept[0].text(0).value(), "3");
}

TEST_F(ClientTest, OidParameterIsSentAsInt4) {
  // The parameter is bound as an int4 and cast to oid by the server; 1259 is the fixed oid of
  // pg_class itself.
  auto rows = client_->query(
      "select \"relname\"::text from \"pg_catalog\".\"pg_class\" where \"oid\" = $1::int4::oid", 1259);
  ASSERT_TRUE(rows) << rows.error().one_line();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text(0).value(), "pg_class");
  // Oids above 2^31-1 travel as negative int4 values and come back unchanged.
  auto big = client_->query_one("select $1::int4::oid::text, $1::int4", -1);
  ASSERT_TRUE(big) << big.error().one_line();
  EXPECT_EQ(big->text(0).value(), "4294967295");
  // Both types are 32 bits wide, so -1 and 4294967295 are the same bits: the cast to oid changes
  // only how they are read.
  EXPECT_EQ(big->int4(1).value(), -1);
}

// Tests the counts on both sides of one. generate_series (1, 0) yields no row and (1, 2) yields
// two, so the count in the query is also the number in the message.
TEST_F(ClientTest, QueryOneWantsExactlyOneRow) {
  for (std::string count : {"0", "2"}) {
    auto row = client_->query_one("select 1 from \"pg_catalog\".\"generate_series\" (1, " + count + ")");
    ASSERT_FALSE(row) << count;
    EXPECT_EQ(row.error().one_line(), "the query returned " + count + " rows where exactly one was expected");
  }
}

TEST_F(ClientTest, SimpleProtocolRunsSeveralStatements) {
  ASSERT_TRUE(
      client_->batch_execute("create temporary table \"t\" (\"x\" int4); insert into \"t\" values (1), (2)"));
  auto rows = client_->simple_query("insert into \"t\" values (3); select \"x\" from \"t\" order by 1");
  ASSERT_TRUE(rows) << rows.error().one_line();
  // The insert returns no rows, so the three come from the select alone: 1 and 2 from the batch
  // before and 3 from this call. The temporary table is still there because both calls share one
  // session.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].int4(0).value(), 3);
  // The extended protocol takes one statement only.
  EXPECT_FALSE(client_->query("select 1; select 2"));
}

TEST_F(ClientTest, ServerErrorsKeepTheServersWords) {
  testing::internal::CaptureStderr();
  auto rows = client_->query("select * from \"no_such_table\"");
  // The capture ends before the first assertion. A failed ASSERT returns from the test at once and
  // would otherwise leave stderr captured for the tests that follow.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().chain(),
            std::vector<std::string>{"ERROR: relation \"no_such_table\" does not exist"});
  EXPECT_EQ(err, "");
  EXPECT_EQ(rows.error().code(), "42P01");  // the server's SQLSTATE
  // No transaction is open, so a failed statement leaves nothing aborted and the same client can
  // go on.
  auto again = client_->query_one("select 1::int4");
  ASSERT_TRUE(again);

  auto hinted = client_->query("select \"pg_catalog\".\"no_such_function\" (1)");
  ASSERT_FALSE(hinted);
  // The hint of the server follows its message on a line of its own.
  EXPECT_NE(hinted.error().message().find("\nHINT: "), std::string::npos) << hinted.error().message();
}

// A lost connection is told by the errors of the statements, marked as such, and printed by
// nobody here: the run's report shows it once.
TEST_F(ClientTest, ALostConnectionFailsTheStatementsWithoutPrinting) {
  // The id of the backend serving this client, needed to end exactly this session from outside.
  auto pid = client_->query_one("select \"pg_catalog\".\"pg_backend_pid\" ()");
  ASSERT_TRUE(pid);
  test::exec_sql(pg17(), "postgres",
                 "select pg_terminate_backend(" + std::to_string(pid->int4(0).value()) + ")");
  testing::internal::CaptureStderr();
  // The first statement meets the loss and the second runs on a connection already known to be
  // gone, by another protocol path. Both must fail with the same code, kConnectionLost, which
  // takes the place of an SQLSTATE so that callers can tell this case from an error in the
  // statement.
  auto first = client_->query("select 1");
  auto second = client_->batch_execute("select 1");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(err, "");
  EXPECT_EQ(first.error().code(), kConnectionLost);
  EXPECT_EQ(second.error().code(), kConnectionLost);
  EXPECT_NE(first.error().message(), "");
}

}  // namespace
}  // namespace kt
