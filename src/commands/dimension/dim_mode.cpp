// The dimensioning mode: a prompt of its own that reads sub-command words (a unique
// abbreviation is enough), repeats the last one on an empty answer, takes a dimension
// variable's name to set it and runs any other command word transparently. DIM stays in the
// mode until its leave word; DIMONCE runs one sub-command. Each sub-command is one undo step.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "annotation/arrow_blocks.h"
#include "annotation/dimension_styles.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_commands.h"
#include "commands/dimension/dim_edit_support.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "entities/dimension_entity.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/memory_services.h"
#include "model/undo/undo_journal.h"
#include "platform/reports.h"

namespace tracery {

namespace {

constexpr int kGroup = 112;
constexpr int kNamesId = 1, kPromptId = 4, kUnknownId = 5, kHelpId = 6, kTextStyleDefaultId = 7, kTextStyleSetId = 9, kNoTextStyleId = 10, kUntranslatedOnlyId = 15,
              kNotTakenId = 16;
// Sizes both the handler table and the name array, so a new sub-command needs its entry, its two
// names in the message array and this count changed together.
constexpr int kSubCommandCount = 28;
// Counts characters without the terminator; the buffer for the last word is one longer.
constexpr size_t kLastWordSize = 60;
constexpr uint16_t kModeUndoGroupFlags = 4;

// Sub-commands of another module are reached through the dispatcher, so that the handler that
// module installs runs here too; until then the dispatcher says the command is not available.
constexpr int kEditCommand = 201, kUpdateCommand = 207, kStyleCommand = 209, kMoveTextCommand = 213,
              kLeaderCommand = 204, kRestoreStyleCommand = 211, kOverrideCommand = 203;

void run_dispatched(int number) { dispatch_builtin_command(number, nullptr); }
void edit_sub_command() { run_dispatched(kEditCommand); }
void update_sub_command() { run_dispatched(kUpdateCommand); }
void style_sub_command() { run_dispatched(kStyleCommand); }
void move_text_sub_command() { run_dispatched(kMoveTextCommand); }
void leader_sub_command() { run_dispatched(kLeaderCommand); }
// Reports the current style before the restore command runs, so the user sees which style is about
// to be replaced.
void restore_sub_command() {
  report_dimension_style(0);
  run_dispatched(kRestoreStyleCommand);
}
void override_sub_command() { run_dispatched(kOverrideCommand); }
void variables_sub_command() { show_named_style_variables(1); }
void status_sub_command() { list_dimension_variables(); }
void differences_sub_command() { list_dimension_differences(g_current_dimension_style); }
void report_sub_command() { report_dimension_style(0); }

// An entry's place in the table is also its index into g_names. Entries listed under "DIM" have no
// separate command to check, so they are disabled together with DIM itself.
struct SubCommand {
  const char* command_name;  // the built-in command whose disabled bit disables this entry
  void (*handler)();         // null: leave the mode
};

// In the order of the names of message array 112:1.
const SubCommand kSubCommands[kSubCommandCount] = {
    {"ALIGNEDDIM", aligned_dimension_command},
    {"ANGULARDIM", angular_dimension_command},
    {"BASELINEDIM", baseline_dimension_command},
    {"CENTREMARK", centre_mark_command},
    {"CONTINUEDIM", continued_dimension_command},
    {"DIAMETERDIM", diameter_dimension_command},
    {"EDITDIM", edit_sub_command},
    {"LINEARDIM", linear_dimension_command},
    {"ORDINATEDIM", ordinate_dimension_command},
    {"UPDATEDIM", update_sub_command},
    {"RADIUSDIM", radius_dimension_command},
    {"DIMENSIONSTYLE", style_sub_command},
    {"MOVEDIMTEXT", move_text_sub_command},
    {"DIM", horizontal_dimension},
    {"DIM", vertical_dimension},
    {"DIM", rotated_dimension},
    {"LEADER", leader_sub_command},
    {"RESTOREDIMSTYLE", restore_sub_command},
    {"DIM", variables_sub_command},
    {"DIM", set_dimension_text_style},
    {"DIM", undo_dimension_step},
    {"DIM", nullptr},
    {"DIM", status_sub_command},
    {"DIM", differences_sub_command},
    {"DIMENSIONOVERRIDE", override_sub_command},
    {"CENTREMARK", centre_mark_command},
    {"DIM", report_dimension_mode_help},
    {"DIM", report_sub_command},
};

// The first 28 names are the local ones and the next 28 the untranslated ones, so entry i has its
// untranslated name at i + 28. The array is filled when the mode starts, and names left null are
// skipped in the search.
const char* g_names[2 * kSubCommandCount] = {};

// The entry the word names (exact, or a unique abbreviation): 0..27, -1 none, -2 ambiguous.
int find_sub_command(const char* word, int untranslated) {
  const size_t n = std::strlen(word);
  // An empty word would match the start of every name, so it is turned away here.
  if (n == 0) return -1;
  int found = -1;
  for (int i = 0; i < kSubCommandCount; ++i) {
    const char* name = g_names[i + (untranslated ? kSubCommandCount : 0)];
    if (!name) continue;
    if (std::strcmp(name, word) == 0) return i;
    // A second match turns the result into -2 and further ones keep it there. The search still
    // runs on, because an exact name later in the table wins over any number of abbreviations.
    if (std::strncmp(name, word, n) == 0) found = found == -1 ? i : -2;
  }
  return found;
}

void copy_word(char* target, const char* word) { copy_text_bounded(target, word, kLastWordSize); }

// A script file (SCRIPT) supplies the input: its words are not kept for repeating and its unknown
// words are not reported. Standard input read as a script is the drafter's session and counts as
// typed.
bool script_file_supplies_input() { return (g_script_flags & 0x01) != 0; }

}  // namespace

void report_dimension_mode_help() {
  print_message("%s", lookup_message(kGroup, kHelpId));
  g_input_pending = 0;
}

void undo_dimension_step() { undo_last_step(0); }

void set_dimension_text_style() {
  CoreTextStyleRecord current;
  const ObjectId* table = current_table_id(kTableKindTextStyle);
  // If the current style's record cannot be read, the prompt offers an empty name.
  const char* current_name = get_table_record(table, g_current_text_style, &current) ? current.name : "";
  prompt_with_default(lookup_message(kGroup, kTextStyleDefaultId), current_name);
  const int length = read_answer_line(kAnswerWord);
  // A cancel and an empty answer both leave the current style as it is.
  if (input_cancelled() || length <= 0) return;
  std::string name;
  // Table names are looked up in capitals. The cast to unsigned char is needed because toupper is
  // undefined for negative character values.
  for (int i = 0; i < length; ++i) name += static_cast<char>(std::toupper(static_cast<unsigned char>(g_input_buffer[i])));
  g_input_pending = 0;
  CoreTextStyleRecord style;
  const int found = find_table_record(table, name.c_str(), &style);
  if (found >= 0 && !(style.flags & 0x81)) {
    // The old index is recorded before it is overwritten. The drawing's current text style and the
    // one in the dimension settings then both take the new index.
    record_undo(0, &g_current_text_style, sizeof g_current_text_style, 1);
    g_current_text_style = static_cast<int16_t>(found);
    g_dimension_settings.text_style_index = static_cast<int16_t>(found);
    if (messages_shown()) print_message(lookup_message(kGroup, kTextStyleSetId), style.name);
  } else if (messages_shown()) {
    print_message("%s", lookup_message(kGroup, kNoTextStyleId));
  }
}

void dimension_mode_command(int single_word) {
  // The names are loaded again at each start of the mode, and must be there before the first
  // search.
  load_message_array(kGroup, kNamesId, g_names, sizeof g_names[0], 2 * kSubCommandCount);
  char last_word[kLastWordSize + 1] = {};
  // The mode must not be entered from within itself: the flag has to be 1 here and is set back to
  // 1 on leaving.
  TR_ASSERT(g_outside_dimension_mode == 1);
  g_outside_dimension_mode = 0;
  for (const char* name : g_dimension_settings.block_names)
    if (*name) TR_ASSERT(check_arrow_block_name(name));
  // Marks an undo boundary before the first sub-command; together with the mark after each one, a
  // single undo takes back one sub-command.
  record_undo_group(kModeUndoGroupFlags);
  bool leave = false;
  bool quiet_prompt = false;
  while (!leave) {
    g_input_pending = 0;
    if (!quiet_prompt) show_prompt(lookup_message(kGroup, kPromptId));
    quiet_prompt = false;
    const int length = read_answer_line(kAnswerWord);
    if (input_cancelled()) break;
    // An empty answer repeats the last word. With nothing to repeat, DIMONCE ends, while DIM
    // prints its help line and asks again.
    if (length <= 0) {
      if (!last_word[0]) {
        if (single_word) break;
        print_message("%s", lookup_message(kGroup, kHelpId));
        continue;
      }
      // The remembered word is put in the input buffer and then goes through the same steps as a
      // typed one, prefixes included.
      copy_text_bounded(g_input_buffer, last_word, kInputBufferSize - 1);
      if (messages_shown()) print_message("%s\n", last_word);
    }
    char typed[kInputBufferSize];
    // Stripping the prefixes and raising the case change the input buffer. This copy keeps the
    // answer as entered, for repeating it and for trying it as a variable or command.
    copy_text_bounded(typed, g_input_buffer, kInputBufferSize - 1);
    int untranslated = 0, builtin = 0, transparent = 0;
    strip_command_prefixes(&untranslated, &builtin, &transparent);
    upcase_in_place(g_input_buffer);
    int entry = find_sub_command(g_input_buffer, untranslated);
    // While a script runs with untranslated answers required, a local name without its prefix is
    // refused with two messages. The word then still goes on to the variable and command attempts
    // below.
    if (entry >= 0 && g_untranslated_answers_only && script_running() && !untranslated) {
      print_message("%s", lookup_message(kGroup, kUntranslatedOnlyId));
      print_message(lookup_message(kGroup, kNotTakenId), typed);
      entry = -1;
    }
    // A disabled command also disables its sub-command here, unless the word was entered with the
    // prefix for the built-in one.
    if (entry >= 0 && !builtin && builtin_command_disabled(kSubCommands[entry].command_name)) entry = -1;
    if (entry >= 0) {
      g_input_pending = 0;
      const char* english = g_names[entry + kSubCommandCount];
      // Notes whether the push succeeded, so that the pop after the handler removes only what was
      // added here. The active command is named by its untranslated name, or "DIM" when that is
      // missing.
      const int pushed = push_active_command(0, english ? english : "DIM") == 0;
      // Stored before the handler runs, so an empty answer repeats the sub-command even after it
      // was cancelled.
      if (!script_file_supplies_input()) copy_word(last_word, typed);
      if (kSubCommands[entry].handler)
        kSubCommands[entry].handler();
      else
        leave = true;
      record_undo_group(kModeUndoGroupFlags);
      if (pushed) pop_active_command();
      report_input_error_if_pending(nullptr);
    } else {
      // Not a sub-command: a dimension variable, else a command run transparently.
      copy_text_bounded(g_input_buffer, typed, kInputBufferSize - 1);
      const int variable = set_dimension_variable_by_name(0);
      // A result of 0 is a variable handled and closes an undo step. Only -3 passes the word on as
      // a command; other results end the attempt without a further message here.
      if (variable == 0) {
        record_undo_group(kModeUndoGroupFlags);
      } else if (variable == -3) {
        char word[kInputBufferSize];
        // One character fewer is copied than the buffer could take, which leaves room for the
        // apostrophe put in front to mark a transparent command.
        copy_text_bounded(word, typed, kInputBufferSize - 2);
        g_input_buffer[0] = '\'';
        copy_text_bounded(g_input_buffer + 1, word, kInputBufferSize - 2);
        g_input_pending = 0;
        if (run_transparent_command()) {
          copy_word(last_word, word);
          record_undo_group(kModeUndoGroupFlags);
          // Skips the mode's prompt once, on the round right after a transparent command.
          quiet_prompt = true;
        } else if (!script_file_supplies_input()) {
          print_message(lookup_message(kGroup, kUnknownId), word);
          if (!single_word) print_message("%s", lookup_message(kGroup, kHelpId));
        }
      }
      g_input_pending = 0;
    }
    // DIMONCE ends after one answer even when the word was not recognised.
    if (single_word) break;
  }
  TR_ASSERT(g_outside_dimension_mode == 0);
  // The loop is left only by break or by its condition, so this line is always reached. Otherwise
  // later commands would still act as if inside the mode and the next start would fail its check.
  g_outside_dimension_mode = 1;
}

namespace {

int mode_handler(int number, const char*) {
  // The two commands share this handler: 108 runs a single sub-command, and 33, the other number
  // it is installed for, stays in the mode.
  dimension_mode_command(number == 108 ? 1 : 0);
  return kCommandDone;
}

// The style a dimension closed without one takes: the child style of its kind.
int style_for_closed_dimension(int16_t flags) { return dimension_style_for_type(flags); }

// Turns a plain function without arguments into a command handler. Done is returned even when the
// command was cancelled, since these functions report nothing back.
template <void (*Command)()>
int run_handler(int, const char*) {
  Command();
  return kCommandDone;
}

}  // namespace

void install_dimension_commands() {
  // These hooks let the dimension block code call the commands' style functions through pointers.
  // They have to be set before it closes a dimension without a style or compares overrides with
  // one.
  g_dimension_block_hooks.style_for_type = style_for_closed_dimension;
  g_dimension_block_hooks.overrides_for_style = overrides_rebuilt_for_style;
  set_command_handler(33, mode_handler);
  set_command_handler(108, mode_handler);
  set_command_handler(195, run_handler<aligned_dimension_command>);
  set_command_handler(202, run_handler<linear_dimension_command>);
  set_command_handler(196, run_handler<angular_dimension_command>);
  set_command_handler(197, run_handler<baseline_dimension_command>);
  set_command_handler(198, run_handler<centre_mark_command>);
  set_command_handler(199, run_handler<continued_dimension_command>);
  set_command_handler(206, run_handler<ordinate_dimension_command>);
  set_command_handler(200, run_handler<diameter_dimension_command>);
  set_command_handler(208, run_handler<radius_dimension_command>);
}

}  // namespace tracery
