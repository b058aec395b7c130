// The statement parsers of the dump import that span kinds: the session statements and the
// decorations (COMMENT ON, ALTER … OWNER TO, GRANT and REVOKE, ALTER DEFAULT PRIVILEGES). Each
// kind's own parsers are declared with its step, in dump/kinds/<kind>.h.
#pragma once

#include "base/error.h"
#include "dump/model.h"
#include "dump/reader.h"

namespace kt {

// session.cpp
// SET and RESET: only the search path is kept, for an extension created without a schema.
Result<void> parse_set(DumpModel& model, const DumpStatement& statement);
Result<void> parse_reset(DumpModel& model, const DumpStatement& statement);
// A SELECT of set_config (the search path), or of a function that carries data (setval, the
// large-object functions, and the statistics functions, which pg_dump calls as
// `SELECT * FROM …`); any other SELECT has no parser.
Result<void> parse_select(DumpModel& model, const DumpStatement& statement);
// CREATE DATABASE, as pg_dump --create writes it before connecting to the new database: the
// model's `database`. A second one is refused.
Result<void> parse_create_database(DumpModel& model, const DumpStatement& statement);
// ALTER DATABASE and COMMENT ON DATABASE in a dump that creates its database: skipped; in any
// other dump they go to the ALTER and COMMENT parsers, which have none for a database.
Result<void> skip_alter_database(DumpModel& model, const DumpStatement& statement);
Result<void> skip_database_comment(DumpModel& model, const DumpStatement& statement);
// ALTER ROLE … IN DATABASE … SET in a dump that creates its database (a role's settings in that
// database): skipped; any other ALTER ROLE belongs to pg_dumpall, and is refused.
Result<void> skip_role_database_setting(DumpModel& model, const DumpStatement& statement);
// A DROP (or the DROP action of an ALTER TABLE) removes nothing while the dump has created
// nothing yet, as in the preamble `pg_dump --clean` writes; after that it is refused with
// `kDropAfterCreateMessage`.
Result<void> skip_drop(DumpModel& model, const DumpStatement& statement);
inline constexpr char kDropAfterCreateMessage[] =
    "kelpie reads the objects a dump creates and applies no DROP after them (pg_dump --clean writes "
    "every DROP before the first object)";

// decorations.cpp
Result<void> apply_default_privileges(DumpModel& model, const DumpStatement& statement);
Result<void> apply_owner(DumpModel& model, const DumpStatement& statement);
Result<void> apply_comment(DumpModel& model, const DumpStatement& statement);
Result<void> apply_grant(DumpModel& model, const DumpStatement& statement);

}  // namespace kt
