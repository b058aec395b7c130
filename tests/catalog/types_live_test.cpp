// The types, domains and collations passes against the running servers: each test builds
// its objects in a database of its own, runs one pass into a fresh directory and reads the
// files back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog/collations.h"
#include "catalog/collations_live.h"
#include "catalog/domains.h"
#include "catalog/domains_live.h"
#include "catalog/types.h"
#include "catalog/types_live.h"
#include "catalog_live_support.h"
#include "pg_exec.h"
#include "test_support.h"

namespace kt {
namespace {

// Runs the extraction passes for types, domains and collations against the servers in the
// parameter list and compares the written files with exact texts. A test fills a scratch database
// through SQL and hands a pass to run, often with a lambda that changes Settings. It gets back a
// PassRun holding the progress text and the files by path. Two tests go further: they drop the
// objects, execute the files they just read and run the passes again, so the second result must
// equal the first. The last test checks that a blocked write is reported through ok.
class TypesPass : public test::LivePassTest {};

// Builds the owner statement as it stands in a file, with the newline in front that leaves a blank
// line after the statement before it. The name and the owner are spliced in as they come, so
// callers pass them already quoted. The default owner fits objects the test does not hand to a
// role. For example, type and "app"."pair" give alter type "app"."pair" owner to "postgres"; on a
// line of its own.
std::string owned_by(const std::string& kind, const std::string& name,
                     const std::string& owner = "\"postgres\"") {
  return "\nalter " + kind + " " + name + " owner to " + owner + ";\n";
}

// Covers the three kinds of type that the types pass writes, with the edge cases of each in one
// database, so that a single run also shows what the pass leaves out.
TEST_P(TypesPass, CompositeEnumAndRangeTypes) {
  // The roles are declared before the database and so outlive it: locals are destroyed in reverse
  // order, and PostgreSQL refuses to drop a role that still owns objects or holds privileges
  // somewhere.
  test::ScratchRole owner(server(), "typeowner");
  test::ScratchRole reader(server(), "typereader");
  test::ScratchDatabase db(server(), "kt_types");
  // OWNER and READER in the SQL stand for the two roles passed at the end. The order of statements
  // matters: Level.x exists before the range over it, and app.steps is first a shell type, because
  // its canonical function needs the type and the full range needs the function. The labels of
  // app.mood go from sad, happy to sad, ok, happy, then first, sad, ok, happy, and it's last is
  // appended. Of app.pair the attributes a, "B c" and d are left, d last because it was added
  // last.
  db.exec(
      test::with_roles("create schema app;"
                       "create schema \"odd.schema\";"
                       "create schema skipme;"
                       // Composite types: a dropped attribute leaves no trace; with all attributes dropped
                       // the type is still there, with an empty list.
                       "create type app.pair as (a integer, gone text, \"B c\" character varying(5), m int4);"
                       "alter type app.pair drop attribute gone;"
                       "alter type app.pair drop attribute m;"
                       "alter type app.pair add attribute d numeric(8, 3)[];"
                       "create type app.hollow as (x int);"
                       "alter type app.hollow drop attribute x;"
                       "create table app.tbl (id int);"
                       "create view app.vw as select 1 as one;"
                       // Enums: sort order, not the order the labels were added in; one without labels.
                       "create type app.mood as enum ('sad', 'happy');"
                       "alter type app.mood add value 'ok' before 'happy';"
                       "alter type app.mood add value 'first' before 'sad';"
                       "alter type app.mood add value 'it''s last';"
                       "create type app.none as enum ();"
                       "create type \"odd.schema\".\"Level.x\" as enum ('lo', 'hi');"
                       // Ranges with every option; their multirange and array types are not extracted.
                       "create type app.floats as range (subtype = float8, subtype_diff = float8mi);"
                       "create type app.texts as range (subtype = text, collation = \"C\");"
                       // The subtype's own collation is not written (a range declared without one).
                       "create type app.named as range (subtype = text);"
                       "create operator class app.alt_ops for type int4 using btree as"
                       "  operator 1 <, operator 2 <=, operator 3 =, operator 4 >=, operator 5 >,"
                       "  function 1 btint4cmp (int4, int4);"
                       "create type app.steps;"
                       "create function app.steps_canonical (app.steps) returns app.steps"
                       "  language internal immutable strict as 'int4range_canonical';"
                       "create type app.steps as range (subtype = int4, subtype_opclass = app.alt_ops,"
                       "  canonical = app.steps_canonical, subtype_diff = int4range_subdiff);"
                       // A multirange name of the user's own is kept; the server's are not.
                       "create type app.levels as range (subtype = \"odd.schema\".\"Level.x\", "
                       "multirange_type_name = app.many);"
                       // Excluded schema and extension member.
                       "create type skipme.c as (x int);"
                       "create type skipme.e as enum ('x');"
                       "create type skipme.r as range (subtype = int8);"
                       "create type app.member as enum ('m');"
                       "create extension pg_buffercache schema app;"
                       "alter extension pg_buffercache add type app.member;"
                       // Owner, privileges, comments.
                       "alter type app.mood owner to OWNER;"
                       "revoke usage on type app.mood from public;"
                       "grant usage on type app.mood to READER with grant option;"
                       "comment on type app.mood is 'it''s a mood';"
                       "comment on type app.pair is 'two and more';"
                       "comment on type skipme.e is 'hidden';"
                       "grant usage on type app.floats to READER;",
                       owner, reader));

  // The call needs this-> because the new variable has the same name as the method: a C++ name is
  // in scope from its declarator on, so a plain run(...) here would mean the variable itself.
  test::PassRun run = this->run(extract_types, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting types...\n");
  // Comparing the whole list catches extra files as well as lost ones. Absent are the row types of
  // app.tbl and app.vw, the multirange types (app.many among them), the extension member
  // app.member and the three types of skipme. A dot in a schema or type name goes into the path
  // unchanged.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{"app/types/floats.sql", "app/types/hollow.sql", "app/types/levels.sql",
                                      "app/types/mood.sql", "app/types/named.sql", "app/types/none.sql",
                                      "app/types/pair.sql", "app/types/steps.sql", "app/types/texts.sql",
                                      "odd.schema/types/Level.x.sql"}));

  const std::string mood = "\"app\".\"mood\"";
  // Type names come back in their short forms: integer as int4, character varying(5) as
  // varchar(5). USAGE is the one privilege a type has, so granting it is written as grant all.
  // Only departures from the default privileges appear: app.mood lost the grant to public and says
  // so, while app.floats still has it and shows just the reader's grant. The range options keep a
  // fixed order, whatever the order of the declaration, and the last one has no comma.
  const std::map<std::string, std::string> expected = {
      {"app/types/pair.sql",
       "create type\t\t\"app\".\"pair\"\n\tas\t\t(\n\t\t\t\t\"a\"\t\tint4,\n\t\t\t\t\"B c\"\t\tvarchar(5),\n"
       "\t\t\t\t\"d\"\t\tnumeric(8,3)[]\n\t\t\t);\n" +
           owned_by("type", "\"app\".\"pair\"") +
           "\ncomment on type\t\t\"app\".\"pair\"\n\tis\t\t'two and more';\n"},
      {"app/types/hollow.sql",
       "create type\t\t\"app\".\"hollow\"\n\tas\t\t(\n\t\t\t);\n" + owned_by("type", "\"app\".\"hollow\"")},
      {"app/types/none.sql",
       "create type\t\t\"app\".\"none\"\n\tas\t\tenum (\n\t\t\t);\n" + owned_by("type", "\"app\".\"none\"")},
      {"app/types/mood.sql",
       "create type\t\t" + mood +
           "\n\tas\t\tenum (\n\t\t\t\t'first',\n\t\t\t\t'sad',\n\t\t\t\t'ok',\n\t\t\t\t'happy',\n"
           "\t\t\t\t'it''s last'\n\t\t\t);\n" +
           owned_by("type", mood, owner.sql()) + "\nrevoke all on type " + mood + " from public;\n" +
           "\ngrant all on type " + mood + " to " + reader.sql() + " with grant option;\n" +
           "\ncomment on type\t\t" + mood + "\n\tis\t\t'it''s a mood';\n"},
      {"odd.schema/types/Level.x.sql",
       "create type\t\t\"odd.schema\".\"Level.x\"\n\tas\t\tenum (\n\t\t\t\t'lo',\n\t\t\t\t'hi'\n\t\t\t);\n" +
           owned_by("type", "\"odd.schema\".\"Level.x\"")},
      {"app/types/floats.sql",
       "create type\t\t\"app\".\"floats\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= float8,\n"
       "\t\t\t\t\tsubtype_diff\t= float8mi\n\t\t\t\t);\n" +
           owned_by("type", "\"app\".\"floats\"") + "\ngrant all on type \"app\".\"floats\" to " +
           reader.sql() + ";\n"},
      {"app/types/texts.sql",
       "create type\t\t\"app\".\"texts\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= text,\n"
       "\t\t\t\t\tcollation\t= \"C\"\n\t\t\t\t);\n" +
           owned_by("type", "\"app\".\"texts\"")},
      {"app/types/named.sql",
       "create type\t\t\"app\".\"named\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= text\n\t\t\t\t);\n" +
           owned_by("type", "\"app\".\"named\"")},
      {"app/types/steps.sql",
       "create type\t\t\"app\".\"steps\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= int4,\n"
       "\t\t\t\t\tsubtype_opclass\t= \"app\".\"alt_ops\",\n\t\t\t\t\tcanonical\t= app.steps_canonical,\n"
       "\t\t\t\t\tsubtype_diff\t= int4range_subdiff\n\t\t\t\t);\n" +
           owned_by("type", "\"app\".\"steps\"")},
      {"app/types/levels.sql",
       "create type\t\t\"app\".\"levels\"\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= "
       "\"odd.schema\".\"Level.x\",\n"
       "\t\t\t\t\tmultirange_type_name\t= \"app\".\"many\"\n"
       "\t\t\t\t);\n" +
           owned_by("type", "\"app\".\"levels\"")},
  };
  // Map-style indexing gives an empty text for a path that is not there, so a lost file shows up
  // as a text difference named by its path. The list of paths is compared before this loop because
  // such indexing may also add entries.
  for (const auto& [path, text] : expected) EXPECT_EQ(run.files[path], text) << path;

  // Without owners and privileges only the statement and the comment are left.
  test::PassRun bare = this->run(extract_types, db, [](Settings& s) {
    // Naming app as the included schema leaves out odd.schema and skipme without an exclude list.
    s.include_schemas = {"app"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  // Nine are the ten files of the first run less odd.schema/types/Level.x.sql. The extension
  // member is still left out, or there would be ten.
  EXPECT_EQ(bare.files.size(), 9u);
  // The comment now follows the statement directly, with one blank line between them; the skipped
  // owner and privilege parts leave no gap behind.
  EXPECT_EQ(bare.files["app/types/mood.sql"],
            "create type\t\t" + mood +
                "\n\tas\t\tenum (\n\t\t\t\t'first',\n\t\t\t\t'sad',\n\t\t\t\t'ok',\n\t\t\t\t'happy',\n"
                "\t\t\t\t'it''s last'\n\t\t\t);\n" +
                "\ncomment on type\t\t" + mood + "\n\tis\t\t'it''s a mood';\n");
  // The reader does hold a grant on app.floats in this database, as the first run showed, so its
  // absence here comes from no_privileges and not from missing data.
  EXPECT_EQ(bare.files["app/types/floats.sql"].find("grant"), std::string::npos);
}

// A range file, run as SQL after its range was dropped, makes the range again as it was: the
// pass then writes the same file. A collation is written only where it is not the subtype's
// own, which a range declared without a collation gets anyway.
TEST_P(TypesPass, RangeFilesRecreateTheirRanges) {
  test::ScratchDatabase db(server(), "kt_range_replay");
  // The six ranges pair up by rule. plain and c_text share the subtype text, but only c_text
  // departs from its collation. posix and posix_as_c share a domain whose own collation is
  // "POSIX", so "C" is a departure there too. floats and alt carry a difference function and an
  // operator class that is not the default for int4. The comment on plain shows that comments
  // survive the replay as well.
  db.exec(
      "create schema app;"
      "create domain app.posix_text as text collate \"POSIX\";"
      "create operator class app.alt_ops for type int4 using btree as"
      "  operator 1 <, operator 2 <=, operator 3 =, operator 4 >=, operator 5 >,"
      "  function 1 btint4cmp (int4, int4);"
      "create type app.plain as range (subtype = text);"
      "create type app.c_text as range (subtype = text, collation = \"C\");"
      "create type app.posix as range (subtype = app.posix_text);"
      "create type app.posix_as_c as range (subtype = app.posix_text, collation = \"C\");"
      "create type app.floats as range (subtype = float8, subtype_diff = float8mi);"
      "create type app.alt as range (subtype = int4, subtype_opclass = app.alt_ops);"
      "comment on type app.plain is 'it''s plain';");
  // Has to name each range created above: the list gives the expected number of files and drives
  // the drops further down. A range missing here would fail the count.
  const std::vector<std::string> ranges = {"plain", "c_text", "posix", "posix_as_c", "floats", "alt"};

  test::PassRun first = this->run(extract_types, db);
  // An assertion that stops the test, since the steps below drop the ranges and rebuild them from
  // these files; with a wrong set they would only report follow-on errors.
  ASSERT_EQ(first.files.size(), ranges.size());
  // Returns the collation line without its line break, or an empty string when the file has none.
  // The search text starts with one tab, so of the five tabs that indent the option only the last
  // is part of the result. A comma would be part of it too, but in the ranges asked about here the
  // collation is the last option.
  auto collation_line = [&](const std::string& range) {
    const std::string& text = first.files["app/types/" + range + ".sql"];
    const size_t at = text.find("\tcollation\t= ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(collation_line("plain"), "");
  // The server stores a collation for this range as well, the "POSIX" it took from app.posix_text.
  // Leaving it out is right because declaring the range over that domain again brings it back.
  EXPECT_EQ(collation_line("posix"), "");
  EXPECT_EQ(collation_line("c_text"), "\tcollation\t= \"C\"");
  EXPECT_EQ(collation_line("posix_as_c"), "\tcollation\t= \"C\"");

  // Only the ranges go. The schema, the domain app.posix_text and the operator class app.alt_ops
  // must stay, because the types pass writes no files for them and the replayed statements refer
  // to them. No range here uses another, so the order of drops and replays is free.
  for (const std::string& range : ranges) db.exec("drop type app." + range);
  test::exec_files(db, first.files);
  test::PassRun again = this->run(extract_types, db);
  // Compares paths and texts together, so a lost option, a changed comment or an extra file all
  // fail the round trip.
  EXPECT_EQ(again.files, first.files);
}

// Covers the clauses of a domain one by one and in combination, then the rules on names,
// collations, unvalidated checks, owners and privileges.
TEST_P(TypesPass, DomainsWithTheirClauses) {
  test::ScratchRole owner(server(), "domowner");
  test::ScratchRole reader(server(), "domreader");
  test::ScratchDatabase db(server(), "kt_domains");
  // app.positive gets b_positive and c_even first and a_bounded later, so name order differs from
  // the order of creation. On app.checked three checks are added NOT VALID and d_seven is
  // validated afterwards, which leaves a_small and c "odd" unvalidated. app.recollated departs
  // from its base domain's "C", while app.plain names the collation that text has anyway. The
  // composite type in Sales/EU must come before the domain over it.
  db.exec(test::with_roles(
      "create schema app;"
      "create schema \"Sales/EU\";"
      "create schema skipme;"
      "create type \"Sales/EU\".\"Money Pair\" as (amount numeric, currency char(3));"
      // Checks are written in constraint-name order, whatever order they were added in.
      "create domain app.positive as integer not null default 1"
      "  constraint b_positive check (value > 0)"
      "  constraint c_even check (value % 2 = 0);"
      "alter domain app.positive add constraint a_bounded check (value < 1000);"
      "create domain app.short as character varying(20);"
      "create domain app.price as numeric(10, 2) default 0.00;"
      "create domain app.required as text not null;"
      // A check the server names keeps the file as it was.
      "create domain app.nullable as text null check (value is not null or value is null);"
      "create domain \"Sales/EU\".\"Amount\" as \"Sales/EU\".\"Money Pair\";"
      // A collation is written only where it is not the base type's own.
      "create domain app.collated as text collate \"C\";"
      "create domain app.inherits as app.collated;"
      "create domain app.recollated as app.collated collate \"POSIX\";"
      "create domain app.plain as text collate \"default\";"
      // Checks added NOT VALID follow the statement, in name order; one validated
      // since joins the others.
      "create domain app.checked as integer constraint b_positive check (value > 0);"
      "alter domain app.checked add constraint \"c \"\"odd\"\"\" check (value % 2 = 1) not valid;"
      "alter domain app.checked add constraint a_small check (value < 100) not valid;"
      "alter domain app.checked add constraint d_seven check (value <> 7) not valid;"
      "alter domain app.checked validate constraint d_seven;"
      "create domain skipme.hidden as int;"
      "create domain app.member as int;"
      "create extension pg_buffercache schema app;"
      "alter extension pg_buffercache add domain app.member;"
      "alter domain app.positive owner to OWNER;"
      "grant usage on domain app.positive to READER;"
      "revoke usage on domain app.short from public;"
      "comment on domain app.positive is 'it''s positive';"
      "comment on domain skipme.hidden is 'hidden';",
      owner, reader));

  test::PassRun run = this->run(extract_domains, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting domains...\n");
  // The slash in the schema name is written as %2F, so it cannot split the path into another
  // directory. That file sorts first because an upper-case S comes before a lower-case a in byte
  // order. The domains skipme.hidden and app.member are absent, one by its schema, the other as a
  // member of an extension.
  EXPECT_EQ(test::keys(run.files),
            (std::vector<std::string>{
                "Sales%2FEU/domains/Amount.sql", "app/domains/checked.sql", "app/domains/collated.sql",
                "app/domains/inherits.sql", "app/domains/nullable.sql", "app/domains/plain.sql",
                "app/domains/positive.sql", "app/domains/price.sql", "app/domains/recollated.sql",
                "app/domains/required.sql", "app/domains/short.sql"}));

  const std::string positive = "\"app\".\"positive\"";
  // Checks with names of their own keep them, each on lines of its own.
  const std::string positive_checks =
      "\tconstraint\t\"a_bounded\"\n\t\t\t\tcheck ((VALUE < 1000))\n"
      "\tconstraint\t\"b_positive\"\n\t\t\t\tcheck ((VALUE > 0))\n"
      "\tconstraint\t\"c_even\"\n\t\t\t\tcheck (((VALUE % 2) = 0));\n";
  // The clauses follow one order: base type, collation, not null, default, checks, and the
  // semicolon ends the last one present. Check texts are the server's own rendering, hence VALUE
  // in capitals and the extra parentheses. The check of app.nullable was declared without a name
  // and so has no constraint line. For app.checked, d_seven stands in the create statement
  // although it was added NOT VALID, because it has been validated since.
  const std::map<std::string, std::string> expected = {
      {"app/domains/positive.sql",
       "create domain\t\t" + positive + "\n\tas\t\tint4\n\tnot null\n\tdefault\t\t1\n" + positive_checks +
           owned_by("domain", positive, owner.sql()) + "\ngrant all on domain " + positive + " to " +
           reader.sql() + ";\n" + "\ncomment on domain\t" + positive + "\n\tis\t\t'it''s positive';\n"},
      {"app/domains/short.sql", "create domain\t\t\"app\".\"short\"\n\tas\t\tvarchar(20);\n" +
                                    owned_by("domain", "\"app\".\"short\"") +
                                    "\nrevoke all on domain \"app\".\"short\" from public;\n"},
      {"app/domains/price.sql",
       "create domain\t\t\"app\".\"price\"\n\tas\t\tnumeric(10,2)\n\tdefault\t\t0.00;\n" +
           owned_by("domain", "\"app\".\"price\"")},
      {"app/domains/required.sql", "create domain\t\t\"app\".\"required\"\n\tas\t\ttext\n\tnot null;\n" +
                                       owned_by("domain", "\"app\".\"required\"")},
      {"app/domains/nullable.sql",
       "create domain\t\t\"app\".\"nullable\"\n\tas\t\ttext\n\tcheck (((VALUE IS NOT NULL) OR (VALUE IS "
       "NULL)));\n" +
           owned_by("domain", "\"app\".\"nullable\"")},
      {"Sales%2FEU/domains/Amount.sql",
       "create domain\t\t\"Sales/EU\".\"Amount\"\n\tas\t\t\"Sales/EU\".\"Money Pair\";\n" +
           owned_by("domain", "\"Sales/EU\".\"Amount\"")},
      {"app/domains/collated.sql",
       "create domain\t\t\"app\".\"collated\"\n\tas\t\ttext\n\tcollate\t\t\"C\";\n" +
           owned_by("domain", "\"app\".\"collated\"")},
      {"app/domains/inherits.sql", "create domain\t\t\"app\".\"inherits\"\n\tas\t\t\"app\".\"collated\";\n" +
                                       owned_by("domain", "\"app\".\"inherits\"")},
      {"app/domains/recollated.sql",
       "create domain\t\t\"app\".\"recollated\"\n\tas\t\t\"app\".\"collated\"\n\tcollate\t\t\"POSIX\";\n" +
           owned_by("domain", "\"app\".\"recollated\"")},
      {"app/domains/plain.sql",
       "create domain\t\t\"app\".\"plain\"\n\tas\t\ttext;\n" + owned_by("domain", "\"app\".\"plain\"")},
      {"app/domains/checked.sql",
       "create domain\t\t\"app\".\"checked\"\n\tas\t\tint4\n"
       "\tconstraint\t\"b_positive\"\n\t\t\t\tcheck ((VALUE > 0))\n"
       "\tconstraint\t\"d_seven\"\n\t\t\t\tcheck ((VALUE <> 7));\n"
       "\nalter domain\t\t\"app\".\"checked\"\n\tadd constraint\t\"a_small\"\n\t\t\t\tcheck ((VALUE < 100))\n"
       "\t\t\t\tnot valid;\n"
       // The file groups statements of the same kind without a blank line.
       "alter domain\t\t\"app\".\"checked\"\n\tadd constraint\t\"c \"\"odd\"\"\"\n"
       "\t\t\t\tcheck (((VALUE % 2) = 1))\n\t\t\t\tnot valid;\n"
       "alter domain \"app\".\"checked\" owner to \"postgres\";\n"},
  };
  for (const auto& [path, text] : expected) EXPECT_EQ(run.files[path], text) << path;

  test::PassRun bare = this->run(extract_domains, db, [](Settings& s) {
    // Limits the run to app, which drops the one domain of Sales/EU: ten files remain of the
    // eleven.
    s.include_schemas = {"app"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  EXPECT_EQ(bare.files.size(), 10u);
  // Names and order of the checks belong to the statement itself and stay as they are; only the
  // owner and the grant disappear.
  EXPECT_EQ(bare.files["app/domains/positive.sql"],
            "create domain\t\t" + positive + "\n\tas\t\tint4\n\tnot null\n\tdefault\t\t1\n" +
                positive_checks + "\ncomment on domain\t" + positive + "\n\tis\t\t'it''s positive';\n");
}

// Domain and composite type files, run as SQL after their objects were dropped, make them again
// as they were: the passes then write the same files. Collations of pg_catalog and of a user
// schema, on domains and on attributes (also of a domain type whose own collation differs), and
// check constraints that are not validated.
TEST_P(TypesPass, DomainAndCompositeFilesRecreateTheirObjects) {
  test::ScratchDatabase db(server(), "kt_domain_replay");
  // Objects are created before those that use them: the collation first, then app.c_text, which
  // app.inherits and app.pair need. The collation's name holds a comma, a blank and quotes, so
  // wrong quoting would break the replay. The attributes of app.pair differ in one point each:
  // note overrides the collation of its domain type, same keeps it, label has the default and n is
  // of a type without collation.
  db.exec(
      "create schema app;"
      "create schema \"Sales/EU\";"
      "create collation \"Sales/EU\".\"Coll, \"\"odd\"\"\" (provider = libc, locale = 'C');"
      "create domain app.c_text as text collate \"C\" constraint c_text_len check (length(value) < 10);"
      "create domain app.inherits as app.c_text;"
      "create domain app.odd as text collate \"Sales/EU\".\"Coll, \"\"odd\"\"\" not null default 'x';"
      "create domain app.checked as integer not null default 1 constraint b_positive check (value > 0);"
      "alter domain app.checked add constraint \"a \"\"small\"\"\" check (value < 100) not valid;"
      "alter domain app.checked add constraint c_odd check (value % 2 = 1) not valid;"
      "comment on domain app.checked is 'it''s checked';"
      "create type app.pair as (code text collate \"C\", label text, note app.c_text collate \"POSIX\","
      "  same app.c_text, odd varchar(5) collate \"Sales/EU\".\"Coll, \"\"odd\"\"\", n int4);");
  // Listed in an order in which a domain comes after the one it is based on, inherits after
  // c_text. The drops below walk the list backwards and depend on this.
  const std::vector<std::string> domains = {"c_text", "inherits", "odd", "checked"};

  test::PassRun first_domains = this->run(extract_domains, db);
  test::PassRun first_types = this->run(extract_types, db);
  // Both assertions stop the test before anything is dropped, because a replay from an incomplete
  // set of files could not bring all the objects back.
  ASSERT_EQ(first_domains.files.size(), domains.size());
  ASSERT_EQ(test::keys(first_types.files), (std::vector<std::string>{"app/types/pair.sql"}));
  // An attribute's collation is written where it differs from that of its type. So note, a "C"
  // domain with "POSIX", has one, while same, of the same domain, has none, and neither has label.
  EXPECT_EQ(first_types.files["app/types/pair.sql"],
            "create type\t\t\"app\".\"pair\"\n\tas\t\t(\n"
            "\t\t\t\t\"code\"\t\ttext collate \"C\",\n"
            "\t\t\t\t\"label\"\t\ttext,\n"
            "\t\t\t\t\"note\"\t\t\"app\".\"c_text\" collate \"POSIX\",\n"
            "\t\t\t\t\"same\"\t\t\"app\".\"c_text\",\n"
            "\t\t\t\t\"odd\"\t\tvarchar(5) collate \"Sales/EU\".\"Coll, \"\"odd\"\"\",\n"
            "\t\t\t\t\"n\"\t\tint4\n"
            "\t\t\t);\n" +
                owned_by("type", "\"app\".\"pair\""));
  // The default comes back as 'x'::text, the server's rendering with an explicit cast, and not as
  // the plain 'x' that was declared.
  EXPECT_EQ(
      first_domains.files["app/domains/odd.sql"],
      "create domain\t\t\"app\".\"odd\"\n\tas\t\ttext\n\tcollate\t\t\"Sales/EU\".\"Coll, \"\"odd\"\"\"\n"
      "\tnot null\n\tdefault\t\t'x'::text;\n" +
          owned_by("domain", "\"app\".\"odd\""));

  // The composite type goes first, since two of its attributes are of app.c_text and PostgreSQL
  // will not drop a domain that is still in use. The same holds for inherits, which the backward
  // walk drops before c_text. The schemas and the collation stay, as neither pass writes them.
  db.exec("drop type app.pair");
  for (auto it = domains.rbegin(); it != domains.rend(); ++it) db.exec("drop domain app." + *it);
  // The domain files run before the type file, because app.pair can only be created once
  // app.c_text exists again.
  for (const test::PassRun* run : {&first_domains, &first_types}) test::exec_files(db, run->files);
  EXPECT_EQ(this->run(extract_domains, db).files, first_domains.files);
  EXPECT_EQ(this->run(extract_types, db).files, first_types.files);
  // The constraints came back not validated.
  EXPECT_EQ(test::exec_scalar(server(), db.name(),
                              "select string_agg(conname, ',' order by conname) from pg_catalog.pg_constraint"
                              " where contypid = 'app.checked'::regtype and not convalidated"),
            "a \"small\",c_odd");
}

// Covers libc collations on all servers, and icu and builtin ones where the server has the
// provider; the lists of expected paths and texts grow along with what was created.
TEST_P(TypesPass, CollationsOfEachProvider) {
  test::ScratchRole owner(server(), "collowner");
  test::ScratchRole reader(server(), "collreader");
  test::ScratchDatabase db(server(), "kt_collations");
  // app.mixed gets two different categories, so that swapping lc_collate and lc_ctype would show
  // in its file. "Copied" takes its settings from "C" and is expected with options of its own,
  // without a trace of the source.
  db.exec(
      test::with_roles("create schema app;"
                       "create schema skipme;"
                       "create collation app.posix (provider = libc, locale = 'C');"
                       "create collation app.mixed (provider = libc, lc_collate = 'C', lc_ctype = 'POSIX');"
                       "create collation app.\"Copied\" from \"C\";"
                       "create collation skipme.hidden (provider = libc, locale = 'C');"
                       "create collation app.member (provider = libc, locale = 'C');"
                       "create extension pg_buffercache schema app;"
                       "alter extension pg_buffercache add collation app.member;"
                       "alter collation app.mixed owner to OWNER;"
                       "comment on collation app.mixed is 'it''s mixed';"
                       "comment on collation skipme.hidden is 'hidden';",
                       owner, reader));
  // Kept in byte order, in which the capital C of Copied comes first. The insertions below have to
  // preserve it, because the list is compared element by element.
  std::vector<std::string> paths = {"app/collations/Copied.sql", "app/collations/mixed.sql",
                                    "app/collations/posix.sql"};

  // ICU is a build option of the server. Its collations are in the catalog when it is there, so
  // one row of provider i is enough; a query without a value counts as no ICU.
  const bool icu =
      test::exec_scalar(server(), db.name(),
                        "select exists (select from pg_catalog.pg_collation where collprovider = 'i')")
          .value_or("f") == "t";
  if (icu) {
    db.exec(test::with_roles(
        "create collation app.folded (provider = icu, locale = 'und-u-ks-level2', deterministic = false);"
        "create collation app.tailored (provider = icu, locale = 'und', rules = '&a < b < c');"
        "alter collation app.folded owner to OWNER;"
        "comment on collation app.folded is 'folds case';",
        owner, reader));
    // folded belongs between Copied and mixed, hence the position after the first element.
    // tailored and later utf8 sort after posix and can simply be appended.
    paths.insert(paths.begin() + 1, "app/collations/folded.sql");
    paths.push_back("app/collations/tailored.sql");
  }
  // The builtin provider came with PostgreSQL 17, so the PG16 server is left out. Converting the
  // parameter to std::string makes this a comparison of texts and not of pointers.
  const bool builtin = std::string(GetParam()) != "PG16";
  if (builtin) {
    db.exec("create collation app.utf8 (provider = builtin, locale = 'C.UTF-8');");
    paths.push_back("app/collations/utf8.sql");
  }

  test::PassRun run = this->run(extract_collations, db, [](Settings& s) { s.exclude_schemas = {"skipme"}; });
  EXPECT_EQ(run.progress, "Extracting collations...\n");
  EXPECT_EQ(test::keys(run.files), paths);

  // Wraps the options in the head and closing lines. The options text starts with the provider's
  // value and brings its own commas and line breaks for whatever follows, so "libc" alone would
  // give a statement with the provider line only.
  auto statement = [](const std::string& name, const std::string& options) {
    return "create collation\t\"app\".\"" + name + "\"\t(\n\t\t\t\tprovider\t= " + options + "\n\t\t\t);\n";
  };
  // A libc collation declared with one locale is stored as two categories, so app.posix is
  // expected with lc_collate and lc_ctype and without a locale line.
  std::map<std::string, std::string> expected = {
      {"app/collations/posix.sql",
       statement("posix", "libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'C'") +
           owned_by("collation", "\"app\".\"posix\"")},
      {"app/collations/mixed.sql",
       statement("mixed", "libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'POSIX'") +
           owned_by("collation", "\"app\".\"mixed\"", owner.sql()) +
           "\ncomment on collation\t\"app\".\"mixed\"\n\tis\t\t'it''s mixed';\n"},
      {"app/collations/Copied.sql",
       statement("Copied", "libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'C'") +
           owned_by("collation", "\"app\".\"Copied\"")},
  };
  // folded is nondeterministic and says so. tailored is deterministic, which is the default, and
  // has no such line.
  if (icu) {
    expected["app/collations/folded.sql"] =
        statement("folded", "icu,\n\t\t\t\tlocale\t\t= 'und-u-ks-level2',\n\t\t\t\tdeterministic\t= false") +
        owned_by("collation", "\"app\".\"folded\"", owner.sql()) +
        "\ncomment on collation\t\"app\".\"folded\"\n\tis\t\t'folds case';\n";
    expected["app/collations/tailored.sql"] =
        statement("tailored", "icu,\n\t\t\t\tlocale\t\t= 'und',\n\t\t\t\trules\t\t= '&a < b < c'") +
        owned_by("collation", "\"app\".\"tailored\"");
  }
  if (builtin)
    expected["app/collations/utf8.sql"] = statement("utf8", "builtin,\n\t\t\t\tlocale\t\t= 'C.UTF-8'") +
                                          owned_by("collation", "\"app\".\"utf8\"");
  for (const auto& [path, text] : expected) EXPECT_EQ(run.files[path], text) << path;

  // Collations carry no privileges: nothing changes without them, and the owner line goes.
  test::PassRun bare = this->run(extract_collations, db, [](Settings& s) {
    s.exclude_schemas = {"skipme"};
    s.no_owner = true;
    s.no_privileges = true;
  });
  // Apart from the owner statement the text equals the one in the first run, with the comment
  // moved up behind the statement.
  EXPECT_EQ(bare.files["app/collations/mixed.sql"],
            statement("mixed", "libc,\n\t\t\t\tlc_collate\t= 'C',\n\t\t\t\tlc_ctype\t= 'POSIX'") +
                "\ncomment on collation\t\"app\".\"mixed\"\n\tis\t\t'it''s mixed';\n");
}

TEST_P(TypesPass, WriteFailureEndsThePass) {
  test::ScratchDatabase db(server(), "kt_types_writefail");
  // One object for each of the three passes: a pass with nothing to write would have no write that
  // could fail.
  db.exec(
      "create schema app; create type app.e as enum ('a'); create domain app.d as int;"
      "create collation app.c (provider = libc, locale = 'C');");
  // All three passes must report the failure through ok; a pass that swallowed it would look like
  // a complete extraction.
  for (const test::PassRun& run : run_blocked({extract_types, extract_domains, extract_collations}, db))
    EXPECT_FALSE(run.ok);
}

// Repeats the tests above for each server in kVersionServers. The parameter is the server's name,
// which the collation test compares with PG16, and server_name turns it into the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Servers, TypesPass, ::testing::ValuesIn(test::kVersionServers), test::server_name);

}  // namespace
}  // namespace kt
