/*
 * Hashes a key by mixing its two strings' hashes.
 */
#include "base/name_key.h"

#include <functional>

namespace kt {

size_t NameKeyHash::operator()(const NameKey& key) const noexcept {
  size_t first = std::hash<std::string>{}(key.first);
  size_t second = std::hash<std::string>{}(key.second);
  // A plain XOR would give 0 for equal names and ignore their order.
  return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

}  // namespace kt
