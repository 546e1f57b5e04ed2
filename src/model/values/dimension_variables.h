#pragma once
// DimensionVariables: one complete set of the 55 dimensioning variables. Every dimension-style
// record embeds one. Each variable is named by the group code under which the tagged form files
// it: fourteen 32-bit switches (0 or 1), nine bytes, six 16-bit words, the text style id,
// seventeen reals, five owned texts (a text may be missing) and three colour values.
//
// The defaults are the texts 119:69..139 of the message catalogue, parsed when a set is made or
// reset; a text that does not parse is reported and the built-in value of that variable is used.
#include <cstddef>
#include <cstdint>

#include "model/values/colour_value.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class Serializer;
class TaggedSerializer;

inline constexpr int kDimensionVariableCount = 55;
inline constexpr int kDimensionRealCount = 17;
inline constexpr int kDimensionSwitchCount = 14;
inline constexpr int kDimensionByteCount = 9;
inline constexpr int kDimensionWordCount = 6;
// Switches, bytes and words together: the variables the group-code interface calls integers.
inline constexpr int kDimensionIntegerCount = kDimensionSwitchCount + kDimensionByteCount + kDimensionWordCount;
inline constexpr int kDimensionTextCount = 5;
inline constexpr int kDimensionColourCount = 3;
inline constexpr int16_t kDimensionTextStyleGroup = 340;
// Room of the texts, terminator included: the two templates (groups 3, 4) and the three arrow
// block names (5..7).
inline constexpr int kDimensionPostfixTextSize = 121;
inline constexpr int kDimensionBlockTextSize = 257;
// The message group of the defaults.
inline constexpr int kDimensionMessageGroup = 119;

// What kind of variable a group code names.
enum class DimensionVariableKind { None, Real, Integer, Text, Colour, TextStyle };

// The kind of the variable of a group code; None for codes that name none.
DimensionVariableKind dimension_variable_kind(int16_t group);

// The parsers of the default texts: the text must hold exactly one value and nothing after it.
// False (out unchanged) when it does not. Bytes and words keep the low 8 or 16 bits.
bool parse_default_real(const char* text, double* out);
bool parse_default_byte(const char* text, uint8_t* out);
bool parse_default_short(const char* text, int16_t* out);
// Copies a default text into a buffer of size bytes: one blank stands for the empty text; any
// other text is cut to the buffer.
void copy_default_text(char* destination, const char* text, size_t size);

class DimensionVariables {
 public:
  // Every variable at its default.
  DimensionVariables();
  ~DimensionVariables();
  DimensionVariables(const DimensionVariables&) = delete;
  DimensionVariables& operator=(const DimensionVariables&) = delete;

  // Puts every variable back to its default (the text style none).
  void setDefaults();
  // Copies every variable of other (6 when a text cannot be copied).
  Status copyFrom(const DimensionVariables& other);

  // By group code; a code of another kind reads 0 / null and stores nothing (status 3).
  double real(int16_t group) const;
  Status setReal(int16_t group, double value);
  // Switches read 0 or 1 and store 1 for any value but 0; bytes and words refuse a value that
  // does not fit them (24, nothing stored).
  int32_t integer(int16_t group) const;
  Status setInteger(int16_t group, int32_t value);
  // Null for a missing text.
  const char* text(int16_t group) const;
  // Null makes the text missing; 6 out of memory; 24 when longer than the variable's room.
  Status setText(int16_t group, const char* value);
  int16_t colour(int16_t group) const;
  // The colour value's own check (151 above 256); 3 for a code of no colour.
  Status setColour(int16_t group, int16_t number);
  // The colour value itself (null for a code of no colour).
  OwningPointer* colourValue(int16_t group);
  const OwningPointer* colourValue(int16_t group) const;
  ObjectId textStyleId() const { return textStyle_; }
  void setTextStyleId(ObjectId id) { textStyle_ = id; }

  // Binary form, the fields in declaration order: the eleven switches 71..76, 170, 172..175 as
  // bools, bytes 171 and 78, switches 281 and 282, bytes 283, 280, 287, switch 288, bytes
  // 284..286 and 77, the words 270, 275, 271..274, the text style reference, the reals, the
  // texts (a missing one as its replacement text) and the colour values. Writing answers the
  // first failing colour's status, else the last colour's; reading likewise.
  Status writeBinary(Serializer* filer) const;
  Status readBinary(Serializer* filer);
  // Tagged form: all 55 groups, none left out as a default (a missing text as its replacement).
  // The status of the last write.
  Status writeTagged(TaggedSerializer* filer) const;

 private:
  void freeTexts();

  int32_t switches_[kDimensionSwitchCount];
  uint8_t bytes_[kDimensionByteCount];
  int16_t words_[kDimensionWordCount];
  ObjectId textStyle_;
  double reals_[kDimensionRealCount];
  char* texts_[kDimensionTextCount] = {};
  OwningPointer colours_[kDimensionColourCount];
};

}  // namespace tracery
