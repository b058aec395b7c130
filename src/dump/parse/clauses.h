// The readers of statement text that several kinds' parsers (dump/kinds/) share: trailing
// semicolons, the text after a keyword, a constraint's key column list, a storage-parameter list,
// the name and table of a new index, trigger or rule, a view's query and options, a statistics
// target and the IF NOT EXISTS of a creation; and the append that keeps a table's constraint
// lists in constraint-name order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dump/definitions.h"
#include "dump/model.h"
#include "dump/sql.h"

namespace kt {

// ---------------------------------------------------------------------------------------------
// Text

// The text without the ";" that end it.
std::string_view strip_trailing_semicolons(std::string_view text);

// True when `text` holds only white space.
bool is_blank(std::string_view text);

// The text after a keyword found at `pos`.
std::string_view after_keyword(std::string_view text, size_t pos, std::string_view keyword);

// The text after the first top-level `keyword` of the whole statement; `missing` when it has none.
Result<std::string_view> after_keyword(std::string_view text, std::string_view keyword,
                                       std::string_view missing);

// ---------------------------------------------------------------------------------------------
// Constraints' key column lists (tables and foreign keys)

// The column names of a key's column list, unquoted, from its pieces. The last one of a temporal
// key (PostgreSQL 18) carries a word of its own: "valid_at WITHOUT OVERLAPS" in a primary key or
// unique constraint, "PERIOD valid_at" in a foreign key.
struct KeyColumns {
  std::vector<std::string> columns;
  bool temporal = false;
};

KeyColumns key_columns(const std::vector<std::string_view>& pieces);

// The column names of the first top-level parenthesised list of a constraint body, unquoted,
// and the position of the list's ")".
struct ColumnList {
  std::vector<std::string> columns;
  bool temporal = false;  // see `KeyColumns`
  size_t close = 0;
};

Result<ColumnList> constraint_columns(const StatementScan& scan);

// Appends a record to a list kept in constraint-name order (byte order; equal names keep the
// order in which they came). A list in that order already (the usual case) takes the record
// in its place; one that is not (the inline checks of CREATE TABLE) is sorted whole. A model
// that reads a whole dump takes it at the end, and puts the list in order once it is finished.
template <class Def>
void append_by_name(const DumpModel& model, std::vector<Def>& list, Def def) {
  if (model.orders_at_finish) {
    list.push_back(std::move(def));
    return;
  }
  const auto by_name = [](const Def& a, const Def& b) { return a.name < b.name; };
  if (std::is_sorted(list.begin(), list.end(), by_name)) {
    list.insert(std::upper_bound(list.begin(), list.end(), def, by_name), std::move(def));
    return;
  }
  list.push_back(std::move(def));
  std::stable_sort(list.begin(), list.end(), by_name);
}

// ---------------------------------------------------------------------------------------------
// Storage parameters (tables, views and materialized views)

// A storage-parameter list as "key=value" texts, split into the ordinary parameters and the
// "toast." ones (their keys without that prefix); both in list order.
struct StorageParameters {
  std::vector<std::string> options;
  std::vector<std::string> toast;

  bool operator==(const StorageParameters&) const = default;
};

// Reads the list between the "(" at `open` and its ")" at `close` of a scanned text: pieces
// cut at top-level commas; a piece without "=" is skipped; the key is the trimmed text before the
// first "=", the value the trimmed text after it: the value of a string constant (as pg_dump
// writes every value), or a word or number as written. A literal that cannot be read fails.
Result<StorageParameters> parse_storage_parameters(const StatementScan& scan, size_t open, size_t close);

// ---------------------------------------------------------------------------------------------
// Views and materialized views

// The text after the first top-level keyword AS of `text`, without the line breaks that start
// it (blanks and TABs at its start stay); `missing` when there is no AS.
Result<std::string_view> query_after_as(std::string_view text, std::string_view missing);

// The options of a view or materialized view as the live passes read them from the catalog.
struct ViewOptions {
  std::vector<std::string> reloptions;        // "name=value", sorted by their bytes
  std::vector<std::string> toast_reloptions;  // without the "toast." prefix, sorted by their bytes
  std::optional<std::string> check_option;    // lower-cased
};

// The option list of the WITH that stands at top level before the first top-level AS of `rest`
// (the text after the relation's name). A check_option in the list is taken out of it. No such
// WITH gives no options; a WITH without a list fails.
Result<ViewOptions> view_options(std::string_view rest);

// The position of the last top-level WITH of a scanned query. A clause that ends the statement
// (a check option, a data clause) is the last one: an earlier WITH may open the query's own
// common table expressions or stand in WITH ORDINALITY.
std::optional<size_t> last_top_level_with(const StatementScan& scan);

// ---------------------------------------------------------------------------------------------
// Indexes, triggers and rules: the name of a new one and its table

// The name of a new index, trigger or rule and the table after the keyword ON (or TO) that
// follows it.
struct NameOnTable {
  std::string name;
  std::string schema;
  std::string table;
};

Result<NameOnTable> read_name_on_table(std::string_view text, std::string_view keyword,
                                       std::string_view missing, bool skip_only);

// ---------------------------------------------------------------------------------------------
// Statistics targets (extended statistics and index columns)

// The statistics target of ALTER STATISTICS … SET STATISTICS (and of ALTER INDEX …
// ALTER COLUMN … SET STATISTICS): an optional sign, then digits and nothing else, within the 32-bit range.
std::optional<int32_t> statistics_target(std::string_view text);

// ---------------------------------------------------------------------------------------------
// IF NOT EXISTS (schemas and extensions)

// The words IF NOT EXISTS, skipped with the white space after them.
std::string_view skip_if_not_exists(std::string_view text);

// Notes the object that a CREATE … [IF NOT EXISTS] statement names: false when IF NOT EXISTS
// finds one of that name defined already, which the server leaves as it is.
Result<bool> define_unless_it_exists(DumpModel& model, const DefinitionKey& key, const Definition& definition,
                                     bool if_not_exists);

}  // namespace kt
