/*
 * Exercises the code that writes SQL text into an output tree: names are turned into path
 * components, a path is claimed for one text, and the file on disk is then created, replaced or
 * left alone. Most tests start from a fresh OutputFixture and pass its tree to write_object_file,
 * write_file or write_extension_manifest, either directly or through the view of a
 * BackgroundWrites. The writers share two tables in that tree: write_targets holds the claims that
 * reveal collisions, and written_files holds the recorded paths. Tests check the returned error
 * chain, the bytes on disk and both tables. With background writes, finish must return before the
 * files are read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "output/output.h"
#include "output_test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using test::OutputFixture;

// Slash, backslash, percent and the control characters below 0x20 become a percent sign and two
// uppercase hex digits, while DEL and non-ASCII bytes pass unchanged. A dot is encoded only where
// a segment starts: at the beginning of the name or after a slash or backslash. In "a/.b" the
// slash gives %2F and opens a segment, so the dot gives %2E; in ".." the second dot follows
// another character and stays.
TEST(EncodePathComponent, Cases) {
  struct Case {
    std::string name;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},
      {".x", "%2Ex"},
      {".", "%2E"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a.b", "a.b"},
      {"a/.b", "a%2F%2Eb"},
      {"a\\.b", "a%5C%2Eb"},
      {"a/b.c", "a%2Fb.c"},
      {"%.x", "%25.x"},     // a dot after an encoded percent sign is not at a segment start
      {"\x01.x", "%01.x"},  // nor after an encoded control character
      {"a\tb\nc\rd", "a%09b%0Ac%0Dd"},
      {"50%", "50%25"},
      {"%2F", "%252F"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"del\x7F", "del\x7F"},
      {"\xC3\xA9.x", "\xC3\xA9.x"},  // a non-ASCII character ends the segment start
      {"x/", "x%2F"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_component(c.name), c.encoded) << c.name;
}

// Two names with one encoding would share a file. Encoding the percent sign prevents this: "a/b"
// becomes "a%2Fb", while a name already spelled "a%2Fb" becomes "a%252Fb".
TEST(EncodePathComponent, DistinctNamesStayDistinct) {
  const std::string names[] = {"a/b", "a%2Fb", "a%2fb", "a\\b", ".a", "%2Ea", "..", "%2E.", ""};
  std::set<std::string> seen;
  // The second member of insert's result is false when an earlier name already gave the same
  // encoding.
  for (const auto& n : names) EXPECT_TRUE(seen.insert(encode_path_component(n)).second) << n;
}

// The root must match as whole path components, not as a string prefix: "output/t.sql" begins with
// the letters of "out" and is still refused. Doubled slashes and "." components make no
// difference.
TEST(CheckInsideRoot, Cases) {
  struct Case {
    fs::path root;
    fs::path path;
    std::string error;  // empty: inside
  };
  // The error has two forms. If the path does not begin with the root, the message stops after the
  // path; if it does but a later component leads out, that component is named in parentheses. An
  // empty root is a prefix of any path, so "/etc/t.sql" fails on its "/" component. In the last
  // case E2 82 is one cut-off sequence and gives one U+FFFD, while FF and FE give one each.
  const Case cases[] = {
      {"out", "out/s/tables/t.sql", ""},
      {"out/", "out/s/t.sql", ""},
      {"out", "out//s/./t.sql", ""},
      {"/abs/out", "/abs/out/s/t.sql", ""},
      {"", "s/t.sql", ""},
      {".", "./s/t.sql", ""},
      {"out", "other/s/t.sql", "refusing to write outside the output directory: other/s/t.sql"},
      {"out", "output/t.sql", "refusing to write outside the output directory: output/t.sql"},
      {"out", "/out/t.sql", "refusing to write outside the output directory: /out/t.sql"},
      {"out", "out/../t.sql",
       "refusing to write outside the output directory: out/../t.sql (path component .. escapes out)"},
      {"out", "out/s/../../t.sql",
       "refusing to write outside the output directory: out/s/../../t.sql (path component .. escapes out)"},
      {"", "/etc/t.sql",
       "refusing to write outside the output directory: /etc/t.sql (path component / escapes )"},
      // Bytes that are not UTF-8 are shown as U+FFFD, one per ill-formed sequence.
      {"out", "o\xE2\x82/\xFF\xFE.sql",
       "refusing to write outside the output directory: o\uFFFD/\uFFFD\uFFFD.sql"},
  };
  for (const auto& c : cases) {
    auto result = check_inside_root(c.root, c.path);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(result) << c.root << " " << c.path << ": " << result.error().one_line();
    } else {
      ASSERT_FALSE(result) << c.root << " " << c.path;
      // Comparing the whole chain also proves that the refusal carries no underlying cause.
      EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.error});
    }
  }
}

TEST(WriteObjectFile, MapsNamesToEncodedPaths) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "a/b", "create view v;\n"));
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", ".x", "create table x;\n"));
  // The schema name ".." is encoded to "%2E.", an ordinary directory name, so the file stays below
  // the root.
  ASSERT_TRUE(write_object_file(f.output_tree(), "..", "tables", "t", "create table t;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/a%2Fb.sql"), "create view v;\n");
  EXPECT_EQ(test::read_file(f.root() / "s/tables/%2Ex.sql"), "create table x;\n");
  EXPECT_EQ(test::read_file(f.root() / "%2E./tables/t.sql"), "create table t;\n");
  // An unencoded ".." would have put the tables directory here, beside the root.
  EXPECT_FALSE(fs::exists(f.base() / "tables"));

  // Comparing the complete set also catches a path recorded twice under different spellings or one
  // recorded without being asked for.
  PathSet expected = {f.root() / "s" / "views" / "a%2Fb.sql",
                                 f.root() / "s" / "tables" / "%2Ex.sql",
                                 f.root() / "%2E." / "tables" / "t.sql"};
  EXPECT_EQ(f.output_tree().written_files.paths, expected);
}

// The text on disk is normalised: the blank line inside the parentheses disappears and the two
// blank lines between the statements shrink to one. The claim is made on the raw text instead, so
// objects that differ only in what grouping removes still count as different.
TEST(WriteObjectFile, GroupsStatementsButClaimsTheRawText) {
  OutputFixture f;
  std::string raw = "create table t (\n\n\tid int\n);\n\n\nalter table t owner to x;\n";
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "t", raw));
  EXPECT_EQ(test::read_file(f.root() / "s/tables/t.sql"),
            "create table t (\n\tid int\n);\n\nalter table t owner to x;\n");
  const auto& target = f.output_tree().write_targets.targets.at(f.root() / "s/tables/t.sql");
  EXPECT_EQ(target.digest, content_digest(raw));
  // The description is the kind followed by the first line of the text; collision messages quote
  // it.
  EXPECT_EQ(target.description, "tables: create table t (");

  // The same grouped text from a different raw text is still a different object.
  auto second = write_object_file(f.output_tree(), "s", "tables", "t", "create table t (\n\tid int\n);\n");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message().starts_with("filename collision: "));
}

// A second, different text for a claimed path is refused before the file is touched. File and
// claim both stay those of the first object.
TEST(WriteObjectFile, CollisionKeepsTheFirstFile) {
  OutputFixture f;
  ASSERT_TRUE(
      write_object_file(f.output_tree(), "s", "functions", "f", "\n  create function f(a int)  \nbody;\n"));
  auto result = write_object_file(f.output_tree(), "s", "functions", "f", "create function f(b text);\n");
  ASSERT_FALSE(result);
  // Each object is described by its first line that is not blank, trimmed: the raw text opens with
  // a newline and two spaces, yet the message says "create function f(a int)".
  EXPECT_EQ(result.error().chain(),
            std::vector<std::string>{fmt::format(
                "filename collision: functions: create function f(a int) and functions: create function "
                "f(b text); both map to {} — their filenames are derived from a lossy mapping and are not "
                "unique; the second object would silently overwrite the first",
                (f.root() / "s" / "functions" / "f.sql").string())});
  // Writing drops the leading blank line but keeps the indentation and the trailing spaces of the
  // lines that remain.
  EXPECT_EQ(test::read_file(f.root() / "s/functions/f.sql"), "  create function f(a int)  \nbody;\n");
  // There is a single claim in the table, so begin() is the first object's. Its digest covers the
  // raw text, including the newline missing from the file.
  EXPECT_EQ(f.output_tree().write_targets.targets.begin()->second.digest,
            content_digest("\n  create function f(a int)  \nbody;\n"));
}

// Text made of whitespace has no line to quote, so the description falls back to the kind without
// a colon, while the claim still takes effect.
TEST(WriteObjectFile, CollisionWithBlankTextNamesTheKindAlone) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "rules", "r", " \r\n\t\n"));
  auto result = write_object_file(f.output_tree(), "s", "rules", "r", "create rule r;\n");
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().message().starts_with("filename collision: rules and rules: create rule r; both map"))
      << result.error().message();
}

// Checking for a claim and making it must be one atomic step. If they were separate, two threads
// could both find the path free and both report success.
TEST(WriteObjectFile, ConcurrentClaimsOfOnePathLetOneObjectWin) {
  OutputFixture f;
  constexpr int kWriters = 8;
  // Sized before the threads start, so each thread assigns to its own element and the vector never
  // reallocates under them.
  std::vector<Result<void>> results(kWriters);
  OutputTree& tree = f.output_tree();
  {
    // The jthreads join when this vector leaves the inner block, so the results are complete
    // before they are read below.
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i) {
      // The index is captured by value because the loop goes on changing i while the threads run.
      writers.emplace_back([&, i] {
        results[i] = write_object_file(tree, "s", "views", "v", fmt::format("create view v{};\n", i));
      });
    }
  }
  int winner = -1;
  for (int i = 0; i < kWriters; ++i) {
    if (results[i]) {
      EXPECT_EQ(winner, -1) << "two writers both claimed the file";
      winner = i;
    } else {
      EXPECT_TRUE(results[i].error().message().starts_with("filename collision: views: create view v"));
    }
  }
  // Stops here if nobody won, since the expected text below is built from the winner's index.
  ASSERT_NE(winner, -1);
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), fmt::format("create view v{};\n", winner));
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 1u);
}

// An equal digest means the same object again, not a collision. The second call still compares
// with the disk instead of relying on the claim, so the altered file is restored, and both tables
// keep one entry.
TEST(WriteObjectFile, IdenticalTextIsWrittenAgainAndRecordedOnce) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "create view v;\n"));
  test::write_file(f.root() / "s/views/v.sql", "tampered");
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "create view v;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), "create view v;\n");
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 1u);
  EXPECT_EQ(f.output_tree().write_targets.targets.size(), 1u);
}

TEST(WriteObjectFile, ReplacesAnExistingFile) {
  OutputFixture f;
  // The old text is longer than the new one, so a write over it without truncation would leave a
  // visible tail. Paths given to put start at the fixture's base, where "out" is the root.
  f.put("out/s/views/v.sql", "an older, longer text than the new one\n");
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "new;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), "new;\n");
}

TEST(WriteObjectFile, RefusesEmptyNames) {
  OutputFixture f;
  // Each entry leaves a different one of the three names empty. Spelling out std::tuple on the
  // first entry fixes the element type for the braced ones after it.
  for (auto [d1, d2, name] : {std::tuple{"", "tables", "t"}, {"s", "", "t"}, {"s", "tables", ""}}) {
    auto result = write_object_file(f.output_tree(), d1, d2, name, "x;\n");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("empty name"), std::string::npos);
  }
  // The names are checked before anything else happens: no root directory is made and no path is
  // claimed.
  EXPECT_FALSE(fs::exists(f.root()));
  EXPECT_TRUE(f.output_tree().write_targets.targets.empty());
}

TEST(WriteObjectFile, FileSystemFailuresCarryTheirContext) {
  OutputFixture f;
  // A file where the kind directory should be.
  f.put("out/s/tables", "not a directory");
  auto dir_result = write_object_file(f.output_tree(), "s", "tables", "t", "x;\n");
  ASSERT_FALSE(dir_result);
  EXPECT_EQ(dir_result.error().message(),
            fmt::format("Failed to create directory: {}", (f.root() / "s" / "tables").string()));
  // The first element of the chain says what was attempted and on which path; the second is the
  // operating system's reason, with the Linux error number.
  EXPECT_EQ(dir_result.error().chain().at(1), "File exists (os error 17)");

  // A directory where the file should be.
  fs::create_directories(f.root() / "s/views/v.sql");
  auto write_result = write_object_file(f.output_tree(), "s", "views", "v", "x;\n");
  ASSERT_FALSE(write_result);
  EXPECT_EQ(write_result.error().message(),
            fmt::format("Failed to write: {}", (f.root() / "s" / "views" / "v.sql").string()));
  EXPECT_EQ(write_result.error().chain().at(1), "Is a directory (os error 21)");
  // A path is recorded only after its file is in place, so neither failed write appears here.
  EXPECT_TRUE(f.output_tree().written_files.paths.empty());
}

// Background writes: the files are in place, with the bytes a direct write gives, once
// `finish` returns; a collision still stops the caller at once; a failed file is reported by
// `finish` (the first in hand-in order) and makes the next write through its view fail at once.
TEST(BackgroundWrites, WritesEveryFileAndReportsTheFirstFailure) {
  OutputFixture f;
  {
    BackgroundWrites writes(f.output_tree());
    // The remainder spreads the 500 views over the directories s0 to s6. View 1 lands in s1, which
    // is why the repeated write and the collision below use s1 and v1.
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(write_object_file(writes.tree(), fmt::format("s{}", i % 7), "views", fmt::format("v{}", i),
                                    fmt::format("\n  create view v{};\n", i)));
    }
    ASSERT_TRUE(write_file(writes.tree(), "s0", "schema.sql", "create schema s0;"));
    ASSERT_TRUE(write_object_file(writes.tree(), "s1", "views", "v1", "\n  create view v1;\n"));  // same bytes
    // The claim is made during the call, not when the file is written later, so the collision
    // comes back from this call.
    auto collision = write_object_file(writes.tree(), "s1", "views", "v1", "create view other;\n");
    ASSERT_FALSE(collision);
    EXPECT_TRUE(collision.error().message().starts_with("filename collision: views: create view v1;"));
    // A refused claim hands in no file, so finish has no failure to report.
    EXPECT_TRUE(writes.finish());
  }
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(test::read_file(f.root() / fmt::format("s{}/views/v{}.sql", i % 7, i)),
              fmt::format("  create view v{};\n", i));
  }
  EXPECT_EQ(test::read_file(f.root() / "s0/schema.sql"), "create schema s0;");
  // 500 views and one schema.sql; the repeated v1 adds no path.
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 501u);

  // Two files that cannot be written (a directory at their names), between good ones.
  OutputFixture g;
  fs::create_directories(g.root() / "s/views/bad1.sql");
  fs::create_directories(g.root() / "s/views/bad2.sql");
  BackgroundWrites writes(g.output_tree());
  ASSERT_TRUE(write_object_file(writes.tree(), "s", "views", "good", "x;\n"));
  // Handing in succeeds even though the file cannot be written; the failure surfaces at finish.
  ASSERT_TRUE(write_object_file(writes.tree(), "s", "views", "bad1", "x;\n"));
  ASSERT_TRUE(write_object_file(writes.tree(), "s", "views", "bad2", "x;\n"));
  auto finished = writes.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(),
            fmt::format("Failed to write: {}", (g.root() / "s" / "views" / "bad1.sql").string()));
  // The failure stays with the view after finish has reported it: a later write returns the same
  // message and creates no file.
  auto next = write_object_file(writes.tree(), "s", "views", "later", "x;\n");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), finished.error().message());
  EXPECT_FALSE(fs::exists(g.root() / "s/views/later.sql"));
  EXPECT_EQ(test::read_file(g.root() / "s/views/good.sql"), "x;\n");
}

// Files of directories made by the run and of directories that were there (holding files with
// the same bytes, with other bytes, or none) are all written, each once; two writes of one path
// land in the order handed in.
TEST(BackgroundWrites, WriteNewAndOldDirectoriesAndKeepTheOrderOfAPath) {
  OutputFixture f;
  for (int s = 0; s < 4; ++s) {
    fs::create_directories(f.root() / fmt::format("old{}/views", s));
    // Stepping by three gives each old directory all three situations: v0 exists with the right
    // bytes, v1 exists with stale bytes, v2 does not exist, and so on up to v299.
    for (int i = 0; i < 300; i += 3) {
      test::write_file(f.root() / fmt::format("old{}/views/v{}.sql", s, i), fmt::format("create view v{};\n", i));
      test::write_file(f.root() / fmt::format("old{}/views/v{}.sql", s, i + 1), "stale\n");
    }
  }
  {
    BackgroundWrites writes(f.output_tree());
    // The second round hands in every object again with the same text, which is no collision, so
    // each path passes through the queue twice.
    for (int round = 0; round < 2; ++round) {
      for (const char* prefix : {"old", "new"}) {
        for (int s = 0; s < 4; ++s) {
          for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(write_object_file(writes.tree(), fmt::format("{}{}", prefix, s), "views", fmt::format("v{}", i),
                                          fmt::format("create view v{};\n", i)));
          }
        }
      }
      // The manifest makes no claim, so a different text for the same path is accepted each round.
      // What ends up in the file then depends on order alone, and "round 1" must come last.
      ASSERT_TRUE(write_extension_manifest(writes.tree(), fmt::format("round {};\n", round)));
    }
    ASSERT_TRUE(writes.finish());
  }
  for (const char* prefix : {"old", "new"}) {
    for (int s = 0; s < 4; ++s) {
      for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(test::read_file(f.root() / fmt::format("{}{}/views/v{}.sql", prefix, s, i)),
                  fmt::format("create view v{};\n", i));
      }
    }
  }
  EXPECT_EQ(test::read_file(f.root() / "extensions.sql"), "round 1;\n");
  // Two prefixes with four directories of 300 views each, plus the manifest, make 2401 paths; the
  // second round adds none.
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 2u * 4 * 300 + 1);
}

// Each has its own view of the tree: a writer called with the tree itself (here on another
// thread) writes directly, and the failure of one view's file is not another's.
TEST(BackgroundWrites, BelongToTheirView) {
  OutputFixture f;
  fs::create_directories(f.root() / "s/views/bad.sql");
  BackgroundWrites writes(f.output_tree());
  ASSERT_TRUE(write_object_file(writes.tree(), "s", "views", "bad", "x;\n"));
  EXPECT_FALSE(writes.finish());
  Result<void> other;
  // The thread is joined at once, so other is set before it is read. The view that has already
  // failed is still alive at this point and must not affect the direct write.
  std::thread([&] { other = write_object_file(f.output_tree(), "s", "views", "direct", "y;\n"); }).join();
  ASSERT_TRUE(other);
  EXPECT_EQ(test::read_file(f.root() / "s/views/direct.sql"), "y;\n");
}

// Unlike write_object_file, this leaves the text untouched: the run of blank lines and the missing
// final newline both survive. The names are still encoded, so ".s" becomes "%2Es".
TEST(WriteFile, WritesBytesAsGiven) {
  OutputFixture f;
  std::string text = "create schema s;\n\n\n\ngrant usage on schema s to x;";
  ASSERT_TRUE(write_file(f.output_tree(), "s", "schema.sql", text));
  ASSERT_TRUE(write_file(f.output_tree(), ".s", ".hidden.sql", "y"));
  EXPECT_EQ(test::read_file(f.root() / "s/schema.sql"), text);
  EXPECT_EQ(test::read_file(f.root() / "%2Es/%2Ehidden.sql"), "y");
  EXPECT_EQ(f.output_tree().written_files.paths.count(f.root() / "s" / "schema.sql"), 1u);
}

// write_file claims its paths too, with the file name standing where write_object_file has the
// kind. A schema called globals would share a directory with the cluster globals, and the claim
// stops the second file from replacing the first.
TEST(WriteFile, SchemaNamedGlobalsCollidesWithClusterFile) {
  OutputFixture f;
  std::string cluster = "alter default privileges for role a grant select on tables to b;\n";
  std::string schema = "alter default privileges in schema globals grant select on tables to b;\n";
  ASSERT_TRUE(write_file(f.output_tree(), "globals", "default_privileges.sql", cluster));
  auto result = write_file(f.output_tree(), "globals", "default_privileges.sql", schema);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().message(),
      fmt::format("filename collision: default_privileges.sql: {} and default_privileges.sql: {} both map "
                  "to {} — their filenames are derived from a lossy mapping and are not unique; the second "
                  "object would silently overwrite the first",
                  trim_unicode(cluster), trim_unicode(schema),
                  (f.root() / "globals" / "default_privileges.sql").string()));
  EXPECT_EQ(test::read_file(f.root() / "globals/default_privileges.sql"), cluster);
  // The same text again is no collision.
  EXPECT_TRUE(write_file(f.output_tree(), "globals", "default_privileges.sql", cluster));
}

TEST(WriteExtensionManifest, CreatesTheRootAndGroups) {
  OutputFixture f;
  // Neither "a" nor "b" exists yet, so the writer has to create the missing parents as well as the
  // root.
  f.settings.output_dir = f.base() / "a" / "b" / "out";
  // Grouping also moves blank lines here: the two create statements are pulled together, and a
  // blank line separates them from the comment statement.
  ASSERT_TRUE(
      write_extension_manifest(f.output_tree(), "create extension x;\n\ncreate extension y;\ncomment on x;\n"));
  EXPECT_EQ(test::read_file(f.settings.output_dir / "extensions.sql"),
            "create extension x;\ncreate extension y;\n\ncomment on x;\n");
  EXPECT_EQ(f.output_tree().written_files.paths, PathSet{f.settings.output_dir / "extensions.sql"});
  // The manifest is recorded as written but claims no path, so writing it again with another text
  // is not a collision.
  EXPECT_TRUE(f.output_tree().write_targets.targets.empty());
}

TEST(WriteObjectFile, RelativeRootStaysRelative) {
  OutputFixture f;
  // A relative root resolves against the working directory of the process, so the test moves that
  // to the fixture's base.
  test::ScopedCwd cwd(f.base());
  f.settings.output_dir = "out";
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "v;\n"));
  ASSERT_TRUE(write_file(f.output_tree(), "s", "schema.sql", "s;\n"));
  // Recorded paths keep the relative form of the root and are not made absolute.
  PathSet expected = {"out/s/views/v.sql", "out/s/schema.sql"};
  EXPECT_EQ(f.output_tree().written_files.paths, expected);
  EXPECT_EQ(test::read_file(f.base() / "out/s/views/v.sql"), "v;\n");
}

// A file's recorded path is the root joined with its names as `std::filesystem::path` joins
// them, whatever form the root is given in.
TEST(WriteObjectFile, RecordsTheRootAsGiven) {
  for (const std::string root : {"out", "out/", "./out", "out/.", "out//", ""}) {
    OutputFixture f;
    test::ScopedCwd cwd(f.base());
    f.settings.output_dir = root;
    ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "v;\n")) << root;
    ASSERT_TRUE(write_file(f.output_tree(), "s", "schema.sql", "s;\n")) << root;
    ASSERT_TRUE(write_extension_manifest(f.output_tree(), "e;\n")) << root;
    const std::filesystem::path base(root);
    // native() gives the exact spelling that joining produces: "out/" leads to
    // "out/s/views/v.sql", "out/." to "out/./s/views/v.sql", "out//" to "out//s/views/v.sql", and
    // the empty root to "s/views/v.sql" without a leading slash.
    PathSet expected = {(base / "s" / "views" / "v.sql").native(), (base / "s" / "schema.sql").native(),
                        (base / "extensions.sql").native()};
    EXPECT_EQ(f.output_tree().written_files.paths, expected) << root;
    EXPECT_EQ(test::read_file(f.base() / base / "s/views/v.sql"), "v;\n") << root;
  }
}

// A table of paths whose next block of text cannot be allocated is as it was: the paths added
// after keep their texts, none is written past the blocks (before, the table took the size of
// the block it failed to get as its free room, and the next path was copied beyond the last
// block's end). The sanitizers' allocator ends the process rather than throw, so this runs
// without them.
TEST(TextTable, AFailedAllocationLeavesTheTableAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator does not throw std::bad_alloc";
#else
  // The allocation is made to fail in both states of the table, before it has a block and while
  // one is partly used.
  for (bool first_block : {true, false}) {
    SCOPED_TRACE(first_block ? "no block yet" : "a block in use");
    TextTable<int> table;
    if (!first_block) table.try_emplace("first").first->second = 1;
    const char byte = 'x';
    // More than the address space holds: the allocation fails at once, as a lowered limit makes it.
    // (Nothing is read of the text before its block is had.)
    EXPECT_THROW(table.keep(std::string_view(&byte, size_t{1} << 50)), std::bad_alloc);
    std::vector<std::string> added;
    // Together these paths come to about 180 kB of text.
    for (int i = 0; i < 5000; ++i) added.push_back(fmt::format("out/schema_{0}/tables/table_{0}.sql", i));
    for (const std::string& path : added) table.try_emplace(path).first->second = 2;
    // The failed keep must not have added an entry; only "first", when present, comes on top of
    // the added paths.
    ASSERT_EQ(table.size(), added.size() + (first_block ? 0 : 1));
    // Reading back starts after the last insertion, so a later text copied over an earlier one
    // would show up here.
    for (const std::string& path : added) {
      const auto* entry = table.find(path);
      ASSERT_NE(entry, nullptr) << path;
      EXPECT_EQ(entry->first, path);
      EXPECT_EQ(entry->second, 2);
    }
    if (!first_block) {
      EXPECT_EQ(table.find("first")->second, 1);
    }
  }
#endif
}

TEST(ContentDigest, IsSha256) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& [text, hex] : cases) {
    std::string actual;
    // Two digits per byte keep leading zeros: the sixth byte for "abc" is printed as "01", not
    // "1".
    for (unsigned char byte : content_digest(text)) actual += fmt::format("{:02x}", byte);
    EXPECT_EQ(actual, hex) << text;
  }
}

// A schema's directory sits at the top of the output tree, beside the globals directory and
// extensions.sql, so those two names can clash with it. The match is exact: another case, a
// trailing space or a leading dot gives a different directory. "schema.sql" is free because that
// file lies inside a schema's directory.
TEST(CheckSchemaDirectory, LayoutNames) {
  const std::string globals_live =
      "schema \"globals\" collides with the cluster globals: both would be written to the directory "
      "globals/ of the output tree. Leave the cluster globals out (--no-globals) or the schema (--exclude "
      "globals)";
  const std::string manifest =
      "schema \"extensions.sql\" collides with the extension manifest: its directory would take the place "
      "of the file extensions.sql of the output tree. Leave the schema out (--exclude extensions.sql)";
  struct Case {
    std::string schema;
    // Names the option that the message suggests for leaving the cluster globals out. With nullopt
    // a schema called globals is accepted, but extensions.sql is refused either way.
    std::optional<std::string_view> globals_opt_out;
    std::string error;  // empty: no collision
  };
  const Case cases[] = {
      {"globals", "--no-globals", globals_live},
      {"globals", std::nullopt, ""},
      {"extensions.sql", "--no-globals", manifest},
      {"extensions.sql", std::nullopt, manifest},
      {"Globals", "--no-globals", ""},
      {"globals ", "--no-globals", ""},
      {".globals", "--no-globals", ""},
      {"extensions", "--no-globals", ""},
      {"schema.sql", "--no-globals", ""},
      {"public", "--no-globals", ""},
  };
  for (const auto& c : cases) {
    auto result = check_schema_directory(c.schema, c.globals_opt_out);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.schema << ": " << result.error().one_line();
    } else {
      ASSERT_FALSE(result) << c.schema;
      EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.error});
    }
  }
}

// --- Files already on disk ------------------------------------------------------------------

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  // lstat describes the entry itself, so a symbolic link is not mistaken for the file it points
  // to. If the call fails, the test is marked failed and a zeroed struct is returned.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The entries of a directory, hidden ones included: what a write leaves beside its file.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(WriterExisting, AFileWithTheSameBytesIsLeftAlone) {
  OutputFixture f;
  const std::string text = "create view v;\n";
  test::write_file(f.root() / "s/views/v.sql", text);
  test::write_file(f.root() / "s/schema.sql", "create schema s;\n");
  test::write_file(f.root() / "extensions.sql", "create extension x;\n");
  const fs::path files[] = {f.root() / "s/views/v.sql", f.root() / "s/schema.sql",
                            f.root() / "extensions.sql"};
  // A day in the past is far enough back that any rewrite would visibly change the modification
  // time.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::vector<struct stat> before;
  for (const auto& file : files) {
    fs::last_write_time(file, old_time);
    before.push_back(stat_of(file));
  }

  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", text));
  ASSERT_TRUE(write_file(f.output_tree(), "s", "schema.sql", "create schema s;\n"));
  ASSERT_TRUE(write_extension_manifest(f.output_tree(), "create extension x;\n"));
  for (size_t i = 0; i < std::size(files); ++i) {
    struct stat after = stat_of(files[i]);
    // The two checks complement each other: the same inode rules out a replacement by a new file,
    // and the old time rules out a rewrite in place.
    EXPECT_EQ(after.st_ino, before[i].st_ino) << files[i];
    EXPECT_EQ(fs::last_write_time(files[i]), old_time) << files[i];
  }
  // Still recorded as written: prune keeps them and the summary counts them.
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 3u);
}

// A changed file is replaced by a new one rather than rewritten in place. Writing in place would
// alter the same inode under its other hard-linked names, one of which lies outside the root.
TEST(WriterExisting, AChangedFileIsReplacedAtItsPath) {
  OutputFixture f;
  const fs::path file = f.root() / "s/tables/t.sql";
  const fs::path partner = f.base() / "partner.sql";  // another name of the same file, outside
  const fs::path inside_partner = f.root() / "s/tables/u.sql";
  test::write_file(file, "create table t (a int, b int, c int);\n");
  fs::create_hard_link(file, partner);
  fs::create_hard_link(file, inside_partner);
  // The two partner links keep the old inode in use, so its number cannot be given to a new file
  // and the inequality below is reliable.
  const ino_t old_inode = stat_of(file).st_ino;

  // A shorter, a longer, and an equally long text with other bytes.
  for (const std::string text : {"create table t ();\n", "create table t (a int, b int, c int, d int);\n",
                                 "create table t (x int, y int, z int);\n"}) {
    ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "t", text)) << text;
    EXPECT_EQ(test::read_file(file), text);
    EXPECT_NE(stat_of(file).st_ino, old_inode);
    EXPECT_EQ(stat_of(file).st_nlink, 1u);
    EXPECT_EQ(test::read_file(partner), "create table t (a int, b int, c int);\n");
    EXPECT_EQ(test::read_file(inside_partner), "create table t (a int, b int, c int);\n");
    // Without this the next text would be refused as a collision with the claim just made.
    f.output_tree().write_targets.targets.clear();  // a new text for the same object, as a later run has
  }
  // No temporary file may remain in the directory once the replacements are done.
  EXPECT_EQ(names_in(f.root() / "s/tables"), (std::set<std::string>{"t.sql", "u.sql"}));
}

TEST(WriterExisting, OddEntriesAtAFilesNameAreReplaced) {
  OutputFixture f;
  fs::create_directories(f.root() / "s/views");
  ASSERT_EQ(::mkfifo((f.root() / "s/views/fifo.sql").c_str(), 0644), 0);  // a read would block
  test::write_file(f.root() / "s/views/unreadable.sql", "an older text\n");
  // With write permission alone, an ordinary user cannot read the old text to compare it, and the
  // file must be replaced all the same.
  fs::permissions(f.root() / "s/views/unreadable.sql", fs::perms::owner_write);
  test::write_file(f.root() / "s/views/empty.sql", "");

  for (const char* name : {"fifo", "unreadable", "empty"}) {
    std::string text = fmt::format("create view {};\n", name);
    ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", name, text)) << name;
    fs::path path = f.root() / "s/views" / (std::string(name) + ".sql");
    // symlink_status does not follow links, so this looks at the entry under the name itself.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    EXPECT_EQ(test::read_file(path), text);
  }
  EXPECT_EQ(names_in(f.root() / "s/views"),
            (std::set<std::string>{"fifo.sql", "unreadable.sql", "empty.sql"}));
}

TEST(WriterExisting, ManyDirectoriesFromManyThreads) {
  OutputFixture f;
  // More schema and kind directories than the writer keeps open at once, written from several
  // threads in an interleaved order, half of them present from an earlier run.
  constexpr int kSchemas = 70;
  constexpr int kThreads = 6;
  const std::string kinds[] = {"tables", "views"};
  // Only even-numbered schemas exist beforehand, and they have tables but no views, so the threads
  // meet existing, partly existing and new directories.
  for (int s = 0; s < kSchemas; s += 2)
    test::write_file(f.root() / fmt::format("s{}/tables/t.sql", s), "old\n");
  OutputTree& tree = f.output_tree();
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        // Thread t takes schemas t, t + 6, t + 12 and so on. No two threads write the same file,
        // while neighbouring schemas are handled by different threads.
        for (int s = t; s < kSchemas; s += kThreads) {
          for (const auto& kind : kinds) {
            auto result = write_object_file(tree, fmt::format("s{}", s), kind, "t",
                                            fmt::format("{} of s{};\n", kind, s));
            EXPECT_TRUE(result) << result.error().one_line();
          }
        }
      });
    }
  }
  for (int s = 0; s < kSchemas; ++s) {
    for (const auto& kind : kinds) {
      EXPECT_EQ(test::read_file(f.root() / fmt::format("s{}/{}/t.sql", s, kind)),
                fmt::format("{} of s{};\n", kind, s));
    }
  }
  EXPECT_EQ(f.output_tree().written_files.paths.size(), 2u * kSchemas);
}

// Changing the root between two writes must take effect on the next one, even though both use the
// same schema and kind directories. Anything the writer remembers about "s/views" under the first
// root must not be reused.
TEST(WriterExisting, ANewRootStartsOver) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "v", "a;\n"));
  f.settings.output_dir = f.base() / "second";
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", "w", "b;\n"));
  EXPECT_EQ(test::read_file(f.base() / "second/s/views/w.sql"), "b;\n");
  // root() still names the first directory here, and the second write must not have landed in it.
  EXPECT_FALSE(fs::exists(f.root() / "s/views/w.sql"));
}

// --- Symbolic and hard links -------------------------------------------------------------
//
// Each case runs twice: with the one-call open of a directory path that refuses links, and
// with the walk from directory to directory alone.

class WriterLinks : public ::testing::TestWithParam<bool> {
 protected:
  WriterLinks() { set_writer_uses_openat2(GetParam()); }
  ~WriterLinks() override { set_writer_uses_openat2(true); }
};

// The message names the link itself, not the file that was to be written below it.
std::string link_message(const fs::path& link) {
  return fmt::format("refusing to write through a symbolic link: {}", link.string());
}

// A link in place of a schema or kind directory is refused wherever it points, even to a directory
// inside the root, and both ways of opening must return the same message.
TEST_P(WriterLinks, ALinkWhereADirectoryBelongsIsRefused) {
  struct Case {
    std::string label;
    std::string link;    // below the root
    std::string target;  // as stored in the link
  };
  const Case cases[] = {
      {"schema directory to outside", "s", "../elsewhere"},
      {"kind directory to outside", "s/tables", "../../elsewhere"},
      {"schema directory inside the root", "s", "real"},
      {"kind directory inside the root", "s/tables", "../real"},
      {"dangling schema directory", "s", "missing"},
  };
  for (const auto& c : cases) {
    OutputFixture f;
    // The targets really exist, so a writer that followed the link would succeed and leave
    // something behind in them.
    fs::create_directories(f.base() / "elsewhere");
    fs::create_directories(f.root() / "real");
    fs::create_directories((f.root() / c.link).parent_path());
    // A relative target is resolved from the directory that holds the link: "../../elsewhere"
    // stored in out/s leads through out to the base.
    fs::create_directory_symlink(c.target, f.root() / c.link);

    auto object = write_object_file(f.output_tree(), "s", "tables", "t", "x;\n");
    ASSERT_FALSE(object) << c.label;
    EXPECT_EQ(object.error().chain(), std::vector<std::string>{link_message(f.root() / c.link)}) << c.label;
    EXPECT_TRUE(fs::is_empty(f.base() / "elsewhere")) << c.label;  // not even a directory there
    EXPECT_TRUE(fs::is_empty(f.root() / "real")) << c.label;
    EXPECT_FALSE(fs::exists(f.root() / "missing")) << c.label;
    EXPECT_TRUE(f.output_tree().written_files.paths.empty()) << c.label;
  }
}

// Links at a file's name are treated differently from links at a directory's: the entry is
// replaced by a regular file and the write succeeds, while whatever the link led to keeps its
// content.
TEST_P(WriterLinks, ALinkAtAFilesNameIsReplacedNeverWrittenThrough) {
  OutputFixture f;
  fs::path victim = f.put("victim.sql", "precious\n");
  fs::path outside_partner = f.put("partner.sql", "kept apart\n");
  fs::create_directories(f.root() / "s/views");
  // One object's file linked to another's, to a file outside, nowhere; a hard link to a file
  // outside; the manifest linked outside.
  fs::create_symlink("w.sql", f.root() / "s/views/v.sql");
  fs::create_symlink(victim, f.root() / "s/views/x.sql");
  fs::create_symlink(f.base() / "dangling.sql", f.root() / "s/views/y.sql");
  fs::create_hard_link(outside_partner, f.root() / "s/views/z.sql");
  fs::create_symlink(victim, f.root() / "extensions.sql");

  for (const char* name : {"v", "w", "x", "y", "z"}) {
    ASSERT_TRUE(write_object_file(f.output_tree(), "s", "views", name, fmt::format("create view {};\n", name)))
        << name;
  }
  ASSERT_TRUE(write_extension_manifest(f.output_tree(), "create extension e;\n"));

  for (const char* name : {"v", "w", "x", "y", "z"}) {
    fs::path path = f.root() / "s/views" / (std::string(name) + ".sql");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    // A count of one shows that z.sql no longer shares its inode with the partner file outside the
    // root.
    EXPECT_EQ(stat_of(path).st_nlink, 1u) << name;
    EXPECT_EQ(test::read_file(path), fmt::format("create view {};\n", name));
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.root() / "extensions.sql")));
  EXPECT_EQ(test::read_file(f.root() / "extensions.sql"), "create extension e;\n");
  EXPECT_EQ(test::read_file(victim), "precious\n");
  EXPECT_EQ(test::read_file(outside_partner), "kept apart\n");
  // Opening the dangling link for creation would have made this file outside the root.
  EXPECT_FALSE(fs::exists(f.base() / "dangling.sql"));
  EXPECT_EQ(names_in(f.root() / "s/views"),
            (std::set<std::string>{"v.sql", "w.sql", "x.sql", "y.sql", "z.sql"}));
}

// The refusal of links covers directories below the root. The root itself is followed, so the
// files arrive in the directory it points to.
TEST_P(WriterLinks, RootItselfMayBeALink) {
  OutputFixture f;
  fs::create_directories(f.base() / "real");
  fs::create_directory_symlink(f.base() / "real", f.root());
  ASSERT_TRUE(write_object_file(f.output_tree(), "s", "tables", "t", "a;\n"));
  ASSERT_TRUE(write_extension_manifest(f.output_tree(), "create extension x;\n"));
  EXPECT_EQ(test::read_file(f.base() / "real/s/tables/t.sql"), "a;\n");
  EXPECT_EQ(test::read_file(f.base() / "real/extensions.sql"), "create extension x;\n");
}

// Bool() runs each test with false and with true, and the function names the two runs "Walk" and
// "OneCall" in the test output.
INSTANTIATE_TEST_SUITE_P(Open, WriterLinks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneCall" : "Walk"; });

}  // namespace
}  // namespace kt
