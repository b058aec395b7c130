// The key of an object by schema and name, and its hash, for the maps that hold objects so.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kt {

// (schema name, object name), compared byte for byte.
using NameKey = std::pair<std::string, std::string>;

struct NameKeyHash {
  size_t operator()(const NameKey& key) const noexcept;
};

}  // namespace kt
