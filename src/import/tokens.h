// Tokens of the films file: names and titles with their blanks made into
// underscores, and the rule that gives two people (or two films) who share a
// name two tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the token form of the `length` bytes at `text` to `token`: white
// space at either end dropped, every run of it inside turned into one "_".
// White space here is every byte yund separates tokens at (tab, line feed,
// vertical tab, form feed, carriage return, space), and also the zero byte
// and 0x1A, which yund would take as the end of a name or of the file. Every
// other byte, UTF-8 included, stays as it is.
void append_token_text(std::string& token, const char* text, size_t length);

// How the films or people who would share a token are told apart.
enum class Suffix {
  KEY,      // by their key (IMDb's tconst or nconst): "Kevin_Bacon_(nm0000102)"
  ORDINAL,  // by a number, 2 for the second one met, 3 for the third...: "Kevin_Bacon_(2)"
};

// Tallies of assign_tokens.
struct TokenCounts {
  uint64_t films_told_apart;   // films whose token carries a suffix
  uint64_t people_told_apart;  // people whose token carries a suffix
};

// Gives every film of title_table and every person of person_table its token
// in text_bytes. A film's token is "[", the token form of its text, "]"; a
// person's is the token form of the name, with "_" put before a leading "["
// (which would open a film). Empty ones become the film's or person's key
// (IMDb's id). Among films or people whose tokens would be equal, the one
// with the most cast entries or credits keeps it (the first met when they
// tie); each other gets "_(SUFFIX)" added (inside the brackets for a film),
// added again should that still equal another token.
TokenCounts assign_tokens(Suffix suffix);
