// The names the server gives the indexes and exclusion constraints it makes without a name, as
// the tree foretells them from the definitions the server prints: each case is made on every
// server, its name and definition read back, and the name foretold from the definition.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/index_names.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "servers.h"

namespace kt::test {
namespace {

// The table every case is made on: a long name, and columns of the kinds the cases need.
constexpr char kTable[] = R"(
create table "public"."measurements_of_the_north_eastern_stations_hourly" (
	"station_identifier"		integer,
	"measured_at_timestamp"		timestamp with time zone,
	"title"				text,
	"body"				jsonb,
	"tags"				text[],
	"spot"				point,
	"span"				int4range,
	"expr"				integer,
	"Mixed Case"			text,
	"станция"			text
);
create table "public"."показания2_станций_2025" ("значение" integer, "код" text, "x" integer);
)";

// Schema-qualified and quoted, so it can be spliced straight into SQL; it has to stay the first
// table of kTable. The table name alone takes 49 of the 63 bytes the server allows a name: with
// "station_identifier" and the "_idx" ending it would be 49 + 1 + 18 + 4 = 72 bytes, so the server
// has to shorten it.
constexpr char kLong[] = "\"public\".\"measurements_of_the_north_eastern_stations_hourly\"";

// The columns argument brings its own parentheses and whatever follows them, such as an include
// clause. The statement gives no index name, which leaves the choice to the server.
std::string on_long(const std::string& columns) {
  return std::string("create index on ") + kLong + " " + columns;
}

class IndexNames : public LivePassTest {};

// No expected name is written down here: the server's own choice is the expectation, and the
// foretelling sees only the table's name and the printed definition.
TEST_P(IndexNames, TheNameTheServerGivesIsForetoldFromTheDefinition) {
  const ScratchDatabase db(server(), "kt_ixname", "template0");
  db.exec(kTable);
  // Repeated column names get a number, as in lower, upper, lower1, and "expr" is there because
  // the server also calls a nameless expression expr. Cyrillic letters take two bytes in UTF-8:
  // the second table's name is 39 bytes, so its three-column index would need 39 + 1 + 25 + 4 = 69
  // and is cut, while the one on "значение" alone fits with 60.
  const std::string cases[] = {
      on_long("(\"station_identifier\")"),
      on_long("(\"station_identifier\", \"measured_at_timestamp\")"),
      on_long("(\"title\" text_pattern_ops desc nulls first) include (\"expr\")"),
      on_long("(\"Mixed Case\" collate \"C\")"),
      on_long("(lower(\"title\"))"),
      on_long("(lower(\"title\"), upper(\"title\"), lower(\"title\"))"),
      on_long("(\"expr\", (\"expr\" + 1), (\"expr\" * 2))"),
      on_long("((\"body\" ->> 'kind'))"),
      on_long("(coalesce(\"title\", ''), nullif(\"expr\", 0), greatest(\"expr\", 1))"),
      on_long("(date_trunc('day', \"measured_at_timestamp\" at time zone 'UTC'))"),
      on_long("((\"measured_at_timestamp\" at time zone 'UTC'))"),
      on_long("(extract(year from \"measured_at_timestamp\" at time zone 'UTC'))"),
      on_long("(trim(\"title\"), trim(leading 'x' from \"title\"), trim(trailing from \"title\"))"),
      on_long("(substring(\"title\" from 2 for 3), position('a' in \"title\"))"),
      on_long("((\"tags\"[1]), (\"spot\"[0]))"),
      on_long("((\"station_identifier\"::text), ((\"expr\" + 1)::text), ('x'::text || \"title\"))"),
      on_long("((lower(\"title\")::varchar(20)), (\"expr\"::bigint), (1::double precision + \"expr\"))"),
      on_long("(((\"expr\" + 1)::numeric(10,2)), ((\"expr\" * 2)::double precision))"),
      on_long("((case when \"expr\" > 0 then \"title\" else null end), (case when \"expr\" > 0 then 1 else 0 end))"),
      on_long("((\"title\" is null), (\"expr\" between 1 and 2), (not (\"expr\" > 1)), (\"title\" like 'a%'))"),
      on_long("((array[\"expr\", 1]))"),
      on_long("((\"span\" * int4range(1, 5)))"),
      on_long("(\"станция\")"),
      "create index on \"public\".\"показания2_станций_2025\" (\"значение\", \"код\", \"x\")",
      "create index on \"public\".\"показания2_станций_2025\" (\"значение\")",
      std::string("alter table ") + kLong + " add exclude using gist (\"span\" with &&)",
      std::string("alter table ") + kLong + " add exclude using btree ((lower(\"title\")) with =, \"expr\" with =)",
  };
  // Cases run one at a time and clean up after themselves, because a name still in use would make
  // the server add a number to the next one.
  for (const std::string& statement : cases) {
    SCOPED_TRACE(statement);
    db.exec(statement);
    // An index that backs a constraint is read back through the constraint's definition, any other
    // through its index definition; the fourth column tells which of the two it was. The schema
    // condition keeps the catalogs' own indexes out.
    const SqlRows made = db.exec(
        "select \"i\".\"relname\", \"c\".\"relname\", coalesce (\"pg_get_constraintdef\" (\"con\".\"oid\"), "
        "\"pg_get_indexdef\" (\"i\".\"oid\")), \"con\".\"oid\" is not null\n"
        "\tfrom \"pg_catalog\".\"pg_index\" \"x\"\n"
        "\tjoin \"pg_catalog\".\"pg_class\" \"i\" on \"i\".\"oid\" = \"x\".\"indexrelid\"\n"
        "\tjoin \"pg_catalog\".\"pg_class\" \"c\" on \"c\".\"oid\" = \"x\".\"indrelid\"\n"
        "\tleft join \"pg_catalog\".\"pg_constraint\" \"con\" on \"con\".\"conindid\" = \"i\".\"oid\"\n"
        "\twhere \"c\".\"relnamespace\" = 'public'::regnamespace");
    // Neither table has a key, so the only index in public is the one just made. A second row
    // would mean that an earlier case was not dropped.
    ASSERT_EQ(made.size(), 1u);
    const std::string name = *made[0][0];
    const std::string table = *made[0][1];
    const std::string definition = *made[0][2];
    const bool constraint = *made[0][3] == "t";
    // The two kinds need separate functions: the server ends an exclusion constraint's name in
    // _excl and a plain index's in _idx, and their definitions are worded differently.
    const std::optional<std::string> foretold =
        constraint ? server_exclusion_name(table, definition) : server_index_name(table, definition);
    ASSERT_TRUE(foretold.has_value()) << definition;
    EXPECT_EQ(*foretold, name) << definition;
    // The server refuses to drop an index that a constraint depends on, so there the constraint is
    // dropped and takes its index along.
    db.exec(constraint ? "alter table \"public\".\"" + table + "\" drop constraint \"" + name + "\""
                       : "drop index \"public\".\"" + name + "\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, IndexNames, ::testing::ValuesIn(kVersionServers), server_name);

}  // namespace
}  // namespace kt::test
