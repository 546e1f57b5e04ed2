#pragma once
// Profile files: plain text in sections of key = value lines.
//
//     ; a comment (also '#')
//     [section]
//     key = value
//
// Pairs before the first section head belong to the unnamed section (""). Section and key names
// compare without regard to case; blanks around names and values are
// dropped. Every line is read with a bound: a file longer than kProfileFileLimit bytes, a line
// longer than kProfileLineLimit bytes, a byte below 0x20 other than a tab (a carriage return
// before the line end is taken), or a line that is neither blank, a comment, a section head nor
// a key = value pair makes the file damaged. The readers skip damaged lines and take the rest;
// writers refuse a damaged file, so that nothing of it is lost. A rewrite goes through
// replace_file_safely (the file is either the old one or the new one, never less).
#include <cstddef>

namespace tracery {

constexpr size_t kProfileFileLimit = 65536;
constexpr size_t kProfileLineLimit = 1024;

constexpr int kProfileMissing = 0;
constexpr int kProfileReadable = 1;
constexpr int kProfileDamaged = 2;
constexpr int kProfileUnreadable = 3;  // it exists but cannot be read (or is no ordinary file)

struct ProfileCheck {
  int state = kProfileMissing;
  int line = 0;  // the first damaged line (1-based) of a damaged file, else 0
};
ProfileCheck check_profile_file(const char* path);

// The key's value as a whole number; the default when the key is missing, empty or no number.
int profile_get_int(const char* path, const char* section, const char* key, int default_value);
// Copies the key's value (the default text when it is missing; null stands for "") into the
// buffer, cut to size - 1 bytes; the length copied.
size_t profile_get_text(const char* path, const char* section, const char* key, const char* default_text,
                        char* buffer, size_t size);
// 1 with the key's value in the buffer (cut to size - 1 bytes) when the section has the key;
// 0 (buffer emptied) when it has not.
int profile_find_text(const char* path, const char* section, const char* key, char* buffer, size_t size);
// The section's pairs as "key=value" texts, each ended by a zero byte, the whole ended by a
// second zero byte; pairs that do not fit whole are left out. The bytes before the final zero
// (0 for a missing or empty section, or a buffer of fewer than 2 bytes).
size_t profile_get_section(const char* path, const char* section, char* buffer, size_t size);
// Sets the key's value in the file (made when missing, with the section added when it has none).
// 1 written; 0 when the file is damaged or unreadable, a name or value cannot be stored (empty
// names, line breaks, a line over the limit), or the write failed.
int profile_put_text(const char* path, const char* section, const char* key, const char* value);
// Makes a new profile file with the text, exclusively (never over an existing file, never
// through a symbolic link), mode 0600. 1 made; 0 when a file of that name exists or it fails
// (a file made in part is removed).
int profile_create(const char* path, const char* text);

}  // namespace tracery
