// The tracery program: start-up, the drawing sessions with their command loop, and shut-down.

#include <cstdlib>
#include <cstring>

#include "app/program_composition.h"
#include "core/drawing_file_check.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/window_input.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "platform/safe_replace.h"
#include "platform/shell.h"
#include "platform/standard_input.h"

int main(int argc, char** argv) {
  // A closed standard descriptor gets /dev/null, so that no file opened later takes its place.
  tracery::reserve_standard_descriptors();
  // Ctrl+C at the terminal cancels the command in progress (the line reader's cancel key).
  tracery::install_cancel_handler();
  // A write past the file-size limit or into a closed pipe fails as a write; a save then fails
  // as any save does, instead of the process ending with its work half on disk.
  tracery::ignore_write_signals();
  // Internal reports go to standard error with a short notice on the command line; a fatal
  // error lets go of the drawing's lock file before the program ends.
  tracery::route_program_reports();
  tracery::set_fatal_cleanup(tracery::release_drawing_lock);
  // Standard input that is a pipe or a file is a script: its lines are echoed and no
  // abbreviation is tried on its command words. /dev/null or a closed input gives nothing; a
  // terminal shows what is typed there itself, so the line reader echoes only the window's keys.
  const tracery::StandardInputKind input_kind = tracery::standard_input_kind();
  tracery::g_stdin_is_script = input_kind == tracery::StandardInputKind::Script ? 1 : 0;
  if (tracery::g_stdin_is_script) tracery::buffer_script_input();
  tracery::g_terminal_echoes = input_kind == tracery::StandardInputKind::Terminal ? 1 : 0;
  if (input_kind == tracery::StandardInputKind::Nothing) tracery::end_key_source();
  tracery::set_answer_source(tracery::read_input_line);
  // Every service of the higher folders goes into the hooks of the lower ones.
  tracery::compose_program();
  // The screen: a window when a display is reachable, else (or with --raster) the raster.
  int force_raster = 0;
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raster") == 0) force_raster = 1;
    else argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  // The window's keys, buttons and close request go into the command core's event queue.
  tracery::install_screen_driver_and_input(force_raster);
  return tracery::program_main(kept, argv);
}
