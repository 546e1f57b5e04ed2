#pragma once
// Three commands of the drawing session's support files and devices: COMPILE converts a
// shape-font source into the font file the program reads, ABOUT tells what the program is, and
// REINITIALISE restarts the input devices, the display and the alias file on request.
#include <cstdint>

namespace tracery {

inline constexpr int kCompileFontCommand = 161;
inline constexpr int kProgramInformationCommand = 164;
inline constexpr int kReinitialiseCommand = 166;

// What REINITIALISE restarts; the last answers are kept as the next defaults.
inline constexpr uint8_t kReinitInputDevice = 0x01;
inline constexpr uint8_t kReinitSecondInputDevice = 0x02;
inline constexpr uint8_t kReinitInputPort = 0x04;
inline constexpr uint8_t kReinitDisplay = 0x08;
inline constexpr uint8_t kReinitAliasFile = 0x10;
extern uint8_t g_reinit_flags;

// Asks a font source's name and converts it (annotation/font_compiler.h). kCommandDone.
int compile_font_command();
// Shows the program's name, version and what it is (an alert, or printed lines). kCommandDone.
int program_information_command();
// With flag the parts to restart are asked (their defaults g_reinit_flags), else value gives
// them; then the input device, the alias file, the display with its views and the status line
// are restarted in that order. kCommandDone.
int reinitialise_command(int flag, int value);
// Maps the views to the screen again after a display restart: with screen_changed every view
// is mapped anew and all are rebuilt, else their windows are reopened, their transforms
// recomputed and all views regenerated. Then the prompt and the status line are shown again.
int reestablish_viewports(int screen_changed);

// The information text of ABOUT: lines separated by line feeds.
const char* program_information_text();

// Reloads the alias file: non-zero when a file was found. Installed by the alias file's unit.
using AliasFileReloader = int (*)();
AliasFileReloader set_alias_file_reloader(AliasFileReloader reloader);

// Installs the three commands into the dispatcher.
void install_session_commands();

void reset_session_commands_state();

}  // namespace tracery
