// The tracery program: start-up, the drawing sessions with their command loop, and shut-down.

#include <unistd.h>

#include "foundation/input_services.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "entities/entity_classes.h"
#include "files/drawing_files.h"
#include "platform/shell.h"

int main(int argc, char** argv) {
  tracery::install_cancel_handler();
  // Standard input that is not a terminal is a script: its lines are echoed and no abbreviation
  // is tried on its command words.
  tracery::g_stdin_is_script = isatty(STDIN_FILENO) ? 0 : 1;
  tracery::set_answer_source(tracery::read_input_line);
  // The commands built above the core, reached through its tables.
  tracery::install_drawing_file_commands();
  // The entity classes built above the object model give its class descriptors their objects.
  tracery::install_entity_classes();
  return tracery::program_main(argc, argv);
}
