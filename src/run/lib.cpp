#include "run/lib.h"

#include <memory>

#include "base/console.h"
#include "base/text.h"
#include "config/settings.h"
#include "dump/dispatch.h"
#include "dump/driver.h"
#include "dump/globals.h"
#include "dump/reader.h"
#include "dump/render_ahead.h"
#include "output/output.h"
#include "run/driver.h"
#include "run/road.h"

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

// The dump road: a pg_dump file (and, when given, a globals dump) read into the dump model,
// its tree written as the live passes write theirs.
class DumpRoad final : public Road {
 public:
  explicit DumpRoad(const Settings& settings) : settings_(settings) {}

  // The workers that render ahead of the writers.
  size_t helpers() const override { return render_helper_count(); }

  void announce() override {
    announce_dump(*settings_.from_dump);
    if (settings_.from_globals_dump) {
      print_out("Reading the cluster globals: " + path_display(*settings_.from_globals_dump));
    } else if (!settings_.no_globals) {
      print_out("No globals/ tree: a pg_dump file carries no cluster globals");
    }
  }

  Result<void> prepare() override {
    read_ = KT_TRY(read_dump_run(settings_, *settings_.from_dump, settings_.from_globals_dump));
    return {};
  }

  Result<RoadWritten> write(OutputTree& tree) override {
    KT_TRY(write_dump_run(settings_, tree, std::move(*read_)));
    read_.reset();
    return RoadWritten{};
  }

  void close() noexcept override { read_.reset(); }

 private:
  const Settings& settings_;
  std::optional<DumpRead> read_;
};

// The `globals` run without a server: the schema dump says which roles are relevant, the
// globals dump describes them, and only the globals/ tree is written, as the dump run writes it.
class DumpGlobalsRoad final : public Road {
 public:
  explicit DumpGlobalsRoad(const Settings& settings) : settings_(settings) {}

  Result<void> prepare() override {
    const std::filesystem::path& dump_path = *settings_.from_dump;
    const std::filesystem::path& globals_dump_path = *settings_.from_globals_dump;
    announce_dump(dump_path);
    print_out("Reading the cluster globals: " + path_display(globals_dump_path));
    std::string text = KT_TRY(read_dump_source(dump_path));
    const std::string source = dump_source_name(dump_path);
    model_ = KT_TRY(
        parse_dump_statements(KT_TRY(split_dump_statements(text, false, source)), std::nullopt, source));
    text.clear();
    globals_ = KT_TRY(parse_globals_dump(KT_TRY(read_dump_source(globals_dump_path, "--from-globals-dump")),
                                         dump_source_name(globals_dump_path)));
    print_out("Output directory: " + path_display(settings_.output_dir));
    return {};
  }

  Result<RoadWritten> write(OutputTree& tree) override {
    KT_TRY(write_globals_tree(settings_, tree, *model_, *globals_));
    return RoadWritten{};
  }

  void close() noexcept override {
    model_.reset();
    globals_.reset();
  }

 private:
  const Settings& settings_;
  std::optional<DumpModel> model_;
  std::optional<GlobalsDump> globals_;
};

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
  DumpRoad road(settings);
  return run_road(settings, road);
}

std::unique_ptr<Road> dump_road(const Settings& settings) { return std::make_unique<DumpRoad>(settings); }

Result<void> run_globals(const Settings& settings) {
  if (settings.from_dump) {
    DumpGlobalsRoad road(settings);
    return run_road(settings, road, RunScope::globals);
  }
  return extract_live_globals(settings);
}

}  // namespace kt
