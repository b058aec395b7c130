// Collations: the record of one collation and its file text, which the live pass
// (catalog/collations_live.h) and the dump import both render.
#pragma once

#include <optional>
#include <string>

#include "config/settings.h"

namespace kt {

// One collation, as the live pass reads it or the dump import builds it. Collations carry no
// privileges.
struct CollationDef {
  std::string schema;
  std::string name;
  // The provider code as the catalog stores it: "c" libc, "i" icu, "b" builtin, "d" default.
  std::string provider;
  std::string owner;  // empty: no owner statement
  std::optional<std::string> lc_collate;
  std::optional<std::string> lc_ctype;
  std::optional<std::string> locale;  // the icu or builtin locale (a dump may give one for libc)
  std::optional<std::string> rules;   // icu tailoring rules
  std::optional<std::string> comment;
  bool deterministic = true;

  bool operator==(const CollationDef&) const = default;
};

// The text of one collation file: the create statement, the owner statement unless
// `options.no_owner`, the comment; never a grant. The options by provider:
// - icu: locale, then rules, each when present;
// - builtin: locale when present, then lc_collate and lc_ctype when present;
// - libc and any other: lc_collate and lc_ctype, each taking `locale` when it is absent
//   itself (a libc locale sets both, which is how a dump writes a collation whose two are
//   equal);
// then "deterministic = false" for a nondeterministic collation. An unknown provider code is
// written as it stands.
std::string render_collation(const RenderOptions& options, const CollationDef& collation);

}  // namespace kt
