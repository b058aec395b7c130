/*
 * Tests password lookup in a pgpass-style file at three levels, from the inside out. The first
 * matches one colon-ended key field against a value, the second searches a whole text for host,
 * port, database and user, and the third finds, checks and reads the real file. The first two are
 * parameterized tables of pure string cases. The third works in a temporary directory with
 * PGPASSFILE and HOME redirected, and also checks what is written to standard error. A bad file is
 * expected to give a warning and no password, while a missing one gives no password silently.
 */
#include "config/pgpass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using kt::test::ScopedEnv;
using kt::test::TempDir;
using Vars = std::map<std::string, std::optional<std::string>>;

// ---------------------------------------------------------------------------------------------
// One key field against one value.

struct FieldCase {
  // Serves as the test name suffix too, so it must be unique within its table and made of letters,
  // digits or underscores.
  std::string name;
  // The line from the field under test onward, not the field alone, since the matcher has to find
  // the closing colon itself.
  std::string rest;
  std::string value;
  std::optional<std::string> remainder;  // none: no match
  // GoogleTest finds this through the argument's type and prints the short name instead of dumping
  // the object's bytes.
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state; it exists to bind the parameter type to the test.
class FieldMatchTest : public ::testing::TestWithParam<FieldCase> {};

// A match returns what follows the closing colon, which is how the next field can be matched in
// turn. An empty remainder is still a match, so "db:" against "db" gives an empty string and not
// an empty optional.
TEST_P(FieldMatchTest, MatchesOrNot) {
  const FieldCase& c = GetParam();
  auto result = pgpass_field_match(c.rest, c.value);
  if (c.remainder) {
    // ASSERT stops the test here, before the dereference below could touch an empty optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, *c.remainder);
  } else {
    // The streamed part is evaluated only when the check fails, which is when the result does hold
    // a value.
    EXPECT_FALSE(result.has_value()) << "matched, leaving '" << *result << "'";
  }
}

// A star is a wildcard only when it is the whole field: "d*" matches just the text "d*". A
// backslash makes the next byte ordinary, so in "a\:b:rest" the first colon belongs to the field,
// the second closes it, and the value "a:b" leaves "rest". A field without a closing colon does
// not match, even when its text equals the value.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldMatchTest,
    ::testing::Values(FieldCase{"Exact", "db:rest", "db", "rest"},
                      FieldCase{"StarMatchesAnything", "*:rest", "whatever", "rest"},
                      FieldCase{"StarMatchesEmpty", "*:rest", "", "rest"},
                      FieldCase{"StarInsideLongerFieldIsLiteral", "d*:rest", "db", std::nullopt},
                      FieldCase{"StarInsideLongerFieldMatchesItself", "d*:rest", "d*", "rest"},
                      FieldCase{"EscapedStarIsLiteral", "\\*:rest", "db", std::nullopt},
                      FieldCase{"EscapedStarMatchesStar", "\\*:rest", "*", "rest"},
                      FieldCase{"EscapedColon", "a\\:b:rest", "a:b", "rest"},
                      FieldCase{"EscapedBackslash", "a\\\\b:rest", "a\\b", "rest"},
                      FieldCase{"EmptyFieldMatchesEmptyValue", ":rest", "", "rest"},
                      FieldCase{"EmptyFieldDoesNotMatchValue", ":rest", "db", std::nullopt},
                      FieldCase{"EmptyRestMatchesNothing", "", "", std::nullopt},
                      FieldCase{"ValueLongerThanField", "db:rest", "dbx", std::nullopt},
                      FieldCase{"ValueShorterThanField", "dbx:rest", "db", std::nullopt},
                      FieldCase{"CaseCounts", "DB:rest", "db", std::nullopt},
                      FieldCase{"BlanksCount", " db:rest", "db", std::nullopt},
                      FieldCase{"NoClosingColon", "db", "db", std::nullopt},
                      FieldCase{"BackslashEndsLine", "db\\", "db\\", std::nullopt},
                      FieldCase{"RestMayBeEmpty", "db:", "db", ""},
                      FieldCase{"Utf8", "b\xc3\xa4r:x", "b\xc3\xa4r", "x"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Whole password-file texts.

struct TextCase {
  // The defaults describe one standard connection, so a case spells out only what differs from it.
  // Designated initializers must follow the declaration order, which puts the expected password
  // last.
  std::string name;
  std::string text;
  std::string host = "localhost";
  uint16_t port = 5432;
  std::string database = "db";
  std::string user = "me";
  // Left empty when no password is expected; an empty password in the file is reported the same
  // way.
  std::optional<std::string> password;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class PasswordInTextTest : public ::testing::TestWithParam<TextCase> {};

// The whole optional is compared, so finding a password where none is expected fails as well.
TEST_P(PasswordInTextTest, FindsPassword) {
  const TextCase& c = GetParam();
  EXPECT_EQ(pgpass_password_in(c.text, c.host, c.port, c.database, c.user), c.password);
}

// Takes its own copy and returns it with the host replaced, which puts the host under test at the
// end of each call, apart from the file text.
TextCase with_host(TextCase c, std::string host) {
  c.host = std::move(host);
  return c;
}

// The first matching line decides, even when its password is empty: the later line with a password
// is not tried. The password is unescaped and ends at a bare colon, so "a\:b\\c" yields "a:b\c"
// and "abc:def" yields "abc". A backslash with nothing after it is kept. The port is compared as
// text, which is why "05432" does not match 5432. A '#' starts a comment only as the first byte of
// a line, and such a line is skipped even if the host is "#h".
INSTANTIATE_TEST_SUITE_P(
    Texts, PasswordInTextTest,
    ::testing::Values(
        TextCase{.name = "Simple", .text = "localhost:5432:db:me:pw\n", .password = "pw"},
        TextCase{.name = "LastLineWithoutLineEnd",
                 .text = "other:1:x:y:z\nlocalhost:5432:db:me:pw",
                 .password = "pw"},
        TextCase{.name = "EmptyFile", .text = "", .password = std::nullopt},
        TextCase{.name = "NoMatchingLine", .text = "localhost:5432:db:you:pw\n", .password = std::nullopt},
        TextCase{.name = "AllStars",
                 .text = "*:*:*:*:any\n",
                 .host = "db.example.com",
                 .port = 6000,
                 .database = "x",
                 .user = "y",
                 .password = "any"},
        TextCase{
            .name = "EscapesInPassword", .text = "localhost:5432:db:me:a\\:b\\\\c\n", .password = "a:b\\c"},
        TextCase{
            .name = "EscapedOrdinaryCharacter", .text = "localhost:5432:db:me:\\x\\y\n", .password = "xy"},
        TextCase{.name = "UnescapedColonEndsPassword",
                 .text = "localhost:5432:db:me:abc:def\n",
                 .password = "abc"},
        TextCase{
            .name = "TrailingBackslashKept", .text = "localhost:5432:db:me:abc\\\n", .password = "abc\\"},
        TextCase{.name = "CrLf", .text = "localhost:5432:db:me:pw\r\n", .password = "pw"},
        TextCase{
            .name = "SeveralCarriageReturns", .text = "localhost:5432:db:me:pw\r\r\r\n", .password = "pw"},
        TextCase{.name = "CarriageReturnOnlyLinesIgnored",
                 .text = "\r\n\r\r\nlocalhost:5432:db:me:pw\n",
                 .password = "pw"},
        TextCase{.name = "CommentSkipped",
                 .text = "#localhost:5432:db:me:no\nlocalhost:5432:db:me:pw\n",
                 .password = "pw"},
        TextCase{.name = "BlankBeforeHashIsNoComment",
                 .text = " #h:5432:db:me:pw\n",
                 .host = " #h",
                 .password = "pw"},
        TextCase{.name = "HashLineNeverMatches",
                 .text = "#h:5432:db:me:pw\n",
                 .host = "#h",
                 .password = std::nullopt},
        TextCase{
            .name = "FirstMatchWins", .text = "localhost:5432:db:me:one\n*:*:*:*:two\n", .password = "one"},
        TextCase{.name = "FirstMatchEmptyPasswordStops",
                 .text = "localhost:5432:db:me:\nlocalhost:5432:db:me:later\n",
                 .password = std::nullopt},
        TextCase{.name = "NonMatchingLinesSkipped",
                 .text = "localhost:5433:db:me:no\nlocalhost:5432:db:me:yes\n",
                 .password = "yes"},
        TextCase{.name = "PortWithLeadingZeroDoesNotMatch",
                 .text = "localhost:05432:db:me:pw\n",
                 .password = std::nullopt},
        TextCase{.name = "ThreeKeyFieldsNeverMatch", .text = "localhost:5432:db\n", .password = std::nullopt},
        TextCase{.name = "UserNotEndedByColon", .text = "localhost:5432:db:me\n", .password = std::nullopt},
        TextCase{.name = "EmptyDatabaseAndUser",
                 .text = "localhost:5432:::pw\n",
                 .database = "",
                 .user = "",
                 .password = "pw"},
        TextCase{.name = "EmptyFieldDoesNotMatchName",
                 .text = "localhost:5432::me:pw\n",
                 .password = std::nullopt},
        TextCase{.name = "HostCaseCounts", .text = "LOCALHOST:5432:db:me:pw\n", .password = std::nullopt},
        TextCase{
            .name = "Utf8Password", .text = "localhost:5432:db:me:p\xc3\xa4ss\n", .password = "p\xc3\xa4ss"}),
    [](const auto& info) { return info.param.name; });

// An empty host and "/tmp" are looked up as "localhost", so a line that literally says "/tmp" is
// not found for them. Any other socket directory is compared as it stands and does not fall back
// to a localhost line. The separate prefix keeps these test names apart from those of the first
// table.
INSTANTIATE_TEST_SUITE_P(
    Hosts, PasswordInTextTest,
    ::testing::Values(
        with_host({.name = "EmptyHostIsLocalhost", .text = "localhost:5432:db:me:pw\n", .password = "pw"},
                  ""),
        with_host({.name = "TmpIsLocalhost", .text = "localhost:5432:db:me:pw\n", .password = "pw"}, "/tmp"),
        with_host(
            {.name = "TmpLineDoesNotMatchTmp", .text = "/tmp:5432:db:me:pw\n", .password = std::nullopt},
            "/tmp"),
        with_host({.name = "OtherSocketDirectoryComparedAsIs",
                   .text = "localhost:5432:db:me:no\n/run/pg:5432:db:me:pw\n",
                   .password = "pw"},
                  "/run/pg"),
        with_host({.name = "OtherSocketDirectoryIsNotLocalhost",
                   .text = "localhost:5432:db:me:pw\n",
                   .password = std::nullopt},
                  "/run/pg"),
        with_host({.name = "TcpHost", .text = "db.example.com:5432:db:me:pw\n", .password = "pw"},
                  "db.example.com")),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The file itself: where it is, what kind of file, its permissions.

constexpr const char* kLine = "localhost:5432:db:me:secret\n";

// Each test gets its own directory. Members are built in order and destroyed in reverse, so the
// environment override goes away before the directory its paths point into.
class PasswordFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Only the path; a test that wants something there creates it, be it a file, a link or a
  // directory.
  fs::path file = dir.path() / "pgpass";
  // A pointer, because the override is created in SetUp and not along with the fixture.
  std::unique_ptr<ScopedEnv> env;

  void SetUp() override {
    fs::create_directories(dir.path() / "home");
    // HOME is redirected too, so a fallback cannot reach the password file of whoever runs the
    // tests.
    env = std::make_unique<ScopedEnv>(
        Vars{{"PGPASSFILE", file.string()}, {"HOME", (dir.path() / "home").string()}});
  }

  void write(const fs::path& path, const std::string& text, mode_t mode) {
    kt::test::write_file(path, text);
    // The mode is set explicitly, since the one a new file gets depends on the umask. A failing
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // Looks up the standard connection; `warnings` receives what went to standard error.
  std::optional<std::string> lookup(std::string& warnings) {
    ::testing::internal::CaptureStderr();
    // Host "/tmp" is looked up as "localhost", which is what the lines written by these tests
    // name.
    auto password = pgpass_lookup("/tmp", 5432, "db", "me");
    warnings = ::testing::internal::GetCapturedStderr();
    return password;
  }
};

// Only group and world bits count: 0700 passes although the owner's execute bit is set.
TEST_F(PasswordFileTest, PrivateModesAreRead) {
  for (mode_t mode : {0600, 0400, 0700}) {
    SCOPED_TRACE(mode);
    write(file, kLine, mode);
    std::string warnings;
    EXPECT_EQ(lookup(warnings), "secret");
    EXPECT_EQ(warnings, "");
  }
}

TEST_F(PasswordFileTest, GroupOrWorldAccessIsIgnoredWithWarning) {
  // The first six modes each add a single group or world bit to 0600, so a check that overlooked
  // one of those bits would fail here. The last adds two together.
  for (mode_t mode : {0640, 0604, 0610, 0601, 0620, 0602, 0644}) {
    SCOPED_TRACE(mode);
    write(file, kLine, mode);
    std::string warnings;
    EXPECT_EQ(lookup(warnings), std::nullopt);
    EXPECT_EQ(warnings, "warning: password file " + file.string() +
                            " has group or world access; permissions should be u=rw (0600) or less — "
                            "ignoring it\n");
  }
}

// The permissions must be those of the target: a link's own mode is commonly 0777 on Linux and
// would be refused.
TEST_F(PasswordFileTest, SymlinkToPrivateFileIsFollowed) {
  fs::path target = dir.path() / "real";
  write(target, kLine, 0600);
  fs::create_symlink(target, file);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), "secret");
  EXPECT_EQ(warnings, "");
}

TEST_F(PasswordFileTest, SymlinkToOpenFileIsJudgedByTarget) {
  fs::path target = dir.path() / "real";
  write(target, kLine, 0644);
  fs::create_symlink(target, file);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_NE(warnings.find("has group or world access"), std::string::npos) << warnings;
}

// The message names the kind of file, not its permissions, although a new directory is open to
// group and world under a usual umask.
TEST_F(PasswordFileTest, DirectoryIsNotAPlainFile) {
  fs::create_directory(file);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings, "warning: password file " + file.string() + " is not a plain file — ignoring it\n");
}

TEST_F(PasswordFileTest, MissingFileIsSilent) {
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings, "");
}

// Following the link finds nothing, which counts as a missing file and not as an unreadable one.
TEST_F(PasswordFileTest, DanglingSymlinkIsSilent) {
  fs::create_symlink(dir.path() / "nowhere", file);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings, "");
}

TEST_F(PasswordFileTest, InvalidUtf8IsUnreadable) {
  // The bytes FF and FE cannot occur in UTF-8. The key fields would match, so the missing password
  // is due to the encoding alone.
  write(file, "localhost:5432:db:me:\xff\xfe\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings, "warning: password file " + file.string() +
                          " is unreadable (stream did not contain valid UTF-8) — ignoring it\n");
}

TEST_F(PasswordFileTest, UnreadableFileWarnsWithSystemError) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser";
  // Mode 0200 has no group or world bits and gets past the permission check, so it is the read
  // access that fails.
  write(file, kLine, 0200);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings,
            "warning: password file " + file.string() + " is unreadable (Permission denied) — ignoring it\n");
}

// A private regular file whose read fails, whoever runs the test: the process's own memory
// image, read at address 0.
TEST_F(PasswordFileTest, ReadFailureWarnsWithSystemError) {
  // Overrides the fixture's PGPASSFILE for this test; HOME stays redirected.
  ScopedEnv mem(Vars{{"PGPASSFILE", "/proc/self/mem"}});
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings,
            "warning: password file /proc/self/mem is unreadable (Input/output error) — ignoring it\n");
}

TEST_F(PasswordFileTest, EmptyPgpassfileFallsBackToHome) {
  ScopedEnv empty(Vars{{"PGPASSFILE", ""}});
  // Both files hold a matching line with different passwords, so the answer tells which one was
  // read.
  write(file, "localhost:5432:db:me:named\n", 0600);
  write(dir.path() / "home" / ".pgpass", "localhost:5432:db:me:home\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), "home");
}

TEST_F(PasswordFileTest, UnsetPgpassfileUsesHome) {
  // An empty optional removes the variable, unlike the empty string in the test before.
  ScopedEnv unset(Vars{{"PGPASSFILE", std::nullopt}});
  write(dir.path() / "home" / ".pgpass", "localhost:5432:db:me:home\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), "home");
}

TEST_F(PasswordFileTest, NonUtf8PgpassfileCountsAsUnset) {
  ScopedEnv bad(Vars{{"PGPASSFILE", (dir.path() / "\xff").string()}});
  // The file exists at the odd path and would match, so "home" shows that the variable's value was
  // set aside, not that its file was missing.
  write(dir.path() / "\xff", "localhost:5432:db:me:named\n", 0600);
  write(dir.path() / "home" / ".pgpass", "localhost:5432:db:me:home\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), "home");
}

// The wildcard line matches first and ends the search. An empty password is no defect of the file,
// so there is no warning either.
TEST_F(PasswordFileTest, FirstMatchWithEmptyPasswordGivesNone) {
  write(file, "*:*:db:me:\nlocalhost:5432:db:me:later\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), std::nullopt);
  EXPECT_EQ(warnings, "");
}

TEST_F(PasswordFileTest, CrLfFileMatches) {
  // Walks past a comment and another user's line to the third one, where the carriage return is
  // dropped and "s\:cret" becomes "s:cret".
  write(file, "# comment\r\nlocalhost:5432:db:other:no\r\nlocalhost:5432:db:me:s\\:cret\r\n", 0600);
  std::string warnings;
  EXPECT_EQ(lookup(warnings), "s:cret");
}

}  // namespace
}  // namespace kt
