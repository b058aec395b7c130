/*
 * Checks the one-line report of what a run wrote. write_category turns a path into a category by
 * its place below the root, write_summary_line counts the recorded paths by category, and
 * print_write_summary sends that line to a stream. The paths are handed straight to
 * record_written_file, so the tests need no real files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/output.h"
#include "output_test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Fixed file names are matched before the globals directory, so globals/schema.sql counts as
// "schemas" and globals/settings.sql as "globals files". Three components below the root give the
// middle directory's name with underscores as spaces; other depths fall back to the file's stem.
// The match is case-sensitive, hence "Extensions".
TEST(WriteCategory, Cases) {
  struct Case {
    fs::path root;
    fs::path path;
    std::string category;
  };
  const Case cases[] = {
      {"out", "out/extensions.sql", "extensions manifest"},
      {"out", "out/public/default_privileges.sql", "default-privilege files"},
      {"out", "out/globals/default_privileges.sql", "default-privilege files"},
      {"out", "out/globals/schema.sql", "schemas"},
      {"out", "out/public/schema.sql", "schemas"},
      {"out", "out/globals/settings.sql", "globals files"},
      {"out", "out/globals/role_memberships.sql", "globals files"},
      {"out", "out/globals/roles/r.sql", "roles"},
      {"out", "out/s/materialized_views/v.sql", "materialized views"},
      {"out", "out/s/text_search_dicts/d.sql", "text search dicts"},
      {"/abs/out/", "/abs/out/s/tables/t.sql", "tables"},
      {"", "s/tables/t.sql", "tables"},
      {"out", "out/s/other.sql", "other"},
      {"out", "out/s/notes.tar.gz", "notes.tar"},
      {"out", "out/Extensions.sql", "Extensions"},
      {"out", "out/a/b/c/d.sql", "d"},
      {"out", "elsewhere/s/tables/t.sql", "t"},  // not below the root: the whole path counts
      {"out", "elsewhere/tables/t.sql", "tables"},
      {"out", "out/.hidden", ".hidden"},
      {"out", "out", "other"},
      {"out", "out/s/\xFF.sql", "other"},
      {"out", "out/\xFF/tables/t.sql", "t"},  // the invalid component is skipped, leaving two
  };
  for (const auto& c : cases) EXPECT_EQ(write_category(c.root, c.path), c.category) << c.path;
}

// Categories are listed in alphabetical order, not by count, and their names stay the same for a
// count of one ("1 schemas", "1 files"). The root is printed as it was given.
TEST(WriteSummary, Lines) {
  struct Case {
    fs::path root;
    std::vector<fs::path> written;
    std::string line;
  };
  const Case cases[] = {
      {"out", {}, "Wrote: nothing (0 files under out)"},
      {"out",
       {"out/public/schema.sql", "out/public/tables/a.sql", "out/public/tables/b.sql",
        "out/public/tables/c.sql"},
       "Wrote: 1 schemas, 3 tables (4 files under out)"},
      {"out",
       {"out/extensions.sql", "out/public/default_privileges.sql", "out/globals/default_privileges.sql",
        "out/globals/settings.sql"},
       "Wrote: 2 default-privilege files, 1 extensions manifest, 1 globals files (4 files under out)"},
      {"./rel/out",
       {"./rel/out/s/text_search_dicts/d.sql", "./rel/out/s/text_search_configs/c.sql"},
       "Wrote: 1 text search configs, 1 text search dicts (2 files under ./rel/out)"},
      {"/abs/out", {"/abs/out/s/tables/t.sql"}, "Wrote: 1 tables (1 files under /abs/out)"},
      // files whose own names decide their category, beside object files of the same directories
      {"out",
       {"out/s/tables/a.sql", "out/s/tables/\xFF.sql", "out/\xFF/tables/t.sql", "out/s/views/v.sql",
        "out/s/views/.", "elsewhere/tables/t.sql", "out/s/schema.sql", "out/s/notes.txt"},
       "Wrote: 1 notes, 1 other, 1 schemas, 1 t, 2 tables, 2 views (8 files under out)"},
  };
  for (const auto& c : cases) {
    // A new tree for each case keeps recorded paths from adding up across cases.
    OutputTree tree(c.root, WriteMode::direct);
    for (const auto& p : c.written) record_written_file(tree, p);
    EXPECT_EQ(write_summary_line(tree), c.line);
  }
}

TEST(WriteSummary, PrintsOneLine) {
  OutputTree tree("out", WriteMode::direct);
  record_written_file(tree, "out/s/views/v.sql");
  // Recording the same path again must not raise the count: the line still says one view and one
  // file.
  record_written_file(tree, "out/s/views/v.sql");
  test::MemoryStream out;
  print_write_summary(tree, out.get());
  EXPECT_EQ(out.text(), "Wrote: 1 views (1 files under out)\n");

  // With no stream argument the line goes to stdout. Capture has to start before the call, and
  // GetCapturedStdout both ends it and returns the text.
  testing::internal::CaptureStdout();
  print_write_summary(tree);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrote: 1 views (1 files under out)\n");
}

}  // namespace
}  // namespace kt
