// Real pg_dump output for sequences, views and materialized views of the fixture database,
// read into records and rendered: the files must be those the live extraction wrote for the
// same objects (the golden tree of the PostgreSQL 17 server).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/materialized_views.h"
#include "catalog/sequences.h"
#include "catalog/views.h"
#include "dump/dispatch.h"
#include "dump/kinds/materialized_views.h"
#include "dump/kinds/sequences.h"
#include "dump/kinds/views.h"
#include "dump/reader.h"
#include "output/statements.h"
#include "test_support.h"

namespace kt {
namespace {

// Excerpt of `pg_dump -s` (pg_dump 18.3 against PostgreSQL 17) of tests/fixtures/live_fixture*.sql
// (the table app.items only for the OWNED BY of its sequence).
constexpr char kDump[] = R"sql(--
-- PostgreSQL database dump
--

SET statement_timeout = 0;
SELECT pg_catalog.set_config('search_path', '', false);

--
-- Name: Order Numbers; Type: SEQUENCE; Schema: Sales/EU; Owner: postgres
--

CREATE SEQUENCE "Sales/EU"."Order Numbers"
    START WITH 1000
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE "Sales/EU"."Order Numbers" OWNER TO postgres;

--
-- Name: Mixed View; Type: VIEW; Schema: app; Owner: postgres
--

CREATE VIEW app."Mixed View" AS
 SELECT id AS "Item Id"
   FROM app.items;


ALTER VIEW app."Mixed View" OWNER TO postgres;

CREATE VIEW app.active_items AS
 SELECT id,
    name,
    price
   FROM app.items
  WHERE active;


ALTER VIEW app.active_items OWNER TO kt_e2e_owner;

COMMENT ON VIEW app.active_items IS 'Items on sale; it''s filtered';

COMMENT ON COLUMN app.active_items.id IS 'Item number';

COMMENT ON COLUMN app.active_items.price IS 'Price in euros';

CREATE MATERIALIZED VIEW app.item_counts AS
 SELECT active,
    count(*) AS n
   FROM app.items
  GROUP BY active
  WITH NO DATA;


ALTER MATERIALIZED VIEW app.item_counts OWNER TO kt_e2e_owner;

COMMENT ON MATERIALIZED VIEW app.item_counts IS 'Counts per state';

COMMENT ON COLUMN app.item_counts.active IS 'On sale or not';

COMMENT ON COLUMN app.item_counts.n IS 'How many';

CREATE TABLE app.items (
    id integer NOT NULL,
    name text NOT NULL,
    price numeric(10,2),
    active boolean DEFAULT true NOT NULL
);

CREATE SEQUENCE app.items_id_seq
    AS integer
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


ALTER SEQUENCE app.items_id_seq OWNER TO kt_e2e_owner;

ALTER SEQUENCE app.items_id_seq OWNED BY app.items.id;

CREATE VIEW app.revoked AS
 SELECT 'a;b'::text AS text_with_semicolon;


ALTER VIEW app.revoked OWNER TO postgres;

CREATE SEQUENCE app.seq_desc_to_zero
    START WITH 0
    INCREMENT BY -2
    MINVALUE -1000
    MAXVALUE 0
    CACHE 1;


ALTER SEQUENCE app.seq_desc_to_zero OWNER TO postgres;

CREATE SEQUENCE app.seq_options
    AS integer
    START WITH 100
    INCREMENT BY 5
    MINVALUE 10
    MAXVALUE 100000
    CACHE 20
    CYCLE;


ALTER SEQUENCE app.seq_options OWNER TO kt_e2e_owner;

COMMENT ON SEQUENCE app.seq_options IS 'Every option; it''s cycling';

GRANT SELECT ON TABLE app.active_items TO kt_e2e_reader;
GRANT SELECT,INSERT,UPDATE ON TABLE app.active_items TO "Kt_E2E ""Writer""" WITH GRANT OPTION;
GRANT SELECT ON TABLE app.active_items TO PUBLIC;

GRANT SELECT ON TABLE app.item_counts TO kt_e2e_reader;

REVOKE ALL ON TABLE app.revoked FROM postgres;

GRANT USAGE ON SEQUENCE app.seq_options TO kt_e2e_reader;
GRANT SELECT,UPDATE ON SEQUENCE app.seq_options TO "Kt_E2E ""Writer""" WITH GRANT OPTION;


--
-- PostgreSQL database dump complete
--

)sql";

// Loads the expected text of one object, with the path relative to the pg17 tree. The tests
// compare it as a whole string, so a difference in a space or a line break fails just like a wrong
// option.
std::string golden(const std::string& path) {
  return test::read_file(test::tests_dir() / "fixtures" / "golden" / "pg17" / path);
}

// GoogleTest builds a new fixture object for each test, so the dump is read again into an empty
// model every time and no test sees records left by another.
class RelobjRealDump : public testing::Test {
 protected:
  void SetUp() override {
    // Statements are applied in dump order, and that order matters: `ALTER SEQUENCE
    // app.items_id_seq OWNED BY app.items.id` is accepted only once `CREATE TABLE app.items` has
    // put the table and its column into the model.
    auto statements = split_dump_statements(kDump);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so nothing is rendered
    // from a half-filled model.
    ASSERT_TRUE(statements.has_value()) << statements.error().one_line();
    for (const DumpStatement& statement : *statements) {
      // Each statement the splitter yields has to be accepted. One the dispatcher refuses stops
      // here with its message, instead of showing up later as a missing record or a golden
      // difference.
      auto result = statement_error_context(dispatch_statement(model_, statement), statement);
      ASSERT_TRUE(result.has_value()) << result.error().one_line();
    }
  }

  DumpModel model_;
  // Left at its defaults, so the golden files have to match what the default render options
  // produce.
  Settings settings_;
};

TEST_F(RelobjRealDump, SequencesRenderAsTheLiveExtractionWroteThem) {
  // Keys hold the bare names without SQL quotes, while paths hold the names as written on disk:
  // the slash in `Sales/EU` becomes `%2F`, but the space in `Order Numbers` stays.
  const std::vector<std::pair<DumpKey, std::string>> files = {
      {{"Sales/EU", "Order Numbers"}, "Sales%2FEU/sequences/Order Numbers.sql"},
      {{"app", "items_id_seq"}, "app/sequences/items_id_seq.sql"},
      {{"app", "seq_desc_to_zero"}, "app/sequences/seq_desc_to_zero.sql"},
      {{"app", "seq_options"}, "app/sequences/seq_options.sql"},
  };
  // The loop below looks up listed keys only; the count is what catches a sequence that was read
  // but is not listed.
  ASSERT_EQ(model_.sequences().size(), files.size());
  for (const auto& [key, path] : files) {
    // Checked first because `at` throws on a missing key, whereas this stops the test with the
    // path of the file concerned.
    ASSERT_TRUE(model_.sequences().contains(key)) << path;
    EXPECT_EQ(group_statements(render_sequence(settings_.render_options(), model_.sequences().at(key))),
              golden(path))
        << path;
  }
}

TEST_F(RelobjRealDump, ViewsRenderAsTheLiveExtractionWroteThem) {
  // The body of app.revoked contains `'a;b'`, so a splitter that cut at every semicolon would
  // break this view. The other two views come before `CREATE TABLE app.items` in the dump, so a
  // view must be accepted while its table is still unknown.
  const std::vector<std::pair<DumpKey, std::string>> files = {
      {{"app", "Mixed View"}, "app/views/Mixed View.sql"},
      {{"app", "active_items"}, "app/views/active_items.sql"},
      {{"app", "revoked"}, "app/views/revoked.sql"},
  };
  ASSERT_EQ(model_.views().size(), files.size());
  for (const auto& [key, path] : files) {
    ASSERT_TRUE(model_.views().contains(key)) << path;
    // The grants for app.active_items are written `ON TABLE`, although it is a view, so they must
    // be matched by relation name and not by that word.
    EXPECT_EQ(group_statements(render_view(settings_.render_options(), model_.views().at(key))), golden(path))
        << path;
  }
  // Materialized views have a collection of their own, which is why the count of plain views above
  // is three and not four. The check also guards the `at` call that follows.
  ASSERT_EQ(model_.materialized_views().size(), 1u);
  EXPECT_EQ(group_statements(render_materialized_view(settings_.render_options(),
                                                      model_.materialized_views().at({"app", "item_counts"}))),
            golden("app/materialized_views/item_counts.sql"));
}

}  // namespace
}  // namespace kt
