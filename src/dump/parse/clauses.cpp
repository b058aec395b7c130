/*
 * Cuts statement text into the parts that several kinds' parsers need. Most readers scan the text
 * first, look for keywords or parentheses at top level, and then slice the original text by the
 * positions found, so a position belongs only to the text that was scanned. Columns and storage
 * parameters go through a shared pair of steps: find the parenthesised list, then split it at its
 * top-level commas. Functions that return a `std::string_view` give a part of the caller's text,
 * which must outlive the result.
 */
#include "dump/parse/clauses.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace kt {

// Stops at the first other character from the end: "x;;" becomes "x", but "x; " stays whole
// because of its blank.
std::string_view strip_trailing_semicolons(std::string_view text) {
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view text) {
  return trim_unicode(text).empty();
}

// `pos` must be where the keyword really starts: `substr` throws when the sum lies past the end of
// the text.
std::string_view after_keyword(std::string_view text, size_t pos, std::string_view keyword) {
  return text.substr(pos + keyword.size());
}

Result<std::string_view> after_keyword(std::string_view text, std::string_view keyword,
                                       std::string_view missing) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> found = find_keyword(scan, keyword);
  if (!found) return fail(std::string(missing));
  return text.substr(*found + keyword.size());
}

KeyColumns key_columns(const std::vector<std::string_view>& pieces) {
  KeyColumns key;
  // Every piece is first taken as a plain name; only the last entry is replaced below if it proves
  // temporal.
  for (std::string_view piece : pieces) key.columns.push_back(unquote_ident(piece));
  if (pieces.empty()) return key;
  const std::string_view last = trim_unicode(pieces.back());
  const IdentRead first = read_ident(last);
  const std::string_view after = trim_unicode(first.rest);
  // A last piece that is a single name ends here, so a column that is merely called period stays
  // an ordinary column.
  if (after.empty() || first.ident.empty()) return key;
  if (equal_ascii_fold(after, "WITHOUT OVERLAPS")) {
    key.columns.back() = first.ident;
    key.temporal = true;
  } else if (!last.starts_with('"') && equal_ascii_fold(first.ident, "PERIOD")) {
    // PERIOD counts only when unquoted and followed by exactly one name; otherwise the piece keeps
    // its plain reading.
    const IdentRead column = read_ident(after);
    if (!column.ident.empty() && trim_unicode(column.rest).empty()) {
      key.columns.back() = column.ident;
      key.temporal = true;
    }
  }
  return key;
}

Result<ColumnList> constraint_columns(const StatementScan& scan) {
  std::optional<size_t> open = find_open_paren(scan);
  if (!open) return failf("expected a column list on: {}", excerpt(scan.text));
  ColumnList list;
  // `close` is a position in the caller's scan, so the caller can go on reading the constraint
  // after the list.
  list.close = KT_TRY(matching_paren(scan, *open));
  KeyColumns key = key_columns(split_top_level(scan, *open + 1, list.close));
  list.columns = std::move(key.columns);
  list.temporal = key.temporal;
  return list;
}

Result<StorageParameters> parse_storage_parameters(const StatementScan& scan, size_t open, size_t close) {
  constexpr std::string_view kToastPrefix = "toast.";
  StorageParameters parameters;
  for (std::string_view piece : split_top_level(scan, open + 1, close)) {
    // Only the first "=" separates key from value, so a=b=c gives the key "a" and the value "b=c".
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_unicode(piece.substr(0, equals));
    const std::string_view written = trim_unicode(piece.substr(equals + 1));
    const std::string value =
        string_constant_at(written, 0) ? KT_TRY(string_literal(written)) : std::string(written);
    // For example, toast.autovacuum_enabled='false' goes to `toast` as "autovacuum_enabled=false".
    if (key.starts_with(kToastPrefix))
      parameters.toast.push_back(fmt::format("{}={}", key.substr(kToastPrefix.size()), value));
    else
      parameters.options.push_back(fmt::format("{}={}", key, value));
  }
  return parameters;
}

Result<std::string_view> query_after_as(std::string_view text, std::string_view missing) {
  StatementScan scan = scan_statement(text);
  std::optional<size_t> as = find_keyword(scan, "AS");
  if (!as) return fail(std::string(missing));
  // The 2 is the length of AS. Only line breaks are removed after it, so a query that starts with
  // a blank keeps it.
  std::string_view query = text.substr(*as + 2);
  while (!query.empty() && (query.front() == '\r' || query.front() == '\n')) query.remove_prefix(1);
  return query;
}

Result<ViewOptions> view_options(std::string_view rest) {
  ViewOptions options;
  const StatementScan scan = scan_statement(rest);
  std::optional<size_t> with = find_keyword(scan, "WITH");
  std::optional<size_t> as = find_keyword(scan, "AS");
  // A WITH after the AS opens the query's own common table expressions and holds no view options.
  if (!with || (as && *as < *with)) return options;
  // Cut before the AS, so that a parenthesis in the query cannot be taken for the option list.
  const std::string_view list = rest.substr(*with, as ? *as - *with : std::string_view::npos);
  // Scanned anew because the positions must count from the start of `list`, not of `rest`.
  const StatementScan list_scan = scan_statement(list);
  std::optional<size_t> open = find_open_paren(list_scan);
  if (!open) return fail("expected an option list after WITH");
  const size_t close = KT_TRY(matching_paren(list_scan, *open));
  StorageParameters parameters = KT_TRY(parse_storage_parameters(list_scan, *open, close));
  constexpr std::string_view kCheckOption = "check_option=";
  // The list's order is lost to the sorting below; if check_option occurs twice, the later one
  // wins.
  for (std::string& option : parameters.options) {
    if (option.starts_with(kCheckOption))
      options.check_option = ascii_lower_text(std::string_view(option).substr(kCheckOption.size()));
    else
      options.reloptions.push_back(std::move(option));
  }
  options.toast_reloptions = std::move(parameters.toast);
  std::sort(options.reloptions.begin(), options.reloptions.end());
  std::sort(options.toast_reloptions.begin(), options.toast_reloptions.end());
  return options;
}

std::optional<size_t> last_top_level_with(const StatementScan& scan) {
  std::optional<size_t> last;
  // Each search resumes 4 characters on, the length of WITH; otherwise it would find the same word
  // again and never end.
  for (std::optional<size_t> with = find_keyword(scan, "WITH"); with;
       with = find_keyword(scan, "WITH", *with + 4))
    last = with;
  return last;
}

Result<NameOnTable> read_name_on_table(std::string_view text, std::string_view keyword,
                                       std::string_view missing, bool skip_only) {
  IdentRead name = read_ident(text);
  // The scan starts after the new object's name, so a name that equals the keyword is not mistaken
  // for it.
  StatementScan scan = scan_statement(name.rest);
  std::optional<size_t> on = find_keyword(scan, keyword);
  if (!on) return fail(std::string(missing));
  std::string_view target = trim_start_unicode(name.rest.substr(*on + keyword.size()));
  // ONLY is optional even when `skip_only` is set: without it the target is read as it stands.
  if (skip_only) target = after_words(target, "ONLY").value_or(target);
  ObjectName table = KT_TRY(read_object_name(target));
  return NameOnTable{std::move(name.ident), std::move(table.schema), std::move(table.name)};
}

std::optional<int32_t> statistics_target(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // This also refuses a second sign: "+-5" leaves "-5" here, which `std::from_chars` would accept.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Parsed with its sign so that the lowest value fits.
  std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  // `std::from_chars` takes a minus but no plus, which is why a plus was dropped above.
  // "-2147483648" fits, while "2147483648" is out of range and gives no value.
  int32_t value = 0;
  auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

std::string_view skip_if_not_exists(std::string_view text) {
  return after_words(text, "IF NOT EXISTS").value_or(text);
}

Result<bool> define_unless_it_exists(DumpModel& model, const DefinitionKey& key, const Definition& definition,
                                     bool if_not_exists) {
  // Without IF NOT EXISTS the lookup is skipped and `define` alone decides; its error goes to the
  // caller.
  if (if_not_exists && model.definitions.find(key)) return false;
  KT_TRY(model.definitions.define(key, definition));
  return true;
}

}  // namespace kt
