#pragma once
// A small packed block of optional real fields, for entities whose usual values cost no
// storage: each field has a presence bit among the subclass bits 20..24 of the entity's layout
// flags and a number of words; only present fields take words, in bit order.
#include <cstdint>

namespace tracery {

class OptionalReals {
 public:
  // counts[i] is the number of reals of the field of bit 20 + i; at most five fields.
  OptionalReals(const uint8_t* counts, int fields);
  ~OptionalReals();
  OptionalReals(const OptionalReals&) = delete;
  OptionalReals& operator=(const OptionalReals&) = delete;

  static constexpr int kFirstBit = 20;
  static uint32_t bitOf(int field) { return 1u << (kFirstBit + field); }

  // The reals of the field under the presence bits, or null when the field is absent.
  const double* find(uint32_t bits, int field) const;
  // Stores (values) or removes (null) the field; the new presence bits in *bits. False when out
  // of memory: the block and the bits stay as they were.
  bool put(uint32_t* bits, int field, const double* values);
  // Stores every field at once: the fields of present (presence bits) take their reals from
  // values (each field's reals at its place in a run of all fields' reals, absent ones included);
  // the others are removed. A present field whose words hold those values already stays in
  // place, and a block of the same fields is written over; otherwise one new block is made.
  // False when out of memory: the block and the bits stay as they were.
  bool assign(uint32_t* bits, uint32_t present, const double* values);
  // The words that the present fields take.
  int wordCount(uint32_t bits) const;

 private:
  int offsetOf(uint32_t bits, int field) const;

  uint8_t counts_[5] = {};
  int fields_ = 0;
  double* words_ = nullptr;
};

}  // namespace tracery
