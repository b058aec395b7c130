// Whole-line output on the standard streams: every line goes out in one write, so lines
// from worker threads never interleave.
#pragma once

#include <cstdio>
#include <string_view>

namespace kt {

// Writes `line` and a line end to `stream` in one call, then flushes.
void print_line(std::FILE* stream, std::string_view line);

inline void print_out(std::string_view line) {
  print_line(stdout, line);
}
inline void print_err(std::string_view line) {
  print_line(stderr, line);
}

}  // namespace kt
