#include "entities/optional_reals.h"

#include <cstring>

#include "foundation/base_services.h"
#include "store/module_memory.h"

namespace tracery {

OptionalReals::OptionalReals(const uint8_t* counts, int fields) : fields_(fields > 5 ? 5 : fields) {
  TR_ASSERT(fields <= 5);
  for (int i = 0; i < fields_; ++i) counts_[i] = counts[i];
}

OptionalReals::~OptionalReals() {
  if (words_) module_free(words_);
}

int OptionalReals::offsetOf(uint32_t bits, int field) const {
  int at = 0;
  for (int i = 0; i < field; ++i)
    if (bits & bitOf(i)) at += counts_[i];
  return at;
}

int OptionalReals::wordCount(uint32_t bits) const { return offsetOf(bits, fields_); }

const double* OptionalReals::find(uint32_t bits, int field) const {
  if (field < 0 || field >= fields_ || !(bits & bitOf(field)) || !words_) return nullptr;
  return words_ + offsetOf(bits, field);
}

bool OptionalReals::put(uint32_t* bits, int field, const double* values) {
  if (field < 0 || field >= fields_) return false;
  const uint32_t old_bits = *bits;
  const bool had = (old_bits & bitOf(field)) != 0;
  if (had && values && (words_ || counts_[field] == 0)) {
    if (counts_[field] > 0)
      std::memcpy(words_ + offsetOf(old_bits, field), values, sizeof(double) * counts_[field]);
    return true;
  }
  if (!had && !values) return true;
  const uint32_t new_bits = values ? (old_bits | bitOf(field)) : (old_bits & ~bitOf(field));
  const int count = wordCount(new_bits);
  double* words = nullptr;
  if (count > 0) {
    words = static_cast<double*>(module_alloc(sizeof(double) * static_cast<size_t>(count)));
    if (!words) return false;
  }
  // The other fields move to their places in the new block.
  for (int i = 0; i < fields_; ++i) {
    if (i == field || !(new_bits & bitOf(i)) || counts_[i] == 0) continue;
    std::memcpy(words + offsetOf(new_bits, i), words_ + offsetOf(old_bits, i), sizeof(double) * counts_[i]);
  }
  if (values && counts_[field] > 0)
    std::memcpy(words + offsetOf(new_bits, field), values, sizeof(double) * counts_[field]);
  if (words_) module_free(words_);
  words_ = words;
  *bits = new_bits;
  return true;
}

bool OptionalReals::assign(uint32_t* bits, uint32_t present, const double* values) {
  uint32_t mask = 0;
  for (int i = 0; i < fields_; ++i) mask |= bitOf(i);
  present &= mask;
  const uint32_t old_bits = *bits & mask;
  const int count = wordCount(present);
  double* words = words_;
  if (present != old_bits || !words_) {
    words = nullptr;
    if (count > 0) {
      words = static_cast<double*>(module_alloc(sizeof(double) * static_cast<size_t>(count)));
      if (!words) return false;
    }
  }
  // Fields hold a real or two: copied one by one.
  int from = 0, at = 0;
  for (int i = 0; i < fields_; ++i) {
    const int field_count = counts_[i];
    if (present & bitOf(i))
      for (int k = 0; k < field_count; ++k) words[at++] = values[from + k];
    from += field_count;
  }
  if (words != words_) {
    if (words_) module_free(words_);
    words_ = words;
  }
  *bits = (*bits & ~mask) | present;
  return true;
}

}  // namespace tracery
