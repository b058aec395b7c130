#include "dump/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "dump/finish.h"
#include "dump/globals.h"
#include "dump/parse/left_out.h"
#include "dump/parse/parsers.h"
#include "dump/steps.h"
#include "dump/sql.h"
#include "sql/format.h"

namespace kt {

namespace {

// The routes of the statements no kind of the tree owns; each kind's dump step names the routes
// of its own statements (dump/kinds/). `dispatch_routes` puts them all in the order they are
// tried, so the order here is free.
constexpr Route kSharedRoutes[] = {
    {{"CREATE", "ROLE"}, Action::kPgDumpall},
    {{"ALTER", "ROLE"}, Action::kParse, skip_role_database_setting},
    {{"CREATE", "DATABASE"}, Action::kParse, parse_create_database},
    {{"ALTER", "DATABASE"}, Action::kParse, skip_alter_database},
    {{"COMMENT", "ON", "DATABASE"}, Action::kParse, skip_database_comment},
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

// The routes grouped by their first word, each group in the order of `dispatch_routes`: routes
// of different first words never match the same statement, so only one group is tried.
struct RouteGroup {
  std::string_view first_word;
  std::vector<const Route*> routes;
};

const std::vector<RouteGroup>& route_groups() {
  static const std::vector<RouteGroup> groups = [] {
    std::vector<RouteGroup> built;
    for (const Route* route : dispatch_routes()) {
      auto group = std::find_if(built.begin(), built.end(),
                                [&](const RouteGroup& g) { return g.first_word == route->words[0]; });
      if (group == built.end()) group = built.insert(built.end(), RouteGroup{route->words[0], {}});
      group->routes.push_back(route);
    }
    return built;
  }();
  return groups;
}

}  // namespace

const std::vector<const Route*>& dispatch_routes() {
  static const std::vector<const Route*> routes = [] {
    std::vector<const Route*> all;
    for (const Route& route : kSharedRoutes) all.push_back(&route);
    for (const DumpStepRow& row : dump_step_rows())
      for (const Route& route : row.step->routes) all.push_back(&route);
    std::stable_sort(all.begin(), all.end(), [](const Route* a, const Route* b) {
      return route_word_count(*a) > route_word_count(*b);
    });
    return all;
  }();
  return routes;
}

Result<void> statement_error_context(Result<void> outcome, const DumpStatement& statement,
                                     std::string_view source) {
  if (outcome) return outcome;
  return fail_with(fmt::format("{}: cannot read this statement: {}", dump_line(source, statement.line),
                               redact_password(statement.text)),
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
Result<DumpModel> parse_statements(Statements& statements, std::optional<int> server_major,
                                   std::string_view source) {
  DumpModel model = new_dump_model();
  model.server_major = server_major;
  model.source = source;
  for (auto& statement : statements) {
    KT_TRY(statement_error_context(dispatch_statement(model, statement), statement, model.source));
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
                                        std::optional<int> server_major, std::string_view source) {
  return parse_statements(statements, server_major, source);
}

Result<DumpModel> parse_dump_statements(std::vector<DumpStatement>&& statements,
                                        std::optional<int> server_major, std::string_view source) {
  Result<DumpModel> model = parse_statements(statements, server_major, source);
  statements.clear();
  statements.shrink_to_fit();
  return model;
}

}  // namespace kt
