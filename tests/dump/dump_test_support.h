// Printing of dump types in test failure messages.
#pragma once

#include <ostream>

#include "dump/reader.h"

namespace kt {

inline void PrintTo(const DumpStatement& statement, std::ostream* os) {
  *os << "{line " << statement.line << ": \"" << statement.text << "\"}";
}

}  // namespace kt
