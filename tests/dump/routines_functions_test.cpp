// CREATE FUNCTION and CREATE PROCEDURE statements of a dump, and the argument-type lists by
// which routine overloads are found. The statements are pg_dump's own output; each expected
// definition is the server's pg_get_functiondef text of the same routine (without its
// "OR REPLACE", which the renderer removes anyway), so that both sources render one file.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalog/functions.h"
#include "config/settings.h"
#include "dump/kinds/functions.h"
#include "dump/kinds/procedures.h"
#include "dump/parse/parsers.h"
#include "dump/parse/routines.h"

namespace kt {

// GoogleTest looks this printer up by the argument's namespace, and that lookup passes over
// unnamed namespaces. Moved into the one below, it would no longer be found, and a failed
// comparison would show the record in the library's fallback form. The argument types, owner and
// comment are not printed: if the two records in a failure message look the same, the difference
// lies in a field left out here.
static void PrintTo(const RoutineDef& r, std::ostream* os) {
  *os << r.schema << "." << r.name << " [" << r.definition << "]";
}

namespace {

using Types = std::vector<std::string>;

// Through the parser of the kind the statement's words name, as dispatch routes it.
Result<void> routine(DumpModel& model, std::string text) {
  // The search is case-sensitive and covers the whole text, body included. A lower-case "create
  // function" or a "$procedure$" tag therefore goes to the function parser, while a function whose
  // body held the upper-case word would go to the wrong one. Test statements have to respect that.
  // The choice is made before the text is moved into the statement, since the moved-from string
  // could no longer be searched.
  const bool procedure = text.find("PROCEDURE") != std::string::npos;
  // The 1 is the statement's line in the dump. The messages expected below hold no line number,
  // because these tests call a kind's parser directly, without the dispatcher that puts the line
  // in front.
  DumpStatement statement{std::move(text), 1};
  return procedure ? parse_create_procedure(model, statement) : parse_create_function(model, statement);
}

// Builds the record a parser should leave behind. The schema and name are given unquoted, as they
// are stored, while the definition keeps its quotes. Owner and comment stay at their defaults,
// because a CREATE statement carries neither.
RoutineDef routine_def(std::string schema, std::string name, std::string definition, Types arg_types) {
  RoutineDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.definition = std::move(definition);
  def.arg_types = std::move(arg_types);
  return def;
}

// ---------------------------------------------------------------------------------------------
// Argument lists

TEST(SignatureArgTypes, TakesTheInputTypesOfAnArgumentList) {
  // One row pairs the text between a routine's or aggregate's parentheses with the types that
  // identify the overload.
  struct Case {
    std::string list;
    Types expected;
  };
  // In the row with two defaults, `p_id integer DEFAULT 0` loses its name and default and leaves
  // `integer`, and `VARIADIC p_tags text[] DEFAULT '{}'::text[]` leaves `text[]`. Commas inside
  // quotes or parentheses do not split the list: `a text DEFAULT 'x, y', b integer default f(1,
  // 2)` holds four commas in a wider sense of the text but yields two types. Empty pieces are
  // skipped, so ` , integer , ` gives one type.
  const std::vector<Case> cases = {
      {"", {}},
      {"*", {}},
      {" , integer , ", {"integer"}},
      {"integer, text", {"integer", "text"}},
      {"a integer DEFAULT 1", {"integer"}},
      {"p_id integer DEFAULT 0, VARIADIC p_tags text[] DEFAULT '{}'::text[]", {"integer", "text[]"}},
      {"a text DEFAULT 'x, y', b integer default f(1, 2)", {"text", "integer"}},
      // Output arguments are not part of the signature; INOUT ones are.
      {"a integer, OUT b integer, OUT c text", {"integer"}},
      {"IN a text, INOUT b integer, OUT c integer", {"text", "integer"}},
      {"variadic xs int[], out y int", {"int[]"}},
      {"VARIADIC xs integer[]", {"integer[]"}},
      // Unnamed arguments of qualified, quoted and array types.
      {"app.misc_code, integer[], \"any\"", {"app.misc_code", "integer[]", "\"any\""}},
      {"x \"Sales/EU\".\"my type\", \"Sales/EU\".misc_color[]",
       {"\"Sales/EU\".\"my type\"", "\"Sales/EU\".misc_color[]"}},
      // Types of several words, named and unnamed.
      {"timestamp with time zone, time without time zone, bit varying, character varying, \"char\", "
       "double precision[]",
       {"timestamp with time zone", "time without time zone", "bit varying", "character varying", "\"char\"",
        "double precision[]"}},
      {"x double precision, national character varying", {"double precision", "national character varying"}},
      // Names that look like type words: quoted ones, and "double", which is printed bare.
      {"text, \"Time\" text, double text, \"int\" integer[], xs character varying[]",
       {"text", "text", "text", "integer[]", "character varying[]"}},
      {"données text, \"rt \"\"q\"\"\" bigint", {"text", "bigint"}},
      // Ordered-set aggregates: direct and aggregated arguments; a VARIADIC last direct
      // argument is printed again after ORDER BY but stored once.
      {"double precision ORDER BY double precision", {"double precision", "double precision"}},
      {"integer, text ORDER BY x bigint", {"integer", "text", "bigint"}},
      {"VARIADIC \"any\" ORDER BY VARIADIC \"any\"", {"\"any\""}},
      {"integer ORDER BY VARIADIC \"any\"", {"integer", "\"any\""}},
  };
  // The list is streamed into the message because the compared vectors alone would not tell which
  // row failed. EXPECT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(signature_arg_types(c.list), c.expected) << c.list;
}

// Takes the arguments one at a time, without the splitting at commas. An empty optional means that
// the argument adds nothing to the signature, which is different from a type that is an empty
// string.
TEST(SignatureArgTypes, ReadsOneArgument) {
  // The star of an aggregate such as count(*) stands for no argument at all, so it gives no type.
  EXPECT_EQ(parse_routine_argument("*"), std::nullopt);
  EXPECT_EQ(parse_routine_argument("OUT x integer"), std::nullopt);
  // The mode word is matched in any case, and an output argument is dropped whether or not it has
  // a name.
  EXPECT_EQ(parse_routine_argument("Out integer"), std::nullopt);
  // INOUT passes a value in as well, so its type counts. Both the mode and the name `p_a` are cut
  // away.
  EXPECT_EQ(parse_routine_argument("INOUT p_a text"), "text");
  EXPECT_EQ(parse_routine_argument("IN p integer"), "integer");
  // Only one mode word is cut, and only before a single blank.
  EXPECT_EQ(parse_routine_argument("IN VARIADIC integer[]"), "integer[]");
  // INTERVAL begins with the letters IN, but no blank follows them, so the word is kept whole as a
  // type. Its upper case is kept too: types are returned as written.
  EXPECT_EQ(parse_routine_argument("INTERVAL"), "INTERVAL");
  // Runs of blanks around and between the words are no obstacle: `a` is still taken as the name
  // and `integer` comes back without padding.
  EXPECT_EQ(parse_routine_argument("  a   integer  "), "integer");
}

// ---------------------------------------------------------------------------------------------
// Definitions

TEST(CreateRoutine, RebuildsTheServersDefinitionText) {
  // The expected side is a whole record, so a row checks the unquoted name and the signature types
  // together with the rebuilt text.
  struct Case {
    std::string statement;
    RoutineDef expected;
  };
  // The rebuilt text has a fixed layout: the header, then RETURNS, LANGUAGE, one line with the
  // options that differ from the defaults, one line for a SET clause, and the body without
  // indentation before AS. In the first row `IMMUTABLE STRICT PARALLEL SAFE` becomes `IMMUTABLE
  // PARALLEL SAFE STRICT`, and `$$` becomes `$function$`. The tag grows by an x at a time: the
  // body of body2 holds `$functionx$`, which rules out both `$function` and `$functionx`, so the
  // result is `$functionxx$`. In body3 `$functional` rules out the first alone, and one x is
  // enough.
  const std::vector<Case> cases = {
      {"CREATE FUNCTION public.f(a integer DEFAULT 1) RETURNS integer\n"
       "    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE\n"
       "    AS $$select a$$",
       routine_def("public", "f",
                   "CREATE FUNCTION public.f(a integer DEFAULT 1)\n RETURNS integer\n LANGUAGE sql\n"
                   " IMMUTABLE PARALLEL SAFE STRICT\nAS $function$select a$function$",
                   {"integer"})},
      // Every option of the line, in the server's order, and two SET clauses.
      {"CREATE FUNCTION app.rt_secure(p_id integer DEFAULT 0, VARIADIC p_tags text[] DEFAULT '{}'::text[]) "
       "RETURNS SETOF text\n"
       "    LANGUAGE plpgsql STABLE STRICT SECURITY DEFINER LEAKPROOF COST 10 ROWS 5 PARALLEL RESTRICTED\n"
       "    SET search_path TO 'pg_catalog', 'pg_temp'\n"
       "    SET work_mem TO '64kB'\n"
       "    AS $$\nbegin\n\t-- CREATE OR REPLACE FUNCTION in a comment\n\n\treturn 1;\nend\n$$",
       routine_def("app", "rt_secure",
                   "CREATE FUNCTION app.rt_secure(p_id integer DEFAULT 0, VARIADIC p_tags text[] DEFAULT "
                   "'{}'::text[])\n RETURNS SETOF text\n LANGUAGE plpgsql\n"
                   " STABLE PARALLEL RESTRICTED STRICT SECURITY DEFINER LEAKPROOF COST 10 ROWS 5\n"
                   " SET search_path TO 'pg_catalog', 'pg_temp'\n SET work_mem TO '64kB'\n"
                   "AS $function$\nbegin\n\t-- CREATE OR REPLACE FUNCTION in a comment\n\n\treturn 1;\nend\n"
                   "$function$",
                   {"integer", "text[]"})},
      {"CREATE PROCEDURE app.rt_proc(INOUT p_a text, IN p_b bigint DEFAULT 1)\n"
       "    LANGUAGE plpgsql SECURITY DEFINER\n"
       "    SET work_mem TO '1MB'\n"
       "    AS $$begin \"p_a\" := \"p_a\" || \"p_b\"; end$$",
       routine_def(
           "app", "rt_proc",
           "CREATE PROCEDURE app.rt_proc(INOUT p_a text, IN p_b bigint DEFAULT 1)\n LANGUAGE plpgsql\n"
           " SECURITY DEFINER\n SET work_mem TO '1MB'\n"
           "AS $procedure$begin \"p_a\" := \"p_a\" || \"p_b\"; end$procedure$",
           {"text", "bigint"})},
      {"CREATE PROCEDURE app.p1(IN a text, INOUT b integer, OUT c integer)\n"
       "    LANGUAGE plpgsql SECURITY DEFINER\n    AS $$begin c := 1; end$$",
       routine_def("app", "p1",
                   "CREATE PROCEDURE app.p1(IN a text, INOUT b integer, OUT c integer)\n LANGUAGE plpgsql\n"
                   " SECURITY DEFINER\nAS $procedure$begin c := 1; end$procedure$",
                   {"text", "integer"})},
      // pg_dump prints COST and ROWS exactly, and so does the live pass (the server's own
      // definition text rounds them to six significant digits, which would change them).
      {"CREATE FUNCTION app.c2(a integer) RETURNS SETOF integer\n"
       "    LANGUAGE sql COST 1.234567e+06 ROWS 1.234567e+06\n    AS $$select a$$",
       routine_def("app", "c2",
                   "CREATE FUNCTION app.c2(a integer)\n RETURNS SETOF integer\n LANGUAGE sql\n"
                   " COST 1.234567e+06 ROWS 1.234567e+06\nAS $function$select a$function$",
                   {"integer"})},
      {"CREATE FUNCTION app.c3(a integer) RETURNS SETOF integer\n"
       "    LANGUAGE sql STABLE COST 12345.678 ROWS 0.25\n    AS $$select a$$",
       routine_def("app", "c3",
                   "CREATE FUNCTION app.c3(a integer)\n RETURNS SETOF integer\n LANGUAGE sql\n"
                   " STABLE COST 12345.678 ROWS 0.25\nAS $function$select a$function$",
                   {"integer"})},
      {"CREATE FUNCTION app.w1() RETURNS bigint\n    LANGUAGE internal WINDOW IMMUTABLE\n"
       "    AS $$window_row_number$$",
       routine_def("app", "w1",
                   "CREATE FUNCTION app.w1()\n RETURNS bigint\n LANGUAGE internal\n WINDOW IMMUTABLE\n"
                   "AS $function$window_row_number$function$",
                   {})},
      {"CREATE FUNCTION app.s3(text, text) RETURNS boolean\n"
       "    LANGUAGE internal IMMUTABLE STRICT SUPPORT app.s2\n    AS $$textlike$$",
       routine_def("app", "s3",
                   "CREATE FUNCTION app.s3(text, text)\n RETURNS boolean\n LANGUAGE internal\n"
                   " IMMUTABLE STRICT SUPPORT app.s2\nAS $function$textlike$function$",
                   {"text", "text"})},
      // A C function: the server dollar-quotes the link symbol.
      {"CREATE FUNCTION app.cf() RETURNS language_handler\n    LANGUAGE c\n"
       "    AS '$libdir/plpgsql', 'plpgsql_call_handler'",
       routine_def("app", "cf",
                   "CREATE FUNCTION app.cf()\n RETURNS language_handler\n LANGUAGE c\n"
                   "AS '$libdir/plpgsql', $function$plpgsql_call_handler$function$",
                   {})},
      {"CREATE FUNCTION app.cq() RETURNS integer\n    LANGUAGE c\n    AS 'it''s', $_$a'b$_$",
       routine_def(
           "app", "cq",
           "CREATE FUNCTION app.cq()\n RETURNS integer\n LANGUAGE c\nAS 'it''s', $function$a'b$function$",
           {})},
      // SQL-standard bodies stand without AS.
      {"CREATE FUNCTION app.r1(a integer) RETURNS integer\n    LANGUAGE sql IMMUTABLE\n    RETURN (a + 1)",
       routine_def("app", "r1",
                   "CREATE FUNCTION app.r1(a integer)\n RETURNS integer\n LANGUAGE sql\n IMMUTABLE\n"
                   "RETURN (a + 1)",
                   {"integer"})},
      {"CREATE FUNCTION app.rt_rows(p_n integer) RETURNS TABLE(id integer, label text)\n"
       "    LANGUAGE sql IMMUTABLE\n    BEGIN ATOMIC\n SELECT g.g AS id,\n     ('row '::text || g.g)\n"
       "    FROM generate_series(1, rt_rows.p_n) g(g);\nEND",
       routine_def("app", "rt_rows",
                   "CREATE FUNCTION app.rt_rows(p_n integer)\n RETURNS TABLE(id integer, label text)\n"
                   " LANGUAGE sql\n IMMUTABLE\nBEGIN ATOMIC\n SELECT g.g AS id,\n     ('row '::text || g.g)\n"
                   "    FROM generate_series(1, rt_rows.p_n) g(g);\nEND",
                   {"integer"})},
      // The server's tag grows while the body holds it, with or without a closing "$".
      {"CREATE FUNCTION app.body1() RETURNS text\n    LANGUAGE sql\n    AS $_$select '$function$'$_$",
       routine_def("app", "body1",
                   "CREATE FUNCTION app.body1()\n RETURNS text\n LANGUAGE sql\n"
                   "AS $functionx$select '$function$'$functionx$",
                   {})},
      {"CREATE FUNCTION app.body2() RETURNS text\n    LANGUAGE plpgsql\n"
       "    AS $_$begin return 'it''s $$ a $functionx$'; end$_$",
       routine_def("app", "body2",
                   "CREATE FUNCTION app.body2()\n RETURNS text\n LANGUAGE plpgsql\n"
                   "AS $functionxx$begin return 'it''s $$ a $functionx$'; end$functionxx$",
                   {})},
      {"CREATE FUNCTION app.body3() RETURNS text LANGUAGE sql AS $q$select '$functional'$q$",
       routine_def("app", "body3",
                   "CREATE FUNCTION app.body3()\n RETURNS text\n LANGUAGE sql\n"
                   "AS $functionx$select '$functional'$functionx$",
                   {})},
      {"CREATE PROCEDURE app.p2()\n    LANGUAGE sql\n    SET search_path TO 'app', 'public'\n"
       "    AS $_$select '$procedure$'$_$",
       routine_def("app", "p2",
                   "CREATE PROCEDURE app.p2()\n LANGUAGE sql\n SET search_path TO 'app', 'public'\n"
                   "AS $procedurex$select '$procedure$'$procedurex$",
                   {})},
      {"CREATE FUNCTION app.f_set(a integer) RETURNS integer\n    LANGUAGE sql\n"
       "    SET \"myapp.set\" TO 'on'\n    SET \"DateStyle\" TO 'iso, mdy'\n    SET search_path TO ''\n"
       "    AS $$select 1$$",
       routine_def("app", "f_set",
                   "CREATE FUNCTION app.f_set(a integer)\n RETURNS integer\n LANGUAGE sql\n"
                   " SET \"myapp.set\" TO 'on'\n SET \"DateStyle\" TO 'iso, mdy'\n SET search_path TO ''\n"
                   "AS $function$select 1$function$",
                   {"integer"})},
      {"CREATE FUNCTION app.tbl(p app.pair) RETURNS TABLE(x integer, language text)\n    LANGUAGE sql\n"
       "    AS $$select 1, 'a'$$",
       routine_def("app", "tbl",
                   "CREATE FUNCTION app.tbl(p app.pair)\n RETURNS TABLE(x integer, language text)\n"
                   " LANGUAGE sql\nAS $function$select 1, 'a'$function$",
                   {"app.pair"})},
      {"CREATE FUNCTION \"Sales/EU\".\"rt Ünïcode \"\"quoted\"\"\"(x double precision) RETURNS double "
       "precision\n    LANGUAGE sql\n    AS $$select \"x\"$$",
       routine_def("Sales/EU", "rt Ünïcode \"quoted\"",
                   "CREATE FUNCTION \"Sales/EU\".\"rt Ünïcode \"\"quoted\"\"\"(x double precision)\n"
                   " RETURNS double precision\n LANGUAGE sql\nAS $function$select \"x\"$function$",
                   {"double precision"})},
      // Hand-written forms: OR REPLACE, lower case, a single-quoted body, blanks before "(" (dropped)
      // and inside the list (kept as written).
      {"CREATE OR REPLACE FUNCTION app.g ( ) RETURNS int LANGUAGE sql AS $$x$$",
       routine_def("app", "g",
                   "CREATE FUNCTION app.g( )\n RETURNS int\n LANGUAGE sql\nAS $function$x$function$", {})},
      {"create  or replace\nfunction app.g() returns int language sql as $$x$$",
       routine_def("app", "g",
                   "CREATE FUNCTION app.g()\n RETURNS int\n LANGUAGE sql\nAS $function$x$function$", {})},
      {"create function app.h(int) returns int language sql stable parallel safe as 'select ''a'''",
       routine_def("app", "h",
                   "CREATE FUNCTION app.h(int)\n RETURNS int\n LANGUAGE sql\n STABLE PARALLEL SAFE\n"
                   "AS $function$select 'a'$function$",
                   {"int"})},
  };
  // The size checks below count exactly one routine, so a model shared between rows would break
  // them from the second row on.
  for (const Case& c : cases) {
    DumpModel model;
    // The helper takes its text by value, so the row keeps its statement for the messages further
    // down.
    auto result = routine(model, c.statement);
    // A failed ASSERT leaves the whole test, which protects the lookups below from an empty map.
    // The streamed operands are evaluated on failure alone, so error() is not called on a
    // successful result.
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    // Picks the map by the same case-sensitive search that routine() uses, so that the test looks
    // where the chosen parser stores its result.
    const auto& map = c.statement.find("PROCEDURE") != std::string::npos ? model.procedures() : model.functions();
    // The other kind's map must stay empty: a function filed among the procedures would be
    // rendered as the wrong kind.
    EXPECT_TRUE(
        (c.statement.find("PROCEDURE") != std::string::npos ? model.functions() : model.procedures()).empty());
    ASSERT_EQ(map.size(), 1u) << c.statement;
    // The key holds the names with their quoting undone. `"Sales/EU"."rt Ünïcode ""quoted"""` is
    // filed under the schema `Sales/EU` and the name `rt Ünïcode "quoted"`, with the doubled
    // quotes reduced to single ones.
    EXPECT_EQ(map.begin()->first, (DumpKey{c.expected.schema, c.expected.name})) << c.statement;
    // A key maps to a list of overloads, so a single key does not yet prove a single routine. The
    // check also makes front() valid on the next line.
    ASSERT_EQ(map.begin()->second.size(), 1u) << c.statement;
    EXPECT_EQ(map.begin()->second.front(), c.expected) << c.statement;
  }
}

// The option line each attribute text gives (empty: no option line).
TEST(CreateRoutine, ReadsAttributesLaterSettingsWinning) {
  struct Case {
    std::string attributes;
    // Holds the line with its leading blank but without a newline. The loop adds the newline, and
    // an empty string stands for no line at all.
    std::string option_line;
  };
  // A later setting replaces an earlier one: `IMMUTABLE STABLE` leaves STABLE, and `IMMUTABLE
  // VOLATILE` leaves nothing, since VOLATILE is the default and defaults are not printed. A
  // keyword that ends without its value also replaces what came before, so `COST 5 COST` prints no
  // cost and `SECURITY DEFINER SECURITY` no security clause. The output order does not follow the
  // input: `ROWS 7 COST 3` becomes `COST 3 ROWS 7`. Values are copied without a check, as `COST
  // abc` shows.
  const std::vector<Case> cases = {
      {"", ""},
      {"VOLATILE CALLED ON NULL INPUT SECURITY INVOKER PARALLEL UNSAFE NOT LEAKPROOF", ""},
      {"CALLED ON NULL INPUT SECURITY DEFINER", " SECURITY DEFINER"},
      {"RETURNS NULL ON NULL INPUT", " STRICT"},
      {"STRICT CALLED ON NULL INPUT", ""},
      {"IMMUTABLE STABLE", " STABLE"},
      {"IMMUTABLE VOLATILE", ""},
      {"parallel restricted Parallel Safe", " PARALLEL SAFE"},
      {"PARALLEL SAFE PARALLEL UNSAFE", ""},
      {"LEAKPROOF NOT leakproof", ""},
      {"SECURITY DEFINER SECURITY", ""},
      {"SECURITY DEFINERS", ""},
      {"COST 5 COST", ""},
      {"ROWS 7 COST 3", " COST 3 ROWS 7"},
      {"COST 0.5 SUPPORT app.\"my support\"", " COST 0.5 SUPPORT app.\"my support\""},
      {"COST abc", " COST abc"},
      {"SUPPORT app.s LEAKPROOF SECURITY DEFINER STRICT PARALLEL SAFE IMMUTABLE WINDOW",
       " WINDOW IMMUTABLE PARALLEL SAFE STRICT SECURITY DEFINER LEAKPROOF SUPPORT app.s"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    // The attributes stand between the language name and AS, where pg_dump writes them. An empty
    // row leaves two blanks there, which the parser has to accept.
    const std::string statement =
        "CREATE FUNCTION app.f() RETURNS int LANGUAGE sql " + c.attributes + " AS $$x$$";
    auto result = routine(model, statement);
    ASSERT_TRUE(result.has_value()) << statement << ": " << result.error().one_line();
    // The newline belongs to the option line. Added without a condition, it would leave a blank
    // line between LANGUAGE and AS in the rows where nothing is printed.
    const std::string expected = "CREATE FUNCTION app.f()\n RETURNS int\n LANGUAGE sql\n" +
                                 (c.option_line.empty() ? "" : c.option_line + "\n") +
                                 "AS $function$x$function$";
    // The statement names the same function in all rows, and the fresh model makes front() its
    // sole overload. If the key were missing, at() would throw and GoogleTest would report that as
    // a failure of this test.
    EXPECT_EQ(model.functions().at({"app", "f"}).front().definition, expected) << statement;
  }
}

// A statement that cannot be rebuilt faithfully has to end in an error and leave the model as it
// was, rather than produce a definition that differs from the one read from a live server.
TEST(CreateRoutine, RefusesWhatItCannotRebuild) {
  const std::string bare = "(a pg_dump stream qualifies every reference)";
  // The options are printed in a fixed order, so an attribute the parser does not know has no
  // place in it. That is the reason this shared message tail gives for refusing.
  const std::string unknown = "; emitting it in the wrong place would silently diverge from the live path";
  struct Case {
    std::string statement;
    // Compared as a whole, so a change of wording in a parser has to be repeated here.
    std::string message;
  };
  // Some rows fail at a later point than one might expect. In `app .f()` the blank ends the name,
  // so the complaint is about a bare `app`. In `LANGUAGE AS $$x$$` the word AS is taken as the
  // language, and what is then reported is the body. `RETURNS` after LANGUAGE counts as absent,
  // because it is looked for before it. `AS $a$` holds one tag, which cannot serve as both the
  // opening and the closing one. An unknown attribute is reported in upper case: `external`
  // appears as `EXTERNAL`.
  const std::vector<Case> cases = {
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$x$$",
       "expected a schema-qualified name, got the bare `f` " + bare},
      {"CREATE FUNCTION app .f() RETURNS int LANGUAGE sql AS $$x$$",
       "expected a schema-qualified name, got the bare `app` " + bare},
      {"CREATE FUNCTION app.() RETURNS int LANGUAGE sql AS $$x$$",
       "expected a schema-qualified name, got `app.`"},
      {"CREATE FUNCTION app.f RETURNS int LANGUAGE sql AS $$x$$",
       "expected an argument list on a CREATE FUNCTION"},
      {"CREATE PROCEDURE app.p.q() LANGUAGE sql AS $$x$$", "expected an argument list on a CREATE PROCEDURE"},
      {"CREATE PROCEDURE app.p(a int LANGUAGE sql AS $$x$$", "unbalanced parentheses"},
      {"CREATE FUNCTION app.f() RETURNS int AS $$x$$", "expected LANGUAGE on a routine definition"},
      {"CREATE FUNCTION app.f() LANGUAGE sql AS $$x$$", "a function must declare RETURNS"},
      {"CREATE FUNCTION app.f() LANGUAGE sql RETURNS int AS $$x$$", "a function must declare RETURNS"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql IMMUTABLE",
       "expected `AS <body>` on a routine definition"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE plpgsql TRANSFORM int AS $$x$$",
       "expected `FOR TYPE <type>` in a TRANSFORM clause"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE plpgsql TRANSFORM FOR TYPE int, AS $$x$$",
       "expected `FOR TYPE <type>` in a TRANSFORM clause"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql external security definer AS $$x$$",
       "kelpie does not recognise the routine attribute `EXTERNAL`" + unknown},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql NOT STRICT AS $$x$$",
       "kelpie does not recognise the routine attribute `NOT`" + unknown},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql STRICT NOT AS $$x$$",
       "kelpie does not recognise the routine attribute `NOT`" + unknown},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql PARALLEL maybe AS $$x$$",
       "unknown PARALLEL mode `MAYBE`"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql PARALLEL AS $$x$$", "unknown PARALLEL mode ``"},
      // A SET word inside parentheses starts no SET clause.
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql SUPPORT app.s( SET ) AS $$x$$",
       "expected a SET clause"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql AS $a$x$b$",
       "a routine body whose opening and closing tags do not match"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql AS $body$x",
       "a routine body whose opening and closing tags do not match"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql AS $a$",
       "a routine body whose opening and closing tags do not match"},
      // A body cut at its first ";" (BEGIN ATOMIC … END read as two statements).
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql BEGIN ATOMIC\n SELECT 1",
       "expected END at the end of a BEGIN ATOMIC routine body"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE sql BEGIN ATOMIC\n SELECT 1; SELECT 'END'",
       "expected END at the end of a BEGIN ATOMIC routine body"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE AS $$x$$",
       "expected `AS <body>` on a routine definition"},
      {"CREATE FUNCTION app.f() RETURNS int LANGUAGE (sql) AS $$x$$",
       "expected a language name after LANGUAGE"},
      {"CREATE PROCEDURé app.f()", "expected the leading words `PROCEDURE`"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    // The model starts with a record under the key that many of these rows name. A parser that
    // stored something before it found the error would append to this list or change it, and an
    // empty model would not show damage to existing records.
    model.functions()[{"app", "f"}].push_back(routine_def("app", "f", "kept", {}));
    // A copy taken before the call, to compare with afterwards.
    const DumpModel before = model;
    auto result = routine(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().one_line(), c.message) << c.statement;
    // Compares the complete map, so both an extra overload and a changed `kept` record would show
    // up.
    EXPECT_EQ(model.functions(), before.functions()) << c.statement;
    EXPECT_TRUE(model.procedures().empty()) << c.statement;
  }
}

// Overloads of one name share a key and are told apart by their argument types. Their order is
// that of the statements, which keeps the output for a given dump stable.
TEST(CreateRoutine, AppendsOverloadsInStatementOrder) {
  DumpModel model;
  ASSERT_TRUE(routine(model, "CREATE FUNCTION app.rt_same(integer) RETURNS integer LANGUAGE sql AS $$1$$"));
  ASSERT_TRUE(routine(model, "CREATE FUNCTION app.rt_same() RETURNS integer LANGUAGE sql AS $$2$$"));
  ASSERT_TRUE(routine(model, "CREATE PROCEDURE app.rt_same(IN p integer) LANGUAGE sql AS $$3$$"));
  // Two functions were read but there is one key. The procedure of the same name must not appear
  // here, as it has a map of its own.
  ASSERT_EQ(model.functions().size(), 1u);
  const std::vector<RoutineDef>& functions = model.functions().at({"app", "rt_same"});
  // Ends the test before the indexing below could run past the end of the list.
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[0].arg_types, Types{"integer"});
  // A routine without arguments has an empty list of types, not a list with one empty string.
  EXPECT_EQ(functions[1].arg_types, Types{});
  ASSERT_EQ(model.procedures().at({"app", "rt_same"}).size(), 1u);
  // The mode IN and the name `p` are not part of the signature, so the list equals that of the
  // first function.
  EXPECT_EQ(model.procedures().at({"app", "rt_same"}).front().arg_types, Types{"integer"});
}

// The dump's record renders the same text as the live record of the same procedure, whose
// definition and argument types the server gave.
TEST(CreateRoutine, RendersLikeTheLiveRecord) {
  DumpModel model;
  ASSERT_TRUE(
      routine(model, "CREATE PROCEDURE app.rt_proc(IN p_z integer)\n    LANGUAGE sql\n    AS $$select 1$$"));
  // A copy, so that the owner and comment can be set below without touching the model.
  RoutineDef dumped = model.procedures().at({"app", "rt_proc"}).front();
  // Differs from the dumped definition in two ways on purpose: it has `OR REPLACE` and it ends in
  // a newline. The renderer must even out both.
  RoutineDef live = routine_def("app", "rt_proc",
                                "CREATE OR REPLACE PROCEDURE app.rt_proc(IN p_z integer)\n LANGUAGE sql\n"
                                "AS $procedure$select 1$procedure$\n",
                                {"integer"});
  // The CREATE statement carries neither owner nor comment. Both records get the same values, so
  // that any difference in the output comes from the definition or the argument types.
  dumped.owner = live.owner = "kt_e2e_owner";
  dumped.comment = live.comment = "Does nothing";
  Settings settings;
  // The two records are not equal as data, so the test compares the rendered texts, which are what
  // ends up in the files.
  EXPECT_EQ(render_routine(settings.render_options(), "procedure", dumped),
            render_routine(settings.render_options(), "procedure", live));
}

}  // namespace
}  // namespace kt
