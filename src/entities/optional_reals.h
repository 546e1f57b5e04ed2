#pragma once
// A small packed block of optional real fields, for entities whose usual values cost no
// storage: each field has a presence bit among the subclass bits 20..24 of the entity's layout
// flags and a number of words; only present fields take words, in bit order. Present fields of
// one real in all (a bulge alone, a thickness alone) keep it in place of the block's address,
// without a block.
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
  // The most reals that all fields take together.
  static constexpr int kMostReals = 16;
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
  // The reals of the present fields: the block, the one real kept in place, or null.
  double* data() { return one_ ? &store_.one : store_.block; }
  const double* data() const { return one_ ? &store_.one : store_.block; }
  // Takes the count reals at values (ready in a scratch run) as the new storage: one kept in
  // place, more in a new block. False when out of memory, with the storage as it was.
  bool takeReals(const double* values, int count);

  uint8_t counts_[5] = {};
  bool one_ = false;  // store_ holds the one real, not a block
  int fields_ = 0;
  union Store {
    double* block;
    double one;
  } store_{nullptr};
};

}  // namespace tracery
