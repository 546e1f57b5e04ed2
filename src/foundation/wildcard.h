#pragma once
// The wildcard pattern language used for names in selections, tables and filters.
//   ~ (first character)  negates the rest of the pattern
//   space   one or more spaces          #   one digit
//   @       one letter                  .   one character that is neither letter nor digit
//   ?       any one byte                *   any sequence, also empty
//   [set]   one character of the set, [~set] one not in it; a-z ranges; ] first is a member
//   `c      c literally
// Any other character matches itself, case-sensitively; a two-byte character matches as a pair.
// Letters and digits are those of the current code page's character table.

namespace tracery {

// 1 when the text matches the pattern, 0 when not (also for a null text or pattern).
int match_wildcard(const char* text, const char* pattern);

// Tries each pattern of a comma-separated list in order (a comma after an odd number of
// backquotes belongs to its pattern); 1 at the first that matches, 0 when none does. The list
// is not modified.
int match_wildcard_list(const char* text, const char* pattern_list);

}  // namespace tracery
