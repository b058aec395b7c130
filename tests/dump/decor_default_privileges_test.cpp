#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decor_model.h"
#include "dump/parse/decorations.h"
#include "dump/parse/parsers.h"

namespace kt {
namespace {

using namespace decor_test;
using Records = std::vector<DefaultPrivilegeRecord>;

DefaultPrivilegeRecord record(std::string schema, std::string role, std::string objtype, std::string grantee,
                              std::string privilege) {
  return {std::move(schema),  std::move(role),      std::move(objtype),
          std::move(grantee), std::move(privilege), "a"};
}

TEST(DefaultPrivilegeObjects, CodesOfTheObjectWords) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"TABLES", "r"},         {"tables", "r"},    {"Sequences", "S"}, {"FUNCTIONS", "f"},
      {"ROUTINES", "f"},       {"TYPES", "T"},     {"SCHEMAS", "n"},   {"LARGE OBJECTS", std::nullopt},
      {"TABLE", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [word, code] : cases) EXPECT_EQ(defacl_objtype_code(word), code) << word;
}

TEST(AlterDefaultPrivileges, OneRecordPerPrivilegeWord) {
  expect_applies(
      apply_default_privileges,
      {
          {"ALTER DEFAULT PRIVILEGES FOR ROLE app IN SCHEMA s GRANT SELECT, INSERT ON TABLES TO reader",
           [](DumpModel& m) {
             m.default_privileges_in_schema = {record("s", "app", "r", "reader", "SELECT"),
                                               record("s", "app", "r", "reader", "INSERT")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE app GRANT SELECT, INSERT ON TABLES TO reader",
           [](DumpModel& m) {
             m.default_privileges_role_wide = {record("", "app", "r", "reader", "SELECT"),
                                               record("", "app", "r", "reader", "INSERT")};
           }},
          // Words as written, upper-cased: no ordering, ALL stays ALL.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT ALL ON FUNCTIONS TO PUBLIC",
           [](DumpModel& m) {
             m.default_privileges_in_schema = {record("app", "kt_e2e_owner", "f", "", "ALL")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA app GRANT update,select ON sequences TO r",
           [](DumpModel& m) {
             m.default_privileges_in_schema = {record("app", "postgres", "S", "r", "UPDATE"),
                                               record("app", "postgres", "S", "r", "SELECT")};
           }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE \"Kt Owner\" IN SCHEMA \".hidden\" GRANT USAGE ON TYPES TO "
           "\"Kt_E2E \"\"Writer\"\"\" WITH GRANT OPTION",
           [](DumpModel& m) {
             m.default_privileges_in_schema = {
                 record(".hidden", "Kt Owner", "T", "Kt_E2E \"Writer\"", "USAGE")};
           }},
          {"alter default privileges for role o grant execute on routines to public",
           [](DumpModel& m) { m.default_privileges_role_wide = {record("", "o", "f", "", "EXECUTE")}; }},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT CREATE ON SCHEMAS TO \"public\"",
           [](DumpModel& m) { m.default_privileges_role_wide = {record("", "o", "n", "public", "CREATE")}; }},
          // The REVOKE form is not recorded.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o REVOKE ALL ON FUNCTIONS FROM PUBLIC", {}},
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o IN SCHEMA app REVOKE ALL ON TABLES FROM o", {}},
          // A privilege list of commas only records nothing.
          {"ALTER DEFAULT PRIVILEGES FOR ROLE o GRANT , ON TABLES TO r", {}},
      });
}

TEST(AlterDefaultPrivileges, StatementsAppendInOrder) {
  DumpModel model = sample_model();
  for (const char* text : {
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT SELECT ON TABLES TO "
           "kt_e2e_reader",
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner GRANT USAGE ON TYPES TO r",
           "ALTER DEFAULT PRIVILEGES FOR ROLE kt_e2e_owner IN SCHEMA app GRANT INSERT ON TABLES TO "
           "kt_e2e_reader",
       }) {
    ASSERT_EQ(outcome(apply_default_privileges(model, stmt(text))), "ok") << text;
  }
  EXPECT_EQ(model.default_privileges_in_schema,
            (Records{record("app", "kt_e2e_owner", "r", "kt_e2e_reader", "SELECT"),
                     record("app", "kt_e2e_owner", "r", "kt_e2e_reader", "INSERT")}));
  EXPECT_EQ(model.default_privileges_role_wide, (Records{record("", "kt_e2e_owner", "T", "r", "USAGE")}));
}

TEST(AlterDefaultPrivileges, Errors) {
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
               });
}

}  // namespace
}  // namespace kt
