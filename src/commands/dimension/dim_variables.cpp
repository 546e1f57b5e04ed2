// Dimension variables typed by name at any dimensioning prompt: the name found (exactly, with
// or without the common prefix, local or untranslated), the new value read in the variable's
// kind and stored with an undo record, and the listings of all values and of the differences
// from a style.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "annotation/arrow_blocks.h"
#include "annotation/dimension_styles.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_steps.h"
#include "commands/dimension/dim_style_command.h"
#include "annotation/dimension_work.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"

namespace tracery {

namespace {

constexpr int kGroup = 119;
constexpr int kStyleValuesId = 45, kNoDifferenceId = 46, kListHeadingId = 150, kStyleNameOnlyId = 47, kNewValueId = 48,
              kPromptEndId = 52, kNotArrowBlockId = 55, kOnOffKeywordsId = 56, kTextTooLongId = 57,
              kClearWordId = 58, kReportPrefixId = 61, kNoVariableId = 62, kNotHereId = 63, kPrefixId = 66;
// The typed word, with or without the prefix, is cut to this length before comparing, so a longer
// input is matched by its first 49 characters.
constexpr size_t kNameLimit = 49;
constexpr char kVariableCommandName[] = "DIMVARIABLE";

// The integer ranges of input sub-kinds 4..11.
constexpr int kRanges[8][2] = {{0, 15}, {1, 7}, {0, 4}, {0, 8}, {0, 5}, {0, 4}, {0, 3}, {0, 2}};

// The comparison is exact, so callers pass a word already in upper case. Empty names are skipped;
// otherwise a lone underscore, which leaves an empty word, could match one of them.
int match_name(const char* word, int untranslated) {
  for (int i = 0; i < kDimensionDescriptorCount; ++i) {
    const char* name = dimension_variable_name(i, untranslated);
    if (*name && std::strcmp(name, word) == 0) return i;
  }
  return -1;
}

// The cast to unsigned char is needed because toupper is undefined for the negative values that a
// plain char above 127 may give.
std::string upper(const char* text, size_t limit) {
  std::string out;
  for (const char* p = text; *p && out.size() < limit; ++p) out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return out;
}

uint8_t* header_switch(int16_t kind) {
  return kind == kDimKindHeaderSwitch ? &dimension_associative() : &dimension_drag_whole();
}

// The address and undo size of a variable's value in the current settings.
void* variable_address(const DimensionVariableDescriptor& d) {
  // Tested before the offset, because these two values lie outside g_dimension_settings.
  if (d.kind == kDimKindHeaderSwitch || d.kind == kDimKindHeaderSwitch2) return header_switch(d.kind);
  if (d.offset < 0) return nullptr;
  return reinterpret_cast<uint8_t*>(&g_dimension_settings) + d.offset;
}

// The size must agree with the width of the stored field, since that many bytes go into the undo
// record: 8 for a double, 2 for a 16-bit word, 1 for the kinds that fall to the default. Zero
// means that no record is made.
uint16_t undo_size(int16_t kind) {
  switch (kind) {
    case kDimKindRealFactor:
    case kDimKindDistance: return 8;
    case kDimKindBlockName: return static_cast<uint16_t>(kDimensionBlockNameSize);
    case kDimKindText: return static_cast<uint16_t>(kDimensionTextFieldSize);
    case kDimKindColour:
    case kDimKindNumber:
    case kDimKindTextStyle: return 2;
    case kDimKindStyleName: return 0;
    default: return 1;
  }
}

// Input ranges 1 to 3 restrict the sign of a number. Ranges 4 to 11 give no flags here; read_value
// turns them into limits from kRanges.
uint32_t input_flags_of(int range) {
  switch (range) {
    case 1: return kInputNoZero;
    case 2: return kInputNoNegative;
    case 3: return kInputNoZero | kInputNoNegative;
    default: return 0;
  }
}

// An on/off answer: 1, 0, or -1 when nothing was given.
int read_on_off(int allow_numbers) {
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = lookup_message(kGroup, kOnOffKeywordsId);
  int value = 0;
  const int rc = allow_numbers ? get_integer(&r, &value, 0, 1) : get_keyword(&r);
  if (rc == kInputValue && allow_numbers) return value;
  // Keywords alternate between on and off: result 1 means on, 2 off. Empty and cancelled answers
  // both end as -1, so a caller that must tell them apart asks input_cancelled.
  if (rc > 0) return rc % 2 == 1 ? 1 : 0;
  return -1;
}

// The header switches are written directly and reduced to 0 or 1, so 5 is stored as 1. Other
// variables are narrowed to 16 bits and go through set_dimension_variable.
int store_word(const DimensionVariableDescriptor& d, int index, int value) {
  const int16_t word = static_cast<int16_t>(value);
  if (d.kind == kDimKindHeaderSwitch || d.kind == kDimKindHeaderSwitch2) {
    *header_switch(d.kind) = static_cast<uint8_t>(value != 0);
    return 0;
  }
  return set_dimension_variable(&word, index);
}

// The other of the tolerance and limits switches is turned off when one is turned on.
void turn_off_partner(int index, int undo) {
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(index);
  if (!d || (d->kind != kDimKindSwitchExcluding3 && d->kind != kDimKindSwitchExcluding4)) return;
  const int16_t partner_kind = d->kind == kDimKindSwitchExcluding3 ? kDimKindSwitchExcluding4 : kDimKindSwitchExcluding3;
  for (int i = 0; i < kDimensionDescriptorCount; ++i) {
    const DimensionVariableDescriptor* p = dimension_variable_descriptor(i);
    if (!p || p->kind != partner_kind) continue;
    // The record is made before the switch is cleared, so that undo brings back the partner's old
    // value and not the zero.
    if (undo) record_undo(0, variable_address(*p), 1, 1);
    store_word(*p, i, 0);
  }
}

// Returns 0 when a value was stored, 1 for an empty answer and -1 when the input was cancelled or
// refused; the last two leave the setting as it was. The caller records the variable itself for
// undo, and the undo flag here serves only the partner switch.
int read_value(int index, int undo) {
  const DimensionVariableDescriptor& d = *dimension_variable_descriptor(index);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | input_flags_of(d.input_range);
  switch (d.kind) {
    case kDimKindRealFactor: {
      double value = 0.0;
      const int rc = get_real(&r, &value);
      if (rc != kInputValue) return rc == kInputEmpty ? 1 : -1;
      set_dimension_variable(&value, index);
      return 0;
    }
    case kDimKindDistance: {
      int kind = 0;
      double value = 0.0;
      // kind tells how the distance was given. With kind 2 and a scale factor of 4, a distance of
      // 10 is stored as 2.5; with another kind it is stored as 10.
      const int rc = get_distance(&r, &kind, &value, nullptr, nullptr, nullptr, nullptr);
      if (rc != kInputValue) return rc == kInputEmpty ? 1 : -1;
      // A distance shown by two points is a length on the drawing: the setting is that over the scale.
      if (kind == 2) value /= dimension_scale_factor();
      set_dimension_variable(&value, index);
      return 0;
    }
    case kDimKindBlockName:
    case kDimKindText: {
      const int length = read_answer_line(kAnswerText);
      // Cancelling is tested before the length, so that it is not mistaken for an empty answer.
      if (input_cancelled()) return -1;
      if (length <= 0) return 1;
      std::string text(g_input_buffer, static_cast<size_t>(length));
      g_input_pending = 0;
      if (text == lookup_message(kGroup, kClearWordId)) text.clear();
      const size_t field = d.kind == kDimKindText ? kDimensionTextFieldSize : kDimensionBlockNameSize;
      // One byte of the field is kept for the terminating zero: a field of 64 bytes would take at
      // most 63 characters. Longer text is refused, not cut.
      if (text.size() >= field) {
        print_message("%s", lookup_message(kGroup, kTextTooLongId));
        return -1;
      }
      if (d.kind == kDimKindBlockName && !text.empty() && !check_arrow_block_name(text.c_str())) {
        print_message(lookup_message(kGroup, kNotArrowBlockId), text.c_str());
        return -1;
      }
      set_dimension_variable(text.c_str(), index);
      return 0;
    }
    case kDimKindSmallNumber:
    case kDimKindSmallNumber2:
    case kDimKindNumber: {
      int low = -32768, high = 32767;
      // The range selects a row of kRanges by its distance from 4: range 5 gives row 1, so 1 to 7
      // is accepted. Without such a range the limits are those of the 16-bit word that store_word
      // writes.
      if (d.input_range >= 4 && d.input_range <= 11) {
        low = kRanges[d.input_range - 4][0];
        high = kRanges[d.input_range - 4][1];
      }
      if (d.code == 87) {
        r.flags |= kInputKeywords;
        r.keywords = lookup_message(kGroup, kOnOffKeywordsId);
      }
      int value = 0;
      const int rc = get_integer(&r, &value, low, high);
      // A positive result is a keyword, which the variable with code 87 also accepts; it replaces
      // the value by 1 or 0.
      if (rc > 0) value = rc % 2 == 1 ? 1 : 0;
      else if (rc != kInputValue) return rc == kInputEmpty ? 1 : -1;
      store_word(d, index, value);
      return 0;
    }
    case kDimKindColour: {
      int16_t colour = 0;
      const int rc = get_color(&r, kColourByBlockAllowed | kColourByLayerAllowed, &colour);
      if (rc != kInputValue) return rc == kInputEmpty ? 1 : -1;
      set_dimension_variable(&colour, index);
      return 0;
    }
    case kDimKindTextStyle: {
      const int length = read_answer_line(kAnswerWord);
      if (input_cancelled()) return -1;
      if (length <= 0) return 1;
      const std::string name = upper(g_input_buffer, kInputBufferSize);
      g_input_pending = 0;
      CoreTextStyleRecord style;
      const int found = find_table_record(current_table_id(kTableKindTextStyle), name.c_str(), &style);
      // The mask 0x91 tests bits 0, 4 and 7; a style with one or more of them set is refused like
      // a name that is not found.
      if (found < 0 || (style.flags & 0x91)) {
        print_message("%s", lookup_message(112, 10));
        return -1;
      }
      const int16_t word = static_cast<int16_t>(found);
      set_dimension_variable(&word, index);
      return 0;
    }
    default: {
      const int value = read_on_off(1);
      if (input_cancelled()) return -1;
      if (value < 0) return 1;
      store_word(d, index, value);
      if (value) turn_off_partner(index, undo);
      return 0;
    }
  }
}

}  // namespace

// Returns a descriptor index, -2 for an empty buffer or a header switch refused by flag 2, and -3
// when no name matches. The word is tried as typed first and then with the common prefix.
int find_dimension_variable(int flags) {
  if (!g_input_buffer[0]) return -2;
  std::string word = upper(g_input_buffer, kInputBufferSize);
  int untranslated = 0;
  // A leading underscore asks for the untranslated names; such a word must be the full name, as
  // the prefix is not tried for it.
  if (!word.empty() && word[0] == '_') {
    untranslated = 1;
    word.erase(0, 1);
  }
  if (word.size() > kNameLimit) word.resize(kNameLimit);
  int index = match_name(word.c_str(), untranslated);
  std::string prefixed = word;
  if (index < 0 && !untranslated) {
    std::string prefix = lookup_message(kGroup, kPrefixId);
    int prefix_untranslated = 0;
    // The prefix message may carry an underscore of its own, which sends the second search to the
    // untranslated names. With a prefix of _AB, the word CD would be looked for there as ABCD.
    if (!prefix.empty() && prefix[0] == '_') {
      prefix_untranslated = 1;
      prefix.erase(0, 1);
    }
    prefixed = (prefix + word).substr(0, kNameLimit);
    index = match_name(prefixed.c_str(), prefix_untranslated);
  }
  if (index < 0) {
    // The word stays pending, so that the caller can still take it as other input or report it.
    g_input_pending = 1;
    const std::string start = lookup_message(kGroup, kReportPrefixId);
    // With flag 1 alone, a failure is reported only when the word begins with the first three
    // characters of the report prefix, so other words pass in silence. Flag 2 reports it in either
    // case.
    const bool looks_like = start.size() >= 3 && word.compare(0, 3, start, 0, 3) == 0;
    if (((flags & 1) && looks_like) || (flags & 2))
      if (messages_shown()) print_message(lookup_message(kGroup, kNoVariableId), prefixed.c_str());
    return -3;
  }
  const DimensionVariableDescriptor* d = dimension_variable_descriptor(index);
  if ((flags & 2) && d && (d->kind == kDimKindHeaderSwitch || d->kind == kDimKindHeaderSwitch2)) {
    if (messages_shown()) print_message(lookup_message(kGroup, kNotHereId), dimension_variable_name(index));
    return -2;
  }
  return index;
}

// Returns 0 when a value was stored or the style name was shown, -3 when the word names no
// variable and -2 otherwise, an empty answer included. Flag 2 also turns undo recording off.
int set_dimension_variable_by_name(int flags) {
  const int index = find_dimension_variable((flags & 2) | 1);
  if (index < 0) return index;
  g_input_pending = 0;
  const DimensionVariableDescriptor& d = *dimension_variable_descriptor(index);
  // Only a push that succeeded is popped again, and each return after this point has to see to it.
  const int pushed = push_active_command(0, kVariableCommandName) == 0;
  const int undo = !(flags & 2);
  char value[kDimensionBlockNameSize + 40];
  format_dimension_variable(g_dimension_settings, index, 1, value, sizeof value);
  if (d.kind == kDimKindStyleName) {
    char name[kDimensionBlockNameSize + 40];
    format_dimension_variable(g_dimension_settings, index, 0, name, sizeof name);
    print_message(lookup_message(kGroup, kStyleNameOnlyId), name);
    if (pushed) pop_active_command();
    return 0;
  }
  // Recorded before the answer is read, while the old value is still in place.
  if (undo) {
    void* address = variable_address(d);
    const uint16_t size = undo_size(d.kind);
    if (address && size) record_undo(0, address, size, 1);
  }
  char prompt[kDimensionBlockNameSize + 200];
  char head[120];
  std::snprintf(head, sizeof head, lookup_message(kGroup, kNewValueId), dimension_variable_name(index));
  std::snprintf(prompt, sizeof prompt, "%s%s%s", head, value, lookup_message(kGroup, kPromptEndId));
  show_prompt(prompt);
  const int rc = read_value(index, undo);
  if (pushed) pop_active_command();
  // Unlike an empty answer, a cancelled or refused one also leaves the input marked as pending.
  if (rc < 0) {
    g_input_pending = 1;
    return -2;
  }
  return rc == 0 ? 0 : -2;
}

// An empty or cancelled answer leaves *value as it was.
void dimension_on_off_input(uint8_t* value) {
  const int answer = read_on_off(1);
  if (answer >= 0) *value = static_cast<uint8_t>(answer);
}

namespace {

// Long listings pause at each screenful, as the program's other listings do.
constexpr int kListPageLines = 20;

// Lists every variable of the settings with its description; stops when the drafter cancels.
void list_variables_of(const DimensionSettings& settings) {
  show_text_screen();
  begin_paged_output(kListPageLines);
  print_message("%s", lookup_message(kGroup, kListHeadingId));
  for (int i = 0; i < kDimensionDescriptorCount; ++i) {
    // Leaving the loop instead of the function lets end_paged_output close the paging begun above.
    if (poll_interrupt()) break;
    char value[kDimensionBlockNameSize + 40];
    format_dimension_variable(settings, i, 0, value, sizeof value);
    const DimensionVariableDescriptor* d = dimension_variable_descriptor(i);
    const char* description = d && d->description ? lookup_message(kGroup, d->description) : "";
    print_message("%-32s %-16s %s\n", dimension_variable_name(i), value, description);
  }
  end_paged_output();
}

}  // namespace

void list_dimension_variables() { list_variables_of(g_dimension_settings); }

void list_dimension_differences(int style) {
  CoreDimStyleRecord record;
  if (style < 0 || !get_table_record(current_table_id(kTableKindDimensionStyle), style, &record)) return;
  if (!messages_shown()) return;
  show_text_screen();
  begin_paged_output(kListPageLines);
  int differing = 0;
  for (int i = 0; i < kDimensionStyleVariableCount; ++i) {
    if (!dimension_variable_differs(i, g_dimension_settings, record.settings)) continue;
    if (poll_interrupt()) break;
    char was[kDimensionBlockNameSize + 40], now[kDimensionBlockNameSize + 40];
    format_dimension_variable(record.settings, i, 0, was, sizeof was);
    format_dimension_variable(g_dimension_settings, i, 0, now, sizeof now);
    // The style's value comes first, the current one second.
    print_message("%-32s %-16s %s\n", dimension_variable_name(i), was, now);
    ++differing;
  }
  end_paged_output();
  if (!differing) print_message("%s", lookup_message(kGroup, kNoDifferenceId));
}

// Lets restore_dimension_style make the choice, which changes the current settings, then lists the
// result and puts settings and style back. The copies must therefore be made before that call.
void show_named_style_variables(int report) {
  const DimensionSettings kept = g_dimension_settings;
  const int16_t kept_style = g_current_dimension_style;
  // Emptied first, so that text found in it afterwards was put there during the style prompt.
  g_input_buffer[0] = 0;
  restore_dimension_style(report);
  // The choice is known by its outcome: another style or other values, or a name or pick
  // given; an empty or cancelled answer leaves nothing to list.
  bool changed = g_current_dimension_style != kept_style;
  for (int i = 0; !changed && i < kDimensionStyleVariableCount; ++i)
    changed = dimension_variable_differs(i, g_dimension_settings, kept) != 0;
  const bool chosen = !input_cancelled() && (changed || g_input_buffer[0] != 0);
  if (chosen) {
    char name[kCoreNameSize + 16] = "";
    CoreDimStyleRecord record;
    if (g_current_dimension_style >= 0 &&
        get_table_record(current_table_id(kTableKindDimensionStyle), g_current_dimension_style, &record))
      std::snprintf(name, sizeof name, "%s", record.name);
    show_text_screen();
    print_message(lookup_message(kGroup, kStyleValuesId), name);
    list_variables_of(g_dimension_settings);
  }
  g_dimension_settings = kept;
  g_current_dimension_style = kept_style;
}

namespace {

// The name comes without the common prefix and in the table's own letter case, since the
// comparison is exact.
int variable_named(const char* name) {
  const std::string full = std::string(lookup_message(kGroup, kPrefixId)) + name;
  for (int i = 0; i < kDimensionDescriptorCount; ++i)
    if (full == dimension_variable_name(i, 1) || full == dimension_variable_name(i, 0)) return i;
  return -1;
}

}  // namespace

// Gives 0 for an unknown name and for a variable not delivered as a 16-bit word, which callers
// cannot tell from a stored 0.
int dimension_setting_number(const char* name) {
  const int index = variable_named(name);
  const DimensionVariableDescriptor* d = index >= 0 ? dimension_variable_descriptor(index) : nullptr;
  if (!d) return 0;
  if (d->kind == kDimKindHeaderSwitch || d->kind == kDimKindHeaderSwitch2) return *header_switch(d->kind);
  int16_t word = 0;
  if (get_dimension_variable(&word, index) != sizeof word) return 0;
  return word;
}

// An unknown name is ignored. No undo record is made, no range is checked and a partner switch is
// left alone, so these are up to the caller.
void set_dimension_setting_number(const char* name, int value) {
  const int index = variable_named(name);
  const DimensionVariableDescriptor* d = index >= 0 ? dimension_variable_descriptor(index) : nullptr;
  if (d) store_word(*d, index, value);
}

double dimension_setting_real(const char* name) {
  const int index = variable_named(name);
  double value = 0.0;
  if (index < 0 || get_dimension_variable(&value, index) != sizeof value) return 0.0;
  return value;
}

}  // namespace tracery
