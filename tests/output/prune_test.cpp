/*
 * Checks which files prune removes from an output tree, what it prints, and the warning that a run
 * without it gives instead. The tests write some files through the output tree, which records them
 * as written, and place others straight on disk with put(); an unrecorded file counts as stale
 * only at a position the layout uses. Most tests then compare both the printed text and a full
 * listing of the root, so a file removed by mistake shows as clearly as one left behind. Settings,
 * output tree and temporary directory are shared through the fixture, and settings.output_dir has
 * to be final before the tree is first asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "output/output.h"
#include "output_test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;
using test::MemoryStream;
using test::OutputFixture;

// GoogleTest builds a new fixture for each test, so every test starts with an empty temporary
// directory and a tree that has recorded no written paths.
class Prune : public ::testing::Test, public OutputFixture {
 protected:
  Prune() { settings.prune = true; }

  // Runs prune, expecting success; returns what it printed.
  std::string prune(const std::set<std::string>& spared = {}) {
    MemoryStream out;
    auto result = prune_stale_files(settings, output_tree(), spared, out.get());
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function returning a string.
    EXPECT_TRUE(result) << (result ? "" : result.error().one_line());
    return out.text();
  }

  // What prune prints having removed the files `removed` (relative to the root, ten at most:
  // each is named).
  std::string pruned_lines(const std::set<std::string>& removed) {
    // Beyond ten files the report stops naming them and ends in "and N more", a form this helper
    // does not build.
    EXPECT_LE(removed.size(), 10u);
    // The report shows the resolved root, so the expected text resolves it too; otherwise a
    // temporary directory reached through a link would not match. The root has to exist, or
    // canonical throws.
    std::string text =
        fmt::format("Pruned {} stale file(s) from {}\n", removed.size(), fs::canonical(root()).string());
    // The set iterates in byte order, the same order in which prune lists the files.
    for (const std::string& file : removed) text += "  " + file + "\n";
    return text;
  }

  // Everything below the root, relative, directories with a trailing "/".
  std::set<std::string> tree() {
    std::set<std::string> entries;
    // The iterator does not descend into links to directories by default, so what lies behind a
    // link never appears in the listing. It throws if the root is missing.
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
      std::string rel = it->path().lexically_relative(root()).string();
      // is_directory follows links. The extra test keeps a link to a directory without the
      // trailing "/", so expected sets can tell it from a real directory.
      entries.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    return entries;
  }
};

// The suffix is matched by case and needs a name before it: "T.SQL" and ".sql" both stay. The test
// puts t.sql and T.SQL in one directory and so relies on a case-sensitive file system.
TEST_F(Prune, RemovesUnwrittenSqlFilesOnly) {
  ASSERT_TRUE(write_object_file(output_tree(), "s", "tables", "kept", "create table kept ();\n"));
  put("out/s/tables/t.sql");
  put("out/s/tables/notes.txt");
  put("out/s/seed.csv");
  put("out/T.SQL");
  put("out/s/.sql");
  put("out/s/tables/T.SQL");
  put("out/extensions.sql");
  EXPECT_EQ(prune(), pruned_lines({"extensions.sql", "s/tables/t.sql"}));
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/tables/", "s/tables/kept.sql", "s/tables/notes.txt",
                                           "s/seed.csv", "T.SQL", "s/.sql", "s/tables/T.SQL"}));
}

// Only the positions the layout writes are pruned: whatever else a user keeps beside or
// inside the tree stays, and so do the directories prune did not empty itself.
TEST_F(Prune, LeavesTheUsersOwnFilesAlone) {
  ASSERT_TRUE(write_object_file(output_tree(), "s", "tables", "kept", "create table kept ();\n"));
  // Ten entries, the most that pruned_lines can describe. Nothing else lies in "old", so that
  // directory has to disappear with its files, as does "s/views".
  const std::vector<std::string> stale = {
      "extensions.sql",
      "s/schema.sql",
      "s/default_privileges.sql",
      "s/views/gone.sql",
      "old/tables/gone.sql",
      "old/schema.sql",
      "globals/role_memberships.sql",
      "globals/settings.sql",
      "globals/default_privileges.sql",
      "globals/roles/gone.sql",
  };
  // Each entry misses the layout in one way: an unknown file name at the root or directly in a
  // schema, an unknown kind of directory, a level too deep, another suffix, or a hidden name.
  // ".git/tables/x.sql" has the right shape and stays only because of the leading dot.
  const std::vector<std::string> users = {
      "change.sql",
      "README.md",
      "migrations/001_init.sql",
      "migrations/002_more.sql",
      "seeds/data.sql",
      "s/notes/todo.sql",
      "s/data.sql",
      "s/tables/sub/deep.sql",
      "s/tables/.draft.sql",
      "s/.kt-1-1.tmp",
      "globals/roles/sub/x.sql",
      "globals/members.sql",
      ".git/HEAD",
      ".git/objects/x.sql",
      ".git/tables/x.sql",
      ".github/workflows/s/tables/t.sql",
  };
  for (const auto& file : stale) put("out/" + file);
  for (const auto& file : users) put("out/" + file);
  fs::create_directories(root() / "empty/tables");  // empty, but not emptied by prune
  // An empty kind directory inside a schema that does lose files: it stays, as prune took nothing
  // out of it.
  fs::create_directories(root() / "s/functions");

  EXPECT_EQ(prune(), pruned_lines(std::set<std::string>(stale.begin(), stale.end())));
  std::set<std::string> expected = {"s/",     "s/tables/",     "s/tables/kept.sql",
                                    "empty/", "empty/tables/", "s/functions/"};
  for (const auto& file : users) {
    expected.insert(file);
    // Adds every directory above the file until parent_path gives an empty path:
    // "globals/roles/sub/x.sql" adds "globals/roles/sub/", "globals/roles/" and "globals/".
    for (fs::path dir = fs::path(file).parent_path(); !dir.empty(); dir = dir.parent_path()) {
      expected.insert(dir.string() + "/");
    }
  }
  EXPECT_EQ(tree(), expected);
}

TEST_F(Prune, AtTheRootOfARepository) {
  put("out/.git/config", "[core]\n");
  put("out/.git/refs/heads/main", "0123\n");
  // Git keeps empty directories of its own, and removing them could damage the repository.
  fs::create_directories(root() / ".git/objects/pack");
  put("out/.gitignore", "*.tmp\n");
  put("out/app/tables/t.sql");
  ASSERT_TRUE(write_file(output_tree(), "app", "schema.sql", "create schema app;\n"));
  EXPECT_EQ(prune(), pruned_lines({"app/tables/t.sql"}));
  // "app/tables/" was emptied and is gone, while "app/" stays because it holds the schema.sql just
  // written.
  EXPECT_EQ(tree(), (std::set<std::string>{".git/", ".git/config", ".git/refs/", ".git/refs/heads/",
                                           ".git/refs/heads/main", ".git/objects/", ".git/objects/pack/",
                                           ".gitignore", "app/", "app/schema.sql"}));
}

TEST_F(Prune, RelativeRootKeepsWrittenFiles) {
  // The guard is a local and so is destroyed before the fixture's temporary directory: the process
  // has left the directory by the time that goes.
  test::ScopedCwd cwd(base());
  // Must come before output_tree(), which picks the root up from here. Written paths are then
  // relative while the report shows the resolved root, and v.sql must still be recognised as
  // written.
  settings.output_dir = "out";
  ASSERT_TRUE(write_object_file(output_tree(), "s", "views", "v", "create view v;\n"));
  put("out/s/views/old.sql");
  EXPECT_EQ(prune(), pruned_lines({"s/views/old.sql"}));
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/views/", "s/views/v.sql"}));
}

TEST_F(Prune, NothingToRemovePrintsNothing) {
  ASSERT_TRUE(write_file(output_tree(), "s", "schema.sql", "create schema s;\n"));
  // With nothing removed there is no line at all, not one with a count of zero.
  EXPECT_EQ(prune(), "");
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/schema.sql"}));
}

TEST_F(Prune, OffOrMissingRootDoesNothing) {
  // A missing root is no error, unlike a root that exists but cannot be read as a directory.
  EXPECT_EQ(prune(), "");  // the root does not exist
  put("out/stale.sql");
  settings.prune = false;
  EXPECT_EQ(prune(), "");
  EXPECT_TRUE(fs::exists(root() / "stale.sql"));
}

// Nothing is followed: a link at a layout position is stale unless the run wrote that very
// path (a write replaces a link there), and goes as a link; a link where a directory of the
// layout belongs is never entered.
TEST_F(Prune, SymbolicLinks) {
  ASSERT_TRUE(write_object_file(output_tree(), "s", "views", "v", "create view v;\n"));
  fs::path outside = put("outside.sql");
  put("outside_dir/tables/stale.sql");
  put("outside_dir/schema.sql");
  put("out/.stash/t.sql");
  fs::create_directories(root() / "s/tables");
  // What counts is the path of the link, not its target: v.sql was written by this run, yet this
  // link to it is stale.
  fs::create_symlink(root() / "s/views/v.sql", root() / "s/tables/to_written.sql");
  fs::create_symlink(root() / ".stash/t.sql", root() / "s/tables/to_unwritten.sql");
  // A check that followed the link would find no file here, so the link has to be judged by its
  // own entry.
  fs::create_symlink(root() / "missing.sql", root() / "s/tables/dangling.sql");
  fs::create_symlink(outside, root() / "s/tables/to_outside.sql");
  // Points to a directory but sits where an object file belongs, so the link itself is removed and
  // the directory behind it is untouched.
  fs::create_directory_symlink(base() / "outside_dir", root() / "s/tables/to_dir.sql");
  fs::create_symlink(outside, root() / "extensions.sql");
  fs::create_symlink(outside, root() / "s/schema.sql");
  // Stands where a schema directory would. Its target holds "tables/stale.sql" and "schema.sql",
  // which would both be layout positions if prune went through the link. The next line does the
  // same one level down, for a kind directory.
  fs::create_directory_symlink(base() / "outside_dir", root() / "linked");
  fs::create_directory_symlink(base() / "outside_dir/tables", root() / "s/indexes");
  fs::create_symlink(outside, root() / "s/readme.sql");  // not a layout position

  EXPECT_EQ(prune(), pruned_lines({"extensions.sql", "s/schema.sql", "s/tables/dangling.sql",
                                   "s/tables/to_dir.sql", "s/tables/to_outside.sql",
                                   "s/tables/to_unwritten.sql", "s/tables/to_written.sql"}));
  // "s/tables/" held nothing but stale links and goes with them. The two directory links are
  // listed without a "/" because tree() does not treat them as directories.
  EXPECT_EQ(tree(), (std::set<std::string>{"s/", "s/views/", "s/views/v.sql", ".stash/", ".stash/t.sql",
                                           "linked", "s/indexes", "s/readme.sql"}));
  EXPECT_TRUE(fs::is_symlink(root() / "linked"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(base() / "outside_dir/tables/stale.sql"));
  EXPECT_TRUE(fs::exists(base() / "outside_dir/schema.sql"));
}

TEST_F(Prune, OnlyDirectoriesItEmptiedGo) {
  // These directories are empty before the run, so they must still be there after it.
  fs::create_directories(root() / "empty/tables");
  fs::create_directories(root() / "s/views");
  put("out/stale_only/tables/a.sql");
  put("out/stale_only/views/b.sql");
  put("out/stale_only/schema.sql");
  put("out/mixed/tables/c.sql");
  put("out/mixed/tables/readme");
  put("out/mixed/views/d.sql");
  put("out/kind_left/tables/e.sql");
  // This empty directory keeps "kind_left/" alive: prune empties and removes "kind_left/tables/",
  // but the parent still has an entry that prune did not remove.
  fs::create_directories(root() / "kind_left/views");
  EXPECT_EQ(prune(),
            pruned_lines({"kind_left/tables/e.sql", "mixed/tables/c.sql", "mixed/views/d.sql",
                          "stale_only/schema.sql", "stale_only/tables/a.sql", "stale_only/views/b.sql"}));
  // "stale_only" vanishes with both of its kind directories, which works only if children are
  // removed before the parent is looked at. In "mixed", "views/" goes and "tables/" stays for its
  // readme.
  EXPECT_EQ(tree(),
            (std::set<std::string>{"empty/", "empty/tables/", "s/", "s/views/", "mixed/", "mixed/tables/",
                                   "mixed/tables/readme", "kind_left/", "kind_left/views/"}));

  // The root itself stays even when it ends up empty.
  fs::remove_all(root());
  put("out/s/tables/last.sql");
  EXPECT_EQ(prune(), pruned_lines({"s/tables/last.sql"}));
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(Prune, SparesTheOutputOfFailedPasses) {
  // Eleven of these are at layout positions, so the case that spares nothing goes past the ten
  // names pruned_lines can handle; the test therefore looks at the files left and ignores the
  // printed text.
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
  // A name spares its position in every schema: "tables" covers s, u and also globals/tables,
  // which belongs to a schema called "globals". The name "globals" covers the four cluster files
  // but not that table. "default_privileges" reaches both the schema's file and the cluster's.
  const Case cases[] = {
      {{}, {}},
      {{"tables"}, {"s/tables/t.sql", "u/tables/t.sql", "globals/tables/t.sql"}},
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
    // Prune deletes files, so each case needs the full set laid out again.
    fs::remove_all(root());
    for (const auto& f : files) put("out/" + f);
    prune(c.spared);
    std::set<std::string> remaining;
    for (const auto& entry : tree()) {
      if (!entry.ends_with("/")) remaining.insert(entry);
    }
    // Never layout positions: always left.
    remaining.erase("s/tables/sub/deep.sql");
    remaining.erase("s/stray.sql");
    EXPECT_EQ(remaining, c.remaining) << ::testing::PrintToString(c.spared);
  }
}

// Without --prune the same walk counts, changing nothing, the very files that prune removes (the
// files of spared passes left out), and tells their number in one warning; the `globals` run
// counts those of globals/ alone.
TEST_F(Prune, CountsWithoutPruneWhatPruneWouldRemove) {
  const std::vector<std::string> files = {
      "extensions.sql", "s/schema.sql",      "s/tables/t.sql",      "s/views/v.sql",   "s/tables/sub/deep.sql",
      "s/stray.sql",    "globals/roles/r.sql", "globals/settings.sql", "notes.txt",      ".git/x.sql",
  };
  struct Case {
    std::set<std::string> spared;
    StaleScope scope;
  };
  const Case cases[] = {
      {{}, StaleScope::whole_tree},         {{"tables"}, StaleScope::whole_tree},
      {{"globals"}, StaleScope::whole_tree}, {{}, StaleScope::globals},
  };
  // The number in a line such as "warning: 3 files in …" or "Pruned 3 stale file(s) from …".
  auto number_in = [](const std::string& line) -> size_t {
    // The count stands before the path in the message, so the first digits are the count even when
    // the path contains digits; stoul stops at the first character that is not one.
    const size_t digit = line.find_first_of("0123456789");
    return digit == std::string::npos ? 0 : std::stoul(line.substr(digit));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.spared) + (c.scope == StaleScope::globals ? ", globals" : ""));
    fs::remove_all(root());
    for (const auto& f : files) put("out/" + f);
    // A link at a layout position, so that links enter the count in the same way as they are
    // pruned.
    fs::create_symlink(root() / "notes.txt", root() / "s/tables/link.sql");
    // A new tree for each case, so the only path recorded is s/tables/t.sql, whose placed copy is
    // replaced. With nothing spared six files are stale: extensions.sql, s/schema.sql,
    // s/views/v.sql, the link and two below globals/.
    ASSERT_TRUE(write_object_file(new_tree(WriteMode::direct), "s", "tables", "t", "x"));
    const std::set<std::string> before = tree();
    settings.prune = false;
    MemoryStream err;
    warn_of_stale_files(settings, output_tree(), c.spared, c.scope, err.get());
    // Compared before prune runs, since the warning must leave the tree exactly as it found it.
    EXPECT_EQ(tree(), before);

    settings.prune = true;
    const std::string pruned = prune(c.spared);
    size_t removed = 0;
    std::string listing;  // the files prune removed, as both messages name them
    // `before` is an ordered set, so the listing built from it is already in the byte order the
    // messages use.
    for (const std::string& entry : before) {
      // Prune works on the whole tree whatever the scope, so for the globals scope only its
      // removals below globals/ are counted: two here.
      if (c.scope == StaleScope::globals && !entry.starts_with("globals/")) continue;
      if (!entry.ends_with("/") && !tree().contains(entry)) {
        ++removed;
        listing += "  " + entry + "\n";
      }
    }
    // A case with nothing stale would compare nothing.
    ASSERT_GT(removed, 0u);
    if (c.scope == StaleScope::whole_tree) {
      EXPECT_TRUE(pruned.ends_with("\n" + listing)) << pruned;
    }
    // The warning shows the directory as the settings give it, while prune's report shows the
    // resolved one.
    const std::string shown = c.scope == StaleScope::globals ? (root() / "globals").string() : root().string();
    const std::string warning = err.text();
    // The text ends at " w" so that it fits both "was" and "were".
    EXPECT_TRUE(warning.starts_with(fmt::format("warning: {} file{} in {} w", removed, removed == 1 ? "" : "s", shown)))
        << warning;
    EXPECT_EQ(number_in(warning), removed);
    // One line for the count and one for each file; no case reaches the limit of ten names.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1 + static_cast<std::ptrdiff_t>(removed));
    EXPECT_TRUE(warning.ends_with("\n" + listing)) << warning;
  }

  // A tree that cannot be walked is told, and nothing more.
  fs::remove_all(root());
  // Puts a plain file where the root should be, so reading it as a directory fails.
  put("out");
  MemoryStream err;
  settings.prune = false;
  warn_of_stale_files(settings, output_tree(), {}, StaleScope::whole_tree, err.get());
  // The path appears twice in two forms: as configured in the warning itself, and resolved in the
  // error it wraps.
  EXPECT_EQ(err.text(), fmt::format("warning: could not look for files in {} that this run did not write: reading "
                                    "output directory {}: Not a directory (os error 20)\n",
                                    root().string(), fs::canonical(root()).string()));
}

// Prune, and the warning of a run without it, name the files after their count, relative to the
// root: all of them up to ten, else the first ten in byte order (not the order the directories
// list them in) and how many more.
TEST_F(Prune, NamesTheFiles) {
  // Built from t12 down to t01, so the order of creation is the reverse of the expected listing.
  // Dropping the first two gives t10 to t01, dropping one gives eleven files.
  std::vector<std::string> twelve;
  for (int i = 12; i >= 1; --i) twelve.push_back(fmt::format("z/tables/t{:02}.sql", i));
  std::vector<std::string> ten(twelve.begin() + 2, twelve.end());
  std::vector<std::string> many = twelve;
  // 12 + 4 + 40 = 56 files, of which ten are named and 46 only counted.
  many.insert(many.end(), {"a/views/v.sql", "B/schema.sql", "z/functions/f.sql", "extensions.sql"});
  for (int i = 0; i < 40; ++i) many.push_back(fmt::format("m{}/indexes/i.sql", i));
  struct Case {
    std::string label;
    std::vector<std::string> stale;
    std::string listing;  // the lines after the count
  };
  // Byte order puts capitals first, so "S/" comes before "extensions.sql" and "B/" before "a/". It
  // also puts "m1/" before "m10/", as "/" sorts before "0", and "m10/" before "m2/", which is why
  // the long listing ends at m14. The line end in a file name is escaped so that each file still
  // takes one line.
  const std::vector<Case> cases = {
      {"one", {"s/views/v.sql"}, "  s/views/v.sql\n"},
      {"a few, sorted",
       {"s/views/v.sql", "S/tables/t.sql", "extensions.sql"},
       "  S/tables/t.sql\n  extensions.sql\n  s/views/v.sql\n"},
      // In a repository whose root is the output directory, a hand-written file at a position of
      // the layout goes like any other; one elsewhere stays.
      {"a hand-written file at a position of the layout",
       {"docs/functions/howto.sql"},
       "  docs/functions/howto.sql\n"},
      {"ten", ten,
       "  z/tables/t01.sql\n  z/tables/t02.sql\n  z/tables/t03.sql\n  z/tables/t04.sql\n  z/tables/t05.sql\n"
       "  z/tables/t06.sql\n  z/tables/t07.sql\n  z/tables/t08.sql\n  z/tables/t09.sql\n"
       "  z/tables/t10.sql\n"},
      {"eleven: ten named", std::vector<std::string>(twelve.begin() + 1, twelve.end()),
       "  z/tables/t01.sql\n  z/tables/t02.sql\n  z/tables/t03.sql\n  z/tables/t04.sql\n  z/tables/t05.sql\n"
       "  z/tables/t06.sql\n  z/tables/t07.sql\n  z/tables/t08.sql\n  z/tables/t09.sql\n  z/tables/t10.sql\n"
       "  and 1 more\n"},
      {"many in many directories", many,
       "  B/schema.sql\n  a/views/v.sql\n  extensions.sql\n  m0/indexes/i.sql\n  m1/indexes/i.sql\n"
       "  m10/indexes/i.sql\n  m11/indexes/i.sql\n  m12/indexes/i.sql\n  m13/indexes/i.sql\n"
       "  m14/indexes/i.sql\n  and 46 more\n"},
      {"a line end in a name is shown escaped",
       {"s/tables/a\nb.sql", "s/tables/c.sql"},
       "  s/tables/a\\x0ab.sql\n  s/tables/c.sql\n"},
  };
  // Near misses of the layout: a file directly in a would-be schema, one a level too deep, one at
  // the root, and one under a hidden directory. They must neither be counted nor removed.
  const std::vector<std::string> kept = {"docs/howto.sql", "docs/functions/more/x.sql", "notes.sql",
                                         ".git/tables/x.sql"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(root());
    for (const std::string& file : c.stale) put("out/" + file);
    for (const std::string& file : kept) put("out/" + file);
    // Taken only after the files are in place, because canonical needs an existing path.
    const std::string root_text = fs::canonical(root()).string();
    const size_t n = c.stale.size();

    settings.prune = false;
    MemoryStream err;
    // Runs before prune on the same files: it changes nothing, so both messages can be checked
    // against one listing.
    warn_of_stale_files(settings, output_tree(), {}, StaleScope::whole_tree, err.get());
    EXPECT_EQ(
        err.text(),
        fmt::format("warning: {} file{} in {} {} not written by this run ({}); --prune removes {}\n{}", n,
                    n == 1 ? "" : "s", root().string(), n == 1 ? "was" : "were",
                    n == 1 ? "an object no longer in the database?" : "objects no longer in the database?",
                    n == 1 ? "it" : "them", c.listing));

    settings.prune = true;
    EXPECT_EQ(prune(), fmt::format("Pruned {} stale file(s) from {}\n{}", n, root_text, c.listing));
    for (const std::string& file : c.stale) EXPECT_FALSE(fs::exists(root() / file)) << file;
    for (const std::string& file : kept) EXPECT_TRUE(fs::exists(root() / file)) << file;
  }
}

TEST(WrittenRelativePaths, Cases) {
  struct Case {
    fs::path root;
    PathSet written;
    std::set<std::string> relative;
  };
  // Paths are compared by component, not as text: "output/x.sql" begins with the letters of "out"
  // but is not below it and is dropped. A trailing slash on the root, an empty root and "." make
  // no difference to the result.
  const Case cases[] = {
      {"out", {"out/s/tables/t.sql", "out/extensions.sql"}, {"s/tables/t.sql", "extensions.sql"}},
      {"/abs/out/", {"/abs/out/s/schema.sql"}, {"s/schema.sql"}},
      {"", {"s/schema.sql"}, {"s/schema.sql"}},
      {".", {"./s/schema.sql"}, {"s/schema.sql"}},
      {"out", {"other/s/schema.sql", "output/x.sql"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(written_relative_paths(c.root, c.written), c.relative) << c.root;
}

TEST(PruneErrors, Context) {
  Error error = prune_error_context(Error("Permission denied"), "out/s/t.sql");
  // The chain runs from the outermost context to the cause, so the original message stays last and
  // unchanged.
  EXPECT_EQ(error.chain(), (std::vector<std::string>{"pruning stale file out/s/t.sql", "Permission denied"}));
}

TEST_F(Prune, UnreadableRootIsAnError) {
  put("out");  // a file, not a directory
  MemoryStream out;
  // Called directly, because the prune() helper expects success.
  auto result = prune_stale_files(settings, output_tree(), {}, out.get());
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().chain(),
      (std::vector<std::string>{fmt::format("reading output directory {}", fs::canonical(root()).string()),
                                "Not a directory (os error 20)"}));
  // A failed walk prints no count, so the output never claims that files were pruned.
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace kt
