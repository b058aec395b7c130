// The one way text reaches the standard streams: progress, warnings, the error report, the
// command line's own messages. Every line is made printable first (secrets redacted, control
// bytes escaped) and goes out in one write, so lines from worker threads never interleave.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kt {

// `text` with its secrets replaced by "<redacted>":
//   - the string literal after a word that names a password or secret ("PASSWORD 'x'",
//     "ENCRYPTED PASSWORD E'x'", an OPTIONS entry "password 'x'" or "client_secret $$x$$"),
//     and the word after an upper-case PASSWORD that is not NULL;
//   - the string literal after CONNECTION (a subscription's connection string);
//   - the value of "key=value" where the key names a password or secret ("password=x",
//     "sslpassword='x y'", "?password=x&...");
//   - the password of a URI's user information ("postgresql://user:x@host").
// A word names a password or secret when it holds "password" or "secret" in any case. A
// literal that is not closed on its line (a preview cut short, an unterminated statement) is
// redacted to the end of the line.
std::string redact_secrets(std::string_view text);

// `text` with every byte that could steer a terminal shown as "\xNN": C0 controls other than
// line feed and tab, DEL, the C1 controls (U+0080 to U+009F, each of their two bytes), and
// every byte that is not part of well-formed UTF-8. Other text is kept as it is.
std::string escape_controls(std::string_view text);

// escape_controls(redact_secrets(text)): what the program may show of `text`.
std::string printable(std::string_view text);

// Writes printable(text) to `stream` in one call, then flushes. Nothing is written to a stream
// on which a write has failed before (a closed pipe): the run goes on without it.
void print_text(std::FILE* stream, std::string_view text);

// Writes printable(line) and a line end to `stream` in one call, then flushes.
void print_line(std::FILE* stream, std::string_view line);

inline void print_out(std::string_view line) {
  print_line(stdout, line);
}
inline void print_err(std::string_view line) {
  print_line(stderr, line);
}

// Prints a pass's progress line ("Extracting views...") with its line end on `out` in one
// write, flushed, so lines of concurrent passes never mix.
void print_progress(std::string_view line, std::FILE* out = stdout);

}  // namespace kt
