// Statement grouping: the one blank-line layout of every object file and of the extension
// manifest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kt {

// Drops every blank line outside quoted text and puts exactly one blank line between two
// consecutive statements whose leading keywords (the statement key: up to three words of
// ASCII letters and "_" from the statement's first line, lower-cased; CREATE UNIQUE INDEX
// counts as CREATE INDEX, CREATE CONSTRAINT TRIGGER as CREATE TRIGGER and CREATE EXTENSION IF
// [NOT EXISTS] as CREATE EXTENSION) differ. Quoted identifiers, literals (E'…' with its
// backslash escapes too), dollar-quoted bodies and comments are kept byte for byte, blank lines
// and CR bytes included. Every line end outside them becomes "\n"; a text without a non-blank
// line gives the empty text. A statement ends at a line whose last code is a ";" outside
// parentheses and outside the BEGIN ATOMIC … END body of a routine.
std::string group_statements(std::string_view text);

// The leading keyword words of an already lower-cased line: words are separated by Unicode
// white space (leading white space is skipped); at most three are taken, stopping before the
// first word holding any character other than an ASCII letter or "_".
std::vector<std::string> collect_keyword_words(std::string_view lowered_line);

}  // namespace kt
