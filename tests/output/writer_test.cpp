#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "output.h"
#include "output_test_support.h"
#include "text.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using test::OutputFixture;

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

TEST(EncodePathComponent, DistinctNamesStayDistinct) {
  const std::string names[] = {"a/b", "a%2Fb", "a%2fb", "a\\b", ".a", "%2Ea", "..", "%2E.", ""};
  std::set<std::string> seen;
  for (const auto& n : names) EXPECT_TRUE(seen.insert(encode_path_component(n)).second) << n;
}

TEST(CheckInsideRoot, Cases) {
  struct Case {
    fs::path root;
    fs::path path;
    std::string error;  // empty: inside
  };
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
      EXPECT_TRUE(result) << c.root << " " << c.path << ": " << result.error().one_line();
    } else {
      ASSERT_FALSE(result) << c.root << " " << c.path;
      EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.error});
    }
  }
}

TEST(WriteObjectFile, MapsNamesToEncodedPaths) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.settings, "s", "views", "a/b", "create view v;\n"));
  ASSERT_TRUE(write_object_file(f.settings, "s", "tables", ".x", "create table x;\n"));
  ASSERT_TRUE(write_object_file(f.settings, "..", "tables", "t", "create table t;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/a%2Fb.sql"), "create view v;\n");
  EXPECT_EQ(test::read_file(f.root() / "s/tables/%2Ex.sql"), "create table x;\n");
  EXPECT_EQ(test::read_file(f.root() / "%2E./tables/t.sql"), "create table t;\n");
  EXPECT_FALSE(fs::exists(f.base() / "tables"));

  std::set<fs::path> expected = {f.root() / "s" / "views" / "a%2Fb.sql",
                                 f.root() / "s" / "tables" / "%2Ex.sql",
                                 f.root() / "%2E." / "tables" / "t.sql"};
  EXPECT_EQ(f.settings.written_files.paths, expected);
}

TEST(WriteObjectFile, GroupsStatementsButClaimsTheRawText) {
  OutputFixture f;
  std::string raw = "create table t (\n\n\tid int\n);\n\n\nalter table t owner to x;\n";
  ASSERT_TRUE(write_object_file(f.settings, "s", "tables", "t", raw));
  EXPECT_EQ(test::read_file(f.root() / "s/tables/t.sql"),
            "create table t (\n\tid int\n);\n\nalter table t owner to x;\n");
  const auto& target = f.settings.write_targets.targets.at(f.root() / "s/tables/t.sql");
  EXPECT_EQ(target.content, raw);
  EXPECT_EQ(target.description, "tables: create table t (");

  // The same grouped text from a different raw text is still a different object.
  auto second = write_object_file(f.settings, "s", "tables", "t", "create table t (\n\tid int\n);\n");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message().starts_with("filename collision: "));
}

TEST(WriteObjectFile, CollisionKeepsTheFirstFile) {
  OutputFixture f;
  ASSERT_TRUE(
      write_object_file(f.settings, "s", "functions", "f", "\n  create function f(a int)  \nbody;\n"));
  auto result = write_object_file(f.settings, "s", "functions", "f", "create function f(b text);\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(),
            std::vector<std::string>{fmt::format(
                "filename collision: functions: create function f(a int) and functions: create function "
                "f(b text); both map to {} — their filenames are derived from a lossy mapping and are not "
                "unique; the second object would silently overwrite the first",
                (f.root() / "s" / "functions" / "f.sql").string())});
  EXPECT_EQ(test::read_file(f.root() / "s/functions/f.sql"), "  create function f(a int)  \nbody;\n");
  EXPECT_EQ(f.settings.write_targets.targets.begin()->second.content,
            "\n  create function f(a int)  \nbody;\n");
}

TEST(WriteObjectFile, CollisionWithBlankTextNamesTheKindAlone) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.settings, "s", "rules", "r", " \r\n\t\n"));
  auto result = write_object_file(f.settings, "s", "rules", "r", "create rule r;\n");
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().message().starts_with("filename collision: rules and rules: create rule r; both map"))
      << result.error().message();
}

TEST(WriteObjectFile, ConcurrentClaimsOfOnePathLetOneObjectWin) {
  OutputFixture f;
  constexpr int kWriters = 8;
  std::vector<Result<void>> results(kWriters);
  {
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        results[i] = write_object_file(f.settings, "s", "views", "v", fmt::format("create view v{};\n", i));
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
  ASSERT_NE(winner, -1);
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), fmt::format("create view v{};\n", winner));
  EXPECT_EQ(f.settings.written_files.paths.size(), 1u);
}

TEST(WriteObjectFile, IdenticalTextIsWrittenAgainAndRecordedOnce) {
  OutputFixture f;
  ASSERT_TRUE(write_object_file(f.settings, "s", "views", "v", "create view v;\n"));
  test::write_file(f.root() / "s/views/v.sql", "tampered");
  ASSERT_TRUE(write_object_file(f.settings, "s", "views", "v", "create view v;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), "create view v;\n");
  EXPECT_EQ(f.settings.written_files.paths.size(), 1u);
  EXPECT_EQ(f.settings.write_targets.targets.size(), 1u);
}

TEST(WriteObjectFile, ReplacesAnExistingFile) {
  OutputFixture f;
  f.put("out/s/views/v.sql", "an older, longer text than the new one\n");
  ASSERT_TRUE(write_object_file(f.settings, "s", "views", "v", "new;\n"));
  EXPECT_EQ(test::read_file(f.root() / "s/views/v.sql"), "new;\n");
}

TEST(WriteObjectFile, RefusesEmptyNames) {
  OutputFixture f;
  for (auto [d1, d2, name] : {std::tuple{"", "tables", "t"}, {"s", "", "t"}, {"s", "tables", ""}}) {
    auto result = write_object_file(f.settings, d1, d2, name, "x;\n");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("empty name"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(f.root()));
  EXPECT_TRUE(f.settings.write_targets.targets.empty());
}

TEST(WriteObjectFile, FileSystemFailuresCarryTheirContext) {
  OutputFixture f;
  // A file where the kind directory should be.
  f.put("out/s/tables", "not a directory");
  auto dir_result = write_object_file(f.settings, "s", "tables", "t", "x;\n");
  ASSERT_FALSE(dir_result);
  EXPECT_EQ(dir_result.error().message(),
            fmt::format("Failed to create directory: {}", (f.root() / "s" / "tables").string()));
  EXPECT_EQ(dir_result.error().chain().at(1), "File exists (os error 17)");

  // A directory where the file should be.
  fs::create_directories(f.root() / "s/views/v.sql");
  auto write_result = write_object_file(f.settings, "s", "views", "v", "x;\n");
  ASSERT_FALSE(write_result);
  EXPECT_EQ(write_result.error().message(),
            fmt::format("Failed to write: {}", (f.root() / "s" / "views" / "v.sql").string()));
  EXPECT_EQ(write_result.error().chain().at(1), "Is a directory (os error 21)");
  EXPECT_TRUE(f.settings.written_files.paths.empty());
}

TEST(WriteFile, WritesBytesAsGiven) {
  OutputFixture f;
  std::string text = "create schema s;\n\n\n\ngrant usage on schema s to x;";
  ASSERT_TRUE(write_file(f.settings, "s", "schema.sql", text));
  ASSERT_TRUE(write_file(f.settings, ".s", ".hidden.sql", "y"));
  EXPECT_EQ(test::read_file(f.root() / "s/schema.sql"), text);
  EXPECT_EQ(test::read_file(f.root() / "%2Es/%2Ehidden.sql"), "y");
  EXPECT_EQ(f.settings.written_files.paths.count(f.root() / "s" / "schema.sql"), 1u);
}

TEST(WriteFile, SchemaNamedGlobalsCollidesWithClusterFile) {
  OutputFixture f;
  std::string cluster = "alter default privileges for role a grant select on tables to b;\n";
  std::string schema = "alter default privileges in schema globals grant select on tables to b;\n";
  ASSERT_TRUE(write_file(f.settings, "globals", "default_privileges.sql", cluster));
  auto result = write_file(f.settings, "globals", "default_privileges.sql", schema);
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
  EXPECT_TRUE(write_file(f.settings, "globals", "default_privileges.sql", cluster));
}

TEST(WriteExtensionManifest, CreatesTheRootAndGroups) {
  OutputFixture f;
  f.settings.output_dir = f.base() / "a" / "b" / "out";
  ASSERT_TRUE(
      write_extension_manifest(f.settings, "create extension x;\n\ncreate extension y;\ncomment on x;\n"));
  EXPECT_EQ(test::read_file(f.settings.output_dir / "extensions.sql"),
            "create extension x;\ncreate extension y;\n\ncomment on x;\n");
  EXPECT_EQ(f.settings.written_files.paths, std::set<fs::path>{f.settings.output_dir / "extensions.sql"});
  EXPECT_TRUE(f.settings.write_targets.targets.empty());
}

TEST(WriteObjectFile, RelativeRootStaysRelative) {
  OutputFixture f;
  test::ScopedCwd cwd(f.base());
  f.settings.output_dir = "out";
  ASSERT_TRUE(write_object_file(f.settings, "s", "views", "v", "v;\n"));
  ASSERT_TRUE(write_file(f.settings, "s", "schema.sql", "s;\n"));
  std::set<fs::path> expected = {"out/s/views/v.sql", "out/s/schema.sql"};
  EXPECT_EQ(f.settings.written_files.paths, expected);
  EXPECT_EQ(test::read_file(f.base() / "out/s/views/v.sql"), "v;\n");
}

// --- Symbolic links ------------------------------------------------------------------------

std::string outside_message(const fs::path& path) {
  return fmt::format("refusing to write outside the output directory: {}", path.string());
}

TEST(WriterLinks, SchemaDirectoryLinkedOutsideIsRefused) {
  OutputFixture f;
  fs::create_directories(f.root());
  fs::create_directories(f.base() / "elsewhere");
  fs::create_directory_symlink(f.base() / "elsewhere", f.root() / "s");

  auto result = write_object_file(f.settings, "s", "tables", "t", "x;\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{outside_message(f.root() / "s/tables/t.sql")});
  EXPECT_TRUE(fs::is_empty(f.base() / "elsewhere"));  // not even a directory was created there

  auto file_result = write_file(f.settings, "s", "schema.sql", "x;\n");
  ASSERT_FALSE(file_result);
  EXPECT_EQ(file_result.error().chain(),
            std::vector<std::string>{outside_message(f.root() / "s/schema.sql")});
  EXPECT_TRUE(fs::is_empty(f.base() / "elsewhere"));
  EXPECT_TRUE(f.settings.written_files.paths.empty());
}

TEST(WriterLinks, KindDirectoryLinkedOutsideIsRefused) {
  OutputFixture f;
  fs::create_directories(f.root() / "s");
  fs::create_directories(f.base() / "elsewhere");
  fs::create_directory_symlink("../../elsewhere", f.root() / "s/tables");
  auto result = write_object_file(f.settings, "s", "tables", "t", "x;\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{outside_message(f.root() / "s/tables/t.sql")});
  EXPECT_TRUE(fs::is_empty(f.base() / "elsewhere"));
}

TEST(WriterLinks, FileLinkedOutsideIsRefused) {
  OutputFixture f;
  fs::path victim = f.put("victim.sql", "precious");
  fs::create_directories(f.root() / "s/views");
  fs::create_symlink(victim, f.root() / "s/views/v.sql");
  fs::create_symlink(f.base() / "dangling.sql", f.root() / "s/views/w.sql");
  fs::create_symlink(victim, f.root() / "extensions.sql");

  for (const char* name : {"v", "w"}) {
    auto result = write_object_file(f.settings, "s", "views", name, "x;\n");
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().chain(),
              std::vector<std::string>{outside_message(f.root() / "s/views" / (std::string(name) + ".sql"))});
  }
  auto manifest = write_extension_manifest(f.settings, "create extension x;\n");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().chain(), std::vector<std::string>{outside_message(f.root() / "extensions.sql")});

  EXPECT_EQ(test::read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(f.base() / "dangling.sql"));
  EXPECT_TRUE(f.settings.written_files.paths.empty());
}

TEST(WriterLinks, LinksInsideTheRootAreFollowed) {
  OutputFixture f;
  fs::create_directories(f.root() / "real");
  fs::create_directory_symlink("real", f.root() / "s");
  fs::create_directories(f.root() / "t/views");
  fs::create_symlink("../../other.sql", f.root() / "t/views/v.sql");

  ASSERT_TRUE(write_object_file(f.settings, "s", "tables", "t", "a;\n"));
  ASSERT_TRUE(write_object_file(f.settings, "t", "views", "v", "b;\n"));
  EXPECT_EQ(test::read_file(f.root() / "real/tables/t.sql"), "a;\n");
  EXPECT_EQ(test::read_file(f.root() / "other.sql"), "b;\n");
  EXPECT_TRUE(fs::is_symlink(f.root() / "t/views/v.sql"));
}

TEST(WriterLinks, RootItselfMayBeALink) {
  OutputFixture f;
  fs::create_directories(f.base() / "real");
  fs::create_directory_symlink(f.base() / "real", f.root());
  ASSERT_TRUE(write_object_file(f.settings, "s", "tables", "t", "a;\n"));
  ASSERT_TRUE(write_extension_manifest(f.settings, "create extension x;\n"));
  EXPECT_EQ(test::read_file(f.base() / "real/s/tables/t.sql"), "a;\n");
  EXPECT_EQ(test::read_file(f.base() / "real/extensions.sql"), "create extension x;\n");
}

}  // namespace
}  // namespace kt
