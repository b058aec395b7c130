// What reaches the standard streams: secrets redacted, terminal control bytes escaped.
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

namespace kt {
namespace {

TEST(RedactSecrets, Cases) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      // Role passwords, in every literal form and case; attributes after them stay.
      {"CREATE ROLE app PASSWORD 'Sekr1t' LOGIN", "CREATE ROLE app PASSWORD <redacted> LOGIN"},
      {"alter role app with encrypted password 'SCRAM-SHA-256$4096:Sekr1t' valid until 'infinity'",
       "alter role app with encrypted password <redacted> valid until 'infinity'"},
      {"ALTER ROLE x PASSWORD E'Sek\\'r1t' LOGIN", "ALTER ROLE x PASSWORD <redacted> LOGIN"},
      {"ALTER ROLE x PASSWORD 'it''s Sekr1t'", "ALTER ROLE x PASSWORD <redacted>"},
      {"ALTER ROLE x PASSWORD $q$Sekr1t$q$", "ALTER ROLE x PASSWORD <redacted>"},
      {"CREATE USER x PASSWORD U&'Sekr1t'", "CREATE USER x PASSWORD <redacted>"},
      {"ALTER ROLE x PASSWORD NULL", "ALTER ROLE x PASSWORD NULL"},
      // A bare word after the keyword is only ever a password in broken SQL.
      {"ALTER ROLE x PASSWORD Sekr1t;", "ALTER ROLE x PASSWORD <redacted>;"},
      // Cut short (a preview, an unterminated statement): redacted to the end of its line.
      {"dump line 3: CREATE ROLE x PASSWORD 'Sekr1t and more\u2026\nCaused by: y",
       "dump line 3: CREATE ROLE x PASSWORD <redacted>\nCaused by: y"},
      {"ALTER ROLE x PASSWORD E'Sek\\'r1t", "ALTER ROLE x PASSWORD <redacted>"},
      {"CREATE SUBSCRIPTION s CONNECTION 'host=h password=Sekr1t' PUBLICATION p",
       "CREATE SUBSCRIPTION s CONNECTION <redacted> PUBLICATION p"},
      {"CREATE SUBSCRIPTION s CONNECTION 'host=h user=u passw\u2026",
       "CREATE SUBSCRIPTION s CONNECTION <redacted>"},
      // Options of servers and user mappings whose names say password or secret.
      {"CREATE USER MAPPING FOR app SERVER s OPTIONS (\"user\" 'app', password 'Sekr1t')",
       "CREATE USER MAPPING FOR app SERVER s OPTIONS (\"user\" 'app', password <redacted>)"},
      {"CREATE SERVER s FOREIGN DATA WRAPPER w OPTIONS (sslpassword 'Sekr1t', client_secret 'Sekr1t', "
       "\"Api Secret\" 'Sekr1t', host 'h')",
       "CREATE SERVER s FOREIGN DATA WRAPPER w OPTIONS (sslpassword <redacted>, client_secret <redacted>, "
       "\"Api Secret\" <redacted>, host 'h')"},
      // Connection strings and URIs.
      {"Connecting to database 'host=h password=Sekr1t dbname=d' as 'u'...",
       "Connecting to database 'host=h password=<redacted> dbname=d' as 'u'..."},
      {"host=h password = 'Sek r1t' dbname=d", "host=h password = <redacted> dbname=d"},
      {"PGPASSWORD=Sekr1t", "PGPASSWORD=<redacted>"},
      {"postgresql://app:Sekr1t@db.example:5432/shop?sslmode=require",
       "postgresql://app:<redacted>@db.example:5432/shop?sslmode=require"},
      {"postgresql://db.example/shop?user=app&password=Sekr1t&sslmode=require",
       "postgresql://db.example/shop?user=app&password=<redacted>&sslmode=require"},
      {"FATAL: database \"postgres://app:Sekr1t@h/db\" does not exist",
       "FATAL: database \"postgres://app:<redacted>@h/db\" does not exist"},
      {"FATAL: database \"host=h password=Sekr1t\" does not exist",
       "FATAL: database \"host=h password=<redacted>\" does not exist"},
      // A password written into a URI without percent-encoding may hold any byte.
      {"Connecting to database 'postgresql://app:Sek/r1t@h/db' as 'u'...",
       "Connecting to database 'postgresql://app:<redacted>@h/db' as 'u'..."},
      {"Connecting to database 'postgresql://app:Sek#r1t@h/db' as 'u'...",
       "Connecting to database 'postgresql://app:<redacted>@h/db' as 'u'..."},
      {"Connecting to database 'postgresql://app:Sek?r1t@h/db' as 'u'...",
       "Connecting to database 'postgresql://app:<redacted>@h/db' as 'u'..."},
      {"Connecting to database 'postgres://app:Sek r1t@h:5432/db' as 'u'...",
       "Connecting to database 'postgres://app:<redacted>@h:5432/db' as 'u'..."},
      {"postgresql://:Sek@r1t/x?y@h/db", "postgresql://:<redacted>@h/db"},
      {"FATAL: database \"postgresql://app:Sek/r1t #x?y@h/db\" does not exist",
       "FATAL: database \"postgresql://app:<redacted>@h/db\" does not exist"},
      {"postgresql://app@db.example/shop and postgresql://db.example:5432/shop",
       "postgresql://app@db.example/shop and postgresql://db.example:5432/shop"},
      // A URI or connection string in a quoted text: the redaction ends inside the quotes, which
      // stay, whatever "@" follows them.
      {"Connecting to database 'postgres://u:Sekr1t@h/db' as 'me@corp'...",
       "Connecting to database 'postgres://u:<redacted>@h/db' as 'me@corp'..."},
      {"Connecting to database 'postgres://u:Sek'r1t@h/db' as 'u'...",
       "Connecting to database 'postgres://u:<redacted>@h/db' as 'u'..."},
      {"Connecting to database 'postgres://u@h/db?password=Sekr1t' as 'u'...",
       "Connecting to database 'postgres://u@h/db?password=<redacted>' as 'u'..."},
      {"Connecting to database 'host=h password=Sekr1t' as 'u'...",
       "Connecting to database 'host=h password=<redacted>' as 'u'..."},
      {"-d takes a database name, not a connection string: 'dbname=d password=Sek'r1t'. Give the host",
       "-d takes a database name, not a connection string: 'dbname=d password=<redacted>'. Give the host"},
      {"password=Sekr1t' and more", "password=<redacted> and more"},
      // A connection string's backslash keeps the next character in the value.
      {"Connecting to database 'host=h password=Sek\\ r1t dbname=d' as 'u'...",
       "Connecting to database 'host=h password=<redacted> dbname=d' as 'u'..."},
      {"FATAL: database \"password=Sek\\ r1t\\\\ x\" does not exist",
       "FATAL: database \"password=<redacted> x\" does not exist"},
      // SQL needs no blank before a literal.
      {"CREATE ROLE r PASSWORD'Sekr1t' LOGIN", "CREATE ROLE r PASSWORD<redacted> LOGIN"},
      {"alter role r with password'Sek''r1t'", "alter role r with password<redacted>"},
      {"CREATE ROLE r PASSWORD\n    'Sekr1t' LOGIN", "CREATE ROLE r PASSWORD\n    <redacted> LOGIN"},
      {"CREATE SUBSCRIPTION s CONNECTION'password=Sekr1t' PUBLICATION p",
       "CREATE SUBSCRIPTION s CONNECTION<redacted> PUBLICATION p"},
      {"unclosed \"quote password=Sekr1t", "unclosed \"quote password=<redacted>"},
      // Text about passwords that holds none stays as it is.
      {"warning: password file /home/u/.pgpass has group or world access",
       "warning: password file /home/u/.pgpass has group or world access"},
      {"FATAL: password authentication failed for user \"app\"",
       "FATAL: password authentication failed for user \"app\""},
      {"reading password from the terminal (no TTY available?)",
       "reading password from the terminal (no TTY available?)"},
      {"ALTER ROLE x CONNECTION LIMIT 5", "ALTER ROLE x CONNECTION LIMIT 5"},
      {"postgresql://db.example:5432/shop", "postgresql://db.example:5432/shop"},
      {"relation \"password_resets\" does not exist", "relation \"password_resets\" does not exist"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_secrets(c.text), c.shown) << c.text;
}

TEST(EscapeControls, Cases) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, caf\xC3\xA9, \xE2\x80\xA6", "plain text, caf\xC3\xA9, \xE2\x80\xA6"},
      {"line one\n\tline two", "line one\n\tline two"},
      {"name \x1B[2J\x1B]0;title\x07", "name \\x1b[2J\\x1b]0;title\\x07"},
      {"over\rwrite\x7F", "over\\x0dwrite\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // C1 controls: an 8-bit CSI is a control to many terminals.
      {"csi \xC2\x9B"
       "31m, nbsp \xC2\xA0",
       "csi \\xc2\\x9b31m, nbsp \xC2\xA0"},
      // Bytes that are not UTF-8.
      {"bad \xFF\xC3 end", "bad \\xff\\xc3 end"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
  // Redaction comes first, so an escape inside a secret never shows a piece of it.
  EXPECT_EQ(printable("PASSWORD 'Sek\x1Br1t' \x1B"), "PASSWORD <redacted> \\x1b");
}

}  // namespace
}  // namespace kt
