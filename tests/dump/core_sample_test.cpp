// The sample dump shipped in samples/ (a real `pg_dump -s` of a small database) reads
// into a complete tree through the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.h"

namespace kt {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a process of its own, so argument handling, reading and writing are
// tested together. The ASSERT steps stop the test early, as comparing trees means nothing without
// a sample or after a failed run.
TEST(DumpCoreSample, TheShippedSampleDumpGivesItsTree) {
  test::TempDir dir;
  fs::path sample = test::tests_dir().parent_path() / "samples" / "sample.sql";
  ASSERT_TRUE(fs::exists(sample)) << sample;
  fs::path out = dir.path() / "tree";
  test::ProcessOptions options;
  // A schema filter taken from the shell that runs the tests could leave directories out of the
  // tree, so these variables get no value here, and the password file is a path of the test's own.
  options.env = {{"PGPASSWORD", std::nullopt},
                 {"PGPASSFILE", "/nonexistent/kt-sample-pgpass"},
                 {"SCHEMA_DIRECTORY", std::nullopt},
                 {"SCHEMA_EXCLUDE", std::nullopt},
                 {"SCHEMA_EXCLUSIONS", std::nullopt}};
  test::ProcessResult run = test::run_tool({"--from-dump", sample.string(), out.string()}, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with("Schema extraction complete.\n")) << run.out;

  const std::set<std::string> files = test::paths_below(out);
  const std::set<std::string> expected = {
      "extensions.sql",
      "public/schema.sql",
      "inventory/schema.sql",
      "inventory/types/product_status.sql",
      "inventory/domains/sku.sql",
      "inventory/sequences/invoice_number.sql",
      "inventory/tables/product.sql",
      "inventory/tables/stock_movement.sql",
      "inventory/tables/supplier.sql",
      "inventory/functions/stock_level.sql",
      "inventory/functions/touch_note.sql",
      "inventory/procedures/retire_product.sql",
      "inventory/indexes/product.sql",
      "inventory/indexes/stock_movement.sql",
      "inventory/triggers/stock_movement.sql",
      "inventory/foreign_keys/product.sql",
      "inventory/foreign_keys/stock_movement.sql",
      "reporting/schema.sql",
      "reporting/default_privileges.sql",
      "reporting/views/product_stock.sql",
      "reporting/materialized_views/supplier_totals.sql",
  };
  // Set equality catches an extra file as well as a missing one, but compares paths only, not
  // contents. Indexes and foreign keys are grouped by table, which is why `product.sql` is
  // expected under three directories of `inventory`.
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace kt
