#pragma once
// Handle64: the 64-bit persistent object handle, kept as two unsigned 32-bit words and computed
// in 16-bit pieces with explicit carries. A plain value: no virtual operations, no
// heap memory, copied by value.
//
// Forms: the full form is 8 bytes, most significant first; the short form is the full form
// without its leading zero bytes (0..8 bytes, none for the null handle); the text form is
// hexadecimal without leading zeros ("0" for the null handle), at most 16 digits, so a buffer of
// kHexBufferSize characters holds it with its terminating zero.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tracery {

class Handle64 {
 public:
  static constexpr int kHexBufferSize = 17;  // 16 digits and the terminating zero
  static constexpr int kByteSize = 8;        // bytes of the full form

  constexpr Handle64() = default;
  // From the two words, most significant first: the value is high_word * 2^32 + low_word.
  constexpr Handle64(uint32_t high_word, uint32_t low_word) : low_(low_word), high_(high_word) {}
  // From hexadecimal text through setFromHex (the null handle for a bad text).
  explicit Handle64(const char* text);

  // Parses hexadecimal text: leading blanks (0x20 only) are skipped, then at most 16 digits of
  // either case and nothing else. Any failure (null text included) makes this a copy of
  // g_null_handle. The empty text and a text of blanks only give zero.
  Handle64& setFromHex(const char* text);
  // Writes the text form (upper-case letter digits) and a terminating zero into a buffer of at
  // least kHexBufferSize characters.
  void toHex(char* buffer) const;
  // Prints the text form on the command line (print_message).
  void print() const;

  int equals(const Handle64& other) const { return low_ == other.low_ && high_ == other.high_; }
  int notEquals(const Handle64& other) const { return !equals(other); }
  int isNull() const { return low_ == 0 && high_ == 0; }
  // Unsigned comparisons, high word first.
  int lessThan(const Handle64& other) const;
  int lessOrEqual(const Handle64& other) const;
  int greaterOrEqual(const Handle64& other) const { return !lessThan(other); }

  // Adds one (the high word wraps silently at its top).
  Handle64& preIncrement();
  // Stores the current value into out, then adds one to this handle.
  void postIncrement(Handle64& out);
  // out = this + other modulo 2^64; this is unchanged. out may be this or other.
  Handle64& add(Handle64& out, const Handle64& other) const;
  Handle64& addAssign(const Handle64& other);
  // out = this - other modulo 2^64; other greater than this is reported (report_assertion) and
  // the wrapped difference is returned. out may be this or other.
  Handle64& subtract(Handle64& out, const Handle64& other) const;
  Handle64& subtractAssign(const Handle64& other);

  // The full form: 8 bytes, most significant first (one byte swap on a little-endian host).
  void toBytes(uint8_t* buffer) const {
    uint64_t value = uint64_t{high_} << 32 | low_;
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    std::memcpy(buffer, &value, sizeof value);
  }
  void fromBytes(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    high_ = static_cast<uint32_t>(value >> 32);
    low_ = static_cast<uint32_t>(value);
  }
  // The short form: stores n into *out_length and copies n bytes to dest (none when n is 0).
  // A null argument is reported and nothing is written.
  void toShortBytes(uint8_t* out_length, uint8_t* dest) const;
  // Sets the handle from n bytes of the short form. n above 8 or a null source is reported and
  // the handle is left unchanged.
  void fromShortBytes(uint8_t n, const uint8_t* source);

  // The low word when the high word is zero, else 0xFFFFFFFF (a saturated 32-bit count).
  uint32_t lowWordOrMax() const { return high_ == 0 ? low_ : 0xFFFFFFFFu; }

  uint32_t lowWord() const { return low_; }
  uint32_t highWord() const { return high_; }

  friend bool operator==(const Handle64& a, const Handle64& b) { return a.equals(b) != 0; }
  friend bool operator<(const Handle64& a, const Handle64& b) { return a.lessThan(b) != 0; }

 private:
  uint32_t low_ = 0;   // bits 0..31
  uint32_t high_ = 0;  // bits 32..63
};

static_assert(std::is_trivially_copyable_v<Handle64>);
static_assert(sizeof(Handle64) == 8);

// The one process-wide null handle, built from a text during static initialisation.
extern const Handle64 g_null_handle;

}  // namespace tracery
