/*
 * Turns CREATE STATISTICS and ALTER STATISTICS statements into records of the dump model and
 * writes those records to the output tree. The CREATE parser stores a record under its schema and
 * name; the ALTER parser sets the target on that same record or passes the statement on as a
 * change of owner, so the CREATE has to come first for a target to be set. The step at the end
 * joins the routes, the writer and the decoration lookup over the one store.
 */
#include "dump/kinds/statistics.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "catalog/statistics.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// CREATE STATISTICS and ALTER STATISTICS

StatisticsKeys statistics_keys(const std::vector<std::string_view>& keys) {
  StatisticsKeys out;
  std::vector<std::string> expressions;
  for (std::string_view raw : keys) {
    std::string_view key = trim_unicode(raw);
    if (key.empty()) continue;
    // Counted after empty pieces are dropped, because the count decides the default kinds: `a, b`
    // gives 2 and `(a + b)` gives 1.
    ++out.key_count;
    IdentRead ident = read_ident(key);
    // An identifier with text left over is not a column: `lower(region)` reads as `lower` with
    // `(region)` remaining, so the whole key goes to the expressions.
    if (!ident.ident.empty() && ident.rest.empty()) {
      out.column_names.push_back(std::move(ident.ident));
    } else {
      expressions.emplace_back(key);
    }
  }
  if (!expressions.empty()) out.expressions = join(expressions, ", ");
  return out;
}

Result<void> parse_create_statistics(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "CREATE STATISTICS"));
  ObjectName name = KT_TRY(read_object_name(text));

  std::string_view rest = name.rest;
  StatementScan scan = scan_statement(rest);
  std::optional<size_t> on = find_keyword(scan, "ON");
  if (!on) return fail("expected `ON <keys>` on a CREATE STATISTICS");

  std::vector<std::string> kinds;
  std::optional<size_t> open = find_open_paren(scan);
  // The kind list stands before ON. In `s.x ON (a + b), c FROM s.t` the first parenthesis comes
  // after ON and belongs to a key, so the kinds stay empty.
  if (open && *open < *on) {
    size_t close = KT_TRY(matching_paren(scan, *open));
    for (std::string_view piece : split_top_level(scan, *open + 1, close)) {
      if (!piece.empty()) kinds.push_back(ascii_lower_text(piece));
    }
  }

  std::string_view keys_text = rest.substr(*on + 2);
  StatementScan keys_scan = scan_statement(keys_text);
  std::optional<size_t> from = find_keyword(keys_scan, "FROM");
  if (!from) return fail("expected `FROM <table>` on a CREATE STATISTICS");
  StatisticsKeys keys = statistics_keys(split_top_level(keys_scan, 0, *from));
  ObjectName table = KT_TRY(read_object_name(keys_text.substr(*from + 4)));

  // pg_dump leaves the kind list out when every kind is built; the live extraction names them
  // all. A statistics object on one expression alone builds expression statistics only.
  if (kinds.empty() && keys.key_count > 1) kinds = {"ndistinct", "dependencies", "mcv"};

  StatisticsDef statistics;
  statistics.schema = name.schema;
  statistics.name = name.name;
  statistics.table_schema = std::move(table.schema);
  statistics.table_name = std::move(table.name);
  statistics.kinds = std::move(kinds);
  statistics.column_names = std::move(keys.column_names);
  statistics.expressions = std::move(keys.expressions);
  statistics.owner = model.session_role;
  // The name is registered before the record is stored, so a failure here leaves the store
  // unchanged.
  KT_TRY(model.definitions.define({Namespace::kStatistics, statistics.schema, statistics.name, {}},
                                  {statement.line, DefinitionKind::kStatisticsObject}));
  // The name's parts were copied into the record above, not moved, so they are still whole here to
  // form the key.
  model.statistics().insert_or_assign(DumpKey{std::move(name.schema), std::move(name.name)},
                                    std::move(statistics));
  return {};
}

Result<void> parse_alter_statistics(DumpModel& model, const DumpStatement& statement) {
  std::string_view text = KT_TRY(skip_phrase(statement.text, "ALTER STATISTICS"));
  ObjectName name = KT_TRY(read_object_name(text));
  const std::optional<std::string_view> set = after_words(trim_unicode(name.rest), "SET STATISTICS");
  // Any other action is taken for an owner change, and apply_owner gets the whole statement, not
  // the text already read.
  if (!set) return apply_owner(model, statement);

  const std::string_view number = trim_unicode(*set);
  std::optional<int32_t> target = statistics_target(number);
  if (!target) return failf("expected a numeric statistics target, got `{}`", excerpt(number));

  auto found = model.statistics().find(DumpKey{name.schema, name.name});
  // An ALTER carries neither table nor keys, so there is nothing to build a record from and a
  // missing one is an error.
  if (found == model.statistics().end()) return fail("ALTER STATISTICS for an object the dump never created");
  found->second.target = *target;
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_statistics(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  return write_keyed(s, found, tree, model.statistics(), kind_name(TreeKind::kStatistics),
                     [&](const StatisticsDef& x) { return render_statistics(s.render_options(), x); });
}

constexpr Route kRoutes[] = {
    {{"CREATE", "STATISTICS"}, Action::kParse, parse_create_statistics},
    {{"ALTER", "STATISTICS"}, Action::kParse, parse_alter_statistics},
};

}  // namespace

const DumpStep kDumpStatistics = naming(
    counted_step<&StatisticsStore::statistics>(
    write_statistics, kRoutes, find_keyed<&StatisticsStore::statistics, owned_target<StatisticsDef>>),
    roles_of<&StatisticsStore::statistics, false>, nullptr);

}  // namespace kt
