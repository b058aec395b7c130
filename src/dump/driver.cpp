#include "dump/driver.h"

#include <fmt/format.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>

#include "base/console.h"
#include "base/text.h"
#include "catalog/default_privileges.h"
#include "catalog/extensions.h"
#include "catalog/left_out.h"
#include "catalog/schemas.h"
#include "config/exclusions.h"
#include "dump/dispatch.h"
#include "dump/extension_schemas.h"
#include "dump/globals.h"
#include "dump/kinds/default_privileges.h"
#include "dump/kinds/extensions.h"
#include "dump/kinds/schemas.h"
#include "dump/reader.h"
#include "dump/steps.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

std::vector<std::string> filter_dump_extension_schemas(Discoveries& found, const DumpModel& model) {
  std::vector<std::string> names = dump_extension_schemas(model);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (!names.empty()) {
    print_out(fmt::format("Filtering {} dedicated extension schema(s): {}", names.size(), join(names, ", ")));
    found.dedicated_extension_schemas.insert(names.begin(), names.end());
  }
  return names;
}

namespace {

// The steps in the registry's order, each after its progress line. A model that is the
// caller's to consume lets go of each kind once its files are handed to the writer.
template <typename Model>
Result<void> write_tree(const Settings& settings, const Discoveries& found, OutputTree& tree, Model& model) {
  for (const DumpStepRow& row : dump_step_rows()) {
    print_progress(row.progress);
    KT_TRY(row.step->write(settings, found, tree, model));
    if constexpr (!std::is_const_v<Model>) {
      if (row.step->release) row.step->release(model);
    }
  }
  return {};
}

}  // namespace

Result<void> write_dump_tree(const Settings& settings, const Discoveries& found, OutputTree& tree,
                             const DumpModel& model) {
  return write_tree(settings, found, tree, model);
}

Result<void> write_dump_tree(const Settings& settings, const Discoveries& found, OutputTree& tree,
                             DumpModel&& model) {
  return write_tree(settings, found, tree, model);
}

namespace {

// About how many files the model's objects make, as each kind's step counts them.
size_t object_file_count(const DumpModel& model) {
  size_t files = 0;
  for (const DumpStepRow& row : dump_step_rows()) {
    if (row.step->files) files += row.step->files(model);
  }
  return files;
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

// The schemas of the database the dump was taken from: those it declares (public among them, as
// every database has it), those its extensions made, and the system schemas every database has.
std::set<std::string> schema_names(const DumpModel& model) {
  std::set<std::string> names = {"information_schema", "pg_catalog", "pg_toast"};
  for (const auto& [name, schema] : model.schemas()) names.insert(name);
  for (const ExtensionDef& extension : model.extensions()) names.insert(extension.schema);
  return names;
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

Result<DumpRead> read_dump_run(const Settings& settings, const std::filesystem::path& dump_path,
                               const std::optional<std::filesystem::path>& globals_dump_path) {
  prepare_heap(expected_heap_bytes(dump_path));
  std::string text = KT_TRY(read_dump_source(dump_path));
  const std::optional<int> server_major = dumped_server_major(text);
  const std::string source = dump_source_name(dump_path);
  SplitDump dump = KT_TRY(split_dump(text, true, source));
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
  DumpRead read{KT_TRY(parse_dump_statements(std::move(statements), server_major, source)), {}, {}};
  DumpModel& model = read.model;
  if (model.data_statements_skipped) {
    print_out("Skipped the dump's data statements; a schema tree carries no rows");
  }
  // What the run finds in the dump: no exclusion query runs on this road, so no object is
  // runtime-managed.
  Discoveries& found = read.found;
  if (settings.filter_extension_schemas) filter_dump_extension_schemas(found, model);
  const std::set<std::string> schemas = schema_names(model);
  if (auto warning = unknown_excluded_schemas_warning(settings, schemas)) print_err(*warning);
  if (auto warning = diff_tool_schema_warning(settings, found, schemas)) print_err(*warning);
  if (model.database) {
    print_err(fmt::format(
        "warning: the dump creates the database {} (pg_dump --create): its own properties (owner, "
        "settings, its roles' settings in it, comment and privileges) left out: the tree does not hold them",
        quote_ident(*model.database)));
  }
  // What the tree does not hold, counted per kind as the live extraction counts it. The
  // statements themselves are never printed: a user mapping or a subscription may hold a
  // password. Without the globals dump, the role-wide default privileges go unwritten too.
  LeftOutCounts left_out = skipped_counts(model);
  if (!globals_dump_path) left_out[static_cast<size_t>(LeftOutKind::kRoleWideDefaultPrivileges)] =
                              role_wide_default_privilege_count(model);
  print_left_out_warnings(left_out);

  if (globals_dump_path) {
    std::string globals_text = KT_TRY(read_dump_source(*globals_dump_path, "--from-globals-dump"));
    read.globals =
        std::make_unique<GlobalsDump>(KT_TRY(parse_globals_dump(globals_text, dump_source_name(*globals_dump_path))));
  }

  print_out(fmt::format("Output directory: {}", path_display(settings.output_dir)));
  const auto globals_opt_out =
      read.globals ? std::optional<std::string_view>("no --from-globals-dump") : std::nullopt;
  for (const auto& [name, schema] : model.schemas()) {
    if (schema_gets_file(settings, found, name)) KT_TRY(check_schema_directory(name, globals_opt_out));
  }
  return read;
}

Result<void> write_dump_run(const Settings& settings, OutputTree& tree, DumpRead&& read) {
  // Rendering goes on while the run's workers put the files in place.
  // The globals name the roles the objects mention, gathered before the objects go.
  DumpModel& model = read.model;
  const GlobalsDump* globals = read.globals.get();
  const std::set<std::string> model_roles = globals ? collect_model_roles(model) : std::set<std::string>{};
  const std::vector<DefaultPrivilegeRecord> role_wide = std::move(model.default_privileges_role_wide());
  expect_written_files(tree, object_file_count(model));
  BackgroundWrites writes(tree);
  Result<void> result = write_dump_tree(settings, read.found, writes.tree(), std::move(model));
  if (result && globals) result = write_globals_tree(settings, writes.tree(), model_roles, role_wide, *globals);
  Result<void> written = writes.finish();
  KT_TRY(result);
  KT_TRY(written);
  return {};
}

}  // namespace kt
