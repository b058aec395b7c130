/*
 * Turns counts of objects that the tree drops or rewrites into warning lines. A constant table,
 * indexed by the numeric value of the kind, supplies the noun and, for some kinds, what becomes of
 * the objects. The printing function walks the counts in index order and passes each positive one
 * to the message function, which picks the words and puts the number in front.
 */
#include "catalog/left_out.h"

#include <fmt/format.h>

#include <string_view>

#include "base/console.h"

namespace kt {

namespace {

// What becomes of the objects of a kind: left out, or written another way.
struct KindWords {
  std::string_view one;   // "event trigger"
  std::string_view many;  // "event triggers"
  std::string_view fate;  // empty: left out, as the tree does not hold them; else what becomes of
                          // them, for one and for many
  std::string_view fate_many;
};

// Rows are matched to `LeftOutKind` by position alone, so a kind added or moved in the enum needs
// the same change here. A row too many does not compile, but a row too few does and leaves empty
// words at the end.
constexpr KindWords kWords[kLeftOutKindCount] = {
    {"event trigger", "event triggers", {}, {}},
    {"publication", "publications", {}, {}},
    {"subscription", "subscriptions", {}, {}},
    {"foreign-data wrapper", "foreign-data wrappers", {}, {}},
    {"foreign server", "foreign servers", {}, {}},
    {"user mapping", "user mappings", {}, {}},
    {"security label", "security labels", {}, {}},
    {"procedural language not made by an extension", "procedural languages not made by an extension", {}, {}},
    {"transform", "transforms", {}, {}},
    {"extension member with privileges changed since its extension made it",
     "extension members with privileges changed since their extension made them", {}, {}},
    {"built-in object with changed privileges", "built-in objects with changed privileges", {}, {}},
    {"column's privileges", "columns' privileges", {}, {}},
    {"dependency on an extension (DEPENDS ON EXTENSION)", "dependencies on extensions (DEPENDS ON EXTENSION)", {},
     {}},
    {"access method other than heap of a table or materialized view",
     "access methods other than heap of tables or materialized views", {}, {}},
    {"access method of a partitioned table", "access methods of partitioned tables", {}, {}},
    {"comment on a domain's NOT NULL constraint", "comments on domains' NOT NULL constraints", {}, {}},
    // The globals/ tree holds no LOGIN or built-in role, so not the grants to those either.
    {"role-wide default privilege setting", "role-wide default privilege settings",
     "left out: only the globals/ tree holds them, less their grants to LOGIN or built-in roles",
     "left out: only the globals/ tree holds them, less their grants to LOGIN or built-in roles"},
    {"table that inherits", "tables that inherit", "written as a plain table", "written as plain tables"},
    {"typed table", "typed tables", "written as a plain table", "written as plain tables"},
    {"foreign table", "foreign tables", {}, {}},
    {"base type", "base types", {}, {}},
    {"shell type", "shell types", {}, {}},
    {"operator class", "operator classes", {}, {}},
    {"operator family", "operator families", {}, {}},
    {"text search parser", "text search parsers", {}, {}},
    {"text search template", "text search templates", {}, {}},
    {"access method", "access methods", {}, {}},
    {"encoding conversion", "encoding conversions", {}, {}},
};

}  // namespace

// `kind` indexes the table unchecked, so it must be below `kLeftOutKindCount`.
std::string left_out_message(LeftOutKind kind, size_t count) {
  const KindWords& words = kWords[static_cast<size_t>(kind)];
  const std::string_view noun = count == 1 ? words.one : words.many;
  // Only `fate` is tested, so a kind that sets it must set `fate_many` too, or its plural message
  // would end after the noun. One typed table gives "1 typed table written as a plain table".
  if (words.fate.empty()) return fmt::format("{} {} left out: the tree does not hold them", count, noun);
  return fmt::format("{} {} {}", count, noun, count == 1 ? words.fate : words.fate_many);
}

// A kind with a count of zero prints nothing, so all-zero counts leave standard error untouched.
void print_left_out_warnings(const LeftOutCounts& counts) {
  for (size_t kind = 0; kind < kLeftOutKindCount; ++kind) {
    if (counts[kind] > 0)
      print_err(fmt::format("warning: {}", left_out_message(static_cast<LeftOutKind>(kind), counts[kind])));
  }
}

}  // namespace kt
