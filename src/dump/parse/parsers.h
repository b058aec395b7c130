// The statement parsers of the dump import: each reads one statement's text and adds a
// record to the model, or completes one that an earlier statement created.
#pragma once

#include "base/error.h"
#include "dump/model.h"
#include "dump/reader.h"

namespace kt {

// objects.cpp
Result<void> parse_create_schema(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_extension(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_collation(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_domain(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_domain(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_type(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_ts_dictionary(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_ts_configuration(DumpModel& model, const DumpStatement& statement);
Result<void> parse_ts_add_mapping(DumpModel& model, const DumpStatement& statement);

// relations.cpp
Result<void> parse_create_table(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_table(DumpModel& model, const DumpStatement& statement);

// relation_objects.cpp
Result<void> parse_create_sequence(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_sequence(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_view(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_matview(DumpModel& model, const DumpStatement& statement);
// ALTER TABLE: ENABLE / DISABLE of a trigger or rule, and a view's column default; any other
// ALTER TABLE goes on to parse_alter_table.
Result<void> route_alter_table(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_index(DumpModel& model, const DumpStatement& statement);
Result<void> alter_index_attach(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_trigger(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_rule(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_policy(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_statistics(DumpModel& model, const DumpStatement& statement);
Result<void> parse_alter_statistics(DumpModel& model, const DumpStatement& statement);

// routines.cpp
Result<void> parse_create_routine(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_aggregate(DumpModel& model, const DumpStatement& statement);
// CREATE OPERATOR; an operator class or family, which the tree does not hold, is refused.
Result<void> parse_create_operator(DumpModel& model, const DumpStatement& statement);
// ALTER OPERATOR FAMILY (the members pg_dump adds to a family, its owner): refused, as
// CREATE OPERATOR FAMILY is.
Result<void> refuse_alter_operator_family(DumpModel& model, const DumpStatement& statement);
Result<void> parse_create_cast(DumpModel& model, const DumpStatement& statement);
// The cast that "(<source> AS <target>)" names (a COMMENT ON CAST's reference); null when the
// dump created no such cast.
Result<CastDef*> find_cast(DumpModel& model, std::string_view reference);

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
