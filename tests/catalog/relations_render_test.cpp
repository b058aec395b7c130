// The sequence, view and materialized view file texts, from records alone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "catalog/materialized_views.h"
#include "catalog/mod_live.h"
#include "catalog/sequences.h"
#include "catalog/views.h"
#include "catalog/views_live.h"
#include "sequence_records.h"

namespace kt {
namespace {

// The lowest 64-bit value cannot be written as a plain negated literal, because its positive
// counterpart does not fit the type; numeric_limits avoids that.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Start, increment, minimum and maximum are four integers in a row, so a swapped pair compiles
// silently. A cache of 1 and no cycling are the defaults, and the type name is passed on as
// spelled, which matters for the limits.
SequenceDef sequence(std::string data_type, int64_t start, int64_t increment, int64_t min, int64_t max,
                     int64_t cache = 1, bool cycle = false) {
  return test::sequence_def("app", "seq", std::move(data_type), start, increment, min, max, cache, cycle);
}

// The create statement alone: no owner, privileges or comment on these records.
TEST(RenderSequence, WritesDefaultLimitsAsNoValueByTypeAndDirection) {
  // The sign of the increment picks the defaults. Above zero they are 1 and the type's maximum;
  // otherwise they are the type's minimum and -1. Each bound is compared on its own, so one can be
  // written out while the other becomes "no minvalue" or "no maxvalue".
  struct Case {
    std::string label;
    SequenceDef def;
    std::string limits;  // the minvalue/maxvalue lines
  };
  // The type's range is found by its exact name: smallint and integer have their own, and other
  // spellings get the 64-bit one. So 2147483647 is "no maxvalue" for integer, but is written out
  // for bigint, where the default is 9223372036854775807, and for int4 and INTEGER too.
  const Case cases[] = {
      {"ascending integer at its defaults", sequence("integer", 1, 1, 1, 2147483647),
       "\tno minvalue\n\tno maxvalue\n"},
      {"the same limits on bigint keep the maximum", sequence("bigint", 1, 1, 1, 2147483647),
       "\tno minvalue\n\tmaxvalue\t2147483647\n"},
      {"ascending bigint at its defaults", sequence("bigint", 1, 1, 1, kInt64Max),
       "\tno minvalue\n\tno maxvalue\n"},
      {"ascending smallint at its defaults", sequence("smallint", 1, 5, 1, 32767),
       "\tno minvalue\n\tno maxvalue\n"},
      {"smallint with the integer maximum", sequence("smallint", 1, 1, 1, 2147483647),
       "\tno minvalue\n\tmaxvalue\t2147483647\n"},
      {"descending integer at its defaults", sequence("integer", -1, -1, -2147483648, -1),
       "\tno minvalue\n\tno maxvalue\n"},
      {"descending smallint at its defaults", sequence("smallint", -1, -3, -32768, -1),
       "\tno minvalue\n\tno maxvalue\n"},
      {"descending bigint at its defaults", sequence("bigint", -1, -1, kInt64Min, -1),
       "\tno minvalue\n\tno maxvalue\n"},
      {"descending with maximum 0", sequence("bigint", 0, -1, kInt64Min, 0),
       "\tno minvalue\n\tmaxvalue\t0\n"},
      {"descending with the ascending defaults", sequence("integer", 10, -1, 1, 2147483647),
       "\tminvalue\t1\n\tmaxvalue\t2147483647\n"},
      {"ascending with a lowered minimum", sequence("integer", 1, 1, -5, 100),
       "\tminvalue\t-5\n\tmaxvalue\t100\n"},
      {"an increment of 0 takes the descending defaults", sequence("integer", 1, 0, -2147483648, -1),
       "\tno minvalue\n\tno maxvalue\n"},
      {"int4 is not the name integer: 64-bit bounds", sequence("int4", 1, 1, 1, 2147483647),
       "\tno minvalue\n\tmaxvalue\t2147483647\n"},
      {"upper-case INTEGER is not the name integer", sequence("INTEGER", 1, 1, 1, 2147483647),
       "\tno minvalue\n\tmaxvalue\t2147483647\n"},
  };
  Settings settings;
  for (const Case& c : cases) {
    const std::string text = render_sequence(settings.render_options(), c.def);
    // The head stops before the type word, which varies between the cases and is left unchecked
    // here; the whole-file cases below cover int2, int4 and int8.
    const std::string head = "create sequence\t\t\"app\".\"seq\"\n\tas\t\t";
    // rfind with position 0 can match only at the start, so this is a prefix test. As an ASSERT it
    // ends the test at the first wrong head.
    ASSERT_EQ(text.rfind(head, 0), 0u) << c.label << "\n" << text;
    // The limits text brings its own final newline, which is why no separator stands between its
    // placeholder and the cache line.
    const std::string expected_tail =
        fmt::format("\tstart with\t{}\n\tincrement by\t{}\n{}\tcache\t\t{};\n", c.def.start_value,
                    c.def.increment, c.limits, c.def.cache_size);
    // Matching up to the very end also shows that no cycle line appears and that no owner, grant
    // or comment statement follows.
    EXPECT_TRUE(text.ends_with(expected_tail)) << c.label << "\n" << text;
  }
}

// The statements come in the order create, owner, privileges, comment, with a blank line before
// each one after the first.
TEST(RenderSequence, WritesTheWholeFile) {
  struct Case {
    std::string label;
    SequenceDef def;
    bool no_owner;
    std::string text;
  };
  SequenceDef plain = sequence("bigint", 1, 1, 1, kInt64Max);

  // The sequence descends, so the default limits would be -2147483648 and -1. Neither -1000 nor
  // 500 matches, and both are written out. Cycle gets its line between the limits and the cache.
  SequenceDef full = sequence("integer", 100, -2, -1000, 500, 20, true);
  full.schema = "My Schema";
  full.name = "odd\"name";
  full.owner = "o\"wner";
  // An empty grantee means public. The first flag chooses between grant (true) and revoke (false),
  // and the second adds "with grant option". The privilege words keep the order of the record, so
  // usage stays before select.
  full.privileges = {{"", {"select"}, false, false}, {"reader", {"usage", "select"}, true, true}};
  full.comment = "it's counting";

  // 32767 is the smallint maximum, so both limits turn into their "no" forms, while the cache of
  // 50 and the start of 7 are written as given.
  SequenceDef small = sequence("smallint", 7, 1, 1, 32767, 50);
  small.owner = "admin";

  // The word goes between "create" and "sequence", and a single tab then separates it from the
  // name instead of two.
  SequenceDef unlogged = sequence("bigint", 1, 1, 1, kInt64Max);
  unlogged.unlogged = true;

  // The full record appears twice with no_owner as the one difference, so comparing the two texts
  // shows that grants and comment survive when the owner statement is dropped.
  const Case cases[] = {
      {"a bare bigint sequence", plain, false,
       "create sequence\t\t\"app\".\"seq\"\n\tas\t\tint8\n\tstart with\t1\n\tincrement by\t1\n"
       "\tno minvalue\n\tno maxvalue\n\tcache\t\t1;\n"},
      {"every option, owner, grants and comment", full, false,
       "create sequence\t\t\"My Schema\".\"odd\"\"name\"\n\tas\t\tint4\n\tstart with\t100\n\tincrement "
       "by\t-2\n"
       "\tminvalue\t-1000\n\tmaxvalue\t500\n\tcycle\n\tcache\t\t20;\n"
       "\nalter sequence \"My Schema\".\"odd\"\"name\" owner to \"o\"\"wner\";\n"
       "\nrevoke select on sequence \"My Schema\".\"odd\"\"name\" from public;\n"
       "\ngrant usage, select on sequence \"My Schema\".\"odd\"\"name\" to \"reader\" with grant option;\n"
       "\ncomment on sequence\t\"My Schema\".\"odd\"\"name\"\n\tis\t\t'it''s counting';\n"},
      {"no_owner drops the owner statement only", full, true,
       "create sequence\t\t\"My Schema\".\"odd\"\"name\"\n\tas\t\tint4\n\tstart with\t100\n\tincrement "
       "by\t-2\n"
       "\tminvalue\t-1000\n\tmaxvalue\t500\n\tcycle\n\tcache\t\t20;\n"
       "\nrevoke select on sequence \"My Schema\".\"odd\"\"name\" from public;\n"
       "\ngrant usage, select on sequence \"My Schema\".\"odd\"\"name\" to \"reader\" with grant option;\n"
       "\ncomment on sequence\t\"My Schema\".\"odd\"\"name\"\n\tis\t\t'it''s counting';\n"},
      {"smallint with an owner", small, false,
       "create sequence\t\t\"app\".\"seq\"\n\tas\t\tint2\n\tstart with\t7\n\tincrement by\t1\n"
       "\tno minvalue\n\tno maxvalue\n\tcache\t\t50;\n"
       "\nalter sequence \"app\".\"seq\" owner to \"admin\";\n"},
      {"unlogged", unlogged, false,
       "create unlogged sequence\t\"app\".\"seq\"\n\tas\t\tint8\n\tstart with\t1\n\tincrement by\t1\n"
       "\tno minvalue\n\tno maxvalue\n\tcache\t\t1;\n"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.no_owner = c.no_owner;
    EXPECT_EQ(render_sequence(settings.render_options(), c.def), c.text) << c.label;
  }
}

ViewDef view(std::string definition) {
  // Views and materialized views share this record type, so one record can go through both
  // renderers. What is left unset here produces no further statement.
  ViewDef def;
  def.schema = "app";
  def.name = "v";
  def.definition = std::move(definition);
  return def;
}

// Trailing semicolons and whitespace are cut off together, even when mixed, and the renderer then
// adds its own ending. Leading whitespace is kept, which preserves the layout of the stored query.
TEST(RenderViews, WriteTheQueryWithExactlyOneSemicolon) {
  struct Case {
    std::string definition;
    std::string query;
  };
  // The last case ends in a name, not a semicolon, and keeps the semicolon inside its string
  // literal: only the tail of the text is trimmed.
  const Case cases[] = {
      {" SELECT 1;", " SELECT 1"},
      {" SELECT t.a\n   FROM t;\n", " SELECT t.a\n   FROM t"},
      {" SELECT 1;;; \n\t\n", " SELECT 1"},
      {"\n SELECT 'a;'::text AS x", "\n SELECT 'a;'::text AS x"},
  };
  Settings settings;
  for (const Case& c : cases) {
    EXPECT_EQ(render_view(settings.render_options(), view(c.definition)),
              "create view\t\t\"app\".\"v\"\n\tas\n" + c.query + ";\n")
        << c.definition;
    // In a materialized view the query is followed by "with no data", so the semicolon has to move
    // behind that clause. One left after the query would end the statement early.
    EXPECT_EQ(render_materialized_view(settings.render_options(), view(c.definition)),
              "create materialized view\n\t\t\t\"app\".\"v\"\n\tas\n" + c.query + "\nwith no data;\n")
        << c.definition;
  }
}

// The order is statement, owner, privileges, comment, column comments. Both renderers get the same
// record, so their texts differ just in the wording for the kind of relation and in the ending of
// the query.
TEST(RenderViews, WriteOwnerGrantsCommentsInOrder) {
  ViewDef def = view(" SELECT a,\n    b\n   FROM t;");
  def.schema = "s\"q";
  def.name = "it's";
  def.owner = "Admin";
  // The empty grantee with a false flag becomes a revoke from public; "web" gets a plain grant,
  // without the grant option.
  def.privileges = {{"", {"all"}, false, false}, {"web", {"select"}, true, false}};
  def.comment = "the 'view'";
  // Column comments keep the order of the record and are not sorted: "b" stays ahead of "A\"x".
  def.column_comments = {{"b", "second"}, {"A\"x", "first's"}};

  // The single quote in the name stays single, since it sits inside a double-quoted identifier. In
  // the comment literals below it is doubled.
  const std::string name = "\"s\"\"q\".\"it's\"";
  // The grants serve both expected texts because the statements say "table" for a view and for a
  // materialized view alike.
  const std::string grants = "\nrevoke all on table " + name + " from public;\n" +
                             "\ngrant select on table " + name + " to \"web\";\n";
  const std::string columns = "\ncomment on column\t" + name + ".\"b\"\n\tis\t\t'second';\n" +
                              "\ncomment on column\t" + name + ".\"A\"\"x\"\n\tis\t\t'first''s';\n";
  Settings settings;
  EXPECT_EQ(render_view(settings.render_options(), def),
            "create view\t\t" + name + "\n\tas\n SELECT a,\n    b\n   FROM t;\n" + "\nalter view " + name +
                " owner to \"Admin\";\n" + grants + "\ncomment on view\t\t" + name +
                "\n\tis\t\t'the ''view''';\n" + columns);
  EXPECT_EQ(render_materialized_view(settings.render_options(), def),
            "create materialized view\n\t\t\t" + name +
                "\n\tas\n SELECT a,\n    b\n   FROM t\nwith no data;\n" + "\nalter materialized view " +
                name + " owner to \"Admin\";\n" + grants + "\ncomment on materialized view\n\t\t\t" + name +
                "\n\tis\t\t'the ''view''';\n" + columns);

  // Searching for the phrase is enough here, as nothing else in this record contains "owner to".
  // The same settings object is reused with the flag switched on.
  settings.no_owner = true;
  EXPECT_EQ(render_view(settings.render_options(), def).find("owner to"), std::string::npos);
  EXPECT_EQ(render_materialized_view(settings.render_options(), def).find("owner to"), std::string::npos);
}

// A view's column defaults follow its statement, one statement each in the record's order,
// before the owner.
TEST(RenderViews, WriteColumnDefaultsAfterTheStatement) {
  ViewDef def = view(" SELECT 1 AS z, 'a'::text AS \"A b\"");
  // The default is SQL text and goes in unchanged, quotes and cast included, while the column name
  // is quoted. Names are not checked against the query: it yields "A b", yet the default for A "b"
  // is written all the same.
  def.column_defaults = {{"z", "0"}, {"A \"b\"", "'none'::text"}};
  def.owner = "Admin";
  // Default options write the owner. Its statement has to come after the defaults, which belong to
  // the definition of the view.
  EXPECT_EQ(render_view(RenderOptions{}, def),
            "create view\t\t\"app\".\"v\"\n\tas\n SELECT 1 AS z, 'a'::text AS \"A b\";\n"
            "\nalter view\t\t\"app\".\"v\"\n\talter column\t\"z\" set default 0;\n"
            "\nalter view\t\t\"app\".\"v\"\n\talter column\t\"A \"\"b\"\"\" set default 'none'::text;\n"
            "\nalter view \"app\".\"v\" owner to \"Admin\";\n");
}

TEST(RenderViews, EmptyOwnerAndNoDecorationsGiveTheStatementAlone) {
  ViewDef def = view(" SELECT 1");
  // An empty comment still gives a statement with the literal ''. Being in the list decides, not
  // the text, so a column without a comment has to be left out of the record.
  def.column_comments = {{"c", ""}};
  Settings settings;
  EXPECT_EQ(render_view(settings.render_options(), def),
            "create view\t\t\"app\".\"v\"\n\tas\n SELECT 1;\n\ncomment on "
            "column\t\"app\".\"v\".\"c\"\n\tis\t\t'';\n");
  // With the list empty and no owner, nothing follows the create statement.
  def.column_comments.clear();
  EXPECT_EQ(render_materialized_view(settings.render_options(), def),
            "create materialized view\n\t\t\t\"app\".\"v\"\n\tas\n SELECT 1\nwith no data;\n");
}

// A view's options go in a "with" clause between its name and "as", sorted and written as
// "name = value"; its check option follows the query. A materialized view takes its storage
// parameters, those of its TOAST table with the "toast." prefix, in the same clause.
TEST(RenderViews, WriteOptionsAfterTheNameAndTheCheckOptionAfterTheQuery) {
  // One record per case goes through both renderers. The check option shows up in the view text
  // alone, so the two expected statements differ in more than their heads.
  struct Case {
    const char* label;
    std::vector<std::string> reloptions;
    std::vector<std::string> toast_reloptions;
    std::optional<std::string> check_option;
    std::string view_ddl;     // the create statement of the view
    std::string matview_ddl;  // the create statement of the materialized view
  };
  const std::string view_head = "create view\t\t\"app\".\"v\"\n";
  const std::string matview_head = "create materialized view\n\t\t\t\"app\".\"v\"\n";
  // Options arrive as "name=value" and are sorted by the renderer, whatever the order of the
  // record. Values are copied as spelled, so "off" does not become "false". The TOAST entries gain
  // their prefix and follow the others here. The view renderer writes them as well, because it
  // does not filter the clause by kind of relation.
  const Case cases[] = {
      {"options sorted",
       {"security_invoker=true", "security_barrier=true"},
       {},
       std::nullopt,
       view_head + "\twith\t\t(security_barrier = true, security_invoker = true)\n\tas\n SELECT 1;\n",
       matview_head +
           "\twith\t\t(security_barrier = true, security_invoker = true)\n\tas\n SELECT 1\nwith no data;\n"},
      {"local check option",
       {},
       {},
       "local",
       view_head + "\tas\n SELECT 1\nwith local check option;\n",
       matview_head + "\tas\n SELECT 1\nwith no data;\n"},
      {"cascaded check option and an option",
       {"security_barrier=false"},
       {},
       "cascaded",
       view_head + "\twith\t\t(security_barrier = false)\n\tas\n SELECT 1\nwith cascaded check option;\n",
       matview_head + "\twith\t\t(security_barrier = false)\n\tas\n SELECT 1\nwith no data;\n"},
      {"storage parameters of the relation and its TOAST table",
       {"fillfactor=70", "autovacuum_enabled=off"},
       {"vacuum_truncate=false", "autovacuum_enabled=false"},
       std::nullopt,
       view_head + "\twith\t\t(autovacuum_enabled = off, fillfactor = 70, toast.autovacuum_enabled = false, "
                   "toast.vacuum_truncate = false)\n\tas\n SELECT 1;\n",
       matview_head +
           "\twith\t\t(autovacuum_enabled = off, fillfactor = 70, toast.autovacuum_enabled = false, "
           "toast.vacuum_truncate = false)\n\tas\n SELECT 1\nwith no data;\n"},
      {"TOAST parameters alone",
       {},
       {"vacuum_truncate=false"},
       std::nullopt,
       view_head + "\twith\t\t(toast.vacuum_truncate = false)\n\tas\n SELECT 1;\n",
       matview_head + "\twith\t\t(toast.vacuum_truncate = false)\n\tas\n SELECT 1\nwith no data;\n"},
  };
  Settings settings;
  for (const Case& c : cases) {
    // The semicolon, space and newline at the end must be stripped before the check option is
    // added; otherwise "with local check option" would land behind the end of the statement.
    ViewDef def = view(" SELECT 1; \n");
    // An owner and a comment are set so that the comparison also proves where the create statement
    // ends: the check option comes before its semicolon, and the other statements come after.
    def.owner = "o";
    def.comment = "c";
    def.reloptions = c.reloptions;
    def.toast_reloptions = c.toast_reloptions;
    def.check_option = c.check_option;
    EXPECT_EQ(render_view(settings.render_options(), def),
              c.view_ddl + "\nalter view \"app\".\"v\" owner to \"o\";\n" +
                  "\ncomment on view\t\t\"app\".\"v\"\n\tis\t\t'c';\n")
        << c.label;
    EXPECT_EQ(render_materialized_view(settings.render_options(), def),
              c.matview_ddl + "\nalter materialized view \"app\".\"v\" owner to \"o\";\n" +
                  "\ncomment on materialized view\n\t\t\t\"app\".\"v\"\n\tis\t\t'c';\n")
        << c.label;
  }
}

// The comment query of the materialized views pass, line by line.
TEST(ViewQuery, MaterializedViewCommentsQueryText) {
  // The letter passed in becomes the relkind condition. An objsubid of 0 selects the comment of
  // the relation itself, since column comments carry the column number there. The classoid test is
  // needed because an oid is unique only within its catalog. This text has no schema filter and no
  // ordering, unlike the main query below.
  EXPECT_EQ(relation_comments_query('m'),
            "\n"
            "select\t\t\t\"n\".\"nspname\",\n"
            "\t\t\t\"c\".\"relname\",\n"
            "\t\t\t\"d\".\"description\"\n"
            "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
            "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
            "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
            "\tjoin\t\t\"pg_catalog\".\"pg_description\" \"d\"\n"
            "\t\ton\t\"d\".\"objoid\" = \"c\".\"oid\"\n"
            "\t\tand\t\"d\".\"classoid\" = 'pg_catalog.pg_class'::regclass\n"
            "\t\tand\t\"d\".\"objsubid\" = 0\n"
            "\twhere\t\t\"c\".\"relkind\" = 'm'\n");
}

// The main query of the materialized views pass, line by line.
TEST(ViewQuery, MaterializedViewsQueryText) {
  // The check option is taken out of the options and returned on its own: "check_option=" has 13
  // characters, so substr from 14 yields the value, and lower turns LOCAL into local. The two
  // default arrays use the same join and order, so entries at the same index belong together;
  // changing one subquery alone would pair columns with wrong expressions. Sorting with collate
  // "C" keeps the order independent of the database's locale. The cast to int4 turns oids above
  // 2147483647 negative. Relations belonging to an extension are left out through their 'e'
  // dependency.
  EXPECT_EQ(view_query('m'),
            "\n"
            "select\t\t\t\"n\".\"nspname\" \"schema\",\n"
            "\t\t\t\"c\".\"relname\" \"name\",\n"
            "\t\t\t\"pg_get_viewdef\" (\"c\".\"oid\") \"definition\",\n"
            "\t\t\t\"pg_get_userbyid\" (\"c\".\"relowner\") \"owner\",\n"
            "\t\t\t\"c\".\"oid\"::int4 \"oid\",\n"
            "\t\t\tarray (\n"
            "\t\t\t\tselect\t\t\t\"o\".\"option\"\n"
            "\t\t\t\t\tfrom\t\t\"unnest\" (\"c\".\"reloptions\") \"o\" (\"option\")\n"
            "\t\t\t\t\twhere\t\t\"o\".\"option\" !~ '^check_option='\n"
            "\t\t\t\t\torder by\t\"o\".\"option\" collate \"C\"\n"
            "\t\t\t) \"reloptions\",\n"
            "\t\t\tarray (\n"
            "\t\t\t\tselect\t\t\t\"o\".\"option\"\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_class\" \"t\"\n"
            "\t\t\t\t\tcross join\t\"unnest\" (\"t\".\"reloptions\") \"o\" (\"option\")\n"
            "\t\t\t\t\twhere\t\t\"t\".\"oid\" = \"c\".\"reltoastrelid\"\n"
            "\t\t\t\t\torder by\t\"o\".\"option\" collate \"C\"\n"
            "\t\t\t) \"toast_reloptions\",\n"
            "\t\t\t(\n"
            "\t\t\t\tselect\t\t\t\"lower\" (\"substr\" (\"o\".\"option\", 14))\n"
            "\t\t\t\t\tfrom\t\t\"unnest\" (\"c\".\"reloptions\") \"o\" (\"option\")\n"
            "\t\t\t\t\twhere\t\t\"o\".\"option\" ~ '^check_option='\n"
            "\t\t\t) \"check_option\",\n"
            "\t\t\tarray (\n"
            "\t\t\t\tselect\t\t\t\"a\".\"attname\"\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attrdef\" \"d\"\n"
            "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
            "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"d\".\"adrelid\"\n"
            "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"d\".\"adnum\"\n"
            "\t\t\t\t\twhere\t\t\"d\".\"adrelid\" = \"c\".\"oid\"\n"
            "\t\t\t\t\torder by\t\"d\".\"adnum\"\n"
            "\t\t\t) \"default_columns\",\n"
            "\t\t\tarray (\n"
            "\t\t\t\tselect\t\t\t\"pg_get_expr\" (\"d\".\"adbin\", \"d\".\"adrelid\")\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_attrdef\" \"d\"\n"
            "\t\t\t\t\tjoin\t\t\"pg_catalog\".\"pg_attribute\" \"a\"\n"
            "\t\t\t\t\t\ton\t\"a\".\"attrelid\" = \"d\".\"adrelid\"\n"
            "\t\t\t\t\t\tand\t\"a\".\"attnum\" = \"d\".\"adnum\"\n"
            "\t\t\t\t\twhere\t\t\"d\".\"adrelid\" = \"c\".\"oid\"\n"
            "\t\t\t\t\torder by\t\"d\".\"adnum\"\n"
            "\t\t\t) \"default_expressions\"\n"
            "\tfrom\t\t\"pg_catalog\".\"pg_class\" \"c\"\n"
            "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
            "\t\ton\t\"n\".\"oid\" = \"c\".\"relnamespace\"\n"
            "\twhere\t\t\"c\".\"relkind\" = 'm'\n"
            "\t\tand\t\"n\".\"nspname\" not in ('pg_catalog', 'information_schema')\n"
            "\t\tand\t\"n\".\"nspname\" !~ '^pg_'\n"
            "\t\tand\tnot exists (\n"
            "\t\t\t\tselect\t\t\t1\n"
            "\t\t\t\t\tfrom\t\t\"pg_catalog\".\"pg_depend\" \"dep\"\n"
            "\t\t\t\t\twhere\t\t\"dep\".\"classid\" = 'pg_catalog.pg_class'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"objid\" = \"c\".\"oid\"\n"
            "\t\t\t\t\t\tand\t\"dep\".\"refclassid\" = 'pg_catalog.pg_extension'::regclass\n"
            "\t\t\t\t\t\tand\t\"dep\".\"deptype\" = 'e'\n"
            "\t\t\t)\n"
            "\torder by\t1, 2\n");
}

}  // namespace
}  // namespace kt
