// A route of statement dispatch: the leading words of the statements it takes and what becomes
// of them. Each kind's dump unit names the routes of its statements; dispatch adds the routes
// no kind owns (session settings, data, the kinds the tree leaves out, the decorations).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "layout/left_out_kinds.h"

namespace kt {

struct DumpModel;
struct DumpStatement;

// The error a statement gives when it comes from pg_dumpall (roles are cluster objects).
inline constexpr char kPgDumpallMessage[] =
    "this looks like a pg_dumpall file — kelpie reads a single database's schema, and cluster roles are not "
    "part of one. Use `pg_dump -s <database>`";

// The error of a statement kind no parser reads.
inline constexpr char kNoParserMessage[] = "kelpie has no parser for this statement kind";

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
  LeftOutKind kind{};
  bool alone = false;  // the statement is these words and nothing more
};

// The number of words a route names.
constexpr size_t route_word_count(const Route& route) {
  size_t n = 0;
  while (n < kRouteWords && !route.words[n].empty()) ++n;
  return n;
}

}  // namespace kt
