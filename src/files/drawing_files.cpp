/*
 * Hands the core a table of the functions that close, quit, save, autosave, open and begin a
 * session, and installs the record-format save command beside it.
 */
#include "files/drawing_files.h"

#include "files/drawing_save.h"

#include <cstring>
#include <string>

#include "api/facade.h"
#include "model/objects/current_database.h"
#include "core/command_loop.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/answer_lines.h"
#include "foundation/input_services.h"
#include "core/startup.h"
#include "files/drawing_close.h"
#include "files/drawing_open.h"
#include "files/session_start.h"
#include "model/objects/database_impl.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

// The initialisers are positional, so their order must match the fields of DrawingFileCommands.
// Static storage keeps the address valid after the installing call returns.
const DrawingFileCommands kDrawingFileCommands = {close_current_drawing, quit_current_drawing, request_drawing_save,
                                                   write_autosave_drawing, open_database_file,
                                                   begin_editing_session};

}  // namespace

void install_drawing_file_commands() {
  set_drawing_file_commands(&kDrawingFileCommands);
  install_record_format_save_command();
}

}  // namespace tracery
