#include "core/drawing_session.h"

#include <cstring>
#include <string>

#include "api/facade.h"
#include "bridge/table_records.h"
#include "model/objects/current_database.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_check.h"
#include "core/drawing_file_commands.h"
#include "core/event_services.h"
#include "core/answer_lines.h"
#include "core/script_input.h"
#include "drawing/header_globals.h"
#include "foundation/coordinate_system.h"
#include "foundation/input_services.h"
#include "core/startup.h"
#include "foundation/text_utils.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

char* g_drawing_name = nullptr;
int g_drawing_read_only = 0;
unsigned g_drawing_session_serial = 0;

namespace {

constexpr int kNamesGroup = 44;
constexpr int kNewNamePromptId = 60;
constexpr int kOpenNamePromptId = 61;
constexpr int kUnreadableDrawingId = 63;
constexpr int kNoMemoryId = 64;
constexpr int kOpenedId = 65;
constexpr int kReadOnlyId = 66;
constexpr int kPrototypeUnusableId = 99;
constexpr int kDirectoryId = 112;
constexpr int kPrototypeMissingId = 117;
constexpr int kInUseNewId = 118;
constexpr int kInUseOpenReadOnlyId = 119;
constexpr int kNoLockId = 132;
constexpr int kRecoveredId = 133;
constexpr int kNameTooLongId = 184;

int g_startup_name_offered = 0;
// The name of the session came from the input (not from the start-up argument).
int g_name_answered = 0;

// A name answered that cannot be used (reported): a script that gave it stops there, so that
// its next lines are not read as names when the name is asked again.
int name_refused() {
  if (g_name_answered && script_running()) control_script(kScriptSuspend);
  return -1;
}

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kNamesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

char* duplicate_text(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(alloc_checked(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// The name for this session: the start-up drawing on the first call, else an answer.
// 0 with the name in out, -2 when the user gave none.
int session_name(int prompt_id, char* out, size_t size) {
  g_name_answered = 0;
  if (!g_startup_name_offered && g_startup_drawing) {
    g_startup_name_offered = 1;
    copy_text_bounded(out, g_startup_drawing, size - 1);
    return 0;
  }
  g_name_answered = 1;
  g_startup_name_offered = 1;
  show_prompt(lookup_message(kNamesGroup, prompt_id));
  if (read_answer_result(kAnswerWord) != 0) return -2;
  copy_text_bounded(out, g_input_buffer, size - 1);
  return 0;
}

}  // namespace

// The bridge's make-current (bridge/database_bridge.h, whose new_database would clash with the
// one here).
void make_database_current(DatabaseImpl* database, int transfer);

namespace {

// Makes the database current in place of the previous one.
void make_current(DatabaseFacade* database) {
  discard_all_databases();
  clear_current_database_cache();
  g_current_database = nullptr;
  g_current_database_impl = nullptr;
  // Through the bridge, so that its table ids and space block records name this database; its
  // header values go into the core's settings, which are the live ones from now on (a save and
  // the leaving of the database store them back).
  if (database) {
    make_database_current(database->databaseImpl(), 1);
    ensure_current_dimension_style();
  }
}

DatabaseFacade* new_database() {
  auto* database = new_runtime_object<DatabaseFacade>(0);
  if (!database) return nullptr;
  if (!database->databaseImpl() || database->databaseImpl()->setUp(0) != StatusOk) {
    delete_runtime_object(database);
    return nullptr;
  }
  return database;
}

// Opens a drawing file into a new database (recover: read with repairs); null when it cannot be
// read (the reason has been printed). The drawing files' open decides by the file's first bytes;
// without it only a drawing of the current format is opened.
DatabaseFacade* open_database(const char* path, int recover = 0) {
  DatabaseFacade* database = nullptr;
  if (drawing_file_commands_installed()) {
    open_database_file_through_table(&database, path, recover);
    return database;
  }
  const int kind = open_drawing_file_checked(path, 0);
  if (kind == kDrawingRecordFormat) print_line_with(kUnreadableDrawingId, path);
  if (kind != kDrawingObjectMap) return nullptr;
  database = new_runtime_object<DatabaseFacade>(0);
  if (!database) return nullptr;
  DatabaseImpl* impl = database->databaseImpl();
  if (!impl || impl->openFile(path, recover ? 1 : 0, "rb") != StatusOk) {
    delete_runtime_object(database);
    print_line_with(kUnreadableDrawingId, path);
    return nullptr;
  }
  return database;
}

// A new drawing's database from the prototype (g_prototype_name, completed with the drawing
// extension), loaded whole so that it no longer reads from the prototype's file; null when no
// prototype is set or it cannot be used (reported: the drawing starts without one).
DatabaseFacade* database_from_prototype() {
  if (!g_prototype_name[0] || std::strcmp(g_prototype_name, kNoPrototype) == 0) return nullptr;
  char found[kTempDirectorySize];
  DatabaseFacade* database = nullptr;
  if (find_file_on_path(g_prototype_name, 59, kDrawingExtension, found, sizeof found, 1) == 0)
    database = open_database(found);
  if (database && database->databaseImpl()->detachFromFile() != StatusOk) {
    delete_runtime_object(database);
    database = nullptr;
  }
  if (!database) print_line_with(kPrototypeUnusableId, g_prototype_name);
  return database;
}

// Splits an answer "name=prototype": the name stays in the text. The prototype part chooses
// g_prototype_name (nothing or "." after the sign: no prototype). 0, or -1 when the prototype
// cannot be found (reported).
int take_prototype_from_answer(char* answer) {
  char* equals = std::strchr(answer, '=');
  if (!equals) return 0;
  *equals = '\0';
  const char* prototype = equals + 1;
  if (!*prototype || std::strcmp(prototype, kNoPrototype) == 0) {
    copy_text_bounded(g_prototype_name, kNoPrototype, kPrototypeNameSize - 1);
    return 0;
  }
  char found[kTempDirectorySize];
  if (find_file_on_path(prototype, 59, kDrawingExtension, found, sizeof found, 1) != 0 ||
      probe_drawing_file(found) == kDrawingNotFound) {
    print_line_with(kPrototypeMissingId, prototype);
    return -1;
  }
  copy_text_bounded(g_prototype_name, found, kPrototypeNameSize - 1);
  return 0;
}

// The lock of a drawing to open: 0 go on (*read_only set when the user agreed to read it
// only), -1 refused.
int lock_for_open(const char* path, int* read_only) {
  if (*read_only) return 0;
  const int locked = drawing_locked_elsewhere(path) ? 1 : 0;
  if (!locked) return 0;
  char question[kTempDirectorySize + 128];
  const char* format = lookup_message(kNamesGroup, kInUseOpenReadOnlyId);
  if (format_has_one_conversion(format, 's')) format_text(question, sizeof question, format, path);
  else copy_text_bounded(question, format, sizeof question - 1);
  if (ask_yes_no(question, -1) != 1) return -1;
  *read_only = 1;
  return 0;
}

// Takes the lock of the drawing that became current; a lock file that cannot be made leaves the
// drawing without a lock.
void lock_current_drawing(const char* path, int read_only) {
  if (read_only || !path) {
    release_drawing_lock();
    return;
  }
  if (take_drawing_lock(path) != 0) {
    release_drawing_lock();
    print_line_with(kNoLockId, path);
  }
}

}  // namespace

int find_file_on_path(const char* name, int message_id, const char* extension, char* out, int size, int quiet) {
  if (!name || !*name || !out || size <= 1) return -1;
  const char* file_part = path_file_name_part(name);
  // A name ending in a directory separator names the directory, not a file in it.
  if (!*file_part) {
    if (!quiet) print_line_with(kDirectoryId, name);
    return -1;
  }
  char with_extension[kTempDirectorySize + 8];
  if (extension && *extension && !path_extension_point(file_part))
    format_text(with_extension, sizeof with_extension, "%s.%s", name, extension);
  else
    copy_text_bounded(with_extension, name, sizeof with_extension - 1);
  ResolvedPath resolved;
  const int resolved_ok = resolve_path_text(with_extension, nullptr, 0, 0, &resolved) == kResolveOk;
  if (resolved_ok && resolved.kind == kPathDirectory) {
    if (!quiet) print_line_with(kDirectoryId, resolved.text.c_str());
    return -1;
  }
  if (resolved_ok && (resolved.text.size() >= static_cast<size_t>(size) || resolved.text.size() >= kTempDirectorySize)) {
    if (!quiet) print_line_with(kNameTooLongId, name);
    return -1;
  }
  int ok = resolved_ok;
  if (ok) {
    std::string directory = resolved.text.substr(0, path_directory_length(resolved.text.c_str()));
    ok = (path_file_attributes(directory.c_str()) & kFileDirectory) != 0;
  }
  if (!ok) {
    if (!quiet && message_id > 0) print_line_with(message_id, name);
    return -1;
  }
  copy_text_bounded(out, resolved.text.c_str(), static_cast<size_t>(size) - 1);
  return 0;
}

namespace {

// The database of a new drawing: the prototype's, else a fresh one (*fresh set); null when none
// can be made.
DatabaseFacade* new_drawing_database(bool* fresh) {
  *fresh = false;
  DatabaseFacade* database = database_from_prototype();
  if (!database) {
    database = new_database();
    *fresh = database != nullptr;
  }
  return database;
}

// A drawing made without a prototype takes the current dimension settings of the default style
// it was given.
void take_default_dimension_settings() {
  if (g_current_dimension_style >= 0) get_dim_style_record(g_current_dimension_style);
}

}  // namespace

int replace_with_new_drawing() {
  bool fresh = false;
  DatabaseFacade* database = new_drawing_database(&fresh);
  if (!database) {
    print_line_with(kNoMemoryId, nullptr);
    return -1;
  }
  // The journal's records name objects of the drawing that goes.
  reset_undo_journal();
  // As after a close: the world systems in both spaces, model space current, tiled mode.
  set_world_coordinate_record(g_model_coordsys);
  set_world_coordinate_record(g_sheet_coordsys);
  g_current_coordsys = &g_model_coordsys;
  g_tiled_mode = 1;
  make_current(database);
  if (fresh) take_default_dimension_settings();
  if (g_current_database) g_current_database->databaseImpl()->markHandlesUnchanged();
  mark_drawing_modified(0);
  return 0;
}

int begin_drawing_session(int kind, char** out_name, int flag) {
  if (out_name) *out_name = nullptr;
  char name[kTempDirectorySize] = "";
  char path[kTempDirectorySize] = "";
  DatabaseFacade* database = nullptr;
  int result = kSessionNew;
  int read_only = 0;
  if (kind == kSessionNewUnnamed && flag && g_current_database) {
    // An import built the drawing in place: the session goes on with it, unnamed.
    set_drawing_name(nullptr);
    release_drawing_lock();
    g_drawing_unnamed = 1;
    g_drawing_read_only = 0;
    ++g_drawing_session_serial;
    return kSessionNew;
  }
  // A drawing made without a prototype has no dimension settings of its own yet.
  bool fresh = false;
  switch (kind) {
    case kSessionNewUnnamed:
      database = new_drawing_database(&fresh);
      break;
    case kSessionNewNamed: {
      int asked = session_name(kNewNamePromptId, name, sizeof name);
      if (asked != 0) return asked;
      if (take_prototype_from_answer(name) != 0) return name_refused();
      if (find_file_on_path(name, 58, kDrawingExtension, path, sizeof path, 0) != 0) return name_refused();
      if (drawing_locked_elsewhere(path)) {
        print_line_with(kInUseNewId, path);
        return name_refused();
      }
      database = new_drawing_database(&fresh);
      break;
    }
    default: {
      int asked = session_name(kOpenNamePromptId, name, sizeof name);
      if (asked != 0) return asked;
      if (find_file_on_path(name, 58, kDrawingExtension, path, sizeof path, 0) != 0) return name_refused();
      // A drawing in use elsewhere is read only in this session; the request of the next open
      // stays as it was. Declining that is an answer, not a refusal.
      read_only = g_open_read_only;
      if (lock_for_open(path, &read_only) != 0) return -1;
      database = open_database(path, g_open_recover);
      if (!database) return name_refused();
      result = g_open_recover ? kSessionRecovered : read_only ? kSessionReadOnly : kSessionOpened;
      break;
    }
  }
  if (!database) {
    print_line_with(kNoMemoryId, nullptr);
    return -2;
  }
  make_current(database);
  if (fresh) take_default_dimension_settings();
  g_drawing_read_only = read_only;
  lock_current_drawing(kind == kSessionNewUnnamed ? nullptr : path, g_drawing_read_only);
  // A new drawing is untouched once it is set up and current: an interchange import loads it
  // whole instead of merging into it.
  if (result == kSessionNew && g_current_database) g_current_database->databaseImpl()->markHandlesUnchanged();
  // The changes of the drawing that was open do not carry over to this one.
  mark_drawing_modified(0);
  ++g_drawing_session_serial;
  set_drawing_name(kind == kSessionNewUnnamed ? nullptr : path);
  g_drawing_unnamed = kind == kSessionNewUnnamed;
  if (result != kSessionNew)
    print_line_with(result == kSessionRecovered ? kRecoveredId : read_only ? kReadOnlyId : kOpenedId, path);
  if (result != kSessionNew && g_opened_drawing_references_hook) {
    g_opened_drawing_references_hook();
    // What the references bring along is not saved with the drawing: it stays unmodified.
    mark_drawing_modified(0);
  }
  if (out_name && g_drawing_name) *out_name = duplicate_text(g_drawing_name);
  return result;
}

SessionDisplayHook g_session_display_hook = nullptr;
OpenedDrawingHook g_opened_drawing_references_hook = nullptr;

int start_editing_session(int start) {
  if (start < 0) return -1;
  const int mode = start == kSessionNew ? 1 : start == kSessionRecovered ? 2 : 0;
  if (begin_editing_session_through_table(mode) != 0) return -1;
  // The drawing is shown once its session has begun. Showing it changes nothing of it: putting
  // its saved views back on the screen records them for undo, which must not make the drawing
  // one that asks to be saved.
  const uint32_t modified = g_drawing_modified;
  if (g_session_display_hook) g_session_display_hook(start);
  g_drawing_modified = modified;
  // A recovered drawing differs from its damaged file: it asks to be saved.
  if (start == kSessionRecovered) mark_drawing_modified(1);
  return 0;
}

int drawing_is_unnamed() { return g_drawing_name ? 0 : 1; }

void set_drawing_name(const char* name) {
  mem_free(g_drawing_name);
  g_drawing_name = name && *name ? duplicate_text(name) : nullptr;
  if (g_drawing_name) {
    size_t length = path_directory_length(g_drawing_name);
    char* directory = static_cast<char*>(alloc_checked(length + 1));
    copy_text_bounded(directory, g_drawing_name, length);
    mem_free(g_drawing_directory);
    g_drawing_directory = directory;
  }
}

void reset_drawing_session_state() {
  mem_free(g_drawing_name);
  g_drawing_name = nullptr;
  g_drawing_read_only = 0;
  g_drawing_session_serial = 0;
  g_startup_name_offered = 0;
  g_name_answered = 0;
  g_session_display_hook = nullptr;
  g_opened_drawing_references_hook = nullptr;
}
TR_REGISTER_STATE_RESET(reset_drawing_session_state, kResetRankProgram)

}  // namespace tracery
