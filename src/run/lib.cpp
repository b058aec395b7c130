#include "run/lib.h"

#include <memory>

#include "base/console.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "config/settings.h"
#include "dump/dispatch.h"
#include "dump/driver.h"
#include "dump/globals.h"
#include "dump/reader.h"
#include "dump/render_ahead.h"
#include "globals/globals_live.h"
#include "output/output.h"
#include "output/tree.h"
#include "run/driver.h"
#include "server/connection.h"
#include "server/snapshot.h"

namespace kt {

namespace {

// "Reading the dump from standard input..." for "-", else "Reading the dump: {path}".
void announce_dump(const std::filesystem::path& dump_path) {
  if (dump_path.native() == "-") {
    print_out("Reading the dump from standard input...");
  } else {
    print_out("Reading the dump: " + path_display(dump_path));
  }
}

// The `globals` run without a server: the schema dump says which roles are relevant, the
// globals dump describes them, and only the globals/ tree is written, as the dump run writes it.
Result<void> run_globals_from_dumps(const Settings& settings, const std::filesystem::path& dump_path,
                                    const std::filesystem::path& globals_dump_path) {
  TaskPool workers(writing_workers());  // for the commit's renames
  OutputTree tree(settings.output_dir, WriteMode::staged, &workers);
  OutputRun output = KT_TRY(OutputRun::open(tree));
  announce_dump(dump_path);
  print_out("Reading the cluster globals: " + path_display(globals_dump_path));
  std::string text = KT_TRY(read_dump_source(dump_path));
  const std::string source = dump_source_name(dump_path);
  DumpModel model =
      KT_TRY(parse_dump_statements(KT_TRY(split_dump_statements(text, false, source)), std::nullopt, source));
  text.clear();
  GlobalsDump globals =
      KT_TRY(parse_globals_dump(KT_TRY(read_dump_source(globals_dump_path, "--from-globals-dump")),
                                dump_source_name(globals_dump_path)));
  print_out("Output directory: " + path_display(settings.output_dir));
  KT_TRY(write_globals_tree(settings, tree, model, globals));
  KT_TRY(output.commit());
  warn_of_stale_files(settings, tree, {}, StaleScope::globals);
  print_out("Globals extraction complete.");
  return {};
}

// Refuses a `globals` run on a pg_dump file without a globals dump: the file carries no globals.
Result<void> check_globals_source(bool from_dump, bool from_globals_dump) {
  if (from_dump && !from_globals_dump) {
    return fail(
        "`globals` needs a source of cluster globals: a pg_dump file carries none. Pass "
        "--from-globals-dump <file> from `pg_dumpall --globals-only`");
  }
  return {};
}

}  // namespace

Result<void> run(const Cli& cli) {
  // A `globals` run that has no source of globals is refused before anything is resolved.
  if (cli.command) KT_TRY(check_globals_source(cli.from_dump.has_value(), cli.from_globals_dump.has_value()));
  const std::shared_ptr<const Settings> settings = KT_TRY(resolve_settings(cli));
  if (settings->globals_only) return run_globals(*settings);
  if (settings->from_dump) return run_from_dump(*settings);
  return extract_live(*settings);
}

Result<void> run_from_dump(const Settings& settings) {
  for (const auto& rule : settings.exclusions.query) {
    if (!rule.sql.empty()) {
      return fail(
          "the exclusions config declares a `[[query]]` rule, which selects objects by running SQL "
          "against the database — there is none on the --from-dump path. Use a `[[pattern]]` rule, "
          "which matches by name.");
    }
  }
  announce_dump(*settings.from_dump);
  if (settings.from_globals_dump) {
    print_out("Reading the cluster globals: " + path_display(*settings.from_globals_dump));
  } else if (!settings.no_globals) {
    print_out("No globals/ tree: a pg_dump file carries no cluster globals");
  }
  // The run's workers: those that write the files and those that render them ahead.
  TaskPool workers(writing_workers() + render_helper_count());
  OutputTree tree(settings.output_dir, WriteMode::staged, &workers);
  return extract_from_dump(settings, tree, *settings.from_dump, settings.from_globals_dump);
}

Result<void> run_globals(const Settings& settings) {
  if (settings.from_dump)
    return run_globals_from_dumps(settings, *settings.from_dump, *settings.from_globals_dump);

  TaskPool workers(writing_workers());  // for the commit's renames
  OutputTree tree(settings.output_dir, WriteMode::staged, &workers);
  OutputRun output = KT_TRY(OutputRun::open(tree));
  print_out(fmt::format("Connecting to database '{}' as '{}'...", settings.database, settings.user));
  std::shared_ptr<Client> client = KT_TRY(connect(settings));
  KT_TRY(check_server_version(*client));
  KT_TRY(begin_snapshot(*client));
  print_out(fmt::format("Output directory: {}", path_display(settings.output_dir)));
  KT_TRY(extract_globals(*client, settings, tree));
  KT_TRY(commit_snapshot(*client));
  KT_TRY(output.commit());
  warn_of_stale_files(settings, tree, {}, StaleScope::globals);
  print_out("Globals extraction complete.");
  return {};
}

}  // namespace kt
