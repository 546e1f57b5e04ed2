/*
 * Converts text between numbered code pages and stores it in fixed-size fields and counted
 * records. Conversion walks the text character by character: next_char yields a 16-bit code, and
 * append_char writes it in the target page or as an escape, so a character the target lacks is not
 * lost. code_page_init must run first, because it sets the drawing code page in which most
 * functions expect their text. Code pages are opened on first use and stay cached until
 * code_page_shutdown. The cache, the ring of result buffers and the character table are globals
 * without locks, so calls must not overlap between threads.
 */
#include "foundation/code_page.h"

#include <cstring>
#include <malloc.h>
#include <string>

#include "foundation/messages.h"
#include "foundation/record_stream.h"
#include "platform/code_page_library.h"
#include "platform/state_reset.h"

namespace tracery {

// 0 means not set; conversions then work as if it were code page 1. It may be assigned directly,
// since current_char_table notices the change on its next call.
int g_drawing_code_page = 0;
// The page of texts read in the old field form, which carries no page of its own; 0 falls back to
// the drawing code page.
int g_stream_code_page = 0;

namespace {

// The code pages named by the digits of the 8-character escape.
constexpr int kDigitPages[6] = {1, 22, 24, 25, 26, 31};
constexpr int kTwoBytePages[5] = {22, 24, 25, 26, 31};
// A table-entry name is stored in a field of 249 bytes: 248 characters and the terminator.
constexpr size_t kNameStoredCharacters = 248;

// A cache slot. A null handle with load_failed still false means the page has not been tried yet.
struct CodePageEntry {
  CodePageHandle* handle;
  bool load_failed;  // reported once; later requests give null quietly
};
// Indexed by the page number itself, so slot 0 never receives a handle.
CodePageEntry g_pages[kMaxCodePage + 1];

int g_system_code_page = 0;

// Converted texts live in a ring of four buffers, so that a result stays valid while a few
// further conversions run.
std::string g_convert_buffers[4];
// Runs on without a reset and is taken modulo 4; its wrap-around keeps the order, because the
// range of unsigned is a multiple of 4.
unsigned g_next_buffer = 0;

CharClassEntry g_char_table[256];
// The page g_char_table was built for; -1 equals no page number and so forces a rebuild.
int g_char_table_page = -1;

bool is_two_byte_page(int number) {
  for (int p : kTwoBytePages)
    if (p == number) return true;
  return false;
}

// The inverse of the digit lookup in code_page_from_digit: page 24 stands at index 2 and gives
// '2'. A page without a digit gives '?'.
int marker_of(int number) {
  for (int d = 0; d < 6; ++d)
    if (kDigitPages[d] == number) return '0' + d;
  return '?';
}

int normalise_page(int number) { return number == 0 ? 1 : number; }

// A handle for conversions, without assertions for pages outside the range (those convert as
// if they were code page 1).
const CodePageHandle* conversion_handle(int number) {
  number = normalise_page(number);
  if (number < 1 || number > kMaxCodePage) number = 1;
  // Still null when the page cannot be opened. next_char and append_char cope with that by
  // treating a byte and its code as the same number.
  return code_page_handle(number);
}

// One character of a text in a code page.
enum class CharKind { Plain, UnicodeEscape, TwoByteEscape, Invalid };
struct CharStep {
  CharKind kind;
  int length;  // bytes of the text it takes
  int code;    // 16-bit code, or -1 when not known (a two-byte escape of an unknown character)
};

// Needs left >= 1 and p at the start of a character. A walk from the start of the text takes a
// two-byte character whole, so a second byte equal to a backslash is not mistaken for an escape. A
// backslash that begins no valid escape is read as an ordinary character. Invalid input still has
// length 1, which keeps the callers' loops moving.
CharStep next_char(const CodePageHandle* handle, const char* p, size_t left) {
  if (*p == '\\') {
    EscapeCode escape{};
    int n = parse_escape(p, left, &escape);
    if (n == 7) return {CharKind::UnicodeEscape, 7, escape.code};
    if (n == 8) {
      int page = code_page_from_digit(escape.digit);
      int code = -1;
      if (page >= 1 && page <= kMaxCodePage && is_two_byte_page(page)) {
        // The library wants the bytes in text order, high byte first: code 0x8140 becomes 0x81,
        // 0x40.
        char bytes[2] = {static_cast<char>(escape.code >> 8), static_cast<char>(escape.code & 0xff)};
        if (const CodePageHandle* h = code_page_handle(page)) code = code_page_char_code(h, bytes, 2);
      }
      return {CharKind::TwoByteEscape, 8, code};
    }
  }
  if (!handle) return {CharKind::Plain, 1, static_cast<unsigned char>(*p)};
  int n = code_page_char_length(handle, p, left);
  if (n <= 0) return {CharKind::Invalid, 1, '?'};
  return {CharKind::Plain, n, code_page_char_code(handle, p, left)};
}

// Appends the character in the target code page: its own bytes, else an escape.
void append_char(std::string& out, const CodePageHandle* target, const CharStep& step, const char* source) {
  char piece[9];
  if (step.kind == CharKind::Invalid) {
    out += '?';
    return;
  }
  if (step.code >= 0) {
    int n = target ? code_page_encode_char(target, static_cast<uint16_t>(step.code), piece) : 0;
    // Without a target handle only codes below 256 can be written as a byte; higher ones go on to
    // the escape below.
    if (n == 0 && !target && step.code < 256) {
      piece[0] = static_cast<char>(step.code);
      n = 1;
    }
    if (n > 0) {
      out.append(piece, static_cast<size_t>(n));
      return;
    }
  }
  if (step.kind == CharKind::TwoByteEscape) {
    out.append(source, 8);  // the escape stays as it was
    return;
  }
  // Only plain characters and 7-character escapes reach this point, so one source byte can grow to
  // 7 bytes in the result.
  format_unicode_escape(static_cast<uint16_t>(step.code), piece);
  out.append(piece, 7);
}

// text must not point into out, which is cleared before the walk. Equal source and target pages do
// not make this a plain copy: an escape whose character the page holds turns into that character,
// and invalid bytes turn into '?'.
void convert_into(std::string& out, int target, int source, const char* text, size_t length) {
  const CodePageHandle* from = conversion_handle(source);
  const CodePageHandle* to = conversion_handle(target);
  out.clear();
  size_t i = 0;
  while (i < length) {
    CharStep step = next_char(from, text + i, length - i);
    append_char(out, to, step, text + i);
    i += static_cast<size_t>(step.length);
  }
}

bool text_is_valid_in(int number, const char* text, size_t length) {
  // A page that cannot be opened counts as not valid, which sends the callers down their
  // converting path.
  const CodePageHandle* h = conversion_handle(number);
  return h && code_page_validate(h, text, length);
}

// The longest prefix of at most max bytes that ends at a character boundary of the code page.
size_t boundary_at_most(int number, const char* text, size_t length, size_t max) {
  // The walk has to start at the beginning, because a byte inside two-byte text does not show
  // whether it is a first or a second byte. Escapes count as one character and are kept whole: for
  // "ab" followed by a 7-character escape and max 5, the result is 2.
  const CodePageHandle* h = conversion_handle(number);
  size_t i = 0;
  while (i < length) {
    CharStep step = next_char(h, text + i, length - i);
    if (i + static_cast<size_t>(step.length) > max) break;
    i += static_cast<size_t>(step.length);
  }
  return i;
}

// Each call hands out the next buffer, so a result is overwritten by the fourth call after the one
// that produced it.
std::string& next_buffer() { return g_convert_buffers[g_next_buffer++ % 4]; }

// A field size has the form 8 * n + 1: n stored bytes that may each grow to an 8-character escape
// in memory, plus the terminator. 249 gives n = 31.
bool field_size_ok(size_t field_size) {
  TR_ASSERT(field_size >= 9 && field_size % 8 == 1);
  return field_size >= 9 && field_size % 8 == 1;
}

// The search of fits_text_field and choose_field_code_page: the drawing code page, then the
// available code pages, then the others, each tried once.
int find_fitting_page(size_t n, const char* text, std::string& converted) {
  // n limits the bytes after conversion, not the characters. On success converted holds the text
  // in the page returned; 0 means that no page made it short enough.
  int drawing = normalise_page(g_drawing_code_page);
  size_t length = std::strlen(text);
  // Even in its own page the text can get shorter here, because escapes for characters the page
  // holds shrink to one or two bytes.
  convert_into(converted, drawing, drawing, text, length);
  if (converted.size() <= n) return drawing;
  for (int pass = 0; pass < 2; ++pass)
    for (int page = 1; page <= kMaxCodePage; ++page) {
      // Pass 0 skips the pages that are not available and pass 1 skips those that are.
      if (page == drawing || (code_page_is_available(page) != 0) != (pass == 0)) continue;
      // Opening a page here makes it count as available in later searches. A page that fails to
      // open has to be skipped, as convert_into would otherwise write bare codes that do not
      // belong to it.
      if (!conversion_handle(page)) continue;
      convert_into(converted, page, drawing, text, length);
      if (converted.size() <= n) return page;
    }
  return 0;
}

using WriteFn = size_t (*)(const void*, size_t, size_t, Stream*);
using ReadFn = size_t (*)(void*, size_t, size_t, Stream*);

// Writes one byte with the page number, then n bytes of text padded with zeros. The size on the
// stream depends only on the field size: 249 takes 32 bytes whatever the text. Returns that size,
// or 0 on failure, when part of the field may already be written.
size_t write_field(WriteFn write, Stream* stream, const char* text, size_t field_size) {
  if (!stream || !text || !field_size_ok(field_size)) return 0;
  size_t n = (field_size - 1) / 8;
  int page = 0;
  size_t length = 0, padding = 0;
  const char* converted = nullptr;
  if (!choose_field_code_page(&page, &length, &converted, &padding, field_size, text)) {
    // Keep the file's layout: write the part of the text that fits.
    std::string shortened(field_size, '\0');
    shorten_to_field(shortened.data(), text, field_size);
    // converted points into the ring of buffers and not into shortened, so it stays valid after
    // this block ends.
    if (!choose_field_code_page(&page, &length, &converted, &padding, field_size, shortened.c_str())) return 0;
  }
  unsigned char page_byte = static_cast<unsigned char>(page);
  if (write(&page_byte, 1, 1, stream) != 1) return 0;
  if (length && write(converted, 1, length, stream) != length) return 0;
  static const unsigned char zeros[64] = {};
  // n - length cannot wrap, because choose_field_code_page accepts only a text of at most n bytes.
  for (size_t left = n - length; left > 0;) {
    size_t piece = left < sizeof zeros ? left : sizeof zeros;
    if (write(zeros, 1, piece, stream) != piece) return 0;
    left -= piece;
  }
  return n + 1;
}

// buffer must hold field_size bytes, although only n + 1 are read, since the text is converted in
// place and may grow. Both forms take n + 1 bytes from the stream; the old one has a further text
// byte where the new one has the page number.
size_t read_field(ReadFn read, Stream* stream, char* buffer, size_t field_size, bool old_form) {
  if (!stream || !buffer || !field_size_ok(field_size)) return 0;
  size_t n = (field_size - 1) / 8;
  int source = 0;
  if (old_form) {
    // n + 1 bytes of text in the code page of the file being read.
    if (read(buffer, 1, n + 1, stream) != n + 1) {
      buffer[0] = '\0';
      return 0;
    }
    source = g_stream_code_page ? g_stream_code_page : g_drawing_code_page;
  } else {
    unsigned char page_byte = 0;
    if (read(&page_byte, 1, 1, stream) != 1 || read(buffer, 1, n, stream) != n) {
      buffer[0] = '\0';
      return 0;
    }
    // A code-page byte outside 1..32 comes from a damaged file: take the drawing's page.
    source = page_byte >= 1 && page_byte <= kMaxCodePage ? page_byte : g_drawing_code_page;
  }
  // In the old form this replaces the last of the n + 1 bytes read.
  buffer[n] = '\0';
  // n stored characters grow to at most 8 bytes each, so the result always fits.
  convert_field_to_local(source, field_size, buffer);
  return n + 1;
}

// The length goes first, low byte before high: 300 is written as 0x2C, 0x01. The text follows in
// the page it is in, with no page number, so whoever reads it back must supply the page. Null is
// written as an empty text.
size_t write_counted(WriteFn write, Stream* stream, const char* text) {
  if (!stream) return 0;
  size_t length = text ? std::strlen(text) : 0;
  TR_ASSERT(length <= 0xffff);
  if (length > 0xffff) return 0;
  unsigned char header[2] = {static_cast<unsigned char>(length & 0xff), static_cast<unsigned char>(length >> 8)};
  if (write(header, 1, 2, stream) != 2) return 0;
  if (length && write(text, 1, length, stream) != length) return 0;
  return 2 + length;
}

// The caller owns the text returned, which is in the drawing code page. The result counts the
// bytes taken from the stream, not the length after conversion; on failure it is 0 and the text is
// null.
size_t read_counted(ReadFn read, int source, Stream* stream, char** text_out) {
  if (!text_out) return 0;
  *text_out = nullptr;
  if (!stream) return 0;
  unsigned char header[2];
  if (read(header, 1, 2, stream) != 2) return 0;
  size_t length = header[0] | (static_cast<size_t>(header[1]) << 8);
  std::string raw(length, '\0');
  if (length && read(raw.data(), 1, length, stream) != length) return 0;
  // A zero byte inside the stored text ends it.
  raw.resize(std::strlen(raw.c_str()));
  std::string converted;
  convert_into(converted, g_drawing_code_page, source, raw.data(), raw.size());
  char* text = static_cast<char*>(alloc_checked(converted.size() + 1));
  std::memcpy(text, converted.c_str(), converted.size() + 1);
  *text_out = text;
  return 2 + length;
}

// Returns 1 on success, also for a count of 0, where the text writers return a byte count.
int write_zeros(WriteFn write, Stream* stream, size_t count) {
  if (!stream) return 0;
  static const unsigned char zeros[64] = {};
  while (count > 0) {
    size_t piece = count < sizeof zeros ? count : sizeof zeros;
    if (write(zeros, 1, piece, stream) != piece) return 0;
    count -= piece;
  }
  return 1;
}

// The lead-byte test behind char_byte_class: lead bytes of the drawing's code page, and 3 for a
// complete two-byte code given as first << 8 | second.
int drawing_lead_byte_test(int code) {
  if (code < 0) return 0;
  if (code < 256) return current_char_table()[code].char_class & kCharLeadByte ? 1 : 0;
  if (code > 0xffff) return 0;
  const CharClassEntry* table = current_char_table();
  if (!(table[code >> 8].char_class & kCharLeadByte)) return 0;
  char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  const CodePageHandle* h = conversion_handle(g_drawing_code_page);
  // A lead byte alone is not enough; the library must also accept the pair as one two-byte
  // character.
  return h && code_page_char_length(h, bytes, 2) == 2 ? 3 : 0;
}

void build_char_table(int number) {
  // Every entry first gets no class and itself as its other case, so each continue below leaves a
  // usable entry behind.
  for (int b = 0; b < 256; ++b) g_char_table[b] = CharClassEntry{0, static_cast<unsigned char>(b)};
  // The drawing page may be 0 here, which code_page_handle would assert on, so the range is tested
  // first. The table then covers ASCII only.
  const CodePageHandle* h =
      number >= 1 && number <= kMaxCodePage && !g_pages[number].load_failed ? code_page_handle(number) : nullptr;
  for (int b = 0; b < 256; ++b) {
    CharClassEntry& e = g_char_table[b];
    int code;
    if (h) {
      char byte = static_cast<char>(b);
      // The class of a two-byte character cannot be told from its first byte, so the entry records
      // only that a second byte follows.
      if (code_page_lead_byte(h, b)) {
        e.char_class = kCharLeadByte;
        continue;
      }
      code = code_page_char_code(h, &byte, 1);
      if (code < 0) continue;
    } else {
      if (b >= 128) continue;  // without a code page only ASCII has classes
      code = b;
    }
    uint16_t c = static_cast<uint16_t>(code);
    if (wide_is_digit(c)) {
      e.char_class = kCharDigit;
      continue;
    }
    // The other case counts only when it is a one-byte character of the same code page.
    auto one_byte = [&](uint16_t other) -> int {
      if (!h) return other < 128 ? other : -1;
      char piece[9];
      return code_page_encode_char(h, other, piece) == 1 ? static_cast<unsigned char>(piece[0]) : -1;
    };
    if (wide_is_upper(c)) {
      e.char_class = kCharUpper;
      uint16_t lower = wide_to_lower(c);
      int other = lower != c ? one_byte(lower) : -1;
      if (other >= 0 && wide_to_upper(lower) == c) e.other_case = static_cast<unsigned char>(other);
      else e.char_class |= kCharKeepsCase;  // no lower case here that comes back to it
    } else if (wide_is_lower(c)) {
      e.char_class = kCharLower;
      uint16_t upper = wide_to_upper(c);
      int other = upper != c ? one_byte(upper) : -1;
      // Unlike the upper-case branch, this does not ask whether the mapping leads back, so a
      // lower-case byte may name an upper-case one that does not name it in return.
      if (other >= 0) e.other_case = static_cast<unsigned char>(other);
    } else if (wide_is_alpha(c)) {
      e.char_class = kCharCaseless;
    }
  }
  // The page is recorded even when it could not be opened, so the ASCII table is not rebuilt on
  // every call.
  g_char_table_page = number;
}

bool name_char_allowed(uint16_t code, int allow_bar) {
  if (code == '$' || code == '_' || code == '-') return true;
  if (code == '|') return allow_bar != 0;
  return wide_is_alpha(code) || wide_is_digit(code);
}

// The walk behind escape_for_local and text_to_case_mapped_local.
int show_in_page_one(char* out, const char* text, bool upper) {
  // out must be a separate buffer of at least strlen(text) + 1 bytes. That is enough because no
  // replacement is longer than its source: 7 characters become '$', 8 become "$$", and any other
  // character becomes one byte. Text valid in the drawing page stays in that page; other text is
  // rewritten for code page 1. Returns 1 when the result differs from text.
  size_t length = std::strlen(text);
  const CodePageHandle* drawing = conversion_handle(g_drawing_code_page);
  std::string result;
  if (text_is_valid_in(g_drawing_code_page, text, length)) {
    if (!upper) {
      std::memcpy(out, text, length + 1);
      return 0;
    }
    result.assign(text, length);
    // upcase_text keeps the byte length, so length + 1 still covers the terminator.
    upcase_text(result.data());
    std::memcpy(out, result.c_str(), length + 1);
    return std::strcmp(out, text) != 0 ? 1 : 0;
  }
  const CodePageHandle* page_one = code_page_handle(1);
  size_t i = 0;
  while (i < length) {
    CharStep step = next_char(drawing, text + i, length - i);
    if (step.kind == CharKind::UnicodeEscape) {
      result += '$';
    } else if (step.kind == CharKind::TwoByteEscape) {
      result += "$$";
    } else if (step.kind == CharKind::Invalid) {
      result += '?';
    } else {
      uint16_t code = static_cast<uint16_t>(step.code);
      if (upper) code = wide_to_upper(code);
      char piece[9];
      int n = page_one ? code_page_encode_char(page_one, code, piece) : 0;
      if (n == 1) result += piece[0];
      else result += n == 2 ? '$' : '?';
    }
    i += static_cast<size_t>(step.length);
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return result != text ? 1 : 0;
}

}  // namespace

// Rebuilds the table only when the drawing page has changed. The pointer is always the same, so a
// change of page alters the contents under a caller that kept it.
const CharClassEntry* current_char_table() {
  if (g_char_table_page != g_drawing_code_page) build_char_table(g_drawing_code_page);
  return g_char_table;
}

// Expects the state left by a shutdown or a program start. No page is opened here; a system code
// set without a usable number gives kDefaultCodePage.
void code_page_init() {
  TR_ASSERT(g_drawing_code_page == 0);
  int number = code_page_number_from_name(system_code_set_name());
  if (number < 1 || number > kMaxCodePage) number = kDefaultCodePage;
  g_system_code_page = number;
  g_drawing_code_page = number;
  for (int page = 1; page <= kMaxCodePage; ++page) {
    TR_ASSERT(g_pages[page].handle == nullptr);
    // Checks that the digit lookup and marker_of undo each other for every page that has a digit.
    TR_ASSERT(code_page_from_digit(marker_of(page)) == page || marker_of(page) == '?');
  }
  for (std::string& b : g_convert_buffers) b.clear();
  g_next_buffer = 0;
  g_char_table_page = -1;
  set_lead_byte_test(drawing_lead_byte_test);
}

// Closes the handles before the library itself is released, and ends the life of texts handed out
// from the ring. Clearing load_failed lets a failed page be tried again after the next init.
void code_page_shutdown() {
  for (std::string& b : g_convert_buffers) {
    b.clear();
    b.shrink_to_fit();
  }
  for (CodePageEntry& e : g_pages) {
    code_page_library_close(e.handle);
    e = CodePageEntry{nullptr, false};
  }
  code_page_library_release();
  set_lead_byte_test(nullptr);
  g_drawing_code_page = 0;
  g_char_table_page = -1;
}

// The result is either the caller's own text or a ring buffer, so it must not be freed, and must
// be copied if it has to outlive a few more conversions.
void convert_code_page(int target, size_t* length_out, const char** text_out, int source, size_t length,
                       const char* text) {
  if (!text) {
    if (text_out) *text_out = nullptr;
    if (length_out) *length_out = 0;
    return;
  }
  // Text that is invalid in its own page is converted all the same, which turns the bad bytes into
  // '?'.
  if (normalise_page(target) == normalise_page(source) && text_is_valid_in(source, text, length)) {
    if (text_out) *text_out = text;
    if (length_out) *length_out = length;
    return;
  }
  std::string& out = next_buffer();
  convert_into(out, target, source, text, length);
  if (text_out) *text_out = out.c_str();
  if (length_out) *length_out = out.size();
}

// A null result means that no conversion was needed and the caller goes on with its own text;
// length_out then repeats the given length. Otherwise the caller owns the copy. Equal pages are
// enough for that here, without a look at whether the text is valid.
void convert_code_page_alloc(int target, size_t* length_out, char** text_out, int source, size_t length,
                             const char* text) {
  if (normalise_page(target) == normalise_page(source) || !text) {
    if (text_out) *text_out = nullptr;
    if (length_out) *length_out = length;
    return;
  }
  std::string out;
  convert_into(out, target, source, text, length);
  char* copy = static_cast<char*>(alloc_checked(out.size() + 1));
  std::memcpy(copy, out.c_str(), out.size() + 1);
  if (text_out) *text_out = copy;
  else mem_free(copy);
  if (length_out) *length_out = out.size();
}

// capacity includes the terminator. A text without one, or one that grows too long, is cut between
// characters, first by the rules of the source page and then by those of the target. Returns the
// new length in bytes.
size_t convert_text_in_place(int target, size_t capacity, char* text, int source) {
  if (!text || capacity == 0) return 0;
  size_t length = strnlen(text, capacity);
  TR_ASSERT(length < capacity);
  if (length >= capacity) {
    length = boundary_at_most(source, text, length, capacity - 1);
    text[length] = '\0';
  }
  std::string out;
  convert_into(out, target, source, text, length);
  TR_ASSERT(out.size() < capacity);
  size_t keep = out.size() < capacity ? out.size() : boundary_at_most(target, out.data(), out.size(), capacity - 1);
  std::memcpy(text, out.data(), keep);
  text[keep] = '\0';
  return keep;
}

// All or nothing: when the text has no terminator or the result would not fit, it stays untouched
// and 0 is returned.
int convert_field_to_local(int source, size_t field_size, char* text) {
  if (!text || field_size == 0) return 0;
  size_t length = strnlen(text, field_size);
  if (length >= field_size) return 0;
  std::string out;
  convert_into(out, g_drawing_code_page, source, text, length);
  if (out.size() >= field_size) return 0;
  std::memcpy(text, out.c_str(), out.size() + 1);
  return 1;
}

int fits_text_field(size_t field_size, const char* text) {
  if (!text || !field_size_ok(field_size)) return 0;
  std::string converted;
  return find_fitting_page((field_size - 1) / 8, text, converted) != 0 ? 1 : 0;
}

// The outputs are set only on success. converted_out points into the ring and padding_out is the
// number of zero bytes that fill the stored field: with field size 249 and 20 converted bytes it
// is 11.
int choose_field_code_page(int* code_page_out, size_t* length_out, const char** converted_out,
                           size_t* padding_out, size_t field_size, const char* text) {
  if (!text || !field_size_ok(field_size)) return 0;
  size_t n = (field_size - 1) / 8;
  std::string& converted = next_buffer();
  int page = find_fitting_page(n, text, converted);
  TR_ASSERT(page != 0);
  if (page == 0) return 0;
  if (code_page_out) *code_page_out = page;
  if (length_out) *length_out = converted.size();
  if (converted_out) *converted_out = converted.c_str();
  if (padding_out) *padding_out = n - converted.size();
  return 1;
}

char* shorten_to_field(char* buffer, const char* text, size_t field_size) {
  if (!buffer || field_size == 0) return buffer;
  buffer[0] = '\0';
  if (!text) return buffer;
  // strnlen keeps the scan within field_size bytes of a long text. A two-byte character split by
  // that limit is dropped by the boundary search.
  size_t length = boundary_at_most(g_drawing_code_page, text, strnlen(text, field_size), field_size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  // Drop whole characters from the end until the text fits.
  while (length > 0 && !fits_text_field(field_size, buffer)) {
    // A limit of length - 1 removes exactly the last character, be it 1 or 2 bytes or a whole
    // escape, so the loop ends at the empty text at the latest.
    length = boundary_at_most(g_drawing_code_page, buffer, length, length - 1);
    buffer[length] = '\0';
  }
  return buffer;
}

// The readers and writers from here on differ only in the stream function they pass on: crc_write
// and crc_read, or write_records and read_records for the _plain ones.
size_t write_text_field(Stream* stream, const char* text, size_t field_size) {
  return write_field(crc_write, stream, text, field_size);
}
size_t write_text_field_plain(Stream* stream, const char* text, size_t field_size) {
  return write_field(write_records, stream, text, field_size);
}
size_t read_text_field(Stream* stream, char* buffer, size_t field_size) {
  return read_field(crc_read, stream, buffer, field_size, false);
}
size_t read_text_field_plain(Stream* stream, char* buffer, size_t field_size) {
  return read_field(read_records, stream, buffer, field_size, false);
}
size_t read_text_field_old(Stream* stream, char* buffer, size_t field_size) {
  return read_field(crc_read, stream, buffer, field_size, true);
}
size_t read_text_field_old_plain(Stream* stream, char* buffer, size_t field_size) {
  return read_field(read_records, stream, buffer, field_size, true);
}
size_t write_counted_text(Stream* stream, const char* text) { return write_counted(crc_write, stream, text); }
size_t write_counted_text_plain(Stream* stream, const char* text) {
  return write_counted(write_records, stream, text);
}
size_t read_counted_text(int source, Stream* stream, char** text_out) {
  return read_counted(crc_read, source, stream, text_out);
}
size_t read_counted_text_plain(int source, Stream* stream, char** text_out) {
  return read_counted(read_records, source, stream, text_out);
}
int write_zero_bytes(Stream* stream, size_t count) { return write_zeros(crc_write, stream, count); }
int write_zero_bytes_plain(Stream* stream, size_t count) { return write_zeros(write_records, stream, count); }

// Returns 1 for an acceptable name. A bar may stand only inside it, and only with allow_bar; the
// name must also fit a stored field in some code page.
int check_name_characters(const char* text, int allow_bar) {
  if (!text || !*text || *text == '|') return 0;
  const CharClassEntry* table = current_char_table();
  const CodePageHandle* drawing = conversion_handle(g_drawing_code_page);
  bool two_byte_allowed = message_table_variant() != kNoTwoByteNamesVariant;
  size_t length = std::strlen(text);
  size_t i = 0;
  char last = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    last = text[i];
    if (c == '\\') {
      EscapeCode escape{};
      int n = parse_escape(text + i, length - i, &escape);
      if (n == 7) {
        if (!name_char_allowed(escape.code, allow_bar)) return 0;
      } else if (n == 8) {
        int page = code_page_from_digit(escape.digit);
        // Codes below 0x80 follow the rules for single characters; for others the high byte must
        // be a lead byte of the page the escape names.
        bool ok = escape.code < 0x80 ? name_char_allowed(escape.code, allow_bar)
                                     : page >= 1 && page <= kMaxCodePage && is_lead_byte_in(page, escape.code >> 8);
        if (!ok) return 0;
      } else {
        return 0;
      }
      i += static_cast<size_t>(n);
      continue;
    }
    if (table[c].char_class & kCharLeadByte) {
      if (!two_byte_allowed || !drawing || code_page_char_length(drawing, text + i, length - i) != 2) return 0;
      i += 2;
      continue;
    }
    bool ok = (table[c].char_class & kCharAlnumBits) || c == '$' || c == '-' || c == '_' || (c == '|' && allow_bar);
    if (!ok) return 0;
    ++i;
  }
  // last holds the first byte of the last character, so a two-byte character whose second byte
  // equals '|' is not taken for a bar.
  if (last == '|') return 0;
  // Turns the stored length into a field size: 8 * 248 + 1 = 1985, for which the search allows 248
  // bytes.
  return fits_text_field(8 * kNameStoredCharacters + 1, text);
}

// owned must be null or a heap block, as it is measured, freed and replaced here. A null text
// frees it and clears the variable.
char* store_text_copy(const char* text, char*& owned) {
  if (!text) {
    mem_free(owned);
    owned = nullptr;
    return nullptr;
  }
  size_t length = std::strlen(text);
  const CodePageHandle* h = conversion_handle(g_drawing_code_page);
  size_t chars = h ? code_page_count_chars(h, text, length) : length;
  // Leaves room for every character to become an 8-character escape later: 10 characters get 81
  // bytes.
  size_t need = 8 * chars + 1;
  if (need < length + 1) need = length + 1;
  // malloc_usable_size asks the allocator for the block's real size, so no capacity has to be kept
  // beside the pointer.
  if (!owned || malloc_usable_size(owned) < need) {
    char* fresh = static_cast<char*>(alloc_checked(need));
    std::memcpy(fresh, text, length + 1);  // text may lie in the old buffer
    mem_free(owned);
    owned = fresh;
  } else {
    // text may be owned itself or a part of it, so the ranges can overlap.
    std::memmove(owned, text, length + 1);
  }
  return owned;
}

void upcase_text(char* text) {
  if (!text) return;
  const CodePageHandle* h = conversion_handle(g_drawing_code_page);
  if (!h) return;
  size_t length = std::strlen(text);
  size_t i = 0;
  while (i < length) {
    CharStep step = next_char(h, text + i, length - i);
    // Escapes and invalid bytes stay as they are; only characters written out in the page change
    // case.
    if (step.kind == CharKind::Plain) {
      uint16_t upper = wide_to_upper(static_cast<uint16_t>(step.code));
      char piece[9];
      // Only a form of the same length is put in place, so the text never grows.
      if (upper != step.code && code_page_encode_char(h, upper, piece) == step.length)
        std::memcpy(text + i, piece, static_cast<size_t>(step.length));
    }
    i += static_cast<size_t>(step.length);
  }
}

int escape_for_local(char* out, const char* text) {
  if (!out) return 0;
  if (!text) {
    out[0] = '\0';
    return 0;
  }
  return show_in_page_one(out, text, false);
}

int copy_to_text_field(char* destination, const char* text, size_t field_size) {
  if (!destination || field_size == 0) return 0;
  if (!text) {
    destination[0] = '\0';
    return 0;
  }
  size_t length = std::strlen(text);
  int escaped = 0;
  std::string shown;
  const char* source = text;
  // Up to n + 1 bytes are copied as they are, with n = (field_size - 1) / 8: for 249 that is 32. A
  // longer text goes through escape_for_local, and 1 is returned even if that changed nothing.
  if (length > (field_size - 1) / 8 + 1) {
    shown.resize(length + 1);
    escape_for_local(shown.data(), text);
    shown.resize(std::strlen(shown.c_str()));
    source = shown.c_str();
    length = shown.size();
    escaped = 1;
  }
  size_t keep = boundary_at_most(g_drawing_code_page, source, length, field_size - 1);
  std::memcpy(destination, source, keep);
  destination[keep] = '\0';
  return escaped;
}

int text_to_escaped_form(char* buffer, size_t buffer_size, const char* text) {
  if (!buffer || buffer_size == 0) return 0;
  buffer[0] = '\0';
  if (!text) return 0;
  const CodePageHandle* h = conversion_handle(g_drawing_code_page);
  size_t length = std::strlen(text);
  std::string out;
  int replaced = 0;
  size_t i = 0;
  while (i < length) {
    CharStep step = next_char(h, text + i, length - i);
    const char* special = nullptr;
    // A 7-character escape of one of these codes is replaced just like the character itself;
    // two-byte escapes are copied unchanged.
    if (step.kind == CharKind::Plain || step.kind == CharKind::UnicodeEscape) {
      if (step.code == 176) special = "%%d";
      else if (step.code == 177) special = "%%p";
      else if (step.code == 8709) special = "%%c";
    }
    const char* piece = special ? special : text + i;
    size_t piece_length = special ? 3 : static_cast<size_t>(step.length);
    // The 1 is kept for the terminator. The first piece that does not fit ends the result, even if
    // a shorter one follows.
    if (out.size() + piece_length > buffer_size - 1) break;  // never a piece cut in two
    out.append(piece, piece_length);
    if (special) replaced = 1;
    i += static_cast<size_t>(step.length);
  }
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return replaced;
}

int text_to_case_mapped_local(char* out, const char* text) {
  if (!out) return 0;
  if (!text) {
    out[0] = '\0';
    return 0;
  }
  return show_in_page_one(out, text, true);
}

// Opens a page on its first request and keeps the handle in g_pages, which owns it; callers must
// not close it.
CodePageHandle* code_page_handle(int number) {
  TR_ASSERT(number >= 1 && number <= kMaxCodePage);
  if (number < 1 || number > kMaxCodePage) return nullptr;
  CodePageEntry& e = g_pages[number];
  if (!e.handle && !e.load_failed) {
    e.handle = code_page_library_open(code_page_encoding_name(number));
    TR_ASSERT(e.handle != nullptr);
    if (!e.handle) e.load_failed = true;
  }
  return e.handle;
}

int code_page_from_digit(int character) {
  // Takes a page number as well as a digit character. The digits have the codes 48 to 53, which
  // must stay above kMaxCodePage or they would be read as page numbers.
  if (character >= 0 && character <= kMaxCodePage) return character;
  if (character >= '0' && character <= '5') return kDigitPages[character - '0'];
  return 0;
}

int code_page_marker(int number) { return marker_of(number); }

int code_page_is_available(int number) {
  if (number < 1 || number > kMaxCodePage) return 0;
  // Available means already open or named by an escape digit, so the answer for a page can change
  // once it has been opened.
  return g_pages[number].handle || marker_of(number) != '?' ? 1 : 0;
}

int is_lead_byte_in(int code_page, int byte) {
  if (!is_two_byte_page(code_page)) return 0;
  const CodePageHandle* h = code_page_handle(code_page);
  // The mask lets callers pass a signed char: -127 becomes 0x81.
  return h && code_page_lead_byte(h, byte & 0xff) ? 1 : 0;
}

int hex_digit(int value) {
  if (value < 0 || value > 15) fatal_error("internal error 13: %d is no hexadecimal digit", value);
  return "0123456789ABCDEF"[value];
}

// Looks only at the first character and gives its byte in the output page. When there is none, the
// text itself is changed to start with '?', so text must be writable.
int local_char_of(char* text) {
  if (!text || !*text) return 0;
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (first < 127 || g_system_code_page == kOutputCodePage) return first;
  const CodePageHandle* from = conversion_handle(g_drawing_code_page);
  const CodePageHandle* to = code_page_handle(kOutputCodePage);
  size_t length = std::strlen(text);
  CharStep step = next_char(from, text, length);
  char piece[9];
  int n = 0;
  if (to && step.kind == CharKind::Plain) n = code_page_encode_char(to, static_cast<uint16_t>(step.code), piece);
  if (n == 1) return static_cast<unsigned char>(piece[0]);
  // Shown as one '?', also in the text.
  text[0] = '?';
  // Closes the gap left by the second byte; length - 1 bytes are the rest of the text and its
  // terminator.
  if (step.kind == CharKind::Plain && step.length == 2) std::memmove(text + 1, text + 2, length - 1);
  return '?';
}

// Works in place because out never passes in: 7 characters shrink to one byte and the others are
// copied one for one. 8-character escapes are kept as text.
void escapes_to_output_code_page(char* text) {
  if (!text) return;
  const CodePageHandle* to = code_page_handle(kOutputCodePage);
  size_t length = std::strlen(text);
  size_t in = 0, out = 0;
  while (in < length) {
    EscapeCode escape{};
    if (text[in] == '\\' && parse_escape(text + in, length - in, &escape) == 7) {
      char piece[9];
      int n = to ? code_page_encode_char(to, escape.code, piece) : 0;
      text[out++] = n == 1 ? piece[0] : '?';
      in += 7;
    } else {
      text[out++] = text[in++];
    }
  }
  text[out] = '\0';
}

// Adds the variables that code_page_shutdown leaves alone. The drawing page is 0 afterwards, as
// code_page_init asserts.
void reset_code_page_state() {
  code_page_shutdown();
  g_stream_code_page = 0;
  g_system_code_page = 0;
  g_next_buffer = 0;
}
TR_REGISTER_STATE_RESET(reset_code_page_state, kResetRankFoundation)

}  // namespace tracery
