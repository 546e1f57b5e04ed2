#pragma once
// Code-page text services. Texts of a drawing are stored in the drawing's code page and shown in
// the code page of the running system. This unit keeps the drawing's code page, converts texts
// between the numbered code pages through 16-bit characters, writes and reads code-page-tagged
// text fields of the drawing file, checks the characters of table-entry names, upper-cases
// texts, and turns characters that cannot be shown into escapes. The conversions themselves are
// those of platform/code_page_library.h.
//
// Code pages are numbered 1..32; 22, 24, 25, 26 and 31 have two-byte characters. The digits
// '0'..'5' of the 8-character escape name code pages 1, 22, 24, 25, 26 and 31.
//
// A text field of size 8n + 1 holds n stored characters, each of which may grow to an escape of
// up to 8 characters when shown here; in a file it takes n + 1 bytes (a code-page byte first).
#include <cstddef>
#include <cstdint>

#include "foundation/base_services.h"

namespace tracery {

struct CodePageHandle;

// The drawing's code page, 1..32; 0 before code_page_init and after code_page_shutdown.
extern int g_drawing_code_page;
// The code page of texts in the older field form being read (read_text_field_old); 0: the
// drawing's code page.
extern int g_stream_code_page;

constexpr int kMaxCodePage = 32;
// Used when the running system's character set is none of the numbered code pages.
constexpr int kDefaultCodePage = 30;
// The fixed code page of local_char_of and escapes_to_output_code_page.
constexpr int kOutputCodePage = 30;
// Message-table variant under which table names may not hold two-byte characters.
constexpr int kNoTwoByteNamesVariant = 13807;

// Character table of the current (drawing) code page: a class word per byte value and the byte
// of the other case.
constexpr uint16_t kCharUpper = 0x1;
constexpr uint16_t kCharLower = 0x2;
constexpr uint16_t kCharDigit = 0x4;
constexpr uint16_t kCharLeadByte = 0x8;    // first byte of a two-byte character
constexpr uint16_t kCharKeepsCase = 0x10;  // an upper-case letter that downcasing leaves alone
constexpr uint16_t kCharCaseless = 0x20;   // a letter without case (Hebrew, Arabic, ...)
constexpr uint16_t kCharLetterBits = kCharUpper | kCharLower | kCharCaseless;
constexpr uint16_t kCharAlnumBits = kCharLetterBits | kCharDigit;
struct CharClassEntry {
  uint16_t char_class;
  unsigned char other_case;
};
// The 256 entries for the drawing's code page (plain ASCII classes while it is 0). Valid until
// the code page changes.
const CharClassEntry* current_char_table();

void code_page_init();
void code_page_shutdown();

// source -> 16-bit -> target (code page 0 counts as 1). The same page and a valid text give the
// input itself; otherwise the result lies in a conversion buffer that stays valid until four
// more conversions have run. *text_out is never null for a non-null text.
void convert_code_page(int target, size_t* length_out, const char** text_out, int source,
                       size_t length, const char* text);
// The same page: *text_out null and the length as given; otherwise a new copy (mem_free).
void convert_code_page_alloc(int target, size_t* length_out, char** text_out, int source,
                             size_t length, const char* text);
// Converts in place within capacity bytes (terminator included); the new length. A result that
// does not fit is an assertion and is cut at a character boundary.
size_t convert_text_in_place(int target, size_t capacity, char* text, int source);
// Converts a field's text (a buffer of field_size bytes) in place to the drawing code page.
// 0 when the result does not fit (the text is then left as it was).
int convert_field_to_local(int source, size_t field_size, char* text);
// 1 when the text can be stored in a field of that size in the drawing code page or another.
int fits_text_field(size_t field_size, const char* text);
// The code page a field is written in, the converted text (a conversion buffer), its length and
// the padding up to n. 0 (after an assertion) when no code page fits it.
int choose_field_code_page(int* code_page_out, size_t* length_out, const char** converted_out,
                           size_t* padding_out, size_t field_size, const char* text);
// Copies at most field_size - 1 bytes and drops trailing characters until the text fits.
char* shorten_to_field(char* buffer, const char* text, size_t field_size);

// Field I/O; the _plain forms bypass the running check value. Results: n + 1, or 0 on failure.
size_t write_text_field(Stream* stream, const char* text, size_t field_size);
size_t write_text_field_plain(Stream* stream, const char* text, size_t field_size);
size_t read_text_field(Stream* stream, char* buffer, size_t field_size);
size_t read_text_field_plain(Stream* stream, char* buffer, size_t field_size);
size_t read_text_field_old(Stream* stream, char* buffer, size_t field_size);
size_t read_text_field_old_plain(Stream* stream, char* buffer, size_t field_size);
// A 16-bit length (low byte first) and the text in the drawing code page: 2 + length, 0 on
// failure.
size_t write_counted_text(Stream* stream, const char* text);
size_t write_counted_text_plain(Stream* stream, const char* text);
// Reads a counted text of the source code page into a new text (mem_free) in the drawing code
// page; 2 + length, or 0 on failure (*text_out null).
size_t read_counted_text(int source, Stream* stream, char** text_out);
size_t read_counted_text_plain(int source, Stream* stream, char** text_out);
// count zero bytes in pieces of at most 64; 1, or 0 on failure.
int write_zero_bytes(Stream* stream, size_t count);
int write_zero_bytes_plain(Stream* stream, size_t count);

// 1 when the text is a valid table-entry name: letters, digits, '$', '-', '_' ('|' too with
// allow_bar, but not first or last), two-byte characters and escapes of such characters; and it
// fits a name field of 249 bytes: at most 248 characters in the drawing code page (or in the
// first other code page that holds it in as few).
int check_name_characters(const char* text, int allow_bar);
// Null frees the owned text; otherwise the owned buffer is made at least 8 x characters + 1 bytes
// and the text copied into it. Returns the copy.
char* store_text_copy(const char* text, char*& owned);
// Upper-cases in place under the drawing code page, through 16-bit characters.
void upcase_text(char* text);
// A text valid in the drawing code page is copied as it is (0). Otherwise each character is
// written as it shows in code page 1: one that needs two bytes there as '$', an escape as '$'
// ('$$' for a two-byte one), one that cannot be shown as '?' (1). out holds strlen(text) + 1.
int escape_for_local(char* out, const char* text);
// Copies the text into the field (0), or its escape_for_local form when it has more than
// (field_size - 1) / 8 + 1 bytes (1); never more than field_size - 1 bytes.
int copy_to_text_field(char* destination, const char* text, size_t field_size);
// Degree, plus-minus and diameter (also as \U+ escapes) become "%%d", "%%p" and "%%c"; other
// characters and escapes are copied. At most out_size - 1 bytes; 1 when any was replaced.
int text_to_escaped_form(char* buffer, size_t buffer_size, const char* text);
// escape_for_local that also upper-cases each character; 1 when anything changed.
int text_to_case_mapped_local(char* out, const char* text);
// The conversions of a code page 1..32, opened on first use; null (after an assertion) outside
// the range, or when the running system lacks the encoding.
CodePageHandle* code_page_handle(int number);
// 0..32 as they are, '0'..'5' through the digit table; 0 for anything else.
int code_page_from_digit(int character);
// The escape digit of a code page ('0'..'5'), or '?' for one without.
int code_page_marker(int number);
// 1 when the code page's handle is open or it has an escape digit.
int code_page_is_available(int number);
// 1 when the byte starts a two-byte character of the code page.
int is_lead_byte_in(int code_page, int byte);
// '0'..'9', 'A'..'F'; any other value is a fatal error (code 13).
int hex_digit(int value);
// The first character of the text as it shows in kOutputCodePage; one that needs two bytes there
// (or cannot be shown) becomes '?', also in the text.
int local_char_of(char* text);
// Replaces every \U+XXXX escape by its character in kOutputCodePage ('?' when it needs two bytes
// or the code page is not there), in place.
void escapes_to_output_code_page(char* text);

void reset_code_page_state();

}  // namespace tracery
