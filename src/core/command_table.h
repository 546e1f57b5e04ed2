#pragma once
// The built-in commands: the two parallel name tables (local and untranslated names, message
// array 65:1), the property markers of a name, the disabled-command bits, the handler table and
// the dispatcher that runs command number 1..259 and turns a few outcomes into results for the
// command loop.
#include <cstdint>

namespace tracery {

// Names: index 1..269; indices 1..11 create the entity of that type, index i >= 12 is command
// number i - 11 (numbers 1..258; 259 has no name).
constexpr int kCommandNameCount = 269;
constexpr int kEntityCommandCount = 11;
constexpr int kCommandCount = 259;
constexpr int kAddonNameIndex = 229;  // command 218: takes the name of the add-on command found
constexpr int kLongestCommandName = 19;

extern const char* g_command_names[kCommandNameCount];
extern const char* g_command_names_untranslated[kCommandNameCount];

// Loads both tables from the message file. 0 when complete; otherwise the missing names stay
// null, and -1 when one of the names the loop cannot do without (QUIT, END, HELP) is missing.
int load_command_names();

// Property bits of a command name.
constexpr uint16_t kPropSheetSpace = 0x02;   // may run in sheet space
constexpr uint16_t kPropTiled = 0x04;        // may run while tiled mode is on
constexpr uint16_t kPropDialog = 0x08;       // needs the dialog manager
constexpr uint16_t kPropLockedView = 0x10;   // may run in a perspective view (mode bit 0x01)
constexpr uint16_t kPropSelects = 0x20;      // selects objects
constexpr uint16_t kPropTransparent = 0x40;  // may be used transparently
constexpr uint16_t kPropNoHousekeeping = 0x80;

// The property word of a name: the defaults, with each leading marker letter's bit toggled.
// Advances *name past the markers.
uint16_t command_properties(const char** name);
// The name without its markers.
const char* command_name_text(const char* name);

// Finds a word in a table of kCommandNameCount names: the index, 0 for none, minus the first
// index when the abbreviation matched several (only with abbreviation set). An exact match wins.
// Without a result the add-on registry is asked; a definition found there gives kAddonNameIndex.
// The add-on slot holds no name of its own: only the add-on found last answers to it.
int find_command_name(const char* word, const char* const* table, int abbreviation);
// The indices of the names of a table that begin with the word (markers skipped; empty names
// never), in table order: at most max are written, the count of all is returned.
int command_names_beginning(const char* word, const char* const* table, int* indices, int max);
// Prints the names of the indices (markers skipped) on the command line, several to a line.
void print_command_names(const char* const* table, const int* indices, int count);
// The same command's name in the other table (from_untranslated: name is untranslated, the
// answer local); null when not found or empty.
const char* other_command_name(const char* name, int from_untranslated, int abbreviation);

// ---- Add-on commands ----------------------------------------------------------------------

// A registry of commands defined by add-on programs: finds a name (at most 64 characters) of a
// kind (0 or 1) and gives its handle and flags; 0 when not found.
using AddonCommandFinder = int (*)(const char* name, int kind, intptr_t* handle, uint32_t* flags);
AddonCommandFinder set_addon_command_finder(AddonCommandFinder finder);
// Runs an add-on command; non-zero when it wants its reply taken as the next input.
using AddonCommandRunner = int (*)(intptr_t handle, uint32_t flags);
AddonCommandRunner set_addon_command_runner(AddonCommandRunner runner);
// 1 between the resolution of an add-on command word and its dispatch.
int addon_command_pending();

// ---- Disabled commands ----------------------------------------------------------------------

constexpr int kDisabledCommandBytes = 34;
extern uint8_t g_disabled_commands[kDisabledCommandBytes];
// The old bit of a name index; flags 1 set, 2 clear, 4 record the byte for undo first. Indices
// outside 1..kCommandNameCount give 0.
int command_disabled_bit(int index, int flags);
// The bit of a named command (a leading '_' selects the untranslated table); an unknown name
// is an assertion and gives 1.
int builtin_command_disabled(const char* name);

// ---- Dispatcher ---------------------------------------------------------------------------

// Dispatcher results.
constexpr int kCommandDone = -1;
constexpr int kCommandEndProgram = 0;
constexpr int kCommandNewDrawing = 1;
constexpr int kCommandOpenDrawing = 2;
constexpr int kCommandRestartLoop = 3;
constexpr int kCommandDrawingReplaced = 4;
constexpr int kCommandTakeNextInput = 5;

// A command's handler: the number and, for the variable command, the variable name; returns a
// dispatcher result.
using CommandHandler = int (*)(int number, const char* variable_name);
// Installs the handler of a command number (the modules that carry commands out install theirs
// at start-up); null puts back the built-in one. Returns the previous handler.
CommandHandler set_command_handler(int number, CommandHandler handler);
// Runs command number 1..259; a number outside is an assertion and gives kCommandDone.
int dispatch_builtin_command(int number, const char* variable_name);
// The handler of the commands whose module is not there yet: says so and returns kCommandDone.
int command_not_available(int number, const char* variable_name);

// Creates an entity of the type (name index 1..11) interactively. Until the creation commands
// exist (no creator installed) it says that the command is not available; returns kCommandDone.
int create_entity_of_current_type(int type);
// The module that prompts for new entities installs its creator here (null takes it back).
using EntityCreator = int (*)(int type);
EntityCreator set_entity_creator(EntityCreator creator);

// The host's say before the end, quit, new and open commands: -1 stay, 0 or 1 the host ends
// the drawing, anything else go on. Without a host the answer is 2 (go on).
using HostEndQuery = int (*)();
HostEndQuery set_host_end_query(HostEndQuery query);

// Set by command 163: the drawing of the next session opens read-only.
extern int g_open_read_only;
// Set by command 252 (recover): the drawing of the next session is read with repairs and
// audited with fixes.
extern int g_open_recover;

void reset_command_table_state();

}  // namespace tracery
