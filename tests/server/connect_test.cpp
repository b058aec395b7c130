// Connecting to real servers: the SSL modes, certificate checks, authentication, the
// connect timeout and the state of a new connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "listener.h"
#include "pg_exec.h"
#include "server/connection.h"
#include "test_support.h"

namespace kt {
namespace {

using test::server;
using test::server_settings;
using test::server_value;

// One type serves for what a case expects and for what happened, so the two can be compared
// directly. Plain and tls are separate outcomes, since a connection that comes up the wrong way is
// as much a mismatch as one that fails.
enum class Expect { plain, tls, fails };

// Connects, and says how: over TLS or plain (as the server sees it), or the error.
struct Connected {
  // Starts as fails, so a result that nobody filled in never reads as a connection. The error
  // means something only with this value.
  Expect how = Expect::fails;
  Error error;
};

// Any failure on the way counts as fails, be it the connect itself or the query that follows. The
// callers then see one kind of result and look into the error only when how is fails.
Connected try_connect(const Settings& settings) {
  auto client = connect(settings);
  if (!client) return {Expect::fails, client.error()};
  // pg_stat_ssl has a row for each backend. Filtering on the session's own pid leaves the one row
  // that query_one needs, and makes the answer that of this very connection.
  auto row = (*client)->query_one(
      "\nselect\t\t\t\"ssl\"\n\tfrom\t\t\"pg_catalog\".\"pg_stat_ssl\"\n\twhere\t\t\"pid\" = "
      "\"pg_catalog\".\"pg_backend_pid\" ()\n");
  if (!row) return {Expect::fails, row.error()};
  bool ssl = row->boolean(0).value();
  // The client's own view has to agree with the server's. This is an EXPECT because the ASSERT
  // macros return without a value, which a function returning Connected cannot do; a mismatch
  // still fails the calling test.
  EXPECT_EQ(ssl, (*client)->uses_tls());
  return {ssl ? Expect::tls : Expect::plain, {}};
}

// Comparing the words rather than the enumerators lets a failed check print "plain" or "tls"
// instead of a raw enum value.
std::string describe(Expect expect) {
  switch (expect) {
    case Expect::plain:
      return "plain";
    case Expect::tls:
      return "tls";
    case Expect::fails:
      return "fails";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so
  // compilers that check for it can warn when an enumerator is added without its word.
  return "?";
}

// The root files are made once for the whole suite and only read afterwards, so the tests share
// one directory and can run in any order.
class ConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new test::TempDir();
    std::string other_key = test::read_file(server_value("OTHER_KEY"));
    std::string tls_ca = test::read_file(server_value("TLS_CA"));
    // A private key section before the certificate: only the certificate counts.
    test::write_file(files_->path() / "key-then-ca.crt", other_key + tls_ca);
    // This file exists and can be read but holds no certificate, a different case from a path that
    // does not exist.
    test::write_file(files_->path() / "no-cert.crt", other_key);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }

  // A root file by nickname: "" none, "missing", "TLS_CA", "TLSALT_CA", or a file made above.
  static std::optional<std::filesystem::path> root_file(const std::string& nickname) {
    if (nickname.empty()) return std::nullopt;
    // The path must not exist on the machine. SslModeMatrix looks for this same path in the error
    // text, so the two change together.
    if (nickname == "missing") return "/nonexistent/kt-root.crt";
    if (nickname == "TLS_CA" || nickname == "TLSALT_CA") return server_value(nickname);
    // Any other nickname is taken as a file name in the shared directory. A misspelt one is not
    // caught here; it becomes the path of a file that nobody wrote.
    return files_->path() / nickname;
  }

  // Static because the suite's setup and teardown are static and run outside any test object. It
  // is set only between those two calls, so root_file must not be asked for one of the made files
  // before or after.
  static test::TempDir* files_;
};

test::TempDir* ConnectTest::files_ = nullptr;

// Each row makes its own connection and changes only the mode, the root file, the server or the
// way to reach it. A new rule for a mode belongs here as a row, best paired with a row that
// differs in one column.
TEST_F(ConnectTest, SslModeMatrix) {
  struct Case {
    std::string what;
    std::string server;  // key prefix in servers.env
    std::string host;    // "socket", or a TCP host
    std::string sslmode;
    std::string rootcert;  // see root_file
    Expect expect;
    std::string error;  // a part of the error's one line when it fails
  };
  // The separator at the end makes this match only when a cause follows the outer message. Rows
  // that use it leave the cause itself open; the other failing rows look for a piece of the cause.
  const std::string refused = "Failed to connect to database: ";
  const Case cases[] = {
      {"disable never opens the root file", "TLS", "127.0.0.1", "disable", "missing", Expect::plain, ""},
      {"require opens the root file first", "TLS", "127.0.0.1", "require", "missing", Expect::fails,
       "opening CA certificate /nonexistent/kt-root.crt: No such file or directory"},
      {"require accepts an untrusted certificate", "TLS", "127.0.0.1", "require", "", Expect::tls, ""},
      {"require checks nothing even with a root file", "TLS", "127.0.0.1", "require", "TLSALT_CA",
       Expect::tls, ""},
      {"prefer checks nothing", "TLS", "127.0.0.1", "prefer", "TLSALT_CA", Expect::tls, ""},
      {"verify-ca without a root file trusts public CAs only", "TLS", "127.0.0.1", "verify-ca", "",
       Expect::fails, refused},
      {"verify-ca with another CA", "TLS", "127.0.0.1", "verify-ca", "TLSALT_CA", Expect::fails,
       "certificate verify failed"},
      {"verify-ca with the right CA", "TLS", "127.0.0.1", "verify-ca", "TLS_CA", Expect::tls, ""},
      {"verify-ca with a key section before the CA", "TLS", "127.0.0.1", "verify-ca", "key-then-ca.crt",
       Expect::tls, ""},
      {"verify-ca with a root file of no certificate", "TLS", "127.0.0.1", "verify-ca", "no-cert.crt",
       Expect::fails, refused},
      {"verify-ca ignores the host name", "TLSALT", "127.0.0.1", "verify-ca", "TLSALT_CA", Expect::tls, ""},
      {"verify-full refuses another host name", "TLSALT", "localhost", "verify-full", "TLSALT_CA",
       Expect::fails, "does not match host name \"localhost\""},
      {"verify-full refuses another address", "TLSALT", "127.0.0.1", "verify-full", "TLSALT_CA",
       Expect::fails, refused},
      {"verify-full by name", "TLS", "localhost", "verify-full", "TLS_CA", Expect::tls, ""},
      {"verify-full by address", "TLS", "127.0.0.1", "verify-full", "TLS_CA", Expect::tls, ""},
      {"verify-full with capitals is prefer", "TLS", "127.0.0.1", "Verify-Full", "TLSALT_CA", Expect::tls,
       ""},
      {"an empty mode is prefer", "TLS", "127.0.0.1", "", "", Expect::tls, ""},
      {"prefer goes plain when the server declines TLS", "PG16", "127.0.0.1", "prefer", "", Expect::plain,
       ""},
      {"an empty mode goes plain when TLS is declined", "PG16", "127.0.0.1", "", "", Expect::plain, ""},
      {"Require is prefer", "PG16", "127.0.0.1", "Require", "", Expect::plain, ""},
      {"require refuses a server without TLS", "PG16", "127.0.0.1", "require", "", Expect::fails,
       "server does not support SSL, but SSL was required"},
      {"allow takes plain first", "TLS", "127.0.0.1", "allow", "", Expect::plain, ""},
      {"allow takes plain from a server without TLS", "PG16", "127.0.0.1", "allow", "", Expect::plain, ""},
      {"allow falls back to TLS", "TLSALT", "127.0.0.1", "allow", "", Expect::tls, ""},
      {"require over a socket", "TLS", "socket", "require", "", Expect::fails, refused},
      {"verify-full over a socket", "TLS", "socket", "verify-full", "TLS_CA", Expect::fails, refused},
      {"prefer over a socket goes plain", "TLS", "socket", "prefer", "", Expect::plain, ""},
      {"allow over a socket", "TLS", "socket", "allow", "", Expect::plain, ""},
      {"disable over a socket", "PG17", "socket", "disable", "", Expect::plain, ""},
  };
  for (const Case& c : cases) {
    // All rows run through the same assertions, so the row's name has to be added to a failure to
    // tell which one it was.
    SCOPED_TRACE(c.what);
    // The word "socket" is no host name: it turns into an absent host, which leaves the choice of
    // the socket to server_settings.
    auto settings = server_settings(server(c.server), "postgres",
                                    c.host == "socket" ? std::nullopt : std::optional<std::string>(c.host));
    settings->sslmode = c.sslmode;
    settings->sslrootcert = root_file(c.rootcert);
    // Given for every row, so that a row expected to fail does so for its SSL mode and not for
    // want of a password.
    settings->password = test::kServerPassword;
    Connected got = try_connect(*settings);
    EXPECT_EQ(describe(got.how), describe(c.expect))
        << (got.how == Expect::fails ? got.error.one_line() : "");
    // Both sides must have failed before the text is compared. If the connection came up against
    // expectation, the check above has reported it and there is no error to read.
    if (c.expect == Expect::fails && got.how == Expect::fails) {
      EXPECT_NE(got.error.one_line().find(c.error), std::string::npos) << got.error.one_line();
      if (c.error == refused) {
        EXPECT_EQ(got.error.message(), "Failed to connect to database");
      }
    }
  }
}

TEST_F(ConnectTest, AllowReportsTheTlsAttemptsError) {
  // Plain is refused by the server's rules, TLS by the missing database: the last word is TLS's.
  auto settings = server_settings(test::tlsalt_server(), "no_such_database", "127.0.0.1");
  settings->sslmode = "allow";
  Connected got = try_connect(*settings);
  ASSERT_EQ(got.how, Expect::fails);
  EXPECT_EQ(got.error.message(), "Failed to connect to database");
  EXPECT_NE(got.error.one_line().find("database \"no_such_database\" does not exist"), std::string::npos)
      << got.error.one_line();
  // PostgreSQL ends its refusal of an unencrypted client with "no encryption". Its absence shows
  // that the first attempt's error was replaced, not joined to the second's.
  EXPECT_EQ(got.error.one_line().find("no encryption"), std::string::npos) << got.error.one_line();
}

TEST_F(ConnectTest, PreferGoesPlainOnlyWhenTlsIsDeclined) {
  // The server accepts TLS, then refuses the TLS session; plain would be accepted. Prefer
  // does not try plain after that, allow tries plain first.
  struct Case {
    std::string sslmode;
    Expect expect;
  };
  // With "prefer" the server agrees to TLS and then turns the session away, so the result is fails
  // although plain would work. With "allow" the plain attempt comes first and succeeds, so TLS is
  // never tried.
  const Case cases[] = {
      {"prefer", Expect::fails}, {"", Expect::fails},        {"require", Expect::fails},
      {"allow", Expect::plain},  {"disable", Expect::plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sslmode " + c.sslmode);
    // The database selects the server's rule: for template1 this server rejects TLS sessions and
    // takes plain ones, while for "postgres" the matrix above shows "allow" having to fall back to
    // TLS.
    auto settings = server_settings(test::tlsalt_server(), "template1", "127.0.0.1");
    settings->sslmode = c.sslmode;
    Connected got = try_connect(*settings);
    EXPECT_EQ(describe(got.how), describe(c.expect))
        << (got.how == Expect::fails ? got.error.one_line() : "");
    if (got.how == Expect::fails) {
      EXPECT_EQ(got.error.message(), "Failed to connect to database");
      // This is the server's wording for an explicit reject rule. It proves that the TLS handshake
      // was over and the server had judged the session, so the failure is not one of TLS itself.
      EXPECT_NE(got.error.one_line().find("pg_hba.conf rejects connection"), std::string::npos)
          << got.error.one_line();
    }
  }
}

TEST_F(ConnectTest, PasswordAuthentication) {
  struct Case {
    std::string what;
    std::string server;
    std::string sslmode;
    // std::nullopt stands for a password that was not given at all, which has its own error
    // telling the user where to give one.
    std::optional<std::string> password;
    Expect expect;
    // Left empty by rows that connect. A failing row gives two entries, outermost first: the first
    // must match exactly, the second exactly only when it is the missing-password text.
    std::vector<std::string> chain;  // the whole error, or only a part of its last line
  };
  const std::string refused = "Failed to connect to database";
  const std::string missing =
      "password missing: the server asks for a password; give one with -W (--password) to be prompted for it, "
      "in PGPASSWORD, or in the password file (~/.pgpass, or the file that PGPASSFILE names)";
  const std::string wrong = "password authentication failed for user \"postgres\"";
  const Case cases[] = {
      {"SCRAM, plain", "TLS", "disable", "postgres", Expect::plain, {}},
      {"SCRAM over TLS", "TLS", "require", "postgres", Expect::tls, {}},
      {"SCRAM, wrong password", "TLS", "disable", "wrong", Expect::fails, {refused, wrong}},
      {"SCRAM over TLS, wrong password", "TLS", "require", "wrong", Expect::fails, {refused, wrong}},
      {"SCRAM, no password", "TLS", "disable", std::nullopt, Expect::fails, {refused, missing}},
      {"SCRAM over TLS, no password",
       "TLS",
       "prefer",
       std::nullopt,
       Expect::fails,
       {refused, missing}},
      {"SCRAM, empty password", "TLS", "disable", "", Expect::fails, {refused, "no password supplied"}},
      {"MD5", "MD5", "prefer", "postgres", Expect::plain, {}},
      {"MD5, wrong password", "MD5", "prefer", "wrong", Expect::fails, {refused, wrong}},
      {"MD5, no password", "MD5", "prefer", std::nullopt, Expect::fails, {refused, missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = server_settings(server(c.server), "postgres", "127.0.0.1");
    settings->sslmode = c.sslmode;
    settings->password = c.password;
    Connected got = try_connect(*settings);
    EXPECT_EQ(describe(got.how), describe(c.expect))
        << (got.how == Expect::fails ? got.error.one_line() : "");
    // Only a failure that was expected has a chain to compare; an unexpected result has been
    // reported just above.
    if (c.expect != Expect::fails || got.how != Expect::fails) continue;
    // The lines below index the chain at 0 and 1, so a shorter one has to end the test here.
    ASSERT_EQ(got.error.chain().size(), 2u) << got.error.one_line();
    EXPECT_EQ(got.error.chain()[0], c.chain[0]);
    if (c.chain[1] == missing) {
      EXPECT_EQ(got.error.chain()[1], missing);
    } else {
      // libpq puts its own words, such as the address it tried, in front of the server's message,
      // so only a part can be matched.
      EXPECT_NE(got.error.chain()[1].find(c.chain[1]), std::string::npos) << got.error.chain()[1];
    }
  }
}

// A listener that takes connections and never answers: where the client waits for the answer to
// a TLS request, nothing has shown a server there; where it waits for the answer to its startup
// message, the server may be holding the session's start for a lock on a system catalog, and the
// error says so as well.
TEST_F(ConnectTest, TimeoutBoundsTheWholeAttempt) {
  test::SilentListener listener;
  const std::string unreachable = "couldn't reach 127.0.0.1:" + std::to_string(listener.port()) +
                                  " within 1s \u2014 check the host/port (or socket directory) and that the "
                                  "server is accepting connections";
  // The expected text comes from the function that builds it, and the next check pins its wording.
  // The cases below can then compare with the whole string.
  const std::string unanswered = session_start_timeout_error("127.0.0.1", listener.port(), std::chrono::seconds(1)).one_line();
  EXPECT_EQ(unanswered, "couldn't start a session at 127.0.0.1:" + std::to_string(listener.port()) +
                            " within 1s: the server took the connection but did not answer \u2014 a session that "
                            "starts waits for any lock that another session holds on a system catalog (as VACUUM "
                            "FULL of a catalog does): run again once it is released, or raise --connect-timeout; "
                            "otherwise check that a PostgreSQL server answers there");
  struct Case {
    std::string sslmode;
    // A reference, so copying a Case copies no text. It must be bound to a string that outlives
    // the loop, as the two above do.
    const std::string& error;
  };
  // With "allow", the attempt told is the TLS one that follows the plain one.
  for (const Case& c : {Case{"disable", unanswered}, Case{"prefer", unreachable}, Case{"allow", unreachable}}) {
    const std::string& sslmode = c.sslmode;
    SCOPED_TRACE(sslmode);
    Settings settings;
    settings.host = "127.0.0.1";
    settings.port = listener.port();
    settings.database = "postgres";
    settings.user = "postgres";
    settings.sslmode = sslmode;
    settings.connect_timeout = std::chrono::seconds(1);
    auto started = std::chrono::steady_clock::now();
    auto client = connect(settings);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(client);
    // The whole chain is this single entry: a timeout is not wrapped in "Failed to connect to
    // database" as the other failures in these tests are.
    EXPECT_EQ(client.error().chain(), std::vector<std::string>{c.error});
    // With "allow" two attempts of 1 s each may run, and 5 s are slack for a busy machine, so the
    // limit is 7 s.
    EXPECT_LT(elapsed, std::chrono::seconds(2 * 1 + 5));  // one bound per attempt, never unbounded
  }
  // Without this, the timeouts could have passed with no connection ever reaching the listener.
  EXPECT_TRUE(listener.was_contacted());
}

// A timeout of centuries (--connect-timeout or PGCONNECT_TIMEOUT take any 64-bit number) is
// a bound that never expires, not one that has expired before the attempt starts.
TEST_F(ConnectTest, TimeoutsBeyondTheClockStillConnect) {
  // The first value is 10^19 when counted in nanoseconds, above the largest int64_t of about 9.22
  // * 10^18. Adding it unchecked to a clock that ticks in nanoseconds would overflow and could
  // give a deadline in the past. The second is the largest number the option can hold.
  for (int64_t seconds : {int64_t{10'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(seconds);
    auto settings = server_settings(test::pg17());
    settings->connect_timeout = std::chrono::seconds(seconds);
    auto client = connect(*settings);
    EXPECT_TRUE(client) << client.error().one_line();
  }
}

TEST_F(ConnectTest, RefusedPortIsAConnectionFailure) {
  // Declared outside the block because the port number has to outlive the listener, whose end is
  // what closes the port before the connect.
  int port;
  {
    test::SilentListener closed;  // a port that was free a moment ago and is closed now
    port = closed.port();
  }
  Settings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<uint16_t>(port);
  settings.database = "postgres";
  settings.user = "postgres";
  settings.sslmode = "prefer";
  auto client = connect(settings);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), "Failed to connect to database");
  // The system's own reason has to survive in the error; it tells a closed port from a host that
  // does not answer.
  EXPECT_NE(client.error().one_line().find("Connection refused"), std::string::npos)
      << client.error().one_line();
}

// A host name is looked up under the connect timeout and every address is tried; a name that
// does not resolve fails with libpq's own reason.
TEST_F(ConnectTest, HostNamesAreLookedUpUnderTheTimeout) {
  // localhost may resolve to both ::1 and 127.0.0.1. The same timeout error has to come out
  // whichever address is tried first.
  test::SilentListener listener;
  Settings settings;
  settings.host = "localhost";
  settings.port = listener.port();
  settings.database = "postgres";
  settings.user = "postgres";
  settings.sslmode = "disable";
  settings.connect_timeout = std::chrono::seconds(1);
  auto client = connect(settings);
  ASSERT_FALSE(client);
  // The error names the host as the user gave it, not the address it was resolved to.
  EXPECT_EQ(client.error().one_line(),
            session_start_timeout_error("localhost", listener.port(), std::chrono::seconds(1)).one_line());

  // Names under .invalid are reserved never to resolve, so this fails on any network. The other
  // settings are kept from the first half; the port no longer matters, as the lookup fails before
  // it is used.
  settings.host = "no-such-host.invalid";
  settings.connect_timeout = std::chrono::seconds(60);  // ample for a resolver that must ask and wait
  client = connect(settings);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), "Failed to connect to database");
  EXPECT_NE(client.error().one_line().find("no-such-host.invalid"), std::string::npos)
      << client.error().one_line();
}

TEST_F(ConnectTest, HostAndPortLibpqWouldReadOtherwise) {
  // libpq takes an empty host as its default socket directory and a comma as a host list;
  // the host setting names exactly one host.
  struct Case {
    std::string host;
    uint16_t port;
    std::string cause;
  };
  const Case cases[] = {
      {"", 5432, "no host given"},
      {"127.0.0.1,localhost", 5432, "host '127.0.0.1,localhost' names more than one host"},
      {"127.0.0.1", 0, "invalid port number: \"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Settings settings;
    settings.host = c.host;
    settings.port = c.port;
    settings.database = "postgres";
    settings.user = "postgres";
    settings.sslmode = "disable";
    auto client = connect(settings);
    ASSERT_FALSE(client);
    // The outer message and the cause are separate entries. The size is checked first because the
    // second entry is indexed below.
    ASSERT_EQ(client.error().chain().size(), 2u) << client.error().one_line();
    EXPECT_EQ(client.error().chain()[0], "Failed to connect to database");
    EXPECT_NE(client.error().chain()[1].find(c.cause), std::string::npos) << client.error().chain()[1];
  }
}

TEST_F(ConnectTest, SearchPathIsEmptyAfterConnect) {
  for (const test::ServerInfo& info : {test::pg16(), test::pg17(), test::tls_server()}) {
    SCOPED_TRACE(info.name);
    auto settings = server_settings(info);
    auto client = connect(*settings);
    ASSERT_TRUE(client) << client.error().one_line();
    auto row = (*client)->query_one("select \"pg_catalog\".\"current_setting\" ('search_path')");
    ASSERT_TRUE(row) << row.error().one_line();
    EXPECT_EQ(row->text(0).value(), "");
    // Unqualified names no longer resolve to the public schema.
    auto unqualified = (*client)->query("select \"pg_catalog\".\"to_regclass\" ('pg_class')::text");
    ASSERT_TRUE(unqualified);
    EXPECT_EQ((*unqualified)[0].opt_text(0).value(), "pg_class");  // pg_catalog is always searched
  }
}

TEST_F(ConnectTest, LockWaitsAreBoundedAfterConnect) {
  struct Case {
    // Without a value there is no bound: the server then shows 0, which turns lock_timeout off.
    std::optional<std::chrono::seconds> timeout;
    std::string lock_timeout;
  };
  // The server prints a time in the largest unit that divides it evenly: 60 s is 60000 ms and
  // reads "1min", while 2147483647 ms is no whole number of seconds and stays in ms. The last row
  // must be capped before it is converted, since seconds::max() times 1000 does not fit 64 bits.
  const Case cases[] = {{std::chrono::seconds(60), "1min"},
                        {std::chrono::seconds(3), "3s"},
                        {std::nullopt, "0"},
                        // The server takes at most 2147483647 ms.
                        {std::chrono::seconds::max(), "2147483647ms"}};
  for (const Case& c : cases) {
    auto settings = server_settings(test::pg17());
    settings->lock_wait_timeout = c.timeout;
    auto client = connect(*settings);
    ASSERT_TRUE(client) << client.error().one_line();
    auto row = (*client)->query_one("select \"pg_catalog\".\"current_setting\" ('lock_timeout')");
    ASSERT_TRUE(row) << row.error().one_line();
    EXPECT_EQ(row->text(0).value(), c.lock_timeout);
  }
}

// What a role or the database sets for its sessions does not reach the run's: every session
// starts with the same settings, from its first statement on.
TEST_F(ConnectTest, SessionSettingsAreFixedWhateverTheDatabaseOrRoleSets) {
  struct Case {
    std::string setting;
    // Pasted as it stands after the equals sign of an alter statement, so strings carry their SQL
    // quotes here. The session value is compared with what current_setting returns and has none.
    std::string database_value;  // what the database sets
    std::string session_value;   // what the run's session has
  };
  // The order matters, since a row's position decides whether the database or the role sets it. A
  // row proves something only while its two values differ, as "SQL, DMY" and "ISO, MDY" do. The
  // 1min for lock_timeout is the lock wait of 60 s that the settings carry when a test leaves it
  // alone.
  const Case cases[] = {
      {"DateStyle", "'SQL, DMY'", "ISO, MDY"},
      {"IntervalStyle", "'sql_standard'", "postgres"},
      {"extra_float_digits", "0", "3"},
      {"bytea_output", "'escape'", "hex"},
      {"standard_conforming_strings", "off", "on"},
      {"quote_all_identifiers", "on", "off"},
      {"TimeZone", "'Asia/Kolkata'", "UTC"},
      {"search_path", "'public'", ""},
      {"statement_timeout", "'5ms'", "0"},
      {"idle_in_transaction_session_timeout", "'20ms'", "0"},
      {"lock_timeout", "'1ms'", "1min"},
      {"transaction_timeout", "'200ms'", "0"},  // PostgreSQL 17 and later
  };
  for (const char* name : test::kVersionServers) {
    const test::ServerInfo info = server(name);
    SCOPED_TRACE(info.name);
    // Both kinds of setting are tied to this database, the role's through "in database", so they
    // do not reach sessions that other tests open elsewhere.
    test::ScratchDatabase db(info, "kt_session");
    // A server that does not know transaction_timeout would refuse both the alter and the later
    // current_setting, so both loops skip the row. The test by name holds while PG16 is the only
    // listed server older than 17.
    const bool has_transaction_timeout = info.name != "PG16";
    for (const Case& c : cases) {
      if (c.setting == "transaction_timeout" && !has_transaction_timeout) continue;
      // Half of them as the database's, half as the role's in that database.
      const std::string scope = &c - cases < 6 ? "database \"" + db.name() + "\""
                                                : "role \"postgres\" in database \"" + db.name() + "\"";
      // Such settings apply only to sessions that start afterwards, so all of them must be in
      // place before the connect below.
      test::exec_sql(info, "postgres", "alter " + scope + " set " + c.setting + " = " + c.database_value);
    }
    auto settings = server_settings(info, db.name());
    auto client = connect(*settings);
    ASSERT_TRUE(client) << client.error().one_line();
    for (const Case& c : cases) {
      if (c.setting == "transaction_timeout" && !has_transaction_timeout) continue;
      auto row = (*client)->query_one("select \"pg_catalog\".\"current_setting\" ('" + c.setting + "')");
      ASSERT_TRUE(row) << c.setting << ": " << row.error().one_line();
      EXPECT_EQ(row->text(0).value(), c.session_value) << c.setting;
    }
  }
}

TEST_F(ConnectTest, ClientCertificateFiles) {
  test::TempDir dir;
  std::filesystem::path loose_key = dir.path() / "loose.key";
  // The key itself is good, and only the mode 0644 set next is at fault: libpq refuses a private
  // key that group or others can read.
  test::write_file(loose_key, test::read_file(server_value("CLIENT_KEY")));
  ::chmod(loose_key.c_str(), 0644);
  // Only the first private key is read; a damaged section after it is never looked at.
  std::filesystem::path key_then_junk = dir.path() / "key-then-junk.key";
  // The section begins like a certificate but has no valid content and no end line, so reading on
  // past the key would fail. The mode 0600 set next keeps the file's permissions from being the
  // cause.
  test::write_file(key_then_junk, test::read_file(server_value("CLIENT_KEY")) +
                                      "-----BEGIN CERTIFICATE-----\n!!!! not base64 !!!!\n");
  ::chmod(key_then_junk.c_str(), 0600);

  struct Case {
    std::string what;
    std::optional<std::filesystem::path> cert, key;
    Expect expect;
    std::string error;
  };
  // One file without the other does not stop the connection, even when it does not exist. The key
  // others may read is refused once it comes with a certificate, and the error has to name that
  // file.
  const Case cases[] = {
      {"certificate and key", server_value("CLIENT_CERT"), server_value("CLIENT_KEY"), Expect::tls, ""},
      {"certificate without key", server_value("CLIENT_CERT"), std::nullopt, Expect::tls, ""},
      {"key without certificate", std::nullopt, server_value("CLIENT_KEY"), Expect::tls, ""},
      {"only one file, and it does not exist", "/nonexistent/client.crt", std::nullopt, Expect::tls, ""},
      {"a key others may read", server_value("CLIENT_CERT"), loose_key, Expect::fails, loose_key.string()},
      {"a key followed by a damaged section", server_value("CLIENT_CERT"), key_then_junk, Expect::tls, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = server_settings(test::tls_server(), "postgres", "127.0.0.1");
    // "require" rules out a plain connection and does not check the server's certificate, so the
    // result depends on the client's files alone.
    settings->sslmode = "require";
    settings->password = test::kServerPassword;
    settings->sslcert = c.cert;
    settings->sslkey = c.key;
    Connected got = try_connect(*settings);
    EXPECT_EQ(describe(got.how), describe(c.expect))
        << (got.how == Expect::fails ? got.error.one_line() : "");
    if (c.expect == Expect::fails && got.how == Expect::fails) {
      EXPECT_EQ(got.error.message(), "Failed to connect to database");
      EXPECT_NE(got.error.one_line().find(c.error), std::string::npos) << got.error.one_line();
    }
  }
}

TEST_F(ConnectTest, LibpqVariablesInTheEnvironmentAreIgnored) {
  // Settings resolution has read the environment already; libpq must not read it again.
  auto settings = server_settings(test::pg17());
  // Several of these would end the connect if libpq read them: the database and the user do not
  // exist, and "junk" is no number of seconds. Others would leave a trace in the session, which
  // the query below looks for.
  test::ScopedEnv env({{"PGDATABASE", "no_such_database"},
                       {"PGUSER", "no_such_user"},
                       {"PGOPTIONS", "-c search_path=public"},
                       {"PGAPPNAME", "from_the_environment"},
                       {"PGSSLMODE", "require"},
                       {"PGTZ", "Europe/Paris"},
                       {"PGCONNECT_TIMEOUT", "junk"}});
  auto client = connect(*settings);
  ASSERT_TRUE(client) << client.error().one_line();
  // libpq sends PGAPPNAME as application_name and PGTZ as TimeZone when a session starts, so the
  // session's own values show whether either was read.
  auto row = (*client)->query_one(
      "select \"pg_catalog\".\"current_setting\" ('application_name'), "
      "\"pg_catalog\".\"current_setting\" ('TimeZone') <> 'Europe/Paris'");
  ASSERT_TRUE(row) << row.error().one_line();
  EXPECT_EQ(row->text(0).value(), "");
  EXPECT_TRUE(row->boolean(1).value());
}

}  // namespace
}  // namespace kt
