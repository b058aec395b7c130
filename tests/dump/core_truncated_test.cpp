// Statements of real pg_dump output cut short at every byte: the parser of each one reads what
// is left or refuses it, stays within the text (the sanitizer build checks every read), and a
// refused statement leaves the model as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/reader.h"
#include "dump/sql.h"
#include "test_support.h"

namespace kt {
namespace {

// Kinds the shipped sample dump does not hold, as pg_dump writes them, each followed by the
// decorations that name it.
constexpr char kMoreKinds[] = R"sql(
CREATE EXTENSION IF NOT EXISTS hstore WITH SCHEMA public;
CREATE COLLATION public.german (provider = icu, locale = 'de-DE', deterministic = false);
ALTER COLLATION public.german OWNER TO postgres;
CREATE TYPE public.floatrange AS RANGE (
    subtype = double precision,
    subtype_diff = float8mi
);
CREATE TYPE public.mood AS ENUM ('sad', 'ok', 'it''s', 'naïve');
CREATE FUNCTION public.add(a integer, VARIADIC b integer[] DEFAULT '{}') RETURNS integer
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE COST 5
    SET search_path TO 'public', 'données'
    AS $_$select a + coalesce(b[1], 0) -- Größe
$_$;
CREATE FUNCTION public.sq(x integer) RETURNS integer
    LANGUAGE sql
    BEGIN ATOMIC
 SELECT (x * x);
END;
CREATE AGGREGATE public.total(integer) (
    SFUNC = public.add,
    STYPE = integer,
    INITCOND = '0'
);
ALTER AGGREGATE public.total(integer) OWNER TO postgres;
COMMENT ON AGGREGATE public.total(integer) IS 'sums';
CREATE OPERATOR public.+++ (
    FUNCTION = public.add,
    LEFTARG = integer,
    RIGHTARG = integer,
    COMMUTATOR = OPERATOR(public.+++)
);
COMMENT ON OPERATOR public.+++ (integer, integer) IS 'adds';
CREATE CAST (integer AS public.mood) WITH FUNCTION public.to_mood(integer) AS ASSIGNMENT;
CREATE TEXT SEARCH DICTIONARY public.simple_en (
    TEMPLATE = pg_catalog.simple,
    stopwords = 'english' );
CREATE TEXT SEARCH CONFIGURATION public.cfg (
    PARSER = pg_catalog."default" );
ALTER TEXT SEARCH CONFIGURATION public.cfg
    ADD MAPPING FOR asciiword WITH public.simple_en;
CREATE STATISTICS public.st (ndistinct) ON a, b FROM public.t;
ALTER STATISTICS public.st SET STATISTICS 500;
ALTER DEFAULT PRIVILEGES FOR ROLE postgres IN SCHEMA public GRANT SELECT,INSERT ON TABLES TO "Réader";
GRANT ALL ON FUNCTION public.add(a integer, VARIADIC b integer[]) TO PUBLIC;
REVOKE ALL ON SCHEMA public FROM PUBLIC;
COMMENT ON FUNCTION public.add(a integer, VARIADIC b integer[]) IS 'adds “all”';
)sql";

std::vector<DumpStatement> corpus() {
  // The further kinds go before the dump's closing lines.
  std::string text = test::read_file(test::tests_dir() / ".." / "samples" / "sample.sql");
  text.insert(text.find("\n--\n-- PostgreSQL database dump complete"), kMoreKinds);
  auto statements = split_dump_statements(text);
  EXPECT_TRUE(statements.has_value()) << statements.error().one_line();
  return statements.value_or(std::vector<DumpStatement>{});
}

TEST(DumpCoreTruncated, EveryStatementCutShortIsReadOrRefusedWithoutAChange) {
  std::vector<DumpStatement> statements = corpus();
  ASSERT_GT(statements.size(), 60u);
  DumpModel model = new_dump_model();
  for (const DumpStatement& statement : statements) {
    // Tables and their alterations are read by the parsers of their own.
    const bool table =
        starts_with_words(statement.text, "CREATE TABLE") || starts_with_words(statement.text, "ALTER TABLE");
    for (size_t cut = 0; !table && cut < statement.text.size(); ++cut) {
      DumpModel changed = model;
      const DumpStatement part{statement.text.substr(0, cut), statement.line};
      if (!dispatch_statement(changed, part)) {
        ASSERT_EQ(changed, model) << "a refused statement changed the model: " << part.text;
      }
    }
    auto whole = dispatch_statement(model, statement);
    ASSERT_TRUE(whole.has_value()) << statement.text << ": " << whole.error().one_line();
  }
}

// The reader over every prefix of a text, cut inside characters too: it cuts what it can and
// names the construct left open.
TEST(DumpCoreTruncated, TheReaderCutsEveryPrefixOrNamesWhatIsLeftOpen) {
  const std::string_view text = kMoreKinds;
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    auto statements = split_dump_statements(text.substr(0, cut));
    if (!statements) {
      EXPECT_TRUE(statements.error().message().starts_with("dump line ")) << statements.error().message();
    }
  }
}

}  // namespace
}  // namespace kt
