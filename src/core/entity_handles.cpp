/*
 * Does arithmetic, comparison and hex conversion on handles kept as arrays of kCoreHandleBytes
 * bytes, most significant byte first. The functions keep no state and work in the caller's
 * buffers, which must hold that many bytes.
 */
#include "core/entity_handles.h"

#include <cstring>

#include "foundation/base_services.h"

namespace tracery {

uint8_t* copy_handle(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, kCoreHandleBytes);
  return dst;
}

uint8_t* clear_handle(uint8_t* h) {
  std::memset(h, 0, kCoreHandleBytes);
  return h;
}

int handle_is_set(const uint8_t* h) {
  for (int i = 0; i < kCoreHandleBytes; ++i)
    if (h[i]) return 1;
  return 0;
}

int handle_is_zero(const uint8_t* h) {
  TR_ASSERT(h != nullptr);
  // A null pointer counts as a zero handle once the assertion has reported it.
  if (!h) return 1;
  return handle_is_set(h) ? 0 : 1;
}

int compare_handles(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < kCoreHandleBytes; ++i) {
    // The first differing byte decides, because earlier bytes weigh more.
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

uint8_t* increment_handle(uint8_t* h) {
  // A byte that wraps to 0 carries into the one before it: 01 FF becomes 02 00. Byte 0 takes no
  // carry.
  for (int i = kCoreHandleBytes - 1; i >= 1; --i) {
    if (++h[i] != 0) break;
  }
  return h;
}

uint8_t* add_handles(uint8_t* sum, const uint8_t* addend) {
  unsigned carry = 0;
  for (int i = kCoreHandleBytes - 1; i >= 0; --i) {
    const unsigned total = unsigned{sum[i]} + addend[i] + carry;
    sum[i] = static_cast<uint8_t>(total);
    // FF + 01 gives 100 hex: the byte becomes 00 and 1 carries on. A carry out of byte 0 is
    // dropped.
    carry = total >> 8;
  }
  return sum;
}

const uint8_t* handle_to_hex(const uint8_t* h, char* text) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Leading zero bytes are skipped except the last byte, so a zero handle prints as "0". The text
  // needs up to 2 * kCoreHandleBytes + 1 characters.
  int first = 0;
  while (first < kCoreHandleBytes - 1 && h[first] == 0) ++first;
  char* out = text;
  for (int i = first; i < kCoreHandleBytes; ++i) {
    if (i != first || (h[i] >> 4) != 0) *out++ = kDigits[h[i] >> 4];
    *out++ = kDigits[h[i] & 0x0f];
  }
  *out = '\0';
  return h;
}

int hex_to_handle(const char* text, uint8_t* h) {
  while (*text == ' ' || *text == '\t') ++text;
  const size_t count = std::strlen(text);
  // Too long a text leaves h untouched, whereas a bad digit further on returns 0 with h already
  // cleared and perhaps partly filled.
  if (count > 2 * kCoreHandleBytes) return 0;
  clear_handle(h);
  // Digit k of the text (from the left) lands at nibble position count - 1 - k from the right.
  for (size_t k = 0; k < count; ++k) {
    const char c = text[k];
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else return 0;
    // For "1A3" the nibbles are 2, 1 and 0: the last byte becomes A3 and the one before it 01.
    const size_t nibble = count - 1 - k;
    uint8_t& byte = h[kCoreHandleBytes - 1 - nibble / 2];
    byte = static_cast<uint8_t>(nibble % 2 ? (byte | value << 4) : (byte | value));
  }
  return 1;
}

}  // namespace tracery
