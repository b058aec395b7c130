// The functions, procedures and aggregates passes against the running servers: each test
// builds its routines in a database of its own (with roles of its own), runs a pass into a
// fresh directory and reads the files back, on PostgreSQL 16 and 17.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/aggregates.h"
#include "catalog/aggregates_live.h"
#include "catalog/functions.h"
#include "catalog/procedures_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "test_support.h"

namespace kt {
namespace {

// These tests compare, mostly byte for byte, the SQL that the routine passes write with text
// spelled out here. Setup SQL goes through db.exec, the inherited run helper takes an extract
// function plus an optional change to the settings, and the returned PassRun carries the progress
// line, the warnings and the files keyed by relative path. The dropped-routine test steps outside
// that path and opens its own connection, because it has to change the database while a snapshot
// is held. Another test runs the files back into the database to show that they work as SQL. The
// suite is parameterized by server, so nothing here runs without the instantiation at the end.
class RoutinesPass : public test::LivePassTest {};

// The order of the f overloads follows from comparing bytes. After the shared "{integer", the
// comma (0x2C) sorts before the closing brace (0x7D), so the two-argument overload comes ahead of
// the one-argument one. The brace also sorts after every lower-case letter, which puts the
// overload without arguments last instead of first.
TEST_P(RoutinesPass, FunctionsOverloadsShareOneFileInArgumentTypeOrder) {
  // The roles are declared before the database, so C++ destroys the database object first. Keep
  // that order: PostgreSQL refuses to drop a role while objects still belong to it or grants still
  // name it, and both kinds of dependency live inside this database.
  test::ScratchRole owner(server(), "fnowner");
  test::ScratchRole reader(server(), "fnreader");
  test::ScratchDatabase db(server(), "kt_functions");
  // The same map is applied to the setup SQL and to the expected text, so both carry whatever
  // names the roles report at run time.
  const test::Substitutions roles = {{"ROLE1", owner.name()}, {"ROLE2", reader.name()}};
  // Much of this setup exists to be left out of the result. The range type brings its own
  // constructor functions, citext adds its functions to app, and same() exists both as a function
  // and as a procedure. The revoke on f(text) matters because PostgreSQL lets public execute a new
  // function by default, so only taking that right away makes a revoke statement appear in the
  // file. The phrase inside the body of secure checks that the head of the statement is rewritten
  // and nothing else.
  db.exec(test::substitute(
      "create schema app;"
      "create schema \"Sales/EU\";"
      "create schema skipme;"
      "create function app.f(a integer, b text) returns text language sql as 'select b || a';"
      "create function app.f(integer) returns integer language sql as 'select $1';"
      "create function app.f(text) returns text language sql as 'select $1';"
      "create function app.f() returns integer language sql as 'select 0';"
      "comment on function app.f(integer) is 'one''s';"
      "alter function app.f(text) owner to ROLE1;"
      "revoke execute on function app.f(text) from public;"
      "grant execute on function app.f(text) to ROLE2 with grant option;"
      "create function app.secure(n integer default 1, variadic rest text[] default '{}')"
      "  returns setof text language plpgsql stable strict security definer leakproof parallel safe"
      "  cost 5 rows 20 set search_path = pg_catalog, pg_temp set work_mem = '64kB'"
      "  as $body$\nbegin\n  -- CREATE OR REPLACE FUNCTION in the body\n\n"
      "  return query select r || n::text from unnest(rest) r;\nend\n$body$;"
      "create function app.tab(lim integer) returns table (id integer, label text) language sql immutable"
      "  begin atomic select g, g::text from generate_series(1, lim) g; end;"
      "create function app.\"a/b\"() returns void language plpgsql as 'begin end';"
      "create function \"Sales/EU\".\"Ünï \"\"q\"\"\"(x double precision) returns double precision"
      "  language sql strict as 'select x';"
      "create function app.same() returns integer language sql as 'select 1';"
      "create procedure app.same(x integer) language sql as 'select 1';"
      "create type app.floatrange as range (subtype = float8);"
      "create aggregate app.agg(integer) (sfunc = int4pl, stype = integer);"
      "create function skipme.hidden() returns integer language sql as 'select 1';"
      "comment on function skipme.hidden() is 'hidden';"
      "create extension citext schema app;",
      roles));

  // Paths have the form schema/functions/name.sql. A slash inside a name is written as %2F, so
  // that it cannot add a directory level: schema Sales/EU becomes Sales%2FEU and function a/b
  // becomes a%2Fb.sql. Spaces, double quotes and non-ASCII letters stay as they are.
  test::PassRun run = this->run(extract_functions, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting functions...\n");
  // Leaving a routine out because of its kind, its schema or its extension is silent. A warning
  // here would mean that the pass tried to fetch a definition and got none.
  EXPECT_EQ(run.warnings, "");
  // No range or multirange constructors, no extension members, no aggregate, no procedure,
  // nothing of the excluded schema.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"Sales%2FEU/functions/Ünï \"q\".sql", "app/functions/a%2Fb.sql",
                                      "app/functions/f.sql", "app/functions/same.sql",
                                      "app/functions/secure.sql", "app/functions/tab.sql"}));

  // Overloads by the bytes of their argument type arrays: {integer,text} < {integer} < {text} < {}.
  EXPECT_EQ(run.files["app/functions/f.sql"],
            test::substitute("CREATE FUNCTION app.f(a integer, b text)\n"
                             " RETURNS text\n"
                             " LANGUAGE sql\n"
                             "AS $function$select b || a$function$;\n"
                             "\n"
                             "alter function \"app\".\"f\" (int4, text) owner to \"postgres\";\n"
                             "\n"
                             "CREATE FUNCTION app.f(integer)\n"
                             " RETURNS integer\n"
                             " LANGUAGE sql\n"
                             "AS $function$select $1$function$;\n"
                             "\n"
                             "alter function \"app\".\"f\" (int4) owner to \"postgres\";\n"
                             "\n"
                             "comment on function\t\"app\".\"f\" (int4)\n"
                             "\tis\t\t'one''s';\n"
                             "\n"
                             "CREATE FUNCTION app.f(text)\n"
                             " RETURNS text\n"
                             " LANGUAGE sql\n"
                             "AS $function$select $1$function$;\n"
                             "\n"
                             "alter function \"app\".\"f\" (text) owner to \"ROLE1\";\n"
                             "\n"
                             "revoke all on function \"app\".\"f\" (text) from public;\n"
                             "\n"
                             "grant all on function \"app\".\"f\" (text) to \"ROLE2\" with grant option;\n"
                             "\n"
                             "CREATE FUNCTION app.f()\n"
                             " RETURNS integer\n"
                             " LANGUAGE sql\n"
                             "AS $function$select 0$function$;\n"
                             "\n"
                             "alter function \"app\".\"f\" () owner to \"postgres\";\n",
                             roles));

  // Every option of the server's definition is kept, the body (blank line included) as written,
  // its upper-case CREATE OR REPLACE FUNCTION too: only the statement's head is rewritten.
  EXPECT_EQ(run.files["app/functions/secure.sql"],
            "CREATE FUNCTION app.secure(n integer DEFAULT 1, VARIADIC rest text[] DEFAULT '{}'::text[])\n"
            " RETURNS SETOF text\n"
            " LANGUAGE plpgsql\n"
            " STABLE PARALLEL SAFE STRICT SECURITY DEFINER LEAKPROOF COST 5 ROWS 20\n"
            " SET search_path TO 'pg_catalog', 'pg_temp'\n"
            " SET work_mem TO '64kB'\n"
            "AS $function$\n"
            "begin\n"
            "  -- CREATE OR REPLACE FUNCTION in the body\n"
            "\n"
            "  return query select r || n::text from unnest(rest) r;\n"
            "end\n"
            "$function$;\n"
            "\n"
            "alter function \"app\".\"secure\" (int4, text[]) owner to \"postgres\";\n");

  // PostgreSQL stores a begin atomic body in parsed form and prints it back in its own wording, so
  // the source text of the query is not there to compare. The checks cover the head, the BEGIN
  // ATOMIC marker and the tail.
  const std::string tab = run.files["app/functions/tab.sql"];
  EXPECT_TRUE(
      tab.starts_with("CREATE FUNCTION app.tab(lim integer)\n RETURNS TABLE(id integer, label text)\n"))
      << tab;
  EXPECT_NE(tab.find("BEGIN ATOMIC"), std::string::npos) << tab;
  // The signature in the owner statement holds only the input argument lim. The columns id and
  // label of the returned table belong to the result, so they do not help to identify the
  // function.
  EXPECT_TRUE(tab.ends_with("END;\n\nalter function \"app\".\"tab\" (int4) owner to \"postgres\";\n")) << tab;

  // The %2F escape applies to the path only. Inside the file the function keeps its real name, in
  // double quotes because of the slash.
  EXPECT_EQ(
      run.files["app/functions/a%2Fb.sql"],
      "CREATE FUNCTION app.\"a/b\"()\n RETURNS void\n LANGUAGE plpgsql\nAS $function$begin end$function$;\n"
      "\nalter function \"app\".\"a/b\" () owner to \"postgres\";\n");
  // The signature writes the name with its inner double quotes doubled.
  EXPECT_EQ(run.files["Sales%2FEU/functions/Ünï \"q\".sql"],
            "CREATE FUNCTION \"Sales/EU\".\"Ünï \"\"q\"\"\"(x double precision)\n RETURNS double precision\n"
            " LANGUAGE sql\n STRICT\nAS $function$select x$function$;\n"
            "\nalter function \"Sales/EU\".\"Ünï \"\"q\"\"\" (float8) owner to \"postgres\";\n");

  // Without owners and privileges only the definitions and the comments are left.
  test::PassRun bare = this->run(extract_functions, db, [](Settings& s) {
    // Including just app shuts out both Sales/EU and skipme, so this run needs no exclude list.
    s.include_schemas = {"app"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  EXPECT_EQ(
      test::keys(bare.files),
      (std::vector<std::string>{"app/functions/a%2Fb.sql", "app/functions/f.sql", "app/functions/same.sql",
                                "app/functions/secure.sql", "app/functions/tab.sql"}));
  // Two definitions in a row are separated by a line break alone, while a comment statement has a
  // blank line on both sides. So f(a integer, b text) runs straight into f(integer), whose comment
  // then stands apart from f(text). The revoke and grant on f(text) are gone together with its
  // owner.
  EXPECT_EQ(
      bare.files["app/functions/f.sql"],
      "CREATE FUNCTION app.f(a integer, b text)\n RETURNS text\n LANGUAGE sql\n"
      "AS $function$select b || a$function$;\n"
      "CREATE FUNCTION app.f(integer)\n RETURNS integer\n LANGUAGE sql\nAS $function$select $1$function$;\n"
      "\n"
      "comment on function\t\"app\".\"f\" (int4)\n\tis\t\t'one''s';\n"
      "\n"
      "CREATE FUNCTION app.f(text)\n RETURNS text\n LANGUAGE sql\nAS $function$select $1$function$;\n"
      "CREATE FUNCTION app.f()\n RETURNS integer\n LANGUAGE sql\nAS $function$select 0$function$;\n");
}

// The integer overload of p is created first and expected second, so creation order cannot produce
// the right result by chance. The function app.p() shares the name and must not leak into p.sql,
// and bump covers argument modes and a default value.
TEST_P(RoutinesPass, ProceduresOverloadsInIdentityArgumentOrder) {
  test::ScratchRole reader(server(), "procreader");
  test::ScratchDatabase db(server(), "kt_procedures");
  const test::Substitutions roles = {{"ROLE1", reader.name()}};
  // Bodies given between $$ marks come back between $procedure$ tags, because pg_get_functiondef
  // chooses its own quoting. It also writes the IN mode that the setup leaves out, which is why
  // the sort keys below are the argument texts without it.
  db.exec(
      test::substitute("create schema app;"
                       "create schema skipme;"
                       "create procedure app.p(z integer) language sql as 'select 1';"
                       "create procedure app.p(a text) language plpgsql security definer set work_mem = '1MB'"
                       "  as $$begin null; end$$;"
                       "comment on procedure app.p(text) is 'text one';"
                       "revoke execute on procedure app.p(integer) from public;"
                       "grant execute on procedure app.p(integer) to ROLE1;"
                       "create procedure app.bump(inout x integer, y bigint default 1) language plpgsql"
                       "  as $$begin x := x + y; end$$;"
                       "create function app.p() returns integer language sql as 'select 1';"
                       "create procedure skipme.hidden() language sql as 'select 1';",
                       roles));

  test::PassRun run = this->run(extract_procedures, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting procedures...\n");
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/procedures/bump.sql", "app/procedures/p.sql"}));
  // "a text" sorts before "z integer", although integer sorts before text.
  EXPECT_EQ(run.files["app/procedures/p.sql"],
            test::substitute("CREATE PROCEDURE app.p(IN a text)\n"
                             " LANGUAGE plpgsql\n"
                             " SECURITY DEFINER\n"
                             " SET work_mem TO '1MB'\n"
                             "AS $procedure$begin null; end$procedure$;\n"
                             "\n"
                             "alter procedure \"app\".\"p\" (text) owner to \"postgres\";\n"
                             "\n"
                             "comment on procedure\t\"app\".\"p\" (text)\n"
                             "\tis\t\t'text one';\n"
                             "\n"
                             "CREATE PROCEDURE app.p(IN z integer)\n"
                             " LANGUAGE sql\n"
                             "AS $procedure$select 1$procedure$;\n"
                             "\n"
                             "alter procedure \"app\".\"p\" (int4) owner to \"postgres\";\n"
                             "\n"
                             "revoke all on procedure \"app\".\"p\" (int4) from public;\n"
                             "\n"
                             "grant all on procedure \"app\".\"p\" (int4) to \"ROLE1\";\n",
                             roles));
  // Mode and default belong to the definition alone. The signature in the owner statement is
  // reduced to types, and the INOUT argument counts there because the caller passes it: x and y
  // become (int4, int8).
  EXPECT_EQ(run.files["app/procedures/bump.sql"],
            "CREATE PROCEDURE app.bump(INOUT x integer, IN y bigint DEFAULT 1)\n"
            " LANGUAGE plpgsql\n"
            "AS $procedure$begin x := x + y; end$procedure$;\n"
            "\n"
            "alter procedure \"app\".\"bump\" (int4, int8) owner to \"postgres\";\n");

  // Only privileges are switched off here and no_owner is left alone, which shows that the two
  // settings work independently.
  test::PassRun bare = this->run(extract_procedures, db, [](Settings& s) {
    s.exclude_schemas = {"skipme"};
    s.no_privileges = true;
  });
  // The full run above has both a revoke and a grant in this same file, so finding neither here is
  // the effect of the setting and not of the data.
  EXPECT_EQ(bare.files["app/procedures/p.sql"].find("revoke "), std::string::npos);
  EXPECT_EQ(bare.files["app/procedures/p.sql"].find("grant "), std::string::npos);
  // This also guards the two searches above it: they would succeed on an empty text as well,
  // whereas this one needs real content.
  EXPECT_NE(bare.files["app/procedures/p.sql"].find("alter procedure"), std::string::npos);
}

// A routine dropped after the snapshot began is still listed by the catalog query, but the
// server no longer has its definition: its overload is skipped with a warning, and a name left
// without overloads gets no file.
TEST_P(RoutinesPass, RoutineGoneSinceTheSnapshotIsSkippedWithAWarning) {
  test::ScratchDatabase db(server(), "kt_fn_gone");
  // g loses one of its two overloads and h loses both, which separates a shortened file from a
  // file that is not written at all.
  db.exec(
      "create schema app;"
      "create function app.g(integer) returns integer language sql as 'select 1';"
      "create function app.g(text) returns integer language sql as 'select 2';"
      "create function app.h() returns integer language sql as 'select 3';"
      "create function app.h(integer) returns integer language sql as 'select 4';"
      "create schema skipme;"
      "create function skipme.gone() returns integer language sql as 'select 5';");
  // The oids have to be read before the drops. The warnings quote them, and the cast to
  // regprocedure raises an error once the function no longer exists.
  const std::string g_oid = *db.exec("select 'app.g(integer)'::regprocedure::oid")[0][0];
  const std::string h0_oid = *db.exec("select 'app.h()'::regprocedure::oid")[0][0];
  const std::string h1_oid = *db.exec("select 'app.h(integer)'::regprocedure::oid")[0][0];

  // The steps that run performs in one call are spelled out here, since the drops must happen
  // after the transaction has its snapshot and before the pass starts.
  test::TempDir out;
  // The excluded schema's routine is never looked up, so it gives no warning.
  std::shared_ptr<Settings> settings =
      pass_settings(db, out.path(), [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  auto client = connect(*settings);
  // These checks are ASSERTs because the code below dereferences the client and depends on the
  // open transaction, so going on after a failure would make no sense.
  ASSERT_TRUE(client) << client.error().one_line();
  // At repeatable read, every statement in the transaction sees the snapshot taken for the first
  // one. At read committed, the catalog query of the pass would take a fresh snapshot, miss the
  // dropped functions and give no warnings.
  ASSERT_TRUE((*client)->batch_execute("begin isolation level repeatable read read only"));
  // BEGIN alone takes no snapshot; the first query does. Without this select, the snapshot would
  // be taken inside the pass, after the drops, and the case under test would not arise.
  ASSERT_TRUE((*client)->query("select 1"));
  // The drops run in a session other than the client's, which is read only, and are committed
  // while the snapshot is still open. The catalog rows stay visible to the client, but
  // pg_get_functiondef looks at the current state and returns NULL.
  db.exec(
      "drop function app.g(integer); drop function app.h(); drop function app.h(integer);"
      "drop function skipme.gone();");

  // The pass runs on the connection prepared above, because a new one would see the catalog
  // without the dropped functions.
  test::PassRun run = test::run_pass(extract_functions, **client, *settings);
  // A missing definition counts as a warning and not as a failure, so the pass must still end
  // well.
  ASSERT_TRUE(run.ok) << run.error;
  // h(integer) comes first: "{integer}" sorts before "{}".
  EXPECT_EQ(run.warnings,
            "warning: pg_get_functiondef returned NULL for \"app\".\"g\" (oid " + g_oid + "); skipping\n" +
                "warning: pg_get_functiondef returned NULL for \"app\".\"h\" (oid " + h1_oid +
                "); skipping\n" + "warning: pg_get_functiondef returned NULL for \"app\".\"h\" (oid " +
                h0_oid + "); skipping\n");
  EXPECT_EQ(test::keys(run.files), (std::vector<std::string>{"app/functions/g.sql"}));
  EXPECT_EQ(run.files["app/functions/g.sql"],
            "CREATE FUNCTION app.g(text)\n RETURNS integer\n LANGUAGE sql\nAS $function$select 2$function$;\n"
            "\nalter function \"app\".\"g\" (text) owner to \"postgres\";\n");
}

// Whether a modify option is written depends on the kind of aggregate. For a plain aggregate the
// default is read_only, so opts(text) shows no finalfunc_modify. For an ordered-set aggregate the
// default is read_write, so the same read_only is written for the float8 version of opts. The
// mfinalfunc_modify of opts(text) is left out because that aggregate has no mfinalfunc, and
// parallel = unsafe is left out as the default.
TEST_P(RoutinesPass, AggregatesWithEveryOptionalPart) {
  test::ScratchRole owner(server(), "aggowner");
  test::ScratchRole reader(server(), "aggreader");
  test::ScratchDatabase db(server(), "kt_aggregates");
  const test::Substitutions roles = {{"ROLE1", owner.name()}, {"ROLE2", reader.name()}};
  // PostgreSQL grants rights on an aggregate through the ON FUNCTION form, so the setup uses it,
  // and the expected file does too. Owner and comment have an ON AGGREGATE or ALTER AGGREGATE form
  // of their own. The space in "step fn" forces quotes around the transition function's name. The
  // text overload of agg is created before the integer one but expected after it.
  db.exec(test::substitute(
      "create schema app;"
      "create schema skipme;"
      "create function app.\"step fn\"(state bigint, v integer) returns bigint language sql immutable"
      "  as 'select state + v';"
      "create aggregate app.agg(text) (sfunc = textcat, stype = text, initcond = 'it''s:');"
      "create aggregate app.agg(integer) (sfunc = app.\"step fn\", stype = bigint, initcond = '0', sortop = "
      ">);"
      "comment on aggregate app.agg(integer) is 'sums ints';"
      "alter aggregate app.agg(integer) owner to ROLE1;"
      "revoke execute on function app.agg(integer) from public;"
      "grant execute on function app.agg(integer) to ROLE2;"
      "create aggregate app.avgish(numeric) (sfunc = numeric_avg_accum, stype = internal,"
      "  finalfunc = numeric_avg, combinefunc = numeric_avg_combine, serialfunc = numeric_avg_serialize,"
      "  deserialfunc = numeric_avg_deserialize, msfunc = numeric_avg_accum, minvfunc = numeric_accum_inv,"
      "  mstype = internal, mfinalfunc = numeric_avg);"
      "create aggregate app.msum(integer) (sfunc = int4pl, stype = integer, msfunc = int4pl,"
      "  minvfunc = int4mi, mstype = integer, minitcond = '0');"
      "create aggregate app.cnt(*) (sfunc = int8inc, stype = bigint, initcond = '0');"
      "comment on aggregate app.cnt(*) is 'counts';"
      "create aggregate app.pct(float8 order by float8) (sfunc = ordered_set_transition, stype = internal,"
      "  finalfunc = percentile_disc_final, finalfunc_extra);"
      "create aggregate app.hyp(variadic \"any\" order by variadic \"any\") (sfunc = "
      "ordered_set_transition_multi,"
      "  stype = internal, finalfunc = rank_final, finalfunc_extra, hypothetical);"
      "create aggregate skipme.hidden(integer) (sfunc = int4pl, stype = integer);"
      // Parallel safety, state sizes and modify options; a modify option that is the kind's
      // default, or that has no final function, is not written.
      "create aggregate app.opts(integer) (sfunc = int4pl, stype = integer, sspace = 16,"
      "  finalfunc = int4abs, finalfunc_modify = read_write, msfunc = int4pl, minvfunc = int4mi,"
      "  mstype = integer, msspace = 8, mfinalfunc = int4abs, mfinalfunc_modify = shareable,"
      "  parallel = safe);"
      "create aggregate app.opts(text) (sfunc = textcat, stype = text, finalfunc = upper,"
      "  finalfunc_modify = read_only, msfunc = textcat, minvfunc = textcat, mstype = text,"
      "  mfinalfunc_modify = read_write, parallel = restricted);"
      "create aggregate app.opts(float8 order by float8) (sfunc = ordered_set_transition,"
      "  stype = internal, finalfunc = percentile_disc_final, finalfunc_extra,"
      "  finalfunc_modify = read_only, parallel = unsafe);"
      "create extension citext schema app;",
      roles));

  // In the expected text, upper appears as pg_catalog.upper while names such as textcat stand
  // alone. PostgreSQL has several functions called upper, for text and for ranges, and its regproc
  // output adds the schema when the bare name is ambiguous.
  test::PassRun run = this->run(extract_aggregates, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting aggregates...\n");
  // citext's own min and max aggregates are extension members.
  EXPECT_EQ(
      test::keys(run.files),
      (std::vector<std::string>{"app/aggregates/agg.sql", "app/aggregates/avgish.sql",
                                "app/aggregates/cnt.sql", "app/aggregates/hyp.sql", "app/aggregates/msum.sql",
                                "app/aggregates/opts.sql", "app/aggregates/pct.sql"}));

  // The create statement shows the arguments in full, with ORDER BY, while the later statements
  // use a flat list of types. For pct, one direct and one ordered argument give (float8, float8).
  // For hyp, PostgreSQL merges the two matching variadic "any" arguments into one, so the list is
  // just ("any"). An aggregate without arguments is written as (*) in every statement, as for cnt.
  // Optional parts appear only when they are set, and the last one takes no comma.
  const std::map<std::string, std::string> expected = {
      {"agg", test::substitute("create aggregate\t\"app\".\"agg\"\t(integer) (\n"
                               "\t\t\t\tsfunc\t\t= app.\"step fn\",\n"
                               "\t\t\t\tstype\t\t= int8,\n"
                               "\t\t\t\tinitcond\t= '0',\n"
                               "\t\t\t\tsortop\t\t= >\n"
                               "\t\t\t);\n"
                               "\n"
                               "alter aggregate \"app\".\"agg\" (int4) owner to \"ROLE1\";\n"
                               "\n"
                               "revoke all on function \"app\".\"agg\" (int4) from public;\n"
                               "\n"
                               "grant all on function \"app\".\"agg\" (int4) to \"ROLE2\";\n"
                               "\n"
                               "comment on aggregate\t\"app\".\"agg\" (int4)\n"
                               "\tis\t\t'sums ints';\n"
                               "\n"
                               "create aggregate\t\"app\".\"agg\"\t(text) (\n"
                               "\t\t\t\tsfunc\t\t= textcat,\n"
                               "\t\t\t\tstype\t\t= text,\n"
                               "\t\t\t\tinitcond\t= 'it''s:'\n"
                               "\t\t\t);\n"
                               "\n"
                               "alter aggregate \"app\".\"agg\" (text) owner to \"postgres\";\n",
                               roles)},
      {"avgish",
       "create aggregate\t\"app\".\"avgish\"\t(numeric) (\n"
       "\t\t\t\tsfunc\t\t= numeric_avg_accum,\n"
       "\t\t\t\tstype\t\t= internal,\n"
       "\t\t\t\tfinalfunc\t= numeric_avg,\n"
       "\t\t\t\tcombinefunc\t= numeric_avg_combine,\n"
       "\t\t\t\tserialfunc\t= numeric_avg_serialize,\n"
       "\t\t\t\tdeserialfunc\t= numeric_avg_deserialize,\n"
       "\t\t\t\tmsfunc\t\t= numeric_avg_accum,\n"
       "\t\t\t\tmstype\t\t= internal,\n"
       "\t\t\t\tminvfunc\t= numeric_accum_inv,\n"
       "\t\t\t\tmfinalfunc\t= numeric_avg\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"avgish\" (numeric) owner to \"postgres\";\n"},
      {"msum",
       "create aggregate\t\"app\".\"msum\"\t(integer) (\n"
       "\t\t\t\tsfunc\t\t= int4pl,\n"
       "\t\t\t\tstype\t\t= int4,\n"
       "\t\t\t\tmsfunc\t\t= int4pl,\n"
       "\t\t\t\tmstype\t\t= int4,\n"
       "\t\t\t\tminvfunc\t= int4mi,\n"
       "\t\t\t\tminitcond\t= '0'\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"msum\" (int4) owner to \"postgres\";\n"},
      {"cnt",
       "create aggregate\t\"app\".\"cnt\"\t(*) (\n"
       "\t\t\t\tsfunc\t\t= int8inc,\n"
       "\t\t\t\tstype\t\t= int8,\n"
       "\t\t\t\tinitcond\t= '0'\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"cnt\" (*) owner to \"postgres\";\n"
       "\n"
       "comment on aggregate\t\"app\".\"cnt\" (*)\n"
       "\tis\t\t'counts';\n"},
      {"pct",
       "create aggregate\t\"app\".\"pct\"\t(double precision ORDER BY double precision) (\n"
       "\t\t\t\tsfunc\t\t= ordered_set_transition,\n"
       "\t\t\t\tstype\t\t= internal,\n"
       "\t\t\t\tfinalfunc\t= percentile_disc_final,\n"
       "\t\t\t\tfinalfunc_extra\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"pct\" (float8, float8) owner to \"postgres\";\n"},
      {"hyp",
       "create aggregate\t\"app\".\"hyp\"\t(VARIADIC \"any\" ORDER BY VARIADIC \"any\") (\n"
       "\t\t\t\tsfunc\t\t= ordered_set_transition_multi,\n"
       "\t\t\t\tstype\t\t= internal,\n"
       "\t\t\t\tfinalfunc\t= rank_final,\n"
       "\t\t\t\tfinalfunc_extra,\n"
       "\t\t\t\thypothetical\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"hyp\" (\"any\") owner to \"postgres\";\n"},
      {"opts",
       "create aggregate\t\"app\".\"opts\"\t(double precision ORDER BY double precision) (\n"
       "\t\t\t\tsfunc\t\t= ordered_set_transition,\n"
       "\t\t\t\tstype\t\t= internal,\n"
       "\t\t\t\tfinalfunc\t= percentile_disc_final,\n"
       "\t\t\t\tfinalfunc_extra,\n"
       "\t\t\t\tfinalfunc_modify\t= read_only\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"opts\" (float8, float8) owner to \"postgres\";\n"
       "\n"
       "create aggregate\t\"app\".\"opts\"\t(integer) (\n"
       "\t\t\t\tsfunc\t\t= int4pl,\n"
       "\t\t\t\tstype\t\t= int4,\n"
       "\t\t\t\tsspace\t\t= 16,\n"
       "\t\t\t\tfinalfunc\t= int4abs,\n"
       "\t\t\t\tfinalfunc_modify\t= read_write,\n"
       "\t\t\t\tmsfunc\t\t= int4pl,\n"
       "\t\t\t\tmstype\t\t= int4,\n"
       "\t\t\t\tmsspace\t\t= 8,\n"
       "\t\t\t\tminvfunc\t= int4mi,\n"
       "\t\t\t\tmfinalfunc\t= int4abs,\n"
       "\t\t\t\tmfinalfunc_modify\t= shareable,\n"
       "\t\t\t\tparallel\t= safe\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"opts\" (int4) owner to \"postgres\";\n"
       "\n"
       "create aggregate\t\"app\".\"opts\"\t(text) (\n"
       "\t\t\t\tsfunc\t\t= textcat,\n"
       "\t\t\t\tstype\t\t= text,\n"
       "\t\t\t\tfinalfunc\t= pg_catalog.upper,\n"
       "\t\t\t\tmsfunc\t\t= textcat,\n"
       "\t\t\t\tmstype\t\t= text,\n"
       "\t\t\t\tminvfunc\t= textcat,\n"
       "\t\t\t\tparallel\t= restricted\n"
       "\t\t\t);\n"
       "\n"
       "alter aggregate \"app\".\"opts\" (text) owner to \"postgres\";\n"},
  };
  // The name is added to the failure message because all entries share this one check.
  for (const auto& [name, text] : expected)
    EXPECT_EQ(run.files["app/aggregates/" + name + ".sql"], text) << name;

  // With owner and privileges both off, a comment must still follow its aggregate after a single
  // blank line; cnt shows this. The agg file has a revoke and a grant in the full run, so it
  // serves for the check that they are gone.
  test::PassRun bare = this->run(extract_aggregates, db, [](Settings& s) {
    s.exclude_schemas = {"skipme"};
    s.no_privileges = true;
    s.no_owner = true;
  });
  EXPECT_EQ(bare.files["app/aggregates/cnt.sql"],
            "create aggregate\t\"app\".\"cnt\"\t(*) (\n"
            "\t\t\t\tsfunc\t\t= int8inc,\n"
            "\t\t\t\tstype\t\t= int8,\n"
            "\t\t\t\tinitcond\t= '0'\n"
            "\t\t\t);\n"
            "\n"
            "comment on aggregate\t\"app\".\"cnt\" (*)\n"
            "\tis\t\t'counts';\n");
  EXPECT_EQ(bare.files["app/aggregates/agg.sql"].find("revoke "), std::string::npos);
  EXPECT_EQ(bare.files["app/aggregates/agg.sql"].find("grant "), std::string::npos);
}

// An aggregate file, run as SQL after its aggregates were dropped, makes them again as they
// were: the pass then writes the same file. Sort operators in pg_catalog and in a user schema,
// initial conditions with a quote, the moving group, an aggregate without arguments,
// ordered-set and hypothetical-set aggregates whose final functions take the extra arguments,
// parallel safety, state sizes and the final functions' modify options.
TEST_P(RoutinesPass, AggregateFilesRecreateTheirAggregates) {
  test::ScratchRole reader(server(), "aggreplay");
  test::ScratchDatabase db(server(), "kt_agg_replay");
  const test::Substitutions roles = {{"ROLE1", reader.name()}};
  // The order matters: the operator needs its function, and app.low needs the operator. The quote
  // and the semicolon inside the comment on low show whether string literals survive being written
  // to a file and run again.
  db.exec(test::substitute(
      "create schema app;"
      "create schema \"Sales/EU\";"
      "create function \"Sales/EU\".\"before\"(integer, integer) returns boolean language sql immutable"
      "  as 'select $1 < $2';"
      "create operator \"Sales/EU\".<<< (function = \"Sales/EU\".\"before\", leftarg = integer,"
      "  rightarg = integer);"
      "create aggregate app.top(integer) (sfunc = int4larger, stype = integer, sortop = >);"
      "create aggregate app.top(text) (sfunc = text_larger, stype = text, initcond = 'it''s', sortop = >);"
      "create aggregate app.low(integer) (sfunc = int4smaller, stype = integer,"
      "  sortop = operator(\"Sales/EU\".<<<));"
      "comment on aggregate app.low(integer) is 'lowest; it''s ordered';"
      "revoke execute on function app.low(integer) from public;"
      "grant execute on function app.low(integer) to ROLE1;"
      "create aggregate app.msum(integer) (sfunc = int4pl, stype = integer, msfunc = int4pl,"
      "  minvfunc = int4mi, mstype = integer, minitcond = '0');"
      "create aggregate app.cnt(*) (sfunc = int8inc, stype = bigint, initcond = '0');"
      "create aggregate app.pct(float8 order by float8) (sfunc = ordered_set_transition, stype = internal,"
      "  finalfunc = percentile_disc_final, finalfunc_extra);"
      "create aggregate app.hyp(variadic \"any\" order by variadic \"any\") (sfunc = "
      "ordered_set_transition_multi, stype = internal, finalfunc = rank_final, finalfunc_extra,"
      "  hypothetical, finalfunc_modify = shareable, parallel = safe);"
      "create aggregate app.opts(integer) (sfunc = int4pl, stype = integer, sspace = 16,"
      "  finalfunc = int4abs, finalfunc_modify = read_write, msfunc = int4pl, minvfunc = int4mi,"
      "  mstype = integer, msspace = 8, mfinalfunc = int4abs, mfinalfunc_modify = shareable,"
      "  parallel = restricted);",
      roles));

  // No settings are changed, so owners, privileges and comments are part of the files that get
  // replayed.
  test::PassRun first = this->run(extract_aggregates, db);
  // This has to hold before the round trip means anything, since two runs that both found nothing
  // would also compare equal.
  ASSERT_EQ(
      test::keys(first.files),
      (std::vector<std::string>{"app/aggregates/cnt.sql", "app/aggregates/hyp.sql", "app/aggregates/low.sql",
                                "app/aggregates/msum.sql", "app/aggregates/opts.sql",
                                "app/aggregates/pct.sql", "app/aggregates/top.sql"}));
  // Comparing the two runs cannot reveal an option that the pass drops both times: it would be
  // missing from the first file, then from the recreated aggregate, then from the second file.
  // This check and the next one look for two such parts directly.
  EXPECT_NE(first.files["app/aggregates/opts.sql"].find("\tmfinalfunc_modify\t= shareable,\n"),
            std::string::npos)
      << first.files["app/aggregates/opts.sql"];
  // An operator outside pg_catalog needs its schema, and SQL accepts a qualified operator only
  // inside operator(...). The sort operators of top are in pg_catalog and can be written bare.
  EXPECT_NE(first.files["app/aggregates/low.sql"].find("\tsortop\t\t= operator(\"Sales/EU\".<<<)\n"),
            std::string::npos)
      << first.files["app/aggregates/low.sql"];

  // The files say create aggregate without "or replace", so the old aggregates must go first. The
  // schemas, the function "before", the operator and the role stay, because the aggregate files
  // refer to them but do not create them.
  db.exec(
      "drop aggregate app.top(integer); drop aggregate app.top(text); drop aggregate app.low(integer);"
      "drop aggregate app.msum(integer); drop aggregate app.cnt(*);"
      "drop aggregate app.pct(float8 order by float8);"
      "drop aggregate app.hyp(variadic \"any\" order by variadic \"any\");"
      "drop aggregate app.opts(integer);");
  // No aggregate here is built on another one, so the files can run in any order.
  test::exec_files(db, first.files);

  test::PassRun again = this->run(extract_aggregates, db);
  // The comparison covers paths as well as contents, so a file that is lost, added or renamed
  // fails the test too.
  EXPECT_EQ(again.files, first.files);
}

TEST_P(RoutinesPass, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_routines_writefail");
  // One routine of each kind gives all three passes something to write. A pass with an empty
  // result would have no write that could fail.
  db.exec(
      "create schema app;"
      "create function app.f() returns integer language sql as 'select 1';"
      "create procedure app.p() language sql as 'select 1';"
      "create aggregate app.a(integer) (sfunc = int4pl, stype = integer);");
  // Each pass is expected to report the failure through ok, and the loop checks them separately so
  // that one result cannot hide another.
  for (const test::PassRun& run :
       run_blocked({extract_functions, extract_procedures, extract_aggregates}, db))
    EXPECT_FALSE(run.ok);
}

// GoogleTest creates one copy of every test above for each entry of kVersionServers, and
// server_name supplies the suffix that tells the copies apart. Those suffixes must be unique, or
// GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Servers, RoutinesPass, ::testing::ValuesIn(test::kVersionServers),
                         test::server_name);

}  // namespace
}  // namespace kt
