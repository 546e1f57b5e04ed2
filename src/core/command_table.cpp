#include "core/command_table.h"

#include <cstring>

#include "core/command_loop.h"
#include "core/event_services.h"
#include "foundation/input_services.h"
#include "core/script_input.h"
#include "model/undo/undo_journal.h"
#include "display/display_driver.h"
#include "display/owed_picture.h"
#include "core/drawing_file_commands.h"
#include "foundation/name_lookup.h"
#include "foundation/text_utils.h"
#include "platform/state_reset.h"
#include "model/objects/current_database.h"
#include "core/startup.h"

namespace tracery {

const char* g_command_names[kCommandNameCount];
const char* g_command_names_untranslated[kCommandNameCount];
uint8_t g_disabled_commands[kDisabledCommandBytes];
int g_open_read_only = 0;
int g_open_recover = 0;

namespace {

constexpr int kLoopGroup = 65;
constexpr int kNamesArrayId = 1;
constexpr int kNotAvailableId = 60;
constexpr int kDiagnoseId = 62;
constexpr int kGeneralHelpId = 63;
constexpr int kCommandHelpId = 64;
constexpr int kFixedPromptId = 65;
constexpr int kConfigureId = 66;
constexpr int kReconfigureRefusedId = 53;

// The marker letters: property bit, and whether the bit is on by default (the marker then
// turns it off).
struct Marker {
  char letter;
  uint16_t bit;
  int on_by_default;
};
const Marker kMarkers[] = {
    {'p', kPropSheetSpace, 1}, {'t', kPropTiled, 1},       {'v', kPropLockedView, 1},
    {'d', kPropDialog, 0},     {'s', kPropSelects, 0},     {'x', kPropTransparent, 0},
    {'n', kPropNoHousekeeping, 0},
};

// The names the loop cannot do without; looked up in the untranslated table.
const char* const kRequiredNames[] = {"QUIT", "END", "HELP"};

// Room for the add-on command's name in slot kAddonNameIndex (with its one-character prefix).
char g_addon_name[66];
intptr_t g_addon_handle = 0;
uint32_t g_addon_flags = 0;
int g_addon_found = 0;
AddonCommandFinder g_addon_finder = nullptr;
AddonCommandRunner g_addon_runner = nullptr;
HostEndQuery g_host_query = nullptr;

CommandHandler g_handlers[kCommandCount + 1];

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

const char* command_word_of(int number) {
  int index = number + kEntityCommandCount;
  if (index < 1 || index > kCommandNameCount || !g_command_names[index - 1]) return "";
  return command_name_text(g_command_names[index - 1]);
}

int ask_host() { return g_host_query ? g_host_query() : 2; }

// The end and quit commands' common opening: -1 stay, 0 the host ended the drawing, 1 go on.
int host_says(int* host_answer) {
  *host_answer = ask_host();
  if (*host_answer == -1) return -1;
  if (*host_answer == 0 || *host_answer == 1) return 0;
  return 1;
}

int end_command() {
  int answer = 0;
  int go = host_says(&answer);
  if (go < 0) return kCommandDone;
  if (go == 0) {
    close_drawing(1);
    return kCommandOpenDrawing;
  }
  if (script_running() && !input_ended()) {
    request_save(8, 15);
    return kCommandDone;
  }
  return quit_command(0) == 0 ? kCommandEndProgram : kCommandDone;
}

// The drawing closed as the program ends: its objects are left for the process's end to give
// back (see frees_everything_at_exit).
int close_drawing_to_end() {
  if (!frees_everything_at_exit()) g_databases_kept_at_exit = 1;
  close_drawing(1);
  return kCommandEndProgram;
}

int quit_builtin() {
  int answer = 0;
  int go = host_says(&answer);
  if (go < 0) return kCommandDone;
  if (go == 0) return close_drawing_to_end();
  if (!g_drawing_modified) return close_drawing_to_end();
  switch (ask_save_changes()) {
    case 0:
      return close_drawing_to_end();
    case 1:
      request_save(8, 16);
      if (!g_drawing_modified) return close_drawing_to_end();
      return kCommandDone;
    default:
      return kCommandDone;
  }
}

// New (157), open (158, 173) and open read-only (163).
int new_or_open(int number) {
  if (number == 163) g_open_read_only = 1;
  int result = number == 157 ? kCommandNewDrawing : kCommandOpenDrawing;
  int answer = 0;
  int go = host_says(&answer);
  if (go < 0) return kCommandDone;
  if (go == 0 || !g_drawing_modified) return result;
  switch (ask_save_changes()) {
    case 0: return result;
    case 1:
      request_save(8, number == 157 ? 28 : 27);
      return g_drawing_modified ? kCommandDone : result;
    default: return kCommandDone;
  }
}

// General help: how to give commands, then every built-in name, several to a line.
void show_general_help() {
  print_formatted("%s\n", lookup_message(kLoopGroup, kGeneralHelpId));
  int indices[kCommandNameCount];
  int count = 0;
  for (int i = 1; i <= kCommandNameCount; ++i)
    if (i != kAddonNameIndex) indices[count++] = i;
  print_command_names(g_command_names, indices, count);
}

int help_command() {
  // Inside another command: help about that command.
  if (g_command_nesting >= 3 && g_active_command_count > 1) {
    const char* outer = g_active_commands[g_active_command_count - 2].name;
    const char* format = lookup_message(kLoopGroup, kCommandHelpId);
    if (format_has_one_conversion(format, 's')) {
      print_formatted(format, outer);
      print_message("\n");
      return kCommandDone;
    }
  }
  show_general_help();
  return kCommandDone;
}

int builtin_handler(int number, const char* variable_name) {
  switch (number) {
    case 22: return end_command();
    case 23: return quit_builtin();
    case 24: case 37: return help_command();
    case 34:
      // The screen's image shows the drawing.
      draw_owed_picture();
      if (g_display_driver) g_display_driver->driverCommand();
      return kCommandDone;
    case 41: case 104: case 107: command_notice(); return kCommandDone;
    case 59: return quit_command(1) == 0 ? kCommandEndProgram : kCommandDone;
    case 67: request_save(4, 14); return kCommandDone;
    case 159: request_save(8, 14); return kCommandDone;
    case 165: request_save(5, 14); return kCommandDone;
    case 174: save_command(); return kCommandDone;
    case 79: case 80: pause_if_text_shown(); return kCommandDone;
    case 113: disable_enable_builtin_command(0); return kCommandDone;
    case 114: disable_enable_builtin_command(1); return kCommandDone;
    case 115: g_repeat_mode = 2; return kCommandDone;
    case 125:
      // A diagnostic command must not end the session: it says what it would do and returns.
      print_formatted("%s\n", lookup_message(kLoopGroup, kDiagnoseId));
      return kCommandDone;
    case 138: case 139: case 155: return kCommandDone;
    case 157: case 158: case 163: return new_or_open(number);
    case 173: return new_or_open(158);
    case 252:
      // Like open, except that the file is read with repairs; a recover that does not reach the
      // open (the changes are kept, the host stays) does not carry over to a later one.
      g_open_recover = 1;
      if (const int result = new_or_open(158); result == kCommandOpenDrawing) return result;
      g_open_recover = 0;
      return kCommandDone;
    case 160:
      if (g_autosave_minutes > 0 && g_drawing_modified >= 256) {
        request_save(6, 14);
        g_drawing_modified &= 0xff;
      }
      if (!input_is_interactive() && g_external_input_active) {
        print_formatted("%s\n", lookup_message(kLoopGroup, kReconfigureRefusedId));
        return kCommandDone;
      }
      print_formatted("%s\n", lookup_message(kLoopGroup, kConfigureId));
      return kCommandRestartLoop;
    case 218: {
      TR_ASSERT(g_addon_found);
      if (!g_addon_found) return kCommandDone;
      g_addon_flags &= ~0x400u;
      int wants_reply = g_addon_runner ? g_addon_runner(g_addon_handle, g_addon_flags) : 0;
      return wants_reply ? kCommandTakeNextInput : kCommandDone;
    }
    case 237: show_prompt(lookup_message(kLoopGroup, kFixedPromptId)); print_message("\n"); return kCommandDone;
    default: return command_not_available(number, variable_name);
  }
}

}  // namespace

int load_command_names() {
  const char* names[2 * kCommandNameCount];
  load_message_array(kLoopGroup, kNamesArrayId, names, sizeof names[0], 2 * kCommandNameCount);
  int missing = 0;
  for (int i = 0; i < kCommandNameCount; ++i) {
    g_command_names[i] = names[i];
    g_command_names_untranslated[i] = names[kCommandNameCount + i];
    if (!names[i] || !names[kCommandNameCount + i]) missing = 1;
  }
  // The add-on slot answers only to the add-on found last, never to a word of its own.
  g_command_names[kAddonNameIndex - 1] = g_addon_name;
  g_command_names_untranslated[kAddonNameIndex - 1] = g_addon_name;
  for (const char* required : kRequiredNames)
    if (lookup_name(required, g_command_names_untranslated, kCommandNameCount, sizeof(const char*), 0) <= 0)
      return -1;
  return missing ? -2 : 0;
}

uint16_t command_properties(const char** name) {
  uint16_t word = 0;
  for (const Marker& m : kMarkers)
    if (m.on_by_default) word |= m.bit;
  if (!name || !*name) return word;
  const char* p = *name;
  for (; is_lower(*p); ++p)
    for (const Marker& m : kMarkers)
      if (m.letter == *p) word ^= m.bit;
  *name = p;
  return word;
}

const char* command_name_text(const char* name) {
  if (!name) return "";
  while (is_lower(*name)) ++name;
  return name;
}

int find_command_name(const char* word, const char* const* table, int abbreviation) {
  if (!word || !table) return 0;
  int index = lookup_name(word, table, kCommandNameCount, sizeof(const char*), abbreviation);
  if (index != 0) return index;
  // The slot keeps a name only while it stands for a found add-on.
  g_addon_found = 0;
  g_addon_name[0] = '\0';
  if (!g_addon_finder || std::strlen(word) > 64) return 0;
  intptr_t handle = 0;
  uint32_t flags = 0;
  for (int kind = 0; kind <= 1; ++kind) {
    if (!g_addon_finder(word, kind, &handle, &flags)) continue;
    // The running command's name must fit the nested-command stack.
    if (std::strlen(word) + ((flags & 1) ? 1 : 0) > static_cast<size_t>(kLongestCommandName)) return 0;
    format_text(g_addon_name, sizeof g_addon_name, "%s%s", (flags & 1) ? "*" : "", word);
    g_command_names[kAddonNameIndex - 1] = g_addon_name;
    g_command_names_untranslated[kAddonNameIndex - 1] = g_addon_name;
    g_addon_handle = handle;
    g_addon_flags = flags;
    g_addon_found = 1;
    return kAddonNameIndex;
  }
  return 0;
}

int command_names_beginning(const char* word, const char* const* table, int* indices, int max) {
  if (!word || !*word || !table) return 0;
  size_t length = std::strlen(word);
  int count = 0;
  for (int i = 1; i <= kCommandNameCount; ++i) {
    const char* name = command_name_text(table[i - 1]);
    if (!*name || std::strncmp(name, word, length) != 0) continue;
    if (indices && count < max) indices[count] = i;
    ++count;
  }
  return count;
}

void print_command_names(const char* const* table, const int* indices, int count) {
  if (!table || !indices) return;
  char line[96] = "";
  size_t used = 0;
  for (int k = 0; k < count; ++k) {
    int i = indices[k];
    const char* name = i >= 1 && i <= kCommandNameCount ? command_name_text(table[i - 1]) : "";
    size_t length = std::strlen(name);
    if (!length || length > 76) continue;  // fits the line whatever came before
    if (used + length + 2 > 78) {
      print_message("%s\n", line);
      used = 0;
      line[0] = '\0';
    }
    std::memcpy(line + used, "  ", 2);
    std::memcpy(line + used + 2, name, length + 1);
    used += length + 2;
  }
  if (used) print_message("%s\n", line);
}

const char* other_command_name(const char* name, int from_untranslated, int abbreviation) {
  if (!name || !*name) return nullptr;
  const char* const* from = from_untranslated ? g_command_names_untranslated : g_command_names;
  const char* const* to = from_untranslated ? g_command_names : g_command_names_untranslated;
  int index = lookup_name(name, from, kCommandNameCount, sizeof(const char*), abbreviation);
  if (index <= 0 || !to[index - 1]) return nullptr;
  const char* other = command_name_text(to[index - 1]);
  return *other ? other : nullptr;
}

AddonCommandFinder set_addon_command_finder(AddonCommandFinder finder) {
  AddonCommandFinder previous = g_addon_finder;
  g_addon_finder = finder;
  return previous;
}

AddonCommandRunner set_addon_command_runner(AddonCommandRunner runner) {
  AddonCommandRunner previous = g_addon_runner;
  g_addon_runner = runner;
  return previous;
}

int addon_command_pending() { return g_addon_found && (g_addon_flags & 0x400) && !(g_addon_flags & 1) ? 1 : 0; }

int command_disabled_bit(int index, int flags) {
  if (index <= 0 || index > kCommandNameCount) return 0;
  int byte = (index - 1) / 8;
  uint8_t mask = static_cast<uint8_t>(1u << ((index - 1) % 8));
  int old = (g_disabled_commands[byte] & mask) ? 1 : 0;
  if (flags & 3) {
    if (flags & 4) record_undo(0, &g_disabled_commands[byte], 1, 0);
    if (flags & 1) g_disabled_commands[byte] |= mask;
    if (flags & 2) g_disabled_commands[byte] &= static_cast<uint8_t>(~mask);
  }
  return old;
}

int builtin_command_disabled(const char* name) {
  if (!name) return 1;
  const char* const* table = g_command_names;
  if (*name == '_') {
    ++name;
    table = g_command_names_untranslated;
  }
  int index = lookup_name(name, table, kCommandNameCount, sizeof(const char*), 0);
  TR_ASSERT(index > 0);
  return index > 0 ? command_disabled_bit(index, 0) : 1;
}

CommandHandler set_command_handler(int number, CommandHandler handler) {
  TR_ASSERT(number >= 1 && number <= kCommandCount);
  if (number < 1 || number > kCommandCount) return nullptr;
  CommandHandler previous = g_handlers[number] ? g_handlers[number] : builtin_handler;
  g_handlers[number] = handler;
  return previous;
}

int dispatch_builtin_command(int number, const char* variable_name) {
  TR_ASSERT(number >= 1 && number <= kCommandCount);
  if (number < 1 || number > kCommandCount) return kCommandDone;
  CommandHandler handler = g_handlers[number] ? g_handlers[number] : builtin_handler;
  return handler(number, variable_name);
}

int command_not_available(int number, const char*) {
  const char* format = lookup_message(kLoopGroup, kNotAvailableId);
  const char* word = command_word_of(number);
  if (format_has_one_conversion(format, 's')) print_formatted(format, *word ? word : "?");
  else print_message("%s", format);
  print_message("\n");
  return kCommandDone;
}

namespace {
EntityCreator g_entity_creator = nullptr;
}  // namespace

EntityCreator set_entity_creator(EntityCreator creator) {
  EntityCreator previous = g_entity_creator;
  g_entity_creator = creator;
  return previous;
}

int create_entity_of_current_type(int type) {
  if (g_entity_creator) return g_entity_creator(type);
  const char* format = lookup_message(kLoopGroup, kNotAvailableId);
  const char* name = type >= 1 && type <= kEntityCommandCount && g_command_names[type - 1]
                         ? command_name_text(g_command_names[type - 1])
                         : "?";
  if (format_has_one_conversion(format, 's')) print_formatted(format, name);
  else print_message("%s", format);
  print_message("\n");
  return kCommandDone;
}

HostEndQuery set_host_end_query(HostEndQuery query) {
  HostEndQuery previous = g_host_query;
  g_host_query = query;
  return previous;
}

void reset_command_table_state() {
  for (int i = 0; i < kCommandNameCount; ++i) g_command_names[i] = g_command_names_untranslated[i] = nullptr;
  std::memset(g_disabled_commands, 0, sizeof g_disabled_commands);
  for (CommandHandler& h : g_handlers) h = nullptr;
  g_addon_name[0] = '\0';
  g_addon_handle = 0;
  g_addon_flags = 0;
  g_addon_found = 0;
  g_addon_finder = nullptr;
  g_addon_runner = nullptr;
  g_host_query = nullptr;
  g_open_read_only = 0;
  g_open_recover = 0;
  g_entity_creator = nullptr;
}
TR_REGISTER_STATE_RESET(reset_command_table_state, kResetRankProgram)

}  // namespace tracery
