// Small text helpers shared across the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kt {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The offset of the first byte of the first ill-formed UTF-8 sequence of `text`, or npos.
size_t first_invalid_utf8(std::string_view text);

// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD: one U+FFFD per maximal
// subpart (a truncated sequence such as "\xE2\x82" gives one, each stray byte one).
std::string lossy_utf8(std::string_view text);

// An operating-system error as it appears in messages: "No such file or directory (os error 2)".
std::string os_error_message(int error);
std::string os_error_message(const std::error_code& error);

// How many characters of an input text a message quotes.
inline constexpr size_t kExcerptChars = 120;

// `text` as a message quotes it: its first `max_chars` characters (code points; a byte that is
// not UTF-8 counts as one), followed by "…" when the text is longer. Nothing else changes.
std::string excerpt(std::string_view text, size_t max_chars = kExcerptChars);

// A path as display text (ill-formed UTF-8 replaced by U+FFFD).
std::string path_display(const std::filesystem::path& path);

// `text` without Unicode white space (the White_Space property) at either end.
std::string_view trim_unicode(std::string_view text);

// `text` without ASCII white space (space, \t, \n, \v, \f, \r) at either end.
std::string_view trim_ascii(std::string_view text);

// Splits at every `separator`; n separators give n+1 pieces.
std::vector<std::string> split(std::string_view text, char separator);

// The pieces joined with `separator`.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

}  // namespace kt
