#pragma once
// Dimension styles in the command core: the table of the 58 dimension variable descriptors
// (the 55 style variables of a DimensionSettings record and three header values) through
// which generic code reads, writes, compares and formats them; the overrides a dimension keeps
// in its extended data (the variables in which it differs from its style), collected, written,
// read back and applied; and the parent of a child style.
//
// Overrides live in the group of the program's own application (application index 0): the
// marker text, an opening brace, then pairs of a 16-bit code item and a value item, then the
// closing brace. Byte variables of codes 80..89 and 180..189 are written 10 lower and read back
// 10 higher; a text style is written as the handle of its record. Override groups come from
// drawing files: every damaged pair is reported and skipped, and reading never passes the end
// of the group's items.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/header_globals.h"

namespace tracery {

struct ExtDataStore;

inline constexpr int kDimensionDescriptorCount = 58;
inline constexpr int kDimensionStyleVariableCount = 55;
// The marker text that opens the override group.
extern const char* const kDimensionOverrideMarker;
// The most characters of an override text kept.
inline constexpr size_t kDimensionOverrideTextLimit = 248;

// Value kinds of a descriptor.
enum DimensionVariableKindCode : int16_t {
  kDimKindRealFactor = 0,
  kDimKindDistance = 1,
  kDimKindSwitch = 2,
  kDimKindSwitchExcluding4 = 3,
  kDimKindSwitchExcluding3 = 4,
  kDimKindBlockName = 5,
  kDimKindSmallNumber = 6,
  kDimKindText = 7,
  kDimKindSmallNumber2 = 8,
  kDimKindHeaderSwitch = 9,
  kDimKindHeaderSwitch2 = 10,
  kDimKindColour = 11,
  kDimKindStyleName = 12,
  kDimKindNumber = 13,
  kDimKindTextStyle = 14,
};

struct DimensionVariableDescriptor {
  int16_t kind;
  int32_t input_range;  // 1..11, 0 none
  int32_t code;         // group code in overrides and interchange data; 0 for the header values
  // Where the value lies in a DimensionSettings record (kinds 9, 10, 12 have none: -1).
  std::ptrdiff_t offset;
  int32_t description;  // message id (group 119) of the description; 0 none
};

// The descriptor of an index 0..57, else null after an assertion.
const DimensionVariableDescriptor* dimension_variable_descriptor(int index);
// The variable's name (message array 119:1), untranslated with the flag; "" when absent.
const char* dimension_variable_name(int index, int untranslated = 0);
// The descriptor index of a group code of a style variable; -1 for none.
int dimension_variable_of_code(int code);

// The value of a variable in a record: 8 bytes for kinds 0 and 1, 2 bytes for 11, 13, 14, the
// text for 5 and 7, one byte widened to 16 bits for the others. The size written, 0 for the
// header values (kinds 9, 10, 12).
size_t get_dimension_variable_of(const DimensionSettings& record, int index, void* out);
// The inverse; a text is cut to its field and the rest of the field zeroed. 0, or 3 for a
// header value or an index of no variable.
int set_dimension_variable_of(DimensionSettings* record, int index, const void* value);
// The same on the current settings (g_dimension_settings).
size_t get_dimension_variable(void* out, int index);
int set_dimension_variable(const void* value, int index);
// 1 when the variable differs between the records: reals beyond the coordinate tolerance,
// numbers not equal, texts not equal; the header values never.
int dimension_variable_differs(int index, const DimensionSettings& first, const DimensionSettings& second);
// The value as read from the record, in its plain or prompt form.
void format_dimension_variable(const DimensionSettings& record, int index, int prompt_form, char* out, size_t size);

// One overridden variable. Reals, bytes, 16-bit values and text-style indices are kept in
// `number` (`real` for reals), texts in `text`.
struct DimensionOverride {
  int variable = -1;
  int code = 0;
  double real = 0.0;
  int32_t number = 0;
  std::string text;
};
// Newest first: read back, the last pair of a group comes first, so that applying the list in
// order leaves the first pair's value.
using DimensionOverrideList = std::vector<DimensionOverride>;

// The overrides of the current settings against the style of the index (none for an index of
// no style, after an assertion for a negative one).
DimensionOverrideList collect_dimension_overrides(int style);
// The same written into the target list.
void build_dimension_overrides(int style, ExtDataStore* target);

// The override group of the list read into records; every damaged pair is reported and left out.
DimensionOverrideList read_dimension_overrides(const ExtDataStore& list);
// Each record's value into the current settings; records of unknown codes are passed over, a
// text-style index of -1 leaves the variable as it is.
void apply_dimension_overrides(const DimensionOverrideList& overrides);
// Rebuilds the override group of the list: an empty list of overrides leaves an existing group
// empty (marker and braces kept) and adds nothing where there is none.
void write_dimension_overrides(ExtDataStore* list, const DimensionOverrideList& overrides);
// The style into the current settings and then the list's overrides; -1 loads nothing. 1 when
// the style was loaded.
int load_dimension_style_with_overrides(int style, const ExtDataStore* list);

// The override group of the list as an item chain (app_list_free) of the program's own
// application, its 1001 item first; null for an empty list or when memory runs out.
struct TypedValue;
TypedValue* dimension_override_items(const DimensionOverrideList& overrides);

// The current entity's extended data becomes the override group of the current settings
// against the style (none when they do not differ): the number of overrides stored.
int set_current_dimension_overrides(int style);

// The handle of the text style at the index as 8 bytes, most significant first (zeros when
// there is none), and back: the index of the text style of the handle, or -1.
void text_style_handle_bytes(uint8_t out[8], int text_style);
int text_style_index_from_handle(const uint8_t bytes[8]);

// Prints the name of the style (of the current entity's when the flag is set, else the current
// one) and, for an entity with its overrides applied, the variables in which the settings
// differ from the style, with their values. The current settings are as before afterwards.
void report_dimension_style(int entity);

// The style a child style (a name ending in a dollar sign and a digit) belongs to, when the
// table holds it; otherwise the index itself.
int parent_dimension_style(int style);

}  // namespace tracery
