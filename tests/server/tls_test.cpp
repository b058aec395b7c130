// The TLS files: every problem with them ends connecting before any network activity.
#include "server/tls.h"

#include <gtest/gtest.h>

#include "listener.h"
#include "server/connection.h"
#include "servers.h"
#include "test_support.h"

namespace kt {
namespace {

using test::server_value;

// Writes a set of damaged files to a temporary directory, then tries each combination under
// several modes against a listener that would notice a connection. Good certificates and keys come
// from the test server's own values, so that in each case just the intended part is at fault.
TEST(TlsFiles, ProblemsAreReportedBeforeConnecting) {
  test::TempDir dir;
  const std::filesystem::path d = dir.path();
  const std::string ca = test::read_file(server_value("TLS_CA"));
  const std::string cert = test::read_file(server_value("CLIENT_CERT"));
  const std::string key = test::read_file(server_value("CLIENT_KEY"));
  const std::string other_key = test::read_file(server_value("OTHER_KEY"));
  test::write_file(d / "bad-base64.pem",
                   "-----BEGIN CERTIFICATE-----\n!!!! not base64 !!!!\n-----END CERTIFICATE-----\n");
  // The file breaks off halfway, so reading it has to fail instead of going on with what was found
  // so far.
  test::write_file(d / "no-end.pem", ca.substr(0, ca.size() / 2));
  // Well-formed PEM whose certificate is not a certificate.
  test::write_file(d / "not-der.pem",
                   "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n");
  test::write_file(d / "empty.pem", "");
  test::write_file(d / "cert-only.pem", cert);
  test::write_file(d / "key-only.pem", key);
  std::filesystem::create_directory(d / "a-directory");
  const std::filesystem::path missing = d / "missing.pem";
  auto p = [&](const std::string& name) { return (d / name).string(); };

  // An empty optional means the option was not given. The expected chain runs from the outermost
  // message to the cause.
  struct Case {
    std::string what;
    std::optional<std::filesystem::path> rootcert, sslcert, sslkey;
    std::vector<std::string> chain;  // the messages; a cause of "*" is checked for presence only
  };
  // Heads the chain when the client files could be read but don't work as a pair: the key belongs
  // to another certificate, the certificate file holds no certificate, or its content is not one.
  const std::string setup = "configuring client-certificate (mTLS) auth";
  // The first message tells which step failed. A missing file fails on opening, but a directory
  // can be opened and fails on the first read, so it is reported as a parsing error. A section
  // with valid base64 passes parsing too and is refused only when added to the trust store. With
  // all three files missing, the CA file is the one reported.
  const Case cases[] = {
      {"missing CA file",
       missing,
       {},
       {},
       {"opening CA certificate " + missing.string(), "No such file or directory (os error 2)"}},
      {"CA path is a directory",
       d / "a-directory",
       {},
       {},
       {"parsing CA certificate " + p("a-directory"), "Is a directory (os error 21)"}},
      {"CA file with bad base64",
       d / "bad-base64.pem",
       {},
       {},
       {"parsing CA certificate " + p("bad-base64.pem"), "*"}},
      {"CA file cut short", d / "no-end.pem", {}, {}, {"parsing CA certificate " + p("no-end.pem"), "*"}},
      {"CA section that is no certificate",
       d / "not-der.pem",
       {},
       {},
       {"adding CA certificate to the trust store", "*"}},
      {"the CA file is read before the client files",
       missing,
       missing,
       missing,
       {"opening CA certificate " + missing.string(), "No such file or directory (os error 2)"}},
      {"missing client certificate",
       {},
       missing,
       server_value("CLIENT_KEY"),
       {"opening client certificate " + missing.string(), "No such file or directory (os error 2)"}},
      {"client certificate with bad base64",
       {},
       d / "bad-base64.pem",
       server_value("CLIENT_KEY"),
       {"parsing client certificate " + p("bad-base64.pem"), "*"}},
      {"missing client key",
       {},
       server_value("CLIENT_CERT"),
       missing,
       {"opening client key " + missing.string(), "No such file or directory (os error 2)"}},
      {"client key with bad base64",
       {},
       server_value("CLIENT_CERT"),
       d / "bad-base64.pem",
       {"parsing client key " + p("bad-base64.pem"), "*"}},
      {"key file holding only a certificate",
       {},
       server_value("CLIENT_CERT"),
       d / "cert-only.pem",
       {"no private key found in " + p("cert-only.pem")}},
      {"empty key file",
       {},
       server_value("CLIENT_CERT"),
       d / "empty.pem",
       {"no private key found in " + p("empty.pem")}},
      {"key of another certificate",
       {},
       server_value("CLIENT_CERT"),
       server_value("OTHER_KEY"),
       {setup, "*"}},
      {"certificate file holding only a key",
       {},
       d / "key-only.pem",
       server_value("CLIENT_KEY"),
       {setup, "no certificate found in " + p("key-only.pem")}},
      {"client certificate that is no certificate",
       {},
       d / "not-der.pem",
       server_value("CLIENT_KEY"),
       {setup, "*"}},
  };
  // One listener serves all cases and modes, so a single connection from anywhere in the loops
  // makes the last check fail.
  test::SilentListener listener;
  for (const Case& c : cases) {
    // The list includes allow, whose plan begins with a plain attempt that needs no certificates:
    // even there the bad files must be found before that attempt starts.
    for (std::string sslmode : {"require", "prefer", "verify-full", "allow"}) {
      SCOPED_TRACE(c.what + ", sslmode " + sslmode);
      Settings settings;
      settings.host = "127.0.0.1";
      settings.port = listener.port();
      settings.database = "postgres";
      settings.user = "postgres";
      settings.sslmode = sslmode;
      // The listener never answers, so if a case did connect by mistake, this limit ends it after
      // a second instead of letting the test hang.
      settings.connect_timeout = std::chrono::seconds(1);
      settings.sslrootcert = c.rootcert;
      settings.sslcert = c.sslcert;
      settings.sslkey = c.sslkey;
      auto client = connect(settings);
      ASSERT_FALSE(client);
      const auto& chain = client.error().chain();
      // The lengths must agree before the loop, which uses the same index for both chains.
      ASSERT_EQ(chain.size(), c.chain.size()) << client.error().one_line();
      for (size_t i = 0; i < chain.size(); ++i) {
        if (c.chain[i] == "*") {
          EXPECT_FALSE(chain[i].empty());
        } else {
          EXPECT_EQ(chain[i], c.chain[i]);
        }
      }
    }
  }
  // The kernel completes connections without an accept and keeps them queued, so one made in an
  // earlier case would still be seen here.
  EXPECT_FALSE(listener.was_contacted());
}

// Verification follows the exact spelling of the mode: verify-full checks chain and host name,
// verify-ca the chain alone, and the rest neither. "Verify-Full" counts as unknown text and so
// checks as little as prefer.
TEST(TlsFiles, ModesDecideWhatLibpqChecks) {
  struct Case {
    std::string sslmode;
    bool chain, hostname;
  };
  const Case cases[] = {
      {"verify-full", true, true}, {"verify-ca", true, false},    {"require", false, false},
      {"prefer", false, false},    {"Verify-Full", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.sslmode = c.sslmode;
    // No files are set, so building has to succeed and the verifier depends on the mode alone.
    auto connector = build_tls_connector(settings);
    ASSERT_TRUE(connector) << connector.error().one_line();
    EXPECT_EQ((*connector)->verifier.verify_chain, c.chain) << c.sslmode;
    EXPECT_EQ((*connector)->verifier.verify_hostname, c.hostname) << c.sslmode;
    // Without a root file the public bundle is trusted, never OpenSSL's default paths.
    EXPECT_EQ((*connector)->verifier.roots, kPublicCaBundle);
  }
}

// The error is built from the path alone and has no cause beneath it, which is why the chain holds
// one message.
TEST(TlsFiles, NoPrivateKeyError) {
  EXPECT_EQ(no_private_key_error("/x/y.key").chain(),
            std::vector<std::string>{"no private key found in /x/y.key"});
}

}  // namespace
}  // namespace kt
