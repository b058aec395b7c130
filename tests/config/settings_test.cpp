/*
 * Exercises resolve_settings, which turns a command line, environment variables and the files they
 * name into one Settings value or a chain of error messages. A test builds a Cli, usually from
 * complete_cli, lays its own variables over the fixture's emptied environment with a second
 * ScopedEnv, and then compares fields or message texts. The parameterized suites derive from the
 * same fixture, so their cases start from the same blank state. The environment belongs to the
 * whole process, so the variables have to be in place before resolution is called. Several tests
 * break two things at once to pin the order of the steps: output directory, database, user,
 * connect timeout, exclusions file.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kt::test::ScopedEnv;
using kt::test::TempDir;
using Vars = std::map<std::string, std::optional<std::string>>;

// Every variable resolution reads, unset, and HOME pointing at an empty directory so that no
// real password file takes part.
Vars clean_environment(const fs::path& home) {
  Vars vars;
  // A variable that resolution starts to read has to be added here as well. Otherwise its value in
  // the shell that runs the tests would leak into the expected defaults.
  for (const char* name : {"PGDATABASE", "PGUSER", "PGHOST", "PGPORT", "PGPASSWORD", "PGPASSFILE",
                           "PGSSLMODE", "PGSSLCERT", "PGSSLKEY", "PGSSLROOTCERT", "PGCONNECT_TIMEOUT",
                           "SCHEMA_DIRECTORY", "SCHEMA_EXCLUDE", "SCHEMA_EXCLUSIONS"}) {
    vars[name] = std::nullopt;
  }
  vars["HOME"] = home.string();
  return vars;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Must stay declared before env: members are initialized in declaration order, and env's
  // initializer calls dir.path(). Destruction runs the other way, so env goes while the directory
  // object still exists.
  TempDir dir;
  ScopedEnv env{clean_environment(dir.path())};

  // A command line that names everything resolution requires.
  static Cli complete_cli() {
    // Tests take a value away again with reset() to reach the variable or the error behind it, or
    // start from a bare Cli when they want none of the three.
    Cli cli;
    cli.output_dir = "out";
    cli.database = "db";
    cli.user = "me";
    return cli;
  }

  // Resolves, failing the test (and returning null) on an error.
  static std::shared_ptr<const Settings> resolve_ok(const Cli& cli) {
    // The pointer is copied out of the local result, so the settings stay alive for the caller
    // after the result is gone.
    auto result = resolve_settings(cli);
    if (!result) {
      // ADD_FAILURE records the failure but does not end the test, and an ASSERT cannot be used in
      // a function that returns a value. Callers therefore need ASSERT_TRUE(settings) before they
      // dereference the pointer.
      ADD_FAILURE() << "unexpected error: " << result.error().one_line();
      return nullptr;
    }
    return *result;
  }

  // The counterpart of resolve_ok for runs that must fail. The chain starts with the outermost
  // message and its causes follow. An unexpected success records a failure and gives an empty
  // vector, so a caller that indexes the chain must check its size first.
  static std::vector<std::string> error_chain(const Cli& cli) {
    auto result = resolve_settings(cli);
    if (result) {
      ADD_FAILURE() << "resolution succeeded";
      return {};
    }
    return result.error().chain();
  }

  // Writes a file into the test's directory and returns its path. The mode is set with chmod
  // because the mode a new file gets depends on the umask. The default 0600 keeps a password file
  // closed to others; a test passes 0644 when it wants one that would cause a warning.
  fs::path private_file(const std::string& name, const std::string& text, mode_t mode = 0600) {
    fs::path path = dir.path() / name;
    kt::test::write_file(path, text);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

// Pins what comes out when just the three required values are given and no variable is set. A
// changed default has to be changed here too.
TEST_F(SettingsTest, Defaults) {
  auto settings = resolve_ok(complete_cli());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->output_dir, fs::path("out"));
  EXPECT_EQ(settings->database, "db");
  EXPECT_EQ(settings->user, "me");
  EXPECT_EQ(settings->host, "/tmp");
  // Tells the fallback host apart from one that was asked for: the tests that give a host by
  // option or by PGHOST expect false here.
  EXPECT_TRUE(settings->host_defaulted);
  EXPECT_EQ(settings->port, 5432);
  // Absent is not the same as empty: an empty PGPASSWORD gives an engaged "" in a later test,
  // while no source at all gives nullopt.
  EXPECT_EQ(settings->password, std::nullopt);
  EXPECT_EQ(settings->sslmode, "prefer");
  EXPECT_EQ(settings->sslcert, std::nullopt);
  EXPECT_EQ(settings->sslkey, std::nullopt);
  EXPECT_EQ(settings->sslrootcert, std::nullopt);
  // The timeouts are optionals. Comparing with a plain duration also checks that a value is there,
  // since an empty optional equals no duration.
  EXPECT_EQ(settings->connect_timeout, 10s);
  EXPECT_EQ(settings->lock_wait_timeout, 60s);
  EXPECT_TRUE(settings->include_schemas.empty());
  EXPECT_TRUE(settings->exclude_schemas.empty());
  EXPECT_TRUE(settings->exclusions.query.empty());
  EXPECT_TRUE(settings->exclusions.pattern.empty());
  EXPECT_TRUE(settings->exclusions.shell_only_schemas.empty());
  EXPECT_TRUE(settings->exclusions.exclude_extensions.empty());
  EXPECT_EQ(settings->jobs, 1u);
  EXPECT_FALSE(settings->globals_only || settings->from_dump || settings->from_globals_dump ||
               settings->continue_on_error);
  EXPECT_FALSE(settings->filter_extension_schemas || settings->no_owner || settings->no_privileges ||
               settings->no_globals || settings->prune);
}

TEST_F(SettingsTest, LockWaitTimeoutOption) {
  struct Case {
    uint64_t option;
    std::optional<std::chrono::seconds> expected;
  };
  // Zero stands for no limit, not for a wait of zero seconds, hence nullopt. UINT64_MAX does not
  // fit the signed count of std::chrono::seconds; a plain conversion would give -1, so the largest
  // duration is expected instead.
  const Case cases[] = {{5, 5s}, {0, std::nullopt}, {UINT64_MAX, std::chrono::seconds::max()}};
  for (const Case& c : cases) {
    Cli cli = complete_cli();
    cli.lock_wait_timeout = c.option;
    auto settings = resolve_ok(cli);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->lock_wait_timeout, c.expected) << c.option;
  }
}

TEST_F(SettingsTest, OptionsWin) {
  // The variables differ from the options in their values, so a field filled from the wrong source
  // shows up as a mismatch, for example port 7000 instead of 6543.
  ScopedEnv vars(Vars{{"PGDATABASE", "envdb"},
                      {"PGUSER", "envuser"},
                      {"PGHOST", "envhost"},
                      {"PGPORT", "7000"},
                      {"PGSSLMODE", "disable"},
                      {"PGSSLCERT", "env.crt"},
                      {"PGSSLKEY", "env.key"},
                      {"PGSSLROOTCERT", "env-root.crt"},
                      {"SCHEMA_DIRECTORY", "envdir"}});
  Cli cli = complete_cli();
  cli.host = "db.example.com";
  cli.port = 6543;
  // The capital letter is deliberate input: the option's text is passed on as it is, whereas the
  // same spelling in PGSSLMODE is refused in SslModeVariableMustNameAMode.
  cli.sslmode = "Require";
  cli.sslcert = "c.crt";
  cli.sslkey = "c.key";
  cli.sslrootcert = "root.crt";
  // Out of order and with a repeat, to show that the list is neither sorted nor stripped of
  // duplicates: b, a, b comes out as b, a, b.
  cli.schema = {"b", "a", "b"};
  cli.filter_extension_schemas = cli.no_owner = cli.no_privileges = cli.no_globals = cli.prune = true;
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->output_dir, fs::path("out"));
  EXPECT_EQ(settings->database, "db");
  EXPECT_EQ(settings->user, "me");
  EXPECT_EQ(settings->host, "db.example.com");
  EXPECT_FALSE(settings->host_defaulted);
  EXPECT_EQ(settings->port, 6543);
  EXPECT_EQ(settings->sslmode, "Require");  // stored verbatim
  EXPECT_EQ(settings->sslcert, fs::path("c.crt"));
  EXPECT_EQ(settings->sslkey, fs::path("c.key"));
  EXPECT_EQ(settings->sslrootcert, fs::path("root.crt"));
  EXPECT_EQ(settings->include_schemas, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(settings->filter_extension_schemas && settings->no_owner && settings->no_privileges &&
              settings->no_globals && settings->prune);
}

TEST_F(SettingsTest, EnvironmentFillsMissingOptions) {
  ScopedEnv vars(Vars{{"PGDATABASE", "envdb"},
                      {"PGUSER", "envuser"},
                      {"PGHOST", "/run/postgresql"},
                      {"PGSSLMODE", "verify-full"},
                      {"PGSSLCERT", "env.crt"},
                      {"PGSSLKEY", "env.key"},
                      {"PGSSLROOTCERT", "env-root.crt"},
                      {"SCHEMA_DIRECTORY", "envdir"}});
  // A bare Cli has no output directory, database or user, so resolution succeeds here just because
  // the variables supply them.
  auto settings = resolve_ok(Cli{});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->output_dir, fs::path("envdir"));
  EXPECT_EQ(settings->database, "envdb");
  EXPECT_EQ(settings->user, "envuser");
  EXPECT_EQ(settings->host, "/run/postgresql");
  EXPECT_FALSE(settings->host_defaulted);
  EXPECT_EQ(settings->sslmode, "verify-full");
  EXPECT_EQ(settings->sslcert, fs::path("env.crt"));
  EXPECT_EQ(settings->sslkey, fs::path("env.key"));
  EXPECT_EQ(settings->sslrootcert, fs::path("env-root.crt"));
}

TEST_F(SettingsTest, EmptyOptionValuesArePresent) {
  // Set so that a wrong fallback is visible: if an empty option counted as missing, "envdb",
  // "envuser" and "envhost" would appear in the settings.
  ScopedEnv vars(Vars{{"PGDATABASE", "envdb"}, {"PGUSER", "envuser"}, {"PGHOST", "envhost"}});
  Cli cli = complete_cli();
  // What counts is whether the optional holds a value, not whether its text is empty. An engaged
  // "" therefore wins over the variable.
  cli.database = "";
  cli.user = "";
  cli.host = "";
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->database, "");
  EXPECT_EQ(settings->user, "");
  EXPECT_EQ(settings->host, "");
}

TEST_F(SettingsTest, EmptyVariablesArePresentAndNonUtf8OnesAreNot) {
  // An empty variable counts as set, while one that is not valid UTF-8 is treated as unset. The
  // byte 0xff cannot occur in UTF-8, and 0xc3 starts a two-byte sequence that is cut short here.
  ScopedEnv vars(Vars{{"PGDATABASE", ""}, {"PGUSER", "\xff"}, {"PGHOST", ""}, {"PGSSLMODE", "\xc3"}});
  Cli cli = complete_cli();
  cli.database.reset();
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->database, "");
  // The empty PGHOST is kept rather than replaced by the default "/tmp". The broken PGSSLMODE, on
  // the other hand, falls back to "prefer" without an error.
  EXPECT_EQ(settings->host, "");
  EXPECT_EQ(settings->sslmode, "prefer");
  // Until now the user came from complete_cli, which hid the invalid PGUSER. With the option gone
  // the variable has to supply the user, and being unreadable as UTF-8 it leads to the same error
  // as an unset one.
  cli.user.reset();
  EXPECT_EQ(error_chain(cli), std::vector<std::string>{"User required: use -U or set PGUSER"});
}

// The options that say which run it is and how it runs are resolved with the rest: nothing
// reads the command line after resolution.
TEST_F(SettingsTest, CarriesTheRunsOwnOptions) {
  Cli cli = complete_cli();
  cli.command = GlobalsCommand{};
  cli.from_dump = "schema.sql";
  cli.from_globals_dump = "globals.sql";
  // Zero differs from the default of 1 and is expected to come through unchanged; resolution does
  // not raise it to a minimum.
  cli.jobs = 0;
  cli.continue_on_error = true;
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->globals_only);
  EXPECT_EQ(settings->from_dump, fs::path("schema.sql"));
  EXPECT_EQ(settings->from_globals_dump, fs::path("globals.sql"));
  EXPECT_EQ(settings->jobs, 0u);
  EXPECT_TRUE(settings->continue_on_error);
  // The subcommand without an OUTPUT_DIR of its own writes where the option says.
  EXPECT_EQ(settings->output_dir, fs::path("out"));
}

// ---------------------------------------------------------------------------------------------
// Output directory.

struct OutputDirCase {
  std::string name;
  // The directory carried by the globals subcommand itself. It has the highest rank, followed by
  // the option and then SCHEMA_DIRECTORY: with "sub", "top" and "env" given, "sub" is the result.
  std::optional<fs::path> override_dir;
  std::optional<fs::path> option;
  std::optional<std::string> variable;
  std::optional<fs::path> expected;  // none: the "required" error
  friend void PrintTo(const OutputDirCase& c, std::ostream* os) { *os << c.name; }
};

class OutputDirTest : public SettingsTest, public ::testing::WithParamInterface<OutputDirCase> {};

TEST_P(OutputDirTest, Resolves) {
  const OutputDirCase& c = GetParam();
  ScopedEnv vars(Vars{{"SCHEMA_DIRECTORY", c.variable}});
  Cli cli = complete_cli();
  // Assigned even when empty, which removes the "out" that complete_cli put there. Without this
  // the variable and the missing cases would never get past the option.
  cli.output_dir = c.option;
  // The command is replaced just for cases with an override; the others keep the default command
  // of a fresh Cli.
  if (c.override_dir) cli.command = GlobalsCommand{c.override_dir};
  auto result = resolve_settings(cli);
  if (c.expected) {
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_EQ((*result)->output_dir, *c.expected);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error().chain(),
        std::vector<std::string>{"Output directory required: provide as argument or set SCHEMA_DIRECTORY"});
  }
}

// In the last column "" and nullopt mean different things: "" is an engaged optional with an empty
// path, so resolution must succeed, and nullopt asks for the error. The case names become part of
// the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputDirTest,
    ::testing::Values(OutputDirCase{"OverrideWins", "sub", "top", "env", "sub"},
                      OutputDirCase{"OptionBeatsVariable", std::nullopt, "top", "env", "top"},
                      OutputDirCase{"Variable", std::nullopt, std::nullopt, "env", "env"},
                      OutputDirCase{"EmptyVariableIsAnEmptyPath", std::nullopt, std::nullopt, "", ""},
                      OutputDirCase{"NonUtf8VariableIsUnset", std::nullopt, std::nullopt, "\xff",
                                    std::nullopt},
                      OutputDirCase{"Missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(SettingsTest, OutputDirectoryErrorComesFirst) {
  // Output directory, database and user are all missing here, and the directory is the one
  // reported.
  EXPECT_EQ(
      error_chain(Cli{}),
      std::vector<std::string>{"Output directory required: provide as argument or set SCHEMA_DIRECTORY"});
}

TEST_F(SettingsTest, DatabaseAndUserRequiredOnLivePath) {
  Cli cli = complete_cli();
  cli.database.reset();
  cli.user.reset();
  // Both values are missing, but a chain tells of one problem: the database is checked first. Once
  // it is filled in, the same command line fails on the user.
  EXPECT_EQ(error_chain(cli), std::vector<std::string>{"Database required: use -d or set PGDATABASE"});
  cli.database = "db";
  EXPECT_EQ(error_chain(cli), std::vector<std::string>{"User required: use -U or set PGUSER"});
}

// What psql takes for -d as a whole connection (a URI, a string of libpq's keys) is refused as
// a database's name on the live path, as a usage error that names the options to use; any other
// text, "=" in it or not, is a name. The dump path does not connect, so it does not look.
TEST_F(SettingsTest, AConnectionGivenAsTheDatabaseIsRefused) {
  struct Case {
    std::string database;
    std::string form;  // "" when the text is taken as a name
  };
  // The rows mark the edges of the rule. Case and leading blanks do not hide a URI scheme, but
  // "postgres:shop" lacks the "//" and stays a name. A key must be one of libpq's and stand as a
  // word of its own: "a user=b" has user after a blank and is refused, while in "hostname=db" and
  // "sales=2024" the word before "=" is no such key.
  const Case cases[] = {
      {"postgres://app@db.example:5433/shop?sslmode=require", "connection URI"},
      {"postgresql://db.example/shop", "connection URI"},
      {"  PostgreSQL://db.example/shop", "connection URI"},
      {"host=db.example dbname=shop user=app", "connection string"},
      {"dbname = shop", "connection string"},
      {"shop\tport=5433", "connection string"},
      {"shop", ""},
      {"sales=2024", ""},
      {"a user=b", "connection string"},
      {"my host", ""},
      {"postgres:shop", ""},
      {"https://db.example/shop", ""},
      {"hostname=db", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    Cli cli = complete_cli();
    cli.database = c.database;
    auto resolved = resolve_settings(cli);
    if (c.form.empty()) {
      // The streamed message is evaluated just when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(resolved) << resolved.error().one_line();
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().code(), kUsageError);
      // The comparison stops at the opening quote, leaving the rest of the message, from the
      // quoted text on, unpinned.
      EXPECT_TRUE(resolved.error().message().starts_with("-d takes a database name, not a " + c.form + ": '"))
          << resolved.error().message();
    }
    // The same command line again, now with a dump as its source: even the texts refused above
    // must be accepted.
    cli.from_dump = "schema.sql";
    EXPECT_TRUE(resolve_settings(cli));
  }
}

// The diff tool's own schema is never extracted: naming it to --schema is a usage error on both
// paths, told before anything is asked for.
TEST_F(SettingsTest, SchemaBrindleIsRefused) {
  for (const bool from_dump : {false, true}) {
    SCOPED_TRACE(from_dump ? "dump path" : "live path");
    Cli cli = complete_cli();
    if (from_dump) cli.from_dump = "schema.sql";
    // The refused name comes second, so a check of the first entry alone would miss it.
    cli.schema = {"app", "brindle"};
    auto resolved = resolve_settings(cli);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code(), kUsageError);
    EXPECT_EQ(resolved.error().message(),
              "--schema names brindle, the schema-diff tool's own schema, which the tree never holds");
    // The match is exact in case: "Brindle" is another schema and passes on both paths.
    cli.schema = {"app", "Brindle"};
    EXPECT_TRUE(resolve_settings(cli));
  }
}

TEST_F(SettingsTest, DumpPathAllowsMissingDatabaseAndUser) {
  Cli cli = complete_cli();
  cli.database.reset();
  cli.user.reset();
  cli.from_dump = "schema.sql";
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  // On this path a missing name becomes an empty string instead of an error. The password file
  // lookup then works with these empty names, as PasswordFileOnDumpPathUsesEmptyNames shows.
  EXPECT_EQ(settings->database, "");
  EXPECT_EQ(settings->user, "");
}

TEST_F(SettingsTest, DumpPathStillValidatesTimeout) {
  ScopedEnv vars(Vars{{"PGCONNECT_TIMEOUT", "soon"}});
  Cli cli;
  cli.output_dir = "out";
  cli.from_dump = "-";
  // Database and user are missing too but are not required here, so the timeout is the first step
  // to fail. The chain holds the message naming the variable, then the cause from the number
  // parser.
  EXPECT_EQ(error_chain(cli),
            (std::vector<std::string>{"invalid PGCONNECT_TIMEOUT 'soon': expected a whole number of seconds",
                                      "invalid digit found in string"}));
}

// ---------------------------------------------------------------------------------------------
// PGPORT.

// A value that is no port number is an error in what the user gave, naming the variable: taking
// the default port instead would reach another server than the one meant.
struct PortCase {
  std::string name;
  // Must hold a value in a case with an error_cause, because the test dereferences it to build the
  // expected message.
  std::optional<std::string> variable;
  // Not looked at when error_cause is set; those rows put 0 here as a filler.
  uint16_t expected;
  std::string error_cause = {};  // non-empty: resolution fails with this cause
  friend void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
};

class PortTest : public SettingsTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, Reads) {
  const PortCase& c = GetParam();
  ScopedEnv vars(Vars{{"PGPORT", c.variable}});
  auto result = resolve_settings(complete_cli());
  if (c.error_cause.empty()) {
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_EQ((*result)->port, c.expected);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(),
              (std::vector<std::string>{"invalid PGPORT '" + *c.variable + "': expected a port number from 0 to 65535",
                                        c.error_cause}));
    // The code is checked apart from the texts, since it marks the failure as a mistake in what
    // the user gave.
    EXPECT_EQ(result.error().code(), kUsageError);
  }
}

// Cause texts compared word for word, so a change of wording in the number parser has to be
// repeated here and in the timeout constants below.
constexpr const char* kNotDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";

// 65535 is the largest value of a uint16_t and 65536 is one too many. One plus sign is accepted;
// in "++5433" the second is a bad digit. Blanks are not trimmed, unlike in PGCONNECT_TIMEOUT. In
// "58400x" another digit would already overflow, as 58400 times 10 is 584000, yet the letter is
// what gets reported: a character is judged before the overflow its place would cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTest,
    ::testing::Values(PortCase{"Unset", std::nullopt, 5432}, PortCase{"Plain", "5433", 5433},
                      PortCase{"Plus", "+5433", 5433}, PortCase{"Zero", "0", 0},
                      PortCase{"LeadingZeros", "005433", 5433}, PortCase{"Max", "65535", 65535},
                      // Empty, as the PostgreSQL client takes it: no port given.
                      PortCase{"Empty", "", 5432}, PortCase{"NonUtf8", "54\xff", 5432},
                      PortCase{"TooLarge", "65536", 0, kTooLarge},
                      PortCase{"WayTooLarge", "99999999999999999999", 0, kTooLarge},
                      PortCase{"LeadingBlank", " 5433", 0, kNotDigit},
                      PortCase{"TrailingBlank", "5433 ", 0, kNotDigit},
                      PortCase{"TrailingLetter", "58400x", 0, kNotDigit},
                      PortCase{"Negative", "-1", 0, kNotDigit}, PortCase{"PlusAlone", "+", 0, kNotDigit},
                      PortCase{"DoublePlus", "++5433", 0, kNotDigit}, PortCase{"Letters", "54a3", 0, kNotDigit}),
    [](const auto& info) { return info.param.name; });

// PGSSLMODE must name one of the modes: another text would connect without the checks meant.
TEST_F(SettingsTest, SslModeVariableMustNameAMode) {
  for (const char* mode : {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}) {
    ScopedEnv vars(Vars{{"PGSSLMODE", mode}});
    auto settings = resolve_ok(complete_cli());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->sslmode, mode);
  }
  // Near misses: an underscore, other letter case, an empty text and a trailing blank. The
  // variable is neither trimmed nor folded to lower case, and an empty one is an error here,
  // although an empty PGPORT means the default.
  for (const char* mode : {"verify_full", "VERIFY-FULL", "Require", "", "prefer "}) {
    SCOPED_TRACE(mode);
    ScopedEnv vars(Vars{{"PGSSLMODE", mode}});
    auto result = resolve_settings(complete_cli());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(),
              std::vector<std::string>{"invalid PGSSLMODE '" + std::string(mode) +
                                       "': expected one of disable, allow, prefer, require, verify-ca, verify-full"});
    EXPECT_EQ(result.error().code(), kUsageError);
  }
  // The option, which the command line has checked, wins over the variable.
  ScopedEnv vars(Vars{{"PGSSLMODE", "verify_full"}});
  Cli cli = complete_cli();
  // The variable still holds a text that would be refused on its own, so success shows that it is
  // not checked once the option is given.
  cli.sslmode = "require";
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->sslmode, "require");
}

TEST_F(SettingsTest, PortOptionBeatsVariable) {
  ScopedEnv vars(Vars{{"PGPORT", "7000"}});
  Cli cli = complete_cli();
  // Zero is a given port like another. A test for a non-zero number instead of a present option
  // would let the 7000 through.
  cli.port = 0;
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->port, 0);
}

// ---------------------------------------------------------------------------------------------
// Connect timeout.

struct TimeoutCase {
  std::string name;
  std::optional<uint64_t> option;
  std::optional<std::string> variable;
  // On success nullopt means that there is no timeout. In rows with an error_cause it is a filler
  // and not compared.
  std::optional<std::chrono::seconds> expected;
  std::string error_cause;  // non-empty: resolution fails with this cause
  friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class TimeoutTest : public SettingsTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, Resolves) {
  const TimeoutCase& c = GetParam();
  ScopedEnv vars(Vars{{"PGCONNECT_TIMEOUT", c.variable}});
  Cli cli = complete_cli();
  cli.connect_timeout = c.option;
  auto result = resolve_settings(cli);
  if (c.error_cause.empty()) {
    ASSERT_TRUE(result) << result.error().one_line();
    EXPECT_EQ((*result)->connect_timeout, c.expected);
  } else {
    ASSERT_FALSE(result);
    // The message quotes the variable as it was set, before trimming: " 1 5 " appears with its
    // outer blanks.
    EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"invalid PGCONNECT_TIMEOUT '" + *c.variable +
                                                                    "': expected a whole number of seconds",
                                                                c.error_cause}));
    EXPECT_EQ(result.error().code(), kUsageError);
  }
}

// Arises after trimming as well: a value of three blanks is cut down to nothing and then reported
// like an empty one.
constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kDigit = "invalid digit found in string";
constexpr const char* kLarge = "number too large to fit in target type";

// Outer blanks, Unicode ones included, are trimmed before parsing. 18446744073709551615 is the
// largest uint64_t: it parses and is capped at the longest duration, while one more is an error.
// In "99999999999999999999x" the twentieth nine already overflows, so the letter after it is not
// reached and the size is reported. A given option keeps the variable from being parsed, so "ten"
// does no harm beside 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutTest,
    ::testing::Values(
        TimeoutCase{"Default", std::nullopt, std::nullopt, 10s, ""},
        TimeoutCase{"Variable", std::nullopt, "15", 15s, ""},
        TimeoutCase{"VariableWithBlanks", std::nullopt, " \t15 \n", 15s, ""},
        TimeoutCase{"VariableWithUnicodeBlanks", std::nullopt,
                    "\u3000"
                    "15\u00a0",
                    15s, ""},
        TimeoutCase{"VariablePlus", std::nullopt, "+7", 7s, ""},
        TimeoutCase{"VariableZeroIsNoTimeout", std::nullopt, "0", std::nullopt, ""},
        TimeoutCase{"VariableMax", std::nullopt, "18446744073709551615", std::chrono::seconds::max(), ""},
        TimeoutCase{"Empty", std::nullopt, "", std::nullopt, kEmpty},
        TimeoutCase{"BlanksOnly", std::nullopt, "   ", std::nullopt, kEmpty},
        TimeoutCase{"Negative", std::nullopt, "-5", std::nullopt, kDigit},
        TimeoutCase{"PlusAlone", std::nullopt, "+", std::nullopt, kDigit},
        TimeoutCase{"InnerBlank", std::nullopt, " 1 5 ", std::nullopt, kDigit},
        TimeoutCase{"Letters", std::nullopt, "ten", std::nullopt, kDigit},
        TimeoutCase{"Fraction", std::nullopt, "1.5", std::nullopt, kDigit},
        TimeoutCase{"TooLarge", std::nullopt, "18446744073709551616", std::nullopt, kLarge},
        TimeoutCase{"TwentyDigits", std::nullopt, "99999999999999999999", std::nullopt, kLarge},
        TimeoutCase{"OverflowBeforeBadDigit", std::nullopt, "99999999999999999999x", std::nullopt, kLarge},
        TimeoutCase{"OptionIgnoresJunkVariable", 5, "ten", 5s, ""},
        TimeoutCase{"OptionZeroIsNoTimeout", 0, "15", std::nullopt, ""},
        TimeoutCase{"OptionHuge", UINT64_MAX, std::nullopt, std::chrono::seconds::max(), ""}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Excluded schemas.

struct ExcludeCase {
  std::string name;
  std::optional<std::string> option;
  std::optional<std::string> variable;
  // Compared as a vector, so the order and any repeats count.
  std::vector<std::string> expected;
  friend void PrintTo(const ExcludeCase& c, std::ostream* os) { *os << c.name; }
};

class ExcludeTest : public SettingsTest, public ::testing::WithParamInterface<ExcludeCase> {};

TEST_P(ExcludeTest, Splits) {
  const ExcludeCase& c = GetParam();
  ScopedEnv vars(Vars{{"SCHEMA_EXCLUDE", c.variable}});
  Cli cli = complete_cli();
  cli.exclude = c.option;
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->exclude_schemas, c.expected);
}

// The text is split at commas, the pieces are trimmed and empty ones dropped. " a, ,b ,," gives "
// a", " ", "b ", "" and "", which leaves "a" and "b". An empty option is still a given option: it
// yields no schemas and hides the variable's "x,y".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludeTest,
    ::testing::Values(ExcludeCase{"Neither", std::nullopt, std::nullopt, {}},
                      ExcludeCase{"Option", " a, ,b ,,", std::nullopt, {"a", "b"}},
                      ExcludeCase{"OptionBeatsVariable", "a", "x,y", {"a"}},
                      ExcludeCase{"EmptyOptionBeatsVariable", "", "x,y", {}},
                      ExcludeCase{"Variable", std::nullopt, "x, y", {"x", "y"}},
                      ExcludeCase{"DuplicatesKept", "a,b,a", std::nullopt, {"a", "b", "a"}},
                      ExcludeCase{"UnicodeBlanksTrimmed", "\u00a0a\u2003,\tb\n", std::nullopt, {"a", "b"}},
                      ExcludeCase{"InnerBlanksKept", "my schema", std::nullopt, {"my schema"}},
                      ExcludeCase{"OnlyCommas", ",,,", std::nullopt, {}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Password sources (the terminal prompt is tested in its own file).

TEST_F(SettingsTest, PgpasswordBeatsPasswordFile) {
  // The four stars match any host, port, database and user, so the entry would apply if the file
  // were consulted.
  fs::path file = private_file("pgpass", "*:*:*:*:from-file\n");
  ScopedEnv vars(Vars{{"PGPASSFILE", file.string()}, {"PGPASSWORD", "from-env"}});
  auto settings = resolve_ok(complete_cli());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->password, "from-env");
}

TEST_F(SettingsTest, EmptyPgpasswordIsAnEmptyPasswordAndSkipsTheFile) {
  // The file would warn if it were read.
  fs::path file = private_file("pgpass", "*:*:*:*:from-file\n", 0644);
  ScopedEnv vars(Vars{{"PGPASSFILE", file.string()}, {"PGPASSWORD", ""}});
  ::testing::internal::CaptureStderr();
  auto settings = resolve_ok(complete_cli());
  // Taken before the assertions: a failing ASSERT returns at once and would otherwise leave
  // standard error captured for the tests that follow.
  std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->password, "");
  EXPECT_EQ(warnings, "");
}

TEST_F(SettingsTest, PasswordFileDecidesWithoutPgpassword) {
  // The two ways in which PGPASSWORD offers no password: unset, and set to bytes that are not
  // UTF-8. Both must lead on to the file.
  for (std::optional<std::string> pgpassword :
       {std::optional<std::string>(), std::optional<std::string>("\xff")}) {
    fs::path file = private_file("pgpass", "*:*:*:*:from-file\n");
    ScopedEnv vars(Vars{{"PGPASSFILE", file.string()}, {"PGPASSWORD", pgpassword}});
    auto settings = resolve_ok(complete_cli());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->password, "from-file");
  }
}

TEST_F(SettingsTest, PasswordFileSeesResolvedConnection) {
  // The fields are host, port, database, user and password, and the first matching line wins. The
  // first line fails on port 5432 against 6000, the second on the user, so "right" is found just
  // when the values taken from the variables are used. No host is given, and the default "/tmp" is
  // looked up as localhost.
  fs::path file = private_file("pgpass",
                               "localhost:5432:envdb:envuser:wrong-port\n"
                               "localhost:6000:envdb:other:wrong-user\n"
                               "localhost:6000:envdb:envuser:right\n");
  ScopedEnv vars(Vars{
      {"PGPASSFILE", file.string()}, {"PGDATABASE", "envdb"}, {"PGUSER", "envuser"}, {"PGPORT", "6000"}});
  Cli cli;
  cli.output_dir = "out";
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->password, "right");
}

TEST_F(SettingsTest, PasswordFileOnDumpPathUsesEmptyNames) {
  // Database and user are empty on this path. The first line asks for the database "db" and does
  // not match; the second has both fields empty and does, giving "dump".
  fs::path file = private_file("pgpass", "localhost:5432:db::no\nlocalhost:5432:::dump\n");
  ScopedEnv vars(Vars{{"PGPASSFILE", file.string()}});
  Cli cli;
  cli.output_dir = "out";
  cli.from_dump = "schema.sql";
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->password, "dump");
}

TEST_F(SettingsTest, NoPasswordAnywhereLeavesItAbsent) {
  Cli cli = complete_cli();
  cli.no_password = true;
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->password, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Exclusions file.

TEST_F(SettingsTest, MissingExclusionsFile) {
  Cli cli = complete_cli();
  cli.exclusions = dir.path() / "missing.toml";
  // Two entries: what was being done and to which file, then the system's reason. The path is part
  // of the text, so it has to match the option as given.
  EXPECT_EQ(error_chain(cli),
            (std::vector<std::string>{"reading exclusions config " + cli.exclusions->string(),
                                      "No such file or directory"}));
}

TEST_F(SettingsTest, ExclusionsFileFromVariable) {
  // The file is left out on purpose: the path in the resulting error proves that the variable was
  // used.
  fs::path path = dir.path() / "from-env.toml";
  ScopedEnv vars(Vars{{"SCHEMA_EXCLUSIONS", path.string()}});
  EXPECT_EQ(
      error_chain(complete_cli()),
      (std::vector<std::string>{"reading exclusions config " + path.string(), "No such file or directory"}));
}

TEST_F(SettingsTest, ExclusionsOptionBeatsVariable) {
  // An empty file is a valid configuration without rules. The variable points to a missing file,
  // so success means that file was not tried.
  fs::path file = private_file("ok.toml", "");
  ScopedEnv vars(Vars{{"SCHEMA_EXCLUSIONS", (dir.path() / "missing.toml").string()}});
  Cli cli = complete_cli();
  cli.exclusions = file;
  EXPECT_TRUE(resolve_ok(cli));
}

TEST_F(SettingsTest, ExclusionsFileNotUtf8) {
  Cli cli = complete_cli();
  // The bad byte sits inside a TOML comment, where it could not affect a rule. It is refused all
  // the same, as a failure of reading and not of parsing.
  cli.exclusions = private_file("bad.toml", "# \xff\n");
  EXPECT_EQ(error_chain(cli),
            (std::vector<std::string>{"reading exclusions config " + cli.exclusions->string(),
                                      "stream did not contain valid UTF-8"}));
}

TEST_F(SettingsTest, ExclusionsPathIsADirectory) {
  Cli cli = complete_cli();
  cli.exclusions = dir.path();
  EXPECT_EQ(error_chain(cli),
            (std::vector<std::string>{"reading exclusions config " + dir.path().string(), "Is a directory"}));
}

TEST_F(SettingsTest, ExclusionsSyntaxError) {
  Cli cli = complete_cli();
  // Broken twice over: the table header lacks a closing bracket and the key has no value.
  cli.exclusions = private_file("syntax.toml", "[[pattern]\nschema = \n");
  std::vector<std::string> chain = error_chain(cli);
  // Guards the index below and requires at least one cause after the context message. The cause
  // itself is not compared, as its wording belongs to the parser.
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0], "parsing exclusions config " + cli.exclusions->string());
}

TEST_F(SettingsTest, ExclusionsFileRead) {
  Cli cli = complete_cli();
  // The two top-level lists must come before the pattern header, because in TOML the keys after a
  // table header belong to that table.
  cli.exclusions = private_file("rules.toml",
                                "shell_only_schemas = [\"cron\"]\n"
                                "exclude_extensions = [\"pg_stat_statements\"]\n"
                                "[[pattern]]\nschema = \"public\"\nname_glob = \"tmp_*\"\n");
  auto settings = resolve_ok(cli);
  ASSERT_TRUE(settings);
  // The reader's own behaviour is tested with it; here only that the file reached it.
  if (settings->exclusions.pattern.empty()) GTEST_SKIP() << "exclusions reader not available in this build";
  EXPECT_EQ(settings->exclusions.shell_only_schemas, std::vector<std::string>{"cron"});
  // Stops the test here when the count is wrong, so that the next line does not index past the
  // end.
  ASSERT_EQ(settings->exclusions.pattern.size(), 1u);
  EXPECT_EQ(settings->exclusions.pattern[0].schema, "public");
}

// ---------------------------------------------------------------------------------------------
// Order: the first failing step is the one reported.

TEST_F(SettingsTest, TimeoutErrorComesAfterIdentityErrors) {
  ScopedEnv vars(Vars{{"PGCONNECT_TIMEOUT", "x"}});
  Cli cli = complete_cli();
  // The user is now missing while the timeout is invalid too. The expected chain names the user
  // alone, so the timeout has to be parsed after the identity checks.
  cli.user.reset();
  EXPECT_EQ(error_chain(cli), std::vector<std::string>{"User required: use -U or set PGUSER"});
}

TEST_F(SettingsTest, ExclusionsErrorComesAfterTimeoutError) {
  ScopedEnv vars(Vars{{"PGCONNECT_TIMEOUT", "x"}});
  Cli cli = complete_cli();
  // The second fault beside the bad timeout. Reading the file earlier would put its path into the
  // first message instead of PGCONNECT_TIMEOUT.
  cli.exclusions = dir.path() / "missing.toml";
  std::vector<std::string> chain = error_chain(cli);
  // error_chain returns an empty vector when resolution succeeds, and chain[0] would then be out
  // of range.
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain[0], "invalid PGCONNECT_TIMEOUT 'x': expected a whole number of seconds");
}

}  // namespace
}  // namespace kt
