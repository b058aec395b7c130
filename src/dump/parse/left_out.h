// The statements of a dump on what the tree does not hold, which the dump import skips and
// counts per kind (layout/left_out_kinds.h; the warnings are catalog/left_out.h's): procedural
// languages, dependencies on extensions, the access methods of tables and materialized views,
// column privileges, and the privileges pg_dump writes on objects it never creates (built-in
// objects and the members of extensions).
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "dump/model.h"
#include "dump/parse/references.h"
#include "dump/reader.h"

namespace kt {

// CREATE [OR REPLACE] [TRUSTED] [PROCEDURAL] LANGUAGE name …: counted by the language's name.
Result<void> parse_create_language(DumpModel& model, const DumpStatement& statement);

// True, counting it, for an ALTER … [NO] DEPENDS ON EXTENSION.
bool skip_extension_dependency(DumpModel& model, const DumpStatement& statement);

// Counts the table (not partitioned) or materialized view `relation` when the access method it
// is created with is not heap: the one its USING clause names (`named`, the text after USING),
// else the dump's default_table_access_method.
void count_table_access_method(DumpModel& model, const DumpKey& relation, std::optional<std::string_view> named);

// Counts the columns that a GRANT or REVOKE (`statement_word`) of column privileges names:
// `privileges` is the privilege list (each privilege with its column list), `object` the text
// after ON, up to the end of the statement, and `target_word` TO or FROM. Each column counts
// once, however many statements, roles and privileges name it. A statement that names no column
// or no schema-qualified relation fails.
Result<void> skip_column_privileges(DumpModel& model, std::string_view privileges, std::string_view object,
                                    std::string_view statement_word, std::string_view target_word);

// True, counting the object, for a GRANT or REVOKE on a built-in object (the schema pg_catalog
// or an object in it, a language of the server's own) or on a language the dump never created
// (an extension's, as plpgsql).
bool skip_foreign_privileges(DumpModel& model, ObjectKind kind, std::string_view reference);

// True, counting the object, for a GRANT or REVOKE that named an object of `kind` the dump
// never created in the schema of an extension it creates (plpgsql aside): such an object is one
// of that extension's members.
bool skip_extension_member_privileges(DumpModel& model, ObjectKind kind, std::string_view reference);

// Counts the comments left on domain constraints the dump never created that are their
// domain's NOT NULL constraint (the domain is NOT NULL), and removes them from the pending ones.
void skip_domain_not_null_comments(DumpModel& model);

}  // namespace kt
