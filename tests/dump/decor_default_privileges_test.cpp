/*
 * Checks how ALTER DEFAULT PRIVILEGES statements of a dump become records and how those records
 * turn back into SQL. Statement text goes through apply_default_privileges, which appends to one
 * of two lists of a DumpModel: one for statements with IN SCHEMA, one for role-wide statements.
 * The earlier tests compare these lists as they stand right after parsing. The two rendering tests
 * go on to finish_dump_tree and then render_default_privileges, in that order, because revokes are
 * settled only when the model is finished. The last test fixes the messages for statements that
 * are refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/default_privileges.h"
#include "decor_model.h"
#include "dump/finish.h"
#include "dump/parse/decorations.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {
namespace {

using namespace decor_test;
using Records = std::vector<DefaultPrivilegeRecord>;

// Builds the expected record of one granted privilege. An empty schema marks a role-wide record
// and an empty grantee stands for PUBLIC, so neither may be used for a missing value in a test.
DefaultPrivilegeRecord record(std::string schema, std::string role, std::string objtype, std::string grantee,
                              std::string privilege, bool with_grant_option = false) {
  // The values are matched to the fields by position. The "a" fills kind, the value of a granted
  // or stored privilege, and sits between the privilege and the grant option. Most neighbours are
  // strings, so swapping two fields in DefaultPrivilegeRecord would still compile and put values
  // in the wrong place.
  return {std::move(schema),  std::move(role),      std::move(objtype),
          std::move(grantee), std::move(privilege), "a",
          with_grant_option};
}

// A privilege a REVOKE names.
DefaultPrivilegeRecord revoked(std::string schema, std::string role, std::string objtype, std::string grantee,
                               std::string privilege) {
  DefaultPrivilegeRecord r = record(std::move(schema), std::move(role), std::move(objtype),
                                    std::move(grantee), std::move(privilege));
  // This is the only difference from a granted record. It is unrelated to the objtype "r", which
  // is the code for tables; a revoke on tables carries both.
  r.kind = "r";
  return r;
}

// The lookup ignores case and accepts only the plural words of the statement. FUNCTIONS and
// ROUTINES share the code "f", and a word without a code gives nullopt instead of a guess.
TEST(DefaultPrivilegeObjects, CodesOfTheObjectWords) {
  // LARGE OBJECTS and the singular TABLE have no code here, and the Errors test below expects
  // statements with these same two words to be refused. Giving one of them a code means changing
  // both tests.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"TABLES", "r"},         {"tables", "r"},    {"Sequences", "S"}, {"FUNCTIONS", "f"},
      {"ROUTINES", "f"},       {"TYPES", "T"},     {"SCHEMAS", "n"},   {"LARGE OBJECTS", std::nullopt},
      {"TABLE", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [word, code] : cases) EXPECT_EQ(defacl_objtype_code(word), code) << word;
}

TEST(AlterDefaultPrivileges, OneRecordPerPrivilegeWord) {
  // Each case pairs a statement with a function that makes the expected change on a model. An
  // empty function, as in the last case, expects the statement to succeed without changing
  // anything.
  expect_applies(
      apply_default_privileges,
      {
          {"ALTER DEFAULT PRIVILEGES FOR ROLE app IN SCHEMA s GRANT SELECT, INSERT ON TABLES TO reader",
           [](DumpModel& m) {
             // One statement with two privilege words gives two records that differ only in the
             // privilege, in the order of the words. IN SCHEMA sends them to the per-schema list.
             m.default_privileges_in_schema() = {record("s", "app", "r", "reader", "SELECT"),
                                               record("s", "app", "r", "reader", "INSERT")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE app GRANT SELECT, INSERT ON TABLES TO reader",
           [](DumpModel& m) {
             // The same statement without IN SCHEMA lands in the role-wide list, and its records
             // carry an empty schema.
             m.default_privileges_role_wide() = {record("", "app", "r", "reader", "SELECT"),
                                               record("", "app", "r", "reader", "INSERT")};
           }},
          // Words as written, upper-cased: no ordering, ALL stays ALL.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT ALL ON FUNCTIONS TO PUBLIC",
           [](DumpModel& m) {
             // Unquoted PUBLIC becomes the empty grantee. ALL is not expanded at this point, since
             // what it covers depends on the object type and the server version.
             m.default_privileges_in_schema() = {record("app", "kt_e2e_owner", "f", "", "ALL")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA app GRANT update,select ON sequences TO r",
           [](DumpModel& m) {
             // UPDATE stays before SELECT because the statement wrote them that way. The lists of
             // GRANT on a single object differ here: those are lower-cased and sorted into
             // privilege order.
             m.default_privileges_in_schema() = {record("app", "postgres", "S", "r", "UPDATE"),
                                               record("app", "postgres", "S", "r", "SELECT")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE \"Kt Owner\" IN SCHEMA \".hidden\" GRANT USAGE ON TYPES TO "
           "\"Kt_E2E \"\"Writer\"\"\" WITH GRANT OPTION",
           [](DumpModel& m) {
             // Quoted names lose their outer quotes, keep their case, and a doubled quote inside
             // becomes one. The dot in ".hidden" is part of the schema name and must not split it.
             m.default_privileges_in_schema() = {
                 record(".hidden", "Kt Owner", "T", "Kt_E2E \"Writer\"", "USAGE", true)};
           }},
          // The grant option goes with every privilege word of the statement, per schema and
          // role-wide, in any case.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE dp_owner IN SCHEMA s GRANT INSERT,UPDATE ON TABLES TO "
           "dp_reader "
           "WITH GRANT OPTION;",
           [](DumpModel& m) {
             m.default_privileges_in_schema() = {record("s", "dp_owner", "r", "dp_reader", "INSERT", true),
                                               record("s", "dp_owner", "r", "dp_reader", "UPDATE", true)};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE dp_owner GRANT ALL ON SEQUENCES TO dp_reader WITH GRANT OPTION",
           [](DumpModel& m) {
             m.default_privileges_role_wide() = {record("", "dp_owner", "S", "dp_reader", "ALL", true)};
           }},
          {"alter default privileges for role o grant usage on schemas to \"With\" with grant option",
           [](DumpModel& m) {
             // The quoted "With" is the grantee, while the unquoted words after it set the grant
             // option. Searching the text for the keyword without minding the quotes would cut the
             // grantee off.
             m.default_privileges_role_wide() = {record("", "o", "n", "With", "USAGE", true)};
           }},
          // A grantee named like the keyword, in quotes, is no grant option.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT USAGE ON SCHEMAS TO \"WITH\"",
           [](DumpModel& m) { m.default_privileges_role_wide() = {record("", "o", "n", "WITH", "USAGE")}; }},
          {"alter default privileges for role o grant execute on routines to public",
           [](DumpModel& m) { m.default_privileges_role_wide() = {record("", "o", "f", "", "EXECUTE")}; }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT CREATE ON SCHEMAS TO \"public\"",
           [](DumpModel& m) { m.default_privileges_role_wide() = {record("", "o", "n", "public", "CREATE")}; }},
          // The REVOKE form gives one record of kind "r" per privilege word.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON FUNCTIONS FROM PUBLIC",
           [](DumpModel& m) { m.default_privileges_role_wide() = {revoked("", "o", "f", "", "ALL")}; }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA app REVOKE ALL ON TABLES FROM o",
           [](DumpModel& m) { m.default_privileges_in_schema() = {revoked("app", "o", "r", "o", "ALL")}; }},
          {"alter default privileges for role \"Kt Owner\" revoke insert,delete on tables from \"Kt Owner\";",
           [](DumpModel& m) {
             // Revokes are recorded here as written and take nothing away yet; that happens when
             // the dump is finished. Like a GRANT, the statement gives one record per word, in the
             // order of the words.
             m.default_privileges_role_wide() = {revoked("", "Kt Owner", "r", "Kt Owner", "INSERT"),
                                               revoked("", "Kt Owner", "r", "Kt Owner", "DELETE")};
           }},
          // A grantee named like the action word.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE USAGE ON TYPES FROM \"grant\"",
           [](DumpModel& m) { m.default_privileges_role_wide() = {revoked("", "o", "T", "grant", "USAGE")}; }},
          // A privilege list of commas only records nothing.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT , ON TABLES TO r", {}},
      });
}

TEST(AlterDefaultPrivileges, StatementsAppendInOrder) {
  // The checks at the end compare whole lists, so this test relies on the sample model starting
  // without any default privileges.
  DumpModel model = sample_model();
  for (const char* text : {
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT SELECT ON TABLES TO "
           "kt_e2e_reader",
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner GRANT USAGE ON TYPES TO r",
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT INSERT ON TABLES TO "
           "kt_e2e_reader",
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT UPDATE ON TABLES TO "
           "kt_e2e_reader WITH GRANT OPTION",
       }) {
    ASSERT_EQ(outcome(apply_default_privileges(model, stmt(text))), "ok") << text;
  }
  // The three tables records keep the order of their statements although the role-wide one came in
  // between. Records for the same grantee are not merged, and only UPDATE carries the grant
  // option, because its statement alone had one.
  EXPECT_EQ(model.default_privileges_in_schema(),
            (Records{record("app", "kt_e2e_owner", "r", "kt_e2e_reader", "SELECT"),
                     record("app", "kt_e2e_owner", "r", "kt_e2e_reader", "INSERT"),
                     record("app", "kt_e2e_owner", "r", "kt_e2e_reader", "UPDATE", true)}));
  EXPECT_EQ(model.default_privileges_role_wide(), (Records{record("", "kt_e2e_owner", "T", "r", "USAGE")}));
}

// The statements as pg_dump writes them, parsed and finished, give the statements the live
// pass writes for the same default ACLs: a grantee's privileges without grant option, then
// those with it, each part "all" when it is the whole set of the server's version.
TEST(AlterDefaultPrivileges, GrantOptionsReachTheRenderedStatements) {
  // The same privileges can be the whole set on one version and not on the next: the seven words
  // of 16 lack MAINTAIN on 17. The expected text is the same for both, so each case brings the
  // list that is complete for its version.
  struct Case {
    int server_major;
    std::string all_tables;  // every table privilege of the version
  } cases[] = {
      {16, "SELECT,INSERT,UPDATE,DELETE,TRUNCATE,REFERENCES,TRIGGER"},
      {17, "SELECT,INSERT,UPDATE,DELETE,TRUNCATE,REFERENCES,TRIGGER,MAINTAIN"},
  };
  for (const Case& c : cases) {
    // A new model for each version, since statements append and the records of the first round
    // would otherwise mix with the second.
    DumpModel model;
    // Set before any statement is applied, so that each later step sees the version that decides
    // whether a list of privileges is written as "all".
    model.server_major = c.server_major;
    // A braced list in a range-for needs a single element type. One statement is put together as a
    // std::string, so the literals are wrapped to match it.
    for (const std::string& text : {
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT INSERT,UPDATE ON TABLES TO r;"),
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT SELECT ON TABLES TO r WITH GRANT "
                 "OPTION;"),
             "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT " + c.all_tables +
                 " ON TABLES TO w WITH GRANT OPTION;",
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT ALL ON SEQUENCES TO r WITH GRANT "
                 "OPTION;"),
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT EXECUTE ON FUNCTIONS TO r WITH "
                 "GRANT OPTION;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT EXECUTE ON FUNCTIONS TO w;"),
         }) {
      // Stops at the first statement that fails, because the text compared below depends on all of
      // them.
      ASSERT_EQ(outcome(apply_default_privileges(model, stmt(text))), "ok") << text;
    }
    // Has to follow the last statement and precede rendering, as the expected text is that of the
    // finished lists.
    finish_dump_tree(model);
    // Grantee r holds INSERT and UPDATE plainly and SELECT with the grant option, which gives two
    // statements. Grantee w was granted each table privilege by name and still gets "all". EXECUTE
    // is the only privilege on functions, so it also becomes "all". The order is tables,
    // sequences, functions, and r before w within one object type.
    EXPECT_EQ(
        render_default_privileges("s", model.default_privileges_in_schema()),
        "alter default privileges for role \"o\" in schema \"s\" grant insert, update on tables to "
        "\"r\";\n\n"
        "alter default privileges for role \"o\" in schema \"s\" grant select on tables to \"r\" with "
        "grant option;\n\n"
        "alter default privileges for role \"o\" in schema \"s\" grant all on tables to \"w\" with grant "
        "option;\n\n"
        "alter default privileges for role \"o\" in schema \"s\" grant all on sequences to \"r\" with "
        "grant option;\n\n"
        "alter default privileges for role \"o\" in schema \"s\" grant all on functions to \"r\" with "
        "grant option;\n\n"
        "alter default privileges for role \"o\" in schema \"s\" grant all on functions to \"w\";\n")
        << c.server_major;
  }
}

// The revokes and grants pg_dump writes for default ACLs that lost privileges, replayed when the
// dump is finished, give the records the live query reads (the stored list, kind "a", with the
// built-in default, kind "d") and the statements the live road writes. Role-wide a list starts
// from the built-in default; in a schema from nothing.
TEST(AlterDefaultPrivileges, RevokesAreReplayedIntoTheStoredLists) {
  // Both versions must give the same text, although the table privileges of 17 include one more
  // word.
  for (int server_major : {16, 17}) {
    DumpModel model;
    model.server_major = server_major;
    // The trailing comma lets the word be placed between TRUNCATE and UPDATE, and an empty string
    // leaves the list valid for 16. Without MAINTAIN on 17 the owner would have lost a third
    // privilege, and the expected revoke of insert and delete would no longer fit.
    const std::string maintain = server_major >= 17 ? "MAINTAIN," : "";
    for (const std::string& text : {
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON FUNCTIONS FROM PUBLIC;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON TYPES FROM o;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON TABLES FROM o;"),
             "ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT REFERENCES,TRIGGER,TRUNCATE," + maintain +
                 "UPDATE ON TABLES TO o;",
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON TABLES TO o WITH GRANT OPTION;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON TABLES TO r;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT SELECT ON TABLES TO o;"),
             std::string("ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s GRANT ALL ON SEQUENCES TO r;"),
             std::string(
                 "ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA s REVOKE UPDATE ON SEQUENCES FROM r;"),
         }) {
      ASSERT_EQ(outcome(apply_default_privileges(model, stmt(text))), "ok") << text;
    }
    // Up to this call the lists hold the raw statements, with revokes as records of kind "r". The
    // comparisons below fit only the lists after the replay.
    finish_dump_tree(model);

    // The functions list as the live query reads it: the owner's EXECUTE stored, the
    // built-in default beside it.
    Records functions;
    // The role-wide list also holds tables and types, so the functions records are picked out,
    // keeping their order.
    for (const DefaultPrivilegeRecord& r : model.default_privileges_role_wide())
      if (r.objtype == "f") functions.push_back(r);
    // PostgreSQL lets PUBLIC and the owner execute a new function by default. These two records
    // state that default, and kind "d" sets them apart from the stored list, which has kind "a".
    DefaultPrivilegeRecord built_in_public = record("", "o", "f", "", "EXECUTE");
    built_in_public.kind = "d";
    DefaultPrivilegeRecord built_in_owner = record("", "o", "f", "o", "EXECUTE");
    built_in_owner.kind = "d";
    // The stored list starts as the owner and PUBLIC with EXECUTE; REVOKE ALL FROM PUBLIC leaves
    // the owner alone. The default still names both, and that difference is what gives "revoke all
    // on functions from public" in the text below.
    EXPECT_EQ(functions, (Records{record("", "o", "f", "o", "EXECUTE"), built_in_owner, built_in_public}));

    // On tables the owner starts with the full set, loses it to REVOKE ALL and gets back all but
    // INSERT and DELETE, so just those two are revoked. SELECT came back with the grant option and
    // needs its own statement. On types the owner lost everything, while PUBLIC keeps its default
    // and is not mentioned. Passing nullopt as the schema leaves out "in schema".
    EXPECT_EQ(render_default_privileges(std::nullopt, model.default_privileges_role_wide()),
              "alter default privileges for role \"o\" revoke insert, delete on tables from \"o\";\n\n"
              "alter default privileges for role \"o\" grant select on tables to \"o\" with grant option;\n\n"
              "alter default privileges for role \"o\" grant select on tables to \"r\";\n\n"
              "alter default privileges for role \"o\" revoke all on functions from public;\n\n"
              "alter default privileges for role \"o\" revoke all on types from \"o\";\n")
        << server_major;
    // Nothing is granted beforehand in a schema, so the owner's SELECT on tables appears as a
    // plain grant. On sequences r gets ALL, which is SELECT, USAGE and UPDATE, then loses UPDATE;
    // the rest is written as one grant and no revoke remains.
    EXPECT_EQ(render_default_privileges("s", model.default_privileges_in_schema()),
              "alter default privileges for role \"o\" in schema \"s\" grant select on tables to \"o\";\n\n"
              "alter default privileges for role \"o\" in schema \"s\" grant select, usage on sequences to "
              "\"r\";\n")
        << server_major;
  }
}

TEST(AlterDefaultPrivileges, Errors) {
  // FOR ROLE may be left out in PostgreSQL but is required here, as a record needs its role. TO
  // and FROM are not interchangeable: a REVOKE with TO fails. REVOKE GRANT OPTION FOR is refused
  // because reading it as a plain REVOKE would take the privilege itself away, not just the right
  // to pass it on.
  expect_fails(apply_default_privileges,
               {
                   {"ALTER DEFAULT PRIVILEGES IN SCHEMA app GRANT SELECT ON TABLES TO r",
                    "expected `FOR ROLE <role>` on an ALTER DEFAULT PRIVILEGES"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT TABLES TO r",
                    "expected `ON <objects>` on an ALTER DEFAULT PRIVILEGES"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON TABLES",
                    "expected `TO <grantee>` on an ALTER DEFAULT PRIVILEGES"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON LARGE OBJECTS TO r",
                    "kelpie has no parser for default privileges on `LARGE OBJECTS`"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT SELECT ON TABLE TO r",
                    "kelpie has no parser for default privileges on `TABLE`"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE SELECT ON TABLES TO r",
                    "expected `FROM <grantee>` on an ALTER DEFAULT PRIVILEGES"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE GRANT OPTION FOR SELECT ON TABLES FROM r",
                    "kelpie has no parser for REVOKE GRANT OPTION FOR on an ALTER DEFAULT PRIVILEGES"},
                   {"ALTER DEFAULT PRIVILEGES FOR ROLE o SELECT ON TABLES TO r",
                    "expected `GRANT` or `REVOKE` on an ALTER DEFAULT PRIVILEGES"},
               });
}

}  // namespace
}  // namespace kt
