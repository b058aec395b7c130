// CREATE TABLE statements of a dump, and the constraint-name and storage-parameter readers that
// the ALTER TABLE parser shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/kinds/tables.h"
#include "dump/parse/clauses.h"
#include "dump/parse/parsers.h"
#include "dump/registry.h"
#include "dump_test_support.h"

namespace kt {
namespace {

// Feeds CREATE TABLE texts to the parser and compares the whole resulting record, or the exact
// error, with one built by hand. Accepted statements mostly pass through `created`, which starts
// from an empty model and hands back the single table; tests that need the error or the model's
// earlier state call `create` themselves. Expected records start from `new_table` and gain columns
// through `column` and the small `with_...` wrappers, each of which changes one field of a copy.
// The last two tests leave the model out and call the constraint-name and storage-parameter
// readers directly.
Result<void> create(DumpModel& model, std::string text) {
  return parse_create_table(model, DumpStatement{std::move(text), 7});
}

// A table as CREATE TABLE makes it before any column or option is read.
TableDef new_table(std::string schema, std::string name) {
  TableDef table;
  table.schema = std::move(schema);
  table.name = std::move(name);
  // Expected to be true for the accepted statements here although none of them names a primary
  // key, so it is the parser's starting value and not something read from the text.
  table.has_local_primary_key = true;
  return table;
}

// `not_null` stands apart from the name of a NOT NULL constraint and from its NO INHERIT mark. A
// row that expects either of those must also pass true here.
ColumnDef column(std::string name, std::string type, bool not_null = false) {
  ColumnDef def;
  def.name = std::move(name);
  def.data_type = std::move(type);
  def.not_null = not_null;
  return def;
}

// The wrappers take the column by value and return it, so they nest in any order:
// `with_default(column("a", "integer"), "0")` is a column with only its default changed. The
// expression is compared as text, casts and quotes included.
ColumnDef with_default(ColumnDef def, std::string expression) {
  def.default_expr = std::move(expression);
  return def;
}

// The text is the collation in the form the record keeps, so `pg_catalog."C"` in a statement is
// expected as `"C"`, quotes and all, while `public.german` keeps its schema.
ColumnDef with_collation(ColumnDef def, std::string collation) {
  def.collation = std::move(collation);
  return def;
}

// `Generated` and `Identity` both convert to the parameter. For `Generated` the second value, when
// true, marks a virtual column; for `Identity` true means ALWAYS and false means BY DEFAULT.
ColumnDef with_generation(ColumnDef def, ColumnGeneration generation) {
  def.generation = std::move(generation);
  return def;
}

ColumnDef with_compression(ColumnDef def, std::string method) {
  def.compression = std::move(method);
  return def;
}

// Sets the name alone and leaves `not_null` as it was. The name is expected without its quotes:
// `"Id required"` in the statement becomes `Id required`.
ColumnDef with_not_null_name(ColumnDef def, std::string name) {
  def.not_null_name = std::move(name);
  return def;
}

// Sets the mark alone, so it is wrapped around a column that is already NOT NULL.
ColumnDef without_inheritance(ColumnDef def) {
  def.not_null_no_inherit = true;
  return def;
}

// The one table a statement created.
TableDef created(const std::string& statement) {
  // A new model for each call lets many cases reuse the name `public.t`; in a shared one the
  // second would be refused as a duplicate.
  DumpModel model;
  auto result = create(model, statement);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_TRUE(result.has_value()) << statement << "\n" << (result ? "" : result.error().one_line());
  EXPECT_EQ(model.tables().size(), 1u) << statement;
  // After a refused statement there is no first element to read. The empty record returned instead
  // lets the caller go on to its next case, and it differs from the expected ones at least in its
  // names.
  if (model.tables().empty()) return {};
  // Returned by value, since the model that holds the table ends with this function.
  return model.tables().begin()->second;
}

// Puts one column definition at a time into an otherwise fixed table, so a failing row points at
// the clause it exercises.
TEST(CreateTable, ReadsColumnsAsWritten) {
  struct Case {
    std::string element;
    ColumnDef column;
  };
  using generation::Generated;
  using generation::Identity;
  // A generation expression loses exactly one pair of parentheses: `AS ((a + b))` gives `(a + b)`
  // and `AS (a)` gives `a`. Compression is kept in lower case and only for a method the record
  // knows, so `PGLZ` becomes `pglz` while `zstd`, or no method at all, leaves the field unset.
  // STORAGE ends the text before it but leaves nothing in the record. An unquoted name keeps its
  // case, as `MixedCase` shows.
  const std::vector<Case> cases = {
      {"id integer NOT NULL", column("id", "integer", true)},
      {"name text DEFAULT 'x'::text", with_default(column("name", "text"), "'x'::text")},
      {"amount numeric(10,2) DEFAULT 0 NOT NULL", with_default(column("amount", "numeric(10,2)", true), "0")},
      {"happened timestamp with time zone NOT NULL", column("happened", "timestamp with time zone", true)},
      {"tags text[] DEFAULT '{}'::text[]", with_default(column("tags", "text[]"), "'{}'::text[]")},
      {"mood public.mood", column("mood", "public.mood")},
      {"flag character varying(20) NULL", column("flag", "character varying(20)")},
      // The collation ends the type, and a default; it is named as the server names it (pg_catalog's
      // without their schema). pg_dump writes it last; one inside parentheses is the default's.
      {"code text COLLATE public.german DEFAULT 'a'::text",
       with_default(with_collation(column("code", "text"), "public.german"), "'a'::text")},
      {"code text COLLATE pg_catalog.\"C\" NOT NULL", with_collation(column("code", "text", true), "\"C\"")},
      {"code text DEFAULT 'x'::text NOT NULL COLLATE pg_catalog.\"C\"",
       with_collation(with_default(column("code", "text", true), "'x'::text"), "\"C\"")},
      {"code text DEFAULT ('a'::text COLLATE \"C\") COLLATE \"Sales\".\"Kollation\"",
       with_collation(with_default(column("code", "text"), "('a'::text COLLATE \"C\")"),
                      "\"Sales\".\"Kollation\"")},
      {"code text DEFAULT ('a'::text COLLATE \"C\")",
       with_default(column("code", "text"), "('a'::text COLLATE \"C\")")},
      // Quoted names lose their quotes; a doubled quote becomes one.
      {"\"Line No\" integer NOT NULL", column("Line No", "integer", true)},
      {"\"Note \"\"quoted\"\"\" text", column("Note \"quoted\"", "text")},
      {"\"qté\" integer DEFAULT 0", with_default(column("qté", "integer"), "0")},
      {"MixedCase integer", column("MixedCase", "integer")},
      // Key words inside a literal or a parenthesis do not end the default.
      {"note text DEFAULT 'NOT NULL CHECK'::text NOT NULL",
       with_default(column("note", "text", true), "'NOT NULL CHECK'::text")},
      {"d date DEFAULT (now() + '1 day'::interval)",
       with_default(column("d", "date"), "(now() + '1 day'::interval)")},
      // COLLATE, NULL and CHECK do not end a default; STORAGE and CONSTRAINT do.
      {"s text DEFAULT 'a'::text STORAGE external", with_default(column("s", "text"), "'a'::text")},
      {"n integer DEFAULT 1 CONSTRAINT n_nn NOT NULL",
       with_not_null_name(with_default(column("n", "integer", true), "1"), "n_nn")},
      // pg_dump 18 names a NOT NULL constraint whose name the server did not choose; the
      // server's own name ("{table}_{column}_not_null") is none of the record's.
      {"id integer CONSTRAINT \"Id required\" NOT NULL",
       with_not_null_name(column("id", "integer", true), "Id required")},
      {"id integer CONSTRAINT t_id_not_null NOT NULL", column("id", "integer", true)},
      {"id integer CONSTRAINT p_id_not_null NOT NULL",
       with_not_null_name(column("id", "integer", true), "p_id_not_null")},
      // pg_dump 18 marks a constraint that children do not take.
      {"id integer CONSTRAINT id_nn NOT NULL NO INHERIT",
       without_inheritance(with_not_null_name(column("id", "integer", true), "id_nn"))},
      {"id integer NOT NULL NO INHERIT", without_inheritance(column("id", "integer", true))},
      {"id integer DEFAULT 0 NOT NULL no inherit",
       without_inheritance(with_default(column("id", "integer", true), "0"))},
      // Only the words right after NOT NULL.
      {"id integer DEFAULT 'NO INHERIT'::text NOT NULL",
       with_default(column("id", "integer", true), "'NO INHERIT'::text")},
      {"id integer CONSTRAINT id_nn NOT NULL DEFAULT 1",
       with_not_null_name(with_default(column("id", "integer", true), "1"), "id_nn")},
      {"total integer GENERATED ALWAYS AS ((a + b)) STORED",
       with_generation(column("total", "integer"), Generated{"(a + b)"})},
      // Without STORED (pg_dump 18): a virtual one.
      {"total integer GENERATED ALWAYS AS ((a + b))",
       with_generation(column("total", "integer"), Generated{"(a + b)", true})},
      {"total integer GENERATED ALWAYS AS ((a + b)) NOT NULL",
       with_generation(column("total", "integer", true), Generated{"(a + b)", true})},
      {"total numeric GENERATED ALWAYS AS (((quantity)::numeric * unit_price)) STORED",
       with_generation(column("total", "numeric"), Generated{"((quantity)::numeric * unit_price)"})},
      // A generated column records no default, whatever DEFAULT says.
      {"g integer DEFAULT 5 GENERATED ALWAYS AS (a) STORED",
       with_generation(column("g", "integer"), Generated{"a"})},
      {"id integer GENERATED BY DEFAULT AS IDENTITY",
       with_generation(column("id", "integer"), Identity{false})},
      {"id bigint GENERATED ALWAYS AS IDENTITY NOT NULL",
       with_generation(column("id", "bigint", true), Identity{true})},
      {"data text COMPRESSION lz4", with_compression(column("data", "text"), "lz4")},
      {"data text COMPRESSION PGLZ NOT NULL", with_compression(column("data", "text", true), "pglz")},
      {"data text COMPRESSION zstd", column("data", "text")},
      {"data text COMPRESSION", column("data", "text")},
      // Clause words that name a type, a schema or a column are names.
      {"s public.storage STORAGE external", column("s", "public.storage")},
      {"c compression.t DEFAULT compression.f() COMPRESSION lz4",
       with_compression(with_default(column("c", "compression.t"), "compression.f()"), "lz4")},
      {"g generated.t NOT NULL", column("g", "generated.t", true)},
      {"exclude integer", column("exclude", "integer")},
      {"storage text", column("storage", "text")},
      // NOT must be followed by NULL to count.
      {"v integer NOT DEFERRABLE", column("v", "integer")},
      {"v integer not  null", column("v", "integer", true)},
  };
  for (const Case& c : cases) {
    // The line breaks and the four blanks follow the layout pg_dump uses for a column list.
    const std::string statement = "CREATE TABLE public.t (\n    " + c.element + "\n)";
    // The table must stay `t`: the cases with a named NOT NULL depend on it. For column `id` the
    // server's own name is `t_id_not_null`, which is left out of the record, whereas
    // `p_id_not_null` belongs to another table name and is kept.
    TableDef expected = new_table("public", "t");
    // The list is replaced by one column and the whole table is compared, so an element that was
    // split in two or taken for a constraint also fails.
    expected.columns = {c.column};
    // EXPECT lets the remaining rows run after a mismatch, and the element names the row that
    // failed.
    EXPECT_EQ(created(statement), expected) << c.element;
  }
}

// Reads columns, checks and options together, which shows that the comma inside `numeric(10,2)`
// does not cut the list and that constraints among the elements do not end up as columns.
TEST(CreateTable, ReadsTheWholeStatement) {
  const TableDef table = created(
      "CREATE TABLE app.tbl_orders (\n"
      "    id bigint NOT NULL,\n"
      "    customer text DEFAULT 'anonymous'::text NOT NULL,\n"
      "    unit_price numeric(10,2) NOT NULL,\n"
      "    CONSTRAINT tbl_orders_price_not_negative CHECK ((unit_price >= (0)::numeric)),\n"
      "    CONSTRAINT \"A check\" CHECK ((id > 0))\n"
      ")\n"
      "WITH (fillfactor='90', toast.autovacuum_enabled='false')");
  TableDef expected = new_table("app", "tbl_orders");
  // The default of `customer` stops before NOT NULL, which is read as a clause of its own. The
  // columns keep the order of the statement.
  expected.columns = {column("id", "bigint", true),
                      with_default(column("customer", "text", true), "'anonymous'::text"),
                      column("unit_price", "numeric(10,2)", true)};
  // Element order: the list is sorted only when ALTER TABLE adds a constraint.
  expected.check_constraints = {
      {"tbl_orders_price_not_negative", "CHECK ((unit_price >= (0)::numeric))", std::nullopt},
      {"A check", "CHECK ((id > 0))", std::nullopt}};
  // The quotes around the value are gone: `fillfactor='90'` is kept as `fillfactor=90`.
  expected.reloptions = {"fillfactor=90"};
  // The `toast.` prefix decides the list and is then dropped, so the entry reads as the TOAST
  // table's own parameter.
  expected.toast_reloptions = {"autovacuum_enabled=false"};
  EXPECT_EQ(table, expected);
}

// Covers what stands before and after the column list: IF NOT EXISTS, quoted names, blanks and
// line breaks between words, then PARTITION BY, WITH, USING and TABLESPACE.
TEST(CreateTable, ReadsNamesAndTails) {
  struct Case {
    std::string statement;
    TableDef expected;
  };
  // The key is the text after `PARTITION BY` up to the end of the statement, without a closing
  // semicolon: `PARTITION BY LIST (lower(a::text));` gives `LIST (lower(a::text))`. A partitioned
  // table needs both the key and the flag.
  auto partitioned = [](std::string name, std::string key) {
    TableDef table = new_table("app", std::move(name));
    table.columns = {column("a", "integer")};
    table.partition_key = std::move(key);
    table.is_partitioned = true;
    return table;
  };
  // The single column `a integer` is shared by most rows, so a difference can only come from the
  // names or from the tail.
  auto plain = [](std::string schema, std::string name) {
    TableDef table = new_table(std::move(schema), std::move(name));
    table.columns = {column("a", "integer")};
    return table;
  };
  TableDef with_options = plain("app", "w");
  // Ordinary options keep their written order and their value as spelled, `off` included. The bare
  // word `oids` in that statement has no value and appears in neither list.
  with_options.reloptions = {"fillfactor=70", "autovacuum_enabled=off"};
  with_options.toast_reloptions = {"autovacuum_enabled=false"};
  // A table without columns is valid. `(\n)` and `()` must both give an empty list and not one
  // column with an empty name.
  TableDef empty = new_table("app", "tbl_empty");

  // Names are split at the dot outside quotes. In `"Odd ""Name"".x"."Tab;le"` the first dot is
  // quoted, so the schema is `Odd "Name".x` and the table is `Tab;le`; the quoted semicolon does
  // not end the statement. A blank before the column list is not needed.
  const std::vector<Case> cases = {
      {"CREATE TABLE app.m (a integer)\nPARTITION BY RANGE (logdate)", partitioned("m", "RANGE (logdate)")},
      {"CREATE TABLE app.m (a integer) PARTITION BY LIST (lower(a::text));",
       partitioned("m", "LIST (lower(a::text))")},
      // "BY" is skipped only in upper case.
      {"CREATE TABLE app.m (a integer) partition by hash (a)", partitioned("m", "by hash (a)")},
      {"CREATE TABLE app.w (a integer) WITH (fillfactor='70', autovacuum_enabled=off, "
       "toast.autovacuum_enabled=false, "
       "oids)",
       with_options},
      {"CREATE TABLE app.tbl_empty (\n)", empty},
      {"CREATE TABLE app.tbl_empty ()", empty},
      // A trailing comma adds nothing.
      {"CREATE TABLE app.p (a integer,)", plain("app", "p")},
      {"CREATE TABLE IF NOT EXISTS public.t (a integer)", plain("public", "t")},
      // An access method and a tablespace are read past; the tree carries neither.
      {"CREATE TABLE public.t (a integer) USING heap TABLESPACE \"Disk 2\";", plain("public", "t")},
      {"CREATE TABLE IF NOT EXISTS\n\tpublic.t (a integer)", plain("public", "t")},
      {"create  table if not exists public.t (a integer)", plain("public", "t")},
      {"create table \"Sales/EU\".\"Order Lines\"(a integer)", plain("Sales/EU", "Order Lines")},
      {"CREATE TABLE \"Odd \"\"Name\"\".x\".\"Tab;le\" (a integer)", plain("Odd \"Name\".x", "Tab;le")},
      {"CREATE TABLE \"données\".\"été\" (a integer)", plain("données", "été")},
      // INHERITS inside a literal of the column list is no inheritance.
      {"CREATE TABLE app.p (a integer DEFAULT 'INHERITS'::text)",
       [] {
         // Built in place because the column carries a default, which `plain` does not offer.
         TableDef table = new_table("app", "p");
         table.columns = {with_default(column("a", "integer"), "'INHERITS'::text")};
         return table;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(created(c.statement), c.expected) << c.statement;
}

// Each statement must fail with exactly the given message and leave the model as it was.
TEST(CreateTable, RefusesWhatItCannotRead) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // `{}` marks the place where `bare_message` puts the offending name.
  const std::string bare =
      "expected a schema-qualified name, got the bare `{}` (a pg_dump stream qualifies every reference)";
  // Works on a copy, so the pattern still has its placeholder for the next row. An empty name is
  // allowed and leaves two backticks side by side, the message for a statement that ends after
  // `CREATE TABLE`.
  auto bare_message = [&](std::string_view name) {
    std::string message = bare;
    message.replace(message.find("{}"), 2, name);
    return message;
  };
  // The escape is a single ellipsis character, which must match the parser's message exactly. The
  // same text is expected with and without a list after the type.
  const std::string kTypedTable =
      "typed tables (`CREATE TABLE \u2026 OF <type>`) are not modeled by kelpie's object tree";
  // Some rows fix which check comes first. The `PARTITION OF` row contains parentheses and still
  // gets the message about its form, not one about a missing column list. In `AS (a STORED)` the
  // last parenthesis of the text closes the inner one, so the column list stays open and the
  // parentheses are reported as unbalanced.
  const std::vector<Case> cases = {
      {"CREATE TABLE t (a integer)", bare_message("t")},

      {"CREATE TABLE public .t (a integer)", bare_message("public")},
      {"CREATE TABLE", bare_message("")},

      {"CREATE TABLE \"\".t (a integer)", "expected a schema-qualified name, got `.t`"},
      {"CREATE TABLE public.t", "expected a column list on a CREATE TABLE"},
      {"CREATE TABLE public.t AS SELECT 1", "expected a column list on a CREATE TABLE"},
      {"CREATE TABLE public.t (a integer", "unbalanced parentheses"},
      // A ")" inside a literal closes nothing.
      {"CREATE TABLE public.t (a text DEFAULT ')'", "unbalanced parentheses"},
      {"CREATE TABLE app.tbl_derived (\n    c integer\n)\nINHERITS (app.tbl_base)",
       "table inheritance is not modeled by kelpie's object tree"},
      {"CREATE UNLOGGED TABLE public.t", "expected a column list on a CREATE TABLE"},
      // A typed table takes its columns from its type.
      {"CREATE TABLE public.t OF public.ty", kTypedTable},
      {"CREATE TABLE public.t OF public.ty (\n    a WITH OPTIONS NOT NULL\n)", kTypedTable},
      {"CREATE TABLE public.c PARTITION OF public.p FOR VALUES IN (1)",
       "`CREATE TABLE \u2026 PARTITION OF` is not a form pg_dump writes"},
      {"CREATE TABLE public.t (a integer, PRIMARY KEY (a))",
       "an inline table constraint without a name: PRIMARY KEY (a)"},
      {"CREATE TABLE public.t (a integer, CHECK (a > 0))",
       "an inline table constraint without a name: CHECK (a > 0)"},
      {"CREATE TABLE public.t (a integer, CONSTRAINT t_pkey PRIMARY KEY (a))",
       "unexpected inline table constraint: CONSTRAINT t_pkey PRIMARY KEY (a)"},
      {"CREATE TABLE public.t (a integer, unique (a))",
       "an inline table constraint without a name: unique (a)"},
      {"CREATE TABLE public.t (a integer, FOREIGN KEY (a) REFERENCES public.u)",
       "an inline table constraint without a name: FOREIGN KEY (a) REFERENCES public.u"},
      {"CREATE TABLE public.t (a integer, EXCLUDE USING gist (a WITH =))",
       "an inline table constraint without a name: EXCLUDE USING gist (a WITH =)"},
      {"CREATE TABLE public.t (a NOT NULL)", "a column definition with no type: a NOT NULL"},
      {"CREATE TABLE public.t (a)", "a column definition with no type: a"},
      {"CREATE TABLE public.t (g integer GENERATED ALWAYS AS a STORED)",
       "expected `GENERATED ALWAYS AS (<expr>) STORED`"},
      {"CREATE TABLE public.t (g integer GENERATED ALWAYS AS (a STORED)", "unbalanced parentheses"},
      {"CREATE TABLE public.t (a integer) WITH OIDS", "expected a storage-parameter list after WITH"},
      // Nothing after the column list goes unread.
      {"CREATE TABLE public.t (a integer) junk", "unexpected `junk` after the column list of a CREATE TABLE"},
      {"CREATE TABLE public.t (a integer) WITH (fillfactor='70') junk;",
       "unexpected `junk` after the column list of a CREATE TABLE"},
      {"CREATE TABLE public.t (a integer) USING;", "expected a name after `USING`"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    // An unrelated table is already there, so a failure that emptied the model would be noticed as
    // well as one that left half a table behind.
    model.tables()[{"public", "kept"}] = new_table("public", "kept");
    // A full copy taken before the call; the model itself is passed on for the parser to change.
    const DumpModel before = model;
    auto result = create(model, c.statement);
    // Fatal, because the lines below read the error, and a successful result has none.
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().message(), c.message) << c.statement;
    // One link in the chain means the message stands alone, with no context wrapped around it.
    EXPECT_EQ(result.error().chain().size(), 1u) << c.statement;
    EXPECT_EQ(model, before) << c.statement;
  }
}

// UNLOGGED is recognised in either case and together with IF NOT EXISTS, and it changes one flag
// of the record.
TEST(CreateTable, ReadsUnloggedTables) {
  TableDef unlogged = new_table("app", "u");
  unlogged.columns = {column("x", "integer")};
  unlogged.unlogged = true;
  // The expected record is the same for both spellings, so the layout and the case of the words
  // leave no trace in it.
  EXPECT_EQ(created("CREATE UNLOGGED TABLE app.u (\n    x integer\n)"), unlogged);
  EXPECT_EQ(created("create unlogged table IF NOT EXISTS app.u (x integer)"), unlogged);
  // pg_dump 17 writes UNLOGGED for a partitioned table that a server before 18 keeps so; it has
  // no effect there and the record leaves it out, as the live extraction does.
  TableDef partitioned = new_table("app", "p");
  partitioned.columns = {column("x", "integer")};
  partitioned.is_partitioned = true;
  partitioned.partition_key = "RANGE (x)";
  EXPECT_EQ(created("CREATE UNLOGGED TABLE app.p (\n    x integer\n)\nPARTITION BY RANGE (x)"), partitioned);
}

// The rest of the statement is well formed, with a qualified name and a column list, so only the
// word `TABLé` can cause the refusal. It shares its first four letters with the key word, which is
// not enough.
TEST(CreateTable, RefusesOtherLeadingWords) {
  DumpModel model;
  auto result = create(model, "CREATE TABLé  x.y (a integer)");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "expected the leading words `CREATE TABLE`");
}

TEST(CreateTable, ASecondStatementIsRefused) {
  DumpModel model;
  // Fatal, since the duplicate check below means nothing unless the first table was stored.
  ASSERT_TRUE(create(model, "CREATE TABLE public.t (a integer)").has_value());
  const DumpModel first = model;
  // The column differs on purpose: schema and name alone make it a duplicate, and the comparison
  // at the end shows that `b` neither replaced `a` nor was added to it.
  auto second = create(model, "CREATE TABLE public.t (b text)");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "the dump defines the table \"public\".\"t\" twice: at line 7 and at line 7");
  EXPECT_EQ(model, first);
}

// The model iterates in key order, schema first and then name, whatever the order of the
// statements.
TEST(CreateTable, KeysTablesBySchemaAndName) {
  DumpModel model;
  // Given out of order, with `s.b` before `s.a` and schema `r` after `s`. `"S".a` and `s.a` are
  // two tables, because the case of a name counts.
  for (std::string statement : {"CREATE TABLE s.b (x integer)", "CREATE TABLE s.a (x integer)",
                                "CREATE TABLE r.z (x integer)", "CREATE TABLE \"S\".a (x integer)"})
    ASSERT_TRUE(create(model, statement).has_value()) << statement;
  std::vector<DumpKey> keys;
  for (const auto& [key, table] : model.tables()) {
    keys.push_back(key);
    // The key must repeat the names stored in the record. The extra parentheses keep the comma
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(key, (DumpKey{table.schema, table.name}));
  }
  // Capital letters sort before small ones, so `S` comes ahead of `r` and `s`; within `s`, table
  // `a` comes ahead of `b`.
  EXPECT_EQ(keys, (std::vector<DumpKey>{{"S", "a"}, {"r", "z"}, {"s", "a"}, {"s", "b"}}));
}

// The word is matched in any case, the name is unquoted, and the rest is returned without the
// blanks around it.
TEST(SplitConstraintName, ReadsTheNameAfterTheWord) {
  struct Case {
    std::string text;
    ConstraintNameSplit expected;
  };
  // No name and an empty rest are different results: `Constraint c` gives the name `c` and an
  // empty rest, while `CONSTRAINT` alone gives no name and comes back as the rest. In `CONSTRAINTS
  // x` the name begins right after the word, so it is `S` and `x` remains.
  const std::vector<Case> cases = {
      {"CONSTRAINT positive CHECK ((price > 0))", {"positive", "CHECK ((price > 0))"}},
      {"  constraint \"Odd \"\"one\"\"\"   UNIQUE (a)  ", {"Odd \"one\"", "UNIQUE (a)"}},
      {"Constraint c", {"c", ""}},
      // No blank is needed after the word.
      {"CONSTRAINTS x", {"S", "x"}},
      // Exactly the word, or a text that does not begin with it, has no name.
      {"CONSTRAINT", {std::nullopt, "CONSTRAINT"}},
      {"PRIMARY KEY (id)", {std::nullopt, "PRIMARY KEY (id)"}},
      {"  COLUMN note text ", {std::nullopt, "COLUMN note text"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_constraint_name(c.text), c.expected) << c.text;
}

// The first list of an expected value holds the ordinary parameters, the second those written with
// `toast.`.
TEST(StorageParameters, SplitsOrdinaryAndToastParameters) {
  struct Case {
    std::string list;
    StorageParameters expected;
  };
  // The first `=` separates name and value, so `b='x=y'` gives `b=x=y`, and blanks around it are
  // dropped. A word without `=` such as `oids` is left out, but an empty value is kept:
  // `toast.D=''` gives `D=`. The prefix counts only in lower case, so `Toast.c=2` stays whole
  // among the ordinary ones. In the escape string the two backslashes SQL sees become one.
  const std::vector<Case> cases = {
      {"(fillfactor='70', toast.autovacuum_enabled=false)",
       {{"fillfactor=70"}, {"autovacuum_enabled=false"}}},
      {"( n_distinct = 100 )", {{"n_distinct=100"}, {}}},
      {"(a=1, oids, b='x=y', Toast.c=2, toast.D='')", {{"a=1", "b=x=y", "Toast.c=2"}, {"D="}}},
      {"()", {}},
      // A literal's value, quotes and all; a comma inside a literal does not cut.
      {"(x='''q''', y='a,b', z=E'a\\\\b')", {{"x='q'", "y=a,b", "z=a\\b"}, {}}},
  };
  for (const Case& c : cases) {
    const StatementScan scan = scan_statement(c.list);
    // The two positions are those of the opening and the closing parenthesis, so a list here must
    // begin and end with them. For `()` they are 0 and 1, with nothing between.
    const Result<StorageParameters> parameters = parse_storage_parameters(scan, 0, c.list.size() - 1);
    // Fatal, because the next line reads the value, which a failed result does not hold.
    ASSERT_TRUE(parameters) << parameters.error().one_line();
    EXPECT_EQ(*parameters, c.expected) << c.list;
  }
}

}  // namespace
}  // namespace kt
