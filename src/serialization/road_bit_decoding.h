#pragma once
// Decoders of the block-memory serializer's compact forms straight from bytes whose loads the
// caller vouches for (the read road's): shared by the serializer's one-pass reads and by the
// one-pass record readers of classes. Each gives exactly what the serializer's single reads
// give; none checks a bound: the caller compares the bits used with the bits of data left.
#include <bit>
#include <cstdint>
#include <cstring>

namespace tracery {

// Bit-field primitives of the read road, over bytes in which 8 bytes (9 for take64) may be loaded
// at the byte of the bit position. Bits are taken most significant first; multi-byte values are
// stored low byte first.
namespace read_road {

// The two-bit prefixes of the compact forms.
inline constexpr uint64_t kPrefixWide = 0;  // 0 0: the full value follows
inline constexpr uint64_t kPrefixByte = 1;  // 0 1: 8 bits follow (1.0 for reals)
inline constexpr uint64_t kPrefixZero = 2;  // 1 0
inline constexpr uint64_t kPrefix256 = 3;   // 1 1: 256 for 16 bits, 0 elsewhere
// The bits of a compact real at most: the prefix and the 64 bits of the double.
inline constexpr int64_t kLongestCompactReal = 66;
// The bits a plain reference of up to six handle bytes is decoded from.
inline constexpr int64_t kReferenceWindow = 56;

// The bits from a bit position on at the top of a word (57 of them valid at least).
[[gnu::always_inline]] inline uint64_t bits_at(const uint8_t* base, int64_t bit) {
  uint64_t word;
  std::memcpy(&word, base + (bit >> 3), 8);
  return __builtin_bswap64(word) << (bit & 7);
}

// The 64 bits at a bit position (nine bytes there may be loaded).
[[gnu::always_inline]] inline uint64_t take64(const uint8_t* base, int64_t bit) {
  const uint8_t* q = base + (bit >> 3);
  const uint32_t offset = static_cast<uint32_t>(bit & 7);
  uint64_t word;
  std::memcpy(&word, q, 8);
  // The ninth byte's top offset bits come in below the eight bytes' (none at offset 0), with no
  // branch: (q[8] << offset) >> 8 is q[8] >> (8 - offset).
  return (__builtin_bswap64(word) << offset) | ((uint64_t{q[8]} << offset) >> 8);
}

// A compact real at *bit (10 for either zero, 01 for 1.0, 11 for 0.0, 00 and the double, low
// byte first); *bit moves behind it.
[[gnu::always_inline]] inline double compact_real(const uint8_t* base, int64_t* bit) {
  const uint64_t prefix = bits_at(base, *bit) >> 62;
  *bit += 2;
  if (prefix != kPrefixWide) return prefix == kPrefixByte ? 1.0 : 0.0;
  const uint64_t field = take64(base, *bit);
  *bit += 64;
  return std::bit_cast<double>(__builtin_bswap64(field));
}

}  // namespace read_road

}  // namespace tracery

namespace tracery::road_bits {

// The prefixes, the longest real and the bit window are the read road's.
using read_road::bits_at;
using read_road::kLongestCompactReal;
using read_road::kPrefix256;
using read_road::kPrefixByte;
using read_road::kPrefixWide;
using read_road::kPrefixZero;

// The longest forms in bits.
inline constexpr int64_t kLongestCompact16 = 18;
// A weak reference of up to six handle bytes: the kind byte and the bytes.
inline constexpr int64_t kLongestShortReference = 56;
// The weak reference kind code with an absolute handle.
inline constexpr int kWeakKind = 0x40;

// A compact 16 at the top of a window (18 bits valid at least): its value, and its length in
// bits in *bits.
[[gnu::always_inline]] inline uint16_t compact16_of_window(uint64_t w, int* bits) {
  switch (w >> 62) {
    case kPrefixZero: *bits = 2; return 0;
    case kPrefix256: *bits = 2; return 256;
    case kPrefixByte: *bits = 10; return static_cast<uint16_t>((w >> 54) & 0xFF);
    default: {
      *bits = 18;
      const auto field = static_cast<uint16_t>((w >> 46) & 0xFFFF);
      return static_cast<uint16_t>((field >> 8) | (field << 8));
    }
  }
}

// A compact 16 at bit (18 bits loadable behind it); bit moves behind it.
[[gnu::always_inline]] inline uint16_t compact16(const uint8_t* base, int64_t* bit) {
  int bits = 0;
  const uint16_t value = compact16_of_window(bits_at(base, *bit), &bits);
  *bit += bits;
  return value;
}

// high shifted left by count (1 to 63) with the top count bits of low shifted in below: the
// machine's double-word shift where it has one (the compiler's own form of it adds a test for
// counts of 64 and over), else the two shifts.
[[gnu::always_inline]] inline uint64_t shift_in_left(uint64_t high, uint64_t low, uint32_t count) {
#if defined(__x86_64__)
  __asm__("shldq %%cl, %[low], %[high]" : [high] "+r"(high) : [low] "r"(low), "c"(count) : "cc");
  return high;
#else
  return (high << count) | (low >> (64 - count));
#endif
}

// A run of N compact reals in one pass, into decoded; the bits used. *window holds the bits from
// bit on at its top, at least two valid for each value of the run (32 will do for any run): a
// short form's prefix is taken from it and it moves on by two bits, with no load. A full form is
// taken from the 16 bytes at its byte (its prefix and the 64 bits behind it), and the bits behind
// it (55 of them valid at least) are the next window. *window is left holding the bits behind the
// run (as many valid as the rules above leave). The caller vouches that 16 bytes may be loaded at
// the byte of every position a value of the run may start at.
template <int N>
[[gnu::always_inline]] inline int64_t real_run_in_window(const uint8_t* at, int64_t bit, double* decoded,
                                                         uint64_t* window) {
  static_assert(N >= 1 && N <= 16);
  // The short forms' values by prefix (the full form's slot is never used); static, so that it
  // is not built on the stack at every call.
  static constexpr uint64_t kShortValue[4] = {0, std::bit_cast<uint64_t>(1.0), 0, 0};
  uint64_t window_bits = *window;
  int64_t position = bit;
#pragma GCC unroll 16
  for (int i = 0; i < N; ++i) {
    const uint64_t prefix = window_bits >> 62;
    if (prefix == kPrefixWide) {
      const uint8_t* q = at + (position >> 3);
      const auto shift = static_cast<uint32_t>(position & 7) + 2;  // 2 to 9
      uint64_t high;
      uint64_t low;
      std::memcpy(&high, q, 8);
      std::memcpy(&low, q + 8, 8);
      high = __builtin_bswap64(high);
      low = __builtin_bswap64(low);
      // The 64 bits behind the prefix, one double-word shift of the 16 bytes.
      const uint64_t full = shift_in_left(high, low, shift);
      decoded[i] = std::bit_cast<double>(__builtin_bswap64(full));
      window_bits = low << shift;  // the bits from position + 66 on: 55 valid at least
      position += kLongestCompactReal;
    } else {
      decoded[i] = std::bit_cast<double>(kShortValue[prefix]);
      window_bits <<= 2;
      position += 2;
    }
  }
  *window = window_bits;
  return position - bit;
}

// The same with the window given by value.
template <int N>
[[gnu::always_inline]] inline int64_t real_run(const uint8_t* at, int64_t bit, double* decoded, uint64_t window_bits) {
  return real_run_in_window<N>(at, bit, decoded, &window_bits);
}

// The same with the window loaded at bit (57 bits valid).
template <int N>
[[gnu::always_inline]] inline int64_t real_run(const uint8_t* at, int64_t bit, double* decoded) {
  return real_run<N>(at, bit, decoded, bits_at(at, bit));
}

// The mask and the value of the prefixes of a run of count short-form reals of 0.0 or 1.0 (bit i
// of ones set for 1.0 at the run's place i), the first in the highest bits: a 0.0 is either of
// the prefixes 1 0 and 1 1, a 1.0 the prefix 0 1, as the compact reals read.
constexpr uint32_t short_reals_mask(int count, uint32_t ones) {
  uint32_t mask = 0;
  for (int i = 0; i < count; ++i) mask = (mask << 2) | ((ones >> i) & 1 ? 3u : 2u);
  return mask;
}
constexpr uint32_t short_reals_value(int count, uint32_t ones) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 2) | ((ones >> i) & 1 ? 1u : 2u);
  return value;
}

// A weak reference of up to six handle bytes at bit (56 bits loadable behind it): true with its
// handle value and byte count (0 for the null reference) and bit behind it; false, with nothing
// moved, for any other form.
[[gnu::always_inline]] inline bool short_weak_reference(const uint8_t* base, int64_t* bit, uint64_t* handle,
                                                        int* count) {
  const uint64_t w = bits_at(base, *bit);
  // The kind byte is the weak kind with the byte count in its low half: 0x40 to 0x46.
  const auto n = static_cast<uint32_t>(w >> 56) - static_cast<uint32_t>(kWeakKind);
  if (n > 6) return false;
  // The n bytes behind the kind byte; the shift of 63 - 8n leaves none of them (0) for n = 0.
  *handle = ((w << 8) >> 1) >> (63 - 8 * n);
  *count = static_cast<int>(n);
  *bit += 8 + 8 * static_cast<int64_t>(n);
  return true;
}

}  // namespace tracery::road_bits
