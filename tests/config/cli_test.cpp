#include "config/cli.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_support.h"

namespace kt {
namespace {

std::string quoted(const std::optional<std::string>& value) {
  return value ? fmt::format("'{}'", *value) : std::string("none");
}
std::string quoted(const std::optional<std::filesystem::path>& value) {
  return value ? fmt::format("'{}'", value->string()) : std::string("none");
}
template <class T>
std::string number(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string("none");
}

// Every field of a Cli, one per line, so that a mismatch shows which field differs.
std::string describe(const Cli& cli) {
  std::string command = "none";
  if (cli.command) command = "globals " + quoted(std::get<GlobalsCommand>(*cli.command).output_dir);
  std::vector<std::string> schemas;
  for (const auto& s : cli.schema) schemas.push_back(fmt::format("'{}'", s));
  return fmt::format(
      "help={}\ncommand={}\noutput_dir={}\ndatabase={}\nuser={}\nhost={}\nport={}\npassword={}\n"
      "no_password={}\nconnect_timeout={}\nlock_wait_timeout={}\nsslmode={}\nsslcert={}\nsslkey={}"
      "\nsslrootcert={}\n"
      "from_dump={}\nfrom_globals_dump={}\nschema=[{}]\nexclude={}\nexclusions={}\n"
      "filter_extension_schemas={}\nno_owner={}\nno_privileges={}\nno_globals={}\nprune={}\njobs={}\n"
      "continue_on_error={}\n",
      cli.help, command, quoted(cli.output_dir), quoted(cli.database), quoted(cli.user), quoted(cli.host),
      number(cli.port), cli.password, cli.no_password, number(cli.connect_timeout),
      number(cli.lock_wait_timeout), quoted(cli.sslmode), quoted(cli.sslcert), quoted(cli.sslkey),
      quoted(cli.sslrootcert), quoted(cli.from_dump), quoted(cli.from_globals_dump), fmt::join(schemas, ", "),
      quoted(cli.exclude), quoted(cli.exclusions), cli.filter_extension_schemas, cli.no_owner,
      cli.no_privileges, cli.no_globals, cli.prune, cli.jobs, cli.continue_on_error);
}

std::string describe(const std::variant<Cli, CliExit>& parsed) {
  if (const Cli* cli = std::get_if<Cli>(&parsed)) return describe(*cli);
  const CliExit& exit = std::get<CliExit>(parsed);
  return fmt::format("exit {}\nout: {}\nerr: {}", exit.status, exit.out, exit.err);
}

// Command lines that parse, with the fields they set on top of an empty command line. Every
// field is compared, so a value landing in the wrong field is caught too.
TEST(ParseCli, FillsTheFields) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(Cli&)> expect;
  };
  const Case cases[] = {
      {{}, [](Cli&) {}},
      {{"out"}, [](Cli& c) { c.output_dir = "out"; }},
      {{"-h", "db.example"}, [](Cli& c) { c.host = "db.example"; }},
      {{"--host=/run/pg"}, [](Cli& c) { c.host = "/run/pg"; }},
      {{"-d", "app", "-U", "alice", "-p", "6543"},
       [](Cli& c) {
         c.database = "app";
         c.user = "alice";
         c.port = 6543;
       }},
      {{"-W"}, [](Cli& c) { c.password = true; }},
      {{"--password"}, [](Cli& c) { c.password = true; }},
      {{"-w"}, [](Cli& c) { c.no_password = true; }},
      {{"--no-password"}, [](Cli& c) { c.no_password = true; }},
      // Empty text values are present, not absent.
      // (An empty SSL mode names no mode: a usage error, below.)
      {{"--database", "", "--user", "", "--host", "", "-x", "", "--schema", ""},
       [](Cli& c) {
         c.database = "";
         c.user = "";
         c.host = "";
         c.exclude = "";
         c.schema = {""};
       }},
      {{"--database=", "out"},
       [](Cli& c) {
         c.database = "";
         c.output_dir = "out";
       }},
      {{"-d="}, [](Cli& c) { c.database = ""; }},
      {{"--schema", "b", "--schema", "a", "--schema", "b"},
       [](Cli& c) {
         c.schema = {"b", "a", "b"};
       }},
      {{"--jobs", "0"}, [](Cli& c) { c.jobs = 0; }},
      {{"-j", "8"}, [](Cli& c) { c.jobs = 8; }},
      {{"-j007"}, [](Cli& c) { c.jobs = 7; }},
      {{"--port", "65535"}, [](Cli& c) { c.port = 65535; }},
      {{"--port", "0"}, [](Cli& c) { c.port = 0; }},
      {{"-p5432"}, [](Cli& c) { c.port = 5432; }},
      {{"-p=5432"}, [](Cli& c) { c.port = 5432; }},
      {{"--connect-timeout", "0"}, [](Cli& c) { c.connect_timeout = 0; }},
      {{"--connect-timeout", "18446744073709551615"}, [](Cli& c) { c.connect_timeout = UINT64_MAX; }},
      {{"--lock-wait-timeout", "0"}, [](Cli& c) { c.lock_wait_timeout = 0; }},
      {{"--lock-wait-timeout=5"}, [](Cli& c) { c.lock_wait_timeout = 5; }},
      {{"--sslmode", "verify-full", "--sslcert", "c.pem", "--sslkey", "k.pem", "--sslrootcert", "r.pem"},
       [](Cli& c) {
         c.sslmode = "verify-full";
         c.sslcert = "c.pem";
         c.sslkey = "k.pem";
         c.sslrootcert = "r.pem";
       }},
      {{"--from-dump", "-"}, [](Cli& c) { c.from_dump = "-"; }},
      {{"--from-dump", "d.sql", "--from-globals-dump", "g.sql"},
       [](Cli& c) {
         c.from_dump = "d.sql";
         c.from_globals_dump = "g.sql";
       }},
      {{"--from-globals-dump", "g.sql", "--from-dump", "d.sql", "globals"},
       [](Cli& c) {
         c.from_dump = "d.sql";
         c.from_globals_dump = "g.sql";
         c.command = GlobalsCommand{};
       }},
      {{"-x", "a,b", "--exclusions", "ex.toml"},
       [](Cli& c) {
         c.exclude = "a,b";
         c.exclusions = "ex.toml";
       }},
      {{"--filter-extension-schemas", "--no-owner", "--no-privileges", "--no-globals", "--prune",
        "--continue-on-error"},
       [](Cli& c) {
         c.filter_extension_schemas = true;
         c.no_owner = true;
         c.no_privileges = true;
         c.no_globals = true;
         c.prune = true;
         c.continue_on_error = true;
       }},
      // A cluster of short flags ending in an option with an attached value.
      {{"-Wdapp"},
       [](Cli& c) {
         c.password = true;
         c.database = "app";
       }},
      // An option's value is taken as it stands, even when it looks like an option or a subcommand.
      {{"--database", "--prune", "-U", "globals"},
       [](Cli& c) {
         c.database = "--prune";
         c.user = "globals";
       }},
      // The subcommand's directory is its own; the top-level one stays empty.
      {{"globals", "out"}, [](Cli& c) { c.command = GlobalsCommand{"out"}; }},
      {{"globals"}, [](Cli& c) { c.command = GlobalsCommand{}; }},
      {{"top", "globals"},
       [](Cli& c) {
         c.output_dir = "top";
         c.command = GlobalsCommand{};
       }},
      {{"--prune", "-d", "app", "globals", "out"},
       [](Cli& c) {
         c.prune = true;
         c.database = "app";
         c.command = GlobalsCommand{"out"};
       }},
      // Options stand before or after `globals` alike; --schema keeps the order given.
      {{"globals", "-h", "H", "-p", "6543", "-U", "U", "-d", "D", "out"},
       [](Cli& c) {
         c.host = "H";
         c.port = 6543;
         c.user = "U";
         c.database = "D";
         c.command = GlobalsCommand{"out"};
       }},
      {{"--schema", "a", "globals", "out", "--prune", "--schema=b", "-Wj2"},
       [](Cli& c) {
         c.schema = {"a", "b"};
         c.prune = true;
         c.password = true;
         c.jobs = 2;
         c.command = GlobalsCommand{"out"};
       }},
      {{"top", "globals", "-d", "app"},
       [](Cli& c) {
         c.output_dir = "top";
         c.database = "app";
         c.command = GlobalsCommand{};
       }},
      {{"globals", "-d", "help", "--", "-dir"},
       [](Cli& c) {
         c.database = "help";
         c.command = GlobalsCommand{"-dir"};
       }},
      // After `globals` a word naming a subcommand is its directory.
      {{"globals", "help"}, [](Cli& c) { c.command = GlobalsCommand{"help"}; }},
      {{"globals", "--", "-dir"}, [](Cli& c) { c.command = GlobalsCommand{"-dir"}; }},
      // After "--" every word is a positional.
      {{"--", "globals"}, [](Cli& c) { c.output_dir = "globals"; }},
      {{"--", "--help"}, [](Cli& c) { c.output_dir = "--help"; }},
  };
  for (const Case& c : cases) {
    Cli expected;
    c.expect(expected);
    EXPECT_EQ(describe(parse_cli(c.args)), describe(expected))
        << fmt::format("args: {}", fmt::join(c.args, " "));
  }
}

// Help, version and usage errors, run through the program itself: the exit status, which stream
// carries the output, and a piece of it.
TEST(CommandLine, ExitsForHelpVersionAndUsageErrors) {
  enum Stream { kOut, kErr };
  struct Case {
    std::vector<std::string> args;
    int status;
    Stream stream;
    std::string contains;
  };
  const std::string usage = "Usage: kelpie_tree";
  const Case cases[] = {
      {{"--help"}, 0, kOut, "Extract PostgreSQL schema into structured SQL files"},
      {{"-d", "app", "--help"}, 0, kOut, "Usage: kelpie_tree [OPTIONS]"},
      {{"help"}, 0, kOut, "Usage: kelpie_tree [OPTIONS]"},
      {{"help", "globals"}, 0, kOut, "Usage: kelpie_tree globals"},
      {{"globals", "--help"}, 0, kOut, "Usage: kelpie_tree globals"},
      {{"-d", "app", "globals", "out", "--help"}, 0, kOut, "Usage: kelpie_tree globals"},
      {{"globals", "-V"}, 0, kOut, "kelpie_tree 0.11.0\n"},
      {{"-V"}, 0, kOut, "kelpie_tree 0.11.0\n"},
      {{"--version"}, 0, kOut, "kelpie_tree 0.11.0\n"},
      // There is no short help option: -h is the host and wants a value.
      {{"-h"}, 2, kErr, "--host"},
      {{"-W", "-w"}, 2, kErr, "--no-password"},
      {{"--password", "--no-password"}, 2, kErr, "--no-password"},
      {{"-Ww"}, 2, kErr, "--no-password"},
      {{"--from-globals-dump", "g.sql"}, 2, kErr, "--from-dump"},
      {{"--from-globals-dump", "g.sql", "globals"}, 2, kErr, "--from-dump"},
      // Standard input can feed only one of the two dumps.
      {{"--from-dump", "-", "--from-globals-dump", "-"}, 2, kErr, "cannot both be '-'"},
      {{"-d", "a", "-d", "b"}, 2, kErr, "--database"},
      {{"-d", "a", "--database=b"}, 2, kErr, "--database"},
      {{"--prune", "--prune"}, 2, kErr, "--prune"},
      {{"--port", "65536"}, 2, kErr, "65536"},
      {{"--port", "0x10"}, 2, kErr, "0x10"},
      {{"--port", " 5"}, 2, kErr, "--port"},
      {{"--port", "-1"}, 2, kErr, "--port"},
      {{"--port", "+5"}, 2, kErr, "--port"},
      {{"--port", ""}, 2, kErr, "--port"},
      // Only the SSL modes of the PostgreSQL client, written exactly so.
      {{"--sslmode", "verify_full"}, 2, kErr,
       "invalid value 'verify_full' for '--sslmode <MODE>': expected one of disable, allow, prefer, require, "
       "verify-ca, verify-full"},
      {{"--sslmode", "VERIFY-FULL"}, 2, kErr, "'VERIFY-FULL'"},
      {{"--sslmode", ""}, 2, kErr, "--sslmode"},
      {{"--jobs", "-1"}, 2, kErr, "--jobs"},
      {{"--jobs", "1.5"}, 2, kErr, "--jobs"},
      {{"--jobs", "18446744073709551616"}, 2, kErr, "--jobs"},
      {{"--connect-timeout", "10s"}, 2, kErr, "--connect-timeout"},
      {{"--connect-timeout", "18446744073709551616"}, 2, kErr, "--connect-timeout"},
      {{"--lock-wait-timeout", "5s"}, 2, kErr, "--lock-wait-timeout"},
      {{"--lock-wait-timeout", "1", "--lock-wait-timeout", "2"}, 2, kErr, "--lock-wait-timeout"},
      {{"--prune=yes"}, 2, kErr, "--prune"},
      {{"--prune="}, 2, kErr, "--prune"},
      {{"--bogus"}, 2, kErr, "--bogus"},
      {{"out", "extra"}, 2, kErr, "extra"},
      // `globals` takes one directory; its options are the main command's.
      {{"globals", "--bogus"}, 2, kErr, "--bogus"},
      {{"globals", "-d"}, 2, kErr, "--database"},
      {{"globals", "--prune", "--prune"}, 2, kErr, "--prune"},
      {{"globals", "a", "b"}, 2, kErr, "b"},
      {{"globals", "a", "help"}, 2, kErr, "help"},
      {{"globals", "a", "globals"}, 2, kErr, "globals"},
      {{"help", "nosuch"}, 2, kErr, "nosuch"},
      {{"help", "globals", "more"}, 2, kErr, "more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(c.args, " ")));
    test::ProcessResult result = test::run_tool(c.args);
    EXPECT_EQ(result.status, c.status);
    if (c.stream == kOut) {
      EXPECT_EQ(result.err, "");
      EXPECT_NE(result.out.find(c.contains), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(c.contains), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(usage), std::string::npos) << result.err;
    }
  }
}

// The version line is exactly the name and the version.
TEST(ParseCli, VersionLine) {
  for (const char* option : {"-V", "--version"}) {
    auto parsed = parse_cli({option});
    const CliExit* exit = std::get_if<CliExit>(&parsed);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(exit->out, "kelpie_tree 0.11.0\n");
    EXPECT_EQ(exit->err, "");
  }
}

// The first line of a usage error names what was wrong, and that alone, in the order given.
TEST(CommandLine, UsageErrorsNameTheWrongWordAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const Case cases[] = {
      {{"--schmea", "sales", "out"}, "error: unknown option '--schmea'"},
      {{"out", "--schmea=sales"}, "error: unknown option '--schmea'"},
      {{"-Wq", "out"}, "error: unknown option '-q'"},
      {{"-x", "a", "-Z"}, "error: unknown option '-Z'"},
      {{"globals", "-h", "H", "-p", "5432", "--bogus", "-U", "U", "out"}, "error: unknown option '--bogus'"},
      {{"out", "extra", "more"}, "error: unexpected argument 'extra' found"},
      {{"globals", "-h", "H", "-U", "U", "-d", "D", "out", "more"},
       "error: unexpected argument 'more' found"},
      {{"-d", "D", "out", "--", "more"}, "error: unexpected argument 'more' found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(c.args, " ")));
    test::ProcessResult result = test::run_tool(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_line) << result.err;
    EXPECT_NE(result.err.find("Usage: kelpie_tree"), std::string::npos) << result.err;
  }
}

// A setting that the run requires and nobody gave is a usage error too (status 2), told by
// the run rather than the parser: no usage lines follow.
TEST(CommandLine, AMissingRequiredSettingIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "Error: Output directory required: provide as argument or set SCHEMA_DIRECTORY\n"},
      {{"-d", "app", "-U", "alice"},
       "Error: Output directory required: provide as argument or set SCHEMA_DIRECTORY\n"},
      {{"out"}, "Error: Database required: use -d or set PGDATABASE\n"},
      {{"-U", "alice", "out"}, "Error: Database required: use -d or set PGDATABASE\n"},
      {{"-d", "app", "out"}, "Error: User required: use -U or set PGUSER\n"},
      {{"-d", "app", "globals", "out"}, "Error: User required: use -U or set PGUSER\n"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(c.args, " ")));
    test::ProcessOptions options;
    options.clear_env = true;
    options.cwd = dir.path();
    test::ProcessResult result = test::run_tool(c.args, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A connection URI or string given for the database (psql takes one there, as DATABASE_URL
// holds it) is refused before anything connects, with the options to give its parts with; its
// password is not shown, and the quote around it is kept. The dump road does not connect, so
// there it is no mistake.
TEST(CommandLine, AConnectionGivenForTheDatabaseIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string error;  // the whole of standard error
  };
  const std::string options =
      ". Give the host with -h, the port with -p and the user with -U (the password in PGPASSWORD or the "
      "password file, the SSL mode with --sslmode), and the database's name alone with -d\n";
  test::TempDir dir;
  test::write_file(dir.path() / "schema.sql", "CREATE SCHEMA app;\n");
  const Case cases[] = {
      {{"-d", "postgres://app:Sekr1t@db.example:5433/shop?sslmode=require", "out"},
       {},
       2,
       "Error: -d takes a database name, not a connection URI: "
       "'postgres://app:<redacted>@db.example:5433/shop?sslmode=require'" +
           options},
      {{"-U", "me@corp", "-d", "postgresql://db.example/shop?password=Sekr1t", "out"},
       {},
       2,
       "Error: -d takes a database name, not a connection URI: 'postgresql://db.example/shop?password=<redacted>'" +
           options},
      {{"-U", "app", "-d", "host=db.example dbname=shop password=Sekr1t", "out"},
       {},
       2,
       "Error: -d takes a database name, not a connection string: 'host=db.example dbname=shop password=<redacted>'" +
           options},
      {{"-U", "app", "out"},
       {{"PGDATABASE", "postgresql://app:Sekr1t@db.example/shop"}},
       2,
       "Error: PGDATABASE takes a database name, not a connection URI: 'postgresql://app:<redacted>@db.example/shop'" +
           options},
      {{"-d", "dbname=shop", "globals", "out"},
       {},
       2,
       "Error: -d takes a database name, not a connection string: 'dbname=shop'" + options},
      {{"--from-dump", "schema.sql", "--no-globals", "-d", "postgres://app:Sekr1t@db.example/shop", "out"}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(c.args, " ")));
    test::ProcessOptions process;
    process.clear_env = true;
    process.cwd = dir.path();
    process.env = c.env;
    test::ProcessResult result = test::run_tool(c.args, process);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.error);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "app" / "schema.sql"));
}

// The help text with every line's leading blanks removed and the lines of a paragraph joined
// again, so that a help text of several paragraphs reads as it was written.
std::string unwrapped(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char ch : text) {
    if (line_start && ch == ' ') continue;
    line_start = ch == '\n';
    out += ch;
  }
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    const bool inside =
        out[i] == '\n' && i > 0 && out[i - 1] != '\n' && i + 1 < out.size() && out[i + 1] != '\n';
    joined += inside ? ' ' : out[i];
  }
  return joined;
}

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

std::string help_output(const std::vector<std::string>& args) {
  auto parsed = parse_cli(args);
  const CliExit* exit = std::get_if<CliExit>(&parsed);
  if (exit == nullptr || exit->status != 0) return "";
  return exit->out;
}

TEST(ParseCli, HelpCarriesEveryText) {
  struct Text {
    std::string option;
    std::string help;
    std::string long_help;
  };
  const Text texts[] = {
      {"--help", "Print help", ""},
      {"OUTPUT_DIR", "Output directory for schema files", ""},
      {"--database", "Database name [env: PGDATABASE]", ""},
      {"--user", "Database user [env: PGUSER]", ""},
      {"--host", "Database host or socket directory [env: PGHOST] [default: /tmp]", ""},
      {"--port", "Database port [env: PGPORT] [default: 5432]", ""},
      {"--sslmode", "SSL mode [env: PGSSLMODE] [default: prefer]", ""},
      {"--sslcert", "SSL client certificate file [env: PGSSLCERT]", ""},
      {"--sslkey", "SSL client private key file [env: PGSSLKEY]", ""},
      {"--sslrootcert", "SSL root certificate file [env: PGSSLROOTCERT]", ""},
      {"--exclude", "Additional schemas to exclude (comma-separated)", ""},
      {"--exclusions", "Exclusions config (TOML): runtime-managed objects to skip [env: SCHEMA_EXCLUSIONS]",
       ""},
      {"--password",
       "Force an interactive password prompt (psql `-W`): read the password from the terminal with echo off, "
       "overriding PGPASSWORD. Conflicts with `--no-password`",
       ""},
      {"--no-password",
       "Never prompt for a password (psql `-w`): take it only from PGPASSWORD or `~/.pgpass`, and connect "
       "without one rather than prompting",
       ""},
      {"--connect-timeout",
       "Socket-level connect timeout in whole seconds [env: PGCONNECT_TIMEOUT] [default: 10]. Bounds each "
       "connection attempt so an unreachable host or wrong socket directory fails fast instead of hanging; "
       "`0` disables the timeout (connect blocks until the OS gives up)",
       ""},
      {"--lock-wait-timeout",
       "Longest wait in whole seconds for a lock that another session holds on a table or other relation "
       "the extraction reads [default: 60]. A pass that waits longer fails with an error naming the "
       "relation instead of hanging behind it; `0` waits without bound",
       ""},
      {"--from-dump",
       "Read the schema from a `pg_dump` plain-text file instead of connecting to a database; `-` reads the "
       "dump from standard input. The tree produced is byte-identical to the one a live extraction of the "
       "same schema produces, so a repository can be bootstrapped from a backup, from a dump a colleague "
       "sent, or in CI with no server to provision",
       "Give it a schema-only dump (`pg_dump -s`); a full dump works too, with its data skipped. A "
       "`pg_dumpall` file is rejected — it is a cluster, not a database. The connection options are unused "
       "on this path, and so is `--jobs`; a dump has no cluster globals, so no `globals/` tree is written."},
      {"--from-globals-dump",
       "Also read the cluster globals from a `pg_dumpall --globals-only` file, so a dump-sourced tree "
       "carries a `globals/` directory. Optional: without it the run simply writes none, which is what a "
       "repository that vendors only a schema dump wants",
       "Requires `--from-dump` on the default path (the schema is what says which roles are relevant); the "
       "`globals` subcommand takes it alone. `-` reads from standard input, so at most one of the two files "
       "may use it."},
      {"--schema",
       "Restrict extraction to the named schema (repeatable). When given, only these schemas are extracted; "
       "when omitted, all schemas are. Exclusions still apply on top, so the extracted set is the included "
       "schemas minus anything excluded. `brindle`, the schema-diff tool's own schema, is never extracted: "
       "naming it is a usage error",
       ""},
      {"--filter-extension-schemas",
       "Omit dedicated extension schemas (a schema that is an extension's namespace and holds only "
       "extension-owned objects) from extraction, treating them as provisioning-owned infrastructure rather "
       "than declared schema",
       ""},
      {"--no-owner",
       "Don't emit object ownership. By default kelpie appends each object's `ALTER … OWNER TO <role>` into "
       "its own `.sql` file (pg_dump-style, after the object's DDL and before its comments); this suppresses "
       "every such statement",
       ""},
      {"--no-privileges",
       "Don't emit object privileges. By default kelpie appends each object's non-default `GRANT`/`REVOKE` "
       "statements into its own `.sql` file (pg_dump-style, after the object's ownership and before its "
       "comments); this suppresses every such statement. The implicit owner-all baseline is never emitted "
       "regardless",
       ""},
      {"--no-globals",
       "Don't emit cluster globals. By default the extract also folds a root `globals/` directory (the roles "
       "without LOGIN, other than the built-in pg_ roles, that own the database's objects, hold "
       "privileges on them, or set default privileges, and the groups they belong to; a LOGIN role gets no "
       "file; their memberships, and the rest of the cluster-global permission structure relevant to this "
       "database) into the output tree; this suppresses it, extracting only the "
       "per-database schema. (The standalone `globals` subcommand is unaffected — it extracts globals by "
       "design.)",
       ""},
      {"--prune",
       "After extracting, delete the `.sql` files at the positions the tree's layout writes that this run "
       "did not write (left by objects no longer in the database), and the directories that leaves empty, "
       "naming the files removed (up to ten, then how many more). Makes the export idempotent without the "
       "caller wiping the tree first",
       "The positions are `extensions.sql` and, in every directory of the output directory whose name does "
       "not begin with `.` (each taken for a schema), `schema.sql`, `default_privileges.sql` and "
       "`<kind>/<name>.sql` for every kind directory (`tables`, `views`, `functions`, …), and the files of "
       "the `globals/` tree. A `.sql` file written by hand at such a position is removed too "
       "(`docs/functions/howto.sql` in a repository's root); everything else (other files at the top, "
       "deeper or in other directories, `.git` and other hidden directories) is left untouched."},
      {"--jobs",
       "Number of parallel extraction connections (a small connection pool). `1` (the default) runs every "
       "pass serially over one connection — behavior identical to before this flag existed. `N > 1` opens an "
       "N-connection pool and dispatches the independent extract passes across it with bounded concurrency, "
       "shrinking wall-clock time on a large schema. `0` means \"auto\": one connection per logical CPU, "
       "capped at the pass count",
       "Consistency is preserved at any size: the lead connection exports its REPEATABLE READ READ ONLY "
       "snapshot and every pool connection adopts it (`SET TRANSACTION SNAPSHOT`), so the whole tree still "
       "reflects one point in time. Pick a small N (it bounds concurrent load on the database); the default "
       "keeps the current single-connection behavior."},
      {"--continue-on-error",
       "Don't abort the whole export when a single extraction pass fails: record the failure, run the "
       "remaining passes, and write everything that succeeded, then exit non-zero with a summary of what "
       "failed",
       "OFF BY DEFAULT, and deliberately so — kelpie is fail-fast: one un-extractable object normally aborts "
       "the run with nothing partial written. A partial tree feeds brindle's diff, where silently-missing "
       "objects read as deletions, so a half-written tree is more dangerous than no tree. Use this only to "
       "salvage an export from a database with one broken object; the non-zero exit and summary keep the "
       "partial tree from being mistaken for a clean one."},
  };
  std::string help = unwrapped(help_output({"--help"}));
  ASSERT_NE(help, "");
  for (const Text& t : texts) {
    std::string expected = t.long_help.empty() ? t.help : t.help + ".\n\n" + t.long_help;
    EXPECT_NE(help.find(expected), std::string::npos) << t.option;
  }
  EXPECT_NE(help.find("Extract PostgreSQL schema into structured SQL files"), std::string::npos);
  EXPECT_NE(help.find("Connection options default to standard libpq environment variables if not "
                      "specified.\n\nSSL modes: disable, allow, prefer, require, verify-ca, verify-full"),
            std::string::npos);
  EXPECT_NE(help.find("Extract only the cluster globals relevant to this database (the roles without LOGIN, "
                      "other than the built-in pg_ roles, that own the database's objects, hold "
                      "privileges on them, or set default privileges, and the groups they belong to; a LOGIN "
                      "role gets no file; their memberships, …) into a `globals/` tree — the schema itself "
                      "is not extracted. The `pg_dumpall --globals-only` parallel"),
            std::string::npos);
  // The one default the parser holds is shown, on --jobs alone.
  EXPECT_EQ(occurrences(help, "[default: 1]"), 1u);
  EXPECT_NE(help.find("keeps the current single-connection behavior.\n\n[default: 1]"), std::string::npos);
  // No short help option is offered.
  EXPECT_EQ(help.find("-h,--help"), std::string::npos);
  EXPECT_EQ(help.find("-h, --help"), std::string::npos);
  // `help` alone prints the same text.
  EXPECT_EQ(help_output({"help"}), help_output({"--help"}));
}

TEST(ParseCli, GlobalsHelpShowsOnlyTheSubcommand) {
  std::string help = unwrapped(help_output({"help", "globals"}));
  EXPECT_EQ(help_output({"globals", "--help"}), help_output({"help", "globals"}));
  EXPECT_NE(help.find("Output directory for the `globals/` tree"), std::string::npos) << help;
  EXPECT_NE(help.find("into a `globals/` tree — the schema itself is not extracted"), std::string::npos);
  EXPECT_EQ(help.find("--database"), std::string::npos) << help;
  EXPECT_EQ(help.find("Connection options default"), std::string::npos) << help;
}

size_t columns(std::string_view line) {
  return static_cast<size_t>(std::count_if(
      line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Every help fits a terminal of 80 columns, with no blank at a line's end.
TEST(ParseCli, HelpFitsEightyColumns) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help", "globals"}, {"globals", "--help"}, {"help", "help"}}) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(args, " ")));
    std::string help = help_output(args);
    ASSERT_NE(help, "");
    size_t line_number = 0;
    for (const std::string& line : split(help, '\n')) {
      ++line_number;
      EXPECT_LE(columns(line), 80u) << "line " << line_number << ": " << line;
      EXPECT_FALSE(line.ends_with(' ')) << "line " << line_number << ": " << line;
    }
  }
}

// The help names every environment variable the program reads and the exit statuses.
TEST(ParseCli, HelpListsTheEnvironmentAndTheExitStatuses) {
  std::string help = help_output({"--help"});
  std::string environment = help.substr(help.find("\nEnvironment:\n"));
  for (const char* variable : {"SCHEMA_DIRECTORY", "SCHEMA_EXCLUDE", "SCHEMA_EXCLUSIONS", "PGDATABASE",
                               "PGUSER", "PGHOST", "PGPORT", "PGPASSWORD", "PGPASSFILE", "PGCONNECT_TIMEOUT",
                               "PGSSLMODE", "PGSSLCERT", "PGSSLKEY", "PGSSLROOTCERT"}) {
    EXPECT_NE(environment.find(variable), std::string::npos) << variable;
  }
  size_t at = help.find("\nExit status:\n");
  ASSERT_NE(at, std::string::npos) << help;
  for (const char* status : {"\n  0  Success", "\n  1  The run failed", "\n  2  Usage error"}) {
    EXPECT_NE(help.find(status, at), std::string::npos) << status;
  }
}

// `cmake --install BUILD --prefix DIR` puts the program in DIR/bin, and it runs from there.
TEST(Install, PutsTheProgramInBin) {
  const std::filesystem::path build = std::filesystem::path(KT_BINARY).parent_path().parent_path();
  test::TempDir prefix;
  test::ProcessResult installed =
      test::run_process({"cmake", "--install", build.string(), "--prefix", prefix.path().string()});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const std::filesystem::path program = prefix.path() / "bin" / "kelpie_tree";
  ASSERT_TRUE(std::filesystem::exists(program)) << installed.out;
  test::ProcessResult version = test::run_process({program.string(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelpie_tree 0.11.0\n");
}

// A value given to the --password flag is most likely the password: the usage error does not
// show it, whatever else it shows.
TEST(CommandLine, AValueGivenToThePasswordFlagIsNotShown) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--password=Sekr1t"}, {"-W=Sekr1t"}, {"-wW=Sekr1t"}}) {
    SCOPED_TRACE(fmt::format("args: {}", fmt::join(args, " ")));
    test::ProcessResult result = test::run_tool(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("unexpected value '<redacted>'"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Sekr1t"), std::string::npos) << result.err;
  }
  // Other flags show what was attached to them.
  EXPECT_NE(test::run_tool({"--prune=yes"}).err.find("unexpected value 'yes'"), std::string::npos);
}

// A connection variable that holds no value the run could use is an error in what the user
// gave, as the option would be, named with its value; nothing is attempted with a default.
TEST(CommandLine, MistakenConnectionVariablesAreUsageErrors) {
  struct Case {
    std::string variable, value, message;
  };
  const Case cases[] = {
      {"PGSSLMODE", "VERIFY-FULL",
       "invalid PGSSLMODE 'VERIFY-FULL': expected one of disable, allow, prefer, require, verify-ca, verify-full"},
      {"PGSSLMODE", "verify_full", "invalid PGSSLMODE 'verify_full'"},
      {"PGPORT", "58400x", "invalid PGPORT '58400x': expected a port number from 0 to 65535"},
      {"PGCONNECT_TIMEOUT", "10s", "invalid PGCONNECT_TIMEOUT '10s': expected a whole number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    test::ProcessOptions options;
    options.clear_env = true;
    options.env = {{c.variable, c.value}, {"PGPASSFILE", "/nonexistent/kt-cli-pgpass"}};
    test::ProcessResult result = test::run_tool({"-h", "/nonexistent", "-d", "db", "-U", "me", "out"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Connecting"), std::string::npos) << result.out;
  }
}

TEST(ParseCli, UsageErrorsGoToStandardErrorWithStatusTwo) {
  auto parsed = parse_cli({"--port", "70000"});
  const CliExit* exit = std::get_if<CliExit>(&parsed);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->status, 2);
  EXPECT_EQ(exit->out, "");
  EXPECT_NE(exit->err.find("invalid value '70000' for '--port <PORT>'"), std::string::npos) << exit->err;
}

}  // namespace
}  // namespace kt
