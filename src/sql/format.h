// SQL text helpers shared by every renderer: type names, file-name stems, quoting and the
// small DDL pieces (owner statement, storage parameters, partition key and bound, column
// defaults). All are pure functions of their arguments and never fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// ---- Quoting -------------------------------------------------------------------------------

// An identifier as SQL: in double quotes with every inner double quote doubled
// (`ta"ble` -> `"ta""ble"`).
std::string quote_ident(std::string_view name);

// `"schema"."name"`: both parts through quote_ident, joined by a dot.
std::string qualified_name(std::string_view schema, std::string_view name);

// A role (or database) name: quote_ident.
std::string quote_role(std::string_view role);

// A value in single quotes with every inner single quote doubled ('it''s').
std::string quote_literal(std::string_view value);

// ---- SQL text outside quotes ------------------------------------------------------------------

// Which bytes of an SQL text are code: false for every byte of a quoted part (a string, quoted
// name or dollar-quoted string, as SqlCursor reads them; its prefix, quotes and tags included)
// and of a comment.
std::vector<bool> sql_code_mask(std::string_view text);

// `text` with every occurrence of `from` that lies wholly in code (sql_code_mask) replaced by
// `to`, left to right; a replacement's own output is not scanned again. With `first_only`
// only the first such occurrence is replaced.
std::string replace_in_code(std::string_view text, std::string_view from, std::string_view to,
                            bool first_only = false);

// ---- Letter case ----------------------------------------------------------------------------

// Full Unicode lower-casing of UTF-8 text (one character may become several, e.g. U+0130;
// a capital sigma at the end of a word becomes the final sigma). Bytes that are not
// well-formed UTF-8 are kept unchanged.
std::string lower_unicode(std::string_view text);

// ---- Type names and file-name stems ---------------------------------------------------------

// Rewrites a type name from its SQL-standard spelling to the short internal name, so that a
// type reads the same from the server and from a dump:
//   "integer" -> "int4", "character varying(20)" -> "varchar(20)", "double precision[]" ->
//   "float8[]", "public.mytype" -> "\"public\".\"mytype\"".
// A two-part qualified name gets each part double-quoted; a part that is already in double
// quotes stays as written, and a dot inside double quotes does not split
// ("public.\"Role\"" -> "\"public\".\"Role\""). Anything else comes back unchanged.
std::string canonical_type_name(std::string_view type_name);

// The name alone when `schema` is exactly "pg_catalog", else qualified_name(schema, name).
std::string display_type_name(std::string_view schema, std::string_view name);

// A type name as a piece of a file-name stem: ", " and blanks become "_", "[]" becomes
// "_array", double quotes are removed and "." becomes "_" ("\"s\".\"t\"" -> "s_t").
std::string type_file_stem(std::string_view type_name);

// An operator symbol as a piece of a file-name stem: well-known whole symbols map to a word
// ("+" -> "plus", "@>" -> "contains"); any other symbol has each special character replaced
// by a word between underscores ("<->" -> "_lt__minus__gt_").
std::string operator_symbol_stem(std::string_view symbol);

// ---- DDL text helpers -----------------------------------------------------------------------

// "\nalter {kind} {name} owner to {quoted owner};\n", or the empty text for an empty owner.
// `kind` and `name` are used unchanged (the caller quotes and qualifies the name); the owner
// is put in double quotes with inner double quotes doubled.
std::string owner_line(std::string_view kind, std::string_view name, std::string_view owner);

// The text without trailing white space, then without its run of trailing ";", then without
// trailing white space again ("select 1 ;;  " -> "select 1", "x; ;" -> "x;").
std::string strip_statement_end(std::string_view text);

// "key=value" -> "{prefix}key = value" (split at the first "=", neither side trimmed);
// an option without "=" -> prefix followed by the option.
std::string format_option(std::string_view option, std::string_view prefix);

// Every table option through format_option with no prefix, then every toast option with the
// prefix "toast.", in that order (unsorted).
std::vector<std::string> storage_option_items(const std::vector<std::string>& table_options,
                                              const std::vector<std::string>& toast_options);

// The storage parameter list of a WITH clause: the items of storage_option_items sorted by
// their bytes and joined with ", "; absent (not empty) when there are no options at all.
std::optional<std::string> format_storage_parameters(const std::vector<std::string>& table_options,
                                                     const std::vector<std::string>& toast_options);

// A partition key: the text before the first "(" trimmed and lower-cased, one blank, then
// the trimmed rest from that "(" unchanged ("LIST(Region)" -> "list (Region)"). Without "("
// the whole text is lower-cased.
std::string lower_head_before_paren(std::string_view text);

// A partition bound: lower-cased except inside parentheses (nested ones included; an unclosed
// "(" runs to the end) and quoted parts; a leading "for values " gets a TAB in place of its
// last blank ("FOR VALUES FROM ('A') TO ('Z')" -> "for values\tfrom ('A') to ('Z')").
std::string format_partition_bound(std::string_view text);

// A column default without a trailing cast to the column's own type, where the cast changes
// nothing: when the last top-level "::" (outside quotes, dollar quotes and brackets) is
// followed by `type_name` (compared with double quotes removed, the cast text trimmed) and
// what stands before it is one string literal (and blanks), the text before it; otherwise the
// expression unchanged ("'x'::text" with "text" -> "'x'"; "ARRAY[]::uuid[]" and
// "('now'::text)::date" stay, because the cast is what gives them their type).
std::string strip_redundant_cast(std::string_view expression, std::string_view type_name);

}  // namespace kt
