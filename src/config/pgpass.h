// The PostgreSQL password file (~/.pgpass or PGPASSFILE), and the small environment and
// file readers that settings resolution shares with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kt {

// The value of an environment variable when it is set and valid UTF-8 (the empty text
// included); a variable that is unset or not valid UTF-8 gives none.
std::optional<std::string> read_env(const char* name);

// The whole file as UTF-8 text. The error is the operating system's error text, "stream did
// not contain valid UTF-8", or, for a file of more than `max_bytes` bytes (of which no more
// are read), "the file holds more than the {max_bytes} bytes it may hold".
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   size_t max_bytes = std::numeric_limits<size_t>::max());

// The password the password file holds for this connection, or none. Never fails: a
// missing file gives none silently; a file that is not a regular file, is open to group or
// others, or cannot be read gives none and one "warning: " line on standard error.
std::optional<std::string> pgpass_lookup(std::string_view host, uint16_t port, std::string_view database,
                                         std::string_view user);

// The password that the password-file text `text` gives for these connection values: the
// password of the first line whose four key fields match, none when that password is empty
// or no line matches. An empty host and "/tmp" are looked up as "localhost".
std::optional<std::string> pgpass_password_in(std::string_view text, std::string_view host, uint16_t port,
                                              std::string_view database, std::string_view user);

// Matches the key field at the start of `rest` against `value`: the rest of the line after
// the field's closing colon when the field matches, none otherwise.
std::optional<std::string_view> pgpass_field_match(std::string_view rest, std::string_view value);

}  // namespace kt
