#include "dump/reader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/lexis.h"
#include "base/text.h"
#include "dump/archive.h"
#include "dump/sql.h"
#include "sql/format.h"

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
    const char b = text[i];
    if (static_cast<unsigned char>(b) < 0x80) {
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - ('a' - 'A')) : b;
      ++i;
      continue;
    }
    const Utf8Char c = utf8_char_at(text, i);
    auto special = std::find_if(std::begin(kSpecialUpper), std::end(kSpecialUpper),
                                [&](const SpecialUpper& s) { return s.cp == c.cp; });
    if (special != std::end(kSpecialUpper)) {
      out += special->upper;
    } else {
      out += text.substr(i, c.len);
    }
    i += c.len;
  }
  return out;
}

// The blanks that are not copied to the front of a statement (vertical tab is not one).
bool is_leading_blank(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The text upper-cased for comparison with a prefix of `chars` ASCII characters: every
// character upper-cases to at least one, so the first `chars` characters (at most four bytes
// each) decide.
std::string upper_prefix(std::string_view text, size_t chars) {
  return upper_for_match(text.substr(0, std::min(text.size(), chars * 4)));
}

// False when the statement's first character is one that upper-cases to none of `firsts`: a
// printable ASCII character other than them. A statement that starts with any other character
// (a blank or control character, or one beyond ASCII that may upper-case to one of them) is
// left to the full test.
bool may_start_with(std::string_view text, std::string_view firsts) {
  if (text.empty()) return true;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first <= ' ' || first >= 0x7F) return true;
  const char upper = static_cast<char>(first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first);
  return firsts.find(upper) != std::string_view::npos;
}

// True for statements a schema extraction never needs: SET, and set_config / setval calls.
bool is_session_statement(std::string_view text) {
  // Most statements begin with a word of none of these initials, and are told without
  // upper-casing anything.
  if (!may_start_with(text, "SR")) return false;
  // The words joined with one blank equal "SET" or begin with "SET " exactly when the first
  // word upper-cases to SET. RESET undoes a SET (pg_dump writes RESET SESSION AUTHORIZATION
  // after the grants it makes as their grantor) and is session state as well.
  size_t pos = 0;
  auto first = next_word(text, pos);
  if (first && first->size() <= 5 * 4) {
    const std::string word = upper_for_match(*first);
    if (word == "SET" || word == "RESET") return true;
  }
  constexpr std::string_view kCalls[] = {"SELECT PG_CATALOG.SET_CONFIG", "SELECT SET_CONFIG",
                                         "SELECT PG_CATALOG.SETVAL", "SELECT SETVAL"};
  const std::string upper = upper_prefix(text, kCalls[0].size());
  return std::any_of(std::begin(kCalls), std::end(kCalls),
                     [&](std::string_view call) { return upper.starts_with(call); });
}

// True for a COPY that reads its data from the lines after it.
bool is_copy_from_stdin(std::string_view text) {
  if (!may_start_with(text, "C")) return false;
  return upper_prefix(text, 5).starts_with("COPY ") && upper_for_match(text).find("FROM STDIN") != std::string::npos;
}

// True for an INSERT INTO statement.
bool is_insert(std::string_view text) {
  if (!may_start_with(text, "I")) return false;
  size_t pos = 0;
  for (std::string_view keyword : {"INSERT", "INTO"}) {
    auto word = next_word(text, pos);
    if (!word || word->size() > keyword.size() * 4 || upper_for_match(*word) != keyword) return false;
  }
  return true;
}

// The header and closing lines of the two dump formats.
struct FormatMarks {
  DumpFormat format;
  std::string_view tool;
  std::string_view header;
  std::string_view trailer;
};
constexpr FormatMarks kFormats[] = {
    {DumpFormat::kPgDump, "pg_dump", "-- PostgreSQL database dump", "-- PostgreSQL database dump complete"},
    {DumpFormat::kPgDumpall, "pg_dumpall", "-- PostgreSQL database cluster dump",
     "-- PostgreSQL database cluster dump complete"},
};

const FormatMarks& marks_of(DumpFormat format) {
  return kFormats[format == DumpFormat::kPgDump ? 0 : 1];
}

// A line without the blanks at its end.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The meta-commands of psql that belong to a dump: pg_dump 17.6 and later fence its output
// with \restrict and \unrestrict.
bool is_dump_meta_command(std::string_view line) {
  for (std::string_view command : {"\\restrict", "\\unrestrict"}) {
    if (line.starts_with(command) && (line.size() == command.size() || line[command.size()] == ' ' ||
                                      line[command.size()] == '\t' || line[command.size()] == '\r'))
      return true;
  }
  return false;
}

// The bytes the main loop acts on one at a time; the others that begin no token are copied in
// runs.
constexpr TokenStops kReaderStops(";()\\");

// Whether a session statement (SET, RESET or set_config) may set what the dump import reads of
// the session: the search path, the role that SET SESSION AUTHORIZATION makes the owner of
// what follows, or the access method of the tables created after it.
bool sets_kept_session_state(std::string_view text) {
  const std::string lower = ascii_lower_text(text);
  return lower.find("search_path") != std::string::npos || lower.find("authorization") != std::string::npos ||
         lower.find("default_table_access_method") != std::string::npos;
}

// What a session statement (SET, RESET, or a set_config call) sets standard_conforming_strings
// to: false for a value PostgreSQL reads as false ("off", "of", "false" or a prefix of it, "no",
// "n", "0"), true for any other value, DEFAULT and RESET (it is on by default); none when the
// statement does not set it.
std::optional<bool> standard_strings_setting(std::string_view text) {
  constexpr std::string_view kName = "standard_conforming_strings";
  const std::string lower = ascii_lower_text(text);
  const std::vector<std::string_view> words = split_words(lower);
  // RESET puts the setting back, and RESET ALL every setting.
  if (words.size() == 2 && words[0] == "reset")
    return words[1] == kName || words[1] == "all" ? std::optional(true) : std::nullopt;
  const size_t at = lower.find(kName);
  if (at == std::string::npos) return std::nullopt;
  // What follows the name: "= off", "to off", "= 'off'", or "', 'off', false)".
  size_t i = at + kName.size();
  auto skip = [&] {
    while (i < lower.size() && std::string_view(" \t\n\r\f=,'\"").find(lower[i]) != std::string_view::npos) ++i;
  };
  auto word = [&] {
    const size_t start = i;
    while (i < lower.size() && ((lower[i] >= 'a' && lower[i] <= 'z') || (lower[i] >= '0' && lower[i] <= '9'))) ++i;
    return std::string_view(lower).substr(start, i - start);
  };
  skip();
  std::string_view value = word();
  if (value == "to") {
    skip();
    value = word();
  }
  if (value.empty()) return std::nullopt;
  return !(value == "0" || value == "of" || value == "off" || std::string_view("false").starts_with(value) ||
           std::string_view("no").starts_with(value));
}

// The database a psql \connect line names (pg_dump --create writes "\connect name", the name
// as an SQL identifier, or for a name of other characters "\connect -reuse-previous=on" with a
// double-quoted connection string "dbname='…'"); none for another line, or one it cannot read.
std::optional<std::string> connect_target(std::string_view line) {
  constexpr std::string_view kCommand = "\\connect";
  if (!line.starts_with(kCommand) ||
      (line.size() > kCommand.size() && line[kCommand.size()] != ' ' && line[kCommand.size()] != '\t'))
    return std::nullopt;
  std::string_view rest = trim_unicode(line.substr(kCommand.size()));
  constexpr std::string_view kReuse = "-reuse-previous=on";
  const bool connection_string = rest.starts_with(kReuse);
  if (connection_string) rest = trim_unicode(rest.substr(kReuse.size()));
  // One argument, double-quoted (a doubled quote stands for one) or a bare word.
  const IdentRead argument = read_ident(rest);
  if (argument.ident.empty() || !trim_unicode(argument.rest).empty() ||
      (!rest.starts_with('"') && argument.ident.size() != rest.size()))
    return std::nullopt;
  if (!connection_string) return argument.ident;
  // dbname=value: the value bare, or single-quoted with \' and \\ standing for ' and \.
  constexpr std::string_view kKey = "dbname=";
  const std::string_view value =
      std::string_view(argument.ident).substr(std::min(argument.ident.size(), kKey.size()));
  if (!std::string_view(argument.ident).starts_with(kKey) || value.empty()) return std::nullopt;
  if (value.front() != '\'')
    return value.find(' ') == std::string_view::npos ? std::optional<std::string>(value) : std::nullopt;
  std::string name;
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      name += value[++i];
    } else if (value[i] == '\'') {
      return i + 1 == value.size() ? std::optional<std::string>(std::move(name)) : std::nullopt;
    } else {
      name += value[i];
    }
  }
  return std::nullopt;
}

// The name of the database a CREATE DATABASE statement makes; none for another statement.
std::optional<std::string> created_database(std::string_view text) {
  if (!may_start_with(text, "C") || !starts_with_words(text, "CREATE DATABASE")) return std::nullopt;
  return read_ident(*after_words(text, "CREATE DATABASE")).ident;
}

// One run over one input text.
class DumpReader {
 public:
  DumpReader(std::string_view input, bool keep_session_state, std::string_view source)
      : input_(input), keep_session_state_(keep_session_state), source_(source) {}

  Result<SplitDump> run() {
    SqlCursor cursor(input_, 0, kReaderStops);
    while (pos_ < input_.size()) {
      cursor.seek(pos_);
      // Past a statement's leading words, its words matter only in a routine.
      cursor.words_in_runs(!nesting_.wants_words());
      const Token token = cursor.next();
      switch (token.kind) {
        case TokenKind::kWord:
          // "$" continues a bare word, so no dollar quote opens inside it.
          if (nesting_.wants_words()) nesting_.word(input_, token.start, token.end);
          copy_to(token.end);
          break;
        case TokenKind::kNumber:
          copy_to(token.end);
          break;
        case TokenKind::kQuotedName:
        case TokenKind::kString:
        case TokenKind::kDollarString:
          KT_TRY(copy_quoted(token));
          break;
        case TokenKind::kLineComment:
          KT_TRY(line_comment(token.end));
          break;
        case TokenKind::kBlockComment:
          KT_TRY(block_comment(token));
          break;
        case TokenKind::kOther:
          KT_TRY(other(token.end));
          break;
      }
    }
    return finish();
  }

 private:
  bool at_line_start(size_t at) const { return at == 0 || input_[at - 1] == '\n'; }

  // The line `number` of the input, as messages name it.
  std::string at(size_t number) const { return dump_line(source_, number); }

  // The line of the position. The line feeds are counted once, as the position moves on.
  size_t line() {
    const char* from = input_.data() + counted_to_;
    const char* const to = input_.data() + pos_;
    while (from < to) {
      from = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)));
      if (from == nullptr) break;
      ++from;
      ++counted_line_;
    }
    counted_to_ = pos_;
    return counted_line_;
  }

  // The pending statement: a slice of the input as long as nothing has been left out of it
  // (a comment), else its own copy.
  std::string_view pending() const {
    if (slice_start_ != kNoSlice) return input_.substr(slice_start_, slice_end_ - slice_start_);
    return pending_;
  }

  bool pending_empty() const { return slice_start_ == kNoSlice && pending_.empty(); }

  // True when the pending statement holds nothing but white space. Only the part added since
  // the last call is looked at, so that a long run of lines of white space (which is not
  // dropped from the front of a statement when it is not ASCII) costs once, not once per line.
  bool pending_blank() {
    if (blank_through_ == kNotBlank) return false;
    const std::string_view text = pending();
    if (!trim_start_unicode(text.substr(blank_through_)).empty()) {
      blank_through_ = kNotBlank;
      return false;
    }
    blank_through_ = text.size();
    return true;
  }

  void clear_pending() {
    slice_start_ = kNoSlice;
    pending_.clear();
    blank_through_ = 0;
  }

  // Appends the input from the position up to `end` to the pending statement and moves there,
  // advancing the line over the line feeds passed.
  void copy_to(size_t end) {
    const std::string_view bytes = input_.substr(pos_, end - pos_);
    if (pending_empty()) {
      start_line_ = line();
      slice_start_ = pos_;
      slice_end_ = end;
    } else if (slice_start_ != kNoSlice && slice_end_ == pos_) {
      slice_end_ = end;
    } else {
      if (slice_start_ != kNoSlice) {
        pending_.assign(pending());
        slice_start_ = kNoSlice;
      }
      pending_ += bytes;
    }
    pos_ = end;
  }

  // Bytes that open no token, up to `end`: a stop byte, or a run of bytes that need no
  // attention, whose blanks in front of a statement are dropped.
  Result<void> other(size_t end) {
    switch (input_[pos_]) {
      case ';':
        if (nesting_.at_top()) {
          ++pos_;
          return end_statement();
        }
        break;
      case '(':
        nesting_.open_paren();
        break;
      case ')':
        nesting_.close_paren();
        break;
      case '\\':
        if (at_line_start(pos_) && pending_blank()) return meta_command();
        break;
      default:
        if (pending_empty()) {
          while (pos_ < end && is_leading_blank(input_[pos_])) ++pos_;
        }
        break;
    }
    if (end > pos_) copy_to(end);
    return {};
  }

  // Copies a quoted part, or fails with what it is and the line it opened on when the input
  // ends inside it.
  Result<void> copy_quoted(const Token& token) {
    if (!token.closed) {
      std::string what = token.kind == TokenKind::kQuotedName ? "unterminated quoted identifier"
                         : token.kind == TokenKind::kString
                             ? "unterminated string literal"
                             : fmt::format("unterminated dollar-quoted string {}",
                                           excerpt(dollar_tag_at(input_, token.open)));
      return unfinished(Error(fmt::format("{}: {}", at(line()), what)));
    }
    if (standard_strings_off_line_ != 0 && token.kind == TokenKind::kString)
      KT_TRY(check_without_escapes(token));
    copy_to(token.end);
    return {};
  }

  // While standard_conforming_strings is off, a backslash in a literal other than E'…' is an
  // escape, which the statements' readers do not take it for: a literal that holds none means
  // the same either way, one that holds one is refused (PostgreSQL itself refuses U&'…' then).
  Result<void> check_without_escapes(const Token& token) {
    if (token.escapes) return {};
    const bool unicode = token.open - token.start == 2;
    if (!unicode && input_.substr(token.open, token.end - token.open).find('\\') == std::string_view::npos)
      return {};
    return failf(
        "{}: {} while the dump turns standard_conforming_strings off (line {}), so that a backslash in its "
        "string literals is an escape, which this reader does not take it for; take the dump again with it "
        "on: PGOPTIONS='-c standard_conforming_strings=on' {} …",
        at(line()),
        unicode ? "a U&'…' literal, which PostgreSQL refuses," : "a string literal holds a backslash",
        standard_strings_off_line_, format_ ? marks_of(*format_).tool : std::string_view("pg_dump"));
  }

  // Moves past the line feed at `nl` (or to the end of the input when there is none).
  void skip_line_end(size_t nl) {
    pos_ = nl < input_.size() ? nl + 1 : input_.size();
  }

  // A "--" comment, up to and including its line feed. A comment line of its own may be the
  // header or the closing line of a dump.
  Result<void> line_comment(size_t end) {
    if (at_line_start(pos_)) KT_TRY(dump_mark(trim_line_end(input_.substr(pos_, end - pos_))));
    skip_line_end(end);
    return {};
  }

  // Notes the header and closing lines of pg_dump and pg_dumpall. A header opens the input
  // only before its first statement: one anywhere else begins a second dump.
  Result<void> dump_mark(std::string_view line) {
    for (const FormatMarks& marks : kFormats) {
      if (line == marks.header) {
        if (!format_ && statements_seen_ == 0 && pending_blank()) {
          format_ = marks.format;
          return {};
        }
        return failf(
            "{}: another dump begins here (\"{}\"): the input holds more than one dump, whose "
            "schemas would be merged; read each dump on its own",
            at(this->line()), marks.header);
      }
      if (line == marks.trailer && format_ == marks.format && trailer_line_ == 0) trailer_line_ = this->line();
    }
    return {};
  }

  Result<void> block_comment(const Token& token) {
    if (!token.closed) return unfinished(Error(fmt::format("{}: unterminated /* block comment", at(line()))));
    pos_ = token.end;
    return {};
  }

  // A psql meta-command line between statements: \restrict and \unrestrict are skipped, and so
  // is the \connect of pg_dump --create to the database the dump creates (with the \encoding line
  // it writes before one that names the database by a connection string); any other is refused,
  // since no dump of one database holds it and psql would act on it.
  Result<void> meta_command() {
    const size_t end = std::min(input_.find('\n', pos_), input_.size());
    const std::string_view line = trim_line_end(input_.substr(pos_, end - pos_));
    if (!is_dump_meta_command(line) && !(database_ && connects_to_database(line, end))) {
      if (database_ && connect_target(line)) {
        return failf(
            "{}: `{}` connects to a second database, beside {} that the dump creates: the input holds more "
            "than one database, as the output of pg_dumpall does; read a pg_dump of one database",
            at(this->line()), excerpt(line), excerpt(quote_ident(*database_)));
      }
      return failf(
          "{}: the psql meta-command `{}` is not part of a pg_dump file (its only ones are "
          "\\restrict and \\unrestrict): this input is something else, such as the output of pg_dumpall or a "
          "psql script",
          at(this->line()), redact_password(line));
    }
    skip_line_end(end);
    return {};
  }

  // True for a \connect to the database the dump creates, and for the \encoding SQL_ASCII line
  // pg_dump writes right before a \connect (`end` is where the line ends), which is judged on its
  // own line.
  bool connects_to_database(std::string_view line, size_t end) const {
    if (line == "\\encoding SQL_ASCII") {
      const size_t next = std::min(end + 1, input_.size());
      const size_t next_end = std::min(input_.find('\n', next), input_.size());
      return connect_target(trim_line_end(input_.substr(next, next_end - next))).has_value();
    }
    return connect_target(line) == database_;
  }

  // At a ";" (already consumed): files the pending statement, or drops it.
  Result<void> end_statement() {
    nesting_.reset();
    const std::string_view text = trim_end_unicode(trim_start_unicode(pending()));
    if (text.empty()) {
      clear_pending();
      return {};
    }
    ++statements_seen_;
    if (trailer_line_ != 0) return after_trailer(text);
    if (is_copy_from_stdin(text)) {
      clear_pending();
      skip_copy_data();
    } else if (is_session_statement(text) && !(keep_session_state_ && sets_kept_session_state(text))) {
      note_standard_strings(text);
      clear_pending();
    } else if (slice_start_ != kNoSlice) {
      if (std::optional<std::string> database = created_database(text)) database_ = std::move(database);
      statements_.push_back({std::string(text), start_line_});
      clear_pending();
    } else {
      if (std::optional<std::string> database = created_database(text)) database_ = std::move(database);
      // The trimmed text in place, which then becomes the statement's own.
      const size_t lead = static_cast<size_t>(text.data() - pending_.data());
      pending_.resize(lead + text.size());
      pending_.erase(0, lead);
      statements_.push_back({std::move(pending_), start_line_});
      pending_ = std::string();
      blank_through_ = 0;
    }
    return {};
  }

  // Notes a session statement that turns standard_conforming_strings off, or on again.
  void note_standard_strings(std::string_view text) {
    if (const std::optional<bool> on = standard_strings_setting(text))
      standard_strings_off_line_ = *on ? 0 : start_line_;
  }

  // A statement after the dump's closing line. Projects that commit their schema as a dump
  // append to it what their migration tool needs (the search path, and the rows of its table of
  // applied migrations): session statements are dropped, rows are data as in a full dump; any
  // other statement is more than the dump.
  Result<void> after_trailer(std::string_view text) {
    if (is_copy_from_stdin(text)) {
      clear_pending();
      skip_copy_data();
      return {};
    }
    if (is_session_statement(text)) {
      note_standard_strings(text);
      clear_pending();
      return {};
    }
    if (is_insert(text)) {
      statements_.push_back({std::string(text), start_line_});
      clear_pending();
      return {};
    }
    return failf(
        "{}: a statement after the closing line of the dump (line {}): the input holds more than the "
        "dump",
        at(start_line_), trailer_line_);
  }

  // Skips the data lines of a COPY … FROM stdin, from right after its ";" through the line
  // "\." (or to the end of the input when that line is missing).
  void skip_copy_data() {
    const size_t n = input_.size();
    while (pos_ < n) {
      const size_t nl = input_.find('\n', pos_);
      const size_t end = nl == std::string_view::npos ? n : nl;
      std::string_view content = input_.substr(pos_, end - pos_);
      while (!content.empty() && content.back() == '\r') content.remove_suffix(1);
      skip_line_end(end);
      if (content == "\\.") return;
    }
  }

  Result<SplitDump> finish() {
    const std::string_view rest = trim_end_unicode(trim_start_unicode(pending()));
    if (!rest.empty()) {
      return unfinished(Error(fmt::format("{}: unterminated statement at end of input: {}", at(start_line_),
                                          redact_password(rest))));
    }
    if (format_ && trailer_line_ == 0) return unfinished(std::nullopt);
    if (statements_seen_ == 0) {
      if (trim_end_unicode(input_).empty())
        return failf("{}: the input is empty, with no SQL statement", at(1));
      return failf("{}: the input holds no SQL statement, only comments and blank lines",
                   at(last_line().first));
    }
    return SplitDump{format_, std::move(statements_)};
  }

  // The number and the text of the last line that is not blank (line 1 and an empty text for
  // an input without one).
  std::pair<size_t, std::string_view> last_line() const {
    const std::string_view text = trim_end_unicode(input_);
    if (text.empty()) return {1, {}};
    const size_t nl = text.rfind('\n');
    const size_t start = nl == std::string_view::npos ? 0 : nl + 1;
    const size_t number = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + start, '\n'));
    return {number, text.substr(start)};
  }

  // True when the input ends with the closing line of its format, followed only by blank
  // lines, "--" lines and \unrestrict.
  bool ends_with_trailer() const {
    std::string_view text = input_;
    while (!text.empty()) {
      text = trim_end_unicode(text);
      const size_t nl = text.rfind('\n');
      const std::string_view line = trim_line_end(text.substr(nl == std::string_view::npos ? 0 : nl + 1));
      if (line == marks_of(*format_).trailer) return true;
      if (line != "--" && !is_dump_meta_command(line)) return false;
      text = text.substr(0, nl == std::string_view::npos ? 0 : nl);
    }
    return false;
  }

  // The last line (number `number`) as a message quotes it. A line after the first of a
  // statement left unterminated is not quoted when the statement holds a secret: a password or a
  // setting's value may stand on that line without the words that tell it for one.
  std::string quoted_last_line(size_t number, std::string_view line) const {
    const std::string_view open = trim_end_unicode(trim_start_unicode(pending()));
    if (!open.empty() && number > start_line_ && redact_password(open) != statement_preview(open))
      return "<redacted>";
    return redact_password(line);
  }

  // The error of an input that ends too early, or inside a construct (`error`, when given). A
  // dump that opened with a header line but lacks its closing line has been cut short: that is
  // said first, with the last line read, and the construct left open follows as the cause.
  std::unexpected<Error> unfinished(std::optional<Error> error) const {
    if (error && (!format_ || trailer_line_ != 0 || ends_with_trailer())) return std::unexpected(std::move(*error));
    const FormatMarks& marks = marks_of(*format_);
    const auto [number, line] = last_line();
    std::string message = fmt::format(
        "{}: the input ends without the closing line \"{}\" of {}: the dump is cut short after this "
        "line: {}",
        at(number), marks.trailer, marks.tool, quoted_last_line(number, line));
    if (!error) return fail(std::move(message));
    return fail_with(std::move(message), std::move(*error));
  }

  std::string_view input_;
  bool keep_session_state_ = false;
  std::string_view source_;
  size_t pos_ = 0;
  // The line of counted_to_: 1 and the line feeds before it.
  size_t counted_to_ = 0;
  size_t counted_line_ = 1;
  size_t start_line_ = 1;
  static constexpr size_t kNoSlice = std::string_view::npos;
  size_t slice_start_ = kNoSlice;  // the pending statement is input_[slice_start_, slice_end_)
  size_t slice_end_ = 0;
  std::string pending_;
  // The length of the front of the pending statement known to be white space, or kNotBlank
  // once it holds something else.
  static constexpr size_t kNotBlank = std::string_view::npos;
  size_t blank_through_ = 0;
  std::vector<DumpStatement> statements_;
  StatementNesting nesting_;
  size_t statements_seen_ = 0;  // kept or dropped
  std::optional<DumpFormat> format_;
  size_t trailer_line_ = 0;  // the closing line of the format, once read
  // The line of the session statement that turned standard_conforming_strings off; 0 while on.
  size_t standard_strings_off_line_ = 0;
  // The database a CREATE DATABASE statement makes (pg_dump --create), to which the dump connects.
  std::optional<std::string> database_;
};

// Asks for huge pages behind a large buffer about to be filled: a dump of many megabytes
// then costs a few hundred page faults instead of tens of thousands.
void advise_huge_pages(char* data, size_t size) {
  constexpr uintptr_t kHuge = 2 << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// The whole of `fd`, with room for `size_hint` bytes made up front; then checked to be UTF-8.
// An archive or a compressed file is refused from its first bytes, with what to do instead
// (`file` and `option` name the input in that advice; `source` names it in a message about a
// line).
Result<std::string> read_all(int fd, size_t size_hint, std::string_view file, std::string_view option,
                             std::string_view source) {
  std::string text;
  bool head_checked = false;
  size_t capacity = std::max<size_t>(size_hint + 1, 1 << 16);
  int error = 0;
  while (true) {
    // Reads straight into the text, with no zero fill of the room it grows by.
    bool more = true;
    const size_t kept = text.size();
    text.resize_and_overwrite(capacity, [&](char* data, size_t room) {
      size_t used = kept;
      advise_huge_pages(data + used, room - used);
      while (used < room) {
        const ssize_t got = ::read(fd, data + used, room - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          error = got < 0 ? errno : 0;
          more = false;
          break;
        }
        used += static_cast<size_t>(got);
      }
      return used;
    });
    if (error != 0) return fail(std::system_category().message(error));
    if (!head_checked && (!more || text.size() >= kArchiveHeadBytes)) {
      head_checked = true;
      if (auto advice = archive_advice(std::string_view(text).substr(0, kArchiveHeadBytes), file, option)) {
        return fail(std::move(*advice));
      }
    }
    if (!more) break;
    capacity *= 2;
  }
  if (const size_t bad = first_invalid_utf8(text); bad != std::string_view::npos) {
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + bad, '\n'));
    return failf(
        "{}: invalid UTF-8 at byte offset {} (byte 0x{:02X}): a dump must be UTF-8 text; pg_dump "
        "writes the database's encoding unless told --encoding=UTF8",
        dump_line(source, line), bad, static_cast<unsigned char>(text[bad]));
  }
  return text;
}

Result<std::string> read_file(const std::filesystem::path& path, std::string_view option) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::system_category().message(errno));
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    const bool has_toc = ::faccessat(fd, "toc.dat", F_OK, 0) == 0;
    ::close(fd);
    return fail(directory_advice(has_toc, path_display(path), option));
  }
  const size_t size = known && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
  Result<std::string> text = read_all(fd, size, path_display(path), option, dump_source_name(path));
  ::close(fd);
  return text;
}

// The input as the reader cuts it: without a byte-order mark, and with CR LF read as LF when
// its first line ends so (a dump whose line ends were all converted; a CR inside a literal of
// such a dump became CR CR LF and comes back as CR LF).
std::string_view normalised_input(std::string_view input, std::string& storage) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (input.starts_with(kByteOrderMark)) input.remove_prefix(kByteOrderMark.size());
  const size_t first_nl = input.find('\n');
  if (first_nl == std::string_view::npos || first_nl == 0 || input[first_nl - 1] != '\r') return input;
  storage.reserve(input.size());
  size_t from = 0;
  for (size_t nl = first_nl; nl != std::string_view::npos; nl = input.find('\n', nl + 1)) {
    const size_t cut = input[nl - 1] == '\r' && nl - 1 >= from ? nl - 1 : nl;
    storage.append(input.substr(from, cut - from));
    from = nl;
  }
  storage.append(input.substr(from));
  return storage;
}

}  // namespace

Result<std::string> read_dump_source(const std::filesystem::path& path, std::string_view option) {
  if (path.native() == "-") {
    return context(read_all(STDIN_FILENO, 0, "FILE", option, dump_source_name(path)),
                   "reading the dump from standard input");
  }
  return context(read_file(path, option), fmt::format("reading the dump file: {}", path_display(path)));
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

std::string dump_source_name(const std::filesystem::path& path) {
  return path.native() == "-" ? std::string("standard input") : path_display(path);
}

std::string dump_line(std::string_view source, size_t line) {
  return fmt::format("{} line {}", source, line);
}

Result<SplitDump> split_dump(std::string_view input, bool keep_session_state, std::string_view source) {
  std::string storage;
  return DumpReader(normalised_input(input, storage), keep_session_state, source).run();
}

Result<std::vector<DumpStatement>> split_dump_statements(std::string_view input, bool keep_session_state,
                                                         std::string_view source) {
  SplitDump dump = KT_TRY(split_dump(input, keep_session_state, source));
  return std::move(dump.statements);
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

namespace {

// Where the value of the setting that a statement altering a role or a database sets begins
// ("ALTER ROLE r [IN DATABASE d] SET name TO value", "ALTER DATABASE d SET name = value"): past
// the setting's name and the TO or "=" after it. None for any other statement, and for one
// whose setting names nothing more than its name.
std::optional<size_t> setting_value_at(std::string_view statement) {
  if (!starts_with_words(statement, "ALTER ROLE") && !starts_with_words(statement, "ALTER USER") &&
      !starts_with_words(statement, "ALTER DATABASE"))
    return std::nullopt;
  const std::string_view after_name = read_ident(skip_two_words(statement)).rest;
  const std::optional<size_t> set = find_keyword(scan_statement(after_name), "SET");
  if (!set) return std::nullopt;
  // The name: identifiers joined by dots (a custom setting's "app.key").
  std::string_view rest = trim_start_unicode(after_name.substr(*set + 3));
  for (IdentRead part = read_ident(rest); !part.ident.empty(); part = read_ident(rest.substr(1))) {
    rest = part.rest;
    if (!rest.starts_with('.')) break;
  }
  rest = trim_start_unicode(rest);
  if (std::optional<std::string_view> value = after_words(rest, "TO"))
    rest = *value;
  else if (rest.starts_with('='))
    rest = trim_start_unicode(rest.substr(1));
  if (trim_unicode(rest).empty()) return std::nullopt;
  return statement.size() - rest.size();
}

}  // namespace

std::string redact_password(std::string_view statement) {
  const StatementScan scan = scan_statement(statement);
  if (std::optional<size_t> password = find_keyword(scan, "PASSWORD")) {
    return statement_preview(fmt::format("{}PASSWORD <redacted>", statement.substr(0, *password)));
  }
  if (std::optional<size_t> value = setting_value_at(statement))
    return statement_preview(fmt::format("{}<redacted>", statement.substr(0, *value)));
  return statement_preview(statement);
}

}  // namespace kt
