/*
 * Turns CREATE CAST statements into CastDef records at the end of the model's list and writes that
 * list in the same order. Type names are brought to one catalog form before they are stored, and
 * the lookup for COMMENT ON CAST reads its reference through the same helper, so the two match
 * even when a type was spelled differently. A cast has no name or schema of its own: its source
 * and target types together identify it.
 */
#include "dump/kinds/casts.h"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "catalog/casts.h"
#include "dump/kinds/common.h"
#include "dump/parse/decoration_targets.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

// The type of a cast as the catalog names it (pg_type.typname), from the dump's formatted type:
// a built-in type's SQL spelling becomes its catalog name ("integer" -> "int4", "character" ->
// "bpchar"), and an array type "t[]" becomes "_t".
std::pair<std::string, std::string> cast_type(std::string_view written) {
  std::string_view text = trim_unicode(written);
  bool array = false;
  // The number of dimensions is dropped: `integer[][]` loses both pairs of brackets, becomes
  // `int4` and ends as `_int4`.
  while (text.ends_with("[]")) {
    array = true;
    text = trim_unicode(text.substr(0, text.size() - 2));
  }
  QualifiedName name = split_qualified(text);
  // A name written without a schema counts as a pg_catalog one and so goes through the spelling
  // table; `app.integer` keeps its name.
  std::string schema = name.schema.value_or("pg_catalog");
  std::string type = std::move(name.name);
  if (schema == "pg_catalog") {
    static constexpr std::pair<std::string_view, std::string_view> kCatalogNames[] = {
        {"integer", "int4"},
        {"smallint", "int2"},
        {"bigint", "int8"},
        {"real", "float4"},
        {"double precision", "float8"},
        {"boolean", "bool"},
        {"character", "bpchar"},
        {"character varying", "varchar"},
        {"bit varying", "varbit"},
        {"time without time zone", "time"},
        {"time with time zone", "timetz"},
        {"timestamp without time zone", "timestamp"},
        {"timestamp with time zone", "timestamptz"},
    };
    // No catalog name in the table is also a spelling in it, so running on after a match can't
    // change the type twice. A name without an entry, such as `text`, stays as it is.
    for (const auto& [spelling, catalog] : kCatalogNames)
      if (type == spelling) type = std::string(catalog);
  }
  if (array) type = "_" + type;
  return {std::move(schema), std::move(type)};
}

// A cast function as the server's regprocedure prints it: pg_dump qualifies every function and
// separates the argument types with ", "; the catalog leaves pg_catalog functions bare and
// separates the types with ",".
std::string server_cast_function(std::string_view written) {
  std::string_view text = trim_unicode(written);
  // 11 is the length of `pg_catalog.`. Just the prefix at the front goes; the argument types keep
  // whatever prefix they have.
  if (text.starts_with("pg_catalog.")) text.remove_prefix(11);
  const StatementScan scan = scan_statement(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Drops the space after a comma between arguments: `pg_catalog.int4(bigint, integer)` ends as
    // `int4(bigint,integer)`. A comma at another depth, or one the scan doesn't mark as code,
    // keeps its space.
    if (text[i] == ',' && scan.code[i] && scan.depth[i] == 1 && i + 1 < text.size() && text[i + 1] == ' ')
      ++i;
  }
  return out;
}

// The source and target types that the text between a cast's parentheses names ("integer AS
// app.mood"), as a cast's record holds them; `statement` names the statement in the error.
Result<void> read_cast_types(std::string_view pair, std::string_view statement, CastDef& cast) {
  const StatementScan pair_scan = scan_statement(pair);
  const std::optional<size_t> as = find_keyword(pair_scan, "AS", 0);
  // Without AS both views stay empty, so the single check below catches a missing keyword as well
  // as an empty side.
  const std::string_view source = as ? trim_unicode(pair.substr(0, *as)) : std::string_view{};
  const std::string_view target = as ? trim_unicode(pair.substr(*as + 2)) : std::string_view{};
  if (source.empty() || target.empty()) return failf("expected `(<source> AS <target>)` on a {}", statement);
  std::tie(cast.source_schema, cast.source_type) = cast_type(source);
  std::tie(cast.target_schema, cast.target_type) = cast_type(target);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CREATE CAST

Result<void> parse_create_cast(DumpModel& model, const DumpStatement& statement) {
  const std::string_view text = trim_unicode(statement.text);
  const ParenList list = KT_TRY(paren_list(text, "cast source/target"));
  CastDef cast;
  KT_TRY(read_cast_types(text.substr(list.open + 1, list.close - list.open - 1), "CREATE CAST", cast));

  // The method and context keywords are looked for after the closing parenthesis, so a type name
  // inside the pair can't be taken for one of them.
  const std::string_view tail = text.substr(list.close + 1);
  const StatementScan tail_scan = scan_statement(tail);
  if (find_keyword(tail_scan, "INOUT", 0)) {
    cast.method = "i";
  } else {
    // WITHOUT FUNCTION holds this keyword too, so finding it doesn't settle the method yet;
    // WITHOUT has to be ruled out before a function is read.
    const std::optional<size_t> function_at = find_keyword(tail_scan, "FUNCTION", 0);
    if (!function_at) return fail("expected WITH FUNCTION / WITH INOUT / WITHOUT FUNCTION on a CREATE CAST");
    if (find_keyword(tail_scan, "WITHOUT", 0)) {
      cast.method = "b";
    } else {
      cast.method = "f";
      const size_t start = *function_at + 8;
      // The signature ends at AS, or at the end of the text when no context follows: `WITH
      // FUNCTION app.f(integer) AS IMPLICIT` gives `app.f(integer)`.
      const std::optional<size_t> as_at = find_keyword(tail_scan, "AS", start);
      const std::string_view function =
          trim_unicode(tail.substr(start, (as_at ? *as_at : tail.size()) - start));
      if (function.empty()) return fail("expected the cast function after WITH FUNCTION");
      cast.function = server_cast_function(function);
    }
  }
  // With neither keyword the cast is explicit only. An `i` here means implicit, while an `i` in
  // `method` means INOUT.
  if (find_keyword(tail_scan, "ASSIGNMENT", 0))
    cast.context = "a";
  else if (find_keyword(tail_scan, "IMPLICIT", 0))
    cast.context = "i";
  else
    cast.context = "e";
  // The schema slot of the key stays empty and the two type names fill the rest. This must precede
  // the push_back, which moves the record away, and an error here leaves the list unchanged.
  KT_TRY(model.definitions.define({Namespace::kCast, {}, qualified_name(cast.source_schema, cast.source_type),
                                   qualified_name(cast.target_schema, cast.target_type)},
                                  {statement.line, DefinitionKind::kCast}));
  model.casts().push_back(std::move(cast));
  return {};
}

// Normalises the reference, then searches the list in order. A malformed reference is an error,
// not a null result. The pointer refers into the model's vector, so parsing another CREATE CAST
// may invalidate it.
Result<CastDef*> find_cast(DumpModel& model, std::string_view reference) {
  const std::string_view text = trim_unicode(reference);
  if (!text.starts_with('(') || !text.ends_with(')'))
    return failf("expected `(<source> AS <target>)` after COMMENT ON CAST, got `{}`", excerpt(text));
  CastDef key;
  KT_TRY(read_cast_types(text.substr(1, text.size() - 2), "COMMENT ON CAST", key));
  for (CastDef& cast : model.casts())
    if (cast.source_schema == key.source_schema && cast.source_type == key.source_type &&
        cast.target_schema == key.target_schema && cast.target_type == key.target_type)
      return &cast;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The kind's step (dump/steps.h)

namespace {

Result<void> write_casts(const Settings& s, const Discoveries& found, OutputTree& tree,
                         const DumpModel& model) {
  for (const CastDef& cast : model.casts()) KT_TRY(write_cast(s, found, tree, cast));
  return {};
}

constexpr Route kRoutes[] = {
    {{"CREATE", "CAST"}, Action::kParse, parse_create_cast},
};

// Turns a null from find_cast into a miss on the object, while a malformed reference passes on as
// an error.
Result<DecorationFound> cast_target(DumpModel& model, Decoration, ObjectKind, std::string_view reference) {
  CastDef* cast = KT_TRY(find_cast(model, reference));
  if (!cast) return DecorationFound(Miss::kObject);
  return DecorationFound(comment_target(*cast));
}

}  // namespace

// Unlike the collations' step this one isn't wrapped in `naming`, so it sets no callbacks for
// roles or schemas.
const DumpStep kDumpCasts = counted_step<&CastStore::casts>(write_casts, kRoutes, cast_target);

}  // namespace kt
