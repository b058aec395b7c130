/*
 * Joins a line and its newline in one buffer before writing.
 */
#include "console.h"

#include <string>

namespace kt {

void print_line(std::FILE* stream, std::string_view line) {
  std::string text;
  // The extra byte keeps the newline from forcing regrowth.
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace kt
