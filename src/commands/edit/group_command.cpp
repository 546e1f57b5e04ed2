/*
 * Runs an interactive command that creates, lists, reorders, renames, deletes and edits named
 * groups of objects. Once install_group_command has registered the handler, group_command reads
 * one keyword and passes control to a branch. Except for listing, the branches first turn a typed
 * name into a group id through choose_group_name, then call the bridge functions that change the
 * group. Typed text, the previous selection and the current entity travel through global
 * variables, so each is copied or used before the next prompt, selection or seek.
 */
#include "commands/edit/group_command.h"

#include <cctype>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/group_access.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/wildcard.h"
#include "foundation/code_page.h"
#include "store/status.h"
#include "model/objects/dictionary.h"
#include "selection/object_selection.h"

namespace tracery {

namespace {

constexpr int kGroupCommandNumber = 250;
// Message group that holds the texts numbered below; it has nothing to do with groups of objects.
constexpr int kGroup = 569;
constexpr int kKeywords = 1, kPrompt = 2, kListPattern = 3, kListHeader = 4, kNamePrompt = 5, kExists = 7,
              kReplace = 8, kYes = 21, kNo = 22, kDescriptionPrompt = 33, kDescriptionLine = 34,
              kSelectableNow = 35, kNotSelectableNow = 36, kSwitchPrompt = 37, kPositionRange = 38,
              kAddPrompt = 40, kRemovePrompt = 41, kReverseKeyword = 49, kReversed = 50, kNothingMade = 53,
              kChangePrompt = 54, kNewNamePrompt = 55, kTooFew = 56, kUnchanged = 58, kCountRange = 61,
              kFirstPrompt = 62, kCountPrompt = 63, kToPrompt = 64, kNothingSelected = 65, kNoAsterisk = 66;
constexpr int kNoMatch = 11;
constexpr uint8_t kLayerLocked = 4;
// The answer that lists the groups instead of naming one.
constexpr const char* kListingAnswer = "?";
constexpr int kPageLines = 20;
// Both are negative so that 0 can mean a usable name. create_group and edit_group_members also
// return kCancelled, and use -1 when they stop for another reason.
constexpr int kCancelled = -4, kExistsAlready = -3;

const char* text(int id) { return lookup_message(kGroup, id); }
// The finished text goes through "%s\n", so a percent sign in a group name or description is
// printed and not read as a format.
void say(int id, const char* arg = nullptr) {
  print_message("%s\n", arg ? format_message_text(kGroup, id, {arg}).c_str() : text(id));
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for characters above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One answer of arbitrary text: 1 with it, 0 for an empty answer, -1 cancelled.
int ask_text(const char* prompt, std::string* out) {
  // *out is written only when text was typed. An empty or cancelled answer leaves the caller's
  // string as it was, which list_groups relies on for its default pattern.
  show_prompt(prompt);
  InputRequest r{};
  r.flags = kInputArbitraryText | kInputEmptyAllowed;
  r.keywords = "";
  const int rc = get_keyword(&r);
  if (rc == kInputEmpty) return 0;
  if (rc != kInputText) return -1;
  *out = g_input_buffer;
  return 1;
}

void list_groups() {
  std::string pattern;
  if (ask_text(text(kListPattern), &pattern) < 0) return;
  // An empty answer lists everything. The pattern is put in upper case to agree with the names,
  // which choose_group_name also converts.
  if (pattern.empty()) pattern = "*";
  pattern = upper(pattern);
  std::vector<NamedGroup> groups;
  list_named_groups(&groups);
  begin_paged_output(kPageLines);
  print_message("%s\n", text(kListHeader));
  for (const NamedGroup& g : groups) {
    // Names that start with an asterisk and hidden groups are left out whatever the pattern says.
    if (g.name.empty() || g.name[0] == '*' || group_is_hidden(g.id) ||
        !match_wildcard_list(g.name.c_str(), pattern.c_str()))
      continue;
    print_message("%-32s %s\n", g.name.c_str(), text(group_is_selectable(g.id) ? kYes : kNo));
    const std::string description = group_description(g.id);
    if (!description.empty()) say(kDescriptionLine, description.c_str());
  }
  end_paged_output();
}

// Asks a group name: 0 with it (upper case) in *name and the group's id (null when none has
// the name), -3 when it need not exist and a group has it, -4 cancelled or empty.
int choose_group_name(bool must_exist, int prompt, std::string* name, ObjectId* id) {
  for (;;) {
    std::string answer;
    if (ask_text(text(prompt), &answer) <= 0) return kCancelled;
    // The listing answer is tested before the name check, and the same prompt then comes back, so
    // the user can look up a name and type it.
    if (answer == kListingAnswer) {
      list_groups();
      continue;
    }
    answer = upper(answer);
    // answer[0] exists here because an empty answer has already returned. A leading asterisk skips
    // the character check, so callers can receive such a name.
    if (answer[0] != '*' && !check_name_characters(answer.c_str(), 0)) {
      report_input_error(nullptr);
      continue;
    }
    *id = ObjectId();
    const bool found = find_named_group(answer.c_str(), id) == StatusOk && !group_is_hidden(*id);
    if (must_exist && !found) {
      say(kNoMatch, answer.c_str());
      continue;
    }
    *name = answer;
    return found && !must_exist ? kExistsAlready : 0;
  }
}

// Moves the shared entity cursor to the object. get_layer_record must run before g_layer_record is
// read, which the order of the && terms ensures. An object that cannot be reached counts as not
// locked. The result is kept in a local so the cursor is closed on every path.
bool on_locked_layer(ObjectId id) {
  seek_current_entity(id);
  const bool locked = g_current_entity_id == id && get_layer_record(g_current_entity.layer) &&
                      (g_layer_record.flags & kLayerLocked);
  close_current_entity();
  return locked;
}

// The ids of the previous selection.
std::vector<ObjectId> selected_ids() {
  std::vector<ObjectId> ids;
  // A selection that cannot be rewound gives an empty list, the same result as one with no usable
  // entries.
  if (rewind_temp_list(&g_previous_selection) != 0) return ids;
  TempListEntry e;
  while (next_temp_list_entry(&g_previous_selection, &e) == 0)
    if (!temp_list_entry_is_deleted(e) && !e.id.isNull()) ids.push_back(e.id);
  return ids;
}

int create_group() {
  std::string name;
  ObjectId existing;
  const int chosen = choose_group_name(false, kNamePrompt, &name, &existing);
  if (chosen == kCancelled) return kCancelled;
  if (chosen == kExistsAlready) {
    say(kExists, name.c_str());
    if (!ask_yes_no(text(kReplace), 0)) return -1;
  }
  // The description is a whole line: blanks belong to it.
  show_prompt(text(kDescriptionPrompt));
  InputRequest line{};
  read_request_line(&line);
  if (g_input_terminator == kTerminatorCancel) return kCancelled;
  const std::string description = g_input_buffer;
  g_input_pending = 0;
  if (select_objects_flags(0, nullptr, 0x20) <= 0) {
    say(kNothingMade);
    return -1;
  }
  const std::vector<ObjectId> members = selected_ids();
  // The old group is deleted only after the description and the selection have succeeded, so
  // cancelling at either leaves it intact. It goes before the new one is made, which may take the
  // same name.
  if (!existing.isNull()) delete_group(existing);
  ObjectId made;
  // A name such as *A takes the unnamed form, which is given the members but neither the typed
  // name nor the description.
  const Status status = name[0] == '*' ? make_unnamed_group(members, &made)
                                       : make_named_group(name.c_str(), description.c_str(), members, &made);
  if (status != StatusOk) {
    print_message("%s\n", status_text(status));
    return -1;
  }
  return 0;
}

// The operation is 1 to add, 2 to remove and 7 to switch selectability. The switch needs no
// objects, so it returns before any selection is asked for.
int edit_group_members(int operation) {
  std::string name;
  ObjectId id;
  if (choose_group_name(true, kChangePrompt, &name, &id) != 0) return kCancelled;
  if (operation == 7) {
    const int selectable = group_is_selectable(id);
    say(selectable ? kSelectableNow : kNotSelectableNow, name.c_str());
    if (ask_yes_no(text(kSwitchPrompt), 1)) set_group_selectable(id, !selectable);
    return 0;
  }
  std::vector<ObjectId> before;
  group_live_members(id, &before);
  // With no live members there is nothing to remove, so the selection prompt is skipped.
  if (operation == 2 && before.empty()) return -1;
  print_message("%s\n", text(operation == 1 ? kAddPrompt : kRemovePrompt));
  if (select_objects_flags(0, nullptr, 0x20) <= 0) {
    say(kNothingSelected);
    say(kUnchanged);
    return -1;
  }
  std::vector<ObjectId> chosen = selected_ids();
  int changed = 0;
  if (operation == 1) {
    add_group_members(id, chosen, &changed);
    return 0;
  }
  // Members on locked layers always stay.
  std::vector<ObjectId> leaving;
  for (const ObjectId& member : chosen)
    if (!on_locked_layer(member)) leaving.push_back(member);
  remove_group_members(id, leaving, &changed);
  return 0;
}

// An integer answer in low..high: 1 with it, 0 empty, -1 cancelled; a keyword answer gives 2.
int ask_position(const std::string& prompt, const char* keywords, int low, int high, int range_id, int* value) {
  for (;;) {
    show_prompt(prompt.c_str());
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputAnyShort | (keywords ? kInputKeywords : 0u);
    r.keywords = keywords ? keywords : "";
    const int rc = get_integer(&r, value, -32768, 32767);
    if (rc == kInputEmpty) return 0;
    if (keywords && rc == 1) return 2;
    if (rc != kInputValue) return -1;
    // An out-of-range number shows the upper limit and asks again; only a number within low..high
    // returns 1.
    if (*value >= low && *value <= high) return 1;
    say(range_id, std::to_string(high).c_str());
  }
}

void ask_group_reorder() {
  std::string name;
  ObjectId id;
  if (choose_group_name(true, kChangePrompt, &name, &id) != 0) return;
  std::vector<ObjectId> members;
  group_live_members(id, &members);
  // Positions count from 0 over the live members, so five members have positions 0 to 4.
  const int n = static_cast<int>(members.size());
  if (n < 2) {
    say(kTooFew);
    return;
  }
  const std::string last = std::to_string(n - 1);
  int first = 0;
  const int rc = ask_position(format_message_text(kGroup, kFirstPrompt, {last.c_str()}), text(kReverseKeyword), 0,
                              n - 1, kPositionRange, &first);
  if (rc == 2) {
    reverse_group_members(id);
    say(kReversed);
    return;
  }
  if (rc != 1) return;
  int count = 1;
  // The limits keep the moved block inside the group. With n = 5 and first = 3, count may be 1 or
  // 2; with count = 2 the target may be 0 to 3, since a block of two placed at 3 ends at 4.
  const int counted = ask_position(text(kCountPrompt), nullptr, 1, n - first, kCountRange, &count);
  if (counted < 0) return;
  // An empty answer means one member. It is set again because get_integer was given the address of
  // count.
  if (counted == 0) count = 1;
  int to = 0;
  if (ask_position(format_message_text(kGroup, kToPrompt, {std::to_string(n - count).c_str()}), nullptr, 0,
                   n - count, kPositionRange, &to) != 1)
    return;
  reorder_group_members(id, first, to, count);
}

void rename_command() {
  std::string old_name, new_name;
  ObjectId id, other;
  if (choose_group_name(true, kChangePrompt, &old_name, &id) != 0) return;
  // Repeats until the rename succeeds or the user cancels. Typing the group's present name counts
  // as an existing name and asks again.
  for (;;) {
    const int rc = choose_group_name(false, kNewNamePrompt, &new_name, &other);
    if (rc == kCancelled) return;
    if (rc == kExistsAlready) {
      say(kExists, new_name.c_str());
      continue;
    }
    const Status status = rename_group(old_name.c_str(), new_name.c_str());
    if (status == StatusOk) return;
    say(kNoAsterisk);
  }
}

void explode_command() {
  std::string name;
  ObjectId id;
  // Requiring an existing name means id refers to a found group here. Deletion follows at once,
  // with no confirmation.
  if (choose_group_name(true, kChangePrompt, &name, &id) != 0) return;
  delete_group(id);
}

// Reports the command as done however it ended, so a cancelled branch looks the same to the caller
// as a completed one.
int group_handler(int, const char*) {
  group_command();
  return kCommandDone;
}

}  // namespace

void group_command() {
  show_prompt(text(kPrompt));
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputKeywords;
  r.keywords = text(kKeywords);
  // An empty answer creates a group. The case numbers must stay in step with the keywords in
  // message kKeywords; they are not the operation numbers, as keyword 3 runs operation 1 and
  // keyword 4 runs operation 2.
  switch (get_keyword(&r)) {
    case kInputEmpty: create_group(); break;
    case 1: list_groups(); break;
    case 2: ask_group_reorder(); break;
    case 3: edit_group_members(1); break;
    case 4: edit_group_members(2); break;
    case 5: explode_command(); break;
    case 6: rename_command(); break;
    case 7: edit_group_members(7); break;
    default: break;
  }
}

void install_group_command() { set_command_handler(kGroupCommandNumber, group_handler); }

}  // namespace tracery
