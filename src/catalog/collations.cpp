/*
 * Renders one collation record as a create statement, followed by the optional owner and comment
 * statements. The provider code decides which locale options are written.
 */
#include "catalog/collations.h"

#include <fmt/format.h>

#include "sql/format.h"

namespace kt {
namespace {

std::string provider_word(const std::string& code) {
  if (code == "c") return "libc";
  if (code == "i") return "icu";
  if (code == "b") return "builtin";
  if (code == "d") return "default";
  return code;
}

// The comma leads each option, since the provider line before it ends without one; an absent value
// thus leaves no stray separator.
void append_option(std::string& out, std::string_view key_and_tabs, const std::optional<std::string>& value) {
  if (value) out += fmt::format(",\n\t\t\t\t{}= {}", key_and_tabs, quote_literal(*value));
}

}  // namespace

std::string render_collation(const RenderOptions& options, const CollationDef& collation) {
  const std::string name = qualified_name(collation.schema, collation.name);
  std::string out =
      fmt::format("create collation\t{}\t(\n\t\t\t\tprovider\t= {}", name, provider_word(collation.provider));
  if (collation.provider == "i") {
    append_option(out, "locale\t\t", collation.locale);
    append_option(out, "rules\t\t", collation.rules);
  } else if (collation.provider == "b") {
    append_option(out, "locale\t\t", collation.locale);
    append_option(out, "lc_collate\t", collation.lc_collate);
    append_option(out, "lc_ctype\t", collation.lc_ctype);
  } else {
    // Each of the two falls back to locale separately: with locale "de_DE", lc_collate "C" and no
    // lc_ctype, the output has "C" for lc_collate and "de_DE" for lc_ctype.
    append_option(out, "lc_collate\t", collation.lc_collate ? collation.lc_collate : collation.locale);
    append_option(out, "lc_ctype\t", collation.lc_ctype ? collation.lc_ctype : collation.locale);
  }
  if (!collation.deterministic) out += ",\n\t\t\t\tdeterministic\t= false";
  out += "\n\t\t\t);\n";
  if (!options.no_owner) out += owner_line("collation", name, collation.owner);
  if (collation.comment)
    out += fmt::format("\ncomment on collation\t{}\n\tis\t\t{};\n", name, quote_literal(*collation.comment));
  return out;
}

}  // namespace kt
