// CREATE TYPE and CREATE DOMAIN statements of a dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dispatch.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"

namespace kt {
namespace {

Result<void> type(DumpModel& model, std::string text) {
  return parse_create_type(model, DumpStatement{std::move(text), 1});
}

Result<void> domain(DumpModel& model, std::string text) {
  return parse_create_domain(model, DumpStatement{std::move(text), 1});
}

// The body decides the kind of type: the callers pass an EnumType, a RangeType or a CompositeType.
TypeDef type_def(std::string schema, std::string name, TypeBody body) {
  TypeDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.body = std::move(body);
  return def;
}

struct TypeCase {
  std::string statement;
  TypeDef expected;
};

// ASSERT macros return from the function they stand in, so this helper must return void, and a
// failed assertion skips the remaining cases of the table. The statement is added to the messages
// because the reported line is the same for every case.
void expect_types(const std::vector<TypeCase>& cases) {
  for (const TypeCase& c : cases) {
    DumpModel model;
    auto result = type(model, c.statement);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    // This has to be an ASSERT, because begin() of an empty map must not be dereferenced below.
    ASSERT_EQ(model.types().size(), 1u) << c.statement;
    EXPECT_EQ(model.types().begin()->first, (DumpKey{c.expected.schema, c.expected.name})) << c.statement;
    EXPECT_EQ(model.types().begin()->second, c.expected) << c.statement;
  }
}

struct ErrorCase {
  std::string statement;
  std::string message;
};

// Labels are stored decoded: a doubled quote becomes one, and an E'' literal has its backslash
// escapes resolved, so the SQL text E'b\\c' gives b\c. Commas and parentheses inside a literal do
// not cut the list. A trailing comma adds no label, and an empty list is a valid enum.
TEST(CreateType, ReadsEnumLabels) {
  expect_types({
      {"CREATE TYPE app.ty_mood AS ENUM (\n    'sad',\n    'ok',\n    'it''s complicated'\n)",
       type_def("app", "ty_mood", EnumType{{"sad", "ok", "it's complicated"}})},
      {"CREATE TYPE \"données\".\"ty_état\" AS ENUM (\n    'présent',\n    'absent'\n)",
       type_def("données", "ty_état", EnumType{{"présent", "absent"}})},
      {"CREATE TYPE app.e AS enum ('a', E'b\\\\c', e'd',)",
       type_def("app", "e", EnumType{{"a", "b\\c", "d"}})},
      {"CREATE TYPE app.ty_no_labels AS ENUM (\n)", type_def("app", "ty_no_labels", EnumType{})},
      {"CREATE TYPE app.e AS ENUMERATED ('x')", type_def("app", "e", EnumType{{"x"}})},
      {"CREATE TYPE app.e AS ENUM ('a,b', '(c)')", type_def("app", "e", EnumType{{"a,b", "(c)"}})},
  });
}

TEST(CreateType, ReadsRangeOptions) {
  // Starts a range body with the subtype alone, so each expected value below spells out just the
  // options that its statement should leave behind.
  auto range = [](std::string subtype) {
    RangeType body;
    body.subtype = std::move(subtype);
    return body;
  };
  RangeType float_range = range("double precision");
  float_range.subtype_diff = "float8mi";
  RangeType alt_ops = range("integer");
  // An operator class is stored with each part in quotes, whichever way the statement wrote it.
  alt_ops.subtype_opclass = "\"app\".\"ty_int4_alt_ops\"";
  RangeType quoted_ops = range("integer");
  quoted_ops.subtype_opclass = "\"My Ops\".\"x.y\"";
  RangeType bare_ops = range("integer");
  // A class written without a schema is stored as a single quoted part; no schema is filled in for
  // it.
  bare_ops.subtype_opclass = "\"myops\"";
  RangeType pattern_ops = range("text");
  // For an operator class pg_catalog is kept, whereas a collation of that schema drops it.
  pattern_ops.subtype_opclass = "\"pg_catalog\".\"text_pattern_ops\"";
  RangeType many_floats = range("double precision");
  many_floats.multirange_type_name = "\"Other S\".\"many_floats\"";
  RangeType text_range = range("text");
  // A collation of pg_catalog is named as the server names it, without the schema.
  text_range.collation = "\"C\"";
  // The canonical function is kept as the statement writes it, without the added quotes that the
  // operator class gets.
  text_range.canonical = "app.canon";
  // The first subtype entry wins over the later `subtype = text`, and int4 is stored as written
  // rather than turned into integer.
  RangeType first_subtype = range("int4");
  RangeType own_collation = range("text");
  own_collation.collation = "app.\"Mine\"";
  // The multirange name is recorded only when it is not the one the server would derive by itself.
  // The server replaces "range" in the type name by "multirange", so ty_float_range with
  // app.ty_float_multirange stores nothing, while floats with "Other S".many_floats stores that
  // name. Keys are read in any case. Unknown keys and a key without a value, such as the bare
  // subtype_opclass, are passed over.
  expect_types({
      {"CREATE TYPE app.ty_float_range AS RANGE (\n    subtype = double precision,\n"
       "    multirange_type_name = app.ty_float_multirange,\n    subtype_diff = float8mi\n)",
       type_def("app", "ty_float_range", float_range)},
      {"CREATE TYPE app.r AS RANGE (subtype = integer, subtype_opclass = app.ty_int4_alt_ops)",
       type_def("app", "r", alt_ops)},
      // pg_dump names only a class that is not the subtype's default, of pg_catalog too.
      {"CREATE TYPE app.r AS RANGE (subtype = text, subtype_opclass = pg_catalog.text_pattern_ops)",
       type_def("app", "r", pattern_ops)},
      {"CREATE TYPE app.floats AS RANGE (\n    subtype = double precision,\n"
       "    multirange_type_name = \"Other S\".many_floats\n)",
       type_def("app", "floats", many_floats)},
      {"CREATE TYPE app.r AS RANGE (subtype = integer, subtype_opclass = \"My Ops\".\"x.y\")",
       type_def("app", "r", quoted_ops)},
      {"CREATE TYPE app.r AS RANGE (subtype = integer, subtype_opclass = myops)",
       type_def("app", "r", bare_ops)},
      {"CREATE TYPE app.r AS RANGE (subtype = integer, subtype_opclass)",
       type_def("app", "r", range("integer"))},
      {"CREATE TYPE app.r AS RANGE (SUBTYPE = text, Collation = pg_catalog.\"C\", canonical = app.canon)",
       type_def("app", "r", text_range)},
      {"CREATE TYPE app.r AS RANGE (subtype = text, collation = app.\"Mine\")",
       type_def("app", "r", own_collation)},
      {"CREATE TYPE app.r AS RANGE (subtype = int4, subtype = text, unknown_key = 1)",
       type_def("app", "r", first_subtype)},
      {"CREATE TYPE \".hidden\".ty_level_range AS RANGE (\n    subtype = \".hidden\".\"Ty_Level\",\n"
       "    multirange_type_name = \".hidden\".ty_level_multirange\n)",
       type_def(".hidden", "ty_level_range", range("\".hidden\".\"Ty_Level\""))},
  });
}

TEST(CreateType, ReadsCompositeAttributes) {
  CompositeType address;
  // The attributes stay in statement order, because the order of columns is part of a composite
  // type. The type text runs up to the comma between attributes, so the comma in numeric(10,2) and
  // the spaces in a timestamp type belong to it.
  address.attributes = {{"street", "text"},
                        {"zip", "character varying(10)"},
                        {"Geo Point", "double precision[]"},
                        {"ty_price", "numeric(10,2)"},
                        {"created", "timestamp(3) with time zone"}};
  // A collation of pg_catalog is named as the server names it, without the schema.
  CompositeType collated;
  collated.attributes = {{"a \"b\"", "text", "\"C\""}, {"home", "app.ty_address"}};
  CompositeType collations;
  // The attribute named "collate" is quoted and so must not be read as the COLLATE keyword; its
  // real collation follows the type. The comma in "Coll, odd" is inside quotes and does not start
  // a new attribute.
  collations.attributes = {{"x", "text", "app.\"My Coll\""},
                           {"y", "app.d1", "\"default\""},
                           {"collate", "\"Sales/EU\".\"Ty Text\"", "\"POSIX\""},
                           {"z", "integer"},
                           {"w", "character varying(5)[]", "\"Sales/EU\".\"Coll, odd\""}};
  // A trailing comma, as after `home app.ty_address`, adds no attribute, and an empty list gives a
  // composite type without attributes, which a dump can contain once all of them are dropped.
  expect_types({
      {"CREATE TYPE app.ty_address AS (\n\tstreet text,\n\tzip character varying(10),\n"
       "\t\"Geo Point\" double precision[],\n\tty_price numeric(10,2),\n\tcreated timestamp(3) with time "
       "zone\n)",
       type_def("app", "ty_address", address)},
      {"CREATE TYPE s.\"T\" AS (\"a \"\"b\"\"\" text COLLATE pg_catalog.\"C\", home app.ty_address,)",
       type_def("s", "T", collated)},
      {"CREATE TYPE app.c2 AS (\n\tx text COLLATE app.\"My Coll\",\n\ty app.d1 COLLATE "
       "pg_catalog.\"default\",\n"
       "\t\"collate\" \"Sales/EU\".\"Ty Text\" collate pg_catalog.\"POSIX\",\n\tz integer,\n"
       "\tw character varying(5)[] COLLATE \"Sales/EU\".\"Coll, odd\"\n)",
       type_def("app", "c2", collations)},
      {"CREATE TYPE app.ty_all_dropped AS (\n)", type_def("app", "ty_all_dropped", CompositeType{})},
      // Only the first letters choose the shape: "enumish" would be an enum, "rangy" a range;
      // anything else is composite.
      {"CREATE TYPE app.c AS (ranged integer)", type_def("app", "c", CompositeType{{{"ranged", "integer"}}})},
  });
}

// A dump defines a type once, and a domain shares its name: a second definition is refused
// and changes nothing.
TEST(CreateType, ASecondStatementIsRefused) {
  DumpModel model;
  ASSERT_TRUE(type(model, "CREATE TYPE app.t AS ENUM ('a')").has_value());
  // The copy is taken after the first statement, so the comparison at the end covers the whole
  // model and not just the one type.
  const DumpModel first = model;
  auto second = type(model, "CREATE TYPE app.t AS ENUM ('b')");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "the dump defines the type \"app\".\"t\" twice: at line 1 and at line 1");
  // The name is already held by a type, which lives in another map than the domains, so the domain
  // parser has to look in both. The message names both kinds with their lines.
  auto as_domain = domain(model, "CREATE DOMAIN app.t AS integer");
  ASSERT_FALSE(as_domain.has_value());
  EXPECT_EQ(as_domain.error().message(),
            "the dump defines \"app\".\"t\" twice: as a type at line 1 and as a domain at line 1");
  EXPECT_EQ(model, first);
}

TEST(CreateType, RefusesOtherFormsAndLeavesTheModelAlone) {
  // The braces are filled in for each case below. fmt checks format strings at compile time, so a
  // string built at run time has to go through fmt::runtime.
  const std::string qualified =
      "expected a schema-qualified name, got the bare `{}` (a pg_dump stream qualifies every reference)";
  // The name is read first: `CREATE TYPE mood` is refused for its bare name and not for the absent
  // definition. An AS inside a literal is not the keyword, so (x = 'AS') counts as an unsupported
  // form. As with other repeated options the first subtype decides, and a bare `subtype` therefore
  // leaves the range without one.
  const std::vector<ErrorCase> cases = {
      {"CREATE TYPE mood AS ENUM ('a')", fmt::format(fmt::runtime(qualified), "mood")},
      {"CREATE TYPE mood", fmt::format(fmt::runtime(qualified), "mood")},
      {"CREATE TYPE app.misc_code", "only composite, enum, and range types are supported"},
      {"CREATE TYPE app.misc_code (\n    INTERNALLENGTH = variable,\n    INPUT = app.misc_code_in,\n"
       "    OUTPUT = app.misc_code_out\n)",
       "only composite, enum, and range types are supported"},
      {"CREATE TYPE app.t (x = 'AS') ", "only composite, enum, and range types are supported"},
      {"CREATE TYPE app.t AS ENUM", "expected a parenthesized type definition list"},
      {"CREATE TYPE app.t AS ENUM ('a'", "unbalanced parentheses"},
      {"CREATE TYPE app.t AS ENUM ('a', b)", "expected a quoted string literal, got: b"},
      {"CREATE TYPE app.t AS ENUM ('a', \"b\")", "expected a quoted string literal, got: \"b\""},
      {"CREATE TYPE app.r AS RANGE (multirange_type_name = app.m)", "a range type must declare a subtype"},
      {"CREATE TYPE app.r AS RANGE (subtype, subtype = int4)", "a range type must declare a subtype"},
      {"CREATE TYPES app.t AS ENUM ('a')", "expected the leading words `CREATE TYPE`"},
      {"CREATE TYPE app.", "expected a schema-qualified name, got `app.`"},
  };
  for (const ErrorCase& c : cases) {
    DumpModel model;
    // Several cases define app.t, the type that is already there. Their messages show that a
    // malformed body is reported before a second definition would be, and the kept label shows
    // that nothing was overwritten.
    model.types()[{"app", "t"}] = type_def("app", "t", EnumType{{"kept"}});
    auto result = type(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    ASSERT_EQ(model.types().size(), 1u);
    EXPECT_EQ(model.types().begin()->second, type_def("app", "t", EnumType{{"kept"}}));
  }
}

// Leaves the domain nullable and without default, collation or checks, so each test adds only what
// its statement is expected to set.
DomainDef domain_def(std::string schema, std::string name, std::string base_type) {
  DomainDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.base_type = std::move(base_type);
  return def;
}

TEST(CreateDomain, ReadsTypeDefaultNotNullAndChecks) {
  DomainDef positive = domain_def("app", "ty_positive_int", "integer");
  // A default is kept as expression text, not as a value, so 0.00 below keeps its two decimals.
  positive.default_expr = "1";
  positive.not_null = true;
  // A check is stored with its CHECK keyword and its parentheses as written, separately from its
  // name.
  positive.constraints = {{"a_bounded", "CHECK ((VALUE < 1000000))"}, {"b_positive", "CHECK ((VALUE > 0))"}};
  DomainDef price = domain_def("app", "ty_price", "numeric(10,2)");
  price.default_expr = "0.00";
  price.constraints = {{"ty_price_check", "CHECK ((VALUE >= (0)::numeric))"}};
  DomainDef email = domain_def("app", "ty_email", "text");
  // The collation drops pg_catalog but keeps its quotes; a collation of another schema, as in
  // own_collation, keeps the schema.
  email.collation = "\"C\"";
  email.constraints = {{"ty_email_check", "CHECK ((VALUE ~ '@'::text))"}};
  DomainDef own_collation = domain_def("app", "d", "text");
  own_collation.collation = "app.\"My Coll\"";
  own_collation.default_expr = "'x'::text";
  DomainDef default_collation = domain_def("app", "d", "app.d1");
  default_collation.collation = "\"default\"";
  // The statement has two COLLATE clauses. The first directly follows the default's literal and
  // stays part of that expression. NOT NULL ends the expression, so the second one is the
  // domain's.
  DomainDef late_collation = domain_def("s", "d", "text");
  late_collation.not_null = true;
  late_collation.default_expr = "'y'::text COLLATE \"C\"";
  late_collation.collation = "\"POSIX\"";
  DomainDef note = domain_def("données", "ty_note", "text");
  note.default_expr = "'aucune'::text";
  DomainDef required = domain_def("app", "ty_mood_required", "app.ty_mood");
  required.not_null = true;
  DomainDef tricky = domain_def("s", "d", "text");
  // The literal holds the words NOT and CHECK and an open parenthesis, none of which may end the
  // default or upset the matching of parentheses.
  tricky.default_expr = "'NOT CHECK ('::text COLLATE \"C\"";
  // A check without a name gets the server's; the checks go in name order.
  tricky.constraints = {{"CHECK", "CHECK (\"check\"(VALUE))"}, {"d_check", "CHECK ((VALUE IS NOT NULL))"}};
  // An explicit NULL says what is already the case, so the result equals a domain declared without
  // it.
  DomainDef nullable = domain_def("s", "d", "integer");
  DomainDef default_first = domain_def("s", "d", "integer");
  // The default ends where NOT NULL begins, so the expression is 2 and the flag is set. The first
  // case has the two clauses the other way round; their order must not matter.
  default_first.default_expr = "2";
  default_first.not_null = true;
  DomainDef assert_word = domain_def("s", "d", "SERT integer");
  // A name that a NOT NULL takes is not the next check's.
  DomainDef named_not_null = domain_def("s", "d", "integer");
  // The name nn belongs to the NOT NULL and is not stored. The two checks then have no name of
  // their own, so they get d_check and, since that one is taken, d_check1.
  named_not_null.not_null = true;
  named_not_null.constraints = {{"d_check", "CHECK ((VALUE > 0))"}, {"d_check1", "CHECK ((VALUE < 9))"}};

  struct Case {
    std::string statement;
    DomainDef expected;
  };
  // In the case for tricky, the unnamed check comes first in the statement but second in the
  // result. It is named d_check after the domain, and the byte order of names puts the upper-case
  // CHECK before it. The function "check" is quoted inside the parentheses and does not begin
  // another check.
  const std::vector<Case> cases = {
      {"CREATE DOMAIN app.ty_positive_int AS integer NOT NULL DEFAULT 1\n"
       "\tCONSTRAINT a_bounded CHECK ((VALUE < 1000000))\n\tCONSTRAINT b_positive CHECK ((VALUE > 0))",
       positive},
      {"CREATE DOMAIN app.ty_price AS numeric(10,2) DEFAULT 0.00\n"
       "\tCONSTRAINT ty_price_check CHECK ((VALUE >= (0)::numeric))",
       price},
      {"CREATE DOMAIN app.ty_email AS text COLLATE pg_catalog.\"C\"\n"
       "\tCONSTRAINT ty_email_check CHECK ((VALUE ~ '@'::text))",
       email},
      {"CREATE DOMAIN \"données\".ty_note AS text DEFAULT 'aucune'::text", note},
      {"CREATE DOMAIN app.ty_mood_required AS app.ty_mood NOT NULL", required},
      {"CREATE DOMAIN app.ty_short_text AS character varying(20)",
       domain_def("app", "ty_short_text", "character varying(20)")},
      {"CREATE DOMAIN \"Sales/EU\".\"Ty Amount\" AS \"Sales/EU\".\"Ty Money Pair\"",
       domain_def("Sales/EU", "Ty Amount", "\"Sales/EU\".\"Ty Money Pair\"")},
      {"CREATE DOMAIN s.d as text DEFAULT 'NOT CHECK ('::text COLLATE \"C\" "
       "CHECK ((VALUE IS NOT NULL)) constraint \"CHECK\" check (\"check\"(VALUE))",
       tricky},
      {"CREATE DOMAIN app.d AS text COLLATE app.\"My Coll\" DEFAULT 'x'::text", own_collation},
      {"CREATE DOMAIN app.d AS app.d1 COLLATE pg_catalog.\"default\"", default_collation},
      // A COLLATE of the default expression is not the domain's; a later one is.
      {"CREATE DOMAIN s.d AS text DEFAULT 'y'::text COLLATE \"C\" NOT NULL COLLATE pg_catalog.\"POSIX\"",
       late_collation},
      {"CREATE DOMAIN s.d AS integer NULL", nullable},
      {"CREATE DOMAIN s.d AS integer DEFAULT 2 NOT NULL", default_first},
      {"CREATE DOMAIN s.d ASSERT integer", assert_word},
      {"CREATE DOMAIN s.d AS integer CONSTRAINT nn NOT NULL CHECK ((VALUE > 0)) CHECK ((VALUE < 9))",
       named_not_null},
  };
  // A new model for each case is needed here, because many cases define s.d or app.d and a second
  // definition of a domain is refused.
  for (const Case& c : cases) {
    DumpModel model;
    auto result = domain(model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    ASSERT_EQ(model.domains().size(), 1u) << c.statement;
    EXPECT_EQ(model.domains().begin()->first, (DumpKey{c.expected.schema, c.expected.name})) << c.statement;
    EXPECT_EQ(model.domains().begin()->second, c.expected) << c.statement;
  }
}

TEST(CreateDomain, ASecondStatementIsRefused) {
  DumpModel model;
  ASSERT_TRUE(domain(model, "CREATE DOMAIN s.d AS integer NOT NULL").has_value());
  const DumpModel first = model;
  // The second statement has another type and no NOT NULL, so either a replacement or a merge of
  // the two would change the model.
  auto second = domain(model, "CREATE DOMAIN s.d AS text");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "the dump defines the domain \"s\".\"d\" twice: at line 1 and at line 1");
  EXPECT_EQ(model, first);
}

TEST(CreateDomain, RefusesMalformedStatementsAndLeavesTheModelAlone) {
  // A bare word after CHECK is refused even if an earlier check was well formed, so one good check
  // does not let the statement through. In the last case two parentheses open and one closes,
  // which is reported as unbalanced and not as an absent list.
  const std::vector<ErrorCase> cases = {
      {"CREATE DOMAIN d AS integer",
       "expected a schema-qualified name, got the bare `d` (a pg_dump stream qualifies every reference)"},
      {"CREATE DOMAIN s.d integer", "expected `AS <type>` on a CREATE DOMAIN"},
      {"CREATE DOMAIN s.d", "expected `AS <type>` on a CREATE DOMAIN"},
      {"CREATE DOMAIN s.d AS integer CHECK VALUE > 0", "expected a parenthesized domain CHECK list"},
      {"CREATE DOMAIN s.d AS integer CHECK (VALUE > 0) CHECK", "expected a parenthesized domain CHECK list"},
      {"CREATE DOMAIN s.d AS integer CHECK ((VALUE > 0)", "unbalanced parentheses"},
  };
  for (const ErrorCase& c : cases) {
    DumpModel model;
    // Most cases name s.d, so the entry put in here would be replaced if the parser stored the
    // domain before it had read all the clauses.
    model.domains()[{"s", "d"}] = domain_def("s", "d", "kept");
    auto result = domain(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    ASSERT_EQ(model.domains().size(), 1u);
    EXPECT_EQ(model.domains().begin()->second, domain_def("s", "d", "kept"));
  }
}

// ---- ALTER DOMAIN … ADD CONSTRAINT ------------------------------------------------------------

Result<void> alter_domain(DumpModel& model, std::string text) {
  return parse_alter_domain(model, DumpStatement{std::move(text), 1});
}

TEST(AlterDomain, AddsTheConstraintsThatAreNotValidInNameOrder) {
  DumpModel model;
  // The domain has to exist before the loop, because ALTER DOMAIN is refused for a domain that is
  // not in the model.
  ASSERT_TRUE(domain(model, "CREATE DOMAIN app.d AS integer\n\tCONSTRAINT b_pos CHECK ((VALUE > 0))"));
  // NOT VALID decides which of the two lists a check goes to. It is found in any case and across a
  // line break, and it is left out of the stored text.
  for (const char* statement : {
           "ALTER DOMAIN app.d\n    ADD CONSTRAINT nv2 CHECK ((VALUE <> 4)) NOT VALID",
           "ALTER DOMAIN app.d\n    ADD CONSTRAINT \"Weird \"\"Name\"\"\" CHECK ((VALUE <> 3)) NOT VALID",
           "alter domain app.d add constraint a_small check ((VALUE < 100))  not\nvalid",
           // A validated check that pg_dump had to write apart (its expression needs objects
           // that need the domain) joins the checks of the CREATE DOMAIN, in name order.
           "ALTER DOMAIN app.d\n    ADD CONSTRAINT c_loop CHECK (app.f(VALUE))",
       })
    ASSERT_TRUE(alter_domain(model, statement)) << statement;
  DomainDef expected = domain_def("app", "d", "integer");
  expected.constraints = {{"b_pos", "CHECK ((VALUE > 0))"}, {"c_loop", "CHECK (app.f(VALUE))"}};
  // The list follows the byte order of the names and not the order of the statements: W comes
  // before a, and a before n.
  expected.not_valid_constraints = {{"Weird \"Name\"", "CHECK ((VALUE <> 3))"},
                                    {"a_small", "CHECK ((VALUE < 100))"},
                                    {"nv2", "CHECK ((VALUE <> 4))"}};
  // at() throws for an absent key, whereas operator[] would quietly add an empty domain.
  EXPECT_EQ(model.domains().at({"app", "d"}), expected);
}

TEST(AlterDomain, TheDispatcherRoutesOwnerChangesToTheOwnerParser) {
  DumpModel model;
  ASSERT_TRUE(domain(model, "CREATE DOMAIN app.d AS integer"));
  // The name of this domain is also the action word ADD. The name has to be read before the
  // action, or `ALTER DOMAIN app.add OWNER TO bob` would be taken for an ADD CONSTRAINT.
  ASSERT_TRUE(domain(model, "CREATE DOMAIN app.add AS integer"));
  for (const char* statement : {
           "ALTER DOMAIN app.d OWNER TO alice",
           "ALTER DOMAIN app.add OWNER TO bob",
           "ALTER DOMAIN app.add\n    ADD CONSTRAINT c CHECK ((VALUE > 1)) NOT VALID",
       }) {
    // The call goes through the dispatcher and not through alter_domain, since the choice of
    // parser is what is tested. The third statement has add both as a name and as the action, and
    // must still reach the constraint parser.
    Result<void> result = dispatch_statement(model, DumpStatement{statement, 1});
    ASSERT_TRUE(result) << statement << ": " << result.error().one_line();
  }
  EXPECT_EQ(model.domains().at({"app", "d"}).owner, "alice");
  const DomainDef& add = model.domains().at({"app", "add"});
  EXPECT_EQ(add.owner, "bob");
  // The owner change and the constraint came from separate statements, and the domain keeps the
  // results of both.
  EXPECT_EQ(add.not_valid_constraints, (std::vector<DomainConstraint>{{"c", "CHECK ((VALUE > 1))"}}));
  EXPECT_TRUE(add.constraints.empty());
}

TEST(AlterDomain, RefusesOtherFormsAndLeavesTheModelAlone) {
  const std::string expected = "expected `ADD CONSTRAINT <name> CHECK (...)` on an ALTER DOMAIN";
  // A constraint must have a name here, though CREATE DOMAIN makes one up for a check without it.
  // CHECK must be a whole word followed directly by its parenthesis. With `VALUE > 0 AND (true)` a
  // parenthesis comes too late and the general message is given; with no parenthesis at all the
  // message is about the absent list. After the closing parenthesis the rest must be empty or
  // exactly NOT VALID, and otherwise it is quoted in full.
  const std::vector<ErrorCase> cases = {
      {"ALTER DOMAIN app.nope ADD CONSTRAINT c CHECK ((VALUE > 0)) NOT VALID",
       "ALTER DOMAIN for a domain the dump never created"},
      {"ALTER DOMAIN d ADD CONSTRAINT c CHECK ((VALUE > 0))",
       "expected a schema-qualified name, got the bare `d` (a pg_dump stream qualifies every reference)"},
      {"ALTER DOMAIN app.d ADD CHECK ((VALUE > 0))", expected},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c NOT NULL", expected},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECKED ((VALUE > 0))", expected},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECK VALUE > 0 AND (true)", expected},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECK VALUE > 0", "expected a parenthesized domain CHECK list"},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECK ((VALUE > 0)", "unbalanced parentheses"},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECK ((VALUE > 0)) NOT VALID NOW",
       "expected nothing or NOT VALID after the CHECK of an ALTER DOMAIN, got `NOT VALID NOW`"},
      {"ALTER DOMAIN app.d ADD CONSTRAINT c CHECK ((VALUE > 0)) INVALID",
       "expected nothing or NOT VALID after the CHECK of an ALTER DOMAIN, got `INVALID`"},
      // Actions other than ADD go to the owner parser, which reads only OWNER TO.
      {"ALTER DOMAIN app.d VALIDATE CONSTRAINT c", "kelpie has no parser for this ALTER action"},
  };
  for (const ErrorCase& c : cases) {
    DumpModel model;
    // Nearly all cases alter this domain, so a constraint added before the rest of the statement
    // was checked would show in the comparison.
    model.domains()[{"app", "d"}] = domain_def("app", "d", "kept");
    auto result = alter_domain(model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    // The case for app.nope relies on this count: a lookup that created the unknown domain would
    // leave two entries.
    ASSERT_EQ(model.domains().size(), 1u);
    EXPECT_EQ(model.domains().begin()->second, domain_def("app", "d", "kept"));
  }
}

}  // namespace
}  // namespace kt
