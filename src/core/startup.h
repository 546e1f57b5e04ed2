#pragma once
// Program start-up and shut-down: the command-line arguments, the directories and the search
// path, the start-up drawing argument, the first drawing session, the session loop (one run of
// the command loop per drawing session) and the shut-down in reverse order.
#include <cstddef>
#include <cstdint>

namespace tracery {

// Start-up flags; the first stage returns them (sign-extended).
constexpr uint8_t kStartNoConfiguration = 0x01;
constexpr uint8_t kStartConfigurationDiscarded = 0x02;
constexpr uint8_t kStartDeviceFailed = 0x04;
constexpr uint8_t kStartConfigureSwitch = 0x08;
constexpr uint8_t kStartLeaveProgram = 0x20;
extern uint8_t g_startup_flags;

extern char* g_program_directory;
extern char* g_drawing_directory;
extern char* g_config_directory;
extern char* g_directory_list;
// The directories searched for support files: pointers to the owned-text variables above (and
// further ones), null-terminated. One slot is &g_drawing_directory itself.
constexpr int kSearchPathSlots = 8;
extern char** g_search_path[kSearchPathSlots + 1];
constexpr size_t kTempDirectorySize = 261;
extern char g_temp_directory[kTempDirectorySize];
extern char* g_startup_drawing;
constexpr size_t kPrototypeNameSize = 261;
extern char g_prototype_name[kPrototypeNameSize];
// The prototype name that means "no prototype".
inline constexpr const char kNoPrototype[] = ".";
// The drawing argument that means "no drawing".
inline constexpr const char kNoDrawing[] = ".";
extern char* g_session_code_page;
extern char* g_script_name;
extern uint32_t g_script_time_stamp;
extern int g_startup_done;
extern int g_drawing_unnamed;
// Why the command loop is entered (compared over 6 bytes).
extern char g_session_reason[8];
inline constexpr const char kSessionReasonStartup[] = "START";
inline constexpr const char kSessionReasonNext[] = "NEXT";
inline constexpr const char kSessionReasonRestart[] = "RECONF";
extern int16_t g_display_phase;
using ExitHook = void (*)();
extern ExitHook g_exit_hook;
// Loads the dialog definitions once the screen is open (the dialog manager, built above the
// core, is installed by the program); null skips them.
using StartupHook = void (*)();
extern StartupHook g_start_dialogs_hook;
// Starts the configured external application once the first drawing session has begun, and
// ends it before the drawing closes at shut-down (installed by the program); null skips them.
extern StartupHook g_start_applications_hook;
extern StartupHook g_end_applications_hook;

// The device configuration run by the start when none is stored or -r was given (installed by
// the output module); 1 when it stored a configuration. Null leaves the defaults.
using ConfigurationRunner = int (*)(int first_stage_result);
extern ConfigurationRunner g_run_configuration_hook;
// The text stored as configuration item 0: a stored configuration with another text belongs to
// another version and is discarded.
inline constexpr const char kConfigurationVersionText[] = "TRACERY CONFIGURATION 1";
inline constexpr size_t kConfigurationVersionSize = 30;
// The memory reserve when none is set (the setting MEMORY_RESERVE, a byte count of 0..65535).
inline constexpr size_t kDefaultMemoryReserve = 32768;
inline constexpr const char kMemoryReserveSetting[] = "MEMORY_RESERVE";

// Default extensions.
inline constexpr const char kDrawingExtension[] = "trd";
inline constexpr const char kScriptExtension[] = "scr";
inline constexpr const char kProfileExtension[] = "ini";
inline constexpr const char kMenuExtension[] = "mnu";
inline constexpr const char kMenuFileName[] = "tracery";

// The whole life of the program; the exit code.
int program_main(int argc, char** argv);
// The first stage: arguments, directories, messages, search path, script, temporary directory,
// profile, code pages; g_startup_flags sign-extended, or a negative code (below -100) when the
// arguments cannot be used (the message has been printed), or kStartupHelpShown when an
// argument was kHelpOption (the usage has been printed; the program ends with status 0).
int startup_first_stage(int* argc, char** argv);
inline constexpr const char kHelpOption[] = "--help";
constexpr int kStartupHelpShown = -99;
// The main start-up through the session loop and the shut-down: the exit code.
int startup_main(int first_stage_result);

// Removes argument position (1..count-1) from the list; a position outside is an assertion.
void remove_argument(int* argc, char** argv, int position);
// Takes the start-up switch out of the arguments and sets kStartConfigureSwitch; 1 when it was
// there.
int strip_startup_switch(int* argc, char** argv);
// Builds g_search_path without duplicates from the slots given (null-terminated), keeping the
// drawing-directory slot in its place.
void build_search_path(char** const* slots);

// The start-up drawing argument. 0 when it could be used (g_startup_drawing is set or cleared,
// g_prototype_name and g_session_code_page may change, messages printed as needed), -1 when
// it cannot be used at all (the message has been printed).
int parse_startup_drawing_argument(const char* argument);
// The first session's kind from the start-up drawing: 3 none (a new unnamed drawing), 1 a new
// drawing of that name, 0 an existing drawing; the name is completed with the drawing extension.
int first_session_kind();

// The profile file in the configuration directory (foundation/profile_settings.h): the default
// prototype (at most kProfilePrototypeSize characters), the measurement, the current settings
// entry, a message catalogue of its own, and the international section that dates and times
// follow. A missing file is written with the defaults (exclusively); a damaged one is reported
// and left alone, and the defaults are used.
constexpr size_t kProfilePrototypeSize = 64;
void read_profile_settings();
const char* profile_prototype_name();
// The profile's measurement (1 imperial, 0 metric) and current settings entry.
// Provisional: nothing reads them yet beyond start-up; the drawing defaults they name come with
// the configuration of new drawings.
int profile_measurement();
const char* profile_settings_name();

// The message file's identity against this program's: 0 when it is this program's and version,
// else -1 after saying so (the file's path is named).
int check_startup_message_file(const char* path);
// The stored device configuration: none (kStartNoConfiguration, message 67:4) or of another
// version (kStartConfigurationDiscarded, message 67:5, the defaults taken); either way the
// version text is put as item 0, so that the next saved configuration carries it.
void check_stored_configuration();
// The device configuration of the start: run when the first stage found none or another
// version's, or -r was given, and the answers come from a person at a terminal (or -r asked for
// it); otherwise the defaults stay and message 67:22 says how to configure later.
void run_startup_configuration(int first_stage_result);
// Sets aside the memory reserve of the setting (kDefaultMemoryReserve when unset), unless the
// configuration was discarded or a device failed; a reserve that cannot be had ends the start
// (message 67:10, then the fatal error 221:1). Once memory runs out the reserve is given back
// and message 221:7 asks to save and end.
void set_aside_memory_reserve();

// Runs the exit hooks until none is left.
void run_exit_hooks();
// Before every run of the command loop (0) and at close-down (1).
void release_transient_state(int final_release);
// The shut-down: the exit code.
int shut_down();
// Whether the program frees every object at its end (a build with the address sanitizer, whose
// leak check needs it, or TRACERY_FREE_AT_EXIT set and not "0"); else the drawing's objects are
// left for the process's end to give back.
inline constexpr const char kFreeAtExitVariable[] = "TRACERY_FREE_AT_EXIT";
int frees_everything_at_exit();

// Frees what start-up allocated and puts every start-up global back as before the first stage.
void reset_startup_state();

}  // namespace tracery
