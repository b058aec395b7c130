#include "dump/driver.h"

#include <fmt/format.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "catalog/materialized_views.h"
#include "catalog/mod.h"
#include "catalog/schemas.h"
#include "console.h"
#include "dump/dispatch.h"
#include "dump/extension_schemas.h"
#include "dump/globals.h"
#include "dump/reader.h"
#include "dump/render_ahead.h"
#include "exclusions.h"
#include "output.h"
#include "text.h"

namespace kt {

namespace {

// Writes one object file under `kind_dir` per entry of a map keyed by (schema, name) that
// `keep` admits, in key order, named by the key's name; the texts are rendered (and their
// digests made) ahead of the writer. With `skip_empty`, an entry whose text is empty gets no
// file.
template <class Record, class Keep, class Render>
Result<void> write_entries(OutputTree& tree, const std::map<DumpKey, Record>& map,
                           std::string_view kind_dir, Keep keep, Render render, bool skip_empty = false) {
  using Entry = const std::pair<const DumpKey, Record>*;
  std::vector<Entry> entries;
  for (const auto& entry : map) {
    if (keep(entry.first)) entries.push_back(&entry);
  }
  return render_ahead(
      entries, [&](Entry entry) { return prepare_object_text(kind_dir, render(entry->second)); },
      [&](Entry entry, PreparedText&& prepared) -> Result<void> {
        if (skip_empty && prepared.text.empty()) return {};
        return write_object_file(tree, entry->first.first, kind_dir, entry->first.second,
                                 std::move(prepared));
      });
}

// Walks a map keyed by (schema, name) in key order, skipping excluded schemas, and writes one
// object file per entry under `kind_dir`, named by the key's name.
template <class Record, class Render>
Result<void> write_keyed(const Settings& settings, OutputTree& tree, const std::map<DumpKey, Record>& map,
                         std::string_view kind_dir, Render render) {
  return write_entries(
      tree, map, kind_dir, [&](const DumpKey& key) { return !is_schema_excluded(settings, key.first); },
      render);
}

// The same for the tables and the per-table groups (indexes, triggers, foreign keys): the
// table itself is also tested against the object exclusions.
template <class Group, class Render>
Result<void> write_table_groups(const Settings& settings, OutputTree& tree,
                                const std::map<DumpKey, Group>& map, std::string_view kind_dir,
                                Render render) {
  return write_entries(
      tree, map, kind_dir,
      [&](const DumpKey& key) {
        return !is_schema_excluded(settings, key.first) && !is_object_excluded(settings, key.first, key.second);
      },
      render);
}

// Overloads rendered in list order, each after a line feed but the first.
template <class Record, class Render>
std::string join_overloads(const std::vector<Record>& overloads, Render render) {
  std::string text;
  for (const Record& overload : overloads) {
    if (!text.empty()) text += '\n';
    text += render(overload);
  }
  return text;
}

Result<void> write_extension_step(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  print_progress("Extracting extension manifest...");
  if (auto text = extension_manifest_text(settings, model.extensions)) {
    KT_TRY(write_extension_manifest(tree, *text));
  }
  return {};
}

Result<void> write_schemas_step(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  print_progress("Extracting schemas...");
  for (const auto& [name, schema] : model.schemas) {
    if (!schema_gets_file(settings, name)) continue;
    KT_TRY(write_file(tree, name, "schema.sql", render_schema(settings, schema)));
  }
  return {};
}

Result<void> write_default_privileges_step(const Settings& settings, OutputTree& tree,
                                           const DumpModel& model) {
  print_progress("Extracting default privileges...");
  if (settings.no_privileges) return {};
  std::map<std::string, std::vector<DefaultPrivilegeRecord>> by_schema;
  for (const DefaultPrivilegeRecord& record : model.default_privileges_in_schema) {
    if (is_schema_excluded(settings, record.schema)) continue;
    by_schema[record.schema].push_back(record);
  }
  for (const auto& [schema, records] : by_schema) {
    std::string text = render_default_privileges(schema, records);
    if (text.empty()) continue;
    KT_TRY(write_file(tree, schema, "default_privileges.sql", text));
  }
  return {};
}

Result<void> write_aggregates_step(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  print_progress("Extracting aggregates...");
  for (const auto& [key, overloads] : model.aggregates) {
    if (is_schema_excluded(settings, key.first)) continue;
    std::string text =
        join_overloads(overloads, [&](const AggregateDef& a) { return render_aggregate(settings, a); });
    KT_TRY(write_object_file(tree, key.first, "aggregates", key.second, std::move(text)));
  }
  return {};
}

// Lists in model order whose records carry their own schema and file stem; the texts are
// rendered ahead of the writer, as for the maps.
template <class Record, class Schema, class Stem, class Render>
Result<void> write_list(const Settings& settings, OutputTree& tree, const std::vector<Record>& list,
                        std::string_view kind_dir,
                        Schema schema_of, Stem stem_of, Render render) {
  std::vector<const Record*> records;
  for (const Record& record : list) {
    if (!is_schema_excluded(settings, schema_of(record))) records.push_back(&record);
  }
  return render_ahead(
      records, [&](const Record* record) { return prepare_object_text(kind_dir, render(*record)); },
      [&](const Record* record, PreparedText&& prepared) -> Result<void> {
        return write_object_file(tree, schema_of(*record), kind_dir, stem_of(*record),
                                 std::move(prepared));
      });
}

}  // namespace

Result<void> write_dump_routines(const Settings& settings, OutputTree& tree,
                                 const std::map<DumpKey, std::vector<RoutineDef>>& routines,
                                 std::string_view kind_dir, std::string_view kind_word) {
  return write_entries(
      tree, routines, kind_dir, [&](const DumpKey& key) { return !is_schema_excluded(settings, key.first); },
      [&](const std::vector<RoutineDef>& overloads) {
        return join_overloads(overloads,
                              [&](const RoutineDef& routine) { return render_routine(settings, kind_word, routine); });
      },
      true);
}

std::vector<std::string> filter_dump_extension_schemas(Settings& settings, const DumpModel& model) {
  std::vector<std::string> names = dump_extension_schemas(model);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (!names.empty()) {
    print_out(fmt::format("Filtering {} dedicated extension schema(s): {}", names.size(), join(names, ", ")));
    settings.dedicated_extension_schemas.insert(names.begin(), names.end());
  }
  return names;
}

namespace {

// Lets go of a kind of the model once its files are handed to the writer, when the model is
// the caller's to consume; a model the caller keeps stays as it is.
template <typename Kind>
void release(const Kind&) {}
template <typename Kind>
void release(Kind& kind) {
  Kind().swap(kind);
}

template <typename Model>
Result<void> write_tree(const Settings& settings, OutputTree& tree, Model& model) {
  const Settings& s = settings;
  KT_TRY(write_extension_step(s, tree, model));
  KT_TRY(write_schemas_step(s, tree, model));
  KT_TRY(write_default_privileges_step(s, tree, model));

  print_progress("Extracting types...");
  KT_TRY(write_keyed(s, tree, model.types, "types", [&](const TypeDef& t) { return render_type(s, t); }));
  release(model.types);
  print_progress("Extracting sequences...");
  KT_TRY(write_keyed(s, tree, model.sequences, "sequences",
                     [&](const SequenceDef& q) { return render_sequence(s, q); }));
  release(model.sequences);
  print_progress("Extracting domains...");
  KT_TRY(write_keyed(s, tree, model.domains, "domains",
                     [&](const DomainDef& d) { return render_domain(s, d); }));
  release(model.domains);

  print_progress("Extracting tables...");
  KT_TRY(write_table_groups(s, tree, model.tables, "tables",
                            [&](const TableDef& t) { return render_table(s, t); }));
  release(model.tables);

  print_progress("Extracting functions...");
  KT_TRY(write_dump_routines(s, tree, model.functions, "functions", "function"));
  release(model.functions);
  print_progress("Extracting procedures...");
  KT_TRY(write_dump_routines(s, tree, model.procedures, "procedures", "procedure"));
  release(model.procedures);
  KT_TRY(write_aggregates_step(s, tree, model));

  print_progress("Extracting views...");
  KT_TRY(write_keyed(s, tree, model.views, "views", [&](const ViewDef& v) { return render_view(s, v); }));
  release(model.views);
  print_progress("Extracting materialized views...");
  KT_TRY(write_keyed(s, tree, model.materialized_views, "materialized_views",
                     [&](const ViewDef& v) { return render_materialized_view(s, v); }));
  release(model.materialized_views);

  print_progress("Extracting triggers...");
  KT_TRY(write_table_groups(s, tree, model.triggers, "triggers",
                            [](const TableTriggers& g) { return render_triggers(g); }));
  release(model.triggers);
  print_progress("Extracting indexes...");
  KT_TRY(write_table_groups(s, tree, model.indexes, "indexes",
                            [](const TableIndexes& g) { return render_indexes(g); }));
  release(model.indexes);
  print_progress("Extracting foreign keys...");
  KT_TRY(write_table_groups(s, tree, model.foreign_keys, "foreign_keys",
                            [](const TableForeignKeys& g) { return render_foreign_keys(g); }));
  release(model.foreign_keys);

  print_progress("Extracting operators...");
  KT_TRY(write_list(
      s, tree, model.operators, "operators",
      [](const OperatorDef& o) -> std::string_view { return o.schema; },
      [](const OperatorDef& o) { return operator_file_stem(o); },
      [&](const OperatorDef& o) { return render_operator(s, o); }));
  print_progress("Extracting collations...");
  KT_TRY(write_keyed(s, tree, model.collations, "collations",
                     [&](const CollationDef& c) { return render_collation(s, c); }));
  print_progress("Extracting casts...");
  for (const CastDef& cast : model.casts) KT_TRY(write_cast(s, tree, cast));
  print_progress("Extracting RLS policies...");
  KT_TRY(write_list(
      s, tree, model.policies, "policies", [](const PolicyDef& p) -> std::string_view { return p.schema; },
      [](const PolicyDef& p) { return policy_file_stem(p); },
      [](const PolicyDef& p) { return render_policy(p); }));
  print_progress("Extracting extended statistics...");
  KT_TRY(write_keyed(s, tree, model.statistics, "statistics",
                     [&](const StatisticsDef& x) { return render_statistics(s, x); }));
  print_progress("Extracting rules...");
  KT_TRY(write_list(
      s, tree, model.rules, "rules", [](const RuleDef& r) -> std::string_view { return r.schema; },
      [](const RuleDef& r) { return rule_file_stem(r); }, [](const RuleDef& r) { return render_rule(r); }));
  print_progress("Extracting text search dictionaries...");
  KT_TRY(write_keyed(s, tree, model.ts_dictionaries, "text_search_dicts",
                     [&](const TsDictionaryDef& d) { return render_ts_dictionary(s, d); }));
  print_progress("Extracting text search configurations...");
  KT_TRY(write_keyed(s, tree, model.ts_configurations, "text_search_configs",
                     [&](const TsConfigurationDef& c) { return render_ts_configuration(s, c); }));
  return {};
}

}  // namespace

Result<void> write_dump_tree(const Settings& settings, OutputTree& tree, const DumpModel& model) {
  return write_tree(settings, tree, model);
}

Result<void> write_dump_tree(const Settings& settings, OutputTree& tree, DumpModel&& model) {
  return write_tree(settings, tree, model);
}

namespace {

// About how many files the model's objects make: one per entry of each kind, and one per
// schema for its schema.sql.
size_t object_file_count(const DumpModel& m) {
  return m.schemas.size() + m.types.size() + m.domains.size() + m.sequences.size() + m.tables.size() +
         m.views.size() + m.materialized_views.size() + m.functions.size() + m.procedures.size() +
         m.aggregates.size() + m.collations.size() + m.statistics.size() + m.indexes.size() +
         m.triggers.size() + m.foreign_keys.size() + m.ts_dictionaries.size() + m.ts_configurations.size() +
         m.operators.size() + m.casts.size() + m.policies.size() + m.rules.size();
}

// The heap the dump road builds its statements and model in: a great many small blocks, in all
// a few times the size of the dump. The heap grows in large steps, keeps what is freed for the
// blocks that follow, and asks for huge pages, so that filling it takes a page fault per two
// megabytes rather than per four kilobytes (where the system gives huge pages only on request;
// pages never touched still take no memory). The huge pages cover `expected_bytes` at least:
// past what was asked for them, a heap grows in small pages.
void prepare_heap(size_t expected_bytes) {
  constexpr size_t kStep = size_t{64} << 20;
  const size_t block = std::max(kStep / 2, expected_bytes);
  ::mallopt(M_TOP_PAD, kStep);
  ::mallopt(M_TRIM_THRESHOLD, block + 2 * kStep);
  ::mallopt(M_MMAP_THRESHOLD, block + kStep);
  void* taken = ::malloc(block);
  if (taken == nullptr) return;
  const auto begin = reinterpret_cast<uintptr_t>(taken);
  const auto end = reinterpret_cast<uintptr_t>(::sbrk(0));
  ::free(taken);
  const uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  // a heap that does not end where the block lies (grown another way) is left as it is
  if (end > first && end - begin <= block + 2 * kStep) {
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

// What the heap of a run on the dump at `path` comes to, about: three times the size of the
// file (its text, the statements cut from it, the model), up to a gigabyte; nothing known for
// standard input or a file that is not a regular one.
size_t expected_heap_bytes(const std::filesystem::path& path) {
  constexpr size_t kMost = size_t{1} << 30;
  if (path.native() == "-") return 0;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const auto size = static_cast<size_t>(info.st_size);
  return size >= kMost / 3 ? kMost : 3 * size;
}

}  // namespace

Result<void> extract_from_dump(Settings& settings, OutputTree& tree, const std::filesystem::path& dump_path,
                               const std::optional<std::filesystem::path>& globals_dump_path) {
  // The tree is held from here on, and changes only once the whole dump has been read and
  // written.
  OutputRun output = KT_TRY(OutputRun::open(tree));
  prepare_heap(expected_heap_bytes(dump_path));
  std::string text = KT_TRY(read_dump_source(dump_path));
  const std::optional<int> server_major = dumped_server_major(text);
  SplitDump dump = KT_TRY(split_dump(text, true));
  if (dump.format == DumpFormat::kPgDumpall) {
    return fail(
        "the dump is the output of pg_dumpall (its header line is \"-- PostgreSQL database cluster dump\"): "
        "--from-dump reads a pg_dump of one database, and --from-globals-dump reads pg_dumpall --globals-only");
  }
  std::vector<DumpStatement> statements = std::move(dump.statements);
  text.clear();
  text.shrink_to_fit();
  print_out(fmt::format("Read {} statements from the dump", statements.size()));

  // Each statement's text goes once it is read, so the model reuses the memory the statements
  // held and the run's peak stays near that of reading the dump.
  DumpModel model = KT_TRY(parse_dump_statements(std::move(statements), server_major));
  if (model.data_statements_skipped) {
    print_out("Skipped the dump's data statements; a schema tree carries no rows");
  }
  // What the tree does not hold, counted per kind as the live extraction counts it. The
  // statements themselves are never printed: a user mapping or a subscription may hold a
  // password. Without the globals dump, the role-wide default privileges go unwritten too.
  LeftOutCounts left_out = skipped_counts(model);
  if (!globals_dump_path) left_out[static_cast<size_t>(LeftOutKind::kRoleWideDefaultPrivileges)] =
                              role_wide_default_privilege_count(model);
  print_left_out_warnings(left_out);
  if (settings.filter_extension_schemas) filter_dump_extension_schemas(settings, model);

  std::optional<GlobalsDump> globals;
  if (globals_dump_path) {
    std::string globals_text = KT_TRY(read_dump_source(*globals_dump_path, "--from-globals-dump"));
    globals = KT_TRY(parse_globals_dump(globals_text));
  }

  print_out(fmt::format("Output directory: {}", path_display(settings.output_dir)));
  const auto globals_opt_out =
      globals ? std::optional<std::string_view>("no --from-globals-dump") : std::nullopt;
  for (const auto& [name, schema] : model.schemas) {
    if (schema_gets_file(settings, name)) KT_TRY(check_schema_directory(name, globals_opt_out));
  }
  {
    // Rendering goes on while the writing threads put the files in place.
    // The globals name the roles the objects mention, gathered before the objects go.
    const std::set<std::string> model_roles = globals ? collect_model_roles(model) : std::set<std::string>{};
    const std::vector<DefaultPrivilegeRecord> role_wide = std::move(model.default_privileges_role_wide);
    expect_written_files(tree, object_file_count(model));
    BackgroundWrites writes;
    Result<void> result = write_dump_tree(settings, tree, std::move(model));
    if (result && globals) result = write_globals_tree(settings, tree, model_roles, role_wide, *globals);
    Result<void> written = writes.finish();
    KT_TRY(result);
    KT_TRY(written);
  }
  KT_TRY(output.commit());
  KT_TRY(prune_stale_files(settings, tree));
  print_write_summary(tree);
  print_out("Schema extraction complete.");
  return {};
}

}  // namespace kt
