#include "model/values/dimension_variables.h"

#include <cstring>

#include "store/module_memory.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"

namespace tracery {

namespace {

// The groups of each kind, in filing order, and their defaults.
constexpr int16_t kRealGroups[kDimensionRealCount] = {40,  41,  42,  43,  44,  45,  46,  47, 48,
                                                      140, 141, 142, 143, 144, 145, 146, 147};
constexpr double kRealDefaults[kDimensionRealCount] = {1.0,  0.18, 0.0625, 0.38, 0.18, 0.0, 0.0, 0.0, 0.0,
                                                       0.18, 0.09, 0.0,    25.4, 1.0,  0.0, 1.0, 0.09};
constexpr int16_t kIntegerGroups[kDimensionIntegerCount] = {71,  72,  73,  74,  75,  76,  77,  78,  170, 171,
                                                            172, 173, 174, 175, 270, 271, 272, 273, 274, 275,
                                                            280, 281, 282, 283, 284, 285, 286, 287, 288};
constexpr int32_t kIntegerDefaults[kDimensionIntegerCount] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2,
                                                              4, 4, 2, 2, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0};
constexpr int16_t kTextGroups[kDimensionTextCount] = {3, 4, 5, 6, 7};
constexpr int kTextSizes[kDimensionTextCount] = {kDimensionPostfixTextSize, kDimensionPostfixTextSize,
                                                 kDimensionBlockTextSize, kDimensionBlockTextSize,
                                                 kDimensionBlockTextSize};
constexpr int16_t kColourGroups[kDimensionColourCount] = {176, 177, 178};
constexpr int16_t kColourByBlock = 0;

template <size_t N>
int position_of(const int16_t (&groups)[N], int16_t group) {
  for (size_t i = 0; i < N; ++i)
    if (groups[i] == group) return static_cast<int>(i);
  return -1;
}

// The value kept for the group among the values of its kind; fallback for a group of another
// kind.
template <class T, size_t N>
T value_of(const int16_t (&groups)[N], const T (&values)[N], int16_t group, T fallback) {
  const int i = position_of(groups, group);
  return i < 0 ? fallback : values[i];
}

// Keeps the value for the group; a group of another kind is refused.
template <class T, size_t N>
Status store_value(const int16_t (&groups)[N], T (&values)[N], int16_t group, T value) {
  const int i = position_of(groups, group);
  if (i < 0) return StatusInvalidInput;
  values[i] = value;
  return StatusOk;
}

}  // namespace

DimensionVariableKind dimension_variable_kind(int16_t group) {
  if (position_of(kRealGroups, group) >= 0) return DimensionVariableKind::Real;
  if (position_of(kIntegerGroups, group) >= 0) return DimensionVariableKind::Integer;
  if (position_of(kTextGroups, group) >= 0) return DimensionVariableKind::Text;
  if (position_of(kColourGroups, group) >= 0) return DimensionVariableKind::Colour;
  if (group == kDimensionTextStyleGroup) return DimensionVariableKind::TextStyle;
  return DimensionVariableKind::None;
}

DimensionVariables::DimensionVariables() { setDefaults(); }

DimensionVariables::~DimensionVariables() {
  for (char*& text : texts_) {
    module_free(text);
    text = nullptr;
  }
}

void DimensionVariables::setDefaults() {
  std::memcpy(reals_, kRealDefaults, sizeof reals_);
  std::memcpy(integers_, kIntegerDefaults, sizeof integers_);
  for (char*& text : texts_) {
    module_free(text);
    text = nullptr;
  }
  for (int16_t& colour : colours_) colour = kColourByBlock;
  textStyle_ = kNullId;
}

Status DimensionVariables::copyFrom(const DimensionVariables& other) {
  if (&other == this) return StatusOk;
  std::memcpy(reals_, other.reals_, sizeof reals_);
  std::memcpy(integers_, other.integers_, sizeof integers_);
  std::memcpy(colours_, other.colours_, sizeof colours_);
  textStyle_ = other.textStyle_;
  Status result = StatusOk;
  for (int i = 0; i < kDimensionTextCount; ++i) {
    const Status status = setText(kTextGroups[i], other.texts_[i]);
    if (status != StatusOk && result == StatusOk) result = status;
  }
  return result;
}

double DimensionVariables::real(int16_t group) const { return value_of(kRealGroups, reals_, group, 0.0); }

Status DimensionVariables::setReal(int16_t group, double value) {
  return store_value(kRealGroups, reals_, group, value);
}

int32_t DimensionVariables::integer(int16_t group) const {
  return value_of(kIntegerGroups, integers_, group, int32_t{0});
}

Status DimensionVariables::setInteger(int16_t group, int32_t value) {
  return store_value(kIntegerGroups, integers_, group, value);
}

const char* DimensionVariables::text(int16_t group) const {
  return value_of(kTextGroups, texts_, group, static_cast<char*>(nullptr));
}

Status DimensionVariables::setText(int16_t group, const char* value) {
  const int i = position_of(kTextGroups, group);
  if (i < 0) return StatusInvalidInput;
  if (!value || !*value) {
    module_free(texts_[i]);
    texts_[i] = nullptr;
    return StatusOk;
  }
  const size_t length = std::strlen(value);
  if (length + 1 > static_cast<size_t>(kTextSizes[i])) return StatusValueOutOfRange;
  auto* copy = static_cast<char*>(module_alloc(length + 1));
  if (!copy) return StatusOutOfMemory;
  std::memcpy(copy, value, length + 1);
  module_free(texts_[i]);
  texts_[i] = copy;
  return StatusOk;
}

int16_t DimensionVariables::colour(int16_t group) const {
  return value_of(kColourGroups, colours_, group, int16_t{0});
}

Status DimensionVariables::setColour(int16_t group, int16_t number) {
  return store_value(kColourGroups, colours_, group, number);
}

Status DimensionVariables::write(Serializer* filer) const {
  for (double value : reals_) filer->writeReal(value);
  for (int32_t value : integers_) filer->writeInt16(static_cast<int16_t>(value));
  for (const char* text : texts_) filer->writeString(text ? text : "");
  for (int16_t colour : colours_) filer->writeInt16(colour);
  filer->writeStrongRef(&textStyle_);
  return filer->status();
}

Status DimensionVariables::read(Serializer* filer) {
  for (double& value : reals_) filer->readReal(&value);
  for (int32_t& value : integers_) {
    int16_t stored = 0;
    if (filer->readInt16(&stored) == StatusOk) value = stored;
  }
  for (int i = 0; i < kDimensionTextCount; ++i) {
    char* text = nullptr;
    if (filer->readString(&text) != StatusOk) break;
    // A text longer than the variable's room is cut to it.
    if (text && std::strlen(text) >= static_cast<size_t>(kTextSizes[i])) text[kTextSizes[i] - 1] = '\0';
    module_free(texts_[i]);
    texts_[i] = nullptr;
    if (text && *text)
      texts_[i] = text;
    else
      module_free(text);
  }
  for (int16_t& colour : colours_) filer->readInt16(&colour);
  filer->readStrongRef(&textStyle_);
  return filer->status();
}

Status DimensionVariables::writeTagged(TaggedSerializer* filer) const {
  for (int i = 0; i < kDimensionTextCount; ++i)
    if (texts_[i]) filer->writeText(kTextGroups[i], texts_[i]);
  for (int i = 0; i < kDimensionRealCount; ++i) filer->writeReal(kRealGroups[i], reals_[i], kDefaultPrecision);
  for (int i = 0; i < kDimensionIntegerCount; ++i) {
    if (group_code_value_type(kIntegerGroups[i]) == kValueInt8)
      filer->writeInt8(kIntegerGroups[i], static_cast<int8_t>(integers_[i]));
    else
      filer->writeInt16(kIntegerGroups[i], static_cast<int16_t>(integers_[i]));
  }
  for (int i = 0; i < kDimensionColourCount; ++i) filer->writeInt16(kColourGroups[i], colours_[i]);
  if (!textStyle_.isNull()) filer->writeId(kDimensionTextStyleGroup, &textStyle_);
  return filer->status();
}

}  // namespace tracery
