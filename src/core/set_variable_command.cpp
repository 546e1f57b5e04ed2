/*
 * Looks up one system variable by name, shows its value and reads a new one, or lists the
 * variables that match a wildcard list. The command loop calls in twice: first through the finder,
 * which only tests whether a word names a variable, then through the handler, which runs the
 * dialogue. Both go through set_variable_command, which formats the present value as the default,
 * reads an answer suited to the variable's kind and hands it to the setting table, asking again
 * while the table refuses it. Reading and showing a kind must mirror each other, above all for
 * angles, which depend on the shared g_base_angle.
 */
#include "core/set_variable_command.h"

#include <cmath>
#include <cstring>
#include <string>

#include "bridge/system_variables.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/message_text.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "foundation/wildcard.h"
#include "platform/state_reset.h"

namespace tracery {

// Changed here only after a lookup has succeeded with a non-zero flag, so an unknown or hidden
// name leaves the earlier default in place.
char g_last_variable_name[kVariableNameBufferSize] = {};

namespace {

constexpr int kGroup = 297;
constexpr int kUnknownId = 1, kNamePromptId = 2, kListPromptId = 3, kReadOnlyMarkId = 4, kNoneListedId = 5,
              kKeepPointId = 6, kNewValueId = 8, kTextMarkerId = 9, kRefusedId = 10, kReadOnlyId = 11,
              kOnOffKeywordsId = 17, kOnWordId = 18, kOffWordId = 19;
constexpr const char kListWord[] = "?";
constexpr const char kLongListWord[] = "??";
constexpr const char kDefaultList[] = "*";
constexpr size_t kLongestShownText = 60;
constexpr int kPageLines = 22;

const char* text(int id) { return lookup_message(kGroup, id); }

// Leading blanks are dropped so that the coordinates of a point join as "1,2,3" without gaps.
std::string trimmed(const char* t) {
  while (*t == ' ') ++t;
  return t;
}
std::string real_text(int format_word, double value) {
  char buffer[64];
  format_real(format_word, buffer, sizeof buffer, &value, 16);
  return trimmed(buffer);
}

// Reading and showing both use this test, so a variable shown as a word also accepts the words as
// an answer. A short without a limits record counts as a plain number.
bool on_off(const SettingDescriptor& d) {
  const auto* limits = static_cast<const ShortLimits*>(d.limits);
  return setting_kind(d) == kSettingShort && limits && (limits->form == 1 || limits->form == 3);
}

// Lists the variables whose names match the list: 1 when one was listed.
int list_variables() {
  show_prompt(text(kListPromptId));
  read_answer_line(kAnswerText);
  if (input_cancelled()) return 0;
  std::string list = g_input_buffer[0] ? g_input_buffer : kDefaultList;
  g_input_pending = 0;
  // Variables stored with a leading '*' are skipped unless the list contains a backquote followed
  // by '*'; the default list "*" therefore leaves them out.
  const bool internal = list.find("`*") != std::string::npos;
  show_text_screen();
  begin_paged_output(kPageLines);
  int listed = 0;
  for (int i = 0; i < g_setting_count; ++i) {
    // An interrupt leaves only the loop, so the paged output begun above is still ended.
    if (poll_interrupt()) break;
    const SettingDescriptor& d = g_setting_descriptors[i];
    if (d.kind_word & kSettingHidden) continue;
    const char* name = d.name;
    if (name[0] == '*') {
      if (!internal) continue;
      ++name;
    }
    if (!match_wildcard_list(name, list.c_str())) continue;
    SettingValue value;
    if (!read_setting_at(i, &value)) continue;
    char shown[300];
    format_variable_value(i, shown, sizeof shown);
    print_message("%-20s %s%s\n", d.name, shown, (d.kind_word & kSettingReadOnly) ? text(kReadOnlyMarkId) : "");
    ++listed;
  }
  end_paged_output();
  if (!listed) {
    print_message("%s\n", text(kNoneListedId));
    return 0;
  }
  return 1;
}

// Reads the new value by the variable's kind: 0 with the value, kInputEmpty, kInputCancelled.
int read_new_value(int index, SettingValue* value) {
  const SettingDescriptor& d = g_setting_descriptors[index];
  const int kind = setting_kind(d);
  InputRequest r{};
  // An empty answer has to come back as a result of its own, because the caller takes it as "keep
  // the present value".
  r.flags = kInputEmptyAllowed | kInputNoLimitsCheck;
  // The name compared comes from the message catalogue, so that text must equal the table's name
  // for the flag to be set.
  if (std::strcmp(d.name, text(kKeepPointId)) == 0) r.flags |= kInputKeepLastPoint;
  switch (kind) {
    case kSettingReal: {
      double v = 0.0;
      const int rc = get_distance_value(&r, &v);
      if (rc != kInputValue) return rc;
      value->kind = kSettingReal;
      value->real = v;
      return 0;
    }
    case kSettingAngle:
    case kSettingBaseAngle: {
      double v = 0.0;
      const double base = g_base_angle;
      // The base angle itself is typed as an angle from the X axis, without the current base.
      const bool the_base = d.value_address == &g_base_angle;
      if (the_base) g_base_angle = 0.0;
      const int rc = kind == kSettingBaseAngle ? get_angle_absolute(&r, &v) : get_angle_measured(&r, &v);
      // Restored before the result is tested, so that an empty answer or a cancel does not leave
      // the base angle at zero.
      if (the_base) g_base_angle = base;
      if (rc != kInputValue) return rc;
      value->kind = kSettingReal;
      // This kind is stored relative to the base angle. With a base of 30 degrees, a typed 90 is
      // stored as 60, and format_variable_value adds the 30 again to show 90.
      value->real = kind == kSettingBaseAngle ? v - g_base_angle : v;
      return 0;
    }
    case kSettingShort: {
      const auto* limits = static_cast<const ShortLimits*>(d.limits);
      int low = -32768, high = 32767;
      if (on_off(d)) {
        low = 0;
        high = 1;
        r.flags |= kInputKeywords;
        r.keywords = text(kOnOffKeywordsId);
      } else if (limits && limits->form == 2) {
        low = limits->min;
        high = limits->max;
      } else if (d.kind_word & (kSettingNotNegative | kSettingNotZero)) {
        // Without a limits record of form 2 the flags set the lower bound: 1 for not-zero, 0 for
        // not-negative alone. With neither flag the full 16-bit range stays.
        low = (d.kind_word & kSettingNotZero) ? 1 : 0;
      }
      int v = 0;
      const int rc = get_integer(&r, &v, low, high);
      if (rc == kInputEmpty || rc == kInputCancelled) return rc;
      // A positive result is the number of a keyword, odd for on and even for off: 3 gives 1, 4
      // gives 0.
      if (rc > 0) v = (rc % 2) == 1 ? 1 : 0;  // ON, Yes, True; OFF, No, False
      else if (rc != kInputValue) return kInputCancelled;
      value->kind = kSettingShort;
      value->integer = v;
      return 0;
    }
    case kSettingLong: {
      r.flags |= kInputAnyShort;
      int signed_value = 0;
      const int rc = get_integer(&r, &signed_value, -2147483647, 2147483647);
      if (rc != kInputValue) return rc;
      value->kind = kSettingLong;
      value->integer = signed_value;
      return 0;
    }
    case kSettingText: {
      read_answer_line(kAnswerText);
      if (input_cancelled()) return kInputCancelled;
      // An empty line means no answer, so a text variable cannot be set to an empty text here.
      if (!g_input_buffer[0]) {
        g_input_pending = 0;
        return kInputEmpty;
      }
      value->kind = kSettingText;
      value->text = g_input_buffer;
      g_input_pending = 0;
      return 0;
    }
    case kSettingPoint2:
    case kSettingPoint2b:
    case kSettingPoint3:
    case kSettingPoint3Frame: {
      const bool three = kind == kSettingPoint3 || kind == kSettingPoint3Frame;
      if (three) r.flags |= kInput3dPoint;
      Point3 normal{}, world{};
      const int rc = get_point(&r, &normal);
      if (rc != kInputValue) return rc;
      // The point is read in normal coordinates but handed on in world coordinates; the
      // two-coordinate kinds then drop z and pass 0.
      normal_to_world_point(normal, world);
      value->kind = three ? kSettingPoint3 : kSettingPoint2;
      value->point[0] = world.x;
      value->point[1] = world.y;
      value->point[2] = three ? world.z : 0.0;
      return 0;
    }
    // A kind not handled above ends the command as a cancel does, with nothing set.
    default: return kInputCancelled;
  }
}

int variable_handler(int, const char* variable_name) {
  set_variable_command(variable_name, 1);
  return kCommandDone;
}

// Flag 0 makes this a pure lookup: a given word that is unknown prints nothing, and the last name
// stays as it was.
int variable_finder(const char* word) { return set_variable_command(word, 0); }

}  // namespace

void format_variable_value(int index, char* out, size_t size) {
  if (!out || size == 0) return;
  // Emptied first, so a bad index or an unreadable variable gives an empty text rather than old
  // buffer contents.
  out[0] = '\0';
  SettingValue v;
  if (index < 0 || index >= g_setting_count || !read_setting_at(index, &v)) return;
  const SettingDescriptor& d = g_setting_descriptors[index];
  std::string shown;
  switch (setting_kind(d)) {
    case kSettingReal: shown = real_text(kFormatDistance, v.real); break;
    case kSettingShort:
      shown = on_off(d) ? text(v.integer ? kOnWordId : kOffWordId) : std::to_string(v.integer);
      break;
    case kSettingAngle: {
      const double base = g_base_angle;
      // The base angle must not be shown relative to itself, which would cancel it out; it is
      // zeroed for the formatting and put back.
      if (d.value_address == &g_base_angle) g_base_angle = 0.0;
      shown = real_text(kFormatRelativeAngle, v.real);
      g_base_angle = base;
      break;
    }
    case kSettingBaseAngle: shown = real_text(kFormatAbsoluteAngle, v.real + g_base_angle); break;
    case kSettingText:
      // The limit counts the dots but not the quotes: 60 characters are shown whole, while 61
      // become the first 57 and "...".
      if (v.text.size() > kLongestShownText) shown = "\"" + v.text.substr(0, kLongestShownText - 3) + "...\"";
      else shown = "\"" + v.text + "\"";
      break;
    case kSettingPoint3:
    case kSettingPoint3Frame:
      shown = real_text(kFormatDistance, v.point[0]) + "," + real_text(kFormatDistance, v.point[1]) + "," +
              real_text(kFormatDistance, v.point[2]);
      break;
    case kSettingPoint2:
    case kSettingPoint2b:
      shown = real_text(kFormatDistance, v.point[0]) + "," + real_text(kFormatDistance, v.point[1]);
      break;
    case kSettingLong: shown = std::to_string(v.integer); break;
    default: break;
  }
  copy_text_bounded(out, shown.c_str(), size - 1);
}

int set_variable_command(const char* name, int flag) {
  char word[kVariableNameBufferSize];
  const bool asked = name == nullptr;
  if (asked) {
    prompt_with_default(text(kNamePromptId), g_last_variable_name);
    read_answer_line(kAnswerWord);
    if (input_cancelled()) return 0;
    if (!g_input_buffer[0]) {
      g_input_pending = 0;
      if (!g_last_variable_name[0]) return 0;
      copy_text_bounded(word, g_last_variable_name, sizeof word - 1);
    } else {
      copy_text_bounded(word, g_input_buffer, sizeof word - 1);
      g_input_pending = 0;
    }
    if (std::strcmp(word, kListWord) == 0 || std::strcmp(word, kLongListWord) == 0) return list_variables();
  } else {
    // A given name that does not fit is refused, not cut short, so a long word is never matched by
    // its beginning.
    if (std::strlen(name) >= sizeof word) return 0;
    copy_text_bounded(word, name, sizeof word - 1);
  }
  const size_t length = std::strlen(word);
  // A typed answer may have been cut to fit the buffer, but it is then still far above 20
  // characters and counts as unknown.
  const int index = length >= 1 && length <= kLongestVariableName ? find_setting(word) : -1;
  // A hidden variable is answered like an unknown one. The message appears only when the name was
  // asked for here, since the finder also tries words that name no variable.
  if (index < 0 || (g_setting_descriptors[index].kind_word & kSettingHidden)) {
    if (asked) print_message("%s\n", text(kUnknownId));
    return 0;
  }
  if (!flag) return 1;
  const SettingDescriptor& d = g_setting_descriptors[index];
  copy_text_bounded(g_last_variable_name, d.name[0] == '*' ? d.name + 1 : d.name, sizeof g_last_variable_name - 1);
  char shown[300];
  format_variable_value(index, shown, sizeof shown);
  // A read-only variable is shown without a question, and that counts as success.
  if (d.kind_word & kSettingReadOnly) {
    print_message("%s\n", format_message_text(kGroup, kReadOnlyId, {g_last_variable_name, shown}).c_str());
    return 1;
  }
  // Goes round again only after a refusal. The default shown can be formatted once before the
  // loop, because the first accepted value ends it.
  for (;;) {
    const char* marker = setting_kind(d) == kSettingText ? text(kTextMarkerId) : "";
    const std::string prompt = format_message_text(kGroup, kNewValueId, {g_last_variable_name, marker});
    prompt_with_default(prompt.c_str(), shown);
    SettingValue value;
    const int rc = read_new_value(index, &value);
    if (rc != 0) break;  // an empty answer keeps the value; a cancel ends
    const int refused = set_setting_at(index, value, 0, g_command_nesting);
    if (!refused) break;
    report_input_error(format_message_text(kGroup, kRefusedId, {g_last_variable_name}).c_str());
  }
  return 1;
}

void install_set_variable_command() {
  set_command_handler(kSetVariableCommandNumber, variable_handler);
  set_system_variable_finder(variable_finder);
}

// Clearing the first character is enough, since the command tests only that one to see whether
// there is a default.
void reset_set_variable_command_state() { g_last_variable_name[0] = '\0'; }
TR_REGISTER_STATE_RESET(reset_set_variable_command_state, kResetRankProgram)

}  // namespace tracery
