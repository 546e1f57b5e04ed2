/*
 * Converts text between numbered code pages and 16-bit codes through iconv, a character at a time.
 * Opening a handle tries every byte value once, and the table made from this tells one-byte
 * characters, lead bytes and meaningless bytes apart. code_page_char_length reads that table, and
 * the string conversions, validation and counting are built on it. A code that a page lacks is
 * written as an escape such as \U+20AC. The conversion descriptors change state in use even
 * through a const handle, so two threads must not share one.
 */
#include "platform/code_page_library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <string>
#include <wctype.h>

namespace tracery {

namespace {

// iconv names of the numbered code pages; the two-byte pages are 22, 24, 25, 26 and 31.
const char* const kEncodingNames[kCodePageCount + 1] = {
    nullptr,      "ASCII",      "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
    "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "CP437",
    "CP850",      "CP852",      "CP855",      "CP857",      "CP860",      "CP861",
    "CP863",      "CP864",      "CP865",      "CP869",      "CP932",      "MACINTOSH",
    "BIG5",       "CP949",      "JOHAB",      "CP866",      "CP1250",     "CP1251",
    "CP1252",     "CP936",      "CP1253"};

// Further names of the same pages, normalised (upper case, no '-', '_' or spaces).
struct Alias {
  const char* name;
  int number;
};
const Alias kAliases[] = {
    {"ANSIX3.41968", 1}, {"USASCII", 1},  {"LATIN1", 2},   {"LATIN2", 3},    {"LATIN3", 4},
    {"LATIN4", 5},       {"CYRILLIC", 6}, {"ARABIC", 7},   {"GREEK", 8},     {"HEBREW", 9},
    {"LATIN5", 10},      {"IBM437", 11},  {"IBM850", 12},  {"IBM852", 13},   {"IBM855", 14},
    {"IBM857", 15},      {"IBM860", 16},  {"IBM861", 17},  {"IBM863", 18},   {"IBM864", 19},
    {"IBM865", 20},      {"IBM869", 21},  {"SHIFTJIS", 22}, {"SJIS", 22},    {"MAC", 23},
    {"MACROMAN", 23},    {"BIG5", 24},    {"UHC", 25},     {"EUCKR", 25},    {"KSC5601", 25},
    {"IBM866", 27},      {"GBK", 31},     {"GB2312", 31},  {"EUCCN", 31}};

constexpr size_t kMaxNameLength = 40;

// Upper case without '-', '_' and spaces; false when the name is too long to be one of ours.
bool normalise_name(const char* name, char* out) {
  size_t n = 0;
  for (const char* p = name; *p; ++p) {
    if (*p == '-' || *p == '_' || *p == ' ') continue;
    // Counts kept characters, so separators do not use up the length. out has no NUL yet at this
    // point and must not be read after false.
    if (n >= kMaxNameLength) return false;
    char c = *p;
    // Done by hand because toupper would follow the locale of the process.
    out[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[n] = '\0';
  // A name that is empty or made of separators alone is no name.
  return n > 0;
}

int g_open_handles = 0;
locale_t g_case_locale = static_cast<locale_t>(nullptr);
// Remembers a failed attempt too, so a system without the locale is asked once and not for every
// letter.
bool g_case_locale_tried = false;

// A locale object of its own serves the case functions, so the locale of the process stays as it
// is. Null sends the callers to their Latin-1 rules.
locale_t case_locale() {
  if (!g_case_locale_tried) {
    g_case_locale_tried = true;
    g_case_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }
  return g_case_locale;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Needs four digits of either case and stops at the first other character, so it does not read
// past a NUL. 00E9 goes through 0, 0, 14 to 233.
int parse_hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// What a handle knows of one encoding: both conversions and, per byte value, whether it is a
// character by itself (and which), the start of a two-byte character, or no character.
struct CodePageHandle {
  iconv_t to_wide;
  iconv_t from_wide;
  bool double_byte;
  signed char byte_kind[256];  // 1 one-byte character, 2 lead byte, -1 none
  uint16_t byte_code[256];     // the code of a one-byte character
};

namespace {

// Runs one conversion over a small input; the bytes produced, or -1 on any error.
long run_iconv(iconv_t cd, const char* in, size_t in_length, char* out, size_t out_size, int* error) {
  // Puts the descriptor back to its initial state, so that a failed call before leaves nothing
  // behind for this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inp = const_cast<char*>(in);
  char* outp = out;
  size_t in_left = in_length, out_left = out_size;
  size_t rc = iconv(cd, &inp, &in_left, &outp, &out_left);
  if (rc == static_cast<size_t>(-1) || in_left != 0) {
    // Kept for the opening, which tells an incomplete character (EINVAL) from other errors by it.
    if (error) *error = errno;
    return -1;
  }
  // Flush any shift state (none for these encodings, but the call is cheap).
  if (iconv(cd, nullptr, nullptr, &outp, &out_left) == static_cast<size_t>(-1)) {
    if (error) *error = errno;
    return -1;
  }
  return static_cast<long>(out_size - out_left);
}

// The 16-bit code of a character of 1 or 2 bytes, or -1.
int decode_char(const CodePageHandle* h, const char* bytes, size_t n) {
  unsigned char out[8];
  long produced = run_iconv(h->to_wide, bytes, n, reinterpret_cast<char*>(out), sizeof out, nullptr);
  if (produced != 2) return -1;  // no character, or one outside 16 bits
  // UCS-2LE has the low byte first: E9 00 makes 0x00E9.
  return out[0] | (out[1] << 8);
}

}  // namespace

// Number 0 gives null, as do numbers out of range.
const char* code_page_encoding_name(int number) {
  return number >= 1 && number <= kCodePageCount ? kEncodingNames[number] : nullptr;
}

// Gives -1 for a null or unknown name. Ansi_1252 is reduced to ANSI1252, turned into CP1252 and
// found as number 30.
int code_page_number_from_name(const char* name) {
  if (!name) return -1;
  char wanted[kMaxNameLength + 1];
  if (!normalise_name(name, wanted)) return -1;
  // Names of the forms ANSI_1252 and DOS437 stand for CP1252 and CP437.
  char converted[kMaxNameLength + 3];
  const char* key = wanted;
  size_t digits_at = !std::strncmp(wanted, "ANSI", 4) ? 4 : !std::strncmp(wanted, "DOS", 3) ? 3 : 0;
  // The digit test leaves ANSI_X3.4-1968 alone; reduced to ANSIX3.41968, it is found among the
  // aliases.
  if (digits_at && wanted[digits_at] >= '0' && wanted[digits_at] <= '9') {
    converted[0] = 'C';
    converted[1] = 'P';
    std::strcpy(converted + 2, wanted + digits_at);
    key = converted;
  }
  char candidate[kMaxNameLength + 1];
  // The table's names are reduced in the same way, so iso_8859_1 and ISO8859-1 both give 2.
  for (int i = 1; i <= kCodePageCount; ++i)
    if (normalise_name(kEncodingNames[i], candidate) && !std::strcmp(candidate, key)) return i;
  for (const Alias& a : kAliases)
    if (!std::strcmp(a.name, key)) return a.number;
  return -1;
}

// The first variable that is set and not empty decides, even when it names no code set: LC_ALL=C
// gives an empty string whatever LANG holds. The result points into a static string and holds
// until the next call.
const char* system_code_set_name() {
  static std::string code_set;
  const char* value = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(variable);
    if (v && *v) {
      value = v;
      break;
    }
  }
  code_set.clear();
  if (value) {
    const char* dot = std::strchr(value, '.');
    if (dot) {
      // A modifier is cut off: de_DE.ISO-8859-1@euro gives ISO-8859-1. A code set longer than the
      // name limit counts as none.
      const char* end = std::strchr(dot + 1, '@');
      size_t n = end ? static_cast<size_t>(end - dot - 1) : std::strlen(dot + 1);
      if (n <= kMaxNameLength) code_set.assign(dot + 1, n);
    }
  }
  return code_set.c_str();
}

// Null when iconv lacks either direction. The caller owns the handle and gives it to
// code_page_library_close.
CodePageHandle* code_page_library_open(const char* encoding) {
  if (!encoding || !*encoding) return nullptr;
  // The name fixes the byte order, on which decode_char and code_page_encode_char rely when they
  // join and split the bytes themselves.
  iconv_t to = iconv_open("UCS-2LE", encoding);
  if (to == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t from = iconv_open(encoding, "UCS-2LE");
  if (from == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(to);
    return nullptr;
  }
  auto* h = new CodePageHandle{};
  h->to_wide = to;
  h->from_wide = from;
  h->double_byte = false;
  // Each byte is converted alone. In CP932, 0x41 gives the code 0x0041, while 0x81 is incomplete
  // by itself and so becomes a lead byte.
  for (int b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    unsigned char out[8];
    int error = 0;
    long produced = run_iconv(to, &byte, 1, reinterpret_cast<char*>(out), sizeof out, &error);
    if (produced == 2) {
      h->byte_kind[b] = 1;
      h->byte_code[b] = static_cast<uint16_t>(out[0] | (out[1] << 8));
    } else if (produced < 0 && error == EINVAL) {
      h->byte_kind[b] = 2;  // an incomplete sequence: the first byte of a two-byte character
      h->double_byte = true;
    } else {
      h->byte_kind[b] = -1;
    }
    if (h->byte_kind[b] != 1) h->byte_code[b] = 0;
  }
  ++g_open_handles;
  return h;
}

// Null is accepted. The handle is gone afterwards, so each one is closed once.
void code_page_library_close(CodePageHandle* handle) {
  if (!handle) return;
  iconv_close(handle->to_wide);
  iconv_close(handle->from_wide);
  delete handle;
  --g_open_handles;
}

// Clearing the tried flag as well lets the next case function make the locale again. Open handles
// are not touched.
void code_page_library_release() {
  if (g_case_locale != static_cast<locale_t>(nullptr)) freelocale(g_case_locale);
  g_case_locale = static_cast<locale_t>(nullptr);
  g_case_locale_tried = false;
}

int code_page_library_open_count() { return g_open_handles; }

int code_page_is_double_byte(const CodePageHandle* handle) { return handle && handle->double_byte ? 1 : 0; }

// The byte must come as 0 to 255: a lead byte passed as a negative char gives 0.
int code_page_lead_byte(const CodePageHandle* handle, int byte) {
  if (!handle || byte < 0 || byte > 255) return 0;
  return handle->byte_kind[byte] == 2 ? 1 : 0;
}

// 0 when there is nothing to read, -1 when no character begins here. A lead byte at the end of the
// text, or before a byte it makes no pair with, gives -1 and not 1; the callers choose how to step
// over it.
int code_page_char_length(const CodePageHandle* handle, const char* text, size_t length) {
  if (!handle || !text || length == 0) return 0;
  int kind = handle->byte_kind[static_cast<unsigned char>(text[0])];
  if (kind == 1) return 1;
  if (kind == 2 && length >= 2 && decode_char(handle, text, 2) >= 0) return 2;
  return -1;
}

int code_page_char_code(const CodePageHandle* handle, const char* text, size_t length) {
  // Empty input ends in -1 as well, so 0 always means the character with code 0.
  int n = code_page_char_length(handle, text, length);
  if (n == 1) return handle->byte_code[static_cast<unsigned char>(text[0])];
  if (n == 2) return decode_char(handle, text, 2);
  return -1;
}

// out needs room for two bytes and gets no NUL. 0 means that the page has no such character.
int code_page_encode_char(const CodePageHandle* handle, uint16_t code, char* out) {
  if (!handle || !out) return 0;
  unsigned char in[2] = {static_cast<unsigned char>(code & 0xff), static_cast<unsigned char>(code >> 8)};
  char bytes[8];
  long produced = run_iconv(handle->from_wide, reinterpret_cast<const char*>(in), 2, bytes, sizeof bytes, nullptr);
  if (produced < 1 || produced > 2) return 0;
  // A code that encodes to an invalid round trip (a fallback mapping) is not the page's own.
  if (code_page_char_code(handle, bytes, static_cast<size_t>(produced)) != code) return 0;
  std::memcpy(out, bytes, static_cast<size_t>(produced));
  return static_cast<int>(produced);
}

size_t code_page_to_wide(const CodePageHandle* handle, const char* text, size_t length, uint16_t* out,
                         size_t capacity) {
  // The result is the full count even beyond capacity, so a call with a null out measures the
  // text. Escapes are not resolved: \U+00E9 gives seven codes.
  if (!handle || !text) return 0;
  size_t count = 0;
  size_t i = 0;
  while (i < length) {
    int n = code_page_char_length(handle, text + i, length - i);
    int code;
    if (n == 1) {
      code = handle->byte_code[static_cast<unsigned char>(text[i])];
    } else if (n == 2) {
      code = decode_char(handle, text + i, 2);
    } else {
      // Just the one byte becomes '?', so after a broken pair the second byte is read again as a
      // possible start of its own.
      n = 1;
      code = '?';
    }
    if (out && count < capacity) out[count] = static_cast<uint16_t>(code);
    ++count;
    i += static_cast<size_t>(n);
  }
  return count;
}

size_t code_page_from_wide(const CodePageHandle* handle, const uint16_t* wide, size_t count, char* out,
                           size_t capacity) {
  if (!handle || !wide) return 0;
  size_t total = 0;
  bool room = true;
  for (size_t i = 0; i < count; ++i) {
    // Room for an escape of seven characters and its NUL.
    char piece[9];
    int n = code_page_encode_char(handle, wide[i], piece);
    if (n == 0) n = format_unicode_escape(wide[i], piece);
    // The total grows whether or not the piece is stored. With capacity 3, two letters, an escape
    // and a third letter store the first two and return 10.
    if (room && out && total + static_cast<size_t>(n) <= capacity) std::memcpy(out + total, piece, static_cast<size_t>(n));
    else room = false;  // never store a later character after one that did not fit
    total += static_cast<size_t>(n);
  }
  return total;
}

// Refuses escapes, even where their characters belong to the page. Empty text is valid, a null one
// is not.
int code_page_validate(const CodePageHandle* handle, const char* text, size_t length) {
  if (!handle || !text) return 0;
  size_t i = 0;
  while (i < length) {
    if (text[i] == '\\' && parse_escape(text + i, length - i, nullptr)) return 0;
    int n = code_page_char_length(handle, text + i, length - i);
    if (n <= 0) return 0;
    // Steps by whole characters, so a second byte equal to a backslash, which CP932 has, is not
    // taken for the start of an escape.
    i += static_cast<size_t>(n);
  }
  return 1;
}

// An escape counts as one character, as does a byte that begins none: a\U+00E9b has three.
size_t code_page_count_chars(const CodePageHandle* handle, const char* text, size_t length) {
  if (!handle || !text) return 0;
  size_t count = 0;
  size_t i = 0;
  while (i < length) {
    int n = text[i] == '\\' ? parse_escape(text + i, length - i, nullptr) : 0;
    if (n == 0) n = code_page_char_length(handle, text + i, length - i);
    if (n <= 0) n = 1;
    i += static_cast<size_t>(n);
    ++count;
  }
  return count;
}

// Gives the length of the escape, or 0 for none, when out is left as it was; out may be null.
// \M+182A0 takes 8 characters and gives the digit '1', kept as a character, and the code 0x82A0. A
// digit of 0 marks the \U+ form.
int parse_escape(const char* text, size_t length, EscapeCode* out) {
  if (!text || length < 7 || text[0] != '\\' || text[2] != '+') return 0;
  if (text[1] == 'U' || text[1] == 'u') {
    int code = parse_hex4(text + 3);
    if (code < 0) return 0;
    if (out) *out = EscapeCode{0, static_cast<uint16_t>(code)};
    return 7;
  }
  if ((text[1] == 'M' || text[1] == 'm') && length >= 8 && text[3] >= '0' && text[3] <= '9') {
    int code = parse_hex4(text + 4);
    if (code < 0) return 0;
    if (out) *out = EscapeCode{text[3], static_cast<uint16_t>(code)};
    return 8;
  }
  return 0;
}

// out needs 8 bytes with the NUL. The shifts 12, 8, 4, 0 take the digits from the top, so 0x00E9
// keeps its leading zeros.
int format_unicode_escape(uint16_t code, char* out) {
  out[0] = '\\';
  out[1] = 'U';
  out[2] = '+';
  for (int i = 0; i < 4; ++i) out[3 + i] = kHex[(code >> (12 - 4 * i)) & 0xf];
  out[7] = '\0';
  return 7;
}

// out needs 9 bytes with the NUL. The digit is a character, as parse_escape gives it: '1' and not
// 1.
int format_two_byte_escape(int digit, uint16_t code, char* out) {
  out[0] = '\\';
  out[1] = 'M';
  out[2] = '+';
  out[3] = static_cast<char>(digit);
  for (int i = 0; i < 4; ++i) out[4 + i] = kHex[(code >> (12 - 4 * i)) & 0xf];
  out[8] = '\0';
  return 8;
}

// Without the C.UTF-8 locale only ASCII and Latin-1 letters have cases.
namespace {
// The multiplication sign 0xD7 and the division sign 0xF7 lie among the letters and are left out.
bool latin1_upper(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool latin1_lower(uint16_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
}  // namespace

uint16_t wide_to_upper(uint16_t c) {
  if (locale_t l = case_locale()) {
    wint_t u = towupper_l(c, l);
    // A capital beyond 16 bits cannot be returned, so the letter stays as it is.
    return u <= 0xffff ? static_cast<uint16_t>(u) : c;
  }
  // 0xE9 becomes 0xC9. The sharp s 0xDF and the y with diaeresis 0xFF have no capital in Latin-1;
  // taking 0x20 off would turn them into other characters.
  if (latin1_lower(c) && c != 0xDF && c != 0xFF) return static_cast<uint16_t>(c - 0x20);
  return c;
}

uint16_t wide_to_lower(uint16_t c) {
  if (locale_t l = case_locale()) {
    wint_t u = towlower_l(c, l);
    return u <= 0xffff ? static_cast<uint16_t>(u) : c;
  }
  // Needs no exceptions: each capital that latin1_upper accepts has its small letter 0x20 higher,
  // up to 0xDE and 0xFE.
  if (latin1_upper(c)) return static_cast<uint16_t>(c + 0x20);
  return c;
}

int wide_is_upper(uint16_t c) {
  if (locale_t l = case_locale()) return iswupper_l(c, l) ? 1 : 0;
  return latin1_upper(c) ? 1 : 0;
}

int wide_is_lower(uint16_t c) {
  if (locale_t l = case_locale()) return iswlower_l(c, l) ? 1 : 0;
  return latin1_lower(c) ? 1 : 0;
}

int wide_is_alpha(uint16_t c) {
  if (locale_t l = case_locale()) return iswalpha_l(c, l) ? 1 : 0;
  return latin1_upper(c) || latin1_lower(c) ? 1 : 0;
}

// Asks no locale: the digits of other scripts are not digits here.
int wide_is_digit(uint16_t c) { return c >= '0' && c <= '9' ? 1 : 0; }

}  // namespace tracery
