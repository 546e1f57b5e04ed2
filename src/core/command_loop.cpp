#include "core/command_loop.h"

#include "bridge/pending_redraw.h"
#include "core/undo_command.h"

#include <cstring>
#include <string>

#include "appinterface/app_events.h"
#include "appinterface/application_module.h"
#include "core/command_table.h"
#include "entities/end_of_command.h"
#include "core/drawing_session.h"
#include "core/line_reader.h"
#include "core/event_services.h"
#include "core/answer_lines.h"
#include "foundation/input_services.h"
#include "core/event_queue.h"
#include "core/input_events.h"
#include "core/menu_file.h"
#include "core/message_text.h"
#include "foundation/profile_settings.h"
#include "platform/profile_file.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "model/undo/undo_journal.h"
#include "core/drawing_file_commands.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "platform/dialog_tiles.h"
#include "platform/state_reset.h"

namespace tracery {

ActiveCommand g_active_commands[kMaxActiveCommands];
int g_active_command_count = 0;
int16_t g_command_nesting = 0;
int16_t g_current_command = 0;
char g_last_command[kCommandWordSize];
int16_t g_command_repeated = 0;
char g_last_typed[kCommandWordSize];
int16_t g_repeat_mode = 0;
int g_external_input_active = 0;
uint32_t g_drawing_modified = 0;
DayTime g_autosave_clock = {0, 0};
int16_t g_autosave_minutes = 0;
int16_t g_save_answer = 0;
int g_exit_status = 0;
int g_dialogs_available = 0;
int current_view_in_perspective() { return g_current_viewport && (g_current_viewport->view_mode & 0x01) ? 1 : 0; }
int g_command_menus = 0;
int g_script_pick = 0;
int g_quit_answered_in_script = 0;

int dialogs_can_be_shown() {
  g_dialogs_available = dialogs_available();
  return g_dialogs_available;
}

namespace {

AfterCommandHook g_after_command_hook = nullptr;

constexpr int kLoopGroup = 65;
// Messages of the loop (group 65).
constexpr int kPromptId = 5;
constexpr int kRepeatEchoId = 6;      // an empty word stands for the last command
constexpr int kRepeatModeEchoId = 7;  // the last command runs again in repeat mode
constexpr int kNeedsApplicationId = 11;
constexpr int kNotInSheetId = 12;
constexpr int kNotInTiledId = 13;
constexpr int kNeedsDialogsId = 14;
constexpr int kLockedViewId = 15;
constexpr int kNotTransparentId = 17;
constexpr int kUnknownId = 18;
constexpr int kHelpHintId = 19;
constexpr int kBadResultId = 20;
constexpr int kTransparentSheetId = 35;
constexpr int kTransparentTiledId = 36;
constexpr int kTransparentDialogId = 37;
constexpr int kTransparentLockedId = 39;
constexpr int kResumingId = 41;
constexpr int kAskCommandNameId = 43;
constexpr int kUnknownNameId = 44;
constexpr int kTooDeepId = 45;
constexpr int kAlreadyRunningId = 46;
constexpr int kSaveChangesId = 51;
constexpr int kCancelId = 52;
constexpr int kNoticeId = 55;
constexpr int kUnsavedWrittenId = 61;
constexpr int kUnsavedLostId = 67;
constexpr int kYesNoId = 68;
constexpr int kAmbiguousId = 90;
constexpr int kErrorAtId = 28;
constexpr int kArgumentsRefusedId = 29;
constexpr int kCommandFailedId = 30;
constexpr int kScriptErrorEndId = 31;
constexpr int kCommandErrorEndId = 32;
constexpr int kTypeAheadId = 42;
constexpr int kScriptInterruptedId = 47;
constexpr int kUntranslatedOnlyId = 56;
constexpr int kRefusedWordId = 57;
constexpr int kAliasEchoId = 6;

// The screen-menu page of a command is the section of this prefix followed by its name.
const char kCommandMenuPrefix[] = "CMD_";
// The profile's keys of the two options.
const char kUntranslatedNamesKey[] = "UntranslatedNamesInScripts";
const char kCommandMenusKey[] = "CommandMenus";

// The fixed words: the default last command, the re-prompt words and the reserved words that
// keep their prefix.
const char kDefaultCommand[] = "HELP";
const char kVariableCommandName[] = "SETVARIABLE";
const char* const kReservedUnderscoreWords[] = {"_PROMPT", "_SELECT", "_NONE"};
const char kReservedDotWord[] = ".AUTO";

int g_variable_command = 0;
ExitHook g_saved_exit_hook = nullptr;

// The loop's exit hook: puts back the hook it replaced and ends the drawing's session.
void loop_exit_hook() {
  g_exit_hook = g_saved_exit_hook;
  g_saved_exit_hook = nullptr;
  close_drawing(1);
}
SelectionOptionHandler g_selection_handler = nullptr;
int g_transparent_setup = 0;
PromptPickHandler g_prompt_pick_handler = nullptr;
WordService g_alias_runner = nullptr;
WordService g_external_claimer = nullptr;
WordService g_variable_finder = nullptr;
AliasSubstituter g_alias_substituter = nullptr;
int g_type_ahead_noted = 0;

const char* local_name(int index);

// The words a single character stands for in a script when it names no command. Some stop the
// script first (the program or the drawing ends), one only follows a quit answered by the script,
// one asks for picks from the script.
enum class ScriptWordRule { kPlain, kStopScriptFirst, kAfterQuit, kScriptPick };
struct ScriptWord {
  char character;
  const char* word;
  ScriptWordRule rule;
};
const ScriptWord kScriptWords[] = {
    {'Q', "QUIT", ScriptWordRule::kStopScriptFirst}, {'X', "END", ScriptWordRule::kStopScriptFirst},
    {'N', "NEW", ScriptWordRule::kAfterQuit},        {'P', "SELECT", ScriptWordRule::kScriptPick},
    {'M', "MOVE", ScriptWordRule::kPlain},           {'C', "CIRCLE", ScriptWordRule::kPlain},
    {'A', "ARC", ScriptWordRule::kPlain},            {'E', "ERASE", ScriptWordRule::kPlain},
    {'Z', "ZOOM", ScriptWordRule::kPlain},           {'R', "REDRAW", ScriptWordRule::kPlain},
};

// A one-character word of a script that names no command: the index of the word it stands for,
// 0 when it stands for none.
int resolve_script_character(int untranslated) {
  if (!g_input_buffer[0] || g_input_buffer[1]) return 0;
  for (const ScriptWord& entry : kScriptWords) {
    if (entry.character != g_input_buffer[0]) continue;
    if (entry.rule == ScriptWordRule::kAfterQuit && !g_quit_answered_in_script) return 0;
    const char* const* table = untranslated ? g_command_names_untranslated : g_command_names;
    int index = find_command_name(entry.word, table, 0);
    if (index <= 0) return 0;
    if (entry.rule == ScriptWordRule::kStopScriptFirst) control_script(kScriptStop);
    if (entry.rule == ScriptWordRule::kScriptPick) g_script_pick = 1;
    copy_text_bounded(g_input_buffer, local_name(index), kCommandWordSize - 1);
    return index;
  }
  return 0;
}

void selection_option(int option) {
  if (g_selection_handler) g_selection_handler(option);
}

void print_line(int id) { print_formatted("%s\n", lookup_message(kLoopGroup, id)); }

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kLoopGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

bool name_is_reserved_underscore(const char* word) {
  for (const char* reserved : kReservedUnderscoreWords)
    if (compare_nocase(word, reserved) == 0) return true;
  return false;
}

// The index's local name without markers.
const char* local_name(int index) {
  if (index < 1 || index > kCommandNameCount || !g_command_names[index - 1]) return "";
  return command_name_text(g_command_names[index - 1]);
}

uint16_t properties_of(int index) {
  const char* name = index >= 1 && index <= kCommandNameCount ? g_command_names[index - 1] : nullptr;
  return command_properties(&name);
}

int in_sheet_space() { return !g_tiled_mode; }

// The checks of a found command before it runs, for the loop (transparent 0) and for a
// transparent command. 0 may run; otherwise the error is shown and the word counts as unknown.
int refuse_command(int index, int transparent_prefix) {
  uint16_t props = properties_of(index);
  const char* word = g_input_buffer;
  if ((word[0] == '(' || word[0] == '!') && !g_application_link.active) {
    print_line(kNeedsApplicationId);
    return 1;
  }
  if (in_sheet_space() && !(props & kPropSheetSpace)) return print_line(kNotInSheetId), 1;
  if (g_tiled_mode && !(props & kPropTiled)) return print_line(kNotInTiledId), 1;
  if ((props & kPropDialog) && !dialogs_can_be_shown()) return print_line(kNeedsDialogsId), 1;
  if (current_view_in_perspective() && !(props & kPropLockedView)) {
    report_input_error(lookup_message(kLoopGroup, kLockedViewId));
    return 1;
  }
  if (transparent_prefix && !(props & kPropTransparent)) {
    report_input_error(lookup_message(kLoopGroup, kNotTransparentId));
    return 1;
  }
  return 0;
}

bool counts_as_disabled(int index, int builtin) {
  return index != kAddonNameIndex && !builtin && command_disabled_bit(index, 0);
}

// The abbreviation pass: the one command whose name begins with the word, 0 when none does; when
// several do, says so with their names (*shown_error set) and gives 0. Disabled commands are not
// candidates without the built-in prefix.
int resolve_abbreviation(const char* const* table, int builtin, int* shown_error) {
  int candidates[kCommandNameCount];
  int count = command_names_beginning(g_input_buffer, table, candidates, kCommandNameCount);
  int kept = 0;
  for (int k = 0; k < count; ++k)
    if (!counts_as_disabled(candidates[k], builtin)) candidates[kept++] = candidates[k];
  if (kept == 1) return candidates[0];
  if (kept > 1) {
    print_line_with(kAmbiguousId, g_input_buffer);
    print_command_names(table, candidates, kept);
    *shown_error = 1;
  }
  return 0;
}

// How a word was resolved besides a command index.
struct Resolution {
  int shown_error = 0;  // a message already said why the word is not run
  int claimed = 0;      // a service (alias, external command, the application) took the word
  int variable = 0;     // the word names a system variable: the variable command runs with it
};

// Resolves the word in g_input_buffer: the name index, or 0 when not found.
int resolve_word(int untranslated, int builtin, int allow_abbreviation, int repetition, Resolution* how) {
  const char* const* table = untranslated ? g_command_names_untranslated : g_command_names;
  *how = Resolution{};
  int index = find_command_name(g_input_buffer, table, 0);
  // Scripts and menus that must use untranslated names: a local name from them is refused (a
  // number in a script is an answer that reached the prompt, not a name).
  if (index > 0 && g_untranslated_answers_only && !input_is_interactive() && !untranslated && !repetition &&
      (!script_running() || !(g_input_buffer[0] >= '0' && g_input_buffer[0] <= '9'))) {
    print_line(kUntranslatedOnlyId);
    print_line_with(kRefusedWordId, g_input_buffer);
    how->shown_error = 1;
    return 0;
  }
  if (index > 0 && untranslated) {
    // Found through the untranslated table: written back in its local form.
    copy_text_bounded(g_input_buffer, local_name(index), kCommandWordSize - 1);
  }
  // A disabled command's own name is unknown; it does not stand for the longer names it begins.
  if (index > 0 && counts_as_disabled(index, builtin)) return 0;
  if (index > 0) return index;
  // Names of no built-in command: the alias file's external commands, the application's own
  // commands, the system variables.
  if (g_alias_runner && g_alias_runner(g_input_buffer)) return how->claimed = 1, 0;
  if (!g_external_input_active && g_external_claimer && g_external_claimer(g_input_buffer)) {
    copy_text_bounded(g_last_command, g_input_buffer, kCommandWordSize - 1);
    return how->claimed = 1, 0;
  }
  if (g_variable_command > 0 && (builtin || !command_disabled_bit(g_variable_command, 0)) && g_variable_finder &&
      g_variable_finder(g_input_buffer)) {
    how->variable = 1;
    return g_variable_command;
  }
  if (!allow_abbreviation) return 0;
  // Abbreviations only at the keyboard, never in scripts or menus; an alias stands for its
  // target, which may itself be abbreviated.
  const char* target = g_alias_substituter ? g_alias_substituter(g_input_buffer) : nullptr;
  if (target && *target) {
    copy_text_bounded(g_input_buffer, target, kCommandWordSize - 1);
    upcase_in_place(g_input_buffer);
    index = find_command_name(g_input_buffer, table, 0);
    if (index > 0 && !counts_as_disabled(index, builtin)) {
      print_line_with(kAliasEchoId, local_name(index));
      return index;
    }
  }
  index = resolve_abbreviation(table, builtin, &how->shown_error);
  if (index > 0) expand_command_name(index, 0, builtin);
  if (index > 0 && target) print_line_with(kAliasEchoId, local_name(index));
  return index;
}

// End of all input at the command prompt: the quit command, except that a drawing with unsaved
// changes and nobody to ask is written to its automatic-save file first.
int end_of_input() {
  if (!g_drawing_modified) {
    dispatch_builtin_command(23, nullptr);
    return -1;
  }
  const char* path = nullptr;
  if (write_autosave_file(&path) == 0) {
    print_line_with(kUnsavedWrittenId, path);
  } else {
    print_line_with(kUnsavedLostId, path ? path : "");
  }
  g_exit_status = 1;
  close_drawing(1);
  return -1;
}

// Acts on a new or open result: a new drawing session, or back to the old drawing.
int start_next_session(int kind, int* out) {
  char* name = nullptr;
  int result = begin_drawing_session(kind, &name, 0);
  while (result == -1) result = begin_drawing_session(kind, &name, 0);
  mem_free(name);
  g_open_read_only = 0;
  g_open_recover = 0;
  g_script_pick = 0;
  if (result == -2) return 0;
  *out = result;
  return 1;
}

}  // namespace

int push_active_command(char kind, const char* name) {
  TR_ASSERT(g_active_command_count >= 0 && g_active_command_count < kMaxActiveCommands);
  TR_ASSERT(name && std::strlen(name) <= kLongestCommandName);
  if (g_active_command_count < 0 || g_active_command_count >= kMaxActiveCommands) return -1;
  if (!name || std::strlen(name) > kLongestCommandName) return -1;
  ActiveCommand& entry = g_active_commands[g_active_command_count++];
  entry.kind = kind;
  copy_text_bounded(entry.name, name, sizeof entry.name - 1);
  notify_event(kEventCommandBegin, entry.name);
  return 0;
}

void pop_active_command() {
  TR_ASSERT(g_active_command_count > 0);
  if (g_active_command_count > 0) {
    --g_active_command_count;
    notify_event(kEventCommandEnd, g_active_commands[g_active_command_count].name);
    notify_end_of_command();
  }
}

void active_command_names(char* buffer, size_t size) {
  TR_ASSERT(size > 88);
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  size_t used = 0;
  for (int i = 0; i < g_active_command_count; ++i) {
    const ActiveCommand& entry = g_active_commands[i];
    size_t need = std::strlen(entry.name) + (entry.kind ? 1 : 0);
    if (used + need + 1 > size) break;
    if (entry.kind) buffer[used++] = entry.kind;
    std::strcpy(buffer + used, entry.name);
    used += std::strlen(entry.name);
  }
}

char* strip_command_prefixes(int* untranslated, int* builtin, int* transparent) {
  int u = 0, b = 0, t = 0;
  const char* p = g_input_buffer;
  for (;;) {
    if (*p == '\'') {
      t = 1;
      ++p;
    } else if (*p == '.') {
      if (compare_nocase(p + 1, kReservedDotWord) == 0) {
        b = 1;
        ++p;
        break;  // the second '.' belongs to the reserved word
      }
      b = 1;
      ++p;
    } else if (*p == '_' && !name_is_reserved_underscore(p)) {
      u = 1;
      ++p;
    } else {
      break;
    }
  }
  std::memmove(g_input_buffer, p, std::strlen(p) + 1);
  if (untranslated) *untranslated = u;
  if (builtin) *builtin = b;
  if (transparent) *transparent = t;
  return g_input_buffer;
}

void expand_command_name(int index, int transparent, int builtin) {
  char word[kCommandWordSize];
  format_text(word, sizeof word, "%s%s%s", transparent ? "'" : "", builtin ? "." : "", local_name(index));
  copy_text_bounded(g_input_buffer, word, kCommandWordSize - 1);
  copy_text_bounded(g_last_typed, word, kCommandWordSize - 1);
}

int run_transparent_command() {
  if (g_transparent_setup) return 0;
  g_transparent_setup = 1;
  char saved_input[kInputBufferSize];
  copy_text_bounded(saved_input, g_input_buffer, kInputBufferSize - 1);
  char saved_prompt[kInputBufferSize];
  copy_text_bounded(saved_prompt, kept_prompt(), kInputBufferSize - 1);
  int16_t saved_repeat = g_repeat_mode;
  int untranslated = 0, builtin = 0, transparent = 0;
  strip_command_prefixes(&untranslated, &builtin, &transparent);
  TR_ASSERT(transparent);
  upcase_in_place(g_input_buffer);
  g_input_buffer[kCommandWordSize - 1] = '\0';
  int taken = 0;

  const char* const* table = untranslated ? g_command_names_untranslated : g_command_names;
  int index = find_command_name(g_input_buffer, table, 0);
  if (index > 0 && index != kAddonNameIndex && command_disabled_bit(index, 0) && !builtin) index = 0;
  g_transparent_setup = 0;

  if (index > 0) {
    taken = 1;
    int number = index - kEntityCommandCount;
    uint16_t props = properties_of(index);
    int running = g_current_command;
    const char* name = local_name(index);
    bool is_view_command = number == 11 || number == 12 || number == 54 || number == 167;
    bool running_view_command = running == 11 || running == 12 || running == 54 || running == 74;
    if (!(props & kPropTransparent)) {
      report_input_error(lookup_message(kLoopGroup, kNotTransparentId));
    } else if (number == running && index != kAddonNameIndex) {
      print_line_with(kAlreadyRunningId, name);
    } else if (g_active_command_count >= kMaxActiveCommands) {
      // Every level of the stack is taken: the fifth command is refused, not pushed.
      print_line_with(kTooDeepId, name);
    } else if (is_view_command && in_sheet_space()) {
      print_line(kTransparentSheetId);
    } else if (is_view_command && running_view_command) {
      // refused silently
    } else if (running == 121 && !(index == 35 || index == 48 || index == 90 || index == 91 || index == 105)) {
      report_input_error(lookup_message(kLoopGroup, kNotTransparentId));
    } else if (g_tiled_mode && !(props & kPropTiled)) {
      print_line(kTransparentTiledId);
    } else if ((props & kPropDialog) && !dialogs_can_be_shown()) {
      print_line(kTransparentDialogId);
    } else if (current_view_in_perspective() && !(props & kPropLockedView)) {
      print_line(kTransparentLockedId);
    } else if (number >= 1) {
      int16_t saved_command = g_current_command;
      g_command_nesting = static_cast<int16_t>(g_command_nesting + 2);
      push_active_command('\'', name);
      g_current_command = static_cast<int16_t>(number);
      dispatch_builtin_command(number, nullptr);
      g_current_command = saved_command;
      pop_active_command();
      g_command_nesting = static_cast<int16_t>(g_command_nesting - 2);
      if (g_command_nesting > 0 && g_active_command_count > 0)
        print_line_with(kResumingId, g_active_commands[g_active_command_count - 1].name);
    }
  } else if (index == 0 && !builtin && g_variable_command > 0) {
    // A system variable's name is not taken here until the variable command exists.
    taken = 0;
  }

  if (taken) show_prompt(saved_prompt);
  copy_text_bounded(g_input_buffer, saved_input, kInputBufferSize - 1);
  g_repeat_mode = saved_repeat;
  return taken;
}

void mark_drawing_modified(uint32_t kinds) {
  if (kinds == 0) {
    g_drawing_modified = 0;
    return;
  }
  TR_ASSERT(kinds < 256);
  kinds &= 0xff;
  if (g_drawing_modified < 256) g_autosave_clock = current_day_time();
  uint32_t low = (g_drawing_modified | kinds) & 0xff;
  g_drawing_modified = low | (low << 8);
}

void check_autosave_timer() {
  if (g_autosave_minutes <= 0 || g_drawing_modified < 256) return;
  if (elapsed_ms(g_autosave_clock, current_day_time()) < static_cast<int64_t>(g_autosave_minutes) * 60000) return;
  request_save(6, 14);
  g_drawing_modified &= 0xff;
}

int ask_save_changes() {
  // No dialog manager on the terminal: the yes/no question on the command line.
  const char* question = lookup_message(kLoopGroup, kSaveChangesId);
  const char* name = g_drawing_name && *g_drawing_name ? g_drawing_name : lookup_message(kLoopGroup, 69);
  int answer = -1;
  for (;;) {
    char prompt[512];
    if (format_has_one_conversion(question, 's')) format_text(prompt, sizeof prompt, question, name);
    else copy_text_bounded(prompt, question, sizeof prompt - 1);
    show_prompt(prompt);
    if (read_answer_result(kAnswerWord) == kInputCancelled) break;
    int yes = message_char(kLoopGroup, kYesNoId);
    int no = lookup_message(kLoopGroup, kYesNoId)[0] ? lookup_message(kLoopGroup, kYesNoId)[1] : 0;
    char first = g_input_buffer[0];
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    if (first && first == yes) {
      answer = 1;
      break;
    }
    if (first && first == no) {
      answer = 0;
      break;
    }
    if (input_ended()) break;
  }
  g_save_answer = static_cast<int16_t>(answer);
  // The script that answered may go on with a new drawing (its one-character word for it).
  if (answer >= 0 && script_running()) g_quit_answered_in_script = 1;
  return answer;
}

void command_notice() { print_line(kNoticeId); }

void disable_enable_builtin_command(int flag) {
  show_prompt(lookup_message(kLoopGroup, kAskCommandNameId));
  if (read_answer_result(kAnswerWord) != 0) return;
  upcase_in_place(g_input_buffer);
  const char* word = g_input_buffer;
  const char* const* table = g_command_names;
  if (*word == '_') {
    ++word;
    table = g_command_names_untranslated;
  }
  int index = find_command_name(word, table, 0);
  if (index <= 0 || index == kAddonNameIndex) {
    print_line_with(kUnknownNameId, word);
    return;
  }
  command_disabled_bit(index, flag ? 5 : 6);
}

int run_command_loop(int start) {
restart:
  g_display_phase = 3;
  if (g_exit_hook != loop_exit_hook) {
    g_saved_exit_hook = g_exit_hook;
    g_exit_hook = loop_exit_hook;
  }
  if (start_editing_session(start) < 0) return -1;
  if (load_command_names() == -1) fatal_error("%s", "The command names are missing from the message file.");
  if (!g_last_command[0]) copy_text_bounded(g_last_command, kDefaultCommand, kCommandWordSize - 1);
  g_variable_command = lookup_name_untranslated(kVariableCommandName);
  // The profile may ask for untranslated names and keywords in scripts and menus, and for command
  // menus.
  if (const char* profile = default_profile_path(); profile && *profile) {
    g_untranslated_answers_only =
        profile_get_int(profile, kProfileMainSection, kUntranslatedNamesKey, g_untranslated_answers_only) ? 1 : 0;
    g_command_menus = profile_get_int(profile, kProfileMainSection, kCommandMenusKey, g_command_menus) ? 1 : 0;
  }
  if (std::strcmp(g_session_reason, kSessionReasonStartup) == 0) std::memset(g_disabled_commands, 0, sizeof g_disabled_commands);
  if (start == 0 && std::strcmp(g_session_reason, kSessionReasonRestart) != 0) mark_drawing_modified(0);
  g_autosave_clock = current_day_time();
  set_transparent_command_runner(run_transparent_command);

  int housekeeping_done = 0;
  int skip_prompt = 0;
  for (;;) {
    drain_script_interrupts();
    // What the last command (or an application between commands) changed without drawing it
    // is drawn anew, once.
    redraw_pending_entities();
    if (housekeeping_done) selection_option('H');
    housekeeping_done = 0;
    // A cancel between commands ends the repetition of the last one.
    if (poll_interrupt()) g_repeat_mode = 0;
    g_command_nesting = 0;
    g_current_command = 0;
    int status = 0;
    if (g_repeat_mode == 1 && !g_external_input_active) {
      g_input_buffer[0] = '\0';
    } else {
      if (!skip_prompt && g_repeat_mode != 2) {
        if (g_autosave_minutes > 0) check_autosave_timer();
        // The status line's expression is evaluated anew at the start of every cycle.
        if (view_chain_hooks().refresh_status_line) view_chain_hooks().refresh_status_line();
        show_prompt(lookup_message(kLoopGroup, kPromptId));
      }
      skip_prompt = 0;
      // No transparent prefix at the command prompt itself: an apostrophe there is ignored.
      TransparentCommandRunner runner = set_transparent_command_runner(nullptr);
      // A blank ends the command word; the loop reports a cancel itself. A pick in the drawing
      // area is an answer when something takes picks at the prompt.
      uint32_t pick = g_prompt_pick_handler && input_is_interactive() ? kRequestPointerPoints : 0;
      set_next_line_flags(kLineBlankEnds | kLineQuietCancel | pick);
      status = read_answer_result(kAnswerWord) == kInputCancelled ? kInputCancelled : 0;
      set_transparent_command_runner(runner);
    }
    if (status != 0) {
      if (input_ended()) {
        print_message("\n");  // the prompt's line ends with the input
        return end_of_input();
      }
      print_line(kCancelId);
      if (input_is_interactive()) selection_option('W');
      continue;
    }
    if (g_input_buffer[0] == '\n' && !g_input_buffer[1]) {
      // A pick at the command prompt: the selection starts at the picked point.
      if (g_prompt_pick_handler && input_is_interactive() && answer_was_from_pointer()) {
        g_prompt_pick_handler(g_picked_point.x, g_picked_point.y, g_picked_point.z, g_answer_result_bits);
      }
      continue;
    }
    int repetition = 0;
    if (!g_input_buffer[0] || std::strcmp(g_input_buffer, "=") == 0 || std::strcmp(g_input_buffer, "+") == 0) {
      copy_text_bounded(g_input_buffer, g_last_command, kCommandWordSize - 1);
      repetition = 1;
      if (input_is_interactive()) print_line_with(g_repeat_mode ? kRepeatModeEchoId : kRepeatEchoId, g_input_buffer);
    }
    upcase_in_place(g_input_buffer);
    g_input_buffer[kCommandWordSize - 1] = '\0';
    copy_text_bounded(g_last_typed, g_input_buffer, kCommandWordSize - 1);
    int untranslated = 0, builtin = 0, transparent = 0;
    strip_command_prefixes(&untranslated, &builtin, &transparent);
    Resolution how;
    int index = resolve_word(untranslated, builtin, input_is_interactive(), repetition, &how);
    if (how.claimed) continue;
    // A single character of a script that names no command stands for a command word.
    if (index <= 0 && !how.shown_error && script_running()) index = resolve_script_character(untranslated);
    char variable_name[kCommandWordSize];
    copy_text_bounded(variable_name, g_input_buffer, kCommandWordSize - 1);
    if (index > 0 && refuse_command(index, transparent)) {
      index = 0;
      how.shown_error = 1;
    }
    if (index <= 0) {
      if (!how.shown_error) {
        print_line_with(kUnknownId, g_input_buffer);
        if (input_is_interactive()) print_line_with(kHelpHintId, local_name(kEntityCommandCount + 24));
      }
      sound_beep();
      // The script that gave the word stops, with its notice.
      control_script(0);
      // An unknown word ends any repetition: repeating it would never read input again.
      g_repeat_mode = 0;
      continue;
    }
    uint16_t props = properties_of(index);
    if (!(props & kPropNoHousekeeping)) {
      if ((props & kPropSelects) || index == kAddonNameIndex) {
        selection_option('D');
        selection_option('w');
      } else {
        selection_option('P');
      }
      housekeeping_done = 1;
    }
    copy_text_bounded(g_last_command, local_name(index), kCommandWordSize - 1);
    if (g_repeat_mode == 2) g_repeat_mode = g_external_input_active ? 0 : 1;
    begin_command_undo(local_name(index));
    request_command_menu(local_name(index));
    push_active_command(0, local_name(index));
    g_command_nesting = 1;
    g_command_repeated = static_cast<int16_t>(repetition);
    int result = kCommandDone;
    long lines_before = g_input_lines_read;
    if (index <= kEntityCommandCount) {
      g_current_command = 0;
      result = create_entity_of_current_type(index);
    } else {
      g_current_command = static_cast<int16_t>(index - kEntityCommandCount);
      result = dispatch_builtin_command(g_current_command, how.variable ? variable_name : nullptr);
    }
    pop_active_command();
    g_command_nesting = 0;
    g_command_repeated = 0;
    end_command_undo();
    // A repeated command that took no input would repeat without end: the repetition stops.
    if (g_repeat_mode == 1 && (g_input_lines_read == lines_before || input_ended())) g_repeat_mode = 0;
    switch (result) {
      case kCommandDone: break;
      case kCommandEndProgram: return -1;
      case kCommandNewDrawing:
      case kCommandOpenDrawing: {
        int session = 0;
        if (start_next_session(result == kCommandNewDrawing ? 1 : 0, &session)) return session;
        break;
      }
      case kCommandRestartLoop:
        release_transient_state(0);
        start = 0;
        goto restart;
      case kCommandDrawingReplaced: {
        char* name = nullptr;
        // The imported drawing is the new session's drawing.
        begin_drawing_session(kSessionNewUnnamed, &name, 1);
        mem_free(name);
        return 1;
      }
      case kCommandTakeNextInput: skip_prompt = 1; break;
      default: {
        char value[16];
        format_text(value, sizeof value, "%d", result);
        print_line_with(kBadResultId, value);
        break;
      }
    }
    if ((props & kPropSelects) && !(props & kPropNoHousekeeping)) selection_option('Z');
    if (g_after_command_hook) g_after_command_hook();
  }
}

void set_after_command_hook(AfterCommandHook hook) { g_after_command_hook = hook; }
AfterCommandHook after_command_hook() { return g_after_command_hook; }

void drain_script_interrupts() {
  if (!(g_script_flags & kScriptRunning)) return;
  QueuedEvent event;
  int suspend = 0, resized = 0;
  while (take_queued_event(&event)) {
    if (event.resize) resized = 1;
    if (event.device != kDeviceKeyboard) continue;
    if (event.key == 8 || event.key == 3 || event.key == 27) {
      suspend = 1;
    } else if (!g_type_ahead_noted) {
      print_line(kTypeAheadId);
      g_type_ahead_noted = 1;
    }
  }
  // A change of the screen's size is no type-ahead: it is kept for the display.
  if (resized) post_screen_size_change();
  if (suspend) {
    suspend_script_at_interrupt();
    print_line(kScriptInterruptedId);
  }
}

void request_command_menu(const char* name) {
  if (!g_command_menus || !name || script_running() || answer_was_from_macro()) return;
  // The prefixes are no part of the page's name.
  while (*name == '\'' || *name == '.' || *name == '_') ++name;
  if (!*name) return;
  char page[kCommandWordSize + sizeof kCommandMenuPrefix];
  format_text(page, sizeof page, "%s%s", kCommandMenuPrefix, name);
  switch_menu_section('S', page);
}

void report_command_error(const char* name, int kind, int position_known) {
  const char* shown_name = name && *name ? name : "?";
  std::string text;
  if (position_known) {
    text = format_message_text(kLoopGroup, kErrorAtId, {shown_name});
  } else {
    text = format_message_text(kLoopGroup, kind == 2 ? kArgumentsRefusedId : kCommandFailedId,
                               {shown_name, g_input_buffer});
    text += ' ';
    text += format_message_text(kLoopGroup, script_running() ? kScriptErrorEndId : kCommandErrorEndId, {});
  }
  show_error_text(text.c_str(), 1);
}

PromptPickHandler set_prompt_pick_handler(PromptPickHandler handler) {
  PromptPickHandler previous = g_prompt_pick_handler;
  g_prompt_pick_handler = handler;
  return previous;
}

WordService set_alias_command_runner(WordService runner) {
  WordService previous = g_alias_runner;
  g_alias_runner = runner;
  return previous;
}

WordService set_external_command_claimer(WordService claimer) {
  WordService previous = g_external_claimer;
  g_external_claimer = claimer;
  return previous;
}

WordService set_system_variable_finder(WordService finder) {
  WordService previous = g_variable_finder;
  g_variable_finder = finder;
  return previous;
}

AliasSubstituter set_alias_substituter(AliasSubstituter substituter) {
  AliasSubstituter previous = g_alias_substituter;
  g_alias_substituter = substituter;
  return previous;
}

SelectionOptionHandler set_selection_option_handler(SelectionOptionHandler handler) {
  SelectionOptionHandler previous = g_selection_handler;
  g_selection_handler = handler;
  return previous;
}

int lookup_name_untranslated(const char* name) {
  return find_command_name(name, g_command_names_untranslated, 0);
}

void reset_command_loop_state() {
  g_after_command_hook = nullptr;
  g_command_repeated = 0;
  g_active_command_count = 0;
  g_command_nesting = 0;
  g_current_command = 0;
  g_last_command[0] = '\0';
  g_last_typed[0] = '\0';
  g_repeat_mode = 0;
  g_external_input_active = 0;
  g_drawing_modified = 0;
  g_autosave_clock = {0, 0};
  g_autosave_minutes = 0;
  g_save_answer = 0;
  g_exit_status = 0;
  g_dialogs_available = 0;
  g_variable_command = 0;
  if (g_exit_hook == loop_exit_hook) g_exit_hook = g_saved_exit_hook;
  g_saved_exit_hook = nullptr;
  g_selection_handler = nullptr;
  g_transparent_setup = 0;
  g_command_menus = 0;
  g_script_pick = 0;
  g_quit_answered_in_script = 0;
  g_prompt_pick_handler = nullptr;
  g_alias_runner = nullptr;
  g_external_claimer = nullptr;
  g_variable_finder = nullptr;
  g_alias_substituter = nullptr;
  g_type_ahead_noted = 0;
}
TR_REGISTER_STATE_RESET(reset_command_loop_state, kResetRankProgram)

}  // namespace tracery
