// The texts of function, procedure and aggregate overloads, and the small pure pieces of the
// routine passes. No server needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/aggregates.h"
#include "catalog/functions.h"
#include "catalog/functions_live.h"

namespace kt {
namespace {

// Builds a granting entry: the third field, true here and false in revoke(), tells the two apart.
// An empty grantee stands for everyone, so grant("", {"execute"}) is expected to come out as "to
// public".
AclEntry grant(std::string grantee, std::vector<std::string> privileges, bool with_grant_option = false) {
  return AclEntry{std::move(grantee), std::move(privileges), true, with_grant_option};
}

// The last field is the grant option, which is fixed to false because the expected revoke
// statements have no such clause. An empty grantee is written as "from public".
AclEntry revoke(std::string grantee, std::vector<std::string> privileges) {
  return AclEntry{std::move(grantee), std::move(privileges), false, false};
}

// ---- render_routine -------------------------------------------------------------------------

const char kAddDefinition[] =
    "CREATE OR REPLACE FUNCTION app.add(a integer, b character varying)\n"
    " RETURNS integer\n"
    " LANGUAGE sql\n"
    " IMMUTABLE STRICT\n"
    "AS $function$ select a + length(b) $function$\n";

// One row of the routine table. The routine is filled by position: schema, name, the server's
// definition, argument types, owner, privileges, comment. Swapping two neighbouring strings would
// still compile, so keep this order when adding rows.
struct RoutineCase {
  const char* label;
  // The word used in the owner, privilege and comment statements. The CREATE head takes its own
  // word from the definition text, so the two must agree in a row.
  const char* kind_word;
  RoutineDef routine;
  bool no_owner;
  std::string expected;
};

// Compares whole texts, so blank lines and tabs count as much as words. The definition's trailing
// white space gives way to one semicolon, and the optional statements follow in a fixed order:
// owner, privileges, comment. A row without any of them ends right after the semicolon, with no
// newline.
TEST(RoutinesRenderRoutine, Table) {
  const RoutineCase cases[] = {
      {"head rewritten, trailing newline replaced by the semicolon, canonical signature",
       "function",
       {"app", "add", kAddDefinition, {"integer", "character varying"}, "admin", {}, std::nullopt},
       false,
       "CREATE FUNCTION app.add(a integer, b character varying)\n"
       " RETURNS integer\n"
       " LANGUAGE sql\n"
       " IMMUTABLE STRICT\n"
       "AS $function$ select a + length(b) $function$;\n"
       "alter function \"app\".\"add\" (int4, varchar) owner to \"admin\";\n"},
      {"no arguments: empty parentheses; no owner switch",
       "function",
       {"app",
        "now2",
        "CREATE OR REPLACE FUNCTION app.now2()\n RETURNS timestamp with time zone\n LANGUAGE sql\n"
        "AS $function$select now()$function$\n",
        {},
        "admin",
        {},
        "it's now"},
       true,
       "CREATE FUNCTION app.now2()\n RETURNS timestamp with time zone\n LANGUAGE sql\n"
       "AS $function$select now()$function$;\n"
       "comment on function\t\"app\".\"now2\" ()\n\tis\t\t'it''s now';\n"},
      {"the head is rewritten, upper case only, the quoted body kept; empty owner gives no owner statement",
       "function",
       {"app",
        "gen",
        "CREATE OR REPLACE FUNCTION app.gen()\n RETURNS void\n LANGUAGE plpgsql\nAS $function$\nbegin\n"
        "  execute 'CREATE OR REPLACE FUNCTION app.x() RETURNS int LANGUAGE sql AS ''select 1''';\n"
        "  execute 'create or replace function app.y() returns int language sql as ''select 2''';\n"
        "  -- CREATE OR REPLACE PROCEDURE in a comment\n"
        "end\n$function$\n",
        {},
        "",
        {},
        std::nullopt},
       false,
       "CREATE FUNCTION app.gen()\n RETURNS void\n LANGUAGE plpgsql\nAS $function$\nbegin\n"
       "  execute 'CREATE OR REPLACE FUNCTION app.x() RETURNS int LANGUAGE sql AS ''select 1''';\n"
       "  execute 'create or replace function app.y() returns int language sql as ''select 2''';\n"
       "  -- CREATE OR REPLACE PROCEDURE in a comment\n"
       "end\n$function$;"},
      {"a body in standard SQL keeps the words inside its literals and names",
       "function",
       {"app",
        "CREATE OR REPLACE FUNCTION",
        "CREATE OR REPLACE FUNCTION app.\"CREATE OR REPLACE FUNCTION\"()\n RETURNS text\n LANGUAGE sql\n"
        "RETURN 'CREATE OR REPLACE FUNCTION'::text\n",
        {},
        "",
        {},
        std::nullopt},
       false,
       "CREATE FUNCTION app.\"CREATE OR REPLACE FUNCTION\"()\n RETURNS text\n LANGUAGE sql\n"
       "RETURN 'CREATE OR REPLACE FUNCTION'::text;"},
      {"procedure keyword everywhere; privileges in list order",
       "procedure",
       {"Sales/EU",
        "Run \"it\"",
        "CREATE OR REPLACE PROCEDURE \"Sales/EU\".\"Run \"\"it\"\"\"(IN n integer)\n LANGUAGE plpgsql\n"
        " SECURITY DEFINER\n SET search_path TO 'pg_catalog'\nAS $procedure$begin null; end$procedure$\n",
        {"integer"},
        "Kt \"Owner\"",
        {revoke("", {"execute"}), grant("reader", {"execute"}, true)},
        "runs"},
       false,
       "CREATE PROCEDURE \"Sales/EU\".\"Run \"\"it\"\"\"(IN n integer)\n LANGUAGE plpgsql\n"
       " SECURITY DEFINER\n SET search_path TO 'pg_catalog'\nAS $procedure$begin null; end$procedure$;\n"
       "alter procedure \"Sales/EU\".\"Run \"\"it\"\"\" (int4) owner to \"Kt \"\"Owner\"\"\";\n"
       "\nrevoke execute on procedure \"Sales/EU\".\"Run \"\"it\"\"\" (int4) from public;\n"
       "\ngrant execute on procedure \"Sales/EU\".\"Run \"\"it\"\"\" (int4) to \"reader\" with grant "
       "option;\n"
       "\ncomment on procedure\t\"Sales/EU\".\"Run \"\"it\"\"\" (int4)\n\tis\t\t'runs';\n"},
      {"trailing Unicode white space of every kind is cut, leading kept",
       "function",
       {"app",
        "ws",
        "\nCREATE OR REPLACE FUNCTION app.ws()\nAS $$x$$ \t\n\r\n\u00a0\u3000\n",
        {"text[]", "app.t"},
        "",
        {},
        std::nullopt},
       false,
       "\nCREATE FUNCTION app.ws()\nAS $$x$$;"},
      {"only white space: just the semicolon",
       "function",
       {"app", "blank", " \n\t", {}, "", {}, std::nullopt},
       false,
       ";"},
  };
  for (const RoutineCase& c : cases) {
    Settings settings;
    // Suppresses the owner statement even when the routine has an owner: the now2 row names
    // "admin" and expects no such line. With the switch off, an empty owner has the same effect,
    // as in the gen row.
    settings.no_owner = c.no_owner;
    EXPECT_EQ(render_routine(settings.render_options(), c.kind_word, c.routine), c.expected) << c.label;
  }
}

// Signatures must name a type the same way however the server spelled it, since owner, grant and
// comment statements all refer to a routine through this text.
TEST(RoutinesRenderRoutine, SignatureUsesCanonicalTypes) {
  // An empty argument list still gives parentheses, because a routine without arguments is a
  // particular overload and not an unknown one.
  EXPECT_EQ(routine_signature("app", "f", {}), "\"app\".\"f\" ()");
  // Built-in names are shortened and the array suffix survives, so double precision[] becomes
  // float8[]. A type qualified by a schema gets quotes around both parts, so app.t becomes
  // "app"."t".
  EXPECT_EQ(routine_signature("app", "f",
                              {"integer", "character varying", "text[]", "app.t", "double precision[]"}),
            "\"app\".\"f\" (int4, varchar, text[], \"app\".\"t\", float8[])");
  // A name that arrives in quotes must not be quoted a second time: "any" stays as it is, and
  // public."My Type" gains quotes only around the schema.
  EXPECT_EQ(canonical_arg_types({"bigint", "\"any\"", "public.\"My Type\""}),
            (std::vector<std::string>{"int8", "\"any\"", "\"public\".\"My Type\""}));
  EXPECT_TRUE(canonical_arg_types({}).empty());
}

// Object ids are unsigned 32-bit numbers, but the key is signed, so ids from 2147483648 upward
// turn negative. Both sides of a lookup have to use the same conversion, or large ids would not be
// found.
TEST(RoutinesRenderRoutine, OidMapKeyIsTheLow32BitsAsTheLoadersCastThem) {
  EXPECT_EQ(oid_map_key(16384), 16384);
  // The largest id that keeps its value; the next one, 2147483648, wraps to the smallest signed
  // value.
  EXPECT_EQ(oid_map_key(2147483647), 2147483647);
  EXPECT_EQ(oid_map_key(2147483648LL), INT32_MIN);
  // All 32 bits set reads as -1 in a signed key.
  EXPECT_EQ(oid_map_key(4294967295LL), -1);
}

// The server's definition shows COST and ROWS with six significant digits; the live pass puts
// the exact stored values in their place, on the option line only.
TEST(RoutinesExactCostAndRows, ReplaceTheRoundedValuesOfTheOptionLine) {
  // Cost and rows are passed as text, not as numbers, so the exact digits reach the definition
  // without another rounding step.
  struct Case {
    const char* label;
    std::string definition;
    std::string cost, rows;
    std::string expected;
  };
  // The function returns a set because PostgreSQL accepts ROWS only for such functions. The head
  // ends at the LANGUAGE line, so each case supplies the option line that comes next, or leaves it
  // out.
  const std::string head =
      "CREATE OR REPLACE FUNCTION app.f(integer)\n RETURNS SETOF integer\n LANGUAGE sql\n";
  // The comment in the body repeats the rounded cost 12345.7 on purpose. A replacement over the
  // whole definition would change it to 12345.678 and every case that expects this body unchanged
  // would fail.
  const std::string body = "AS $function$select 1 /* COST 12345.7 */$function$\n";
  // A value whose word is absent from the option line adds nothing: "rows alone" passes a cost of
  // 100 and expects no COST, and the support function case passes 1000 rows and expects no ROWS.
  // The replaced value ends at the next word or at the line end, so SUPPORT app.s stays behind the
  // new cost.
  const Case cases[] = {
      {"both rounded", head + " STABLE COST 12345.7 ROWS 1.23457e+06\n" + body, "12345.678", "1.234567e+06",
       head + " STABLE COST 12345.678 ROWS 1.234567e+06\n" + body},
      {"exact already", head + " COST 2.5 ROWS 12\n" + body, "2.5", "12",
       head + " COST 2.5 ROWS 12\n" + body},
      {"rows alone, last on the line", head + " ROWS 0.0123457\n" + body, "100", "0.012345679",
       head + " ROWS 0.012345679\n" + body},
      {"followed by a support function", head + " COST 12345.7 SUPPORT app.s\n" + body, "12345.678", "1000",
       head + " COST 12345.678 SUPPORT app.s\n" + body},
      {"no option line: a SET clause or the body is left alone", head + " SET work_mem TO '12345.7'\n" + body,
       "12345.678", "0", head + " SET work_mem TO '12345.7'\n" + body},
      {"no option line before the body", head + body, "12345.678", "0", head + body},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exact_cost_and_rows(c.definition, c.cost, c.rows), c.expected) << c.label;
}

// ---- render_aggregate -----------------------------------------------------------------------

AggregateDef aggregate(std::string args, std::vector<std::string> arg_types) {
  // The smallest aggregate the tests use: a step function, a state type and an owner. Whatever is
  // left unset here must produce no line, so each test sets only the fields it is about.
  AggregateDef a;
  a.schema = "app";
  a.name = "agg";
  // The arguments are given twice. This text goes into the create header as it stands, while
  // arg_types feeds the signatures of the statements that follow; that is why one output shows
  // both (integer) and (int4).
  a.args = std::move(args);
  a.sfunc = "int4pl";
  a.stype = "integer";
  a.arg_types = std::move(arg_types);
  a.owner = "admin";
  return a;
}

// Stops after the state type without a comma or a newline, because what follows depends on the
// case: a closing line when there are no options, or a comma and the first option. It fits only
// app.agg with the header (integer), so rows with other names or arguments spell their head out.
const char kHead[] =
    "create aggregate\t\"app\".\"agg\"\t(integer) (\n"
    "\t\t\t\tsfunc\t\t= int4pl,\n"
    "\t\t\t\tstype\t\t= int4";

TEST(RoutinesRenderAggregate, MinimalAndEveryOptionalLine) {
  Settings settings;
  // With nothing optional set, the state type is the last entry and takes no comma; the default
  // settings still write the owner statement.
  EXPECT_EQ(
      render_aggregate(settings.render_options(), aggregate("integer", {"integer"})),
      std::string(kHead) + "\n\t\t\t);\n" + "\nalter aggregate \"app\".\"agg\" (int4) owner to \"admin\";\n");

  AggregateDef full = aggregate("integer", {"integer"});
  // A type without a shorter spelling passes through unchanged, unlike integer, which becomes
  // int4.
  full.stype = "internal";
  full.sspace = 1024;
  // Function names are written as they are stored. This one already carries its quotes, and
  // quoting it again would name a different function.
  full.finalfunc = "app.\"fin al\"";
  // A flag: the word stands alone in the list, with no equals sign or value. The moving variant
  // and hypothetical are written the same way.
  full.finalfunc_extra = true;
  full.finalfunc_modify = "shareable";
  full.combinefunc = "comb";
  full.serialfunc = "ser";
  full.deserialfunc = "deser";
  // The initial condition is text, so it is written as a quoted literal with the inner quote
  // doubled: it's becomes 'it''s'.
  full.initcond = "it's";
  full.msfunc = "mstep";
  // The moving state type goes through the same shortening as the plain one, with the array suffix
  // kept: varchar[].
  full.mstype = "character varying[]";
  full.msspace = 64;
  full.minvfunc = "minv";
  full.mfinalfunc = "mfin";
  full.mfinalfunc_extra = true;
  full.mfinalfunc_modify = "read_write";
  full.minitcond = "{}";
  full.sortop = ">(integer,integer)";
  full.hypothetical = true;
  full.parallel = "restricted";
  // An aggregate's privileges are expected as "on function", since GRANT and REVOKE have no
  // aggregate form, while the owner and comment statements say "aggregate".
  full.privileges = {revoke("", {"execute"}), grant("Kt \"Reader\"", {"execute"})};
  full.comment = "the 'full' one";
  // Fixes the order of all option lines as well as their text. Each entry but the last ends in a
  // comma, so parallel, being last, has none.
  EXPECT_EQ(render_aggregate(settings.render_options(), full),
            "create aggregate\t\"app\".\"agg\"\t(integer) (\n"
            "\t\t\t\tsfunc\t\t= int4pl,\n"
            "\t\t\t\tstype\t\t= internal,\n"
            "\t\t\t\tsspace\t\t= 1024,\n"
            "\t\t\t\tfinalfunc\t= app.\"fin al\",\n"
            "\t\t\t\tfinalfunc_extra,\n"
            "\t\t\t\tfinalfunc_modify\t= shareable,\n"
            "\t\t\t\tcombinefunc\t= comb,\n"
            "\t\t\t\tserialfunc\t= ser,\n"
            "\t\t\t\tdeserialfunc\t= deser,\n"
            "\t\t\t\tinitcond\t= 'it''s',\n"
            "\t\t\t\tmsfunc\t\t= mstep,\n"
            "\t\t\t\tmstype\t\t= varchar[],\n"
            "\t\t\t\tmsspace\t\t= 64,\n"
            "\t\t\t\tminvfunc\t= minv,\n"
            "\t\t\t\tmfinalfunc\t= mfin,\n"
            "\t\t\t\tmfinalfunc_extra,\n"
            "\t\t\t\tmfinalfunc_modify\t= read_write,\n"
            "\t\t\t\tminitcond\t= '{}',\n"
            "\t\t\t\tsortop\t\t= >,\n"
            "\t\t\t\thypothetical,\n"
            "\t\t\t\tparallel\t= restricted\n"
            "\t\t\t);\n"
            "\nalter aggregate \"app\".\"agg\" (int4) owner to \"admin\";\n"
            "\nrevoke execute on function \"app\".\"agg\" (int4) from public;\n"
            "\ngrant execute on function \"app\".\"agg\" (int4) to \"Kt \"\"Reader\"\"\";\n"
            "\ncomment on aggregate\t\"app\".\"agg\" (int4)\n\tis\t\t'the ''full'' one';\n");
}

// The sort operator is stored as the server prints its signature; the statement takes the
// operator without its argument list, qualified ones in operator(...).
TEST(RoutinesRenderAggregate, SortOperatorIsWrittenAsTheStatementTakesIt) {
  // The quoted schemas check that the operator is found after the whole name: neither the slash in
  // "Sales/EU" nor the doubled quote in "a""b" may end it early. Dots and commas inside the
  // argument list must not matter either. An operator stored without an argument list is not
  // wrapped, even when it has a schema.
  const std::pair<std::string, std::string> cases[] = {
      {">(integer,integer)", ">"},
      {"~<~(text,text)", "~<~"},
      {"app.<<<(integer,integer)", "operator(app.<<<)"},
      {"\"Sales/EU\".<(\"Sales/EU\".\"My Type\",\"Sales/EU\".\"My Type\")", "operator(\"Sales/EU\".<)"},
      {"\"a\"\"b\".<(text,text)", "operator(\"a\"\"b\".<)"},
      // Other shapes stand as stored.
      {"<", "<"},
      {"OPERATOR(pg_catalog.<)", "OPERATOR(pg_catalog.<)"},
      {"app.<", "app.<"},
      {"\"open.<(int4,int4)", "\"open.<(int4,int4)"},
  };
  for (const auto& [stored, written] : cases) {
    AggregateDef a = aggregate("integer", {"integer"});
    a.sortop = stored;
    // Default render options write the owner statement, so it belongs to every expected text here.
    // The stored form is printed on failure because the rows have no labels.
    EXPECT_EQ(render_aggregate(RenderOptions{}, a),
              std::string(kHead) + ",\n\t\t\t\tsortop\t\t= " + written + "\n\t\t\t);\n" +
                  "\nalter aggregate \"app\".\"agg\" (int4) owner to \"admin\";\n")
        << stored;
  }
}

// Most rows set no_owner, which lets the expected text end at the closing parenthesis and keeps
// the row about its option lines.
struct AggregateCase {
  const char* label;
  AggregateDef aggregate;
  bool no_owner;
  std::string expected;
};

TEST(RoutinesRenderAggregate, Table) {
  // Every moving-state field gets a value except msfunc. That function switches the whole group
  // on, so without it not one of these lines may appear and the output equals the minimal
  // statement.
  AggregateDef moving_parts_only = aggregate("integer", {"integer"});
  moving_parts_only.mstype = "integer";
  moving_parts_only.minvfunc = "int4mi";
  moving_parts_only.mfinalfunc = "fin";
  moving_parts_only.minitcond = "0";
  moving_parts_only.mfinalfunc_extra = true;

  moving_parts_only.msspace = 64;
  moving_parts_only.mfinalfunc_modify = "shareable";

  // The counterpart of the previous aggregate: once msfunc is set, its line and the moving type
  // appear, and the rest of the group stays out because it is unset.
  AggregateDef moving_type_only = aggregate("integer", {"integer"});
  moving_type_only.msfunc = "int4pl";
  moving_type_only.mstype = "integer";

  // Set to an empty string, which differs from not set: '' is a real starting value for a text
  // state, and dropping the line would leave the aggregate starting from null.
  AggregateDef empty_initcond = aggregate("integer", {"integer"});
  empty_initcond.initcond = "";

  // Without arguments the aggregate statements need (*), but GRANT addresses it as a function and
  // needs (). Mixing the two up gives a statement the server rejects.
  AggregateDef no_args = aggregate("", {});
  no_args.comment = "counts";
  no_args.privileges = {grant("", {"execute"})};

  // The star given as text instead of an empty string must lead to the same header and owner
  // statement.
  AggregateDef star = aggregate("*", {});

  // ORDER BY belongs in the create header only. The signatures list direct and ordered arguments
  // together, here (float8, int4), taken from arg_types.
  AggregateDef ordered = aggregate("double precision ORDER BY integer", {"double precision", "integer"});
  ordered.privileges = {revoke("", {"execute"})};
  ordered.comment = "ordered";

  AggregateDef quoted = aggregate("integer", {"integer"});
  quoted.schema = "a\"s";
  quoted.name = "n\"m";
  // Its row leaves no_owner off, so the missing owner statement is due to the empty name alone.
  quoted.owner = "";

  AggregateDef parallel_only = aggregate("integer", {"integer"});
  parallel_only.parallel = "safe";

  AggregateDef state_size_only = aggregate("integer", {"integer"});
  // A negative size is written with its sign, so a test for "greater than zero" would lose this
  // line.
  state_size_only.sspace = -5;

  const AggregateCase cases[] = {
      {"moving parts without msfunc write nothing", moving_parts_only, true,
       std::string(kHead) + "\n\t\t\t);\n"},
      {"msfunc with mstype only", moving_type_only, true,
       std::string(kHead) + ",\n\t\t\t\tmsfunc\t\t= int4pl,\n\t\t\t\tmstype\t\t= int4\n\t\t\t);\n"},
      {"the parallel line alone", parallel_only, true,
       std::string(kHead) + ",\n\t\t\t\tparallel\t= safe\n\t\t\t);\n"},
      {"the state size follows the state type", state_size_only, true,
       std::string(kHead) + ",\n\t\t\t\tsspace\t\t= -5\n\t\t\t);\n"},
      {"empty initial condition is still written", empty_initcond, true,
       std::string(kHead) + ",\n\t\t\t\tinitcond\t= ''\n\t\t\t);\n"},
      {"no arguments: header and owner/comment with *, grants with ()", no_args, false,
       "create aggregate\t\"app\".\"agg\"\t(*) (\n\t\t\t\tsfunc\t\t= int4pl,\n\t\t\t\tstype\t\t= "
       "int4\n\t\t\t);\n"
       "\nalter aggregate \"app\".\"agg\" (*) owner to \"admin\";\n"
       "\ngrant execute on function \"app\".\"agg\" () to public;\n"
       "\ncomment on aggregate\t\"app\".\"agg\" (*)\n\tis\t\t'counts';\n"},
      {"dump-style * kept", star, false,
       "create aggregate\t\"app\".\"agg\"\t(*) (\n\t\t\t\tsfunc\t\t= int4pl,\n\t\t\t\tstype\t\t= "
       "int4\n\t\t\t);\n"
       "\nalter aggregate \"app\".\"agg\" (*) owner to \"admin\";\n"},
      {"ordered-set: header verbatim, signatures from the argument types", ordered, false,
       "create aggregate\t\"app\".\"agg\"\t(double precision ORDER BY integer) (\n"
       "\t\t\t\tsfunc\t\t= int4pl,\n\t\t\t\tstype\t\t= int4\n\t\t\t);\n"
       "\nalter aggregate \"app\".\"agg\" (float8, int4) owner to \"admin\";\n"
       "\nrevoke execute on function \"app\".\"agg\" (float8, int4) from public;\n"
       "\ncomment on aggregate\t\"app\".\"agg\" (float8, int4)\n\tis\t\t'ordered';\n"},
      {"double quotes in names doubled; empty owner", quoted, false,
       "create aggregate\t\"a\"\"s\".\"n\"\"m\"\t(integer) (\n\t\t\t\tsfunc\t\t= int4pl,\n\t\t\t\tstype\t\t= "
       "int4\n"
       "\t\t\t);\n"},
  };
  for (const AggregateCase& c : cases) {
    Settings settings;
    settings.no_owner = c.no_owner;
    EXPECT_EQ(render_aggregate(settings.render_options(), c.aggregate), c.expected) << c.label;
  }
}

// The modify options keep only what differs from the default of the aggregate's kind.
TEST(RoutinesRenderAggregate, FinalModifyOptionDropsTheDefaultOfTheKind) {
  // An empty expected value means the option is left out, because the word is what the server
  // assumes anyway for that kind.
  struct Case {
    std::string word;
    bool ordered_set;
    std::optional<std::string> expected;
  };
  // Covers the three words for both kinds. The default is read_only for a plain aggregate and
  // read_write for an ordered-set one, so each of these is dropped in one kind and kept in the
  // other; shareable is kept in both.
  const Case cases[] = {
      {"read_only", false, std::nullopt},  {"shareable", false, "shareable"},
      {"read_write", false, "read_write"}, {"read_only", true, "read_only"},
      {"shareable", true, "shareable"},    {"read_write", true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(final_modify_option(c.word, c.ordered_set), c.expected) << c.word << " " << c.ordered_set;
}

}  // namespace
}  // namespace kt
