#pragma once
// The code-page library over glibc's iconv: handles by name, conversion between a code page and
// 16-bit characters, validation, character counts, the two escape forms, lead-byte tests and
// case mapping. The policy around it (which numbered code page a text is in, text fields of
// drawing files) is foundation/code_page.h.
//
// Escapes stand for characters a code page cannot hold:
//   \U+XXXX   a 16-bit character code (7 characters)
//   \M+nXXXX  the two-byte character XXXX of the code page with digit n (8 characters)
// with upper-case hexadecimal digits when written; either case is read.
#include <cstddef>
#include <cstdint>

namespace tracery {

struct CodePageHandle;

// The encoding names of the numbered code pages 1..kCodePageCount, as iconv knows them; null
// outside the range.
constexpr int kCodePageCount = 32;
const char* code_page_encoding_name(int number);
// The number of a code page from its name (the encoding name or a usual alias, any case), or -1.
int code_page_number_from_name(const char* name);
// The character set of the running system, from LC_ALL, LC_CTYPE or LANG ("" when none names
// one). Not freed.
const char* system_code_set_name();

// Opens the conversions of an encoding; null when iconv does not have it.
CodePageHandle* code_page_library_open(const char* encoding);
void code_page_library_close(CodePageHandle* handle);
// Releases what the library keeps for every handle (the case-mapping locale).
void code_page_library_release();
// Number of handles open now (tests and shut-down checks).
int code_page_library_open_count();

// 1 for a code page with two-byte characters.
int code_page_is_double_byte(const CodePageHandle* handle);
// 1 when the byte starts a two-byte character of the code page.
int code_page_lead_byte(const CodePageHandle* handle, int byte);
// The length of the character at text (1 or 2), 0 at the end, -1 for a byte that starts no
// character of the code page (also a lead byte without its second byte).
int code_page_char_length(const CodePageHandle* handle, const char* text, size_t length);
// The 16-bit code of one character (1 or 2 bytes at text), or -1 when it is not one.
int code_page_char_code(const CodePageHandle* handle, const char* text, size_t length);
// The bytes of a 16-bit character in the code page (1 or 2 written to out), 0 when the code
// page cannot hold it.
int code_page_encode_char(const CodePageHandle* handle, uint16_t code, char* out);

// Converts bytes of the code page to 16-bit characters. Escapes are not decoded here; a byte
// that starts no character becomes '?'. Returns the number of characters (at most capacity are
// stored; the count is that of the whole text).
size_t code_page_to_wide(const CodePageHandle* handle, const char* text, size_t length,
                         uint16_t* out, size_t capacity);
// Converts 16-bit characters to the code page; a character it cannot hold is written as a
// \U+XXXX escape. Returns the byte count of the whole result (at most capacity bytes stored,
// never a character cut in two; no terminator).
size_t code_page_from_wide(const CodePageHandle* handle, const uint16_t* wide, size_t count,
                           char* out, size_t capacity);
// 1 when every byte belongs to a character of the code page and the text holds no escape.
int code_page_validate(const CodePageHandle* handle, const char* text, size_t length);
// The number of characters: a two-byte character, an escape and an invalid byte count one each.
size_t code_page_count_chars(const CodePageHandle* handle, const char* text, size_t length);

// An escape at text: 7 for \U+XXXX (code set), 8 for \M+nXXXX (digit and code set), else 0.
struct EscapeCode {
  int digit;      // the code-page digit character of an 8-character escape, else 0
  uint16_t code;  // the character code
};
int parse_escape(const char* text, size_t length, EscapeCode* out);
// Writes an escape and its terminator into out (8 and 9 bytes); the length written.
int format_unicode_escape(uint16_t code, char* out);
int format_two_byte_escape(int digit, uint16_t code, char* out);

// Case mapping and classes of 16-bit characters (Unicode simple case mapping).
uint16_t wide_to_upper(uint16_t c);
uint16_t wide_to_lower(uint16_t c);
int wide_is_upper(uint16_t c);
int wide_is_lower(uint16_t c);
int wide_is_alpha(uint16_t c);
int wide_is_digit(uint16_t c);

}  // namespace tracery
