/*
 * Holds dimension variables in one array per kind and finds a variable by looking its group code
 * up in a table whose position is also the array index. The same position selects the catalogue
 * message of the default, and the built-in value or the room of a text. Construction and reset
 * fill the arrays from the catalogue; the typed accessors, copying and both filed forms then work
 * on those arrays. Texts are module-memory copies owned by the set. The binary form carries no
 * group codes, so its writer and reader must keep one common order.
 */
#include "model/values/dimension_variables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "platform/reports.h"
#include "serialization/group_codes.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/module_memory.h"

namespace tracery {

namespace {

// The groups of each kind in declaration order, the message of each default and the built-in
// value used when the message's text does not parse.
constexpr int16_t kSwitchGroups[kDimensionSwitchCount] = {71, 72, 73, 74, 75, 76, 170, 172, 173, 174, 175, 281, 282, 288};
// Pairs up by position with kSwitchGroups: position 6 is group 170, message 92, built-in 0. A new
// group must go into all three tables at the same place, and the fixed indexes in the binary form
// shift with it.
constexpr int kSwitchMessages[kDimensionSwitchCount] = {84, 85, 86, 87, 88, 89, 92, 94, 95, 96, 97, 109, 110, 139};
constexpr int32_t kSwitchFallbacks[kDimensionSwitchCount] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The binary form addresses these by index, in runs 0..1, 2..4 and 5..8, so reordering the table
// changes what is filed.
constexpr int16_t kByteGroups[kDimensionByteCount] = {171, 78, 283, 280, 287, 284, 285, 286, 77};
constexpr int kByteMessages[kDimensionByteCount] = {93, 91, 111, 108, 138, 112, 113, 114, 90};
constexpr uint8_t kByteFallbacks[kDimensionByteCount] = {2, 0, 1, 0, 3, 0, 0, 0, 0};

// The binary form files the words in table order, with 275 second; the tagged form writes 275
// apart from the others.
constexpr int16_t kWordGroups[kDimensionWordCount] = {270, 275, 271, 272, 273, 274};
constexpr int kWordMessages[kDimensionWordCount] = {115, 137, 116, 117, 118, 119};
constexpr int16_t kWordFallbacks[kDimensionWordCount] = {2, 0, 4, 4, 2, 2};

constexpr int16_t kRealGroups[kDimensionRealCount] = {40,  41,  42,  43,  44,  45,  46,  47, 48,
                                                      140, 141, 142, 143, 144, 145, 146, 147};
constexpr int kRealMessages[kDimensionRealCount] = {69, 70, 71, 72, 73, 74, 75, 76, 77,
                                                    78, 79, 80, 81, 82, 83, 106, 107};
constexpr double kRealFallbacks[kDimensionRealCount] = {1.0,  0.18, 0.0625, 0.38, 0.18, 0.0, 0.0, 0.0, 0.0,
                                                        0.18, 0.09, 0.0,    25.4, 1.0,  0.0, 1.0, 0.09};

constexpr int16_t kTextGroups[kDimensionTextCount] = {3, 4, 5, 6, 7};
constexpr int kTextMessages[kDimensionTextCount] = {98, 99, 100, 101, 102};
// With the terminator counted, the longest text is 120 characters for groups 3 and 4 and 256 for
// groups 5 to 7.
constexpr int kTextSizes[kDimensionTextCount] = {kDimensionPostfixTextSize, kDimensionPostfixTextSize,
                                                 kDimensionBlockTextSize, kDimensionBlockTextSize,
                                                 kDimensionBlockTextSize};
// What the filers write for a missing text.
constexpr const char* kTextReplacements[kDimensionTextCount] = {"", "", "", "", ""};

constexpr int16_t kColourGroups[kDimensionColourCount] = {176, 177, 178};
constexpr int kColourMessages[kDimensionColourCount] = {103, 104, 105};
constexpr int16_t kColourFallbacks[kDimensionColourCount] = {0, 0, 0};

// Linear search giving the array index, or -1 when the code is absent. No code stands in two
// tables, so callers may try the tables in any order.
template <size_t N>
int position_of(const int16_t (&groups)[N], int16_t group) {
  for (size_t i = 0; i < N; ++i)
    if (groups[i] == group) return static_cast<int>(i);
  return -1;
}

// The default text of a message, or null when no catalogue is loaded (the built-in values
// serve then, without a report).
const char* default_text(int id) {
  return messages_available() ? lookup_message(kDimensionMessageGroup, id) : nullptr;
}

// The text goes to a %s, so callers must pass a string and not null.
void report_bad_default(int id, const char* text) {
  report_formatted("dimension default %d:%d \"%s\" is not a value; the built-in value is used",
                   kDimensionMessageGroup, id, text);
}

// A parsed integer: the whole text one decimal number, within long.
bool parse_integer(const char* text, long* out) {
  if (!text || !*text) return false;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good text.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // "12" passes; "abc" fails because nothing was consumed, and "12x" because something is left
  // over. strtol skips leading blanks, so " 12" passes too.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = value;
  return true;
}

// The length excludes the terminator, which is added here. The caller owns the result and releases
// it with module_free; null means out of memory.
char* copy_text(const char* value, size_t length) {
  auto* copy = static_cast<char*>(module_alloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, value, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

bool parse_default_real(const char* text, double* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // ERANGE can also report a value too small for a double, so such a text may be refused like an
  // overflowing one. The decimal mark strtod accepts follows the current C locale.
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  *out = value;
  return true;
}

// The value wraps instead of being refused: "300" gives 44 and "-1" gives 255. Going through
// unsigned long makes the mask well defined for negative numbers.
bool parse_default_byte(const char* text, uint8_t* out) {
  long value = 0;
  if (!parse_integer(text, &value)) return false;
  *out = static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFFu);
  return true;
}

// Wraps in the same way at 16 bits: "40000" becomes -25536.
bool parse_default_short(const char* text, int16_t* out) {
  long value = 0;
  if (!parse_integer(text, &value)) return false;
  *out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu));
  return true;
}

void copy_default_text(char* destination, const char* text, size_t size) {
  if (!destination || size == 0) return;
  destination[0] = '\0';
  if (!text || std::strcmp(text, " ") == 0) return;
  // strncpy adds no terminator when the text fills the space, so the last byte is set separately.
  // A size of 121 keeps at most 120 characters.
  std::strncpy(destination, text, size - 1);
  destination[size - 1] = '\0';
}

DimensionVariableKind dimension_variable_kind(int16_t group) {
  if (position_of(kRealGroups, group) >= 0) return DimensionVariableKind::Real;
  if (position_of(kSwitchGroups, group) >= 0 || position_of(kByteGroups, group) >= 0 ||
      position_of(kWordGroups, group) >= 0)
    return DimensionVariableKind::Integer;
  if (position_of(kTextGroups, group) >= 0) return DimensionVariableKind::Text;
  if (position_of(kColourGroups, group) >= 0) return DimensionVariableKind::Colour;
  if (group == kDimensionTextStyleGroup) return DimensionVariableKind::TextStyle;
  return DimensionVariableKind::None;
}

// setDefaults frees the texts it replaces, which works on a new object only because texts_ is
// initialised to null pointers.
DimensionVariables::DimensionVariables() { setDefaults(); }

DimensionVariables::~DimensionVariables() { freeTexts(); }

// Clearing each pointer after the release keeps a later call from freeing the same block twice.
void DimensionVariables::freeTexts() {
  for (char*& text : texts_) {
    module_free(text);
    text = nullptr;
  }
}

void DimensionVariables::setDefaults() {
  textStyle_ = kNullId;
  for (int i = 0; i < kDimensionRealCount; ++i) {
    // The built-in value goes in first; the parser overwrites it only on success, so a missing or
    // bad text leaves it standing. The byte and word loops rely on the same rule.
    reals_[i] = kRealFallbacks[i];
    const char* text = default_text(kRealMessages[i]);
    if (text && !parse_default_real(text, &reals_[i])) report_bad_default(kRealMessages[i], text);
  }
  for (int i = 0; i < kDimensionSwitchCount; ++i) {
    switches_[i] = kSwitchFallbacks[i];
    uint8_t value = 0;
    const char* text = default_text(kSwitchMessages[i]);
    if (!text) continue;
    // Parsed into a local so that the stored switch stays 0 or 1: a default of "2" stores 1.
    if (parse_default_byte(text, &value))
      switches_[i] = value != 0 ? 1 : 0;
    else
      report_bad_default(kSwitchMessages[i], text);
  }
  for (int i = 0; i < kDimensionByteCount; ++i) {
    bytes_[i] = kByteFallbacks[i];
    const char* text = default_text(kByteMessages[i]);
    if (text && !parse_default_byte(text, &bytes_[i])) report_bad_default(kByteMessages[i], text);
  }
  for (int i = 0; i < kDimensionWordCount; ++i) {
    words_[i] = kWordFallbacks[i];
    const char* text = default_text(kWordMessages[i]);
    if (text && !parse_default_short(text, &words_[i])) report_bad_default(kWordMessages[i], text);
  }
  for (int i = 0; i < kDimensionColourCount; ++i) {
    int16_t colour = kColourFallbacks[i];
    const char* text = default_text(kColourMessages[i]);
    if (text && !parse_default_short(text, &colour)) {
      report_bad_default(kColourMessages[i], text);
      colour = kColourFallbacks[i];
    }
    // A number can parse and still be refused by the colour value itself, so this second check
    // also falls back to the built-in colour.
    if (colours_[i].setColourIndex(colour) != StatusOk) {
      report_bad_default(kColourMessages[i], text ? text : "");
      colours_[i].setColourIndex(kColourFallbacks[i]);
    }
  }
  for (int i = 0; i < kDimensionTextCount; ++i) {
    char buffer[kDimensionBlockTextSize];
    // The buffer has the larger room, 257, so it also holds the texts limited to 121. Longer
    // defaults are cut here, whereas setText refuses them.
    copy_default_text(buffer, default_text(kTextMessages[i]), static_cast<size_t>(kTextSizes[i]));
    char* copy = copy_text(buffer, std::strlen(buffer));
    // After a failed allocation the old text is still released and the variable becomes missing.
    if (!copy) report_formatted("dimension default text %d:%d: out of memory", kDimensionMessageGroup, kTextMessages[i]);
    module_free(texts_[i]);
    texts_[i] = copy;
  }
}

Status DimensionVariables::copyFrom(const DimensionVariables& other) {
  // memcpy must not be given overlapping source and destination, so copying a set onto itself
  // stops here.
  if (&other == this) return StatusOk;
  std::memcpy(switches_, other.switches_, sizeof switches_);
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  std::memcpy(words_, other.words_, sizeof words_);
  std::memcpy(reals_, other.reals_, sizeof reals_);
  for (int i = 0; i < kDimensionColourCount; ++i) colours_[i] = other.colours_[i];
  textStyle_ = other.textStyle_;
  Status result = StatusOk;
  for (int i = 0; i < kDimensionTextCount; ++i) {
    // The loop goes on after a failure and keeps the first bad status. A text that could not be
    // copied retains its former value, and a text missing in other becomes missing here.
    const Status status = setText(kTextGroups[i], other.texts_[i]);
    if (status != StatusOk && result == StatusOk) result = status;
  }
  return result;
}

// An unknown code and a stored zero both read 0.0; dimension_variable_kind tells them apart.
double DimensionVariables::real(int16_t group) const {
  const int i = position_of(kRealGroups, group);
  return i < 0 ? 0.0 : reals_[i];
}

Status DimensionVariables::setReal(int16_t group, double value) {
  const int i = position_of(kRealGroups, group);
  if (i < 0) return StatusInvalidInput;
  reals_[i] = value;
  return StatusOk;
}

int32_t DimensionVariables::integer(int16_t group) const {
  int i = position_of(kSwitchGroups, group);
  if (i >= 0) return switches_[i];
  i = position_of(kByteGroups, group);
  if (i >= 0) return bytes_[i];
  i = position_of(kWordGroups, group);
  return i < 0 ? 0 : words_[i];
}

Status DimensionVariables::setInteger(int16_t group, int32_t value) {
  int i = position_of(kSwitchGroups, group);
  if (i >= 0) {
    switches_[i] = value != 0 ? 1 : 0;
    return StatusOk;
  }
  i = position_of(kByteGroups, group);
  if (i >= 0) {
    // Checked before the narrowing cast, so 255 is stored and 256 is refused instead of wrapping
    // to 0.
    if (value < 0 || value > UINT8_MAX) return StatusValueOutOfRange;
    bytes_[i] = static_cast<uint8_t>(value);
    return StatusOk;
  }
  i = position_of(kWordGroups, group);
  if (i < 0) return StatusInvalidInput;
  if (value < INT16_MIN || value > INT16_MAX) return StatusValueOutOfRange;
  words_[i] = static_cast<int16_t>(value);
  return StatusOk;
}

// The pointer refers to the set's own memory and is valid only until that text is replaced or the
// set is destroyed.
const char* DimensionVariables::text(int16_t group) const {
  const int i = position_of(kTextGroups, group);
  return i < 0 ? nullptr : texts_[i];
}

Status DimensionVariables::setText(int16_t group, const char* value) {
  const int i = position_of(kTextGroups, group);
  if (i < 0) return StatusInvalidInput;
  if (!value) {
    module_free(texts_[i]);
    texts_[i] = nullptr;
    return StatusOk;
  }
  const size_t length = std::strlen(value);
  // For group 3, 120 characters need 121 bytes and fit; 121 characters are refused.
  if (length + 1 > static_cast<size_t>(kTextSizes[i])) return StatusValueOutOfRange;
  // Copying before freeing lets value point at the text being replaced, and leaves the old text in
  // place when memory runs out.
  char* copy = copy_text(value, length);
  if (!copy) return StatusOutOfMemory;
  module_free(texts_[i]);
  texts_[i] = copy;
  return StatusOk;
}

int16_t DimensionVariables::colour(int16_t group) const {
  const OwningPointer* value = colourValue(group);
  return value ? value->colourIndex() : int16_t{0};
}

Status DimensionVariables::setColour(int16_t group, int16_t number) {
  OwningPointer* value = colourValue(group);
  return value ? value->setColourIndex(number) : StatusInvalidInput;
}

// Points into the set's own array, so the result must not outlive the set.
OwningPointer* DimensionVariables::colourValue(int16_t group) {
  const int i = position_of(kColourGroups, group);
  return i < 0 ? nullptr : &colours_[i];
}

const OwningPointer* DimensionVariables::colourValue(int16_t group) const {
  const int i = position_of(kColourGroups, group);
  return i < 0 ? nullptr : &colours_[i];
}

Status DimensionVariables::writeBinary(Serializer* filer) const {
  // Indexes 0 to 10 are the switches up to group 175; the remaining three are filed between the
  // bytes. Any change of order or width here must be repeated in readBinary.
  for (int i = 0; i < 11; ++i) filer->writeBool(switches_[i]);
  filer->writeUint8(bytes_[0]);   // 171
  filer->writeUint8(bytes_[1]);   // 78
  filer->writeBool(switches_[11]);  // 281
  filer->writeBool(switches_[12]);  // 282
  for (int i = 2; i < 5; ++i) filer->writeUint8(bytes_[i]);  // 283, 280, 287
  filer->writeBool(switches_[13]);  // 288
  for (int i = 5; i < 9; ++i) filer->writeUint8(bytes_[i]);  // 284, 285, 286, 77
  for (int16_t word : words_) filer->writeInt16(word);
  filer->writeStrongRef(&textStyle_);
  for (double value : reals_) filer->writeReal(value);
  // A missing text has no mark of its own in the stream, so reading it back yields a present text.
  for (int i = 0; i < kDimensionTextCount; ++i) filer->writeString(texts_[i] ? texts_[i] : kTextReplacements[i]);
  Status status = StatusOk;
  for (const OwningPointer& colour : colours_) {
    status = const_cast<OwningPointer&>(colour).writeBinary(filer);
    if (status != StatusOk) return status;
  }
  return status;
}

Status DimensionVariables::readBinary(Serializer* filer) {
  // Reads into a local first, so a failed read keeps the old switch and any nonzero value becomes
  // 1.
  auto read_switch = [filer](int32_t* out) {
    int value = 0;
    if (filer->readBool(&value) == StatusOk) *out = value != 0 ? 1 : 0;
  };
  for (int i = 0; i < 11; ++i) read_switch(&switches_[i]);
  filer->readUint8(&bytes_[0]);
  filer->readUint8(&bytes_[1]);
  read_switch(&switches_[11]);
  read_switch(&switches_[12]);
  for (int i = 2; i < 5; ++i) filer->readUint8(&bytes_[i]);
  read_switch(&switches_[13]);
  for (int i = 5; i < 9; ++i) filer->readUint8(&bytes_[i]);
  for (int16_t& word : words_) filer->readInt16(&word);
  filer->readStrongRef(&textStyle_);
  for (double& value : reals_) filer->readReal(&value);
  for (int i = 0; i < kDimensionTextCount; ++i) {
    // The old text is released and its pointer cleared before the read, so a failure leaves the
    // variable missing and not dangling.
    module_free(texts_[i]);
    texts_[i] = nullptr;
    char* text = nullptr;
    if (filer->readString(&text) != StatusOk) {
      module_free(text);
      break;
    }
    // A text longer than the variable's room is cut to it.
    if (text && std::strlen(text) >= static_cast<size_t>(kTextSizes[i])) text[kTextSizes[i] - 1] = '\0';
    // The set takes ownership of the string that was read. A successful read without a string is
    // stored as an allocated empty text.
    texts_[i] = text ? text : copy_text("", 0);
  }
  Status status = StatusOk;
  for (OwningPointer& colour : colours_) {
    // A failure stops here, so later colours keep their former values.
    status = colour.readBinary(filer);
    if (status != StatusOk) return status;
  }
  return status;
}

Status DimensionVariables::writeTagged(TaggedSerializer* filer) const {
  Status status = StatusOk;
  for (int i = 0; i < kDimensionTextCount; ++i)
    status = filer->writeText(kTextGroups[i], texts_[i] ? texts_[i] : kTextReplacements[i]);
  for (int i = 0; i < kDimensionRealCount; ++i) status = filer->writeReal(kRealGroups[i], reals_[i], kDefaultPrecision);
  // integer() searches the switch, byte and word tables, so the numeric ranges below may cross
  // kinds: 71..78 covers six switches and the bytes 77 and 78.
  auto write16 = [&](int16_t group) { status = filer->writeInt16(group, static_cast<int16_t>(integer(group))); };
  // The cast keeps the 8 bits but not the sign: a stored 200 is filed as -56.
  auto write8 = [&](int16_t group) { status = filer->writeInt8(group, static_cast<int8_t>(integer(group))); };
  for (int16_t group = 71; group <= 78; ++group) write16(group);
  for (int16_t group = 170; group <= 175; ++group) write16(group);
  // The element's distance from the start of the array gives its table position, and so its group
  // code.
  for (const OwningPointer& colour : colours_)
    status = filer->writeInt16(kColourGroups[&colour - colours_], colour.colourIndex());
  // Stops at 274 because 275 follows the text style id in this form.
  for (int16_t group = 270; group <= 274; ++group) write16(group);
  status = filer->writeId(kDimensionTextStyleGroup, &textStyle_);
  write16(275);
  // Switches 281 and 282 are filed here in 8 bits together with the bytes, while 288 takes 16.
  for (int16_t group = 280; group <= 287; ++group) write8(group);
  write16(288);
  return status;
}

}  // namespace tracery
