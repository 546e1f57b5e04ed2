/*
 * Keeps the present fields' reals in one packed run, while the caller holds the presence bits and
 * passes them in, so bits and storage must stay paired. put and assign build a changed run in a
 * scratch array and takeReals turns it into storage. The bits are written after that succeeds, so
 * a failed allocation changes neither.
 */
#include "entities/optional_reals.h"

#include <cstring>

#include "foundation/base_services.h"
#include "store/module_memory.h"

namespace tracery {

// The clamp comes before the loop because counts_ has five places to write.
OptionalReals::OptionalReals(const uint8_t* counts, int fields) : fields_(fields > 5 ? 5 : fields) {
  TR_ASSERT(fields <= 5);
  int total = 0;
  for (int i = 0; i < fields_; ++i) total += counts_[i] = counts[i];
  TR_ASSERT(total <= kMostReals);
}

OptionalReals::~OptionalReals() {
  if (!one_ && store_.block) module_free(store_.block);
}

// Sums the counts of the present fields before this one. With counts 2, 1, 3 and fields 0 and 2
// present, field 2 starts at 2 and wordCount gives 5.
int OptionalReals::offsetOf(uint32_t bits, int field) const {
  int at = 0;
  for (int i = 0; i < field; ++i)
    if (bits & bitOf(i)) at += counts_[i];
  return at;
}

int OptionalReals::wordCount(uint32_t bits) const { return offsetOf(bits, fields_); }

const double* OptionalReals::find(uint32_t bits, int field) const {
  const double* reals = data();
  if (field < 0 || field >= fields_ || !(bits & bitOf(field)) || !reals) return nullptr;
  return reals + offsetOf(bits, field);
}

// Allocates and fills the new block before freeing the old one, so a failure returns with the
// storage intact. A count of 0 leaves a null block.
bool OptionalReals::takeReals(const double* values, int count) {
  double* block = nullptr;
  if (count > 1) {
    block = static_cast<double*>(module_alloc(sizeof(double) * static_cast<size_t>(count)));
    if (!block) return false;
    std::memcpy(block, values, sizeof(double) * static_cast<size_t>(count));
  }
  if (!one_ && store_.block) module_free(store_.block);
  one_ = count == 1;
  if (one_) {
    store_.one = values[0];
  } else {
    store_.block = block;
  }
  return true;
}

bool OptionalReals::put(uint32_t* bits, int field, const double* values) {
  if (field < 0 || field >= fields_) return false;
  const uint32_t old_bits = *bits;
  const bool had = (old_bits & bitOf(field)) != 0;
  if (had && values && (data() || counts_[field] == 0)) {
    if (counts_[field] > 0) std::memcpy(data() + offsetOf(old_bits, field), values, sizeof(double) * counts_[field]);
    return true;
  }
  if (!had && !values) return true;
  const uint32_t new_bits = values ? (old_bits | bitOf(field)) : (old_bits & ~bitOf(field));
  const int count = wordCount(new_bits);
  // The fields in their places of the new run (at most five fields of a few reals each).
  double run[kMostReals];
  if (count > kMostReals) return false;
  const double* old = data();
  // Adding or removing a field shifts those behind it, so each kept field moves from its offset
  // under the old bits to its offset under the new ones.
  for (int i = 0; i < fields_; ++i) {
    if (i == field || !(new_bits & bitOf(i)) || counts_[i] == 0) continue;
    std::memcpy(run + offsetOf(new_bits, i), old + offsetOf(old_bits, i), sizeof(double) * counts_[i]);
  }
  if (values && counts_[field] > 0)
    std::memcpy(run + offsetOf(new_bits, field), values, sizeof(double) * counts_[field]);
  if (!takeReals(run, count)) return false;
  *bits = new_bits;
  return true;
}

bool OptionalReals::assign(uint32_t* bits, uint32_t present, const double* values) {
  uint32_t mask = 0;
  for (int i = 0; i < fields_; ++i) mask |= bitOf(i);
  present &= mask;
  const uint32_t old_bits = *bits & mask;
  const int count = wordCount(present);
  if (count > kMostReals) return false;
  // Fields hold a real or two: copied one by one, over the storage when it holds the same
  // fields, else into a run that becomes the new storage.
  double run[kMostReals];
  const bool in_place = present == old_bits && data();
  double* to = in_place ? data() : run;
  // from also steps over absent fields, at does not: with counts 1, 2, 1 and field 1 absent,
  // values[0] and values[3] go to places 0 and 1.
  int from = 0, at = 0;
  for (int i = 0; i < fields_; ++i) {
    const int field_count = counts_[i];
    if (present & bitOf(i))
      for (int k = 0; k < field_count; ++k) to[at++] = values[from + k];
    from += field_count;
  }
  if (!in_place && !takeReals(run, count)) return false;
  *bits = (*bits & ~mask) | present;
  return true;
}

}  // namespace tracery
