// The key of the dump model's per-kind maps.
#pragma once

#include <string>
#include <utility>

namespace kt {

// (schema, name): maps keyed by it iterate in byte order of the schema, then of the name.
using DumpKey = std::pair<std::string, std::string>;

}  // namespace kt
