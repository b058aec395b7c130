// What the kinds' units share on both roads: the key of an object by schema and name, and the
// progress line that each kind prints before its files. (What the live passes alone share is
// in catalog/mod_live.h.)
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace kt {

// (schema name, object name), compared byte for byte.
using NameKey = std::pair<std::string, std::string>;

struct NameKeyHash {
  size_t operator()(const NameKey& key) const noexcept;
};

// Prints a pass's progress line ("Extracting views...") with its line end on standard output
// in one write, flushed, so lines of concurrent passes never mix.
void print_progress(std::string_view line, std::FILE* out = stdout);

}  // namespace kt
