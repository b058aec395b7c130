/*
 * Turns one type record into the SQL text of its file, and works out when a range's multirange
 * name has to be written down. render_type picks the create statement by the shape of the body,
 * then appends owner, privileges and comments in that fixed order. custom_multirange_name compares
 * a catalog name with the one default_multirange_name derives, which in turn relies on clip_name
 * for the length limit.
 */
#include "catalog/types.h"

#include <fmt/format.h>

#include "layout/kinds.h"
#include "sql/format.h"

namespace kt {
namespace {

std::string render_body(const std::string& name, const CompositeType& composite) {
  std::string out = fmt::format("create type\t\t{}\n\tas\t\t(\n", name);
  const auto& attributes = composite.attributes;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const CompositeAttribute& attribute = attributes[i];
    out += fmt::format("\t\t\t\t{}\t\t{}", quote_ident(attribute.name), canonical_type_name(attribute.type));
    if (attribute.collation) out += " collate " + *attribute.collation;
    // The comma goes on every line but the last, so a type without attributes renders as an empty
    // pair of parentheses.
    if (i + 1 < attributes.size()) out += ",";
    out += "\n";
  }
  out += "\t\t\t);\n";
  return out;
}

std::string render_body(const std::string& name, const EnumType& enumeration) {
  std::string out = fmt::format("create type\t\t{}\n\tas\t\tenum (\n", name);
  const auto& labels = enumeration.labels;
  for (size_t i = 0; i < labels.size(); ++i) {
    out += "\t\t\t\t" + quote_literal(labels[i]);
    if (i + 1 < labels.size()) out += ",";
    out += "\n";
  }
  out += "\t\t\t);\n";
  return out;
}

std::string render_body(const std::string& name, const RangeType& range) {
  // The subtype line is left without a line end, so that each optional entry can start with its
  // own comma and newline whichever of the others are present.
  std::string out = fmt::format("create type\t\t{}\n\tas\t\trange (\n\t\t\t\t\tsubtype\t\t= {}", name,
                                canonical_type_name(range.subtype));
  if (range.subtype_opclass) out += fmt::format(",\n\t\t\t\t\tsubtype_opclass\t= {}", *range.subtype_opclass);
  if (range.collation) out += fmt::format(",\n\t\t\t\t\tcollation\t= {}", *range.collation);
  if (range.canonical) out += fmt::format(",\n\t\t\t\t\tcanonical\t= {}", *range.canonical);
  if (range.subtype_diff) out += fmt::format(",\n\t\t\t\t\tsubtype_diff\t= {}", *range.subtype_diff);
  if (range.multirange_type_name)
    out += fmt::format(",\n\t\t\t\t\tmultirange_type_name\t= {}", *range.multirange_type_name);
  out += "\n\t\t\t\t);\n";
  return out;
}

}  // namespace

std::string render_type(const RenderOptions& options, const TypeDef& type) {
  const std::string name = qualified_name(type.schema, type.name);
  // Overload resolution picks the render_body, so a new alternative of TypeBody needs an overload
  // of its own before this compiles.
  std::string out = std::visit([&](const auto& body) { return render_body(name, body); }, type.body);
  if (!options.no_owner) out += owner_line("type", name, type.owner);
  append_privileges(type.privileges, "type", name, out);
  if (type.comment)
    out += fmt::format("\ncomment on type\t\t{}\n\tis\t\t{};\n", name, quote_literal(*type.comment));
  if (const auto* composite = std::get_if<CompositeType>(&type.body))
    for (const CompositeAttribute& attribute : composite->attributes)
      if (attribute.comment)
        out += fmt::format("\ncomment on column\t{}.{}\n\tis\t\t{};\n", name, quote_ident(attribute.name),
                           quote_literal(*attribute.comment));
  return out;
}

std::string clip_name(std::string_view name, size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // name[end] is the first byte that would be dropped. With a limit of 63 and a two-byte character
  // at bytes 62 and 63, name[63] is a continuation byte, so end steps back to 62 and the whole
  // character goes.
  size_t end = max_bytes;
  // Back off the continuation bytes (10xxxxxx) of a character that does not fit whole.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

std::string default_multirange_name(std::string_view range_name) {
  constexpr std::string_view kRange = "range";
  const size_t at = range_name.find(kRange);
  std::string name;
  // Only the first "range" counts: "range_of_range" becomes "multirange_of_range". Otherwise 52
  // bytes are kept, because "_multirange" takes 11 and the sum is exactly 63.
  if (at != std::string_view::npos)
    name = fmt::format("{}multi{}", range_name.substr(0, at), range_name.substr(at));
  else
    name = fmt::format("{}_multirange", range_name.substr(0, kMaxNameBytes - 11));
  return clip_name(name, kMaxNameBytes);
}

std::optional<std::string> custom_multirange_name(std::string_view range_schema, std::string_view range_name,
                                                  std::string_view multirange_schema,
                                                  std::string_view multirange_name) {
  // Both parts must match: a multirange with the default name in another schema is still recorded.
  if (multirange_schema == range_schema && multirange_name == default_multirange_name(range_name))
    return std::nullopt;
  return qualified_name(multirange_schema, multirange_name);
}

}  // namespace kt
