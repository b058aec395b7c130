/*
 * Reads ALTER DEFAULT PRIVILEGES into flat records, one per privilege, and appends them to the
 * in-schema or the role-wide list. Statement order must be kept, since a later revoke can undo an
 * earlier grant. The step writes the in-schema list as one file per schema; the role-wide list is
 * only counted here and searched for role names.
 */
#include "dump/kinds/default_privileges.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/default_privileges.h"
#include "dump/kinds/common.h"
#include "dump/parse/decorations.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// ALTER DEFAULT PRIVILEGES

std::optional<std::string> defacl_objtype_code(std::string_view object_word) {
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"tables", "r"},   {"sequences", "S"}, {"functions", "f"},
      {"routines", "f"}, {"types", "T"},     {"schemas", "n"},
  };
  // The whole text has to match a word, ignoring ASCII case: `TABLES` gives `r`, while an unlisted
  // phrase gives nullopt, which apply_default_privileges turns into an error.
  for (const auto& [word, code] : kCodes)
    if (equal_ascii_fold(object_word, word)) return std::string(code);
  return std::nullopt;
}

Result<void> apply_default_privileges(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER DEFAULT PRIVILEGES"));
  // FOR ROLE role [IN SCHEMA schema] GRANT …, read in that order: a role or schema may be named
  // like any of these words.
  std::optional<std::string_view> after_for = after_words(text, "FOR ROLE");
  // FOR USER is PostgreSQL's synonym for FOR ROLE. One of them is required, as each record names
  // the role it belongs to.
  if (!after_for) after_for = after_words(text, "FOR USER");
  if (!after_for) return fail("expected `FOR ROLE <role>` on an ALTER DEFAULT PRIVILEGES");
  IdentRead role = read_ident(*after_for);
  std::string for_role = std::move(role.ident);

  std::string schema;
  std::string_view rest = role.rest;
  // Also decides further down which list receives the records. Without IN SCHEMA the schema stays
  // empty and `rest` still begins right after the role.
  const std::optional<std::string_view> after_in = after_words(rest, "IN SCHEMA");
  if (after_in) {
    IdentRead schema_name = read_ident(*after_in);
    schema = std::move(schema_name.ident);
    rest = schema_name.rest;
  }

  // The action, GRANT … TO … or REVOKE … FROM …, right after the role and schema.
  const std::optional<std::string_view> granted = after_words(rest, "GRANT");
  const std::optional<std::string_view> revoked = granted ? std::nullopt : after_words(rest, "REVOKE");
  if (!granted && !revoked) return fail("expected `GRANT` or `REVOKE` on an ALTER DEFAULT PRIVILEGES");
  const bool is_grant = granted.has_value();
  const std::string_view target_word = is_grant ? "TO" : "FROM";
  const std::string_view action = is_grant ? *granted : *revoked;
  // Has to come before the split at ON: everything in front of ON is taken as privileges, so these
  // words would otherwise end up in the privilege text.
  if (!is_grant && starts_with_words(trim_start_unicode(action), "GRANT OPTION FOR"))
    return fail("kelpie has no parser for REVOKE GRANT OPTION FOR on an ALTER DEFAULT PRIVILEGES");
  StatementScan action_scan = scan_statement(action);
  std::optional<size_t> on = find_keyword(action_scan, "ON");
  if (!on) return fail("expected `ON <objects>` on an ALTER DEFAULT PRIVILEGES");
  // The search starts at ON, so a match in front of it can't be taken for the start of the
  // grantee.
  std::optional<size_t> to = find_keyword(action_scan, target_word, *on);
  if (!to) return failf("expected `{} <grantee>` on an ALTER DEFAULT PRIVILEGES", target_word);

  std::string_view privilege_text = trim_unicode(action.substr(0, *on));
  // The 2 is the length of ON. In `SELECT ON TABLES TO app`, ON is at 7 and TO at 17, so 8
  // characters from 9 on give `TABLES` once trimmed, and the grantee is read from 19.
  std::string_view object_text = trim_unicode(action.substr(*on + 2, *to - *on - 2));
  Grantee grantee = read_grantee(action.substr(*to + target_word.size()));
  std::optional<std::string> objtype = defacl_objtype_code(object_text);
  if (!objtype) return failf("kelpie has no parser for default privileges on `{}`", excerpt(object_text));

  // `GRANT SELECT, INSERT ON TABLES` appends two records of kind `a` with object type `r`. A
  // REVOKE's records have kind `r`, which is unrelated to the object type `r`, and never carry the
  // grant option.
  std::vector<DefaultPrivilegeRecord>& records =
      after_in ? model.default_privileges_in_schema() : model.default_privileges_role_wide();
  // The dump's grants and revokes in statement order; finishing the dump replays them.
  for (std::string& word : privilege_words(privilege_text))
    records.push_back({schema, for_role, *objtype, grantee.name, std::move(word), is_grant ? "a" : "r",
                       is_grant && grantee.with_grant_option});
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_default_privileges(const Settings& settings, const Discoveries& found, OutputTree& tree,
                                      const DumpModel& model) {
  if (settings.no_privileges) return {};
  // The map puts the schemas in name order, while the records of one schema keep their order from
  // the model.
  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_in_schema()) {
    if (is_schema_excluded(settings, found, record.schema)) continue;
    by_schema[record.schema].push_back(record);
  }
  for (const auto& [schema, records] : by_schema) {
    std::string text = render_default_privileges(schema, records);
    // A schema whose records render to nothing gets no file.
    if (text.empty()) continue;
    KT_TRY(write_file(tree, schema, kind_file(TreeKind::kDefaultPrivileges), text));
  }
  return {};
}

constexpr Route kRoutes[] = {
    {{"ALTER", "DEFAULT", "PRIVILEGES"}, Action::kParse, apply_default_privileges},
};

// The roles and grantees of default privileges, of a schema or role-wide (which
// globals/default_privileges.sql names): the grantees of the stored lists (kind "a"), as the
// live relevance query reads them, not those of the built-in defaults beside them.
void default_privilege_roles(const DumpModel& model, std::set<std::string>& roles) {
  // Takes the addresses of the model's two lists, so neither is copied.
  for (const auto* records : {&model.default_privileges_in_schema(), &model.default_privileges_role_wide()}) {
    for (const DefaultPrivilegeRecord& record : *records) {
      // The role the defaults belong to counts whatever the record's kind; the test on the kind
      // below limits just the grantees.
      if (!record.for_role.empty()) roles.insert(record.for_role);
      if (record.kind == "a" && !record.grantee.empty()) roles.insert(record.grantee);
    }
  }
}

}  // namespace

// Not counted ahead: one file per schema that has any.
const DumpStep kDumpDefaultPrivileges{.write = write_default_privileges,
                                      .release = release_of<&DefaultPrivilegeStore::default_privileges_in_schema>,
                                      .routes = kRoutes,
                                      .roles = default_privilege_roles};

// Counts distinct pairs of role and object type, not records: SELECT and INSERT on tables plus
// USAGE on sequences for one role are three records but two settings. The set holds views into the
// model's strings, which is enough as it doesn't outlive the call.
size_t role_wide_default_privilege_count(const DumpModel& model) {
  std::set<std::pair<std::string_view, std::string_view>> settings;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_role_wide())
    settings.emplace(record.for_role, record.objtype);
  return settings.size();
}

}  // namespace kt
