#pragma once
// The layout of a drawing-file object record, written out bit by bit for tests: bits packed most
// significant first, the compact forms the record's fields use, handles, references in their
// plain and based forms, and the framing with length words and check value. Written from the
// record's layout, apart from the serializer that builds records.
#include <cstdint>
#include <vector>

#include "store/handle64.h"
#include "serialization/block_memory_stream.h"
#include "serialization/serializer.h"

namespace tracery::testing {

// Bits most significant first, as the record body packs them.
class Bits {
 public:
  Bits& put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }
  Bits& byte(uint8_t value) { return put(value, 8); }
  // A value 256 and above in compact 16: prefix 0 0 and the 16 bits, low byte first.
  Bits& wide16(uint16_t value) { return put(0, 2).byte(static_cast<uint8_t>(value)).byte(static_cast<uint8_t>(value >> 8)); }
  // Compact 16: 1 0 for 0, 1 1 for 256, 0 1 and 8 bits for 1..255, else the wide form.
  Bits& compact16(uint16_t value) {
    if (value == 0) return put(2, 2);
    if (value == 256) return put(3, 2);
    if (value < 256) return put(1, 2).byte(static_cast<uint8_t>(value));
    return wide16(value);
  }
  Bits& raw32(uint32_t value) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bits& append(const Bits& other) {
    for (int64_t i = 0; i < other.used_; ++i) put((other.bytes_[i / 8] >> (7 - i % 8)) & 1, 1);
    return *this;
  }
  // The first count bits of a stream.
  Bits& appendStream(const BlockMemoryStream& stream, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* block = stream.blockAt(static_cast<int32_t>(i / 8 / stream.blockSize()));
      put((block[(i / 8) % stream.blockSize()] >> (7 - i % 8)) & 1, 1);
    }
    return *this;
  }
  int64_t size() const { return used_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t used_ = 0;
};

inline uint64_t value_of(const Handle64& handle) { return (uint64_t{handle.highWord()} << 32) | handle.lowWord(); }

inline int significant(uint64_t value) {
  int n = 0;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n;
}

// A handle in the body: its count byte and significant bytes, most significant first.
inline void put_handle(Bits* bits, uint64_t value) {
  const int n = significant(value);
  bits->byte(static_cast<uint8_t>(n));
  for (int i = n - 1; i >= 0; --i) bits->byte(static_cast<uint8_t>(value >> (8 * i)));
}

// A reference as the record's reference region holds it: kind code and count, then the bytes.
inline void put_reference(std::vector<uint8_t>* out, int code, uint64_t value, int count) {
  out->push_back(static_cast<uint8_t>(code | count));
  for (int i = count - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The plain form of a reference of a plain kind: the target's handle, or count 0 for none.
inline void put_plain(std::vector<uint8_t>* out, int code, uint64_t target) { put_reference(out, code, target, significant(target)); }

// The weak reference based on the object's own handle base (the owner's form).
inline void put_based_weak(std::vector<uint8_t>* out, uint64_t target, uint64_t base) {
  if (target == 0) return put_reference(out, 0x40, 0, 0);
  if (target == base + 1) return put_reference(out, 0x60, 0, 0);
  if (target + 1 == base) return put_reference(out, 0x80, 0, 0);
  const uint64_t d = target > base ? target - base : base - target;
  if (d >= target) return put_plain(out, 0x40, target);
  put_reference(out, target > base ? 0xA0 : 0xC0, d, significant(d));
}

// A framed record: the length words, the body, the check value over both.
inline std::vector<uint8_t> frame(const std::vector<uint8_t>& body) {
  const auto length = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> out;
  auto word = [&](uint16_t w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  };
  if (length < 0x8000) {
    word(static_cast<uint16_t>(length));
  } else {
    word(static_cast<uint16_t>((length & 0x7FFF) + 0x8000));
    word(static_cast<uint16_t>(length >> 15));
  }
  out.insert(out.end(), body.begin(), body.end());
  FilingContext context;
  context.startCheck();
  crc16_block(&context, out.data(), static_cast<int32_t>(out.size()));
  word(context.checkValue());
  return out;
}

}  // namespace tracery::testing
