/*
 * Converts a 64-bit handle to and from text and short bytes, and orders, adds and subtracts it as
 * two 32-bit words. Both short forms drop leading zeros, and their readers line the digits or
 * bytes up at the low end again. Text that fails to parse yields a copy of g_null_handle, while
 * bad byte arguments are reported and change nothing. The assigning operations can pass this as
 * the output, so add and subtract finish reading their operands before they write.
 */
#include "store/handle64.h"

#include <cstring>

#include "foundation/base_services.h"

namespace tracery {

// Parsing "0" succeeds without reading g_null_handle, so this initialiser does not depend on
// itself.
const Handle64 g_null_handle("0");

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The 16-bit pieces of a handle, least significant first.
void split_pieces(uint32_t low, uint32_t high, uint32_t pieces[4]) {
  pieces[0] = low & 0xFFFFu;
  pieces[1] = low >> 16;
  pieces[2] = high & 0xFFFFu;
  pieces[3] = high >> 16;
}

// The value of a hexadecimal digit, or -1.
int hex_digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Handle64::Handle64(const char* text) { setFromHex(text); }

Handle64& Handle64::setFromHex(const char* text) {
  if (!text) {
    *this = g_null_handle;
    return *this;
  }
  // The digits are ORed in below, so both words must start at zero.
  low_ = 0;
  high_ = 0;
  while (*text == ' ') ++text;
  size_t length = std::strlen(text);
  // Leading zeros and trailing blanks count towards the 16. The limit keeps the largest shift at
  // 60.
  if (length > 16) {
    *this = g_null_handle;
    return *this;
  }
  for (size_t k = 0; k < length; ++k) {
    int value = hex_digit_value(static_cast<unsigned char>(text[k]));
    if (value < 0) {
      *this = g_null_handle;
      return *this;
    }
    // The last digit has offset 0. In a 9-digit text the first digit has offset 32 and lands in
    // the lowest four bits of high_.
    unsigned offset = static_cast<unsigned>(4 * (length - 1 - k));
    if (offset < 32) low_ |= static_cast<uint32_t>(value) << offset;
    else high_ |= static_cast<uint32_t>(value) << (offset - 32);
  }
  return *this;
}

void Handle64::toHex(char* buffer) const {
  char* out = buffer;
  bool written = false;
  if (high_ != 0) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      uint32_t nibble = (high_ >> shift) & 0xFu;
      if (nibble != 0 || written) {
        *out++ = kHexDigits[nibble];
        written = true;
      }
    }
  }
  // The flag carries over from the high word, so zeros inside the number survive: high 1 and low
  // 0x2F give "10000002F".
  for (int shift = 28; shift >= 0; shift -= 4) {
    uint32_t nibble = (low_ >> shift) & 0xFu;
    if (nibble != 0 || written) {
      *out++ = kHexDigits[nibble];
      written = true;
    }
  }
  if (!written) *out++ = '0';
  *out = '\0';
}

void Handle64::print() const {
  char text[kHexBufferSize];
  toHex(text);
  print_message("%s", text);
}

int Handle64::lessThan(const Handle64& other) const {
  if (high_ < other.high_) return 1;
  if (high_ > other.high_) return 0;
  return low_ < other.low_;
}

int Handle64::lessOrEqual(const Handle64& other) const {
  if (high_ > other.high_) return 0;
  if (high_ < other.high_) return 1;
  return low_ <= other.low_;
}

Handle64& Handle64::preIncrement() {
  ++low_;
  // The low word is zero after the step only if it wrapped from 0xFFFFFFFF, which is the carry.
  if (low_ == 0) ++high_;
  return *this;
}

void Handle64::postIncrement(Handle64& out) {
  out = *this;
  preIncrement();
}

Handle64& Handle64::add(Handle64& out, const Handle64& other) const {
  // The sum modulo 2^64: the carry out of the top is dropped.
  const uint64_t sum = ((uint64_t{high_} << 32) | low_) + ((uint64_t{other.high_} << 32) | other.low_);
  out.low_ = static_cast<uint32_t>(sum);
  out.high_ = static_cast<uint32_t>(sum >> 32);
  return out;
}

Handle64& Handle64::addAssign(const Handle64& other) {
  // Two low words below 2^31 sum to at most 0xFFFFFFFE, so no carry can arise.
  if (high_ == 0 && other.high_ == 0 && low_ < 0x80000000u && other.low_ < 0x80000000u) {
    low_ += other.low_;
    return *this;
  }
  return add(*this, other);
}

Handle64& Handle64::subtract(Handle64& out, const Handle64& other) const {
  if (!other.lessOrEqual(*this)) report_assertion("other.lessOrEqual(*this)", __FILE__, __LINE__);
  // Without a borrow from the low word, the two words subtract independently.
  if (low_ >= other.low_) {
    uint32_t low = low_ - other.low_;
    uint32_t high = high_ - other.high_;
    out.low_ = low;
    out.high_ = high;
    return out;
  }
  uint32_t a[4];
  uint32_t b[4];
  uint32_t difference[4];
  split_pieces(low_, high_, a);
  split_pieces(other.low_, other.high_, b);
  // For 2^32 - 1, pieces 0 and 1 each become -1, turn into 0xFFFF and borrow; piece 2 is 1 - 0 - 1
  // = 0, giving low 0xFFFFFFFF and high 0. A borrow left after piece 3 is dropped, which wraps the
  // result.
  int32_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    int32_t piece = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]) - borrow;
    if (piece < 0) {
      piece += 0x10000;
      borrow = 1;
    } else {
      borrow = 0;
    }
    difference[i] = static_cast<uint32_t>(piece);
  }
  out.low_ = difference[0] | (difference[1] << 16);
  out.high_ = difference[2] | (difference[3] << 16);
  return out;
}

Handle64& Handle64::subtractAssign(const Handle64& other) { return subtract(*this, other); }

void Handle64::toShortBytes(uint8_t* out_length, uint8_t* dest) const {
  if (!out_length || !dest) {
    report_assertion("out_length && dest", __FILE__, __LINE__);
    return;
  }
  uint8_t full[kByteSize];
  toBytes(full);
  // Handle 0x1234 has six leading zero bytes, so the length is 2 and dest gets 12 34.
  int first = 0;
  while (first < kByteSize && full[first] == 0) ++first;
  *out_length = static_cast<uint8_t>(kByteSize - first);
  if (first < kByteSize) std::memcpy(dest, full + first, static_cast<size_t>(kByteSize - first));
}

void Handle64::fromShortBytes(uint8_t n, const uint8_t* source) {
  bool bad = false;
  if (n > kByteSize) {
    report_assertion("n <= 8", __FILE__, __LINE__);
    bad = true;
  }
  if (!source) {
    report_assertion("source", __FILE__, __LINE__);
    bad = true;
  }
  if (bad) return;
  // The zero fill supplies the dropped leading bytes; n of 0 gives the null handle.
  uint8_t full[kByteSize] = {};
  if (n > 0) std::memcpy(full + (kByteSize - n), source, n);
  fromBytes(full);
}

}  // namespace tracery
