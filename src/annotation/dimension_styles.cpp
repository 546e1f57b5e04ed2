/*
 * Gives access to the dimension variables through one descriptor table, which maps an index to a
 * code, a kind and a byte offset in a settings record; reading, writing, comparing and printing go
 * through it. Overrides are the variables in which g_dimension_settings differs from a stored
 * style. They are collected into a list, written as code and value pairs into the program's
 * extended data group, read back from there, and applied over a freshly loaded style. The list
 * runs in the reverse of the stored order, so writers walk it backwards. The same pairs can also
 * be built as a chain of typed values for the current entity.
 */
#include "annotation/dimension_styles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_index_cache.h"
#include "bridge/table_records.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "foundation/vector3.h"
#include "model/database/new_database_contents.h"
#include "model/objects/current_database.h"
#include "model/objects/extended_data.h"
#include "platform/runtime_objects.h"
#include "store/typed_values.h"
#include "platform/reports.h"
#include "store/id_entry.h"

namespace tracery {

// Stored with the data and compared exactly when a group is read, so a changed text would leave
// existing groups unrecognised.
const char* const kDimensionOverrideMarker = "STYLE_OVERRIDES";

namespace {

constexpr int kGroup = 119;
constexpr int kNamesArray = 1;
constexpr int kMessageOn = 59;
constexpr int kMessageOff = 60;
constexpr int kMessageByBlock = 141;
constexpr int kMessageByLayer = 142;
constexpr int kMessageColourNames = 143;  // array: the standard colours 1..7
constexpr int kMessageStyleName = 64;
constexpr int kMessageDiffers = 65;
constexpr int kMessageNoStyle = 140;

constexpr int16_t kExtText = 1000;
constexpr int16_t kExtControl = 1002;
constexpr int16_t kExtHandle = 1005;
constexpr int16_t kExtReal = 1040;
constexpr int16_t kExtInt16 = 1070;

// Yields a byte offset that field_of adds to the record's address; the width of the field comes
// from the kind, so kind and member type have to agree in each row.
#define TR_AT(field) static_cast<std::ptrdiff_t>(offsetof(DimensionSettings, field))

// In the order of the style record's variables, then the three header values.
const DimensionVariableDescriptor kDescriptors[kDimensionDescriptorCount] = {
    {kDimKindRealFactor, 2, 40, TR_AT(reals[0]), 0},     // overall_scale
    {kDimKindDistance, 2, 41, TR_AT(reals[1]), 0},       // arrow_size
    {kDimKindDistance, 2, 42, TR_AT(reals[2]), 0},       // extension_offset
    {kDimKindDistance, 2, 43, TR_AT(reals[3]), 0},       // baseline_spacing
    {kDimKindDistance, 2, 44, TR_AT(reals[4]), 0},       // extension_overshoot
    {kDimKindDistance, 2, 45, TR_AT(reals[5]), 0},       // measurement_rounding
    {kDimKindDistance, 2, 46, TR_AT(reals[6]), 0},       // dimension_line_overshoot
    {kDimKindDistance, 0, 47, TR_AT(reals[7]), 0},       // tolerance_plus
    {kDimKindDistance, 0, 48, TR_AT(reals[8]), 0},       // tolerance_minus
    {kDimKindDistance, 3, 140, TR_AT(reals[9]), 0},      // text_height
    {kDimKindDistance, 0, 141, TR_AT(reals[10]), 0},     // centre_mark_size
    {kDimKindDistance, 2, 142, TR_AT(reals[11]), 0},     // tick_size
    {kDimKindRealFactor, 3, 143, TR_AT(reals[12]), 0},   // alternate_scale
    {kDimKindRealFactor, 1, 144, TR_AT(reals[13]), 0},   // linear_scale
    {kDimKindRealFactor, 0, 145, TR_AT(reals[14]), 0},   // text_vertical_offset
    {kDimKindSwitchExcluding4, 0, 81, TR_AT(flags[0]), 0},  // tolerance_mode
    {kDimKindSwitchExcluding3, 0, 82, TR_AT(flags[1]), 0},  // limits_mode
    {kDimKindSwitch, 0, 83, TR_AT(flags[2]), 0},         // text_inside_horizontal
    {kDimKindSwitch, 0, 84, TR_AT(flags[3]), 0},         // text_outside_horizontal
    {kDimKindSwitch, 0, 85, TR_AT(flags[4]), 0},         // suppress_extension1
    {kDimKindSwitch, 0, 86, TR_AT(flags[5]), 0},         // suppress_extension2
    {kDimKindSmallNumber, 10, 87, TR_AT(flags[6]), 0},   // text_vertical_mode
    {kDimKindSmallNumber, 4, 88, TR_AT(flags[7]), 0},    // zero_suppression
    {kDimKindSwitch, 0, 180, TR_AT(flags[8]), 0},        // alternate_units
    {kDimKindSmallNumber, 7, 181, TR_AT(flags[9]), 0},   // alternate_precision
    {kDimKindSwitch, 0, 182, TR_AT(flags[10]), 0},       // force_dimension_line_inside
    {kDimKindSwitch, 0, 183, TR_AT(flags[11]), 0},       // separate_arrow_blocks
    {kDimKindSwitch, 0, 184, TR_AT(flags[12]), 0},       // force_text_inside
    {kDimKindSwitch, 0, 185, TR_AT(flags[13]), 0},       // suppress_outside_lines
    {kDimKindText, 0, 3, TR_AT(texts[0]), 0},            // text_template
    {kDimKindText, 0, 4, TR_AT(texts[1]), 0},            // alternate_text_template
    {kDimKindBlockName, 0, 5, TR_AT(block_names[0]), 0},  // arrow_block
    {kDimKindBlockName, 0, 6, TR_AT(block_names[1]), 0},  // arrow_block1
    {kDimKindBlockName, 0, 7, TR_AT(block_names[2]), 0},  // arrow_block2
    {kDimKindColour, 0, 176, TR_AT(colours[0]), 0},      // dimension_line_colour
    {kDimKindColour, 0, 177, TR_AT(colours[1]), 0},      // extension_line_colour
    {kDimKindColour, 0, 178, TR_AT(colours[2]), 0},      // text_colour
    {kDimKindRealFactor, 3, 146, TR_AT(reals[15]), 0},   // tolerance_text_scale
    {kDimKindDistance, 0, 147, TR_AT(reals[16]), 0},     // text_gap
    {kDimKindSmallNumber2, 6, 280, TR_AT(bytes[0]), 0},  // text_justification
    {kDimKindSmallNumber2, 8, 287, TR_AT(bytes[7]), 0},  // text_movement
    {kDimKindSwitch, 0, 281, TR_AT(bytes[1]), 0},        // suppress_dimension_line1
    {kDimKindSwitch, 0, 282, TR_AT(bytes[2]), 0},        // suppress_dimension_line2
    {kDimKindSmallNumber2, 11, 283, TR_AT(bytes[3]), 0},  // tolerance_alignment
    {kDimKindSmallNumber2, 4, 284, TR_AT(bytes[4]), 0},  // tolerance_zero_suppression
    {kDimKindSmallNumber2, 4, 285, TR_AT(bytes[5]), 0},  // alternate_zero_suppression
    {kDimKindSmallNumber2, 4, 286, TR_AT(bytes[6]), 0},  // alternate_tolerance_zero_suppression
    {kDimKindSwitch, 0, 288, TR_AT(bytes[8]), 0},        // text_user_position
    {kDimKindNumber, 5, 270, TR_AT(words[0]), 0},        // linear_unit_format
    {kDimKindNumber, 6, 275, TR_AT(words[5]), 0},        // angular_unit_format
    {kDimKindNumber, 7, 271, TR_AT(words[1]), 0},        // linear_precision
    {kDimKindNumber, 7, 272, TR_AT(words[2]), 0},        // tolerance_precision
    {kDimKindNumber, 5, 273, TR_AT(words[3]), 0},        // alternate_unit_format
    {kDimKindNumber, 7, 274, TR_AT(words[4]), 0},        // alternate_tolerance_precision
    {kDimKindTextStyle, 0, 340, TR_AT(text_style_index), 0},  // text_style
    {kDimKindHeaderSwitch, 0, 0, -1, 0},                 // associative dimensions
    {kDimKindHeaderSwitch2, 0, 0, -1, 0},                // the whole dimension dragged
    {kDimKindStyleName, 0, 0, -1, 0},                    // the current style's name
};

#undef TR_AT

// The number of bytes that the get, set and compare functions copy. It has to match the member the
// offset points at; the kinds of no case are one-byte fields, and 0 marks values kept outside the
// record.
size_t field_size(int16_t kind) {
  switch (kind) {
    case kDimKindRealFactor:
    case kDimKindDistance: return sizeof(double);
    case kDimKindBlockName: return kDimensionBlockNameSize;
    case kDimKindText: return kDimensionTextFieldSize;
    case kDimKindColour:
    case kDimKindNumber:
    case kDimKindTextStyle: return sizeof(int16_t);
    case kDimKindHeaderSwitch:
    case kDimKindHeaderSwitch2:
    case kDimKindStyleName: return 0;
    default: return 1;
  }
}

// These three tests sort the kinds by storage: doubles, character fields, 16-bit words. A kind
// with a field that passes none of them is a single byte, which is what the final else branches
// below rely on.
bool is_real_kind(int16_t kind) { return kind == kDimKindRealFactor || kind == kDimKindDistance; }
bool is_text_kind(int16_t kind) { return kind == kDimKindBlockName || kind == kDimKindText; }
bool is_word_kind(int16_t kind) {
  return kind == kDimKindColour || kind == kDimKindNumber || kind == kDimKindTextStyle;
}

// Needs an offset of 0 or more; the rows with -1 have no field, so callers go through
// style_descriptor or check the offset first.
const uint8_t* field_of(const DimensionSettings& record, const DimensionVariableDescriptor& d) {
  return reinterpret_cast<const uint8_t*>(&record) + d.offset;
}
uint8_t* field_of(DimensionSettings* record, const DimensionVariableDescriptor& d) {
  return reinterpret_cast<uint8_t*>(record) + d.offset;
}

// The value class of a code: its tens.
int value_class(int code) { return code / 10; }

// Null for the header values as well as for an index out of range, so one test covers both.
const DimensionVariableDescriptor* style_descriptor(int index) {
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(index);
  return d && d->offset >= 0 ? d : nullptr;
}

// The override of a variable with the record's value.
DimensionOverride override_of(const DimensionSettings& record, int index) {
  // Indexes the table unchecked: the index has to be that of a style variable, as in the loop of
  // collect_dimension_overrides.
  const DimensionVariableDescriptor& d = kDescriptors[index];
  DimensionOverride o;
  o.variable = index;
  o.code = d.code;
  const uint8_t* at = field_of(record, d);
  if (is_real_kind(d.kind)) {
    std::memcpy(&o.real, at, sizeof o.real);
  } else if (is_text_kind(d.kind)) {
    const size_t size = field_size(d.kind);
    // The length is bounded by the field, so a name that fills it without a terminator is still
    // read correctly.
    o.text.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size));
  } else if (is_word_kind(d.kind)) {
    int16_t word = 0;
    std::memcpy(&word, at, sizeof word);
    o.number = word;
  } else {
    o.number = *at;
  }
  return o;
}

// The items of the program's own group; null when the list has none.
ExtDataGroup* own_group(ExtDataStore* list, ObjectId app) {
  // Tested first so that a missing app id cannot match a group whose own id is null.
  if (app.isNull()) return nullptr;
  for (ExtDataGroup& group : list->groups)
    if (group.app == app) return &group;
  return nullptr;
}

// A control item holds its brace as a number: 0 opens, 1 closes.
bool is_open(const ExtDataItem& item) { return item.code == kExtControl && item.integer == 0; }
bool is_close(const ExtDataItem& item) { return item.code == kExtControl && item.integer == 1; }

// The position of the marker's opening brace in the items, or the item count when there is none.
size_t marker_position(const std::vector<ExtDataItem>& items) {
  // Marker and brace must be neighbours; a marker text alone does not count. With the marker at 2
  // and the brace at 3 the result is 3, so readers step one further to reach the first pair.
  for (size_t i = 0; i + 1 < items.size(); ++i)
    if (items[i].code == kExtText && items[i].text == kDimensionOverrideMarker && is_open(items[i + 1])) return i + 1;
  return items.size();
}

void report_override(const char* what, int code) {
  report_formatted("dimension override group: %s (code %d); the pair is left out", what, code);
}

ExtDataItem int16_item(int value) {
  ExtDataItem item;
  item.code = kExtInt16;
  item.integer = static_cast<int16_t>(value);
  return item;
}

}  // namespace

const DimensionVariableDescriptor* dimension_variable_descriptor(int index) {
  if (index < 0 || index >= kDimensionDescriptorCount) {
    TR_ASSERT(index >= 0 && index < kDimensionDescriptorCount);
    return nullptr;
  }
  return &kDescriptors[index];
}

const char* dimension_variable_name(int index, int untranslated) {
  if (index < 0 || index >= kDimensionDescriptorCount) return "";
  // One message array holds both sets of names, counted from 1: the translated ones first, then
  // the untranslated ones in the same order. Index 0 is element 1, or element 1 plus the
  // descriptor count.
  const char* name = lookup_message_element(kGroup, kNamesArray, index + 1 + (untranslated ? kDimensionDescriptorCount : 0));
  return name ? name : "";
}

int dimension_variable_of_code(int code) {
  // The header rows carry code 0, which therefore stands for no variable.
  if (code == 0) return -1;
  for (int i = 0; i < kDimensionStyleVariableCount; ++i)
    if (kDescriptors[i].code == code) return i;
  return -1;
}

// Returns the bytes written to out, 0 when there is no such field. The caller provides room for
// the kind: a double, a 16-bit word, or a whole character field.
size_t get_dimension_variable_of(const DimensionSettings& record, int index, void* out) {
  const DimensionVariableDescriptor* d = style_descriptor(index);
  if (!d || !out) return 0;
  const uint8_t* at = field_of(record, *d);
  if (is_real_kind(d->kind) || is_word_kind(d->kind)) {
    std::memcpy(out, at, field_size(d->kind));
    return field_size(d->kind);
  }
  if (is_text_kind(d->kind)) {
    const size_t size = field_size(d->kind);
    // One byte less than the field, so that the terminator still fits a buffer of the field's
    // size.
    const size_t length = strnlen(reinterpret_cast<const char*>(at), size - 1);
    std::memcpy(out, at, length);
    static_cast<char*>(out)[length] = '\0';
    return length + 1;
  }
  // Byte fields go out as 16-bit words, so a caller reads the same type for switches, small
  // numbers and colours.
  const int16_t widened = *at;
  std::memcpy(out, &widened, sizeof widened);
  return sizeof widened;
}

// Takes the value in the form the getter delivers. The limits in the descriptor are not applied
// here, so a caller has to bring a value already in range.
int set_dimension_variable_of(DimensionSettings* record, int index, const void* value) {
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(index);
  if (!d) return StatusInvalidInput;
  if (d->kind == kDimKindStyleName) TR_ASSERT(d->kind != kDimKindStyleName);
  // Turns away the header switches too, which have no place in a record.
  if (d->offset < 0 || !record || !value) return StatusInvalidInput;
  uint8_t* at = field_of(record, *d);
  if (is_real_kind(d->kind) || is_word_kind(d->kind)) {
    std::memcpy(at, value, field_size(d->kind));
  } else if (is_text_kind(d->kind)) {
    // The whole field is written, the rest zeroed, so that records compare whole.
    const size_t size = field_size(d->kind);
    std::memset(at, 0, size);
    // Copies at most one byte less than the field, so the zero from the memset remains as
    // terminator.
    std::memcpy(at, value, strnlen(static_cast<const char*>(value), size - 1));
  } else {
    int16_t widened = 0;
    // The value must point to a 16-bit word even though the field is one byte; its low eight bits
    // are kept.
    std::memcpy(&widened, value, sizeof widened);
    *at = static_cast<uint8_t>(widened);
  }
  return StatusOk;
}

// The global forms take the buffer first and the index second, the other way round from the record
// forms.
size_t get_dimension_variable(void* out, int index) { return get_dimension_variable_of(g_dimension_settings, index, out); }

int set_dimension_variable(const void* value, int index) {
  return set_dimension_variable_of(&g_dimension_settings, index, value);
}

// Decides what becomes an override, so a difference it does not see is not stored. An index
// without a field counts as no difference.
int dimension_variable_differs(int index, const DimensionSettings& first, const DimensionSettings& second) {
  const DimensionVariableDescriptor* d = style_descriptor(index);
  if (!d) return 0;
  const uint8_t* a = field_of(first, *d);
  const uint8_t* b = field_of(second, *d);
  if (is_real_kind(d->kind)) {
    double x = 0.0, y = 0.0;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Reals that are closer than the tolerance count as equal: with a tolerance of 0.001, 2.5 and
    // 2.5004 give no override.
    return std::fabs(x - y) >= g_coordinate_tolerance ? 1 : 0;
  }
  if (is_text_kind(d->kind))
    return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), field_size(d->kind)) != 0;
  return std::memcmp(a, b, field_size(d->kind)) != 0 ? 1 : 0;
}

// Leaves out an empty string for an unknown index and cuts a text that is longer than size. The
// prompt form puts the value in angle brackets.
void format_dimension_variable(const DimensionSettings& record, int index, int prompt_form, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(index);
  if (!d) return;
  // Has to hold the largest value the getter can write. It starts zeroed, so the header kinds, for
  // which nothing is fetched, leave the word at 0.
  char value[kDimensionBlockNameSize] = {};
  if (d->offset >= 0) get_dimension_variable_of(record, index, value);
  char text[kDimensionBlockNameSize + 32] = {};
  int16_t word = 0;
  // Read ahead of the switch for the cases that need a word; for reals and texts it has no meaning
  // and is not used.
  std::memcpy(&word, value, sizeof word);
  switch (d->kind) {
    case kDimKindRealFactor: {
      double v = 0.0;
      std::memcpy(&v, value, sizeof v);
      // The precision is held between 0 and 16: -1 prints no decimals and 20 prints 16.
      std::snprintf(text, sizeof text, "%.*f", g_length_precision < 0 ? 0 : g_length_precision > 16 ? 16 : g_length_precision, v);
      break;
    }
    case kDimKindDistance: {
      double v = 0.0;
      std::memcpy(&v, value, sizeof v);
      format_real(make_format_word(kFormatDistance, 0), text, sizeof text, &v, kDefaultFormatWidth);
      break;
    }
    case kDimKindBlockName:
    case kDimKindText: std::snprintf(text, sizeof text, "%s", value); break;
    case kDimKindSmallNumber:
    case kDimKindSmallNumber2:
    case kDimKindNumber: std::snprintf(text, sizeof text, "%d", word); break;
    case kDimKindColour:
      // Colour 0 is by block and 256 by layer. 1 to 7 print with their name, so 3 gives the number
      // and the name in brackets, while 30 prints as the number alone.
      if (word == 0) {
        std::snprintf(text, sizeof text, "%s", lookup_message(kGroup, kMessageByBlock));
      } else if (word == 256) {
        std::snprintf(text, sizeof text, "%s", lookup_message(kGroup, kMessageByLayer));
      } else if (word >= 1 && word <= 7) {
        const char* name = lookup_message_element(kGroup, kMessageColourNames, word);
        std::snprintf(text, sizeof text, "%d (%s)", word, name ? name : "");
      } else {
        std::snprintf(text, sizeof text, "%d", word);
      }
      break;
    case kDimKindTextStyle: {
      CoreTextStyleRecord style;
      // An index that names no text style leaves the text empty.
      if (word >= 0 && get_table_record_name(current_table_id(kTableKindTextStyle), word, &style))
        std::snprintf(text, sizeof text, "%s", style.name);
      break;
    }
    case kDimKindStyleName:
      if (!dimension_style_name(g_current_dimension_style, text, sizeof text)) text[0] = '\0';
      break;
    case kDimKindHeaderSwitch:
    case kDimKindHeaderSwitch2: {
      // The two header switches outside the style: associative dimensions, the whole dimension
      // dragged.
      const uint8_t on = d->kind == kDimKindHeaderSwitch ? g_dimension_switch1 : g_dimension_switch2;
      std::snprintf(text, sizeof text, "%s", lookup_message(kGroup, on ? kMessageOn : kMessageOff));
      break;
    }
    default: std::snprintf(text, sizeof text, "%s", lookup_message(kGroup, word ? kMessageOn : kMessageOff)); break;
  }
  if (prompt_form)
    std::snprintf(out, size, "<%s>", text);
  else
    std::snprintf(out, size, "%s", text);
}

// Compares the settings in force with the style as stored in its table, not with an earlier copy.
// An empty list means no difference or no such style.
DimensionOverrideList collect_dimension_overrides(int style) {
  DimensionOverrideList list;
  TR_ASSERT(style >= 0);
  if (style < 0) return list;
  CoreDimStyleRecord record;
  if (!get_table_record(current_table_id(kTableKindDimensionStyle), style, &record)) return list;
  for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
    if (!dimension_variable_differs(i, g_dimension_settings, record.settings)) continue;
    // Inserting at the front turns the table order round: if the arrow size (41) and the text gap
    // (147) differ, the gap comes first in the list and the arrow size first in the stored group.
    list.insert(list.begin(), override_of(g_dimension_settings, i));
  }
  return list;
}

// When nothing differs, a group already present is still rewritten, so its old pairs disappear and
// empty braces remain.
void build_dimension_overrides(int style, ExtDataStore* target) {
  if (!target) return;
  write_dimension_overrides(target, collect_dimension_overrides(style));
}

// Reads leniently: a pair that cannot be used is reported and left out, and reading goes on behind
// it. Range limits are not checked, only the type of the value, the length of a text and the
// existence of a text style.
DimensionOverrideList read_dimension_overrides(const ExtDataStore& list) {
  DimensionOverrideList out;
  const ObjectId app = program_app_id();
  // The cast serves the shared search function; the list is only read here.
  const ExtDataGroup* group = own_group(const_cast<ExtDataStore*>(&list), app);
  if (!group) return out;
  const std::vector<ExtDataItem>& items = group->items;
  size_t at = marker_position(items);
  if (at >= items.size()) return out;
  ++at;  // past the opening brace
  bool closed = false;
  while (at < items.size()) {
    const ExtDataItem& code_item = items[at++];
    if (is_close(code_item)) {
      closed = true;
      break;
    }
    if (code_item.code != kExtInt16) {
      report_override("a pair that does not start with a code", code_item.code);
      // Just this one item is skipped, so the next one gets a chance to start a pair.
      continue;
    }
    // A closing brace is not consumed here, so the next round sees it and ends the group properly.
    if (at >= items.size() || is_close(items[at])) {
      report_override("a code without its value", code_item.integer);
      continue;
    }
    const ExtDataItem& value = items[at++];
    int code = code_item.integer;
    const int cls = value_class(code);
    // Undoes the shift made on writing: 73 becomes 83 and 172 becomes 182. Codes from 176 on are
    // the colours, stored under their own numbers, and must stay as they are.
    if (cls == 7 || (cls == 17 && code < 176)) code += 10;
    const int variable = dimension_variable_of_code(code);
    if (variable < 0) {
      report_override("a code of no dimension variable", code);
      continue;
    }
    DimensionOverride o;
    o.variable = variable;
    o.code = code;
    const int16_t kind = kDescriptors[variable].kind;
    bool good = false;
    if (is_text_kind(kind)) {
      if (value.code == kExtText) {
        if (value.text.size() > kDimensionOverrideTextLimit ||
            value.text.size() >= field_size(kind)) {
          report_override("a text too long", code);
          continue;
        }
        o.text = value.text;
        good = true;
      }
    } else if (is_real_kind(kind)) {
      if (value.code == kExtReal) {
        o.real = value.values[0];
        // An infinite value or one that is not a number is reported as a wrong kind and does not
        // reach the settings.
        good = std::isfinite(o.real);
      }
    } else if (kind == kDimKindTextStyle) {
      if (value.code == kExtHandle && value.bytes.size() == 8) {
        // The group stores a handle, the settings record an index, so the handle is resolved
        // against the current database here.
        o.number = text_style_index_from_handle(value.bytes.data());
        if (o.number < 0) {
          report_override("a text style handle that names no text style", code);
          continue;
        }
        good = true;
      }
    } else if (value.code == kExtInt16) {
      o.number = value.integer;
      good = true;
    }
    if (!good) {
      report_override("a value of the wrong kind", code);
      continue;
    }
    // Inserted at the front to match the order of collect_dimension_overrides; writing the list
    // again reproduces the stored order.
    out.insert(out.begin(), std::move(o));
  }
  if (!closed) report_formatted("dimension override group: no closing brace; the pairs read are kept");
  return out;
}

// Sets the values in the global settings, front to back. If a code occurs twice in a stored group,
// its first pair is applied last and so decides.
void apply_dimension_overrides(const DimensionOverrideList& overrides) {
  for (const DimensionOverride& o : overrides) {
    const int variable = dimension_variable_of_code(o.code);
    if (variable < 0) continue;
    const int16_t kind = kDescriptors[variable].kind;
    if (is_text_kind(kind)) {
      set_dimension_variable(o.text.c_str(), variable);
    } else if (is_real_kind(kind)) {
      set_dimension_variable(&o.real, variable);
    } else {
      // The number -1 names no text style, so the one already in the settings stays.
      if (kind == kDimKindTextStyle && o.number == -1) continue;
      const int16_t word = static_cast<int16_t>(o.number);
      set_dimension_variable(&word, variable);
    }
  }
}

// Replaces just the pairs between the marker's braces; other items of the group, before and behind
// them, are carried over.
void write_dimension_overrides(ExtDataStore* list, const DimensionOverrideList& overrides) {
  if (!list) return;
  const ObjectId app = program_app_id();
  ExtDataGroup* group = own_group(list, app);
  if (!group) {
    // A new group is made only when there is something to put in it.
    if (overrides.empty() || app.isNull()) return;
    list->groups.push_back(ExtDataGroup{app, {}});
    group = &list->groups.back();
  }
  std::vector<ExtDataItem>& items = group->items;
  std::vector<ExtDataItem> rebuilt;
  size_t open = marker_position(items);
  const bool found = open < items.size();
  if (!found && overrides.empty()) return;
  size_t rest = items.size();
  if (found) {
    // Keeps the items up to and including the opening brace, so the marker does not have to be
    // added again.
    rebuilt.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(open) + 1);
    // The old pairs, nested braces included, up to the brace that closes the group.
    int depth = 1;
    size_t at = open + 1;
    // Counts braces to find the matching one. An inner pair raises the depth to 2 and lowers it to
    // 1 again, and the loop stops one item past the brace that brings it to 0.
    for (; at < items.size() && depth > 0; ++at) {
      if (is_open(items[at])) ++depth;
      if (is_close(items[at])) --depth;
    }
    if (depth > 0) report_formatted("dimension override group: no closing brace; the group is written anew");
    // The first item behind the old group. Without a closing brace this is the item count, so what
    // followed the opening brace is dropped.
    rest = at;
  } else {
    rebuilt = items;
    ExtDataItem marker;
    marker.code = kExtText;
    marker.text = kDimensionOverrideMarker;
    rebuilt.push_back(marker);
    ExtDataItem brace;
    brace.code = kExtControl;
    brace.integer = 0;
    rebuilt.push_back(brace);
    rest = items.size();
  }
  // Written in the list's order, reversed, so that reading them back gives the same list.
  for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
    const DimensionOverride& o = *it;
    const int cls = value_class(o.code);
    // Codes in the eighties and 180s are stored ten lower, 83 as 73 and 182 as 172;
    // read_dimension_overrides adds the ten back, so the two rules must change together.
    rebuilt.push_back(int16_item(cls == 8 || cls == 18 ? o.code - 10 : o.code));
    ExtDataItem value;
    switch (cls) {
      case 0:
        value.code = kExtText;
        // Cut to the limit the reader accepts, since it would reject a longer text as a whole.
        value.text = o.text.substr(0, kDimensionOverrideTextLimit);
        break;
      case 4:
      case 14:
        value.code = kExtReal;
        value.values[0] = o.real;
        break;
      // Goes out as a handle, because an index is just a position in the text style table.
      case 34: {
        value.code = kExtHandle;
        value.bytes.assign(8, 0);
        text_style_handle_bytes(value.bytes.data(), o.number);
        break;
      }
      default: value = int16_item(o.number); break;
    }
    rebuilt.push_back(std::move(value));
  }
  ExtDataItem close;
  close.code = kExtControl;
  close.integer = 1;
  rebuilt.push_back(close);
  // Has to come before the move below, as it still copies from the old items.
  rebuilt.insert(rebuilt.end(), items.begin() + static_cast<std::ptrdiff_t>(rest), items.end());
  items = std::move(rebuilt);
}

// The style is loaded first because the overrides are set on top of it; the other way round they
// would be overwritten. Returns 1 once the style is loaded, even if no override was found, and 0
// if it could not be.
int load_dimension_style_with_overrides(int style, const ExtDataStore* list) {
  if (style < 0) return 0;
  if (!get_dim_style_record(style)) return 0;
  if (list) apply_dimension_overrides(read_dimension_overrides(*list));
  return 1;
}

// The eight bytes are zero when the index names no text style, which is reported.
void text_style_handle_bytes(uint8_t out[8], int text_style) {
  std::memset(out, 0, 8);
  const ObjectId id = cached_id_of_table_index(text_style, kTableCodeTextStyle, g_current_database);
  if (id.isNull()) {
    report_formatted("dimension override: no text style at index %d", text_style);
    return;
  }
  handle_of_id(id, out);
}

// The inverse of text_style_handle_bytes; -1 for a handle that leads to no object or to one that
// is not a text style.
int text_style_index_from_handle(const uint8_t bytes[8]) {
  ObjectId id;
  if (!id_from_handle(bytes, &id)) return -1;
  int16_t index = -1;
  if (table_index_of_object(&index, id, kTableCodeTextStyle) != StatusOk || index < 0) return -1;
  // Only the text style of that index is one: a record of another table answers no index of
  // its own here.
  const ObjectId back = cached_id_of_table_index(index, kTableCodeTextStyle, g_current_database);
  if (back.isNull() || final_id_entry(back.entry()) != final_id_entry(id.entry())) return -1;
  return index;
}

// For an entity, takes the style and overrides of the current entity; otherwise the current style
// and the settings in force. Prints the name, then the variables that differ from the stored
// style.
void report_dimension_style(int entity) {
  const int style = entity ? g_current_entity.dim_style : g_current_dimension_style;
  const char* format = lookup_message(kGroup, kMessageStyleName);
  // The message is used as a format only if it holds exactly one string conversion; otherwise it
  // is printed as plain text in front of the name.
  const bool one_text = format_has_one_conversion(format, 's') != 0;
  char name[kCoreNameSize + 16] = {};
  if (style < 0 || !dimension_style_name(style, name, sizeof name))
    std::snprintf(name, sizeof name, "%s", lookup_message(kGroup, kMessageNoStyle));
  if (one_text)
    print_message(format, name);
  else
    print_message("%s %s", format, name);
  print_message("\n");
  if (style < 0) return;
  // Loading the entity's style below overwrites both global records. They are put back at the end,
  // so a return added in between would have to restore them too.
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  if (entity) {
    ExtDataStore store;
    load_object_ext_data(g_current_entity.id, &store);
    load_dimension_style_with_overrides(style, &store);
  }
  CoreDimStyleRecord record;
  if (get_table_record(current_table_id(kTableKindDimensionStyle), style, &record)) {
    bool first = true;
    for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
      if (!dimension_variable_differs(i, g_dimension_settings, record.settings)) continue;
      // The heading waits for the first difference, so a style without any prints just its name.
      if (first) print_message("%s\n", lookup_message(kGroup, kMessageDiffers));
      first = false;
      char value[kDimensionBlockNameSize + 40];
      format_dimension_variable(g_dimension_settings, i, 0, value, sizeof value);
      print_message("  %-40s %s\n", dimension_variable_name(i), value);
    }
  }
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
}

// A member of a style family is named after its parent with a dollar sign and one digit: Base$2
// leads to the style Base. Returns the style itself when the name has no such ending or no parent
// exists.
int parent_dimension_style(int style) {
  TR_ASSERT(style >= 0);
  char name[kCoreNameSize + 16] = {};
  if (style < 0 || !dimension_style_name(style, name, sizeof name)) return style;
  const size_t length = std::strlen(name);
  // At least one character must remain in front of the ending, so $2 is its own parent, and so is
  // Base$12, where a digit stands in the dollar's place.
  if (length <= 2 || name[length - 2] != '$' || !std::strchr("0123456789", name[length - 1])) return style;
  name[length - 2] = '\0';
  const int count = table_record_count(current_table_id(kTableKindDimensionStyle));
  for (int i = 0; i < count; ++i) {
    char other[kCoreNameSize + 16] = {};
    // Names are compared without regard to case.
    if (dimension_style_name(i, other, sizeof other) && strcasecmp(other, name) == 0) return i;
  }
  return style;
}

namespace {

char* heap_copy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(string_heap_alloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// Builds the same sequence as write_dimension_overrides, but as a linked chain with the app name
// in front. The caller frees it with app_list_free. Null means an empty list or a failed
// allocation.
TypedValue* dimension_override_items(const DimensionOverrideList& overrides) {
  if (overrides.empty()) return nullptr;
  TypedValue* first = nullptr;
  TypedValue* last = nullptr;
  bool complete = true;
  // Appends a node and moves the tail on. A failure clears complete and leaves the chain built so
  // far intact, so it can still be freed from its first node.
  auto add = [&](int16_t code) -> TypedValue* {
    TypedValue* node = app_list_node_new(code);
    if (!node) {
      complete = false;
      return nullptr;
    }
    (last ? last->next : first) = node;
    last = node;
    return node;
  };
  auto add_text = [&](int16_t code, const char* text) {
    if (TypedValue* node = add(code)) {
      node->value.text = heap_copy(text);
      // A text that could not be copied spoils the chain as a whole, although its node is already
      // linked in.
      complete = complete && node->value.text;
    }
  };
  add_text(1001, kProgramAppName);
  add_text(1000, kDimensionOverrideMarker);
  add_text(1002, "{");
  // In the list's order, reversed, as the override group is written everywhere.
  for (auto it = overrides.rbegin(); it != overrides.rend() && complete; ++it) {
    const DimensionOverride& o = *it;
    const int cls = value_class(o.code);
    // The same shift by ten as in write_dimension_overrides, so both forms are read alike.
    if (TypedValue* code = add(1070)) code->value.int16 = static_cast<int16_t>(cls == 8 || cls == 18 ? o.code - 10 : o.code);
    switch (cls) {
      case 0: add_text(1000, o.text.substr(0, kDimensionOverrideTextLimit).c_str()); break;
      case 4:
      case 14:
        if (TypedValue* value = add(1040)) value->value.real = o.real;
        break;
      case 34: {
        uint8_t bytes[8];
        text_style_handle_bytes(bytes, o.number);
        uint64_t handle = 0;
        // Puts the bytes together with the first as the highest: a handle ending in the bytes 01
        // and A4 is written as 1A4. Here the handle travels as hexadecimal text, not as eight
        // bytes.
        for (uint8_t b : bytes) handle = handle << 8 | b;
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(handle));
        add_text(1005, hex);
        break;
      }
      default:
        if (TypedValue* value = add(1070)) value->value.int16 = static_cast<int16_t>(o.number);
        break;
    }
  }
  add_text(1002, "}");
  // All or nothing: a partial chain could lack a value or its closing brace.
  if (!complete) {
    app_list_free(first);
    return nullptr;
  }
  return first;
}

// Hangs the overrides against the style on the current entity record and returns how many were
// stored. A negative style just removes what was there.
int set_current_dimension_overrides(int style) {
  EntityRecord& e = g_current_entity;
  const DimensionOverrideList overrides = style >= 0 ? collect_dimension_overrides(style) : DimensionOverrideList{};
  // The old data goes before the early return below, so an entity without overrides ends up with
  // none attached.
  if (e.extended_data) {
    delete_runtime_object(e.extended_data);
    e.extended_data = nullptr;
  }
  if (overrides.empty() || !g_current_database) return 0;
  TypedValue* first = dimension_override_items(overrides);
  int stored = 0;
  if (first) {
    auto* list = new_runtime_object<ExtendedDataList>(g_current_database);
    const Status status = list->setItems(first, g_current_database, nullptr);
    if (status == StatusOk) {
      // From here the entity record holds the list; on failure it is deleted instead and the
      // record keeps its null.
      e.extended_data = list;
      stored = static_cast<int>(overrides.size());
    } else {
      report_formatted("dimension overrides not stored: %s", status_text(status));
      delete_runtime_object(list);
    }
  }
  // The chain is released whether or not it was stored, so it remains this function's own
  // throughout.
  app_list_free(first);
  return stored;
}

}  // namespace tracery
