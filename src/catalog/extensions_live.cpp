/*
 * Reads the installed extensions from a live server and writes the manifest at the output root.
 * Rows are decoded by position, filtered and rendered by extension_manifest_text, and written in
 * one call, so an error in any row leaves the manifest unwritten.
 */
#include "catalog/extensions_live.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/text.h"
#include "config/exclusions.h"
#include "layout/kinds.h"
#include "output/output.h"
#include "sql/format.h"

namespace kt {

// Column order matters here, since the decoder reads name, schema and comment by index.
// obj_description gives NULL for an extension without a comment.
std::string extensions_query() {
  return "\n"
         "select\t\t\t\"e\".\"extname\",\n"
         "\t\t\t\"n\".\"nspname\" \"schema\",\n"
         "\t\t\t\"obj_description\" (\"e\".\"oid\", 'pg_extension') \"comment\"\n"
         "\tfrom\t\t\"pg_catalog\".\"pg_extension\" \"e\"\n"
         "\tjoin\t\t\"pg_catalog\".\"pg_namespace\" \"n\"\n"
         "\t\ton\t\"n\".\"oid\" = \"e\".\"extnamespace\"\n"
         "\torder by\t1\n";
}

Result<std::vector<ExtensionDef>> decode_extension_rows(std::span<const Row> rows) {
  std::vector<ExtensionDef> extensions;
  extensions.reserve(rows.size());
  for (const Row& row : rows) {
    std::string name = KT_TRY(row.text(0));
    std::string schema = KT_TRY(row.text(1));
    // Rows of only two columns are accepted too and count as having no comment.
    std::optional<std::string> comment = row.size() > 2 ? KT_TRY(row.opt_text(2)) : std::nullopt;
    extensions.push_back(ExtensionDef{std::move(name), std::move(schema), std::move(comment)});
  }
  return extensions;
}

Result<void> extract_extension_manifest(Client& client, const Settings& settings,
                                        const Discoveries& /*found*/, OutputTree& tree) {
  print_progress(kind_progress(TreeKind::kExtensions));
  std::vector<Row> rows = KT_TRY(client.query(extensions_query()));
  std::vector<ExtensionDef> extensions = KT_TRY(decode_extension_rows(rows));
  std::optional<std::string> text = extension_manifest_text(settings, extensions);
  // With every extension excluded or none installed, the pass succeeds without calling the writer.
  if (!text) return {};
  return write_extension_manifest(tree, *text);
}

}  // namespace kt
