/*
 * Keeps an entity's thickness and normal in a heap block that holds just the values its presence
 * bits name. The stores work out which words are needed and hand them to storeWords, which reuses
 * or replaces the block and sets the thickness bit; the normal's state bits are set by the caller
 * after it succeeds. The reads look at the bits first to find a word, so bits and block have to
 * change together.
 */
#include "entities/extruded_entity.h"

#include <cstdio>

#include "foundation/base_services.h"
#include "store/module_memory.h"

namespace tracery {

namespace {

// Stored (3) becomes 3 << 21 = 0x600000, which fills kExtrudedNormalStateMask.
uint32_t normal_state_bits(int state) { return static_cast<uint32_t>(state) << kExtrudedNormalStateShift; }

}  // namespace

void ExtrudedEntityImpl::reportNotOpen() const {
  char expr[48];
  std::snprintf(expr, sizeof expr, "%s open", kind_);
  check_call_result(expr, __FILE__, __LINE__, status_text(StatusNotOpen));
}

ExtrudedEntityImpl::~ExtrudedEntityImpl() {
  if (words_) module_free(words_);
  words_ = nullptr;
}

int ExtrudedEntityImpl::subclassWordCount() const {
  return ((layoutFlags() & kExtrudedThicknessStored) ? 1 : 0) + (normalState() == kExtrudedNormalStored ? 3 : 0);
}

// Sets the thickness bit itself but leaves the normal's state to the caller, which must update it
// when has_vector changes; until then normalState() describes the old block.
bool ExtrudedEntityImpl::storeWords(bool has_thickness, double thickness, bool has_vector, const Vector3d& vector) {
  const int count = (has_thickness ? 1 : 0) + (has_vector ? 3 : 0);
  const bool had_thickness = (layoutFlags() & kExtrudedThicknessStored) != 0;
  const bool had_vector = normalState() == kExtrudedNormalStored;
  double* words = words_;
  // The same words present are overwritten in place; otherwise a new block replaces the old.
  if (!(had_thickness == has_thickness && had_vector == has_vector && (words_ || count == 0))) {
    words = nullptr;
    if (count > 0) {
      words = static_cast<double*>(module_alloc(sizeof(double) * static_cast<size_t>(count)));
      if (!words) {
        // The entity keeps what it had: a value that cannot be stored is reported, never half kept.
        report_formatted("%s %p: no memory for its fields", kind_, static_cast<void*>(this));
        return false;
      }
    }
    // The old block is freed only once its replacement exists, so a failed allocation above leaves
    // block and bits matching. With count 0 the pointer becomes null.
    if (words_) module_free(words_);
    words_ = words;
  }
  // Thickness comes first when present: 2.5 with normal (1, 0, 0) is stored as 2.5, 1, 0, 0, while
  // a normal alone starts at word 0.
  int at = 0;
  if (has_thickness) words[at++] = thickness;
  if (has_vector) {
    words[at++] = vector.x;
    words[at++] = vector.y;
    words[at] = vector.z;
  }
  setSubclassBits(kExtrudedThicknessStored, has_thickness ? kExtrudedThicknessStored : 0u);
  return true;
}

void ExtrudedEntityImpl::storeThickness(double thickness) {
  // No thickness kept and none given: nothing changes (the common case of a write-back).
  if (thickness == 0.0 && !(layoutFlags() & kExtrudedThicknessStored)) return;
  // storedNormal() returns a copy, so the normal outlives the old block that storeWords may free.
  storeWords(thickness != 0.0, thickness, normalState() == kExtrudedNormalStored, storedNormal());
}

void ExtrudedEntityImpl::changeThicknessAndNormal(double thickness, const Vector3d& normal) {
  // The comparisons are exact: (0, 0, 2) is neither special case and takes three words.
  int state = kExtrudedNormalStored;
  if (is_zero_vector(normal)) state = kExtrudedNormalZero;
  if (is_default_normal(normal)) state = kExtrudedNormalDefault;
  if (storeWords(thickness != 0.0, thickness, state == kExtrudedNormalStored, normal))
    setSubclassBits(kExtrudedNormalStateMask, normal_state_bits(state));
  TR_ASSERT(normalState() != 0);
}

void ExtrudedEntityImpl::storeNormal(const Vector3d& normal) {
  // The default normal over the default normal: nothing changes.
  if (normalState() == kExtrudedNormalDefault && is_default_normal(normal)) return;
  const bool has_thickness = (layoutFlags() & kExtrudedThicknessStored) != 0;
  int state = kExtrudedNormalStored;
  if (is_zero_vector(normal)) state = kExtrudedNormalZero;
  if (is_default_normal(normal)) state = kExtrudedNormalDefault;
  // The thickness is passed on only to be copied into a new block if the normal's words appear or
  // disappear.
  if (storeWords(has_thickness, storedThickness(), state == kExtrudedNormalStored, normal))
    setSubclassBits(kExtrudedNormalStateMask, normal_state_bits(state));
  TR_ASSERT(normalState() != 0);
}

Vector3d ExtrudedEntityImpl::storedNormal() const {
  switch (normalState()) {
    case kExtrudedNormalZero: return Vector3d(0.0, 0.0, 0.0);
    case kExtrudedNormalStored: {
      const int at = (layoutFlags() & kExtrudedThicknessStored) ? 1 : 0;
      return words_ ? Vector3d(words_[at], words_[at + 1], words_[at + 2]) : kDefaultNormal;
    }
    default: return kDefaultNormal;
  }
}

double ExtrudedEntityImpl::storedThickness() const {
  return (layoutFlags() & kExtrudedThicknessStored) && words_ ? words_[0] : 0.0;
}

}  // namespace tracery
