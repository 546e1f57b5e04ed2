/*
 * Ends a drawing's session by one of three routes: a quit that can be refused, a close that asks
 * nothing, and an exit handler that saves through a work file and renames. Each route that runs to
 * its end passes through end_session_state and discards the databases with the same helper. They
 * work on shared global state: the modified flag, the session reason, the current database and the
 * drawing's name. Saving needs the database and the name, so both must outlast any save.
 */
#include "files/drawing_close.h"

#include <cstring>
#include <string>

#include "api/facade.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/drawing_file_check.h"
#include "core/drawing_file_commands.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "drawing/header_globals.h"
#include "foundation/linked_lists.h"
#include "foundation/messages.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/undo/undo_journal.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

// Zero leaves both policy bits clear, so the exit question is asked.
uint16_t g_exit_save_policy = 0;
void (*g_references_discarded_at_close)() = nullptr;

namespace {

constexpr int kCloseGroup = 162;
constexpr int kQuitNoticeId = 3;
constexpr int kBackupKeptId = 11;
constexpr int kBackupDeletedId = 12;
constexpr int kExitSaveFailedId = 13;
constexpr int kReplaceFailedId = 14;
constexpr int kExitQuestionFirstId = 19;
constexpr int kExitQuestionSecondId = 20;

constexpr char kBackupExtension[] = "bak";
constexpr char kWorkExtension[] = "twk";
constexpr char kRescueBaseName[] = "tracery-rescue";

// The message serves as a format only when it holds exactly one %s; otherwise it is printed as
// plain data, so a stray percent sign in a message cannot consume a missing argument.
void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kCloseGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// The drawing's path without its extension, and its directory (with the separator).
std::string base_of(const char* path) {
  // The extension is sought only after the directory part, so a dot in a directory name does not
  // cut the path: "/a.b/plan" keeps its full length.
  std::string base = path ? path : "";
  const size_t directory = path_directory_length(base.c_str());
  if (const char* point = path_extension_point(base.c_str() + directory))
    base.resize(static_cast<size_t>(point - base.c_str()));
  return base;
}

std::string directory_of(const char* path) {
  std::string text = path ? path : "";
  return text.substr(0, path_directory_length(text.c_str()));
}

void discard_session_databases() {
  discard_all_databases();
  clear_current_database_cache();
  free_viewport_sets();
}

}  // namespace

void end_session_state(const char* mode_text) {
  // A restart keeps the queued input and the undo journal. A null text counts as no restart: both
  // are reset, but the recorded reason stays as it was.
  const bool configuring = mode_text && std::strcmp(mode_text, kSessionReasonRestart) == 0;
  if (!configuring) {
    reset_input_queue();
    reset_undo_journal();
  }
  if (mode_text) copy_text_bounded(g_session_reason, mode_text, sizeof g_session_reason - 1);
}

void settle_script_at_close() {
  if (!g_script_stream) return;
  // A suspended script does not wait for the next drawing; a running one reads on in it.
  if (!(g_script_flags & kScriptRunning)) control_script(kScriptForget);
}

CoordinateSystemRecord* reset_coordsys_record(CoordinateSystemRecord* record) {
  TR_ASSERT(record);
  if (record) set_world_coordinate_record(*record);
  return record;
}

// Whether the save happened is read from g_drawing_modified afterwards, not from a result of
// request_save. With flag 1 and g_save_answer 0 the drawing may still be modified and the quit
// goes on.
int quit_current_drawing(int flag) {
  if (g_drawing_modified) {
    if (flag) {
      // The abandon path: the changes go only when the user says so.
      const int answer = ask_save_changes();
      if (answer < 0) return -1;
      if (answer == 1) request_save(8, 16);
    } else {
      request_save(8, 15);
    }
    // A save that did not happen (refused, cancelled or failed) keeps the session.
    if (g_drawing_modified && !(flag && g_save_answer == 0)) return -1;
  }
  if (flag) print_line_with(kQuitNoticeId, nullptr);
  // Runs while the databases still exist, and after the last point where the quit can be refused.
  if (g_references_discarded_at_close) g_references_discarded_at_close();
  end_session_state(kQuitModeText);
  settle_script_at_close();
  release_drawing_lock();
  discard_session_databases();
  set_drawing_name(nullptr);
  return 0;
}

// g_drawing_modified is not consulted, so a caller that wants the changes kept must save
// beforehand.
void close_current_drawing(int flag) {
  reset_coordsys_record(&g_model_coordsys);
  reset_coordsys_record(&g_sheet_coordsys);
  end_session_state(kCloseModeText);
  if (flag) settle_script_at_close();
  discard_session_databases();
  if (flag) {
    release_drawing_lock();
    set_drawing_name(nullptr);
  }
  g_current_coordsys = &g_model_coordsys;
  g_tiled_mode = 1;
}

char* build_save_question(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  const char* name = message_char(1, 1) ? lookup_message(1, 1) : "Tracery";
  std::string text = std::string(name) + lookup_message(kCloseGroup, kExitQuestionFirstId) +
                     lookup_message(kCloseGroup, kExitQuestionSecondId);
  // The limit matches the 256-byte buffer of close_at_exit; a longer text would be cut to size - 1
  // characters.
  TR_ASSERT(text.size() < 256);
  copy_text_bounded(buffer, text.c_str(), static_cast<size_t>(size) - 1);
  return buffer;
}

int ask_save_at_exit(const char* question) {
  if (g_exit_save_policy & kExitSaveUnasked) return 1;
  if (g_exit_save_policy & kExitDiscardUnasked) return 0;
  // Only 1 means save; whatever else ask_yes_no returns becomes 0, so the caller never sees a
  // cancel.
  return ask_yes_no(question, -1) == 1 ? 1 : 0;
}

int move_aside_old_backup(const char* path, int keep) {
  if (!path || !*path) return 0;
  if (!keep) return file_remove(path) == 0 ? 1 : 0;
  if (!(path_file_attributes(path) & kFileExists)) return 0;
  std::string candidate = path;
  if (candidate.size() < 2) return 0;
  // The last two characters are overwritten in place: "plan.bak" becomes "plan.bk1", then
  // "plan.bk2" and so on to "plan.bkz", then "plan.bl1". That gives 16 times 35, or 560, names.
  const size_t last = candidate.size() - 1;
  const char kLastCharacters[] = "123456789abcdefghijklmnopqrstuvwxyz";
  for (char second = 'k'; second <= 'z'; ++second) {
    candidate[last - 1] = second;
    for (const char* c = kLastCharacters; *c; ++c) {
      candidate[last] = *c;
      // The rename would replace a file of that name: only a free name is taken.
      if (path_exists(candidate.c_str())) continue;
      // A rename that fails moves on to the next candidate.
      if (file_rename(path, candidate.c_str()) == 0) {
        print_line_with(kBackupKeptId, candidate.c_str());
        return 1;
      }
    }
  }
  delete_file(path);
  print_line_with(kBackupDeletedId, path);
  return 1;
}

int save_at_exit(int keep) {
  TR_ASSERT(keep);
  DatabaseImpl* impl = g_current_database ? g_current_database->databaseImpl() : nullptr;
  const char* drawing = g_drawing_name;
  // The strings built from here on are copies, so set_drawing_name below cannot disturb them. An
  // unnamed drawing gets "unnamed" in the temporary directory, or in "." without one.
  const std::string base =
      drawing ? base_of(drawing) : std::string(g_temp_directory[0] ? g_temp_directory : ".") + "/unnamed";
  const std::string work = base + "." + kWorkExtension;
  // The work file is complete before anything beside it changes; a failure leaves all as it was.
  if (!impl || impl->saveToPath(work.c_str(), 1) != StatusOk) {
    print_line_with(kExitSaveFailedId, nullptr);
    file_remove(work.c_str());
    return -1;
  }
  const std::string target = drawing ? std::string(drawing) : base + "." + kDrawingExtension;
  const std::string backup = base + "." + kBackupExtension;
  // Must come before the drawing is renamed to the backup name, since that rename would replace an
  // older backup still there.
  move_aside_old_backup(backup.c_str(), keep);
  // When the drawing cannot become the backup it stays as it is, and the saved state goes to the
  // rescue file.
  if (path_exists(target.c_str())) file_rename(target.c_str(), backup.c_str());
  // A target that still exists shows that the rename to the backup failed; testing it first keeps
  // the work file from replacing the drawing.
  if (path_exists(target.c_str()) || file_rename(work.c_str(), target.c_str()) != 0) {
    print_line_with(kReplaceFailedId, target.c_str());
    const std::string rescue = directory_of(target.c_str()) + kRescueBaseName + "." + kDrawingExtension;
    file_remove(rescue.c_str());
    if (file_rename(work.c_str(), rescue.c_str()) == 0) set_drawing_name(rescue.c_str());
  }
  discard_session_databases();
  return 0;
}

void close_at_exit() {
  if (!g_current_database) return;
  // On a restart the databases, the lock and the recorded reason are left alone.
  if (std::strcmp(g_session_reason, kSessionReasonRestart) == 0) return;
  int saved = 0;
  if (g_drawing_modified) {
    char question[256];
    // save_at_exit discards the databases itself when it returns 0; after -1, saved stays 0 and
    // the discard below does it.
    if (ask_save_at_exit(build_save_question(question, sizeof question))) saved = save_at_exit(1) == 0;
  }
  if (!saved) discard_session_databases();
  release_drawing_lock();
  end_session_state(kQuitModeText);
}

// Puts back the values both globals are defined with.
void reset_drawing_close_state() {
  g_exit_save_policy = 0;
  g_references_discarded_at_close = nullptr;
}
TR_REGISTER_STATE_RESET(reset_drawing_close_state, kResetRankProgram)

}  // namespace tracery
