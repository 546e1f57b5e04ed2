#include "foundation/text_utils.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

int g_beep_enabled = 1;

namespace {

int sign_of_bytes(char a, char b) {
  signed char x = static_cast<signed char>(a), y = static_cast<signed char>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool is_lead(const CharClassEntry* table, char c) {
  return (table[static_cast<unsigned char>(c)].char_class & kCharLeadByte) != 0;
}

// The lower-case form used by the comparisons (two-byte characters are never mapped).
char folded(const CharClassEntry* table, char c) {
  const CharClassEntry& e = table[static_cast<unsigned char>(c)];
  return (e.char_class & kCharUpper) ? static_cast<char>(e.other_case) : c;
}

bool percent_code_at(const char* p) {
  return p[0] == '%' && std::strncmp(p + 1, kPercentCodeTag, 3) == 0 && p[4] >= '7' && p[4] <= '9';
}

}  // namespace

void upcase_in_place(char* text) {
  if (!text) return;
  const CharClassEntry* table = current_char_table();
  for (char* p = text; *p; ++p) {
    if (is_lead(table, *p)) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    const CharClassEntry& e = table[static_cast<unsigned char>(*p)];
    if (e.char_class & kCharLower) *p = static_cast<char>(e.other_case);
  }
}

void downcase_in_place(char* text) {
  if (!text) return;
  const CharClassEntry* table = current_char_table();
  for (char* p = text; *p; ++p) {
    if (is_lead(table, *p)) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    const CharClassEntry& e = table[static_cast<unsigned char>(*p)];
    if ((e.char_class & kCharUpper) && !(e.char_class & kCharKeepsCase)) *p = static_cast<char>(e.other_case);
  }
}

int compare_nocase(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  const CharClassEntry* table = current_char_table();
  for (size_t i = 0;; ++i) {
    char x = a[i], y = b[i];
    if (x == y) {
      if (!x) return 0;
      if (is_lead(table, x)) {
        // A two-byte character compares as a pair, without case mapping.
        ++i;
        if (a[i] != b[i]) return sign_of_bytes(a[i], b[i]);
        if (!a[i]) return 0;
      }
      continue;
    }
    char fx = is_lead(table, x) ? x : folded(table, x);
    char fy = is_lead(table, y) ? y : folded(table, y);
    if (fx != fy) return sign_of_bytes(fx, fy);
  }
}

int compare_nocase_n(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : a ? 1 : -1;
  const CharClassEntry* table = current_char_table();
  size_t i = 0;
  for (size_t chars = 0; chars < n; ++chars) {
    char x = a[i], y = b[i];
    if (!x && !y) return 0;
    if (is_lead(table, x) || is_lead(table, y)) {
      if (x != y) return sign_of_bytes(x, y);
      if (a[i + 1] != b[i + 1]) return sign_of_bytes(a[i + 1], b[i + 1]);
      if (!a[i + 1]) return 0;
      i += 2;
      continue;
    }
    if (x != y && folded(table, x) != folded(table, y)) return sign_of_bytes(x, y);
    ++i;
  }
  return 0;
}

int concat_texts(char* out, size_t out_size, const char* a, const char* b) {
  if (!out || out_size == 0) return 0;
  size_t length = 0;
  for (const char* part : {a, b}) {
    if (!part) continue;
    size_t n = std::strlen(part);
    if (n > out_size - 1 - length) n = out_size - 1 - length;
    std::memmove(out + length, part, n);
    length += n;
  }
  out[length] = '\0';
  return 0;
}

int close_stream_and_null(Stream*& stream) {
  Stream* s = stream;
  stream = nullptr;
  if (s) stream_close(s);
  return 0;
}

int close_temp_stream_and_null(Stream*& stream) {
  Stream* s = stream;
  stream = nullptr;
  if (s) close_temp_stream(s);
  return 0;
}

int rewind_stream(Stream* stream) {
  stream_clear_error(stream);
  return stream_seek(stream, 0, 0);
}

void beep_if_enabled() {
  if (g_beep_enabled) sound_beep();
}

void swap_doubles(double& a, double& b) {
  double t = a;
  a = b;
  b = t;
}

void swap_points(double* a, double* b) {
  if (!a || !b) return;
  for (int i = 0; i < 3; ++i) swap_doubles(a[i], b[i]);
}

void fatal_out_of_memory(size_t bytes) {
  if (bytes == 0) {
    fatal_error("%s", messages_available() ? lookup_message(221, 2) : "Out of memory.");
  }
  char size[32];
  std::snprintf(size, sizeof size, "%zu", bytes);
  const char* form = messages_available() ? lookup_message(221, 1) : "Out of memory: %s bytes could not be had.";
  // The catalogue text is outside input: only its %s is filled, nothing else is interpreted.
  std::string text;
  for (const char* p = form; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      text += size;
      ++p;
    } else {
      text += *p;
    }
  }
  fatal_error("%s", text.c_str());
}

void convert_percent_codes(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p;) {
    if (percent_code_at(p)) {
      *out++ = p[0];
      *out++ = p[1];
      *out++ = kPercentCodeLetters[p[4] - '7'];
      p += 5;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
}

int convert_percent_codes_to(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  if (!text) return 0;
  int converted = 0;
  size_t length = 0;
  for (const char* p = text; *p;) {
    char piece[3];
    size_t n;
    if (percent_code_at(p)) {
      piece[0] = p[0];
      piece[1] = p[1];
      piece[2] = kPercentCodeLetters[p[4] - '7'];
      n = 3;
      p += 5;
      converted = 1;
    } else {
      piece[0] = *p++;
      n = 1;
    }
    if (length + n > out_size - 1) break;
    std::memcpy(out + length, piece, n);
    length += n;
  }
  out[length] = '\0';
  return converted;
}

namespace {

int copy_chunk(Stream* source, Stream* destination, void* buffer, size_t bytes) {
  return read_records(buffer, 1, bytes, source) == bytes && write_records(buffer, 1, bytes, destination) == bytes;
}

}  // namespace

int copy_stream_bytes(Stream* source, Stream* destination, long long bytes) {
  if (!source || !destination) return 0;
  return copy_in_chunks(source, destination, bytes, copy_chunk);
}

int copy_in_chunks(Stream* source, Stream* destination, long long bytes, ChunkRoutine routine) {
  if (!routine || bytes < 0) return 0;
  void* buffer = nullptr;
  size_t chunk = 0;
  for (size_t size = 8192; size >= 512 && !buffer; size /= 2) {
    buffer = mem_alloc(size);
    chunk = size / 2;
  }
  if (!buffer) {
    buffer = alloc_checked(256);
    chunk = 256;
  }
  int done = 1;
  while (bytes > 0) {
    size_t piece = static_cast<unsigned long long>(bytes) < chunk ? static_cast<size_t>(bytes) : chunk;
    if (!routine(source, destination, buffer, piece)) {
      done = 0;
      break;
    }
    bytes -= static_cast<long long>(piece);
  }
  mem_free(buffer);
  return done;
}

char* copy_into_buffer(const char* text, char*& owned) {
  if (!text) {
    mem_free(owned);
    owned = nullptr;
    return nullptr;
  }
  size_t length = std::strlen(text);
  if (owned) {
    size_t current = std::strlen(owned);
    if (current >= length && current <= length + 16) {
      std::memmove(owned, text, length + 1);
      return owned;
    }
  }
  // The new block is filled before the old one goes, in case the text lies inside it.
  char* fresh = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(fresh, text, length + 1);
  mem_free(owned);
  owned = fresh;
  return owned;
}

int accept_all(const void*) { return 1; }

void reset_text_utils_state() { g_beep_enabled = 1; }
TR_REGISTER_STATE_RESET(reset_text_utils_state, kResetRankFoundation)

}  // namespace tracery
