// Error values with a chain of context messages, and the result type every fallible
// operation returns.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt {

// The longest message an error keeps, in bytes: a longer one (which can only come from input
// quoted whole) is cut at a character boundary and ends with "…".
inline constexpr size_t kMaxErrorMessageBytes = 4096;

// An error: its messages, outermost first. Each layer that adds context puts one message
// in front of the chain. No message is longer than kMaxErrorMessageBytes (and an ellipsis).
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(bounded(std::move(message))); }

  // Adds an outer message to the chain.
  Error& add_context(std::string message) {
    chain_.insert(chain_.begin(), bounded(std::move(message)));
    return *this;
  }

  // The SQLSTATE-style code of the failure when one is known (a server error's SQLSTATE, or
  // kConnectionLost), empty otherwise. Context layers keep it.
  const std::string& code() const { return code_; }
  Error& set_code(std::string code) {
    code_ = std::move(code);
    return *this;
  }

  const std::vector<std::string>& chain() const { return chain_; }
  // Replaces the message `from` of the chain with `to`; false when the chain does not hold it.
  bool replace_message(std::string_view from, std::string to);
  // The outermost message.
  const std::string& message() const { return chain_.front(); }
  // The messages joined with ": ".
  std::string one_line() const;
  // The report printed when a run fails: "Error: ", the outermost message and, when the
  // error has causes, "Caused by:" with one line per cause. Ends with a newline.
  std::string report() const;

 private:
  static std::string bounded(std::string message);

  std::vector<std::string> chain_;
  std::string code_;
};

// The code of an error that ended because the connection to the server was lost
// (SQLSTATE connection_failure).
inline constexpr char kConnectionLost[] = "08006";
// The code of an error in what the user gave (an option's or an environment variable's value):
// the run exits with the status of a usage error.
inline constexpr char kUsageError[] = "usage";
// The code of a statement cancelled because a lock wait outlasted lock_timeout
// (SQLSTATE lock_not_available).
inline constexpr char kLockNotAvailable[] = "55P03";
// The code of an error that ended because an allocation failed (std::bad_alloc): the run ends
// there, whatever its policy on failing passes.
inline constexpr char kOutOfMemory[] = "out of memory";

// "{what} ran out of memory (…)", with the code kOutOfMemory: what an allocation that failed
// is told as, on any thread. `what` names what was going on ("writing the files").
Error out_of_memory_error(std::string_view what);

// The error of the exception `thrown` that ended `what` on a thread of the run: for
// std::bad_alloc the out-of-memory error, else "internal error: {what} ended abnormally" and
// the exception's message.
Error thrown_error(const std::exception_ptr& thrown, std::string_view what);

// The result of every fallible operation: a value or an Error. It is std::expected in all but
// one way: a result cannot be dropped unread. Every call that returns one is marked
// [[nodiscard]] through the type, and the build treats ignoring it as an error; a caller that
// means to ignore a failure says so with a cast to void and a comment saying why.
template <class T = void>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  using std::expected<T, Error>::operator=;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}  // NOLINT
};

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

template <class... Args>
std::unexpected<Error> failf(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

// Error whose chain is `message` followed by the messages of `cause`.
inline std::unexpected<Error> fail_with(std::string message, Error cause) {
  cause.add_context(std::move(message));
  return std::unexpected(std::move(cause));
}

// Adds a context message to a failed result; a successful one passes through.
template <class T>
Result<T> context(Result<T>&& result, std::string message) {
  if (!result) result.error().add_context(std::move(message));
  return std::move(result);
}

}  // namespace kt

// Evaluates a Result expression; on error returns the error from the enclosing function,
// otherwise yields the value.
#define KT_TRY(expr)                                                                \
  __extension__({                                                                   \
    auto kt_try_result_ = (expr);                                                   \
    if (!kt_try_result_) return std::unexpected(std::move(kt_try_result_).error()); \
    std::move(kt_try_result_).value();                                              \
  })

// As KT_TRY, adding a context message (any expression yielding a string) to the error.
#define KT_TRY_CTX(expr, message)                                  \
  __extension__({                                                  \
    auto kt_try_result_ = (expr);                                  \
    if (!kt_try_result_) {                                         \
      kt::Error kt_try_error_ = std::move(kt_try_result_).error(); \
      kt_try_error_.add_context(message);                          \
      return std::unexpected(std::move(kt_try_error_));            \
    }                                                              \
    std::move(kt_try_result_).value();                             \
  })
