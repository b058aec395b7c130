// Aggregates: the record of one aggregate overload and its text, which the live pass
// (catalog/aggregates_live.h) and the dump import both render; all overloads of a name make one
// file. Unlike functions, an aggregate is written field by field from one catalog query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "sql/privileges.h"

namespace kt {

// One aggregate overload, as the live pass reads it or the dump import builds it.
struct AggregateDef {
  std::string schema;
  std::string name;
  // The argument list of the header, written verbatim: the server's identity arguments
  // ("integer", "double precision ORDER BY integer", empty for none), or the dump's text
  // ("*" for none).
  std::string args;
  std::string sfunc;                   // state transition function, as stored
  std::string stype;                   // state type
  std::vector<std::string> arg_types;  // input argument types in order
  std::string owner;                   // empty: no owner statement
  std::vector<AclEntry> privileges;    // non-default privileges, in statement order
  std::optional<std::string> finalfunc;
  std::optional<std::string> combinefunc;
  std::optional<std::string> serialfunc;
  std::optional<std::string> deserialfunc;
  std::optional<std::string> initcond;  // unquoted
  // The moving-aggregate group; only written when `msfunc` is present.
  std::optional<std::string> msfunc;
  std::optional<std::string> mstype;
  std::optional<std::string> minvfunc;
  std::optional<std::string> mfinalfunc;
  std::optional<std::string> minitcond;  // unquoted
  // The sort operator's signature as the server prints it: "<(integer,integer)", or
  // "app.<(integer,integer)" outside pg_catalog.
  std::optional<std::string> sortop;
  std::optional<std::string> comment;
  bool hypothetical = false;
  // The final functions take the aggregated arguments too (FINALFUNC_EXTRA and
  // MFINALFUNC_EXTRA, as ordered-set and hypothetical-set aggregates use them); without them
  // such an aggregate cannot be created again.
  bool finalfunc_extra = false;
  bool mfinalfunc_extra = false;
  // How the final functions treat the state (FINALFUNC_MODIFY, MFINALFUNC_MODIFY): "read_only",
  // "shareable" or "read_write"; absent without the final function, or when it is the default
  // of the aggregate's kind (see final_modify_option).
  std::optional<std::string> finalfunc_modify;
  std::optional<std::string> mfinalfunc_modify;
  // The average state sizes in bytes (SSPACE, MSSPACE); absent when 0, the server's estimate.
  std::optional<int32_t> sspace;
  std::optional<int32_t> msspace;
  // "safe" or "restricted"; absent for a parallel-unsafe aggregate, the default.
  std::optional<std::string> parallel;

  bool operator==(const AggregateDef&) const = default;
};

// The FINALFUNC_MODIFY (or MFINALFUNC_MODIFY) value as the record keeps it, from the option's
// lower-case word: absent when it is the default of the aggregate's kind, read_only for a
// normal aggregate and read_write for an ordered-set or hypothetical-set one (pg_dump leaves
// the default out too); any other word unchanged.
std::optional<std::string> final_modify_option(std::string_view word, bool ordered_set);

// The text of one overload: the create-aggregate statement (an empty `args`, as the server
// prints the arguments of an aggregate without any, is written "*") with one line per present
// option, the owner statement (kind "aggregate", unless `options.no_owner` or an empty
// owner), the grant and revoke statements (kind "function") and the comment. The owner
// statement and the comment write an aggregate without argument types as "(*)", the grants
// as "()". The sort operator is written as the statement takes it: "<(integer,integer)" as
// "<", "app.<(integer,integer)" as "operator(app.<)"; another text as it stands. The flag
// lines "finalfunc_extra" and "mfinalfunc_extra" follow the final function lines they belong
// to (the latter only in the moving group), each followed by its modify line; the state size
// lines follow their state types, and the parallel line comes last.
std::string render_aggregate(const RenderOptions& options, const AggregateDef& aggregate);

}  // namespace kt
