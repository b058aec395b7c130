/*
 * Parses CREATE COLLATION into records keyed by (schema, name) and writes one file for each whose
 * schema isn't excluded. The options are looked up by key in the parenthesised list, so their
 * order doesn't matter. The owner is the session role the model holds when the statement is
 * parsed, which makes the result depend on reading the dump in order.
 */
#include "dump/kinds/collations.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/collations.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/definitions.h"
#include "dump/sql.h"

namespace kt {

namespace {

// Gives the one-letter provider code of pg_collation; a missing option means libc, the server's
// own default. An unknown word is an error, so no collation is stored with a guessed provider.
Result<std::string> collation_provider(const std::vector<DefinitionOption>& options) {
  std::optional<std::string> provider = option_value(options, "provider");
  if (!provider) return std::string("c");
  if (*provider == "libc") return std::string("c");
  if (*provider == "icu") return std::string("i");
  if (*provider == "builtin") return std::string("b");
  if (*provider == "default") return std::string("d");
  return failf("unknown collation provider `{}`", excerpt(*provider));
}

// Keeps an absent option apart from a bad one: absent gives an empty optional, while a value that
// string_literal rejects fails the whole statement.
Result<std::optional<std::string>> literal_option(const std::vector<DefinitionOption>& options,
                                                  std::string_view key) {
  std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<std::string>{};
  return std::optional<std::string>{KT_TRY(string_literal(*value))};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE COLLATION

Result<void> parse_create_collation(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE COLLATION"));
  ObjectName name = KT_TRY(read_object_name(text));
  ParenList list = KT_TRY(paren_list(name.rest, "collation option"));
  const std::vector<DefinitionOption> options = definition_list(list.scan, list.open, list.close);

  CollationDef collation;
  // Copied, not moved: `name` is needed again for the definition and the map key below.
  collation.schema = name.schema;
  collation.name = name.name;
  collation.provider = KT_TRY(collation_provider(options));
  // Without the option the default of CollationDef stands; with it, any value but the exact text
  // `false` counts as true.
  if (const DefinitionOption* deterministic = find_option(options, "deterministic"))
    collation.deterministic = deterministic->value != "false";
  collation.lc_collate = KT_TRY(literal_option(options, "lc_collate"));
  collation.lc_ctype = KT_TRY(literal_option(options, "lc_ctype"));
  collation.locale = KT_TRY(literal_option(options, "locale"));
  collation.rules = KT_TRY(literal_option(options, "rules"));
  collation.owner = model.session_role;
  KT_TRY(model.definitions.define({Namespace::kCollation, name.schema, name.name, {}}, {statement.line, DefinitionKind::kCollation}));
  // Runs after `define` has accepted the name, so an error there leaves the map as it was.
  model.collations().insert_or_assign(DumpKey{name.schema, name.name}, std::move(collation));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

// The lambda is handed on to render_ahead with the tree's pool, so it should only read the
// settings and the record.
Result<void> write_collations(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  return write_keyed(s, found, tree, model.collations(), kind_name(TreeKind::kCollations),
                     [&](const CollationDef& c) { return render_collation(s.render_options(), c); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "COLLATION"}, Action::kParse, parse_create_collation},
};

}  // namespace

// The `false` leaves out grantees: a collation has an owner but no privileges, so roles_of reads
// just the owner.
const DumpStep kDumpCollations = naming(
    counted_step<&CollationStore::collations>(
    write_collations, kRoutes, find_keyed<&CollationStore::collations, owned_target<CollationDef>>),
    roles_of<&CollationStore::collations, false>, schemas_of<&CollationStore::collations>);

}  // namespace kt
