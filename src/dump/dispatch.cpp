#include "dump/dispatch.h"

#include <fmt/format.h>

#include <string_view>

#include "dump/finish.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"

namespace kt {

namespace {

using Parser = Result<void> (*)(DumpModel&, const DumpStatement&);

enum class Action { kPgDumpall, kData, kParse };

struct Route {
  std::string_view phrase;
  Action action;
  Parser parser = nullptr;
};

// Tested top to bottom; the first phrase that the statement's leading words match wins, so a
// longer phrase stands before any shorter one it starts with.
constexpr Route kRoutes[] = {
    {"CREATE ROLE", Action::kPgDumpall},
    {"ALTER ROLE", Action::kPgDumpall},
    {"INSERT INTO", Action::kData},
    {"COPY", Action::kData},
    {"CREATE SCHEMA", Action::kParse, parse_create_schema},
    {"CREATE EXTENSION", Action::kParse, parse_create_extension},
    {"CREATE COLLATION", Action::kParse, parse_create_collation},
    {"CREATE CAST", Action::kParse, parse_create_cast},
    {"CREATE DOMAIN", Action::kParse, parse_create_domain},
    {"CREATE TYPE", Action::kParse, parse_create_type},
    {"CREATE SEQUENCE", Action::kParse, parse_create_sequence},
    {"CREATE MATERIALIZED VIEW", Action::kParse, parse_create_matview},
    {"CREATE VIEW", Action::kParse, parse_create_view},
    {"CREATE OR REPLACE VIEW", Action::kParse, parse_create_view},
    {"CREATE UNIQUE INDEX", Action::kParse, parse_create_index},
    {"CREATE INDEX", Action::kParse, parse_create_index},
    {"CREATE TRIGGER", Action::kParse, parse_create_trigger},
    {"CREATE CONSTRAINT TRIGGER", Action::kParse, parse_create_trigger},
    {"CREATE RULE", Action::kParse, parse_create_rule},
    {"CREATE POLICY", Action::kParse, parse_create_policy},
    {"CREATE STATISTICS", Action::kParse, parse_create_statistics},
    {"CREATE OPERATOR", Action::kParse, parse_create_operator},
    {"CREATE AGGREGATE", Action::kParse, parse_create_aggregate},
    {"CREATE TEXT SEARCH DICTIONARY", Action::kParse, parse_create_ts_dictionary},
    {"CREATE TEXT SEARCH CONFIGURATION", Action::kParse, parse_create_ts_configuration},
    {"CREATE FUNCTION", Action::kParse, parse_create_routine},
    {"CREATE OR REPLACE FUNCTION", Action::kParse, parse_create_routine},
    {"CREATE PROCEDURE", Action::kParse, parse_create_routine},
    {"CREATE OR REPLACE PROCEDURE", Action::kParse, parse_create_routine},
    {"CREATE TABLE", Action::kParse, parse_create_table},
    {"CREATE UNLOGGED TABLE", Action::kParse, parse_create_table},
    {"ALTER TEXT SEARCH CONFIGURATION", Action::kParse, parse_ts_add_mapping},
    {"ALTER TABLE", Action::kParse, route_alter_table},
    {"ALTER INDEX", Action::kParse, alter_index_attach},
    {"ALTER SEQUENCE", Action::kParse, parse_alter_sequence},
    {"ALTER STATISTICS", Action::kParse, parse_alter_statistics},
    {"ALTER DOMAIN", Action::kParse, parse_alter_domain},
    {"ALTER DEFAULT PRIVILEGES", Action::kParse, apply_default_privileges},
    {"ALTER", Action::kParse, apply_owner},
    {"COMMENT ON", Action::kParse, apply_comment},
    {"GRANT", Action::kParse, apply_grant},
    {"REVOKE", Action::kParse, apply_grant},
};

}  // namespace

Result<void> statement_error_context(Result<void> outcome, const DumpStatement& statement) {
  if (outcome) return outcome;
  return fail_with(fmt::format("dump line {}: cannot read this statement: {}", statement.line,
                               statement_preview(statement.text)),
                   std::move(outcome).error());
}

Result<void> dispatch_statement(DumpModel& model, const DumpStatement& statement) {
  for (const Route& route : kRoutes) {
    if (!starts_with_words(statement.text, route.phrase)) continue;
    switch (route.action) {
      case Action::kPgDumpall:
        return fail(kPgDumpallMessage);
      case Action::kData:
        model.data_statements_skipped = true;
        return {};
      case Action::kParse:
        return route.parser(model, statement);
    }
  }
  return fail(kNoParserMessage);
}

Result<DumpModel> parse_dump_statements(const std::vector<DumpStatement>& statements,
                                        std::optional<int> server_major) {
  DumpModel model = new_dump_model();
  model.server_major = server_major;
  for (const DumpStatement& statement : statements) {
    KT_TRY(statement_error_context(dispatch_statement(model, statement), statement));
  }
  finish_dump_tree(model);
  return model;
}

}  // namespace kt
