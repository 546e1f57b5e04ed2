#include "files/drawing_files.h"

#include "files/drawing_save.h"

#include <cstring>
#include <string>

#include "api/facade.h"
#include "objectdb/current_database.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/answer_lines.h"
#include "foundation/input_services.h"
#include "core/startup.h"
#include "objectdb/database_impl.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

void files_close_drawing(int flag) {
  if (flag) {
    reset_current_database_state();
    set_drawing_name(nullptr);
  }
}

int files_quit_command(int flag) {
  if (!g_drawing_modified) return 0;
  if (flag) {
    // Leaving without the end command's save: the changes go only when the user says so.
    int answer = ask_save_changes();
    if (answer == 0) return 0;
    if (answer < 0) return 1;
  }
  request_drawing_save(8, flag ? 16 : 15);
  return g_drawing_modified ? 1 : 0;
}

const DrawingFileCommands kDrawingFileCommands = {files_close_drawing, files_quit_command, request_drawing_save,
                                                   write_autosave_drawing};

}  // namespace

void install_drawing_file_commands() { set_drawing_file_commands(&kDrawingFileCommands); }

}  // namespace tracery
