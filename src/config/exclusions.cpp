#include "config/exclusions.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "base/text.h"

namespace kt {

namespace {

// ---------------------------------------------------------------------------------------
// Error messages placed at a line and column of the document.

// True for the bytes that start a UTF-8 sequence (or stand alone); the reader counts
// columns in code points.
bool starts_code_point(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Byte offset in `line` of the code point at 1-based `column`; the line's length when the
// column lies beyond its end.
size_t column_offset(std::string_view line, uint32_t column) {
  uint32_t current = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (starts_code_point(line[i]) && ++current == column) return i;
  }
  return line.size();
}

// `text` as a double-quoted string with quotes, backslashes and control characters escaped.
std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The deepest nesting of arrays and inline tables, and the most parts of one dotted key, that a
// document may have. An exclusions file needs two of each at most.
constexpr size_t kMaxNesting = 16;
constexpr size_t kMaxKeyParts = 16;

// A scan of a TOML text for its nesting and the length of its dotted keys, before the TOML
// reader sees it. It knows just enough of the syntax to leave strings and comments alone;
// whatever else is wrong is the reader's to report.
class DocumentShape {
 public:
  explicit DocumentShape(std::string_view text) : text_(text) {
    // A byte-order mark is not part of the document and takes no column.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // The place and the reason of the first refusal, or none.
  std::optional<std::pair<toml::source_position, std::string>> refusal() {
    // The parts of the dotted key being read: bare or quoted keys joined by dots. Anything
    // but a key, a dot or a blank ends it.
    size_t parts = 1;
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      const toml::source_position here = position();
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') advance();
        continue;
      }
      if (c == '"' || c == '\'') {
        skip_string(c);
        continue;
      }
      if (c == '.') {
        if (++parts > kMaxKeyParts) {
          return std::pair(here, fmt::format("a dotted key of more than {} parts", kMaxKeyParts));
        }
      } else if (c == '[' || c == '{') {
        if (++depth > kMaxNesting) {
          return std::pair(here, fmt::format("tables and arrays nested more than {} deep", kMaxNesting));
        }
        parts = 1;
      } else if (c == ']' || c == '}') {
        if (depth > 0) --depth;
        parts = 1;
      } else if (!is_key_byte(c) && c != ' ' && c != '\t') {
        parts = 1;
      }
      advance();
    }
    return std::nullopt;
  }

 private:
  static bool is_key_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  toml::source_position position() const {
    return {static_cast<toml::source_index>(line_), static_cast<toml::source_index>(column_)};
  }

  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else if (starts_code_point(text_[pos_])) {
      ++column_;
    }
    ++pos_;
  }

  // Moves past the string whose opening quote, `quote`, is at the position: a one-line string,
  // or a multi-line one opened and closed by three quotes; a backslash escapes the next
  // character in the double-quoted forms. A one-line string ends at its line's end at the
  // latest.
  void skip_string(char quote) {
    const std::string triple(3, quote);
    const bool multi_line = text_.substr(pos_).starts_with(triple);
    for (int i = 0; i < (multi_line ? 3 : 1); ++i) advance();
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\\' && quote == '"' && pos_ + 1 < text_.size()) {
        advance();
        advance();
        continue;
      }
      if (c == '\n' && !multi_line) return;
      if (c == quote && (!multi_line || text_.substr(pos_).starts_with(triple))) {
        for (int i = 0; i < (multi_line ? 3 : 1); ++i) advance();
        return;
      }
      advance();
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t column_ = 1;
};

// How a rule record is read: its name in messages and its two fields in declared order.
template <class Rule>
struct RuleShape;

template <>
struct RuleShape<ExclusionQuery> {
  static constexpr std::string_view name = "ExclusionQuery";
  static constexpr std::string_view table = "query";
  static constexpr std::pair<std::string_view, std::string ExclusionQuery::*> fields[2] = {
      {"name", &ExclusionQuery::name}, {"sql", &ExclusionQuery::sql}};
};

template <>
struct RuleShape<ExclusionPattern> {
  static constexpr std::string_view name = "ExclusionPattern";
  static constexpr std::string_view table = "pattern";
  static constexpr std::pair<std::string_view, std::string ExclusionPattern::*> fields[2] = {
      {"schema", &ExclusionPattern::schema}, {"name_glob", &ExclusionPattern::name_glob}};
};

// True when `key` is one of the keys of the document's root table.
bool is_root_key(std::string_view key) {
  return key == "query" || key == "pattern" || key == "shell_only_schemas" || key == "exclude_extensions";
}

// Reads the parsed document into the record, keeping the text to show where errors are.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : lines_(split(text, '\n')) {
    for (auto& line : lines_) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    // A byte-order mark is not part of the document and takes no column.
    if (!lines_.empty() && lines_.front().starts_with("\xEF\xBB\xBF")) lines_.front().erase(0, 3);
  }

  // The error "TOML parse error at line L, column C", the line itself with a caret under
  // the column, and `message`. A long line is shown as the stretch around the column, with
  // "…" where it was cut.
  Error error_at(const toml::source_position& position, std::string_view message) const {
    if (position.line == 0) return Error(fmt::format("TOML parse error\n{}", message));
    std::string_view whole_line;
    if (position.line <= lines_.size()) whole_line = lines_[position.line - 1];
    uint32_t column = position.column;
    const std::string shown = shown_part(whole_line, column);
    const std::string_view line = shown;
    // The caret's indentation keeps the line's tabs so that it lines up under them.
    std::string indent;
    std::string_view before = line.substr(0, column_offset(line, column));
    for (char c : before) {
      if (c == '\t') {
        indent += '\t';
      } else if (starts_code_point(c)) {
        indent += ' ';
      }
    }
    if (column > 0) {
      uint32_t counted = 0;
      for (char c : before) counted += starts_code_point(c) ? 1 : 0;
      if (column - 1 > counted) indent.append(column - 1 - counted, ' ');
    }
    std::string number = std::to_string(position.line);
    return Error(fmt::format("TOML parse error at line {}, column {}\n{} | {}\n{} | {}^\n{}", position.line,
                             position.column, number, lossy_utf8(line), std::string(number.size(), ' '),
                             indent, message));
  }

  Result<ExclusionConfig> read(const toml::table& root) const {
    ExclusionConfig config;
    for (const auto& [key, value] : in_document_order(root)) {
      const std::string_view name = key->str();
      if (name == "query") {
        config.query = KT_TRY(read_rules<ExclusionQuery>(*value));
      } else if (name == "pattern") {
        config.pattern = KT_TRY(read_rules<ExclusionPattern>(*value));
      } else if (name == "shell_only_schemas") {
        config.shell_only_schemas = KT_TRY(read_strings(*value));
      } else if (name == "exclude_extensions") {
        config.exclude_extensions = KT_TRY(read_strings(*value));
      } else {
        // A misspelt key would otherwise exclude nothing without a word.
        return std::unexpected(error_at(
            key->source().begin,
            fmt::format("unknown key `{}`, expected one of `query`, `pattern`, `shell_only_schemas`, "
                        "`exclude_extensions`",
                        excerpt(name))));
      }
    }
    return config;
  }

  // The refusal of a document before it is parsed: a shape that no exclusions file has and that
  // the TOML reader would go through by recursion (a key of thousands of dotted parts overflows
  // its stack).
  std::optional<Error> check_shape(std::string_view text) const {
    if (auto refusal = DocumentShape(text).refusal()) return error_at(refusal->first, refusal->second);
    return std::nullopt;
  }

 private:
  // The part of `line` shown in a message about `column` (1-based, in code points), which is
  // made the column within the part: the whole line when it is short, else a stretch that
  // starts a little before the column.
  static std::string shown_part(std::string_view line, uint32_t& column) {
    constexpr uint32_t kBefore = kExcerptChars / 2;
    uint32_t chars = 0;
    for (char c : line) chars += starts_code_point(c) ? 1 : 0;
    if (chars <= kExcerptChars) return std::string(line);
    std::string shown;
    const uint32_t first = column > kBefore + 1 ? column - 1 - kBefore : 0;  // code points left out
    if (first > 0) {
      shown = "\u2026";
      column -= first - 1;  // the ellipsis takes one column
    }
    shown += excerpt(line.substr(column_offset(line, first + 1)));
    return shown;
  }

  using Entry = std::pair<const toml::key*, const toml::node*>;

  // The entries of a table in the order they appear in the file (the table itself keeps
  // them sorted by key), so that the first error in the file is the one reported.
  static std::vector<Entry> in_document_order(const toml::table& table) {
    std::vector<Entry> entries;
    for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
    auto position = [](const Entry& entry) {
      const auto& begin = entry.first->source().begin;
      return std::pair(begin.line, begin.column);
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return position(a) < position(b); });
    return entries;
  }

  // The text of a single-line value as written in the file.
  std::optional<std::string_view> source_text(const toml::source_region& region) const {
    const auto& begin = region.begin;
    const auto& end = region.end;
    if (begin.line == 0 || begin.line != end.line || begin.line > lines_.size() ||
        end.column <= begin.column) {
      return std::nullopt;
    }
    std::string_view line = lines_[begin.line - 1];
    size_t from = column_offset(line, begin.column);
    size_t to = column_offset(line, end.column);
    return line.substr(from, to - from);
  }

  // What a value is, for wrong-type messages: its kind and, for a scalar, the value.
  std::string describe(const toml::node& node) const {
    auto with_value = [&](std::string_view kind, auto fallback) {
      if (auto text = source_text(node.source())) return fmt::format("{} `{}`", kind, *text);
      return fmt::format("{} `{}`", kind, fallback());
    };
    auto streamed = [](const auto* value) {
      return [value] {
        std::ostringstream out;
        out << *value;
        return out.str();
      };
    };
    switch (node.type()) {
      case toml::node_type::string:
        return fmt::format("string {}", double_quoted(node.as_string()->get()));
      case toml::node_type::integer:
        return with_value("integer", [&] { return std::to_string(node.as_integer()->get()); });
      case toml::node_type::floating_point:
        return with_value("floating point",
                          [&] { return fmt::format("{}", node.as_floating_point()->get()); });
      case toml::node_type::boolean:
        return with_value("boolean",
                          [&] { return std::string(node.as_boolean()->get() ? "true" : "false"); });
      case toml::node_type::date:
        return with_value("date", streamed(node.as_date()));
      case toml::node_type::time:
        return with_value("time", streamed(node.as_time()));
      case toml::node_type::date_time:
        return with_value("date-time", streamed(node.as_date_time()));
      case toml::node_type::table:
        return "table";
      case toml::node_type::array:
        return "array";
      case toml::node_type::none:
        break;
    }
    return "nothing";
  }

  std::unexpected<Error> invalid_type(const toml::node& node, std::string_view expected) const {
    return std::unexpected(error_at(node.source().begin,
                                    fmt::format("invalid type: {}, expected {}", describe(node), expected)));
  }

  Result<std::string> read_string(const toml::node& node) const {
    if (const auto* value = node.as_string()) return value->get();
    return invalid_type(node, "a string");
  }

  Result<std::vector<std::string>> read_strings(const toml::node& node) const {
    const auto* array = node.as_array();
    if (!array) return invalid_type(node, "a sequence");
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const auto& element : *array) out.push_back(KT_TRY(read_string(element)));
    return out;
  }

  template <class Rule>
  Result<std::vector<Rule>> read_rules(const toml::node& node) const {
    const auto* array = node.as_array();
    if (!array) return invalid_type(node, "a sequence");
    std::vector<Rule> out;
    out.reserve(array->size());
    for (const auto& element : *array) out.push_back(KT_TRY(read_rule<Rule>(element)));
    return out;
  }

  // One rule: a table with the two fields by name, or an array with them by position.
  template <class Rule>
  Result<Rule> read_rule(const toml::node& node) const {
    using Shape = RuleShape<Rule>;
    Rule rule;
    if (const auto* table = node.as_table()) {
      bool seen[2] = {false, false};
      for (const auto& [key, value] : in_document_order(*table)) {
        bool known = false;
        for (size_t i = 0; i < 2; ++i) {
          if (key->str() == Shape::fields[i].first) {
            rule.*Shape::fields[i].second = KT_TRY(read_string(*value));
            seen[i] = true;
            known = true;
          }
        }
        if (!known && is_root_key(key->str())) {
          // TOML gives every key after a [[…]] header to that table, so a list written below the
          // rules lands in the last of them.
          return std::unexpected(
              error_at(key->source().begin,
                       fmt::format("unknown field `{}` in a [[{}]] rule: top-level keys go before "
                                   "the first [[...]] table",
                                   key->str(), Shape::table)));
        }
        if (!known) {
          return std::unexpected(
              error_at(key->source().begin,
                       fmt::format("unknown field `{}`, expected `{}` or `{}`", excerpt(key->str()),
                                   Shape::fields[0].first, Shape::fields[1].first)));
        }
      }
      for (size_t i = 0; i < 2; ++i) {
        if (!seen[i]) {
          return std::unexpected(
              error_at(node.source().begin, fmt::format("missing field `{}`", Shape::fields[i].first)));
        }
      }
      return rule;
    }
    if (const auto* array = node.as_array()) {
      if (array->size() < 2) {
        return std::unexpected(
            error_at(node.source().begin, fmt::format("invalid length {}, expected struct {} with 2 elements",
                                                      array->size(), Shape::name)));
      }
      for (size_t i = 0; i < 2; ++i) rule.*Shape::fields[i].second = KT_TRY(read_string(*array->get(i)));
      return rule;
    }
    return invalid_type(node, fmt::format("struct {}", Shape::name));
  }

  std::vector<std::string> lines_;
};

Result<ExclusionConfig> parse_document(std::string_view text) {
  if (text.size() > kMaxExclusionsFileBytes) {
    return failf(
        "TOML parse error\nthe document holds {} bytes, more than the {} an exclusions file may hold",
        text.size(), kMaxExclusionsFileBytes);
  }
  DocumentReader reader(text);
  if (auto refusal = reader.check_shape(text)) return std::unexpected(std::move(*refusal));
#if TOML_EXCEPTIONS
  try {
    toml::table root = toml::parse(text);
    return reader.read(root);
  } catch (const toml::parse_error& e) {
    return std::unexpected(reader.error_at(e.source().begin, e.description()));
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed)
    return std::unexpected(reader.error_at(parsed.error().source().begin, parsed.error().description()));
  return reader.read(parsed.table());
#endif
}

}  // namespace

Result<ExclusionConfig> parse_exclusions_toml(std::string_view text) {
  try {
    return parse_document(text);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the TOML document");
  } catch (const std::exception& e) {
    return failf("TOML parse error\n{}", e.what());
  }
}

bool glob_matches(std::string_view glob, std::string_view text) {
  size_t g = 0;
  size_t t = 0;
  // The glob position of the latest '*' and the text position where its match began.
  std::optional<std::pair<size_t, size_t>> star;
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = {g, t};
      ++g;
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star) {
      // Let the latest '*' swallow one more byte and retry from just after it.
      ++star->second;
      g = star->first + 1;
      t = star->second;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

bool is_schema_excluded(const ExclusionRules& rules, const Discoveries& found, std::string_view schema) {
  auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), schema) != names.end();
  };
  if (!rules.include_schemas.empty() && !listed(rules.include_schemas)) return true;
  if (schema == kDiffToolSchema || schema == "pg_toast" || schema == "pg_catalog" ||
      schema == "information_schema") {
    return true;
  }
  if (schema.starts_with("pg_")) return true;
  if (listed(rules.exclude_schemas)) return true;
  if (found.dedicated_extension_schemas.contains(std::string(schema))) return true;
  return listed(rules.exclusions.shell_only_schemas);
}

namespace {

constexpr std::string_view kDiffToolSchemaReason =
    "the schema-diff tool's own schema, which the tree never holds";

}  // namespace

std::optional<std::string> diff_tool_schema_refusal(const std::vector<std::string>& include_schemas) {
  if (std::find(include_schemas.begin(), include_schemas.end(), kDiffToolSchema) == include_schemas.end())
    return std::nullopt;
  return fmt::format("--schema names {}, {}", kDiffToolSchema, kDiffToolSchemaReason);
}

std::optional<std::string> diff_tool_schema_warning(const ExclusionRules& rules, const Discoveries& found,
                                                    const std::set<std::string>& schemas) {
  const std::string name(kDiffToolSchema);
  if (!schemas.contains(name)) return std::nullopt;
  const auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (!rules.include_schemas.empty() || listed(rules.exclude_schemas) ||
      listed(rules.exclusions.shell_only_schemas) || found.dedicated_extension_schemas.contains(name))
    return std::nullopt;
  return fmt::format("warning: the schema {} left out: it is {}", kDiffToolSchema, kDiffToolSchemaReason);
}

bool is_object_excluded(const ExclusionRules& rules, const Discoveries& found, std::string_view schema,
                        std::string_view name) {
  if (!found.runtime_managed_objects.empty()) {
    std::string joined;
    joined.reserve(schema.size() + 1 + name.size());
    joined.append(schema).append(".").append(name);
    if (found.runtime_managed_objects.contains(joined)) return true;
  }
  return std::any_of(rules.exclusions.pattern.begin(), rules.exclusions.pattern.end(),
                     [&](const ExclusionPattern& rule) {
                       return rule.schema == schema && glob_matches(rule.name_glob, name);
                     });
}

std::optional<std::string> unknown_schemas_message(const std::set<std::string>& schemas,
                                                   const std::vector<std::string>& names, std::string_view option,
                                                   std::string_view where) {
  std::vector<std::string> missing;
  for (const auto& name : names) {
    if (!schemas.contains(name) && std::find(missing.begin(), missing.end(), name) == missing.end()) {
      missing.push_back(name);
    }
  }
  if (missing.empty()) return std::nullopt;
  return fmt::format("{} names {} that {} does not have: {} (schema names are case-sensitive)", option,
                     missing.size() == 1 ? "a schema" : fmt::format("{} schemas", missing.size()), where,
                     join(missing, ", "));
}

std::optional<std::string> unknown_excluded_schemas_warning(const ExclusionRules& rules,
                                                            const std::set<std::string>& schemas) {
  auto message = unknown_schemas_message(schemas, rules.exclude_schemas, "--exclude", "the database");
  if (!message) return std::nullopt;
  return "warning: " + *message;
}

bool is_extension_excluded(const ExclusionRules& rules, std::string_view name) {
  const auto& globs = rules.exclusions.exclude_extensions;
  return std::any_of(globs.begin(), globs.end(),
                     [&](const std::string& glob) { return glob_matches(glob, name); });
}

}  // namespace kt
