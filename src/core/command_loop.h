#pragma once
// The command loop: one run lasts while one drawing is open. It reads command words, resolves
// them (built-in names exact or abbreviated, add-on commands, system variables), checks whether
// the command may run now, dispatches it and acts on the result. The same resolution serves
// commands typed transparently at another command's prompt. It also keeps the stack of nested
// command names, the drawing-modified word with the automatic-save timer and the save-changes
// question.
#include <cstddef>
#include <cstdint>

#include "core/day_time.h"

namespace tracery {

// ---- Nesting ------------------------------------------------------------------------------

constexpr int kMaxActiveCommands = 4;
struct ActiveCommand {
  char kind;  // 0 a command read by the loop, '\'' a transparent one
  char name[20];
};
extern ActiveCommand g_active_commands[kMaxActiveCommands];
extern int g_active_command_count;
// 0 between commands, 1 while a command reads its input, 2 more per transparent level.
extern int16_t g_command_nesting;
// The dispatcher number of the running command (0 for entity-creating commands).
extern int16_t g_current_command;

// Pushes a command name (at most 19 characters). 0, or -1 when the stack is full or the name too
// long (both assertions: the loop refuses a fifth level before it pushes).
int push_active_command(char kind, const char* name);
void pop_active_command();
// The names of the stack, each preceded by its kind character when that is not 0. The size must
// exceed 88.
void active_command_names(char* buffer, size_t size);

// ---- Words --------------------------------------------------------------------------------

constexpr size_t kCommandWordSize = 21;
extern char g_last_command[kCommandWordSize];  // repeated by an empty word
extern char g_last_typed[kCommandWordSize];    // the word as typed, upper-cased
// 0 off; 2 the next word is read without a prompt; 1 each cycle repeats the last command.
extern int16_t g_repeat_mode;
// 1 while the running command was started again by an empty command answer.
extern int16_t g_command_repeated;
// Set while an external application supplies the input.
extern int g_external_input_active;

// Strips the prefixes of the word in g_input_buffer: an apostrophe (transparent), '.' (built-in
// names only) and '_' (untranslated name), in any order. The word without them replaces the
// buffer; returns the buffer.
char* strip_command_prefixes(int* untranslated, int* builtin, int* transparent);
// Writes the local name of an index (markers skipped) into g_input_buffer and g_last_typed,
// with an apostrophe when transparent and a '.' when built-in.
void expand_command_name(int index, int transparent, int builtin);

// Runs the word in g_input_buffer (apostrophe prefix) as a transparent command inside the one
// that asked; 1 when taken.
int run_transparent_command();

// ---- The drawing-modified word and the automatic save --------------------------------------

// Low byte: kinds of change since open or save; next byte: the same kinds, cleared by an
// automatic save (so a value of 256 or more means changed since the last automatic save).
extern uint32_t g_drawing_modified;
extern DayTime g_autosave_clock;   // the first change since the last automatic save
extern int16_t g_autosave_minutes;  // the interval; 0 or less is off
extern int16_t g_save_answer;       // 1 save, 0 discard, -1 cancelled

void mark_drawing_modified(uint32_t kinds);  // 0 clears the word
void check_autosave_timer();
// The save-changes question: 1 save, 0 discard, -1 cancelled.
int ask_save_changes();
// Commands 41, 104 and 107: this command is not part of the program.
void command_notice();
// Commands 113 (flag 0: enable a disabled built-in name again) and 114 (flag 1: disable it).
void disable_enable_builtin_command(int flag);

// ---- The loop -------------------------------------------------------------------------------

// One run of the loop: the next session value (0 or more), or -1 to end the program.
int run_command_loop(int start);

// Called after every command the loop has run, once the command's selection housekeeping is
// done (not after a command that ends the loop or the session); null: none. A service that must
// follow each finished command installs it.
using AfterCommandHook = void (*)();
void set_after_command_hook(AfterCommandHook hook);
AfterCommandHook after_command_hook();

// The selection options the loop runs around commands ('H', 'W', 'D', 'w', 'P', 'Z'); the
// selection module installs its service. Without one there is no selection to keep.
using SelectionOptionHandler = void (*)(int option);
SelectionOptionHandler set_selection_option_handler(SelectionOptionHandler handler);

// A pick in the drawing area at the command prompt (interactive input, a point picked on an empty
// line): the selection module starts a drag edit at a selected object's key point or a
// selection at the point (option 'A'), and answers non-zero when one of its pick settings let it
// take the pick. Without a handler the pick is ignored.
using PromptPickHandler = int (*)(double x, double y, double z, int modifiers);
PromptPickHandler set_prompt_pick_handler(PromptPickHandler handler);

// The names no built-in command has: each service answers non-zero when it took the word.
// The alias file's unit serves the aliases and external commands. Provisional: the external
// application's own commands and the system variables are served by their own modules when they
// come; until then no service is installed and every such word is unknown.
using WordService = int (*)(const char* word);
WordService set_alias_command_runner(WordService runner);       // runs an external command
WordService set_external_command_claimer(WordService claimer);   // the application's command
WordService set_system_variable_finder(WordService finder);     // the word names a variable
// The alias's target for a word (null when the word is no alias).
using AliasSubstituter = const char* (*)(const char* word);
AliasSubstituter set_alias_substituter(AliasSubstituter substituter);

// Set when each command started at the keyboard shows its own page of the screen menu.
extern int g_command_menus;
// Set by the script replacement word that asks for picks from the script (cleared with a new
// drawing).
extern int g_script_pick;
// Set when the save-changes question of a quit was answered by a script line.
extern int g_quit_answered_in_script;

// Between commands while a script runs: a Backspace or a cancel key waiting from the keyboard
// suspends the script (RESUME goes on with it), any other key is dropped with one notice.
void drain_script_interrupts();
// The command's own screen-menu page, for a command started at the keyboard.
void request_command_menu(const char* name);
// The message of a command that failed in a script: kind 2 when its arguments were refused, else
// it failed while running; position non-zero when the failing place of the input is known (only
// the name is shown then). The script is suspended by the error text.
void report_command_error(const char* name, int kind, int position_known);

// The untranslated name's index (0 when unknown).
int lookup_name_untranslated(const char* name);

// Whether dialogs can be shown, as the dialog tile library last said (a script of tile events
// is set, or the program's window is open); the commands that need a dialog are refused
// without. Taken from the library before each such command.
extern int g_dialogs_available;
int dialogs_can_be_shown();
// 1 while the current view shows a perspective (its mode bit 0x01): the commands without the
// perspective property are refused then.
int current_view_in_perspective();

// Non-zero while the program's exit status should report a failure.
extern int g_exit_status;

void reset_command_loop_state();

}  // namespace tracery
