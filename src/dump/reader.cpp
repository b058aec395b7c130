#include "dump/reader.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "dump/sql.h"
#include "pgpass.h"
#include "text.h"

namespace kt {

namespace {

constexpr size_t kPreviewChars = 120;

// The full upper-case mapping of the non-ASCII characters whose upper case contains ASCII
// letters. Every other non-ASCII character upper-cases to non-ASCII characters, which can
// never match the ASCII words the reader looks for, so it may stand for itself.
struct SpecialUpper {
  char32_t cp;
  std::string_view upper;
};
constexpr SpecialUpper kSpecialUpper[] = {
    {0x00DF, "SS"},      {0x0131, "I"},       {0x0149, "\u02BCN"}, {0x017F, "S"},       {0x01F0, "J\u030C"},
    {0x1E96, "H\u0331"}, {0x1E97, "T\u0308"}, {0x1E98, "W\u030A"}, {0x1E99, "Y\u030A"}, {0x1E9A, "A\u02BE"},
    {0xFB00, "FF"},      {0xFB01, "FI"},      {0xFB02, "FL"},      {0xFB03, "FFI"},     {0xFB04, "FFL"},
    {0xFB05, "ST"},      {0xFB06, "ST"},
};

// `text` upper-cased for comparison with ASCII words (see kSpecialUpper).
std::string upper_for_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = utf8_char_at(text, i);
    if (c.cp < 0x80) {
      char b = text[i];
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - ('a' - 'A')) : b;
    } else {
      auto special = std::find_if(std::begin(kSpecialUpper), std::end(kSpecialUpper),
                                  [&](const SpecialUpper& s) { return s.cp == c.cp; });
      if (special != std::end(kSpecialUpper)) {
        out += special->upper;
      } else {
        out += text.substr(i, c.len);
      }
    }
    i += c.len;
  }
  return out;
}

// The blanks that are not copied to the front of a statement (vertical tab is not one).
bool is_leading_blank(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// True for statements a schema extraction never needs: SET, and set_config / setval calls.
bool is_session_statement(std::string_view text) {
  // The words joined with one blank equal "SET" or begin with "SET " exactly when the first
  // word upper-cases to SET. RESET undoes a SET (pg_dump writes RESET SESSION AUTHORIZATION
  // after the grants it makes as their grantor) and is session state as well.
  size_t pos = 0;
  auto first = next_word(text, pos);
  if (first && (upper_for_match(*first) == "SET" || upper_for_match(*first) == "RESET")) return true;
  std::string upper = upper_for_match(text);
  for (std::string_view prefix :
       {"SELECT PG_CATALOG.SET_CONFIG", "SELECT SET_CONFIG", "SELECT PG_CATALOG.SETVAL", "SELECT SETVAL"}) {
    if (upper.starts_with(prefix)) return true;
  }
  return false;
}

// True for a session statement that may set the search path (SET, RESET or set_config naming
// it).
bool sets_search_path(std::string_view text) {
  return ascii_lower_text(text).find("search_path") != std::string::npos;
}

// One run over one input text.
class DumpReader {
 public:
  DumpReader(std::string_view input, bool keep_search_path)
      : input_(input), keep_search_path_(keep_search_path) {}

  Result<std::vector<DumpStatement>> run() {
    const size_t n = input_.size();
    while (pos_ < n) {
      const char c = input_[pos_];
      const char next = pos_ + 1 < n ? input_[pos_ + 1] : '\0';
      if (c == '"') {
        KT_TRY(quoted_identifier());
      } else if (c == '\'') {
        KT_TRY(string_literal());
      } else if (c == '$' && !dollar_tag_at(input_, pos_).empty()) {
        KT_TRY(dollar_quoted());
      } else if (c == '-' && next == '-') {
        skip_through_line_end();
      } else if (c == '/' && next == '*') {
        KT_TRY(block_comment());
      } else if (c == '\\' && (pos_ == 0 || input_[pos_ - 1] == '\n') && trim_unicode(pending_).empty()) {
        skip_through_line_end();  // a psql meta-command such as \connect or \restrict
      } else if (c == ';' && begin_depth_ == 0) {
        ++pos_;
        end_statement();
      } else if (starts_word(pos_)) {
        copy_word();
      } else {
        if (c == '(') ++paren_depth_;
        if (c == ')' && paren_depth_ > 0) --paren_depth_;
        copy_char();
      }
    }
    std::string_view rest = trim_unicode(pending_);
    if (!rest.empty()) {
      return failf("dump line {}: unterminated statement at end of input: {}", start_line_,
                   statement_preview(rest));
    }
    return std::move(statements_);
  }

 private:
  // Appends input bytes to the pending statement, advancing the line over their line feeds.
  void append(std::string_view bytes) {
    if (pending_.empty()) start_line_ = line_;
    pending_ += bytes;
    line_ += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }

  // Copies the input from the position up to `end` and moves there.
  void copy_to(size_t end) {
    append(input_.substr(pos_, end - pos_));
    pos_ = end;
  }

  // Copies one whole character, or drops a blank in front of a statement.
  void copy_char() {
    const char c = input_[pos_];
    if (pending_.empty() && is_leading_blank(c)) {
      if (c == '\n') ++line_;
      ++pos_;
      return;
    }
    copy_to(pos_ + utf8_char_at(input_, pos_).len);
  }

  // True when a word (a keyword or an unquoted identifier) begins at `at`: a letter, "_" or a
  // non-ASCII character that does not continue a word, a number or a parameter ("$1").
  bool starts_word(size_t at) const {
    auto word_byte = [](char b) {
      return std::isalnum(static_cast<unsigned char>(b)) || b == '_' || b == '$' ||
             static_cast<unsigned char>(b) >= 0x80;
    };
    const char b = input_[at];
    if (!(std::isalpha(static_cast<unsigned char>(b)) || b == '_' || static_cast<unsigned char>(b) >= 0x80))
      return false;
    return at == 0 || !word_byte(input_[at - 1]);
  }

  // Copies a whole word and follows the routine bodies written in standard SQL (BEGIN ATOMIC …
  // END), whose statements end in ";" like the routine's own: inside CREATE [OR REPLACE]
  // FUNCTION or PROCEDURE, outside parentheses, BEGIN opens a block, CASE opens one within a
  // block, END closes one, and a ";" ends the statement only outside every block.
  void copy_word() {
    size_t end = pos_;
    while (end < input_.size()) {
      const unsigned char b = static_cast<unsigned char>(input_[end]);
      if (!(std::isalnum(b) || b == '_' || b == '$' || b >= 0x80)) break;
      ++end;
    }
    const std::string_view raw = input_.substr(pos_, end - pos_);
    copy_to(end);
    if (words_ < leading_words_.size()) {
      leading_words_[words_] = upper_for_match(raw);
      const auto& w = leading_words_;
      routine_ = w[0] == "CREATE" &&
                 (w[1] == "FUNCTION" || w[1] == "PROCEDURE" ||
                  (w[1] == "OR" && w[2] == "REPLACE" && (w[3] == "FUNCTION" || w[3] == "PROCEDURE")));
    }
    ++words_;
    if (!routine_ || paren_depth_ > 0 || raw.size() > 5) return;
    const std::string word = upper_for_match(raw);
    if (word == "BEGIN") {
      ++begin_depth_;
    } else if (word == "CASE") {
      if (begin_depth_ > 0) ++begin_depth_;
    } else if (word == "END") {
      if (begin_depth_ > 0) --begin_depth_;
    }
  }

  // Consumes the rest of the line, its line feed included.
  void skip_through_line_end() {
    size_t nl = input_.find('\n', pos_);
    if (nl == std::string_view::npos) {
      pos_ = input_.size();
    } else {
      pos_ = nl + 1;
      ++line_;
    }
  }

  Result<void> quoted_identifier() {
    const size_t open_line = line_;
    copy_to(pos_ + 1);
    while (true) {
      size_t quote = input_.find('"', pos_);
      if (quote == std::string_view::npos)
        return failf("dump line {}: unterminated quoted identifier", open_line);
      if (quote + 1 < input_.size() && input_[quote + 1] == '"') {
        copy_to(quote + 2);
        continue;
      }
      copy_to(quote + 1);
      return {};
    }
  }

  // True when the literal about to open is an escape-string literal: the pending text, its
  // trailing white space ignored, ends in an E that stands as a word of its own.
  bool escape_string_ahead() const {
    std::string_view before = trim_unicode(pending_);
    if (before.empty() || (before.back() != 'e' && before.back() != 'E')) return false;
    if (before.size() == 1) return true;
    char32_t prev = utf8_char_before(before, before.size() - 1).cp;
    return prev != '_' && !is_unicode_alphanumeric(prev);
  }

  Result<void> string_literal() {
    const size_t open_line = line_;
    const bool escapes = escape_string_ahead();
    copy_to(pos_ + 1);
    while (true) {
      size_t stop = escapes ? input_.find_first_of("'\\", pos_) : input_.find('\'', pos_);
      if (stop == std::string_view::npos)
        return failf("dump line {}: unterminated string literal", open_line);
      if (input_[stop] == '\\') {
        // The backslash and the whole character after it.
        size_t end = stop + 1;
        if (end < input_.size()) end += utf8_char_at(input_, end).len;
        copy_to(end);
        continue;
      }
      if (stop + 1 < input_.size() && input_[stop + 1] == '\'') {
        copy_to(stop + 2);
        continue;
      }
      copy_to(stop + 1);
      return {};
    }
  }

  Result<void> dollar_quoted() {
    const size_t open_line = line_;
    const std::string_view tag = dollar_tag_at(input_, pos_);
    copy_to(pos_ + tag.size());
    size_t close = input_.find(tag, pos_);
    if (close == std::string_view::npos) {
      return failf("dump line {}: unterminated dollar-quoted string {}", open_line, tag);
    }
    copy_to(close + tag.size());
    return {};
  }

  Result<void> block_comment() {
    const size_t open_line = line_;
    size_t depth = 0;
    const size_t n = input_.size();
    while (pos_ < n) {
      if (input_.compare(pos_, 2, "/*") == 0) {
        ++depth;
        pos_ += 2;
      } else if (input_.compare(pos_, 2, "*/") == 0) {
        --depth;
        pos_ += 2;
        if (depth == 0) return {};
      } else {
        if (input_[pos_] == '\n') ++line_;
        ++pos_;
      }
    }
    return failf("dump line {}: unterminated /* block comment", open_line);
  }

  // At a ";" (already consumed): files the pending statement, or drops it.
  void end_statement() {
    std::string text(trim_unicode(pending_));
    pending_.clear();
    words_ = 0;
    leading_words_ = {};
    routine_ = false;
    paren_depth_ = 0;
    if (text.empty()) return;
    std::string upper = upper_for_match(text);
    if (upper.starts_with("COPY ") && upper.find("FROM STDIN") != std::string::npos) {
      skip_copy_data();
      return;
    }
    if (is_session_statement(text) && !(keep_search_path_ && sets_search_path(text))) return;
    statements_.push_back({std::move(text), start_line_});
  }

  // Skips the data lines of a COPY … FROM stdin, from right after its ";" through the line
  // "\." (or to the end of the input when that line is missing).
  void skip_copy_data() {
    const size_t n = input_.size();
    while (pos_ < n) {
      size_t nl = input_.find('\n', pos_);
      size_t end = nl == std::string_view::npos ? n : nl + 1;
      std::string_view content = input_.substr(pos_, end - pos_);
      while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
      pos_ = end;
      if (nl != std::string_view::npos) ++line_;
      if (content == "\\.") return;
    }
  }

  std::string_view input_;
  bool keep_search_path_ = false;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t start_line_ = 1;
  std::string pending_;
  std::vector<DumpStatement> statements_;
  // The words and nesting of the pending statement that decide where a routine body ends.
  std::array<std::string, 4> leading_words_;
  size_t words_ = 0;
  bool routine_ = false;
  size_t paren_depth_ = 0;
  size_t begin_depth_ = 0;
};

Result<std::string> read_all_stdin() {
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::system_category().message(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<std::string> read_dump_source(const std::filesystem::path& path) {
  if (path.native() == "-") return context(read_all_stdin(), "reading the dump from standard input");
  return context(read_utf8_file(path), fmt::format("reading the dump file: {}", path_display(path)));
}

std::optional<int> dumped_server_major(std::string_view input) {
  constexpr std::string_view kHeader = "-- Dumped from database version ";
  const std::string_view head = input.substr(0, std::min<size_t>(input.size(), 4096));
  for (size_t at = 0; at < head.size();) {
    const size_t end = std::min(head.find('\n', at), head.size());
    const std::string_view line = head.substr(at, end - at);
    if (line.starts_with(kHeader)) {
      int major = 0;
      const std::string_view digits = line.substr(kHeader.size());
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
      if (error != std::errc() || stop == digits.data()) return std::nullopt;
      return major;
    }
    at = end + 1;
  }
  return std::nullopt;
}

Result<std::vector<DumpStatement>> split_dump_statements(std::string_view input, bool keep_search_path) {
  return DumpReader(input, keep_search_path).run();
}

std::string statement_preview(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kPreviewChars * 4 + 3));
  size_t chars = 0;
  bool gap = false;  // white space seen since the last character written
  for (size_t i = 0; i < text.size();) {
    Utf8Char c = utf8_char_at(text, i);
    if (is_unicode_white_space(c.cp)) {
      gap = true;
    } else {
      if (gap && !out.empty()) {
        if (chars == kPreviewChars) return out + "\u2026";
        out += ' ';
        ++chars;
      }
      gap = false;
      if (chars == kPreviewChars) return out + "\u2026";
      out += text.substr(i, c.len);
      ++chars;
    }
    i += c.len;
  }
  return out;
}

}  // namespace kt
