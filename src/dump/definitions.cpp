#include "dump/definitions.h"

#include <fmt/format.h>

#include <utility>

#include "format.h"
#include "text.h"

namespace kt {

namespace {

// How a message names the object of `key`.
std::string shown(const DefinitionKey& key) {
  switch (key.space) {
    case Namespace::kSchema:
      return quote_ident(key.name);
    case Namespace::kFunction:
    case Namespace::kProcedure:
    case Namespace::kAggregate:
      return fmt::format("{}({})", qualified_name(key.schema, key.name), key.detail);
    case Namespace::kOperator:
      return fmt::format("{}.{} ({})", quote_ident(key.schema), key.name, key.detail);
    case Namespace::kCast:
      return fmt::format("({} AS {})", key.name, key.detail);
    case Namespace::kTrigger:
    case Namespace::kRule:
    case Namespace::kPolicy:
    case Namespace::kConstraint:
      return fmt::format("{} on {}", quote_ident(key.name), qualified_name(key.schema, key.detail));
    default:
      return qualified_name(key.schema, key.name);
  }
}

// The kind with its article: "a table", "an index".
std::string with_article(std::string_view what) {
  const bool vowel = !what.empty() && std::string_view("aeiou").find(what.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", what);
}

}  // namespace

Result<void> DumpDefinitions::define(DefinitionKey key, Definition definition) {
  auto [at, added] = definitions_.try_emplace(std::move(key), std::move(definition));
  if (added) return {};
  const Definition& first = at->second;
  if (first.what == definition.what)
    return failf("the dump defines the {} {} twice: at line {} and at line {}", first.what, excerpt(shown(at->first)),
                 first.line, definition.line);
  return failf("the dump defines {} twice: as {} at line {} and as {} at line {}", excerpt(shown(at->first)),
               with_article(first.what), first.line, with_article(definition.what), definition.line);
}

void DumpDefinitions::note(DefinitionKey key, Definition definition) {
  definitions_.try_emplace(std::move(key), std::move(definition));
}

const Definition* DumpDefinitions::find(const DefinitionKey& key) const {
  auto found = definitions_.find(key);
  return found == definitions_.end() ? nullptr : &found->second;
}

}  // namespace kt
