#include "foundation/wildcard.h"

#include <cstring>

#include "foundation/code_page.h"

namespace tracery {

namespace {

bool is_lead(const CharClassEntry* table, char c) {
  return (table[static_cast<unsigned char>(c)].char_class & kCharLeadByte) != 0;
}

// A set element at p ('[' ... ']') against the byte at t. False when the set has no closing
// bracket within the pattern.
bool match_set(const char*& p, const char* end, const char*& t) {
  const char* q = p + 1;
  bool negate = q < end && *q == '~';
  if (negate) ++q;
  const char* members = q;
  const char* close = q < end && *q == ']' ? q + 1 : q;  // a ']' first is a member
  while (close < end && *close != ']') ++close;
  if (close >= end) return false;
  signed char c = static_cast<signed char>(*t);
  bool found = false;
  for (const char* m = members; m < close && !found;) {
    if (m + 2 < close && m[1] == '-') {
      found = static_cast<signed char>(m[0]) <= c && c <= static_cast<signed char>(m[2]);
      m += 3;
    } else {
      found = static_cast<signed char>(*m) == c;
      ++m;
    }
  }
  if (found == negate) return false;
  p = close + 1;
  ++t;
  return true;
}

// Literal character (one byte, or both bytes of a two-byte character) at p against t.
bool match_literal(const CharClassEntry* table, const char*& p, const char* end, const char*& t) {
  if (*p != *t) return false;
  if (is_lead(table, *p) && p + 1 < end) {
    if (p[1] != t[1]) return false;  // t[1] exists: t[0] matched a non-zero byte
    ++p;
    ++t;
  }
  ++p;
  ++t;
  return true;
}

// One pattern element other than '*' against the text at t, which is not at its end.
bool match_element(const CharClassEntry* table, const char*& p, const char* end, const char*& t) {
  unsigned char c = static_cast<unsigned char>(*t);
  uint16_t cls = table[c].char_class;
  switch (*p) {
    case ' ':
      if (*t != ' ') return false;
      if (p + 1 < end && p[1] == ' ') {
        ++t;  // pattern and text advance together through a run of spaces
      } else {
        while (*t == ' ') ++t;  // the last space of the run takes the rest of the text's run
      }
      ++p;
      return true;
    case '#':
      if (!(cls & kCharDigit)) return false;
      ++p;
      ++t;
      return true;
    case '@':
      if (!(cls & kCharLetterBits)) return false;
      ++p;
      ++t;
      return true;
    case '.':
      if (cls & kCharAlnumBits) return false;
      ++p;
      t += (cls & kCharLeadByte) && t[1] ? 2 : 1;
      return true;
    case '?':
      ++p;
      ++t;
      return true;
    case '[':
      return match_set(p, end, t);
    case '`':
      if (p + 1 < end) {
        ++p;
        const char* q = p;
        if (!match_literal(table, q, end, t)) {
          --p;
          return false;
        }
        p = q;
        return true;
      }
      return match_literal(table, p, end, t);  // a backquote at the very end is itself
    default:
      return match_literal(table, p, end, t);
  }
}

// The pattern [begin, end) against the whole text. A '*' tries the rest of the pattern at every
// later position; since every other element takes a fixed amount of text from where it starts,
// only the most recent '*' needs to be resumed after a mismatch.
bool match_range(const char* text, const char* begin, const char* end) {
  const CharClassEntry* table = current_char_table();
  const char* p = begin;
  const char* t = text;
  const char* star_p = nullptr;
  const char* star_t = nullptr;
  while (*t) {
    if (p < end && *p == '*') {
      while (p < end && *p == '*') ++p;
      if (p == end) return true;  // a final '*' takes the rest of the text
      star_p = p;
      star_t = t;
      continue;
    }
    const char* saved_p = p;
    const char* saved_t = t;
    if (p < end && match_element(table, p, end, t)) continue;
    p = saved_p;
    t = saved_t;
    if (!star_p) return false;
    t = ++star_t;
    p = star_p;
  }
  while (p < end && *p == '*') ++p;
  return p == end;
}

bool match_with_negation(const char* text, const char* begin, const char* end) {
  if (begin < end && *begin == '~') return !match_range(text, begin + 1, end);
  return match_range(text, begin, end);
}

}  // namespace

int match_wildcard(const char* text, const char* pattern) {
  if (!text || !pattern) return 0;
  return match_with_negation(text, pattern, pattern + std::strlen(pattern)) ? 1 : 0;
}

int match_wildcard_list(const char* text, const char* pattern_list) {
  if (!text || !pattern_list) return 0;
  const char* start = pattern_list;
  for (const char* p = pattern_list;; ++p) {
    if (*p == ',' || !*p) {
      size_t backquotes = 0;
      for (const char* q = p; q > start && q[-1] == '`'; --q) ++backquotes;
      if (*p && backquotes % 2 == 1) continue;  // an escaped comma belongs to the pattern
      if (match_with_negation(text, start, p)) return 1;
      if (!*p) return 0;
      start = p + 1;
    }
  }
}

}  // namespace tracery
