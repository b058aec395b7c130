#include "exclusions.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "settings.h"
#include "text.h"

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

// How a rule record is read: its name in messages and its two fields in declared order.
template <class Rule>
struct RuleShape;

template <>
struct RuleShape<ExclusionQuery> {
  static constexpr std::string_view name = "ExclusionQuery";
  static constexpr std::pair<std::string_view, std::string ExclusionQuery::*> fields[2] = {
      {"name", &ExclusionQuery::name}, {"sql", &ExclusionQuery::sql}};
};

template <>
struct RuleShape<ExclusionPattern> {
  static constexpr std::string_view name = "ExclusionPattern";
  static constexpr std::pair<std::string_view, std::string ExclusionPattern::*> fields[2] = {
      {"schema", &ExclusionPattern::schema}, {"name_glob", &ExclusionPattern::name_glob}};
};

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
  // the column, and `message`.
  Error error_at(const toml::source_position& position, std::string_view message) const {
    if (position.line == 0) return Error(fmt::format("TOML parse error\n{}", message));
    std::string_view line;
    if (position.line <= lines_.size()) line = lines_[position.line - 1];
    // The caret's indentation keeps the line's tabs so that it lines up under them.
    std::string indent;
    std::string_view before = line.substr(0, column_offset(line, position.column));
    for (char c : before) {
      if (c == '\t') {
        indent += '\t';
      } else if (starts_code_point(c)) {
        indent += ' ';
      }
    }
    if (position.column > 0) {
      uint32_t counted = 0;
      for (char c : before) counted += starts_code_point(c) ? 1 : 0;
      if (position.column - 1 > counted) indent.append(position.column - 1 - counted, ' ');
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
      }
    }
    return config;
  }

 private:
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
        for (size_t i = 0; i < 2; ++i) {
          if (key->str() == Shape::fields[i].first) {
            rule.*Shape::fields[i].second = KT_TRY(read_string(*value));
            seen[i] = true;
          }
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
  DocumentReader reader(text);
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

bool is_schema_excluded(const Settings& settings, std::string_view schema) {
  auto listed = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), schema) != names.end();
  };
  if (!settings.include_schemas.empty() && !listed(settings.include_schemas)) return true;
  if (schema == "brindle" || schema == "pg_toast" || schema == "pg_catalog" ||
      schema == "information_schema") {
    return true;
  }
  if (schema.starts_with("pg_")) return true;
  if (listed(settings.exclude_schemas)) return true;
  if (settings.dedicated_extension_schemas.contains(std::string(schema))) return true;
  return listed(settings.exclusions.shell_only_schemas);
}

bool is_object_excluded(const Settings& settings, std::string_view schema, std::string_view name) {
  if (!settings.runtime_managed_objects.empty()) {
    std::string joined;
    joined.reserve(schema.size() + 1 + name.size());
    joined.append(schema).append(".").append(name);
    if (settings.runtime_managed_objects.contains(joined)) return true;
  }
  return std::any_of(settings.exclusions.pattern.begin(), settings.exclusions.pattern.end(),
                     [&](const ExclusionPattern& rule) {
                       return rule.schema == schema && glob_matches(rule.name_glob, name);
                     });
}

bool is_extension_excluded(const Settings& settings, std::string_view name) {
  const auto& globs = settings.exclusions.exclude_extensions;
  return std::any_of(globs.begin(), globs.end(),
                     [&](const std::string& glob) { return glob_matches(glob, name); });
}

}  // namespace kt
