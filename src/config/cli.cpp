// The command line of kelpie_tree: the command definition handed to CLI11, the checks CLI11
// does not make in the way this program wants them, and the conversion into `Cli`.
#include "config/cli.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"

namespace kt {
namespace {

constexpr const char* kName = "kelpie_tree";
constexpr const char* kVersion = "0.11.0";

constexpr const char* kAbout = "Extract PostgreSQL schema into structured SQL files";
constexpr const char* kAfterHelp =
    "Connection options default to standard libpq environment variables if not specified.\n\n"
    "SSL modes: disable, allow, prefer, require, verify-ca, verify-full";
constexpr const char* kGlobalsAbout =
    "Extract only the cluster globals relevant to this database (the roles without LOGIN, other than the "
    "built-in pg_ roles, that own the database's objects, hold privileges on them, or set default "
    "privileges, and the groups they belong to; a LOGIN role gets no file; their memberships, …) into a "
    "`globals/` tree — the schema itself is not extracted. The `pg_dumpall --globals-only` parallel";
constexpr const char* kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

constexpr const char* kPasswordHelp =
    "Force an interactive password prompt (psql `-W`): read the password from the terminal with echo off, "
    "overriding PGPASSWORD. Conflicts with `--no-password`";
constexpr const char* kNoPasswordHelp =
    "Never prompt for a password (psql `-w`): take it only from PGPASSWORD or `~/.pgpass`, and connect "
    "without one rather than prompting";
constexpr const char* kConnectTimeoutHelp =
    "Socket-level connect timeout in whole seconds [env: PGCONNECT_TIMEOUT] [default: 10]. Bounds each "
    "connection attempt so an unreachable host or wrong socket directory fails fast instead of hanging; "
    "`0` disables the timeout (connect blocks until the OS gives up)";
constexpr const char* kLockWaitTimeoutHelp =
    "Longest wait in whole seconds for a lock that another session holds on a table or other relation "
    "the extraction reads [default: 60]. A pass that waits longer fails with an error naming the "
    "relation instead of hanging behind it; `0` waits without bound";
constexpr const char* kFromDumpHelp =
    "Read the schema from a `pg_dump` plain-text file instead of connecting to a database; `-` reads the "
    "dump from standard input. The tree produced is byte-identical to the one a live extraction of the "
    "same schema produces, so a repository can be bootstrapped from a backup, from a dump a colleague "
    "sent, or in CI with no server to provision";
constexpr const char* kFromDumpLongHelp =
    "Give it a schema-only dump (`pg_dump -s`); a full dump works too, with its data skipped. A "
    "`pg_dumpall` file is rejected — it is a cluster, not a database. The connection options are unused "
    "on this path, and so is `--jobs`; a dump has no cluster globals, so no `globals/` tree is written.";
constexpr const char* kFromGlobalsDumpHelp =
    "Also read the cluster globals from a `pg_dumpall --globals-only` file, so a dump-sourced tree carries "
    "a `globals/` directory. Optional: without it the run simply writes none, which is what a repository "
    "that vendors only a schema dump wants";
constexpr const char* kFromGlobalsDumpLongHelp =
    "Requires `--from-dump` on the default path (the schema is what says which roles are relevant); the "
    "`globals` subcommand takes it alone. `-` reads from standard input, so at most one of the two files "
    "may use it.";
constexpr const char* kSchemaHelp =
    "Restrict extraction to the named schema (repeatable). When given, only these schemas are extracted; "
    "when omitted, all schemas are. Exclusions still apply on top, so the extracted set is the included "
    "schemas minus anything excluded. `brindle`, the schema-diff tool's own schema, is never extracted: "
    "naming it is a usage error";
constexpr const char* kFilterExtensionSchemasHelp =
    "Omit dedicated extension schemas (a schema that is an extension's namespace and holds only "
    "extension-owned objects) from extraction, treating them as provisioning-owned infrastructure rather "
    "than declared schema";
constexpr const char* kNoOwnerHelp =
    "Don't emit object ownership. By default kelpie appends each object's `ALTER … OWNER TO <role>` into "
    "its own `.sql` file (pg_dump-style, after the object's DDL and before its comments); this suppresses "
    "every such statement";
constexpr const char* kNoPrivilegesHelp =
    "Don't emit object privileges. By default kelpie appends each object's non-default `GRANT`/`REVOKE` "
    "statements into its own `.sql` file (pg_dump-style, after the object's ownership and before its "
    "comments); this suppresses every such statement. The implicit owner-all baseline is never emitted "
    "regardless";
constexpr const char* kNoGlobalsHelp =
    "Don't emit cluster globals. By default the extract also folds a root `globals/` directory (the roles "
    "without LOGIN, other than the built-in pg_ roles, that own the database's objects, hold "
    "privileges on them, or set default privileges, and the groups they belong to; a LOGIN role gets no "
    "file; their memberships, and the rest of the cluster-global permission structure relevant to this "
    "database) into the output tree; this suppresses it, extracting only the "
    "per-database schema. (The standalone `globals` subcommand is unaffected — it extracts globals by "
    "design.)";
constexpr const char* kPruneHelp =
    "After extracting, delete the `.sql` files at the positions the tree's layout writes that this run did "
    "not write (left by objects no longer in the database), and the directories that leaves empty, naming "
    "the files removed (up to ten, then how many more). Makes the export idempotent without the caller "
    "wiping the tree first";
constexpr const char* kPruneLongHelp =
    "The positions are `extensions.sql` and, in every directory of the output directory whose name does not "
    "begin with `.` (each taken for a schema), `schema.sql`, `default_privileges.sql` and "
    "`<kind>/<name>.sql` for every kind directory (`tables`, `views`, `functions`, …), and the files of the "
    "`globals/` tree. A `.sql` file written by hand at such a position is removed too "
    "(`docs/functions/howto.sql` in a repository's root); everything else (other files at the top, deeper "
    "or in other directories, `.git` and other hidden directories) is left untouched.";
constexpr const char* kJobsHelp =
    "Number of parallel extraction connections (a small connection pool). `1` (the default) runs every "
    "pass serially over one connection — behavior identical to before this flag existed. `N > 1` opens an "
    "N-connection pool and dispatches the independent extract passes across it with bounded concurrency, "
    "shrinking wall-clock time on a large schema. `0` means \"auto\": one connection per logical CPU, "
    "capped at the pass count";
constexpr const char* kJobsLongHelp =
    "Consistency is preserved at any size: the lead connection exports its REPEATABLE READ READ ONLY "
    "snapshot and every pool connection adopts it (`SET TRANSACTION SNAPSHOT`), so the whole tree still "
    "reflects one point in time. Pick a small N (it bounds concurrent load on the database); the default "
    "keeps the current single-connection behavior.";
constexpr const char* kContinueOnErrorHelp =
    "Don't abort the whole export when a single extraction pass fails: record the failure, run the "
    "remaining passes, and write everything that succeeded, then exit non-zero with a summary of what "
    "failed";
constexpr const char* kContinueOnErrorLongHelp =
    "OFF BY DEFAULT, and deliberately so — kelpie is fail-fast: one un-extractable object normally aborts "
    "the run with nothing partial written. A partial tree feeds brindle's diff, where silently-missing "
    "objects read as deletions, so a half-written tree is more dangerous than no tree. Use this only to "
    "salvage an export from a database with one broken object; the non-zero exit and summary keep the "
    "partial tree from being mistaken for a clean one.";

// The help shown for an option that has a long help: the short help, ".", an empty line and
// the second paragraph. The only help option is the long `--help`, so this is always shown.
std::string long_help(std::string_view help, std::string_view more) {
  return fmt::format("{}.\n\n{}", help, more);
}

// The command definition: the CLI11 application and a handle on every argument, in the order
// of the fields of `Cli`.
struct CliCommandDefinition {
  CLI::App app{kAbout, kName};
  CLI::App* globals = nullptr;
  CLI::App* help_command = nullptr;

  CLI::Option* help = nullptr;
  CLI::Option* output_dir = nullptr;
  CLI::Option* database = nullptr;
  CLI::Option* user = nullptr;
  CLI::Option* host = nullptr;
  CLI::Option* port = nullptr;
  CLI::Option* password = nullptr;
  CLI::Option* no_password = nullptr;
  CLI::Option* connect_timeout = nullptr;
  CLI::Option* lock_wait_timeout = nullptr;
  CLI::Option* sslmode = nullptr;
  CLI::Option* sslcert = nullptr;
  CLI::Option* sslkey = nullptr;
  CLI::Option* sslrootcert = nullptr;
  CLI::Option* from_dump = nullptr;
  CLI::Option* from_globals_dump = nullptr;
  CLI::Option* schema = nullptr;
  CLI::Option* exclude = nullptr;
  CLI::Option* exclusions = nullptr;
  CLI::Option* filter_extension_schemas = nullptr;
  CLI::Option* no_owner = nullptr;
  CLI::Option* no_privileges = nullptr;
  CLI::Option* no_globals = nullptr;
  CLI::Option* prune = nullptr;
  CLI::Option* jobs = nullptr;
  CLI::Option* continue_on_error = nullptr;
  CLI::Option* version = nullptr;

  CLI::Option* globals_output_dir = nullptr;
  CLI::Option* help_topic = nullptr;
};

// An option taking one value. Values are kept as text: numbers are checked by this program, and
// every occurrence is recorded so that a repeated option can be refused.
CLI::Option* value_option(CLI::App& app, const std::string& names, const std::string& value_name,
                          const std::string& help) {
  return app.add_option(names, CLI::callback_t{}, help)
      ->type_name(value_name)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* flag(CLI::App& app, const std::string& names, const std::string& help) {
  return app.add_flag(names, help)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* positional(CLI::App& app, const std::string& name, const std::string& help) {
  return app.add_option(name, CLI::callback_t{}, help)->type_name("")->expected(1);
}

std::unique_ptr<CliCommandDefinition> cli_command() {
  auto def = std::make_unique<CliCommandDefinition>();
  CLI::App& app = def->app;

  // `-h` is the host, so the help option is the long `--help` alone. Subcommands inherit the
  // help option when they are created; they have none of their own: the options given after a
  // subcommand's word are handed to the parser before it (see `sort_words`).
  def->help = app.set_help_flag("--help", "Print help");

  def->globals = app.add_subcommand("globals", kGlobalsAbout);
  def->globals->set_help_flag();
  def->globals_output_dir =
      positional(*def->globals, "OUTPUT_DIR", "Output directory for the `globals/` tree");

  def->help_command = app.add_subcommand("help", kHelpCommandAbout);
  def->help_command->set_help_flag();
  def->help_topic = positional(*def->help_command, "COMMAND", "The subcommand whose help to print");

  // At most one subcommand: a word after `globals` that names a subcommand is its OUTPUT_DIR
  // (or an unexpected argument), never a second subcommand.
  app.require_subcommand(0, 1);

  def->output_dir = positional(app, "OUTPUT_DIR", "Output directory for schema files");
  def->database = value_option(app, "-d,--database", "DBNAME", "Database name [env: PGDATABASE]");
  def->user = value_option(app, "-U,--user", "USER", "Database user [env: PGUSER]");
  def->host = value_option(app, "-h,--host", "HOST",
                           "Database host or socket directory [env: PGHOST] [default: /tmp]");
  def->port = value_option(app, "-p,--port", "PORT", "Database port [env: PGPORT] [default: 5432]");
  def->password = flag(app, "-W,--password", kPasswordHelp);
  def->no_password = flag(app, "-w,--no-password", kNoPasswordHelp);
  def->connect_timeout = value_option(app, "--connect-timeout", "SECONDS", kConnectTimeoutHelp);
  def->lock_wait_timeout = value_option(app, "--lock-wait-timeout", "SECONDS", kLockWaitTimeoutHelp);
  def->sslmode = value_option(app, "--sslmode", "MODE", "SSL mode [env: PGSSLMODE] [default: prefer]");
  def->sslcert = value_option(app, "--sslcert", "FILE", "SSL client certificate file [env: PGSSLCERT]");
  def->sslkey = value_option(app, "--sslkey", "FILE", "SSL client private key file [env: PGSSLKEY]");
  def->sslrootcert =
      value_option(app, "--sslrootcert", "FILE", "SSL root certificate file [env: PGSSLROOTCERT]");
  def->from_dump = value_option(app, "--from-dump", "FILE", long_help(kFromDumpHelp, kFromDumpLongHelp));
  def->from_globals_dump = value_option(app, "--from-globals-dump", "FILE",
                                        long_help(kFromGlobalsDumpHelp, kFromGlobalsDumpLongHelp));
  def->schema = value_option(app, "--schema", "NAME", kSchemaHelp);
  def->exclude =
      value_option(app, "-x,--exclude", "SCHEMAS", "Additional schemas to exclude (comma-separated)");
  def->exclusions =
      value_option(app, "--exclusions", "FILE",
                   "Exclusions config (TOML): runtime-managed objects to skip [env: SCHEMA_EXCLUSIONS]");
  def->filter_extension_schemas = flag(app, "--filter-extension-schemas", kFilterExtensionSchemasHelp);
  def->no_owner = flag(app, "--no-owner", kNoOwnerHelp);
  def->no_privileges = flag(app, "--no-privileges", kNoPrivilegesHelp);
  def->no_globals = flag(app, "--no-globals", kNoGlobalsHelp);
  def->prune = flag(app, "--prune", long_help(kPruneHelp, kPruneLongHelp));
  def->jobs = value_option(
      app, "-j,--jobs", "N",
      fmt::format("{}\n\n[default: {}]", long_help(kJobsHelp, kJobsLongHelp), jobs_default_value()));
  def->continue_on_error =
      flag(app, "--continue-on-error", long_help(kContinueOnErrorHelp, kContinueOnErrorLongHelp));
  def->version = app.set_version_flag("-V,--version", fmt::format("{} {}", kName, kVersion), "Print version");

  def->password->excludes(def->no_password);
  def->from_globals_dump->needs(def->from_dump);
  return def;
}

bool is_flag(const CLI::Option* option) {
  return option->get_items_expected_max() == 0;
}

// How an option is named in a message: its long name and, for an option with a value, the
// value's name.
std::string option_display(const CLI::Option* option) {
  std::string name = "--" + option->get_lnames().front();
  if (is_flag(option)) return name;
  return fmt::format("{} <{}>", name, option->get_type_name());
}

// The refusal of a value attached to a flag. What follows --password= is most likely the
// password itself, so it is not shown.
std::unexpected<Error> flag_value_error(const CLI::App& app, const CLI::Option* option, std::string_view name,
                                        std::string_view value) {
  const bool secret = option == app.get_option_no_throw("--password");
  return failf("unexpected value '{}' for '{}' found; no more were expected",
               secret ? std::string("<redacted>") : lossy_utf8(value), name);
}

// The words of a command line sorted into what each is, in the order the parser is given them:
// every option with its value, then the top-level OUTPUT_DIR, then the subcommand's word and
// its own positional. Options may so stand before or after a subcommand's word alike.
struct SortedWords {
  std::vector<std::string> options;
  std::optional<std::string> output_dir;
  std::optional<std::string> subcommand;
  std::optional<std::string> subcommand_positional;
  bool subcommand_help = false;  // `--help` given after the subcommand's word

  // The words for the parser. A positional goes after "--" (which a subcommand's word cannot
  // follow), so that a value such as "-dir" or "globals" stays a positional.
  std::vector<std::string> words() const {
    std::vector<std::string> out = options;
    if (output_dir) {
      if (!subcommand) out.push_back("--");
      out.push_back(*output_dir);
    }
    if (subcommand) {
      out.push_back(*subcommand);
      if (subcommand_positional) {
        out.push_back("--");
        out.push_back(*subcommand_positional);
      }
    }
    return out;
  }
};

// CLI11 reads a value attached with "=" differently from the conventions this program keeps:
// "--opt=" would take the next word as the value, "-p=5432" would keep the "=", and a flag
// would accept "--prune=yes". Sorts the words (see SortedWords) so that an empty attached value
// stays an empty value and "-x=value" means "-x value"; refuses a value attached to a flag, an
// option the command does not have (named alone) and a positional word beyond those the
// command takes. The word after an option that takes a separate value is that value, whatever
// it looks like; every word after "--" is a positional.
Result<SortedWords> sort_words(const CliCommandDefinition& def, const std::vector<std::string>& args) {
  const CLI::App& app = def.app;
  SortedWords sorted;
  std::vector<std::string>& words = sorted.options;
  words.reserve(args.size() + 1);
  bool positional_only = false;
  auto unknown = [](std::string_view name) { return failf("unknown option '{}'", lossy_utf8(name)); };
  auto positional = [&](const std::string& word) -> Result<void> {
    if (!positional_only && !sorted.subcommand &&
        (word == def.globals->get_name() || word == def.help_command->get_name())) {
      sorted.subcommand = word;
    } else if (sorted.subcommand ? sorted.subcommand_positional.has_value() : sorted.output_dir.has_value()) {
      return failf("unexpected argument '{}' found", lossy_utf8(word));
    } else {
      (sorted.subcommand ? sorted.subcommand_positional : sorted.output_dir) = word;
    }
    return {};
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    auto take_value = [&](const CLI::Option* option) -> Result<void> {
      if (i + 1 == args.size()) {
        return failf("a value is required for '{}' but none was supplied", option_display(option));
      }
      words.push_back(args[++i]);
      return {};
    };
    if (positional_only || word.size() < 2 || word[0] != '-') {
      KT_TRY(positional(word));
      continue;
    }
    if (word == "--") {
      positional_only = true;
      continue;
    }
    if (word[1] == '-') {
      size_t eq = word.find('=');
      std::string name = word.substr(0, eq);
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option == nullptr || option->get_positional()) return unknown(name);
      if (is_flag(option)) {
        if (eq != std::string::npos) return flag_value_error(app, option, name, word.substr(eq + 1));
        if (option == def.help && sorted.subcommand == def.globals->get_name()) sorted.subcommand_help = true;
        words.push_back(word);
      } else if (eq == std::string::npos) {
        words.push_back(word);
        KT_TRY(take_value(option));
      } else {
        words.push_back(name);
        words.push_back(word.substr(eq + 1));
      }
      continue;
    }
    // A cluster of short options: flags, possibly ending in one option that takes the rest of
    // the word or the next word as its value.
    for (size_t k = 1; k < word.size(); ++k) {
      const std::string name = std::string("-") + word[k];
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option == nullptr || option->get_positional()) {
        // A byte of a character beyond ASCII is named with the rest of the word.
        return unknown(static_cast<unsigned char>(word[k]) < 0x80 ? name : "-" + word.substr(k));
      }
      if (is_flag(option) && k + 1 < word.size() && word[k + 1] == '=') {
        return flag_value_error(app, option, name, word.substr(k + 2));
      }
      if (is_flag(option)) {
        words.push_back(name);
        continue;
      }
      if (k + 1 == word.size()) {
        words.push_back(name);
        KT_TRY(take_value(option));
      } else {
        words.push_back(name);
        words.push_back(word.substr(k + 1 + (word[k + 1] == '=' ? 1 : 0)));
      }
      break;
    }
  }
  return sorted;
}

// A strictly decimal unsigned number: ASCII digits only, no sign, no blanks, no base prefix.
Result<uint64_t> parse_decimal(const std::string& text, uint64_t max, const CLI::Option* option) {
  auto invalid = [&] {
    return failf("invalid value '{}' for '{}': expected a decimal integer from 0 to {}", lossy_utf8(text),
                 option_display(option), max);
  };
  if (text.empty()) return invalid();
  for (char c : text) {
    if (c < '0' || c > '9') return invalid();
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return invalid();
  return value;
}

std::optional<std::string> text_value(const CLI::Option* option) {
  if (option->count() == 0) return std::nullopt;
  return option->results().front();
}

std::optional<std::filesystem::path> path_value(const CLI::Option* option) {
  if (option->count() == 0) return std::nullopt;
  return std::filesystem::path(option->results().front());
}

// An empty output directory, given or from SCHEMA_DIRECTORY, would put the tree into the
// current directory unasked.
Result<void> refuse_empty_output_dir(const Cli& cli) {
  std::optional<std::filesystem::path> dir = cli.output_dir;
  if (cli.command) {
    if (const auto& own = std::get<GlobalsCommand>(*cli.command).output_dir) dir = own;
  }
  if (dir && dir->empty()) return fail("OUTPUT_DIR is empty: name the directory to write the tree into");
  if (dir) return {};
  const char* variable = std::getenv("SCHEMA_DIRECTORY");
  if (variable != nullptr && *variable == '\0') {
    return fail("SCHEMA_DIRECTORY is set but empty: name the directory to write the tree into");
  }
  return {};
}

bool flag_value(const CLI::Option* option) {
  return option->count() > 0;
}

// Fills `Cli` from what CLI11 recognised, in field order, refusing a repeated single-valued
// option and a number that is not one.
Result<Cli> cli_from_arg_matches(const CliCommandDefinition& def) {
  for (const CLI::Option* option : def.app.get_options()) {
    if (option == def.schema || option == def.help || option == def.version || option->get_positional()) {
      continue;
    }
    if (option->count() > 1) {
      return failf("the argument '{}' cannot be used multiple times", option_display(option));
    }
  }

  Cli cli;
  cli.help = flag_value(def.help);
  if (def.globals->parsed()) cli.command = GlobalsCommand{path_value(def.globals_output_dir)};
  cli.output_dir = path_value(def.output_dir);
  KT_TRY(refuse_empty_output_dir(cli));
  cli.database = text_value(def.database);
  cli.user = text_value(def.user);
  cli.host = text_value(def.host);
  if (auto text = text_value(def.port)) {
    cli.port =
        static_cast<uint16_t>(KT_TRY(parse_decimal(*text, std::numeric_limits<uint16_t>::max(), def.port)));
  }
  cli.password = flag_value(def.password);
  cli.no_password = flag_value(def.no_password);
  if (auto text = text_value(def.connect_timeout)) {
    cli.connect_timeout =
        KT_TRY(parse_decimal(*text, std::numeric_limits<uint64_t>::max(), def.connect_timeout));
  }
  if (auto text = text_value(def.lock_wait_timeout)) {
    cli.lock_wait_timeout =
        KT_TRY(parse_decimal(*text, std::numeric_limits<uint64_t>::max(), def.lock_wait_timeout));
  }
  cli.sslmode = text_value(def.sslmode);
  if (cli.sslmode && !is_ssl_mode(*cli.sslmode)) {
    return failf("invalid value '{}' for '{}': expected one of {}", lossy_utf8(*cli.sslmode),
                 option_display(def.sslmode), ssl_modes_list());
  }
  cli.sslcert = path_value(def.sslcert);
  cli.sslkey = path_value(def.sslkey);
  cli.sslrootcert = path_value(def.sslrootcert);
  cli.from_dump = path_value(def.from_dump);
  cli.from_globals_dump = path_value(def.from_globals_dump);
  // Standard input can be read once: the second reader would see it empty.
  if (cli.from_dump && cli.from_globals_dump && cli.from_dump->native() == "-" &&
      cli.from_globals_dump->native() == "-") {
    return fail("the arguments '--from-dump <FILE>' and '--from-globals-dump <FILE>' cannot both be '-'");
  }
  cli.schema = def.schema->results();
  cli.exclude = text_value(def.exclude);
  cli.exclusions = path_value(def.exclusions);
  cli.filter_extension_schemas = flag_value(def.filter_extension_schemas);
  cli.no_owner = flag_value(def.no_owner);
  cli.no_privileges = flag_value(def.no_privileges);
  cli.no_globals = flag_value(def.no_globals);
  cli.prune = flag_value(def.prune);
  std::string jobs_text = text_value(def.jobs).value_or(jobs_default_value());
  cli.jobs =
      static_cast<size_t>(KT_TRY(parse_decimal(jobs_text, std::numeric_limits<size_t>::max(), def.jobs)));
  cli.continue_on_error = flag_value(def.continue_on_error);
  return cli;
}

// The printed help: 80 columns at most, each entry's name on its own line and its text below.
constexpr size_t kHelpWidth = 80;
constexpr size_t kEntryIndent = 2;
constexpr size_t kTextIndent = 10;

// The environment variables the program reads, and what each gives.
constexpr std::pair<const char*, const char*> kEnvironment[] = {
    {"SCHEMA_DIRECTORY", "OUTPUT_DIR, when none is given"},
    {"SCHEMA_EXCLUDE", "`--exclude`, when it is not given"},
    {"SCHEMA_EXCLUSIONS", "`--exclusions`, when it is not given"},
    {"PGDATABASE, PGUSER, PGHOST, PGPORT", "`-d`, `-U`, `-h` and `-p`, when they are not given"},
    {"PGPASSWORD", "The password, unless `-W` prompts for one"},
    {"PGPASSFILE", "The password file, read when PGPASSWORD is not set [default: ~/.pgpass]"},
    {"PGCONNECT_TIMEOUT", "`--connect-timeout`, when it is not given"},
    {"PGSSLMODE, PGSSLCERT, PGSSLKEY, PGSSLROOTCERT",
     "`--sslmode`, `--sslcert`, `--sslkey` and `--sslrootcert`, when they are not given"},
};
constexpr const char* kEnvironmentNote = "No other environment variable of libpq is read.";

constexpr std::pair<const char*, const char*> kExitStatuses[] = {
    {"0", "Success: the tree was written (or the help or the version was printed)"},
    {"1", "The run failed (with `--continue-on-error`: some of its passes failed)"},
    {"2",
     "Usage error: an option, argument or setting that the program cannot take, or a required "
     "one missing"},
};

constexpr const char* kUsage =
    "Usage: kelpie_tree [OPTIONS] [OUTPUT_DIR]\n"
    "       kelpie_tree [OPTIONS] globals [OUTPUT_DIR]\n"
    "       kelpie_tree help [COMMAND]\n";
constexpr const char* kGlobalsOptions =
    "Options: those of the main command (`kelpie_tree --help`), given before or after the word "
    "`globals`.";

// Columns taken by UTF-8 text: one per character.
size_t text_width(std::string_view text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// `text` filled into lines of at most kHelpWidth columns (a longer word keeps a line of its
// own), each indented by `indent` blanks; a line break of the text starts a new line, and an
// empty line of it stays empty. `first`, when given, stands in the indent of the first line
// (the entry's name of a two-column entry).
std::string wrapped(std::string_view text, size_t indent, std::string_view first = {}) {
  std::string out;
  std::string lead(first);
  if (!lead.empty()) lead.resize(std::max(indent, lead.size() + 2), ' ');
  for (const std::string& line : split(text, '\n')) {
    size_t used = 0;
    for (const std::string& word : split(line, ' ')) {
      if (word.empty()) continue;
      const size_t width = text_width(word);
      if (used > 0 && used + 1 + width <= kHelpWidth) {
        out += ' ';
        used += 1;
      } else {
        if (used > 0) out += '\n';
        if (!lead.empty()) {
          out += lead;
          used = text_width(lead);
          lead.clear();
        } else {
          out.append(indent, ' ');
          used = indent;
        }
      }
      out += word;
      used += width;
    }
    out += '\n';
  }
  return out;
}

// One entry of a list: its name on a line, its text wrapped below it.
std::string entry(std::string_view name, std::string_view text) {
  return fmt::format("{}{}\n{}", std::string(kEntryIndent, ' '), name, wrapped(text, kTextIndent));
}

// How an option is shown in the help: "-d, --database <DBNAME>", or "    --prune".
std::string option_heading(const CLI::Option* option) {
  std::string heading =
      option->get_snames().empty() ? "    " : fmt::format("-{}, ", option->get_snames().front());
  heading += "--" + option->get_lnames().front();
  if (!is_flag(option)) heading += fmt::format(" <{}>", option->get_type_name());
  return heading;
}

std::string positionals_help(const CLI::App& command) {
  std::string out;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    out += entry(fmt::format("[{}]", option->get_name()), option->get_description());
  }
  return out.empty() ? out : "Arguments:\n" + out;
}

std::string main_help(const CliCommandDefinition& def) {
  std::string out = wrapped(def.app.get_description(), 0);
  out += "\n";
  out += kUsage;
  out += "\nCommands:\n";
  for (const CLI::App* command : {def.globals, def.help_command}) {
    out += entry(command->get_name(), command->get_description());
  }
  out += "\n" + positionals_help(def.app);
  out += "\nOptions:\n";
  bool first = true;
  for (const CLI::Option* option : def.app.get_options()) {
    if (option->get_positional()) continue;
    if (!first) out += '\n';
    first = false;
    out += entry(option_heading(option), option->get_description());
  }
  out += "\n" + wrapped(kAfterHelp, 0);
  out += "\nEnvironment:\n";
  for (const auto& [names, text] : kEnvironment) out += entry(names, text);
  out += wrapped(kEnvironmentNote, kEntryIndent);
  out += "\nExit status:\n";
  for (const auto& [status, text] : kExitStatuses) out += wrapped(text, 5, fmt::format("  {}", status));
  return out;
}

std::string subcommand_help(const CliCommandDefinition& def, const CLI::App& command) {
  std::string usage = command.get_name();
  if (&command == def.globals) usage += " [OPTIONS]";
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) usage += fmt::format(" [{}]", option->get_name());
  }
  std::string out = wrapped(command.get_description(), 0);
  out += fmt::format("\nUsage: {} {}\n", kName, usage);
  out += "\n" + positionals_help(command);
  if (&command == def.globals) out += "\n" + wrapped(kGlobalsOptions, 0);
  return out;
}

std::string help_text(const CliCommandDefinition& def, const CLI::App* command) {
  return command == &def.app ? main_help(def) : subcommand_help(def, *command);
}

// The message may quote the command line, whose words can be long: it is cut short then.
CliExit usage_error(std::string_view message) {
  constexpr size_t kMessageChars = 1000;
  return CliExit{2, "",
                 fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n",
                             excerpt(message, kMessageChars), kUsage)};
}

}  // namespace

namespace {
constexpr std::string_view kSslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
}  // namespace

bool is_ssl_mode(std::string_view mode) {
  return std::find(std::begin(kSslModes), std::end(kSslModes), mode) != std::end(kSslModes);
}

std::string ssl_modes_list() {
  return fmt::format("{}", fmt::join(kSslModes, ", "));
}

const std::string& jobs_default_value() {
  static const std::string value = std::to_string(size_t{1});
  return value;
}

std::variant<Cli, CliExit> parse_cli(const std::vector<std::string>& args) {
  std::unique_ptr<CliCommandDefinition> def = cli_command();
  Result<SortedWords> sorted = sort_words(*def, args);
  if (!sorted) return usage_error(sorted.error().message());

  // CLI11 takes the words last first.
  std::vector<std::string> words = sorted->words();
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    def->app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return CliExit{0, help_text(*def, sorted->subcommand_help ? def->globals : &def->app), ""};
  } catch (const CLI::CallForVersion& e) {
    return CliExit{0, fmt::format("{}\n", e.what()), ""};
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  if (def->help_command->parsed()) {
    std::optional<std::string> topic = text_value(def->help_topic);
    if (!topic) return CliExit{0, help_text(*def, &def->app), ""};
    if (*topic == def->globals->get_name()) return CliExit{0, help_text(*def, def->globals), ""};
    if (*topic == def->help_command->get_name()) return CliExit{0, help_text(*def, def->help_command), ""};
    return usage_error(fmt::format("unrecognized subcommand '{}'", lossy_utf8(*topic)));
  }

  Result<Cli> cli = cli_from_arg_matches(*def);
  if (!cli) return usage_error(cli.error().message());
  return std::move(*cli);
}

Cli parse_cli_or_exit(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::variant<Cli, CliExit> parsed = parse_cli(args);
  if (Cli* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
  const CliExit& exit = std::get<CliExit>(parsed);
  print_text(stdout, exit.out);
  print_text(stderr, exit.err);
  std::exit(exit.status);
}

}  // namespace kt
