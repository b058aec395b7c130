// The type, domain and collation file texts, from records alone, and the parts of the
// types and collations passes that do not need a server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/collations.h"
#include "catalog/collations_live.h"
#include "catalog/domains.h"
#include "catalog/types.h"
#include "catalog/types_live.h"

namespace kt {
namespace {

using std::nullopt;

// Renders type, domain and collation records built by hand and compares the results with exact
// file texts; it also checks the functions that turn catalog values into record fields or pick
// query columns by server version. Small builders such as type_of fix the schema to app and the
// name to one letter, so the head line is the same in a whole table of cases. Most tests loop over
// such a table and print the case's label or key input when a text differs. Owners, privileges and
// comments have tests of their own, which set those fields on a record and switch the owner off
// through Settings.
TypeDef type_of(TypeBody body) {
  TypeDef def;
  def.schema = "app";
  def.name = "t";
  def.body = std::move(body);
  return def;
}

// Makes a usage entry that is granted: the first flag tells a grant from a revoke, the second adds
// with grant option. The grantee is given unquoted, and the renderer writes reader as "reader".
AclEntry grant(std::string grantee, bool grant_option = false) {
  return AclEntry{std::move(grantee), {"usage"}, true, grant_option};
}

// The counterpart of grant, with the first flag false. An empty grantee means public, so
// revoke("") is rendered as revoke usage ... from public.
AclEntry revoke(std::string grantee) {
  return AclEntry{std::move(grantee), {"usage"}, false, false};
}

// ---- Types ----------------------------------------------------------------------------------

TEST(RenderType, WritesEachShape) {
  // The body decides the shape: a composite, an enum or a range. The label appears in the failure
  // message, as the bodies alone are hard to tell apart there.
  struct Case {
    std::string label;
    TypeBody body;
    std::string expected;
  };
  // All three shapes share this beginning; what follows the tabs after as is "(", "enum (" or
  // "range (".
  const std::string head = "create type\t\t\"app\".\"t\"\n\tas\t\t";
  // Type names are converted, so double precision[] becomes float8[] with its array suffix kept,
  // and app.address gets quotes around both parts. Collations, operator classes and functions are
  // copied as they stand: app."My Coll" keeps its unquoted schema beside a quoted type. The
  // closing parenthesis has three tabs for composites and enums but four for ranges. The RangeType
  // values give subtype, operator class, collation, canonical function and difference function in
  // that order; the sixth stays empty here.
  const Case cases[] = {
      {"composite attributes take their canonical type names",
       CompositeType{{{"id", "integer"},
                      {"label", "character varying(20)"},
                      {"Geo Point", "double precision[]"},
                      {"home", "app.address"},
                      {"owner", "\"Sales/EU\".\"Money Pair\""},
                      {"ids", "bigint[]"}}},
       head + "(\n"
              "\t\t\t\t\"id\"\t\tint4,\n"
              "\t\t\t\t\"label\"\t\tvarchar(20),\n"
              "\t\t\t\t\"Geo Point\"\t\tfloat8[],\n"
              "\t\t\t\t\"home\"\t\t\"app\".\"address\",\n"
              "\t\t\t\t\"owner\"\t\t\"Sales/EU\".\"Money Pair\",\n"
              "\t\t\t\t\"ids\"\t\tint8[]\n"
              "\t\t\t);\n"},
      {"a collation follows its attribute's type, as stored",
       CompositeType{{{"code", "text", "\"C\""},
                      {"label", "character varying(20)"},
                      {"note", "app.d1", "app.\"My Coll\""}}},
       head + "(\n"
              "\t\t\t\t\"code\"\t\ttext collate \"C\",\n"
              "\t\t\t\t\"label\"\t\tvarchar(20),\n"
              "\t\t\t\t\"note\"\t\t\"app\".\"d1\" collate app.\"My Coll\"\n"
              "\t\t\t);\n"},
      {"a composite with one attribute has no comma", CompositeType{{{"only", "text"}}},
       head + "(\n\t\t\t\t\"only\"\t\ttext\n\t\t\t);\n"},
      {"an empty composite closes at once", CompositeType{}, head + "(\n\t\t\t);\n"},
      {"enum labels in list order, quotes doubled", EnumType{{"sad", "it's ok", "happy"}},
       head + "enum (\n\t\t\t\t'sad',\n\t\t\t\t'it''s ok',\n\t\t\t\t'happy'\n\t\t\t);\n"},
      {"an empty enum closes at once", EnumType{}, head + "enum (\n\t\t\t);\n"},
      {"a range with only its subtype", RangeType{"double precision", nullopt, nullopt, nullopt, nullopt, nullopt},
       head + "range (\n\t\t\t\t\tsubtype\t\t= float8\n\t\t\t\t);\n"},
      {"a range subtype of a user schema is quoted",
       RangeType{"Sales/EU.Level", nullopt, nullopt, nullopt, nullopt, nullopt},
       head + "range (\n\t\t\t\t\tsubtype\t\t= \"Sales/EU\".\"Level\"\n\t\t\t\t);\n"},
      {"every range option, in the fixed order, as stored",
       RangeType{"int4", "\"app\".\"int4_ops\"", "\"C\"", "app.canon", "int4mi", nullopt},
       head + "range (\n"
              "\t\t\t\t\tsubtype\t\t= int4,\n"
              "\t\t\t\t\tsubtype_opclass\t= \"app\".\"int4_ops\",\n"
              "\t\t\t\t\tcollation\t= \"C\",\n"
              "\t\t\t\t\tcanonical\t= app.canon,\n"
              "\t\t\t\t\tsubtype_diff\t= int4mi\n"
              "\t\t\t\t);\n"},
      {"a range with a difference function only", RangeType{"float8", nullopt, nullopt, nullopt, "float8mi", nullopt},
       head + "range (\n\t\t\t\t\tsubtype\t\t= float8,\n\t\t\t\t\tsubtype_diff\t= float8mi\n\t\t\t\t);\n"},
  };
  // Default settings, under which owners and privileges would be written. The records from type_of
  // set neither, so the expected texts end with the statement.
  Settings settings;
  for (const Case& c : cases)
    EXPECT_EQ(render_type(settings.render_options(), type_of(c.body)), c.expected) << c.label;
}

// Checks the order of the parts in a file: statement, owner, privileges, comment, each set off by
// a blank line.
TEST(RenderType, OwnerPrivilegesAndCommentFollowTheStatement) {
  TypeDef def = type_of(EnumType{{"a"}});
  def.schema = "Sales/EU";
  // Quotes inside the type's and the owner's name make sure that both are doubled when quoted: Kt
  // "Owner" has to come out as "Kt ""Owner""".
  def.name = "My \"Type\"";
  def.owner = "Kt \"Owner\"";
  def.privileges = {revoke(""), grant("reader", true)};
  def.comment = "it's a type";
  const std::string name = "\"Sales/EU\".\"My \"\"Type\"\"\"";
  const std::string statement = "create type\t\t" + name + "\n\tas\t\tenum (\n\t\t\t\t'a'\n\t\t\t);\n";
  // The privilege is written just as the entry holds it, here usage. The entries keep their order
  // too, the revoke from public before the grant.
  const std::string grants = "\nrevoke usage on type " + name + " from public;\n" + "\ngrant usage on type " +
                             name + " to \"reader\" with grant option;\n";
  const std::string comment = "\ncomment on type\t\t" + name + "\n\tis\t\t'it''s a type';\n";

  Settings settings;
  EXPECT_EQ(render_type(settings.render_options(), def),
            statement + "\nalter type " + name + " owner to \"Kt \"\"Owner\"\"\";\n" + grants + comment);
  // Only the owner statement may vanish; the grants and the comment stay. The render options are
  // fetched again after each change to the settings.
  settings.no_owner = true;
  EXPECT_EQ(render_type(settings.render_options(), def), statement + grants + comment);
  settings.no_owner = false;
  // With owners switched on again, an empty owner must still give no owner statement. Together
  // with no entries and no comment this leaves the bare statement, without a trailing blank line.
  def.owner.clear();
  def.privileges.clear();
  def.comment.reset();
  EXPECT_EQ(render_type(settings.render_options(), def), statement);
}

TEST(RangeFromCatalog, QualifiesAndDropsByExactValues) {
  // The fields up to subtype_diff are the arguments of range_from_catalog in its order. Collation,
  // operator class and its schema can be null; canonical and subtype_diff are plain texts that use
  // "-" or an empty string for nothing.
  struct Case {
    std::string label;
    std::string subtype;
    std::optional<std::string> collation, opclass, opclass_schema;
    bool opclass_default;
    std::string canonical, subtype_diff;
    RangeType expected;
  };
  // A "-" is how PostgreSQL prints a reference that points to nothing, so it counts as absent like
  // null. Whether an operator class is dropped depends on the default flag and not on its schema:
  // text_pattern_ops of pg_catalog stays because it is not the default, and t_ops of app goes
  // because it is. Schema and class are quoted separately, so a.b with o"ps gives "a.b"."o""ps". A
  // class without a schema cannot be qualified and is left out.
  const Case cases[] = {
      {"the formatted subtype is kept; zero references and the default class are absent", "integer", "-",
       "int4_ops", "pg_catalog", true, "-", "-", RangeType{"integer", nullopt, nullopt, nullopt, nullopt, nullopt}},
      {"a quoted subtype is kept", "\"Sales/EU\".\"Level\"", nullopt, nullopt, nullopt, true, "", "",
       RangeType{"\"Sales/EU\".\"Level\"", nullopt, nullopt, nullopt, nullopt, nullopt}},
      {"an operator class of a user schema is quoted; texts are kept", "integer", "\"C\"", "alt ops", "app",
       false, "app.canon", "int4mi",
       RangeType{"integer", "\"app\".\"alt ops\"", "\"C\"", "app.canon", "int4mi", nullopt}},
      {"an operator class with a quote in its name has it doubled", "integer", "-", "o\"ps", "a.b", false,
       "-", "-", RangeType{"integer", "\"a.b\".\"o\"\"ps\"", nullopt, nullopt, nullopt, nullopt}},
      {"a class of pg_catalog that is not the subtype's default is kept", "text", "-", "text_pattern_ops",
       "pg_catalog", false, "-", "-",
       RangeType{"text", "\"pg_catalog\".\"text_pattern_ops\"", nullopt, nullopt, nullopt, nullopt}},
      {"the default class of a user schema is dropped", "app.t", "-", "t_ops", "app", true, "-", "-",
       RangeType{"app.t", nullopt, nullopt, nullopt, nullopt, nullopt}},
      {"an operator class without its schema is dropped", "integer", "-", "alt", nullopt, false, "-", "-",
       RangeType{"integer", nullopt, nullopt, nullopt, nullopt, nullopt}},
  };
  // Compares whole records, so a value that ended up in a neighbouring field fails as well.
  for (const Case& c : cases)
    EXPECT_EQ(range_from_catalog(c.subtype, c.collation, c.opclass, c.opclass_schema, c.opclass_default,
                                 c.canonical, c.subtype_diff),
              c.expected)
        << c.label;
}

// The server names a range's multirange type itself unless CREATE TYPE names it; the record
// keeps only a name the server would not have chosen.
TEST(MultirangeName, OnlyANameTheServerWouldNotChooseIsKept) {
  // The range's own schema is app in all cases and is therefore not a field. An empty kept means
  // that the name is one the server would choose by itself.
  struct Case {
    std::string range;
    std::string multirange_schema;
    std::string multirange;
    std::optional<std::string> kept;
  };
  // PostgreSQL names hold at most 63 bytes. These 60 leave no room for the 11 bytes of
  // _multirange, so the name is cut to 52 first: 52 + 11 = 63.
  const std::string long_name(60, 'x');
  // Has 61 bytes. Putting multi before range makes 66, and the cut to 63 falls inside the word: 56
  // times y and then multira.
  const std::string long_range = std::string(56, 'y') + "range";
  // A name is compared together with its schema: floats_multirange is the server's choice for
  // floats, yet in another schema it is kept, with both parts quoted. In the last case multirange
  // and 52 letters make 62 bytes; the two bytes of é would need 64, so the cut falls before it and
  // the name stays one byte short of the limit.
  const Case cases[] = {
      {"int4range", "app", "int4multirange", nullopt},
      {"floats", "app", "floats_multirange", nullopt},
      // "multi" goes before the first "range" only.
      {"range_of_ranges", "app", "multirange_of_ranges", nullopt},
      {"rangy", "app", "rangy_multirange", nullopt},
      {"floats", "app", "many_floats", "\"app\".\"many_floats\""},
      {"floats", "Other \"S\"", "floats_multirange", "\"Other \"\"S\"\"\".\"floats_multirange\""},
      // Without "range", 52 bytes of the name and "_multirange"; with it, the whole cut to 63.
      {long_name, "app", std::string(52, 'x') + "_multirange", nullopt},
      {long_range, "app", std::string(56, 'y') + "multira", nullopt},
      // The cut never splits a character: "é" is two bytes.
      {"range" + std::string(52, 'w') + "éww", "app", "multirange" + std::string(52, 'w'), nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(custom_multirange_name("app", c.range, c.multirange_schema, c.multirange), c.kept) << c.range;
}

// ---- Domains --------------------------------------------------------------------------------

// A domain of app named d whose checks, given by their definitions, carry the names the server
// gives checks declared without one.
DomainDef domain(std::string base_type, bool not_null, std::optional<std::string> default_expr,
                 std::vector<std::string> checks) {
  // The values are taken over as given, the base type and the check definitions without any
  // conversion; shortening names is left to the renderer.
  DomainDef def;
  def.schema = "app";
  def.name = "d";
  def.base_type = std::move(base_type);
  def.not_null = not_null;
  def.default_expr = std::move(default_expr);
  // The size of the list before the new entry is the check's number: the first becomes d_check,
  // the second d_check1. With these names the renderer writes the checks without a constraint
  // line.
  for (std::string& check : checks)
    def.constraints.push_back({default_check_name("d", def.constraints.size()), std::move(check)});
  return def;
}

// Adds a collation to a finished record. It works on a copy, so the call can be wrapped around
// domain(...) inside a table of cases.
DomainDef collated(DomainDef def, std::string collation) {
  def.collation = std::move(collation);
  return def;
}

// Any clause can be the last one, so the semicolon has no fixed place; the cases let each kind of
// clause end the statement.
TEST(RenderDomain, TheLastClauseCarriesTheSemicolon) {
  // The head line is the same for all cases and is added in the loop, so the clauses start with
  // the as line.
  struct Case {
    std::string label;
    DomainDef def;
    std::string clauses;  // what follows the head line "create domain\t\t\"app\".\"d\"\n"
  };
  // Unnamed checks share one line, separated by a blank, and only the CHECK that starts the line
  // is lowered. The keyword is recognised with its blank: CHECK(VALUE > 0) stays in capitals. A
  // text that brings its own semicolon ends the statement with that one, and an empty text still
  // leaves a line with a tab and the semicolon, so the statement is closed in either case.
  const Case cases[] = {
      {"no clause: the as line ends the statement", domain("character varying(20)", false, nullopt, {}),
       "\tas\t\tvarchar(20);\n"},
      {"not null only", domain("integer", true, nullopt, {}), "\tas\t\tint4\n\tnot null;\n"},
      {"a default only", domain("numeric(10,2)", false, "0.00", {}),
       "\tas\t\tnumeric(10,2)\n\tdefault\t\t0.00;\n"},
      {"a user base type is quoted", domain("\"Sales/EU\".\"Money Pair\"", false, nullopt, {}),
       "\tas\t\t\"Sales/EU\".\"Money Pair\";\n"},
      {"every clause; only the first CHECK is lowered",
       domain("text", true, "'x'::text", {"CHECK ((VALUE <> ''::text))", "CHECK ((length(VALUE) < 10))"}),
       "\tas\t\ttext\n\tnot null\n\tdefault\t\t'x'::text\n"
       "\tcheck ((VALUE <> ''::text)) CHECK ((length(VALUE) < 10));\n"},
      {"a constraint text ending in a semicolon gets no second one",
       domain("int4", false, nullopt, {"CHECK ((VALUE > 0));"}), "\tas\t\tint4\n\tcheck ((VALUE > 0));\n"},
      {"a lower-case check is kept as it stands", domain("int4", false, nullopt, {"check (value > 0)"}),
       "\tas\t\tint4\n\tcheck (value > 0);\n"},
      {"CHECK without its blank is not the keyword", domain("int4", false, nullopt, {"CHECK(VALUE > 0)"}),
       "\tas\t\tint4\n\tCHECK(VALUE > 0);\n"},
      {"an empty constraint text still ends the statement", domain("int4", false, nullopt, {""}),
       "\tas\t\tint4\n\t;\n"},
      {"a collation alone ends the statement", collated(domain("text", false, nullopt, {}), "\"C\""),
       "\tas\t\ttext\n\tcollate\t\t\"C\";\n"},
      {"a collation follows the type, before every other clause",
       collated(domain("text", true, "'x'::text", {"CHECK ((VALUE <> ''::text))"}), "app.\"My Coll\""),
       "\tas\t\ttext\n\tcollate\t\tapp.\"My Coll\"\n\tnot null\n\tdefault\t\t'x'::text\n"
       "\tcheck ((VALUE <> ''::text));\n"},
  };
  Settings settings;
  for (const Case& c : cases)
    EXPECT_EQ(render_domain(settings.render_options(), c.def), "create domain\t\t\"app\".\"d\"\n" + c.clauses)
        << c.label;
}

// Checks declared without a name get the server's names, which the file leaves out as before;
// any other name is written, each check on lines of its own.
TEST(RenderDomain, ChecksKeepTheNamesTheServerWouldNotChoose) {
  // The checks come with explicit names, since the names decide between the short form and the
  // form with constraint lines.
  struct Case {
    std::string label;
    std::vector<DomainConstraint> checks;
    std::string clauses;  // what follows the line "\tas\t\tint4\n"
  };
  // For a domain named d these two are what the server gives the first and the second check
  // without a name.
  const DomainConstraint positive{"d_check", "CHECK ((VALUE > 0))"};
  const DomainConstraint small{"d_check1", "CHECK ((VALUE < 9))"};
  // The names are left out when together they are exactly the ones the server would give to that
  // many checks. The order in the record does not matter: small before positive is still written
  // positive first, so a replay numbers them the same way. A lone d_check1 would come back as
  // d_check and is therefore written. One name of the user's makes all checks carry theirs,
  // d_check included.
  const Case cases[] = {
      {"the server's names, in its order", {positive, small}, "\tcheck ((VALUE > 0)) CHECK ((VALUE < 9));\n"},
      // Cut names or names past the tenth need not sort as the server numbers them.
      {"the server's names, in name order",
       {small, positive},
       "\tcheck ((VALUE > 0)) CHECK ((VALUE < 9));\n"},
      {"the server's second name on a lone check",
       {{"d_check1", "CHECK ((VALUE > 0))"}},
       "\tconstraint\t\"d_check1\"\n\t\t\t\tcheck ((VALUE > 0));\n"},
      {"a name of the user's beside a name of the server's",
       {positive, {"Small \"one\"", "CHECK ((VALUE < 9))"}},
       "\tconstraint\t\"d_check\"\n\t\t\t\tcheck ((VALUE > 0))\n"
       "\tconstraint\t\"Small \"\"one\"\"\"\n\t\t\t\tcheck ((VALUE < 9));\n"},
  };
  for (const Case& c : cases) {
    // Starts without checks, because the builder would give them the server's names; the case then
    // puts in its own.
    DomainDef def = domain("int4", false, nullopt, {});
    def.constraints = c.checks;
    EXPECT_EQ(render_domain(RenderOptions{}, def),
              "create domain\t\t\"app\".\"d\"\n\tas\t\tint4\n" + c.clauses)
        << c.label;
  }
}

TEST(DefaultCheckName, CutsTheDomainNameToFitTheLabel) {
  // With 61 bytes the name is too long for either suffix. _check takes 6 of the 63 bytes and
  // leaves 57 for the name; _check1 takes 7 and leaves 56.
  const std::string long_name(61, 'n');
  // The first check has no number, and the count starts with 1 at the second. The index is
  // appended as it is, so 12 gives price_check12.
  EXPECT_EQ(default_check_name("price", 0), "price_check");
  EXPECT_EQ(default_check_name("price", 12), "price_check12");
  EXPECT_EQ(default_check_name(long_name, 0), std::string(57, 'n') + "_check");
  EXPECT_EQ(default_check_name(long_name, 1), std::string(56, 'n') + "_check1");
  // A two-byte character that does not fit whole is left out.
  EXPECT_EQ(default_check_name(std::string(56, 'n') + "éé", 0), std::string(56, 'n') + "_check");
}

// CREATE DOMAIN cannot declare a constraint NOT VALID: each is added by a statement of its
// own, right after the domain's, in the record's order.
TEST(RenderDomain, ConstraintsThatAreNotValidAreAddedAfterTheStatement) {
  // What is expected covers the clauses and the added constraints; the owner and the comment,
  // equal in all cases, are appended in the loop.
  struct Case {
    std::string label;
    DomainDef def;
    std::string expected;  // what follows the head line "create domain\t\t\"app\".\"d\"\n"
  };
  // Puts unvalidated constraints into a copy of the record. They are a list of their own beside
  // the validated ones, and their names are always spelled out in these cases.
  auto not_valid = [](DomainDef def, std::vector<DomainConstraint> constraints) {
    def.not_valid_constraints = std::move(constraints);
    return def;
  };
  // Starts with a line break, so each added constraint is set off by a blank line in the rendered
  // text, a second one from the first as well.
  const std::string alter = "\nalter domain\t\t\"app\".\"d\"\n\tadd constraint\t";
  // The create statement has to be complete before the first alter, so in the first case the
  // semicolon goes to not null. In the last case the word CHECK also occurs inside the string
  // literal and must stay there in capitals, because a change would alter what the constraint
  // tests.
  const Case cases[] = {
      {"the only check is not valid: the create statement ends on its last clause",
       not_valid(domain("int4", true, nullopt, {}), {{"a_small", "CHECK ((VALUE < 100))"}}),
       "\tas\t\tint4\n\tnot null;\n" + alter +
           "\"a_small\"\n\t\t\t\tcheck ((VALUE < 100))\n\t\t\t\tnot valid;\n"},
      {"validated checks stay in the create statement; a quoted name has its quotes doubled",
       not_valid(domain("int4", false, nullopt, {"CHECK ((VALUE > 0))"}),
                 {{"Weird \"Name\"", "CHECK ((VALUE <> 3))"}, {"nv2", "CHECK ((VALUE <> 4))"}}),
       "\tas\t\tint4\n\tcheck ((VALUE > 0));\n" + alter +
           "\"Weird \"\"Name\"\"\"\n\t\t\t\tcheck ((VALUE <> 3))\n\t\t\t\tnot valid;\n" + alter +
           "\"nv2\"\n\t\t\t\tcheck ((VALUE <> 4))\n\t\t\t\tnot valid;\n"},
      {"only the leading upper-case CHECK is lowered",
       not_valid(domain("text", false, nullopt, {}), {{"c", "CHECK ((VALUE <> 'CHECK '::text))"}}),
       "\tas\t\ttext;\n" + alter + "\"c\"\n\t\t\t\tcheck ((VALUE <> 'CHECK '::text))\n\t\t\t\tnot valid;\n"},
  };
  for (const Case& c : cases) {
    // A copy, as the cases are constant. Owner and comment are set to pin the place of the added
    // constraints: after the create statement and before both of these.
    DomainDef def = c.def;
    def.owner = "owner";
    def.comment = "c";
    EXPECT_EQ(render_domain(RenderOptions{}, def), "create domain\t\t\"app\".\"d\"\n" + c.expected +
                                                       "\nalter domain \"app\".\"d\" owner to \"owner\";\n" +
                                                       "\ncomment on domain\t\"app\".\"d\"\n\tis\t\t'c';\n")
        << c.label;
  }
}

// The same order as for types: statement, owner, privileges, comment. The word domain takes the
// place of type in all of them.
TEST(RenderDomain, OwnerPrivilegesAndCommentFollowTheStatement) {
  DomainDef def = domain("int4", false, nullopt, {});
  def.owner = "owner";
  def.privileges = {revoke(""), grant("reader")};
  def.comment = "it's a domain";
  const std::string name = "\"app\".\"d\"";
  const std::string statement = "create domain\t\t" + name + "\n\tas\t\tint4;\n";
  const std::string grants = "\nrevoke usage on domain " + name + " from public;\n" +
                             "\ngrant usage on domain " + name + " to \"reader\";\n";
  const std::string comment = "\ncomment on domain\t" + name + "\n\tis\t\t'it''s a domain';\n";

  Settings settings;
  EXPECT_EQ(render_domain(settings.render_options(), def),
            statement + "\nalter domain " + name + " owner to \"owner\";\n" + grants + comment);
  // As with types, switching the owner off must leave the privileges and the comment where they
  // were.
  settings.no_owner = true;
  EXPECT_EQ(render_domain(settings.render_options(), def), statement + grants + comment);
}

// ---- Collations -----------------------------------------------------------------------------

CollationDef collation(std::string provider, std::optional<std::string> lc_collate,
                       std::optional<std::string> lc_ctype, std::optional<std::string> locale,
                       std::optional<std::string> rules, bool deterministic = true) {
  // The provider is the catalog's code as a text, such as c, i, b or d. The optional values stay
  // null when not given, which is different from an empty text: the renderer falls back or leaves
  // out a line because of it.
  CollationDef def;
  def.schema = "app";
  def.name = "c";
  def.provider = std::move(provider);
  def.lc_collate = std::move(lc_collate);
  def.lc_ctype = std::move(lc_ctype);
  def.locale = std::move(locale);
  def.rules = std::move(rules);
  def.deterministic = deterministic;
  return def;
}

// Each provider has its own set of options, and a record may hold values that do not belong to its
// provider; the cases check that those are not written.
TEST(RenderCollation, WritesTheOptionsOfItsProvider) {
  // The options are without the last line break, which belongs to the closing line added in the
  // loop.
  struct Case {
    std::string label;
    CollationDef def;
    std::string options;  // between "create collation\t\"app\".\"c\"\t(\n" and the closing line
  };
  // For libc the locale only fills a category that is missing: POSIX, null and locale C give
  // lc_collate POSIX and lc_ctype C. With both categories present it is ignored, as in the first
  // case. For icu it is the other way round: the locale counts and the categories do not. The text
  // icu is not one of the codes, so it is written as it stands and treated like libc, with
  // categories and no locale. The deterministic line appears for false alone, true being the
  // default.
  const Case cases[] = {
      {"libc with both categories; locale and rules are not libc's",
       collation("c", "de_DE.utf8", "C.UTF-8", "ignored", "ignored"),
       "\t\t\t\tprovider\t= libc,\n\t\t\t\tlc_collate\t= 'de_DE.utf8',\n\t\t\t\tlc_ctype\t= 'C.UTF-8'"},
      {"libc given one locale (as a dump writes it) sets both categories",
       collation("c", nullopt, nullopt, "C", nullopt),
       "\t\t\t\tprovider\t= libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'C'"},
      {"libc keeps a category it has over the locale", collation("c", "POSIX", nullopt, "C", nullopt),
       "\t\t\t\tprovider\t= libc,\n\t\t\t\tlc_collate\t= 'POSIX',\n\t\t\t\tlc_ctype\t= 'C'"},
      {"libc without any locale", collation("c", nullopt, nullopt, nullopt, nullopt),
       "\t\t\t\tprovider\t= libc"},
      {"icu with locale and rules; the categories are not icu's",
       collation("i", "C", "C", "und", "&a < b", false),
       "\t\t\t\tprovider\t= icu,\n\t\t\t\tlocale\t\t= 'und',\n\t\t\t\trules\t\t= '&a < b',\n"
       "\t\t\t\tdeterministic\t= false"},
      {"icu without rules", collation("i", nullopt, nullopt, "und-u-ks-level2", nullopt),
       "\t\t\t\tprovider\t= icu,\n\t\t\t\tlocale\t\t= 'und-u-ks-level2'"},
      {"builtin keeps its locale", collation("b", nullopt, nullopt, "C.UTF-8", nullopt),
       "\t\t\t\tprovider\t= builtin,\n\t\t\t\tlocale\t\t= 'C.UTF-8'"},
      {"the default provider", collation("d", nullopt, nullopt, nullopt, nullopt),
       "\t\t\t\tprovider\t= default"},
      {"an unknown provider text is written as it stands", collation("icu", "C", "C", "und", nullopt),
       "\t\t\t\tprovider\t= icu,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'C'"},
      {"single quotes are doubled", collation("i", nullopt, nullopt, "it's", "&'a' < b"),
       "\t\t\t\tprovider\t= icu,\n\t\t\t\tlocale\t\t= 'it''s',\n\t\t\t\trules\t\t= '&''a'' < b'"},
      {"nondeterministic libc", collation("c", "C", "C", nullopt, nullopt, false),
       "\t\t\t\tprovider\t= libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'C',\n"
       "\t\t\t\tdeterministic\t= false"},
  };
  Settings settings;
  for (const Case& c : cases)
    EXPECT_EQ(render_collation(settings.render_options(), c.def),
              "create collation\t\"app\".\"c\"\t(\n" + c.options + "\n\t\t\t);\n")
        << c.label;
}

// The owner and the comment are all that can follow the statement; collations have no privileges
// in PostgreSQL.
TEST(RenderCollation, OwnerAndCommentButNeverAGrant) {
  CollationDef def = collation("c", "C", "C", nullopt, nullopt);
  def.owner = "owner";
  def.comment = "it's a collation";
  const std::string statement =
      "create collation\t\"app\".\"c\"\t(\n\t\t\t\tprovider\t= libc,\n\t\t\t\tlc_collate\t= 'C',\n"
      "\t\t\t\tlc_ctype\t= 'C'\n\t\t\t);\n";
  const std::string comment = "\ncomment on collation\t\"app\".\"c\"\n\tis\t\t'it''s a collation';\n";
  Settings settings;
  EXPECT_EQ(render_collation(settings.render_options(), def),
            statement + "\nalter collation \"app\".\"c\" owner to \"owner\";\n" + comment);
  // Without the owner the comment moves up behind the statement.
  settings.no_owner = true;
  EXPECT_EQ(render_collation(settings.render_options(), def), statement + comment);
}

TEST(CollationsQuery, NamesTheLocaleColumnOfTheServerVersion) {
  // The version is the server's number form, 160000 for 16.0 and 170000 for 17.0. PostgreSQL 17
  // renamed the column, so the checks sit on both sides of that border: 169999 still has the old
  // name.
  EXPECT_STREQ(collation_locale_column(160000), "colliculocale");
  EXPECT_STREQ(collation_locale_column(169999), "colliculocale");
  EXPECT_STREQ(collation_locale_column(170000), "colllocale");
  EXPECT_STREQ(collation_locale_column(180002), "colllocale");
  // Called without the second argument, the query selects the rules column itself, as the last
  // check here shows.
  const std::string query = collations_query("colllocale");
  EXPECT_NE(query.find("\t\t\t\"c\".\"colllocale\" \"locale\",\n"), std::string::npos) << query;
  // The name for the other versions must not be left anywhere in the query, as a server rejects a
  // query that names a column it does not have.
  EXPECT_EQ(query.find("colliculocale"), std::string::npos);
  EXPECT_NE(query.find("\t\t\t\"c\".\"collicurules\" \"rules\",\n"), std::string::npos) << query;
}

TEST(CollationsQuery, SelectsNoRulesBeforeSixteen) {
  // The column for ICU rules exists from PostgreSQL 16 on. Before that a typed null stands in its
  // place, so the result keeps a column named rules and is read in the same way for all versions.
  EXPECT_STREQ(collation_rules_expression(150000), "null::text");
  EXPECT_STREQ(collation_rules_expression(159999), "null::text");
  EXPECT_STREQ(collation_rules_expression(160000), "\"c\".\"collicurules\"");
  // Puts both choices for version 15 together, the way a query for such a server is built.
  const std::string query =
      collations_query(collation_locale_column(150000), collation_rules_expression(150000));
  EXPECT_NE(query.find("\t\t\tnull::text \"rules\",\n"), std::string::npos) << query;
  // The real column must be gone completely, since even an unused mention would make an older
  // server refuse the query.
  EXPECT_EQ(query.find("collicurules"), std::string::npos);
}

}  // namespace
}  // namespace kt
