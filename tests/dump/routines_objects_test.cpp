// CREATE AGGREGATE, CREATE OPERATOR and CREATE CAST statements of a dump. The statements are
// pg_dump's own output; the expected records hold what the live passes read from the catalog
// for the same objects, so that both sources render the same files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog/aggregates.h"
#include "catalog/casts.h"
#include "catalog/operators.h"
#include "config/settings.h"
#include "dump/dispatch.h"
#include "dump/kinds/aggregates.h"
#include "dump/kinds/casts.h"
#include "dump/kinds/operators.h"
#include "dump/parse/definitions.h"
#include "dump/parse/parsers.h"
#include "dump/parse/routines.h"

namespace kt {
namespace {

using Types = std::vector<std::string>;

// The three CREATE parsers share one signature, so a plain function pointer is enough to choose
// between them. The temporary statement lives until the call returns, and its line number 1 does
// not appear in the messages expected below.
Result<void> parse(Result<void> (*parser)(DumpModel&, const DumpStatement&), DumpModel& model,
                   std::string text) {
  return parser(model, DumpStatement{std::move(text), 1});
}

// Takes the fields that all expected aggregates need; the tests set the optional ones afterwards.
// `args` is the argument list as written, with names, modes and ORDER BY, while `arg_types` holds
// the bare types by which an overload is found. For `x integer` they are `x integer` and
// `{"integer"}`.
AggregateDef aggregate_def(std::string schema, std::string name, std::string args, std::string sfunc,
                           std::string stype, Types arg_types) {
  AggregateDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.args = std::move(args);
  def.sfunc = std::move(sfunc);
  def.stype = std::move(stype);
  def.arg_types = std::move(arg_types);
  return def;
}

// ---------------------------------------------------------------------------------------------
// CREATE AGGREGATE

TEST(CreateAggregate, ReadsTheFieldsTheCatalogHolds) {
  // The quoted support function keeps its quotes, since the field holds a reference to be printed
  // again, whereas the aggregate's own schema and name are stored unquoted.
  AggregateDef total = aggregate_def("app", "rt_total", "integer", "app.\"rt step\"", "bigint", {"integer"});
  total.initcond = "0";
  // The statement says `OPERATOR(pg_catalog.>)`. The pg_catalog schema is dropped and the
  // aggregate's argument type is put in for both operands, which gives `>(integer,integer)`.
  total.sortop = ">(integer,integer)";
  AggregateDef total_text = aggregate_def("app", "rt_total", "text", "textcat", "text", {"text"});
  // Initial values are stored without their quotes and with doubled quotes undone: `'it''s: '`
  // becomes `it's: `, including the blank at the end.
  total_text.initcond = "it's: ";
  AggregateDef avg = aggregate_def("app", "rt_avg", "numeric", "numeric_avg_accum", "internal", {"numeric"});
  avg.finalfunc = "numeric_avg";
  avg.combinefunc = "numeric_avg_combine";
  avg.serialfunc = "numeric_avg_serialize";
  avg.deserialfunc = "numeric_avg_deserialize";
  // The moving-aggregate fields are read because MSFUNC is present. Without it the whole group is
  // dropped, as the last row of the table shows.
  avg.msfunc = "numeric_avg_accum";
  avg.minvfunc = "numeric_accum_inv";
  avg.mstype = "internal";
  avg.mfinalfunc = "numeric_avg";
  // MFINALFUNC_EXTRA is a bare word in the option list; its presence alone sets the flag.
  avg.mfinalfunc_extra = true;
  AggregateDef msum = aggregate_def("app", "rt_msum", "integer", "int4pl", "integer", {"integer"});
  msum.msfunc = "int4pl";
  msum.minvfunc = "int4mi";
  msum.mstype = "integer";
  msum.minitcond = "0";
  // The star stays in the argument text, but the list of types is empty, because an aggregate over
  // `*` takes no arguments.
  AggregateDef count = aggregate_def("app", "rt_count", "*", "int8inc", "bigint", {});
  count.initcond = "0";
  // The direct and the aggregated argument both count, so two types are expected although the
  // statement separates them by ORDER BY and not by a comma.
  AggregateDef median =
      aggregate_def("app", "rt_median", "double precision ORDER BY double precision",
                    "ordered_set_transition", "internal", {"double precision", "double precision"});
  median.finalfunc = "percentile_disc_final";
  median.finalfunc_extra = true;
  // The variadic argument is written on both sides of ORDER BY but is one argument, so the list
  // holds `"any"` once. The argument text still keeps both.
  AggregateDef rank = aggregate_def("app", "rt_rank", "VARIADIC \"any\" ORDER BY VARIADIC \"any\"",
                                    "ordered_set_transition_multi", "internal", {"\"any\""});
  rank.finalfunc = "rank_final";
  rank.hypothetical = true;
  rank.finalfunc_extra = true;
  AggregateDef named = aggregate_def("app", "ag2", "x integer", "int4pl", "integer", {"integer"});
  // The operand types come from the argument's type and not from its text: `x integer` gives
  // `<(integer,integer)`, without the name.
  named.sortop = "<(integer,integer)";
  AggregateDef user_sortop = aggregate_def("app", "ag3", "integer", "int4pl", "integer", {"integer"});
  // A schema other than pg_catalog is kept in front of the operator, since a bare `<<<` would not
  // say which operator is meant.
  user_sortop.sortop = "app.<<<(integer,integer)";

  struct Case {
    std::string statement;
    AggregateDef expected;
  };
  // The first ten rows use pg_dump's layout, one option to a line. The last one is written by hand
  // to cover forms that the layout does not contain.
  const std::vector<Case> cases = {
      {"CREATE AGGREGATE app.rt_total(integer) (\n    SFUNC = app.\"rt step\",\n    STYPE = bigint,\n"
       "    INITCOND = '0',\n    SORTOP = OPERATOR(pg_catalog.>)\n)",
       total},
      {"CREATE AGGREGATE app.rt_total(text) (\n    SFUNC = textcat,\n    STYPE = text,\n"
       "    INITCOND = 'it''s: '\n)",
       total_text},
      {"CREATE AGGREGATE app.rt_avg(numeric) (\n    SFUNC = numeric_avg_accum,\n    STYPE = internal,\n"
       "    FINALFUNC = numeric_avg,\n    COMBINEFUNC = numeric_avg_combine,\n"
       "    SERIALFUNC = numeric_avg_serialize,\n    DESERIALFUNC = numeric_avg_deserialize,\n"
       "    MSFUNC = numeric_avg_accum,\n    MINVFUNC = numeric_accum_inv,\n    MSTYPE = internal,\n"
       "    MFINALFUNC = numeric_avg,\n    MFINALFUNC_EXTRA\n)",
       avg},
      {"CREATE AGGREGATE app.rt_msum(integer) (\n    SFUNC = int4pl,\n    STYPE = integer,\n    MSFUNC = "
       "int4pl,\n"
       "    MINVFUNC = int4mi,\n    MSTYPE = integer,\n    MINITCOND = '0'\n)",
       msum},
      {"CREATE AGGREGATE app.rt_count(*) (\n    SFUNC = int8inc,\n    STYPE = bigint,\n    INITCOND = '0'\n)",
       count},
      {"CREATE AGGREGATE app.rt_median(double precision ORDER BY double precision) (\n"
       "    SFUNC = ordered_set_transition,\n    STYPE = internal,\n    FINALFUNC = percentile_disc_final,\n"
       "    FINALFUNC_EXTRA\n)",
       median},
      {"CREATE AGGREGATE app.rt_rank(VARIADIC \"any\" ORDER BY VARIADIC \"any\") (\n"
       "    SFUNC = ordered_set_transition_multi,\n    STYPE = internal,\n    FINALFUNC = rank_final,\n"
       "    FINALFUNC_EXTRA,\n    HYPOTHETICAL\n)",
       rank},
      {"CREATE AGGREGATE \"Sales/EU\".\"rt Agg\"(integer) (\n    SFUNC = int4pl,\n    STYPE = integer\n)",
       aggregate_def("Sales/EU", "rt Agg", "integer", "int4pl", "integer", {"integer"})},
      {"CREATE AGGREGATE app.ag2(x integer) (\n    SFUNC = int4pl,\n    STYPE = integer,\n"
       "    SORTOP = OPERATOR(pg_catalog.<)\n)",
       named},
      {"CREATE AGGREGATE app.ag3(integer) (\n    SFUNC = int4pl,\n    STYPE = integer,\n"
       "    SORTOP = OPERATOR(app.<<<)\n)",
       user_sortop},
      // Keys in any case, values as written; the first option of a key counts; unknown keys,
      // a moving group without MSFUNC (its MFINALFUNC_EXTRA and MSSPACE too), a modify option
      // without its final function and HYPOTHETICAL with a value are dropped.
      {"CREATE AGGREGATE app.ag4(integer, text) (Sfunc = App.F, sfunc = other, STYPE = Integer, "
       "MSTYPE = bigint, MINITCOND = '1', PARALLEL = safe, finalfunc_modify = read_write, "
       "HYPOTHETICAL = true, FINALFUNC, SORTOP = <, MFINALFUNC_EXTRA, MSSPACE = 8, unknown = 1)",
       [] {
         // SFUNC appears twice and the first one counts, so `App.F` is expected and `other` is
         // not. The values keep their upper case, while the keys match in any case.
         AggregateDef def =
             aggregate_def("app", "ag4", "integer, text", "App.F", "Integer", {"integer", "text"});
         // The operator stays bare here. The aggregate has two arguments, and this row expects no
         // operand types to be added, unlike the rows with a single argument.
         def.sortop = "<";
         // The moving-state type and value are missing from this record because the statement has
         // no MSFUNC. The modify word is missing too, because FINALFUNC stands there without a
         // value and so names no function.
         def.parallel = "safe";
         return def;
       }()},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_aggregate, model, c.statement);
    // Ends the test at the first row that does not parse, since the lookups below need a stored
    // aggregate. The error text is built on failure alone.
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    ASSERT_EQ(model.aggregates().size(), 1u) << c.statement;
    // The key is made of the unquoted schema and name, so `"Sales/EU"."rt Agg"` is found under
    // `Sales/EU` and `rt Agg`.
    EXPECT_EQ(model.aggregates().begin()->first, (DumpKey{c.expected.schema, c.expected.name})) << c.statement;
    ASSERT_EQ(model.aggregates().begin()->second.size(), 1u) << c.statement;
    // Compares the record as a whole, so an option that the parser should have dropped is noticed
    // just as a missing one is.
    EXPECT_EQ(model.aggregates().begin()->second.front(), c.expected) << c.statement;
  }
}

// The options pg_dump writes only where they differ from the defaults; each is kept in the
// form the live pass reads from the catalog: a modify word only where it is not the default of
// the aggregate's kind, and only with its final function.
TEST(CreateAggregate, ReadsParallelStateSizesAndModifyOptions) {
  struct Case {
    std::string statement;
    AggregateDef expected;
  };
  // Left open on purpose: there is no closing parenthesis, and a row has to begin with a comma and
  // end the list itself.
  const std::string head = "CREATE AGGREGATE app.a(integer) (\n    SFUNC = int4pl,\n    STYPE = integer";
  const std::string ordered =
      "CREATE AGGREGATE app.a(double precision ORDER BY double precision) (\n"
      "    SFUNC = ordered_set_transition,\n    STYPE = internal";
  // Starts from the record that `head` alone would give and lets the row change it. The rows then
  // list just the fields in which they differ, and an empty function means that the options leave
  // no trace.
  auto normal = [](auto&& fill) {
    AggregateDef def = aggregate_def("app", "a", "integer", "int4pl", "integer", {"integer"});
    fill(def);
    return def;
  };
  // The same for an aggregate with ORDER BY in its arguments. It needs a base of its own because
  // its default modify word is a different one.
  auto ordered_set = [](auto&& fill) {
    AggregateDef def =
        aggregate_def("app", "a", "double precision ORDER BY double precision", "ordered_set_transition",
                      "internal", {"double precision", "double precision"});
    fill(def);
    return def;
  };
  const std::vector<Case> cases = {
      {head + ",\n    SSPACE = 100,\n    PARALLEL = restricted\n)", normal([](AggregateDef& d) {
         // Sizes are stored as numbers and the parallel word in lower case. The row `SSPACE = 0,
         // PARALLEL = unsafe` below names the defaults, and its record equals one without either
         // option. A negative size such as -5 is kept.
         d.sspace = 100;
         d.parallel = "restricted";
       })},
      {head + ",\n    PARALLEL = SAFE\n)", normal([](AggregateDef& d) { d.parallel = "safe"; })},
      {head + ",\n    SSPACE = 0,\n    PARALLEL = unsafe\n)", normal([](AggregateDef&) {})},
      {head + ",\n    SSPACE = -5\n)", normal([](AggregateDef& d) { d.sspace = -5; })},
      {head + ",\n    FINALFUNC = int4abs,\n    FINALFUNC_MODIFY = READ_WRITE\n)",
       normal([](AggregateDef& d) {
         // For a plain aggregate the default is read_only, so READ_WRITE is stored, folded to
         // lower case. The row with READ_ONLY further down expects the final function and no
         // modify word.
         d.finalfunc = "int4abs";
         d.finalfunc_modify = "read_write";
       })},
      {head + ",\n    FINALFUNC = int4abs,\n    FINALFUNC_MODIFY = shareable\n)", normal([](AggregateDef& d) {
         d.finalfunc = "int4abs";
         d.finalfunc_modify = "shareable";
       })},
      {head + ",\n    FINALFUNC = int4abs,\n    FINALFUNC_MODIFY = READ_ONLY\n)",
       normal([](AggregateDef& d) { d.finalfunc = "int4abs"; })},
      {head + ",\n    MSFUNC = int4pl,\n    MINVFUNC = int4mi,\n    MSTYPE = integer,\n    MSSPACE = 64,\n"
              "    MFINALFUNC = int4abs,\n    MFINALFUNC_MODIFY = SHAREABLE\n)",
       normal([](AggregateDef& d) {
         // MSSPACE and the modify word of the moving group follow the same rules as their plain
         // counterparts, but need MSFUNC and MFINALFUNC to be present.
         d.msfunc = "int4pl";
         d.minvfunc = "int4mi";
         d.mstype = "integer";
         d.msspace = 64;
         d.mfinalfunc = "int4abs";
         d.mfinalfunc_modify = "shareable";
       })},
      // Without its final function a modify option says nothing.
      {head + ",\n    MSFUNC = int4pl,\n    MINVFUNC = int4mi,\n    MSTYPE = integer,\n"
              "    MFINALFUNC_MODIFY = READ_WRITE\n)",
       normal([](AggregateDef& d) {
         d.msfunc = "int4pl";
         d.minvfunc = "int4mi";
         d.mstype = "integer";
       })},
      // An ordered-set aggregate's default is read_write.
      {ordered + ",\n    FINALFUNC = percentile_disc_final,\n    FINALFUNC_EXTRA,\n"
                 "    FINALFUNC_MODIFY = READ_ONLY\n)",
       ordered_set([](AggregateDef& d) {
         // The same word that is dropped for a plain aggregate is kept here: with read_write as
         // the default, READ_ONLY is the one that has to be stated.
         d.finalfunc = "percentile_disc_final";
         d.finalfunc_extra = true;
         d.finalfunc_modify = "read_only";
       })},
      {ordered + ",\n    FINALFUNC = percentile_disc_final,\n    FINALFUNC_MODIFY = READ_WRITE\n)",
       ordered_set([](AggregateDef& d) { d.finalfunc = "percentile_disc_final"; })},
      // So is a hypothetical-set aggregate's.
      {"CREATE AGGREGATE app.r(VARIADIC \"any\" ORDER BY VARIADIC \"any\") (\n"
       "    SFUNC = ordered_set_transition_multi,\n    STYPE = internal,\n    FINALFUNC = rank_final,\n"
       "    FINALFUNC_EXTRA,\n    FINALFUNC_MODIFY = READ_WRITE,\n    HYPOTHETICAL,\n    PARALLEL = safe\n)",
       [] {
         // READ_WRITE is in the statement but not in this record, since it is the default for this
         // kind. The other options around it must still be read.
         AggregateDef def = aggregate_def("app", "r", "VARIADIC \"any\" ORDER BY VARIADIC \"any\"",
                                          "ordered_set_transition_multi", "internal", {"\"any\""});
         def.finalfunc = "rank_final";
         def.finalfunc_extra = true;
         def.hypothetical = true;
         def.parallel = "safe";
         return def;
       }()},
  };
  // One model for a row, because the checks below expect exactly one aggregate under one key, and
  // nearly all rows use the same name.
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_aggregate, model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    ASSERT_EQ(model.aggregates().size(), 1u) << c.statement;
    ASSERT_EQ(model.aggregates().begin()->second.size(), 1u) << c.statement;
    // The modify words and sizes are fields of the record, so comparing it whole also proves that
    // defaults were left unset.
    EXPECT_EQ(model.aggregates().begin()->second.front(), c.expected) << c.statement;
  }
}

// The dump and the catalog describe an empty argument list differently, and this test ties the two
// together at the rendered text.
TEST(CreateAggregate, AnAggregateWithoutArgumentsRendersAsTheLiveOne) {
  DumpModel model;
  ASSERT_TRUE(parse(parse_create_aggregate, model,
                    "CREATE AGGREGATE app.rt_count(*) (\n    SFUNC = int8inc,\n    STYPE = bigint,\n"
                    "    INITCOND = '0'\n)"));
  AggregateDef dumped = model.aggregates().at({"app", "rt_count"}).front();
  // The live record has an empty argument text where the dumped one has `*`. Comparing the records
  // themselves would therefore fail, although both stand for the same aggregate.
  AggregateDef live = aggregate_def("app", "rt_count", "", "int8inc", "bigint", {});
  live.initcond = "0";
  // Owner, comment and privileges are not part of CREATE AGGREGATE. They are set alike on both
  // sides so that the argument text is the one difference the renderer has to even out.
  dumped.owner = live.owner = "postgres";
  dumped.comment = live.comment = "Counts rows";
  dumped.privileges = live.privileges = {AclEntry{"kt_e2e_reader", {"execute"}, true, false}};
  Settings settings;
  const std::string text = render_aggregate(settings.render_options(), dumped);
  EXPECT_EQ(text, render_aggregate(settings.render_options(), live));
  // Equality alone would also hold if both sides were rendered wrongly in the same way. This pins
  // the form that both must take, with the star between the parentheses.
  EXPECT_NE(text.find("create aggregate\t\"app\".\"rt_count\"\t(*) ("), std::string::npos) << text;
}

// The two aggregates share a schema and a name, so they end up in one list under one key, in the
// order of the dump.
TEST(CreateAggregate, AppendsOverloadsInStatementOrder) {
  DumpModel model;
  ASSERT_TRUE(
      parse(parse_create_aggregate, model, "CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer)"));
  ASSERT_TRUE(parse(parse_create_aggregate, model, "CREATE AGGREGATE app.a(*) (SFUNC = g, STYPE = integer)"));
  const std::vector<AggregateDef>& overloads = model.aggregates().at({"app", "a"});
  // Has to hold before the list is indexed, hence ASSERT and not EXPECT.
  ASSERT_EQ(overloads.size(), 2u);
  // The transition functions f and g were chosen to differ, so they show which statement came
  // first.
  EXPECT_EQ(overloads[0].sfunc, "f");
  EXPECT_EQ(overloads[1].sfunc, "g");
}

TEST(CreateAggregate, RefusesIncompleteStatements) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // The old form with BASETYPE fails in an indirect way: its single list is taken as the argument
  // list, and then the option list is missing. `SFUNC, SFUNC = f` is refused because the first
  // option of a key counts, even one without a value. The rows on MINITCOND, MSSPACE and
  // MFINALFUNC_MODIFY include MSFUNC, since without it the moving group is dropped and the bad
  // value would not be reported. Numbers must be whole: `12.5` and `1e3` are both refused.
  const std::vector<Case> cases = {
      {"CREATE AGGREGATE a(integer) (SFUNC = f, STYPE = integer)",
       "expected a schema-qualified name, got the bare `a` (a pg_dump stream qualifies every reference)"},
      {"CREATE AGGREGATE app.", "expected a schema-qualified name, got `app.`"},
      {"CREATE AGGREGATE app.a", "expected a parenthesized aggregate argument list"},
      {"CREATE AGGREGATE app.a junk (integer) (SFUNC = f, STYPE = integer)",
       "expected a parenthesized aggregate argument list"},
      {"CREATE AGGREGATE app.a(integer (SFUNC = f, STYPE = integer)", "unbalanced parentheses"},
      // The old single-list form.
      {"CREATE AGGREGATE app.a (SFUNC = f, STYPE = integer, BASETYPE = integer)",
       "expected a parenthesized aggregate option list"},
      {"CREATE AGGREGATE app.a(integer) (STYPE = integer)", "an aggregate must declare an SFUNC"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC, SFUNC = f, STYPE = integer)",
       "an aggregate must declare an SFUNC"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f)", "an aggregate must declare an STYPE"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, INITCOND = 0)",
       "expected a quoted string literal, got: 0"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, MSFUNC = f, MINITCOND = x)",
       "expected a quoted string literal, got: x"},
      // An unclosed literal swallows the closing parenthesis.
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, MSFUNC = f, MINITCOND = 'x)",
       "unbalanced parentheses"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer", "unbalanced parentheses"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, PARALLEL = always)",
       "expected SAFE, RESTRICTED or UNSAFE for PARALLEL, got `always`"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, SSPACE = big)",
       "expected a number of bytes for SSPACE, got `big`"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, SSPACE = 12.5)",
       "expected a number of bytes for SSPACE, got `12.5`"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, MSFUNC = f, MSTYPE = integer, "
       "MSSPACE = 1e3)",
       "expected a number of bytes for MSSPACE, got `1e3`"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, FINALFUNC = g, FINALFUNC_MODIFY = rw)",
       "expected READ_ONLY, SHAREABLE or READ_WRITE for FINALFUNC_MODIFY, got `rw`"},
      {"CREATE AGGREGATE app.a(integer) (SFUNC = f, STYPE = integer, MSFUNC = f, MSTYPE = integer, "
       "MFINALFUNC = g, MFINALFUNC_MODIFY = 'read_only')",
       "expected READ_ONLY, SHAREABLE or READ_WRITE for MFINALFUNC_MODIFY, got `'read_only'`"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_aggregate, model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    // The complete message is compared, including the value as it was written, such as
    // `'read_only'` with its quotes.
    EXPECT_EQ(result.error().one_line(), c.message) << c.statement;
    // An error must leave nothing behind; a half-read aggregate in the model could otherwise be
    // rendered as if it were complete.
    EXPECT_TRUE(model.aggregates().empty()) << c.statement;
  }
}

// ---------------------------------------------------------------------------------------------
// CREATE OPERATOR

OperatorDef operator_def(std::string schema, std::string name, std::string function) {
  // The function is the one option an operator cannot do without, so it is set here. Operand
  // types, related operators and flags are filled in by the tests.
  OperatorDef def;
  def.schema = std::move(schema);
  def.name = std::move(name);
  def.function = std::move(function);
  return def;
}

// References to other operators change their form on the way in: the OPERATOR(...) wrapper goes
// away and the schema is put in quotes.
TEST(CreateOperator, ReadsTheOptionsAsTheCatalogHoldsThem) {
  OperatorDef eq = operator_def("app", "===", "app.misc_int_eq");
  eq.leftarg = "integer";
  eq.rightarg = "integer";
  // `OPERATOR(public.===)` becomes `"public".===`. The schema is quoted even where it would not
  // need it, while the symbol stays bare.
  eq.commutator = "\"public\".===";
  eq.negator = "\"public\".!==";
  // MERGES and HASHES are bare words in the statement, and their presence sets the flags.
  eq.merges = true;
  eq.hashes = true;
  eq.restrict = "eqsel";
  eq.join = "eqjoinsel";
  OperatorDef prefix = operator_def("app", "-", "app.misc_negate");
  // A prefix operator has a right operand and no left one, so leftarg stays unset.
  prefix.rightarg = "bigint";
  OperatorDef distance = operator_def("données", "<->", "app.misc_distance");
  distance.leftarg = "double precision";
  distance.rightarg = "double precision";
  distance.commutator = "\"public\".<->";
  // Collects unusual spellings. The dot inside `".hidden"` belongs to the schema and must not be
  // taken for the separator, and the schema field holds the name without quotes.
  OperatorDef odd = operator_def(".hidden", "##", "app.f");
  odd.commutator = "\".hidden\".##";
  // A reference without a schema is stored as the bare symbol, with no empty quotes in front.
  odd.negator = "#";
  // The quotes stay in an operand type, as it is kept in the form in which it was written. The
  // right operand is named in the statement but has no value, so it is not set here. Neither are
  // the two flags: `hashes = true` and `merges = ` carry an equals sign and do not count as bare
  // words.
  odd.leftarg = "\".hidden\".t";

  struct Case {
    std::string statement;
    OperatorDef expected;
  };
  const std::vector<Case> cases = {
      {"CREATE OPERATOR app.=== (\n    FUNCTION = app.misc_int_eq,\n    LEFTARG = integer,\n    RIGHTARG = "
       "integer,\n"
       "    COMMUTATOR = OPERATOR(public.===),\n    NEGATOR = OPERATOR(public.!==),\n    MERGES,\n    "
       "HASHES,\n"
       "    RESTRICT = eqsel,\n    JOIN = eqjoinsel\n)",
       eq},
      {"CREATE OPERATOR app.- (\n    FUNCTION = app.misc_negate,\n    RIGHTARG = bigint\n)", prefix},
      {"CREATE OPERATOR \"données\".<-> (\n    FUNCTION = app.misc_distance,\n    LEFTARG = double "
       "precision,\n"
       "    RIGHTARG = double precision,\n    COMMUTATOR = OPERATOR(public.<->)\n)",
       distance},
      // A schema holding a dot; a reference without schema; flags with values and empty values.
      {"CREATE OPERATOR \".hidden\".## (function = app.f, leftarg = \".hidden\".t, rightarg, "
       "commutator = OPERATOR(\".hidden\".##), negator = OPERATOR(#), hashes = true, merges = , restrict)",
       odd},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_operator, model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    // Operators are kept in a plain list and not by key, so the size check is what shows that
    // exactly one was stored.
    ASSERT_EQ(model.operators().size(), 1u) << c.statement;
    EXPECT_EQ(model.operators().front(), c.expected) << c.statement;
  }
}

TEST(CreateOperator, ReferenceOptionsGiveTheQualifiedSymbol) {
  // The option names are mere labels here. The function under test reads whichever key it is
  // given, which is why join and hashes can carry operators that they would not have in a real
  // statement.
  const std::vector<DefinitionOption> options = definition_list(
      "commutator = OPERATOR(public.=), negator = <>, restrict, join = OPERATOR(=), negator = "
      "OPERATOR(app.!=), merges = OPERATOR(\"x.y\".<#>), hashes = operator ( \"Q\"\"s\".# )");
  EXPECT_EQ(operator_ref_option(options, "commutator"), "\"public\".=");
  // The key occurs twice, and the first value counts: the bare `<>` comes back and
  // `OPERATOR(app.!=)` is ignored.
  EXPECT_EQ(operator_ref_option(options, "negator"), "<>");
  // A key without a value gives the same empty result as a key that is not there, so callers
  // cannot tell the two apart.
  EXPECT_EQ(operator_ref_option(options, "restrict"), std::nullopt);
  EXPECT_EQ(operator_ref_option(options, "join"), "=");
  // The schema is split off at the dot outside the quotes, not at the first one: `"x.y".<#>` has
  // the schema `x.y`.
  EXPECT_EQ(operator_ref_option(options, "merges"), "\"x.y\".<#>");
  // The wrapper word may be in lower case and have blanks around its parentheses. The doubled
  // quote inside the schema name stays doubled, because the result is again a quoted name.
  EXPECT_EQ(operator_ref_option(options, "hashes"), "\"Q\"\"s\".#");
  EXPECT_EQ(operator_ref_option(options, "missing"), std::nullopt);
}

TEST(CreateOperator, RefusesOtherFormsAndIncompleteLists) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // A dot counts as a separator outside quotes alone, so `"app.x"` is one unqualified name.
  // PROCEDURE is not accepted in place of FUNCTION, and a FUNCTION without a value hides the one
  // after it. Families and classes begin with the same two words as an operator and get a message
  // of their own, in any letter case and across a line break.
  const std::vector<Case> cases = {
      {"CREATE OPERATOR === (FUNCTION = f)", "expected a schema-qualified operator, got `===`"},
      {"CREATE OPERATOR \"app.x\" (FUNCTION = f)", "expected a schema-qualified operator, got `\"app.x\"`"},
      {"CREATE OPERATOR app.=== (LEFTARG = integer)", "an operator must declare a FUNCTION"},
      {"CREATE OPERATOR app.=== (PROCEDURE = app.f, LEFTARG = integer)",
       "an operator must declare a FUNCTION"},
      {"CREATE OPERATOR app.=== (FUNCTION, FUNCTION = app.f)", "an operator must declare a FUNCTION"},
      {"CREATE OPERATOR app.=== (FUNCTION = app.f", "unbalanced parentheses"},
      {"CREATE OPERATOR FAMILY app.ty_int4_alt_ops USING btree",
       "kelpie does not read operator families (CREATE OPERATOR FAMILY)"},
      {"create operator\n  family \"App\".\"Alt ops\" using hash",
       "kelpie does not read operator families (CREATE OPERATOR FAMILY)"},
      {"CREATE OPERATOR CLASS app.ty_int4_alt_ops\n    FOR TYPE integer USING btree FAMILY "
       "app.ty_int4_alt_ops AS\n"
       "    OPERATOR 1 <(integer,integer) ,\n    FUNCTION 1 (integer, integer) btint4cmp(integer,integer)",
       "kelpie does not read operator classes (CREATE OPERATOR CLASS)"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_operator, model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().one_line(), c.message) << c.statement;
    // Checked after the message, so that a refused operator is also known not to have been stored.
    EXPECT_TRUE(model.operators().empty()) << c.statement;
  }
}

// pg_dump writes a family with members as CREATE OPERATOR FAMILY, then ALTER OPERATOR FAMILY …
// ADD for the members and OWNER TO: a dump is refused at the first of them, by its line, as it
// is at an operator class, whatever statements follow.
TEST(CreateOperator, OperatorFamiliesAreRefusedAsClassesAre) {
  // The numbers are the lines at which the statements start in an imagined dump. They are all
  // different, so the line in an error message shows which statement was refused.
  const std::vector<DumpStatement> family = {
      {"CREATE SCHEMA app", 20},
      {"CREATE OPERATOR FAMILY app.ty_int4_alt_ops USING btree", 25},
      {"ALTER OPERATOR FAMILY app.ty_int4_alt_ops USING btree ADD\n    OPERATOR 1 <(integer,integer)", 31},
      {"ALTER OPERATOR FAMILY app.ty_int4_alt_ops USING btree OWNER TO postgres", 37},
  };
  struct Case {
    std::vector<DumpStatement> statements;
    // The error as a list from the outermost message inwards: first the dispatcher's line with the
    // dump position and the statement, then the parser's reason.
    std::vector<std::string> chain;
  };
  const std::vector<Case> cases = {
      {family,
       {"dump line 25: cannot read this statement: CREATE OPERATOR FAMILY app.ty_int4_alt_ops USING btree",
        "kelpie does not read operator families (CREATE OPERATOR FAMILY)"}},
      {{family[0], family[2], family[3]},
       {"dump line 31: cannot read this statement: ALTER OPERATOR FAMILY app.ty_int4_alt_ops USING btree ADD "
        "OPERATOR 1 <(integer,integer)",
        "kelpie does not read operator families (ALTER OPERATOR FAMILY)"}},
      {{family[3]},
       {"dump line 37: cannot read this statement: ALTER OPERATOR FAMILY app.ty_int4_alt_ops USING btree "
        "OWNER TO postgres",
        "kelpie does not read operator families (ALTER OPERATOR FAMILY)"}},
      {{family[0],
        {"CREATE OPERATOR CLASS app.c FOR TYPE integer USING btree AS OPERATOR 1 <", 22},
        family[1]},
       {"dump line 22: cannot read this statement: CREATE OPERATOR CLASS app.c FOR TYPE integer USING btree "
        "AS OPERATOR 1 <",
        "kelpie does not read operator classes (CREATE OPERATOR CLASS)"}},
  };
  for (const Case& c : cases) {
    // Goes through the dispatcher with a whole list of statements, unlike the tests above, because
    // the line number and the stop at the first refusal are added there.
    Result<DumpModel> model = parse_dump_statements(c.statements);
    ASSERT_FALSE(model.has_value()) << c.chain.front();
    EXPECT_EQ(model.error().chain(), c.chain);
  }
}

// ---------------------------------------------------------------------------------------------
// CREATE CAST

CastDef cast_def(std::string source_schema, std::string source_type, std::string target_schema,
                 std::string target_type, std::string method, std::string context,
                 std::optional<std::string> function = std::nullopt) {
  // The values are matched to the fields by position. Since nearly all are strings, a changed
  // order of the fields would still compile and would put values in the wrong place, so this list
  // has to follow the struct.
  return CastDef{std::move(source_schema), std::move(source_type), std::move(target_schema),
                 std::move(target_type),   std::move(method),      std::move(context),
                 std::move(function)};
}

TEST(CreateCast, ReadsTypesByTheirCatalogNames) {
  struct Case {
    std::string statement;
    CastDef expected;
  };
  // The method is f for WITH FUNCTION, b for WITHOUT FUNCTION and i for WITH INOUT; the context is
  // i for IMPLICIT, a for ASSIGNMENT and e when there is no AS clause. Built-in types are stored
  // by their catalog names under pg_catalog: `integer` is int4, `character` is bpchar, and the
  // quoted `"char"` is a different type named char. An array gets an underscore in front of its
  // element's name, so `"My T"[]` becomes `_My T`.
  const std::vector<Case> cases = {
      {"CREATE CAST (integer AS app.misc_mood) WITH FUNCTION app.misc_int_to_mood(integer) AS IMPLICIT",
       cast_def("pg_catalog", "int4", "app", "misc_mood", "f", "i", "app.misc_int_to_mood(integer)")},
      {"CREATE CAST (app.misc_code AS text) WITHOUT FUNCTION",
       cast_def("app", "misc_code", "pg_catalog", "text", "b", "e")},
      {"CREATE CAST (app.misc_mood AS \"Sales/EU\".misc_color) WITH FUNCTION "
       "app.misc_mood_to_color(app.misc_mood)",
       cast_def("app", "misc_mood", "Sales/EU", "misc_color", "f", "e",
                "app.misc_mood_to_color(app.misc_mood)")},
      {"CREATE CAST (app.misc_mood AS text) WITH INOUT AS ASSIGNMENT",
       cast_def("app", "misc_mood", "pg_catalog", "text", "i", "a")},
      {"CREATE CAST (scratch.misc_scratch_enum AS app.misc_mood) WITH INOUT",
       cast_def("scratch", "misc_scratch_enum", "app", "misc_mood", "i", "e")},
      {"CREATE CAST (text AS app.misc_code) WITHOUT FUNCTION AS IMPLICIT",
       cast_def("pg_catalog", "text", "app", "misc_code", "b", "i")},
      // The server's regprocedure text: pg_catalog functions bare, argument types after ",".
      {"CREATE CAST (app.t2 AS integer) WITH FUNCTION app.t2i(app.t2, integer, boolean)",
       cast_def("app", "t2", "pg_catalog", "int4", "f", "e", "app.t2i(app.t2,integer,boolean)")},
      {"CREATE CAST (app.mood AS json) WITH FUNCTION pg_catalog.to_json(anyelement)",
       cast_def("app", "mood", "pg_catalog", "json", "f", "e", "to_json(anyelement)")},
      {"CREATE CAST (character AS app.mood) WITH INOUT",
       cast_def("pg_catalog", "bpchar", "app", "mood", "i", "e")},
      {"CREATE CAST (\"char\" AS app.mood) WITH INOUT",
       cast_def("pg_catalog", "char", "app", "mood", "i", "e")},
      {"CREATE CAST (double precision AS app.t2) WITH INOUT",
       cast_def("pg_catalog", "float8", "app", "t2", "i", "e")},
      {"CREATE CAST (timestamp with time zone[] AS \"Sales/EU\".\"My T\"[]) WITHOUT FUNCTION",
       cast_def("pg_catalog", "_timestamptz", "Sales/EU", "_My T", "b", "e")},
      // A function or schema named like a keyword of the clause is a name.
      {"create cast (app.a as app.b) with function app.inout(app.a) as assignment",
       cast_def("app", "a", "app", "b", "f", "a", "app.inout(app.a)")},
      {"CREATE CAST (app.a AS app.b) WITH FUNCTION assignment.without(app.a)",
       cast_def("app", "a", "app", "b", "f", "e", "assignment.without(app.a)")},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_cast, model, c.statement);
    ASSERT_TRUE(result.has_value()) << c.statement << ": " << result.error().one_line();
    // Casts have no name to be filed under and are kept in a list, so one statement must give
    // exactly one entry.
    ASSERT_EQ(model.casts().size(), 1u) << c.statement;
    EXPECT_EQ(model.casts().front(), c.expected) << c.statement;
  }
}

// Follows one cast from the statement to its file, since the place and the name of that file are
// derived from the two types.
TEST(CreateCast, FilesABuiltInSourceLikeTheLivePass) {
  DumpModel model;
  ASSERT_TRUE(parse(
      parse_create_cast, model,
      "CREATE CAST (integer AS app.misc_mood) WITH FUNCTION app.misc_int_to_mood(integer) AS IMPLICIT"));
  const CastDef& cast = model.casts().front();
  // The source type lies in pg_catalog, so the cast is filed under the schema of its target, app.
  EXPECT_EQ(cast_file_schema(cast), "app");
  // The stem joins the catalog names of both types without their schemas, which is why it says
  // int4 and not integer.
  EXPECT_EQ(cast_file_stem(cast), "int4_to_misc_mood");
  // The built-in type is printed bare and the other one qualified and quoted. The function's text
  // is printed as it was stored, without added quotes.
  EXPECT_EQ(render_cast(cast),
            "create cast\t\t(int4 as \"app\".\"misc_mood\")\n\twith function\tapp.misc_int_to_mood(integer)\n"
            "\tas implicit;\n");
}

TEST(CreateCast, RefusesIncompleteStatements) {
  struct Case {
    std::string statement;
    std::string message;
  };
  // `WITH FUNCTION AS IMPLICIT` is refused because AS begins the context clause and leaves no
  // function before it. In `(integer AS )` the separator is there but the target is empty, which
  // gives the same message as a missing AS.
  const std::vector<Case> cases = {
      {"CREATE CAST integer AS text WITH INOUT", "expected a parenthesized cast source/target list"},
      {"CREATE CAST (integer text) WITH INOUT", "expected `(<source> AS <target>)` on a CREATE CAST"},
      {"CREATE CAST (integer AS ) WITH INOUT", "expected `(<source> AS <target>)` on a CREATE CAST"},
      {"CREATE CAST (integer AS text", "unbalanced parentheses"},
      {"CREATE CAST (integer AS text) AS IMPLICIT",
       "expected WITH FUNCTION / WITH INOUT / WITHOUT FUNCTION on a CREATE CAST"},
      {"CREATE CAST (integer AS text) WITH FUNCTION AS IMPLICIT",
       "expected the cast function after WITH FUNCTION"},
  };
  for (const Case& c : cases) {
    DumpModel model;
    auto result = parse(parse_create_cast, model, c.statement);
    ASSERT_FALSE(result.has_value()) << c.statement;
    EXPECT_EQ(result.error().one_line(), c.message) << c.statement;
    // As with the other kinds, a refused statement must not leave a partly filled record in the
    // model.
    EXPECT_TRUE(model.casts().empty()) << c.statement;
  }
}

}  // namespace
}  // namespace kt
