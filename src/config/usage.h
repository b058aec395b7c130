// Usage errors found after the command line was parsed: a required setting that nobody gave,
// a value the program cannot take. The process exits with status 2 for them, as for the
// parser's own, instead of 1.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace kt {

// A usage error with one message.
inline std::unexpected<Error> usage_error(std::string message) {
  Error error(std::move(message));
  error.set_code(kUsageError);
  return std::unexpected(std::move(error));
}

// An error in what the user gave, with its chain of context, made a usage error.
inline std::unexpected<Error> usage_error(std::unexpected<Error> error) {
  error.error().set_code(kUsageError);
  return error;
}

// The process exit status for the error a run ended with.
inline int exit_status(const Error& error) {
  return error.code() == kUsageError ? 2 : 1;
}

}  // namespace kt
