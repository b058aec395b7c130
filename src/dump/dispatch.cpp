#include "dump/dispatch.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "dump/finish.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"

namespace kt {

namespace {

using Parser = Result<void> (*)(DumpModel&, const DumpStatement&);

enum class Action {
  kPgDumpall,  // refused: a cluster dump
  kData,       // sets the data flag
  kSkip,       // holds nothing for the tree
  kSkipKind,   // an object kind the tree does not hold: counted
  kParse,      // handed to its parser
};

// The most leading words a route names.
constexpr size_t kRouteWords = 4;

struct Route {
  std::array<std::string_view, kRouteWords> words;  // upper case; the unused ones empty
  Action action;
  Parser parser = nullptr;
  SkippedKind kind{};
  bool alone = false;  // the statement is these words and nothing more
};

// Tested top to bottom; the first route whose words the statement's leading words match wins,
// so a longer phrase stands before any shorter one it starts with.
constexpr Route kRoutes[] = {
    {{"CREATE", "ROLE"}, Action::kPgDumpall},
    {{"ALTER", "ROLE"}, Action::kPgDumpall},
    {{"INSERT", "INTO"}, Action::kData},
    {{"COPY"}, Action::kData},
    {{"REFRESH", "MATERIALIZED", "VIEW"}, Action::kData},
    {{"ALTER", "LARGE", "OBJECT"}, Action::kData},
    {{"SELECT"}, Action::kParse, parse_select},
    {{"SET"}, Action::kParse, parse_set},
    {{"RESET"}, Action::kParse, parse_reset},
    {{"BEGIN"}, Action::kSkip, nullptr, {}, true},
    {{"COMMIT"}, Action::kSkip, nullptr, {}, true},
    {{"DROP"}, Action::kParse, skip_drop},
    {{"CREATE", "EVENT", "TRIGGER"}, Action::kSkipKind, nullptr, SkippedKind::kEventTriggers},
    {{"ALTER", "EVENT", "TRIGGER"}, Action::kSkipKind, nullptr, SkippedKind::kEventTriggers},
    {{"CREATE", "PUBLICATION"}, Action::kSkipKind, nullptr, SkippedKind::kPublications},
    {{"ALTER", "PUBLICATION"}, Action::kSkipKind, nullptr, SkippedKind::kPublications},
    {{"CREATE", "SUBSCRIPTION"}, Action::kSkipKind, nullptr, SkippedKind::kSubscriptions},
    {{"ALTER", "SUBSCRIPTION"}, Action::kSkipKind, nullptr, SkippedKind::kSubscriptions},
    {{"CREATE", "FOREIGN", "DATA", "WRAPPER"}, Action::kSkipKind, nullptr, SkippedKind::kForeignDataWrappers},
    {{"ALTER", "FOREIGN", "DATA", "WRAPPER"}, Action::kSkipKind, nullptr, SkippedKind::kForeignDataWrappers},
    {{"CREATE", "SERVER"}, Action::kSkipKind, nullptr, SkippedKind::kForeignServers},
    {{"ALTER", "SERVER"}, Action::kSkipKind, nullptr, SkippedKind::kForeignServers},
    {{"CREATE", "USER", "MAPPING"}, Action::kSkipKind, nullptr, SkippedKind::kUserMappings},
    {{"ALTER", "USER", "MAPPING"}, Action::kSkipKind, nullptr, SkippedKind::kUserMappings},
    {{"SECURITY", "LABEL"}, Action::kSkipKind, nullptr, SkippedKind::kSecurityLabels},
    {{"CREATE", "SCHEMA"}, Action::kParse, parse_create_schema},
    {{"CREATE", "EXTENSION"}, Action::kParse, parse_create_extension},
    {{"CREATE", "COLLATION"}, Action::kParse, parse_create_collation},
    {{"CREATE", "CAST"}, Action::kParse, parse_create_cast},
    {{"CREATE", "DOMAIN"}, Action::kParse, parse_create_domain},
    {{"CREATE", "TYPE"}, Action::kParse, parse_create_type},
    {{"CREATE", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"CREATE", "MATERIALIZED", "VIEW"}, Action::kParse, parse_create_matview},
    {{"CREATE", "VIEW"}, Action::kParse, parse_create_view},
    {{"CREATE", "OR", "REPLACE", "VIEW"}, Action::kParse, parse_create_view},
    {{"CREATE", "UNIQUE", "INDEX"}, Action::kParse, parse_create_index},
    {{"CREATE", "INDEX"}, Action::kParse, parse_create_index},
    {{"CREATE", "TRIGGER"}, Action::kParse, parse_create_trigger},
    {{"CREATE", "CONSTRAINT", "TRIGGER"}, Action::kParse, parse_create_trigger},
    {{"CREATE", "RULE"}, Action::kParse, parse_create_rule},
    {{"CREATE", "POLICY"}, Action::kParse, parse_create_policy},
    {{"CREATE", "STATISTICS"}, Action::kParse, parse_create_statistics},
    {{"CREATE", "OPERATOR"}, Action::kParse, parse_create_operator},
    {{"CREATE", "AGGREGATE"}, Action::kParse, parse_create_aggregate},
    {{"CREATE", "TEXT", "SEARCH", "DICTIONARY"}, Action::kParse, parse_create_ts_dictionary},
    {{"CREATE", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_create_ts_configuration},
    {{"CREATE", "FUNCTION"}, Action::kParse, parse_create_routine},
    {{"CREATE", "OR", "REPLACE", "FUNCTION"}, Action::kParse, parse_create_routine},
    {{"CREATE", "PROCEDURE"}, Action::kParse, parse_create_routine},
    {{"CREATE", "OR", "REPLACE", "PROCEDURE"}, Action::kParse, parse_create_routine},
    {{"CREATE", "TABLE"}, Action::kParse, parse_create_table},
    {{"CREATE", "UNLOGGED", "TABLE"}, Action::kParse, parse_create_table},
    {{"ALTER", "TEXT", "SEARCH", "CONFIGURATION"}, Action::kParse, parse_ts_add_mapping},
    {{"ALTER", "TABLE"}, Action::kParse, parse_alter_table},
    {{"ALTER", "INDEX"}, Action::kParse, alter_index_attach},
    {{"ALTER", "SEQUENCE"}, Action::kParse, parse_alter_sequence},
    {{"ALTER", "STATISTICS"}, Action::kParse, parse_alter_statistics},
    {{"ALTER", "DOMAIN"}, Action::kParse, parse_alter_domain},
    {{"ALTER", "DEFAULT", "PRIVILEGES"}, Action::kParse, apply_default_privileges},
    {{"ALTER"}, Action::kParse, apply_owner},
    {{"COMMENT", "ON"}, Action::kParse, apply_comment},
    {{"GRANT"}, Action::kParse, apply_grant},
    {{"REVOKE"}, Action::kParse, apply_grant},
};

// The first words of a statement (runs of characters between white space), read once; one
// more than a route names, to tell a statement that is its words alone.
struct LeadingWords {
  std::array<std::string_view, kRouteWords + 1> words;
  size_t count = 0;

  explicit LeadingWords(std::string_view text) {
    size_t pos = 0;
    while (count < words.size()) {
      std::optional<std::string_view> word = next_word(text, pos);
      if (!word) break;
      words[count++] = *word;
    }
  }

  bool match(const Route& route) const {
    size_t i = 0;
    for (; i < kRouteWords && !route.words[i].empty(); ++i)
      if (i >= count || !equal_ascii_fold(words[i], route.words[i])) return false;
    return !route.alone || count == i;
  }
};

}  // namespace

Result<void> statement_error_context(Result<void> outcome, const DumpStatement& statement) {
  if (outcome) return outcome;
  return fail_with(fmt::format("dump line {}: cannot read this statement: {}", statement.line,
                               statement_preview(statement.text)),
                   std::move(outcome).error());
}

Result<void> dispatch_statement(DumpModel& model, const DumpStatement& statement) {
  const LeadingWords leading(statement.text);
  for (const Route& route : kRoutes) {
    if (!leading.match(route)) continue;
    switch (route.action) {
      case Action::kPgDumpall:
        return fail(kPgDumpallMessage);
      case Action::kData:
        model.data_statements_skipped = true;
        return {};
      case Action::kSkip:
        return {};
      case Action::kSkipKind:
        count_skipped(model, route.kind);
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
