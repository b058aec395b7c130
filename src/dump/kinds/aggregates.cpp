/*
 * Turns each CREATE AGGREGATE statement of a dump into an AggregateDef and later writes the stored
 * definitions out as files. The parser splits the statement into name, argument list and option
 * list, normalises the options to the form the catalog gives, registers the definition and appends
 * it to the overloads under its schema and name. The writer then walks that same map and puts the
 * overloads of one key into one file. The step at the end ties the route, the writer and the
 * lookups to this one store.
 */
#include "dump/kinds/aggregates.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/aggregates.h"
#include "dump/kinds/common.h"
#include "dump/parse/clauses.h"
#include "dump/parse/decoration_targets.h"
#include "dump/parse/definitions.h"
#include "dump/parse/routine_targets.h"
#include "dump/parse/routines.h"
#include "dump/sql.h"

namespace kt {

namespace {

// The aggregate's sort operator as the server's regoperator prints it: pg_dump writes
// OPERATOR(schema.symbol); the catalog shows "symbol(type,type)" with the operator's schema in
// front unless it is pg_catalog. The operands of a sort operator are the aggregate's one
// argument type. Any other form is kept as written.
std::string server_sort_operator(const std::string& written, const std::vector<std::string>& arg_types) {
  // The two checks on the text guarantee at least 10 characters, 9 for "OPERATOR(" and 1 for the
  // closing parenthesis, so the size minus 10 below cannot wrap around.
  if (arg_types.size() != 1 || !starts_with_ascii_fold(written, "OPERATOR(") || !written.ends_with(')'))
    return written;
  const std::string_view inner = trim_unicode(std::string_view(written).substr(9, written.size() - 10));
  // An operator symbol cannot contain a dot, so the last dot ends the schema even when a quoted
  // schema name has dots of its own.
  const size_t dot = inner.rfind('.');
  if (dot == std::string_view::npos) return written;
  const std::string_view schema = trim_unicode(inner.substr(0, dot));
  const std::string_view symbol = trim_unicode(inner.substr(dot + 1));
  const std::string prefix = schema == "pg_catalog" ? std::string() : fmt::format("{}.", schema);
  // With the one argument type integer, OPERATOR(pg_catalog.<) becomes "<(integer,integer)" and
  // OPERATOR(public.<<<) becomes "public.<<<(integer,integer)".
  return fmt::format("{}{}({},{})", prefix, symbol, arg_types.front(), arg_types.front());
}

// FINALFUNC_MODIFY or MFINALFUNC_MODIFY (`key`) as the live pass keeps it: the word in lower
// case, none when it is the default of the aggregate's kind.
Result<std::optional<std::string>> final_modify(const std::vector<DefinitionOption>& options,
                                                std::string_view key, bool ordered_set) {
  const std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<std::string>();
  const std::string word = ascii_lower_text(*value);
  // An unknown word is an error rather than a silent default; only a word that passes here is
  // compared with the default of the aggregate's kind.
  if (word != "read_only" && word != "shareable" && word != "read_write")
    return failf("expected READ_ONLY, SHAREABLE or READ_WRITE for {}, got `{}`", ascii_upper_text(key),
                 excerpt(*value));
  return final_modify_option(word, ordered_set);
}

// SSPACE or MSSPACE (`key`): a number of bytes (the server takes any int4); none for 0, which
// is the server's own estimate.
Result<std::optional<int32_t>> state_space(const std::vector<DefinitionOption>& options,
                                           std::string_view key) {
  const std::optional<std::string> value = option_value(options, key);
  if (!value) return std::optional<int32_t>();
  int32_t bytes = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, bytes);
  // Both tests are needed: the error code catches text with no leading number and values beyond
  // int32, while the end pointer catches trailing text, so "128kB" stops after 128 and is refused.
  if (error != std::errc() || stop != end)
    return failf("expected a number of bytes for {}, got `{}`", ascii_upper_text(key), excerpt(*value));
  // A written 0 and an absent option give the same record, so the two spellings cannot show up as
  // a difference.
  if (bytes == 0) return std::optional<int32_t>();
  return std::optional<int32_t>(bytes);
}

// PARALLEL: "safe" or "restricted"; none for unsafe, the default.
Result<std::optional<std::string>> parallel_safety(const std::vector<DefinitionOption>& options) {
  const std::optional<std::string> value = option_value(options, "parallel");
  if (!value) return std::optional<std::string>();
  std::string word = ascii_lower_text(*value);
  if (word == "unsafe") return std::optional<std::string>();
  if (word != "safe" && word != "restricted")
    return failf("expected SAFE, RESTRICTED or UNSAFE for PARALLEL, got `{}`", excerpt(*value));
  return std::optional<std::string>(std::move(word));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE AGGREGATE

Result<void> parse_create_aggregate(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const std::string_view rest = KT_TRY(skip_phrase(text, "CREATE AGGREGATE"));
  const ObjectName name = KT_TRY(read_object_name(rest));

  const ParenList arg_list = KT_TRY(paren_list(name.rest, "aggregate argument"));
  // Only white space may stand between the name and its parenthesis; otherwise a later parenthesis
  // in the statement could be taken for the argument list.
  if (!is_blank(name.rest.substr(0, arg_list.open)))
    return fail("expected a parenthesized aggregate argument list");
  const std::string_view args =
      trim_unicode(name.rest.substr(arg_list.open + 1, arg_list.close - arg_list.open - 1));

  // The search starts after the argument list, so these offsets count from there and not from the
  // start of name.rest; they are valid only together with option_list.scan.
  const ParenList option_list = KT_TRY(paren_list(name.rest.substr(arg_list.close + 1), "aggregate option"));
  const std::vector<DefinitionOption> options =
      definition_list(option_list.scan, option_list.open, option_list.close);

  AggregateDef aggregate;
  aggregate.schema = name.schema;
  aggregate.name = name.name;
  aggregate.args = std::string(args);
  std::optional<std::string> sfunc = option_value(options, "sfunc");
  if (!sfunc) return fail("an aggregate must declare an SFUNC");
  std::optional<std::string> stype = option_value(options, "stype");
  if (!stype) return fail("an aggregate must declare an STYPE");
  aggregate.sfunc = std::move(*sfunc);
  aggregate.stype = std::move(*stype);
  // Filled before the sort operator is read, which needs the types as operands, and used again
  // below as the signature that tells overloads apart.
  aggregate.arg_types = signature_arg_types(args);
  aggregate.finalfunc = option_value(options, "finalfunc");
  aggregate.combinefunc = option_value(options, "combinefunc");
  aggregate.serialfunc = option_value(options, "serialfunc");
  aggregate.deserialfunc = option_value(options, "deserialfunc");
  if (std::optional<std::string> initcond = option_value(options, "initcond"))
    aggregate.initcond = KT_TRY(string_literal(*initcond));
  aggregate.msfunc = option_value(options, "msfunc");
  // The moving-aggregate options count only when MSFUNC is present. Without it they are dropped
  // unread, so a malformed MINITCOND or MSSPACE raises no error then.
  if (aggregate.msfunc) {
    aggregate.mstype = option_value(options, "mstype");
    aggregate.minvfunc = option_value(options, "minvfunc");
    aggregate.mfinalfunc = option_value(options, "mfinalfunc");
    if (std::optional<std::string> minitcond = option_value(options, "minitcond"))
      aggregate.minitcond = KT_TRY(string_literal(*minitcond));
  }
  if (std::optional<std::string> sortop = option_value(options, "sortop"))
    aggregate.sortop = server_sort_operator(*sortop, aggregate.arg_types);
  for (const DefinitionOption& option : options) {
    // The three flags below are bare words; an option of the same name written with a value does
    // not set them.
    if (option.value) continue;
    if (option.key == "hypothetical") aggregate.hypothetical = true;
    if (option.key == "finalfunc_extra") aggregate.finalfunc_extra = true;
    if (option.key == "mfinalfunc_extra" && aggregate.msfunc) aggregate.mfinalfunc_extra = true;
  }
  // The final functions' modify options count only with their functions, and their default
  // depends on the kind: an ordered-set (or hypothetical-set) aggregate lists ORDER BY.
  const bool ordered_set =
      aggregate.hypothetical || find_keyword(scan_statement(args), "ORDER BY").has_value();
  if (aggregate.finalfunc)
    aggregate.finalfunc_modify = KT_TRY(final_modify(options, "finalfunc_modify", ordered_set));
  // Since mfinalfunc is read only under MSFUNC, this test covers both conditions.
  if (aggregate.mfinalfunc)
    aggregate.mfinalfunc_modify = KT_TRY(final_modify(options, "mfinalfunc_modify", ordered_set));
  aggregate.sspace = KT_TRY(state_space(options, "sspace"));
  if (aggregate.msfunc) aggregate.msspace = KT_TRY(state_space(options, "msspace"));
  aggregate.parallel = KT_TRY(parallel_safety(options));

  // CREATE AGGREGATE names no owner, so the record takes the session role in force at this point
  // of the dump.
  aggregate.owner = model.session_role;
  DumpKey key{aggregate.schema, aggregate.name};
  // The lookup comes before the append, so the size found is the index the new overload will get:
  // 0 for a new key, 2 when two overloads are already stored.
  const auto existing = model.aggregates().find(key);
  // The argument types are part of the registered identity, so overloads with one name stay
  // distinct. A failure here returns before the append and leaves the aggregate map unchanged.
  KT_TRY(model.definitions.define(
      {Namespace::kAggregate, aggregate.schema, aggregate.name, join(aggregate.arg_types, ", ")},
      {statement.line, DefinitionKind::kAggregate, existing == model.aggregates().end() ? 0 : existing->second.size()}));
  // The key is moved only now, after its last other use in the lookup above.
  model.aggregates()[std::move(key)].push_back(std::move(aggregate));
  return {};
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

// Files follow the map's byte order of schema, then name. An excluded schema is skipped before
// anything is rendered, and the first write error ends the loop, leaving later aggregates
// unwritten.
Result<void> write_aggregates(const Settings& s, const Discoveries& found, OutputTree& tree,
                              const DumpModel& model) {
  for (const auto& [key, overloads] : model.aggregates()) {
    if (is_schema_excluded(s, found, key.first)) continue;
    std::string text = join_overloads(
        overloads, [&](const AggregateDef& a) { return render_aggregate(s.render_options(), a); });
    KT_TRY(write_object_file(tree, key.first, kind_name(TreeKind::kAggregates), key.second, std::move(text)));
  }
  return {};
}

// Only the creating statement has a route of its own here; its handler is the parser above.
constexpr Route kRoutes[] = {
    {{"CREATE", "AGGREGATE"}, Action::kParse, parse_create_aggregate},
};

}  // namespace

// Counting, finding, role and schema collection all name the same accessor, so a change to how
// aggregates are stored has to keep every one of these helpers working.
const DumpStep kDumpAggregates = naming(
    counted_step<&AggregateStore::aggregates>(write_aggregates, kRoutes, find_routine<&AggregateStore::aggregates, Namespace::kAggregate>),
    roles_of<&AggregateStore::aggregates, true>, schemas_of<&AggregateStore::aggregates>);

}  // namespace kt
