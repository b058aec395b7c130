/*
 * Chooses between the `globals` run, the dump run and the live run, and carries out the first two
 * up to the point where an extractor takes over. Each step hands its error to the caller at once,
 * so later steps can rely on the earlier ones having succeeded.
 */
#include "lib.h"

#include <cstdio>
#include <memory>
#include <variant>

#include "connection.h"
#include "driver.h"
#include "dump/driver.h"
#include "globals.h"
#include "settings.h"
#include "snapshot.h"
#include "text.h"

namespace kt {

namespace {

void print_line(const std::string& line) {
  // The line and its line feed go out in one write, and the flush shows progress even when stdout
  // is a pipe.
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

Result<void> run(const Cli& cli) {
  // The command is tested first, so that `globals` combined with --from-dump gets the errors of
  // `run_globals` instead of starting a dump run.
  if (cli.command) return run_globals(cli);
  if (cli.from_dump) return run_from_dump(cli);
  return extract_live(cli);
}

Result<void> run_from_dump(Cli cli) {
  auto settings = KT_TRY(resolve_settings(cli, std::nullopt));
  // Refused before the dump is read, so a rule that cannot be applied stops the run early instead
  // of being ignored.
  for (const auto& rule : settings->exclusions.query) {
    if (!rule.sql.empty()) {
      return fail(
          "the exclusions config declares a `[[query]]` rule, which selects objects by running SQL "
          "against the database — there is none on the --from-dump path. Use a `[[pattern]]` rule, "
          "which matches by name.");
    }
  }
  if (cli.from_dump->native() == "-") {
    print_line("Reading the dump from standard input...");
  } else {
    print_line("Reading the dump: " + cli.from_dump->string());
  }
  if (cli.from_globals_dump) {
    print_line("Reading the cluster globals: " + cli.from_globals_dump->string());
  } else if (!settings->no_globals) {
    print_line("No globals/ tree: a pg_dump file carries no cluster globals");
  }
  return extract_from_dump(*settings, *cli.from_dump, cli.from_globals_dump);
}

Result<void> run_globals(const Cli& cli) {
  if (cli.from_dump && !cli.from_globals_dump) {
    return fail(
        "`globals` needs a source of cluster globals: a pg_dump file carries none. Pass "
        "--from-globals-dump <file> from `pg_dumpall --globals-only`");
  }
  if (cli.from_dump) {
    return fail(
        "`globals` with --from-dump and --from-globals-dump is not available yet: run `globals` against a "
        "live server instead");
  }
  // The caller must have set `command`, as `run` checks; `std::get` throws if it holds another
  // alternative.
  const auto& command = std::get<GlobalsCommand>(*cli.command);
  auto settings = KT_TRY(resolve_settings(cli, command.output_dir));
  print_line(fmt::format("Connecting to database '{}' as '{}'...", settings->database, settings->user));
  std::shared_ptr<Client> client = KT_TRY(connect(*settings));
  KT_TRY(check_server_version(*client));
  // Everything `extract_globals` reads falls between this call and the commit, which is reached
  // only if the extraction succeeded.
  KT_TRY(begin_snapshot(*client));
  print_line(fmt::format("Output directory: {}", path_display(settings->output_dir)));
  KT_TRY(extract_globals(*client, *settings));
  KT_TRY(commit_snapshot(*client));
  print_line("Globals extraction complete.");
  return {};
}

}  // namespace kt
