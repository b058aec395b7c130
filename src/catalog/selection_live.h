// The objects that one batch of a pass covers: the oids given, or every object of the pass's
// query for a batch that holds them all, whose queries then go without the oid condition.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "server/connection.h"

namespace kt {

struct OidSelection {
  bool all = true;
  std::span<const int32_t> oids;

  // The batch [begin, end) of `oids`; all of them when it covers the whole list.
  static OidSelection batch(std::span<const int32_t> oids, size_t begin, size_t end) {
    if (begin == 0 && end >= oids.size()) return OidSelection{};
    return OidSelection{false, oids.subspan(begin, end - begin)};
  }

  // "\t\tand\t{oid_expr} = any ($1::oid[])\n" for given oids, to put among the conditions of a
  // query's where clause; empty for all.
  std::string condition(std::string_view oid_expr) const {
    if (all) return {};
    return fmt::format("\t\tand\t{} = any ($1::oid[])\n", oid_expr);
  }

  // Runs `sql`, with the oids as its parameter for given oids.
  Result<std::vector<Row>> query(Client& client, std::string_view sql) const {
    if (all) return client.query(sql);
    return client.query(sql, oids);
  }
};

}  // namespace kt
