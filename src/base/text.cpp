/*
 * Checks, repairs, encodes, trims and cuts text, with UTF-8 as the encoding it knows. One function
 * judges what is well-formed: validation, lossy replacement and Unicode trimming step through the
 * text by its answers, and a sequence is decoded only after it was accepted. Excerpts, ASCII
 * trimming, splitting and joining look at plain bytes without that check. Nothing is kept between
 * calls, and the trimming functions return views into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace kt {

namespace {

// The UTF-8 sequence starting at text[i]: `length` is its length when it is well-formed, else
// 0; `subpart` is the number of bytes that belong to it either way: the whole sequence, or the
// longest prefix that could still have begun a well-formed one (at least one byte). Each
// ill-formed subpart is what one U+FFFD replaces.
struct Utf8Sequence {
  size_t length;
  size_t subpart;
};

Utf8Sequence utf8_sequence(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {1, 1};
  size_t len;
  // Bounds for the second byte only; later bytes take the full 0x80 to 0xBF. The narrowed cases
  // below refuse overlong forms (E0 80, F0 80), surrogates (ED A0) and code points above U+10FFFF
  // (F4 90).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0 or C1 (which could only begin overlong forms), or F5 and
    // above. The subpart is still 1, so that a caller stepping by it moves on.
    return {0, 1};
  }
  size_t k = 1;
  while (k < len && i + k < text.size()) {
    unsigned char b = byte(i + k);
    bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++k;
  }
  // k is the number of bytes that fitted. E2 82 at the end of the text stops with k = 2 and len =
  // 3 and gives {0, 2}; E2 82 AC gives {3, 3}.
  return {k == len ? len : 0, k};
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is ill-formed.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  return utf8_sequence(text, i).length;
}

// Decodes the code point of a well-formed sequence of `len` bytes at text[i].
uint32_t decode(std::string_view text, size_t i, size_t len) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k])); };
  // `len` must come from a successful check: a 0 would land in the four-byte case and read bytes
  // that may not be there.
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Takes code points, not bytes: 0x85 and 0xA0 are stored as C2 85 and C2 A0, so the sequence has
// to be decoded first.
bool is_unicode_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

size_t first_invalid_utf8(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      // Copied rather than read through a cast pointer, since text.data() + i need not be aligned
      // for a 64-bit load.
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // A set high bit marks a byte outside ASCII somewhere in these eight. i stays at the start
      // of the word, and the code below steps over the ASCII bytes before it one by one.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The block loop can end exactly at n, where text[i] would lie outside the view.
    if (i == n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_length(text, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) {
  return first_invalid_utf8(text) == std::string_view::npos;
}

// Each byte after the first carries six bits of cp, highest first. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Sequence sequence = utf8_sequence(text, i);
    if (sequence.length == 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, sequence.length));
    }
    // The subpart is at least 1 even for an ill-formed sequence, so the loop always ends; for a
    // well-formed one it equals the length just copied.
    i += sequence.subpart;
  }
  return out;
}

std::string os_error_message(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::string os_error_message(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string excerpt(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The comparison sees the count before this character, so the cut falls in front of the first
    // one too many: "abc" with a limit of 2 stops at i = 2 and gives "ab" and the ellipsis, while
    // "ab" is returned whole.
    if (chars++ == max_chars) return std::string(text.substr(0, i)) + "\u2026";
  }
  return std::string(text);
}

std::string path_display(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string_view trim_unicode(std::string_view text) {
  auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  // Leading white space.
  size_t start = 0;
  while (start < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[start]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      ++start;
      continue;
    }
    size_t len = utf8_sequence_length(text, start);
    if (len == 0 || !is_unicode_white_space(decode(text, start, len))) break;
    start += len;
  }
  // Trailing white space, walking back from the end over whole characters; a byte that ends no
  // well-formed character stops the walk.
  size_t end = text.size();
  while (end > start) {
    const unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!ascii_space(c)) break;
      --end;
      continue;
    }
    // Steps back over continuation bytes to a possible lead byte, at most four bytes in all and
    // never before `start`. For E3 80 80 (U+3000) it goes back two bytes, to E3.
    size_t first = end - 1;
    while (first > start && end - first < 4 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80)
      --first;
    size_t len = utf8_sequence_length(text, first);
    // The sequence must reach exactly to `end`. In C2 A0 80 the one found at C2 is 2 bytes long
    // but 3 were walked, so trimming stops; an ill-formed one, with length 0, never matches
    // either.
    if (len != end - first || !is_unicode_white_space(decode(text, first, len))) break;
    end = first;
  }
  return text.substr(start, end - start);
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(ws);
  // Empty or all white space. Past this point some other character exists, so the search from the
  // end cannot fail.
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(ws);
  return text.substr(start, end - start + 1);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      // What follows the last separator, possibly nothing: "a," gives "a" and "", and an empty
      // text gives one empty piece. `start` may equal the size here, which substr allows.
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

}  // namespace kt
