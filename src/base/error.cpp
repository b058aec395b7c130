#include "base/error.h"

#include <new>

namespace kt {

namespace {

// Appends `message`, indenting every line after its first by `indent`.
void append_indented(std::string& out, std::string_view message, std::string_view indent) {
  for (char c : message) {
    out += c;
    if (c == '\n') out += indent;
  }
}

}  // namespace

std::string Error::bounded(std::string message) {
  if (message.size() <= kMaxErrorMessageBytes) return message;
  size_t cut = kMaxErrorMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  message.resize(cut);
  message += "\u2026";
  return message;
}

bool Error::replace_message(std::string_view from, std::string to) {
  for (std::string& message : chain_) {
    if (message == from) {
      message = std::move(to);
      return true;
    }
  }
  return false;
}

std::string Error::one_line() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

std::string Error::report() const {
  std::string out = "Error: ";
  if (!chain_.empty()) out += chain_.front();
  out += '\n';
  if (chain_.size() <= 1) return out;
  out += "\nCaused by:\n";
  if (chain_.size() == 2) {
    out += "    ";
    append_indented(out, chain_[1], "    ");
    out += '\n';
    return out;
  }
  for (size_t i = 1; i < chain_.size(); ++i) {
    out += fmt::format("{:>5}: ", i - 1);
    append_indented(out, chain_[i], "       ");
    out += '\n';
  }
  return out;
}

Error out_of_memory_error(std::string_view what) {
  Error error(fmt::format("{} ran out of memory (an allocation failed: the memory or the address space that "
                          "the process may take, as `ulimit -v` sets it, is too small)",
                          what));
  error.set_code(kOutOfMemory);
  return error;
}

Error thrown_error(const std::exception_ptr& thrown, std::string_view what) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return out_of_memory_error(what);
  } catch (const std::exception& e) {
    return Error(fmt::format("internal error: {} ended abnormally: {}", what, e.what()));
  } catch (...) {
    return Error(fmt::format("internal error: {} ended abnormally", what));
  }
}

}  // namespace kt
