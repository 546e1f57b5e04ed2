#include "core/drawing_file_commands.h"
#include "core/day_time.h"

#include "platform/state_reset.h"

#include "foundation/base_services.h"

namespace tracery {

namespace {
constexpr int kAutomaticSaveMode = 6;
}  // namespace

namespace {

const DrawingFileCommands* g_drawing_file_commands = nullptr;

bool installed(const char* what) {
  if (g_drawing_file_commands) return true;
  report_formatted("drawing-file command called before it was installed: %s", what);
  return false;
}

}  // namespace

void set_drawing_file_commands(const DrawingFileCommands* commands) { g_drawing_file_commands = commands; }

int drawing_file_commands_installed() { return g_drawing_file_commands ? 1 : 0; }

void (*g_drawing_closing_hook)() = nullptr;

void reset_drawing_closing_hook_state() { g_drawing_closing_hook = nullptr; }
TR_REGISTER_STATE_RESET(reset_drawing_closing_hook_state, kResetRankProgram)

void close_drawing(int flag) {
  if (g_drawing_closing_hook) g_drawing_closing_hook();
  if (installed("close")) g_drawing_file_commands->close_drawing(flag);
}

// Without the commands the program stays: ending it would drop the drawing unasked.
int quit_command(int flag) { return installed("quit") ? g_drawing_file_commands->quit_command(flag) : 1; }

void request_save(int mode, int reason) {
  // The editing time is brought up to date before the drawing's times are written; a save of the
  // drawing itself (not the automatic one into its own file) is its last update.
  update_editing_time(mode == kAutomaticSaveMode ? 0 : 1);
  if (installed("save")) g_drawing_file_commands->request_save(mode, reason);
}

void save_command() { request_save(8, 14); }

int write_autosave_file(const char** path) {
  if (path) *path = nullptr;
  return installed("autosave") ? g_drawing_file_commands->write_autosave_file(path) : -1;
}

int open_database_file_through_table(DatabaseFacade** out, const char* path, int recover) {
  if (out) *out = nullptr;
  if (!installed("open") || !g_drawing_file_commands->open_database_file) return -1;
  return g_drawing_file_commands->open_database_file(out, path, recover);
}

int begin_editing_session_through_table(int start_mode) {
  if (!g_drawing_file_commands || !g_drawing_file_commands->begin_editing_session) return 0;
  return g_drawing_file_commands->begin_editing_session(start_mode);
}

}  // namespace tracery
