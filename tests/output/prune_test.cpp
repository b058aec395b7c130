#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "output.h"
#include "output_test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using test::MemoryStream;
using test::OutputFixture;

class Prune : public ::testing::Test, public OutputFixture {
 protected:
  Prune() { settings.prune = true; }

  // Runs prune, expecting success; returns what it printed.
  std::string prune(const std::set<std::string>& spared = {}) {
    MemoryStream out;
    auto result = prune_stale_files(settings, spared, out.get());
    EXPECT_TRUE(result) << (result ? "" : result.error().one_line());
    return out.text();
  }

  std::string pruned_line(size_t count) {
    return fmt::format("Pruned {} stale file(s) from {}\n", count, fs::canonical(root()).string());
  }

  // Everything below the root, relative, directories with a trailing "/".
  std::set<std::string> tree() {
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
      std::string rel = it->path().lexically_relative(root()).string();
      entries.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return entries;
  }
};

TEST_F(Prune, RemovesUnwrittenSqlFilesOnly) {
  ASSERT_TRUE(write_object_file(settings, "s", "tables", "kept", "create table kept ();\n"));
  put("out/s/tables/t.sql");
  put("out/s/tables/notes.txt");
  put("out/s/seed.csv");
  put("out/T.SQL");
  put("out/s/.sql");
  put("out/stale.sql");
  EXPECT_EQ(prune(), pruned_line(2));
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/tables/", "s/tables/kept.sql", "s/tables/notes.txt",
                                           "s/seed.csv", "T.SQL", "s/.sql"}));
}

TEST_F(Prune, RelativeRootKeepsWrittenFiles) {
  test::ScopedCwd cwd(base());
  settings.output_dir = "out";
  ASSERT_TRUE(write_object_file(settings, "s", "views", "v", "create view v;\n"));
  put("out/s/views/old.sql");
  EXPECT_EQ(prune(), pruned_line(1));
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/views/", "s/views/v.sql"}));
}

TEST_F(Prune, NothingToRemovePrintsNothing) {
  ASSERT_TRUE(write_file(settings, "s", "schema.sql", "create schema s;\n"));
  EXPECT_EQ(prune(), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/schema.sql"}));
}

TEST_F(Prune, OffOrMissingRootDoesNothing) {
  EXPECT_EQ(prune(), "");  // the root does not exist
  put("out/stale.sql");
  settings.prune = false;
  EXPECT_EQ(prune(), "");
  EXPECT_TRUE(fs::exists(root() / "stale.sql"));
}

TEST_F(Prune, SymbolicLinks) {
  ASSERT_TRUE(write_object_file(settings, "s", "views", "v", "create view v;\n"));
  fs::path outside = put("outside.sql");
  put("outside_dir/stale.sql");
  put("out/.stash/t.sql");  // a .sql file prune itself never looks at
  fs::create_directories(root() / "links");
  fs::create_symlink(root() / "s/views/v.sql", root() / "links/to_written.sql");
  fs::create_symlink(root() / ".stash/t.sql", root() / "links/to_unwritten.sql");
  fs::create_symlink(root() / "missing.sql", root() / "links/dangling.sql");
  fs::create_symlink(outside, root() / "links/to_outside.sql");
  fs::create_directory_symlink(base() / "outside_dir", root() / "links/dir.sql");
  fs::create_directory_symlink(base() / "outside_dir", root() / "links/dir");
  fs::create_directory_symlink(root(), root() / "links/to_root.sql");

  // Only the links go: the one to an unwritten file and the one to the root itself.
  EXPECT_EQ(prune(), pruned_line(2));
  EXPECT_FALSE(fs::is_symlink(root() / "links/to_unwritten.sql"));
  EXPECT_FALSE(fs::is_symlink(root() / "links/to_root.sql"));
  EXPECT_TRUE(fs::exists(root() / ".stash/t.sql"));
  for (const char* kept : {"to_written.sql", "dangling.sql", "to_outside.sql", "dir.sql", "dir"}) {
    EXPECT_TRUE(fs::is_symlink(root() / "links" / kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(base() / "outside_dir/stale.sql"));
}

TEST_F(Prune, EmptyDirectoriesGoHiddenOnesStay) {
  fs::create_directories(root() / "empty/deeper/deepest");
  put("out/stale_only/a.sql");
  put("out/stale_only/sub/b.sql");
  put("out/mixed/c.sql");
  put("out/mixed/readme");
  fs::create_directories(root() / ".git/refs/tags");
  put("out/.git/objects/x.sql");
  EXPECT_EQ(prune(), pruned_line(3));
  EXPECT_EQ(tree(), (std::set<std::string>{"mixed/", "mixed/readme", ".git/", ".git/refs/", ".git/refs/tags/",
                                           ".git/objects/", ".git/objects/x.sql"}));

  // The root itself stays even when it ends up empty.
  fs::remove_all(root() / "mixed");
  fs::remove_all(root() / ".git");
  put("out/last.sql");
  EXPECT_EQ(prune(), pruned_line(1));
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(Prune, SparesTheOutputOfFailedPasses) {
  const std::vector<std::string> files = {
      "extensions.sql",
      "s/schema.sql",
      "s/default_privileges.sql",
      "s/tables/t.sql",
      "s/tables/sub/deep.sql",
      "s/views/v.sql",
      "u/tables/t.sql",
      "globals/roles/r.sql",
      "globals/settings.sql",
      "globals/role_memberships.sql",
      "globals/default_privileges.sql",
      "globals/tables/t.sql",
      "s/stray.sql",
  };
  struct Case {
    std::set<std::string> spared;
    std::set<std::string> remaining;
  };
  const Case cases[] = {
      {{}, {}},
      {{"tables"}, {"s/tables/t.sql", "s/tables/sub/deep.sql", "u/tables/t.sql", "globals/tables/t.sql"}},
      {{"extensions"}, {"extensions.sql"}},
      {{"schemas"}, {"s/schema.sql"}},
      {{"default_privileges"}, {"s/default_privileges.sql", "globals/default_privileges.sql"}},
      {{"views", "schemas"}, {"s/views/v.sql", "s/schema.sql"}},
      {{"roles"}, {"globals/roles/r.sql"}},
      {{"globals"},
       {"globals/roles/r.sql", "globals/settings.sql", "globals/role_memberships.sql",
        "globals/default_privileges.sql"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(root());
    for (const auto& f : files) put("out/" + f);
    prune(c.spared);
    std::set<std::string> remaining;
    for (const auto& entry : tree()) {
      if (!entry.ends_with("/")) remaining.insert(entry);
    }
    EXPECT_EQ(remaining, c.remaining) << ::testing::PrintToString(c.spared);
  }
}

TEST_F(Prune, CanonicalWrittenPathsDropsWhatCannotResolve) {
  fs::path a = put("out/a.sql");
  fs::create_directories(root() / "s");
  auto canonical = canonical_written_paths({root() / "s/../a.sql", root() / "missing.sql"});
  EXPECT_EQ(canonical, std::set<fs::path>{fs::canonical(a)});
}

TEST(PruneErrors, Context) {
  Error error = prune_error_context(Error("Permission denied"), "out/s/t.sql");
  EXPECT_EQ(error.chain(), (std::vector<std::string>{"pruning stale file out/s/t.sql", "Permission denied"}));
}

TEST_F(Prune, UnreadableRootIsAnError) {
  put("out");  // a file, not a directory
  MemoryStream out;
  auto result = prune_stale_files(settings, {}, out.get());
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().chain(),
      (std::vector<std::string>{fmt::format("reading output directory {}", fs::canonical(root()).string()),
                                "Not a directory (os error 20)"}));
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace kt
