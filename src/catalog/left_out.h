// What the tree does not hold, in words: the warning for each kind of object that no file of the
// tree carries, or that the tree writes another way (the kinds and their counts are
// layout/left_out_kinds.h). Both roads count them and warn once per kind, with the same words;
// the live road counts them with one query (catalog/left_out_live.h).
#pragma once

#include <cstddef>
#include <string>

#include "layout/left_out_kinds.h"

namespace kt {

// The warning for `count` (> 0) objects of `kind`, without the "warning: " prefix, e.g.
// "2 event triggers left out: the tree does not hold them" or "3 tables that inherit written as
// plain tables".
std::string left_out_message(LeftOutKind kind, size_t count);

// Prints one warning line on standard error per kind with a count, in kind order.
void print_left_out_warnings(const LeftOutCounts& counts);

}  // namespace kt
