#pragma once
// DimensionVariables: the record of the 55 dimensioning variables that every dimension-style
// record embeds (the header variables hold another for the current settings). Each variable is
// named by the group code under which the tagged form files it; the record keeps the reals,
// the integers and flags, the five texts, the three colour numbers and the text style id, and
// files them in a fixed order in the binary form and by group in the tagged form.
//
// Least version: the defaults come from a table in this unit rather than from the message
// table, the colours are colour numbers and the texts live on the module heap.
#include <cstdint>

#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class Serializer;
class TaggedSerializer;

inline constexpr int kDimensionRealCount = 17;
inline constexpr int kDimensionIntegerCount = 29;
inline constexpr int kDimensionTextCount = 5;
inline constexpr int kDimensionColourCount = 3;
inline constexpr int16_t kDimensionTextStyleGroup = 340;
// Room of the texts: the two postfix texts (groups 3, 4) and the three block names (5..7).
inline constexpr int kDimensionPostfixTextSize = 121;
inline constexpr int kDimensionBlockTextSize = 257;

// What kind of variable a group code names.
enum class DimensionVariableKind { None, Real, Integer, Text, Colour, TextStyle };

// The kind of the variable of a group code; None for codes that name none.
DimensionVariableKind dimension_variable_kind(int16_t group);

class DimensionVariables {
 public:
  // Every variable at its default.
  DimensionVariables();
  ~DimensionVariables();
  DimensionVariables(const DimensionVariables&) = delete;
  DimensionVariables& operator=(const DimensionVariables&) = delete;

  // Puts every variable back to its default (texts freed).
  void setDefaults();
  // Copies every variable of other (6 when a text cannot be copied).
  Status copyFrom(const DimensionVariables& other);

  // By group code; a code of another kind reads 0 / null and stores nothing (status 3).
  double real(int16_t group) const;
  Status setReal(int16_t group, double value);
  int32_t integer(int16_t group) const;
  Status setInteger(int16_t group, int32_t value);
  const char* text(int16_t group) const;
  // Null empties the text; 6 out of memory; 24 when longer than the variable's room.
  Status setText(int16_t group, const char* value);
  int16_t colour(int16_t group) const;
  Status setColour(int16_t group, int16_t number);
  ObjectId textStyleId() const { return textStyle_; }
  void setTextStyleId(ObjectId id) { textStyle_ = id; }

  // Binary form: reals, integers (16-bit), texts, colours (16-bit), then the text style as a
  // strong reference. The serializer's status.
  Status write(Serializer* filer) const;
  Status read(Serializer* filer);
  // Tagged form: one pair per variable, by group.
  Status writeTagged(TaggedSerializer* filer) const;

 private:
  double reals_[kDimensionRealCount];
  int32_t integers_[kDimensionIntegerCount];
  char* texts_[kDimensionTextCount] = {};
  int16_t colours_[kDimensionColourCount];
  ObjectId textStyle_;
};

}  // namespace tracery
