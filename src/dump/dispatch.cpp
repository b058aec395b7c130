#include "dump/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dump/finish.h"
#include "dump/parse/left_out.h"
#include "dump/parse/parsers.h"
#include "dump/sql.h"
#include "format.h"
#include "text.h"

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
    {{"CREATE", "TRANSFORM"}, Action::kSkipKind, nullptr, SkippedKind::kTransforms},
    {{"CREATE", "LANGUAGE"}, Action::kParse, parse_create_language},
    {{"CREATE", "PROCEDURAL", "LANGUAGE"}, Action::kParse, parse_create_language},
    {{"CREATE", "TRUSTED"}, Action::kParse, parse_create_language},
    {{"CREATE", "OR", "REPLACE", "LANGUAGE"}, Action::kParse, parse_create_language},
    {{"CREATE", "OR", "REPLACE", "PROCEDURAL"}, Action::kParse, parse_create_language},
    {{"CREATE", "OR", "REPLACE", "TRUSTED"}, Action::kParse, parse_create_language},
    {{"CREATE", "SCHEMA"}, Action::kParse, parse_create_schema},
    {{"CREATE", "EXTENSION"}, Action::kParse, parse_create_extension},
    {{"CREATE", "COLLATION"}, Action::kParse, parse_create_collation},
    {{"CREATE", "CAST"}, Action::kParse, parse_create_cast},
    {{"CREATE", "DOMAIN"}, Action::kParse, parse_create_domain},
    {{"CREATE", "TYPE"}, Action::kParse, parse_create_type},
    {{"CREATE", "SEQUENCE"}, Action::kParse, parse_create_sequence},
    {{"CREATE", "UNLOGGED", "SEQUENCE"}, Action::kParse, parse_create_sequence},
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
    {{"ALTER", "TABLE"}, Action::kParse, route_alter_table},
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

// The first words of a statement (runs of characters between white space), each read once, when
// a route first asks for it.
class LeadingWords {
 public:
  explicit LeadingWords(std::string_view text) : text_(text) {}

  // The word at `index` (from 0); empty when the statement has fewer words.
  std::string_view at(size_t index) {
    while (count_ <= index && count_ < words_.size()) {
      std::optional<std::string_view> word = next_word(text_, pos_);
      if (!word) return {};
      words_[count_++] = *word;
    }
    return index < count_ ? words_[index] : std::string_view{};
  }

  bool match(const Route& route) {
    size_t i = 0;
    for (; i < kRouteWords && !route.words[i].empty(); ++i) {
      const std::string_view word = at(i);
      if (word.size() != route.words[i].size() || (word[0] & ~0x20) != route.words[i][0] ||
          !equal_ascii_fold(word, route.words[i]))
        return false;
    }
    return !route.alone || at(i).empty();
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::array<std::string_view, kRouteWords + 1> words_;
  size_t count_ = 0;
};

// The routes grouped by their first word, each group in table order: routes of different first
// words never match the same statement, so only one group is tried.
struct RouteGroup {
  std::string_view first_word;
  std::vector<const Route*> routes;
};

const std::vector<RouteGroup>& route_groups() {
  static const std::vector<RouteGroup> groups = [] {
    std::vector<RouteGroup> built;
    for (const Route& route : kRoutes) {
      auto group = std::find_if(built.begin(), built.end(),
                                [&](const RouteGroup& g) { return g.first_word == route.words[0]; });
      if (group == built.end()) group = built.insert(built.end(), RouteGroup{route.words[0], {}});
      group->routes.push_back(&route);
    }
    return built;
  }();
  return groups;
}

}  // namespace

Result<void> statement_error_context(Result<void> outcome, const DumpStatement& statement) {
  if (outcome) return outcome;
  return fail_with(fmt::format("dump line {}: cannot read this statement: {}", statement.line,
                               statement_preview(statement.text)),
                   std::move(outcome).error());
}

Result<void> dispatch_statement(DumpModel& model, const DumpStatement& statement) {
  LeadingWords leading(statement.text);
  const std::string_view first = leading.at(0);
  const std::vector<RouteGroup>& groups = route_groups();
  auto group = std::find_if(groups.begin(), groups.end(), [&](const RouteGroup& g) {
    return first.size() == g.first_word.size() && (first[0] & ~0x20) == g.first_word[0] &&
           equal_ascii_fold(first, g.first_word);
  });
  if (group == groups.end()) return fail(kNoParserMessage);
  if (group->first_word == "ALTER" && skip_extension_dependency(model, statement)) return {};
  for (const Route* candidate : group->routes) {
    const Route& route = *candidate;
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
        // The object is counted by the statement that makes it; the others on it (ALTER) are
        // skipped alone. A security label is an object of its own.
        if (!equal_ascii_fold(first, "ALTER")) count_skipped(model, route.kind, statement.text);
        return {};
      case Action::kParse:
        return route.parser(model, statement);
    }
  }
  return fail(kNoParserMessage);
}

namespace {

// The model of `statements`; statements that are the caller's to consume (not const) have their
// text let go once it is read, so that the statements and the model they make do not take their
// memory at once.
template <typename Statements>
Result<DumpModel> parse_statements(Statements& statements, std::optional<int> server_major) {
  DumpModel model = new_dump_model();
  model.server_major = server_major;
  for (auto& statement : statements) {
    KT_TRY(statement_error_context(dispatch_statement(model, statement), statement));
    if constexpr (!std::is_const_v<Statements>) std::string().swap(statement.text);
  }
  skip_domain_not_null_comments(model);
  if (!model.pending_domain_check_comments.empty()) {
    const auto& [key, constraint] = model.pending_domain_check_comments.begin()->first;
    return failf("COMMENT ON CONSTRAINT {} ON DOMAIN {} for a domain constraint the dump never created",
                 excerpt(quote_ident(constraint)), excerpt(qualified_name(key.first, key.second)));
  }
  finish_dump_tree(model);
  return model;
}

}  // namespace

Result<DumpModel> parse_dump_statements(const std::vector<DumpStatement>& statements,
                                        std::optional<int> server_major) {
  return parse_statements(statements, server_major);
}

Result<DumpModel> parse_dump_statements(std::vector<DumpStatement>&& statements,
                                        std::optional<int> server_major) {
  Result<DumpModel> model = parse_statements(statements, server_major);
  statements.clear();
  statements.shrink_to_fit();
  return model;
}

}  // namespace kt
