#include "files/drawing_files.h"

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
#include "files/drawing_close.h"
#include "files/drawing_open.h"
#include "files/session_start.h"
#include "objectdb/database_impl.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

constexpr int kFilesGroup = 44;
constexpr int kSaveAsPromptId = 70;
constexpr int kSavedId = 71;
constexpr int kSaveFailedId = 72;
constexpr int kAutosavedId = 73;
constexpr int kAutosaveFailedId = 74;
constexpr int kReadOnlyRefusedId = 75;

char g_autosave_path[kTempDirectorySize + 32];

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kFilesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

int save_to(const char* path) {
  DatabaseImpl* impl = g_current_database ? g_current_database->databaseImpl() : nullptr;
  if (!impl || !path) return -1;
  return impl->saveToPath(path, 1) == StatusOk ? 0 : -1;
}

// Asks for a drawing name and completes it; 0 with the full name in out.
int ask_drawing_name(char* out, int size) {
  show_prompt(lookup_message(kFilesGroup, kSaveAsPromptId));
  if (read_answer_result(kAnswerWord) != 0) return -1;
  char typed[kInputBufferSize];
  copy_text_bounded(typed, g_input_buffer, sizeof typed - 1);
  return find_file_on_path(typed, 58, kDrawingExtension, out, size, 0);
}

// The automatic-save file: the drawing's base name (or "unnamed") with ".autosave.trd", in the
// temporary directory, else the drawing's directory, else the working directory.
const char* autosave_path() {
  const char* base = "unnamed";
  char base_buffer[kTempDirectorySize];
  if (g_drawing_name) {
    copy_text_bounded(base_buffer, path_file_name_part(g_drawing_name), sizeof base_buffer - 1);
    if (char* point = const_cast<char*>(path_extension_point(base_buffer))) *point = '\0';
    base = base_buffer;
  }
  std::string directory = g_temp_directory[0] ? g_temp_directory
                          : g_drawing_directory ? g_drawing_directory
                                                : current_directory();
  format_text(g_autosave_path, sizeof g_autosave_path, "%s/%s.autosave.%s", directory.c_str(), base,
              kDrawingExtension);
  return g_autosave_path;
}

void files_request_save(int mode, int reason);
int files_write_autosave_file(const char** path);

int files_write_autosave_file(const char** path) {
  const char* target = autosave_path();
  if (path) *path = target;
  return save_to(target);
}

void files_request_save(int mode, int /*reason*/) {
  if (mode == 6) {
    const char* path = nullptr;
    print_line_with(files_write_autosave_file(&path) == 0 ? kAutosavedId : kAutosaveFailedId, path);
    return;
  }
  char path[kTempDirectorySize] = "";
  if (mode == 4 || !g_drawing_name) {
    if (ask_drawing_name(path, sizeof path) != 0) return;
  } else {
    if (g_drawing_read_only) {
      print_line_with(kReadOnlyRefusedId, g_drawing_name);
      return;
    }
    copy_text_bounded(path, g_drawing_name, sizeof path - 1);
  }
  if (save_to(path) != 0) {
    print_line_with(kSaveFailedId, path);
    return;
  }
  if (mode == 4 || !g_drawing_name) set_drawing_name(path);
  g_drawing_read_only = 0;
  g_drawing_unnamed = 0;
  mark_drawing_modified(0);
  print_line_with(kSavedId, path);
}

const DrawingFileCommands kDrawingFileCommands = {close_current_drawing, quit_current_drawing, files_request_save,
                                                   files_write_autosave_file, open_database_file,
                                                   begin_editing_session};

}  // namespace

void install_drawing_file_commands() { set_drawing_file_commands(&kDrawingFileCommands); }

}  // namespace tracery
