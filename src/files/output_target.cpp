#include "files/output_target.h"

#include <cstring>
#include <sys/stat.h>

#include "core/answer_lines.h"
#include "core/drawing_file_check.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

constexpr int kFilesGroup = 44;
constexpr int kNotOrdinaryId = 120;         // the file's name
constexpr int kReplaceQuestionId = 130;     // the file's name
constexpr int kOpenDrawingFileId = 180;     // the file's name
constexpr int kLockedElsewhereId = 181;     // the file's name
constexpr int kKeptId = 182;                // the file's name

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kFilesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// 1 when the path names the drawing being edited: its name, or the same file on disk.
int is_open_drawing_file(const char* path) {
  if (!g_drawing_name) return 0;
  if (std::strcmp(path, g_drawing_name) == 0) return 1;
  struct stat target {}, drawing {};
  if (file_status(path, &target, 1) != 0 || file_status(g_drawing_name, &drawing, 1) != 0) return 0;
  return target.st_dev == drawing.st_dev && target.st_ino == drawing.st_ino;
}

// 1 when another session holds the lock of the path as a drawing. The lock file is named by
// the drawing without its extension, so a file of another kind with the same name (an
// interchange file beside its drawing) is not the locked one; and this session's own lock is
// never another's.
int locked_by_another_session(const char* path) {
  if (!file_locking_enabled()) return 0;
  char lock[kMaxPathText + 1];
  lock_file_path(path, lock, sizeof lock);
  if (!lock[0]) return 0;
  if (const char* held = held_drawing_lock()) {
    char own[kMaxPathText + 1];
    lock_file_path(held, own, sizeof own);
    if (std::strcmp(own, lock) == 0) return 0;
  }
  if (!drawing_locked_elsewhere(path)) return 0;
  if (!path_exists(path)) return 1;
  const int kind = probe_drawing_file(path);
  return kind == kDrawingObjectMap || kind == kDrawingRecordFormat || kind == kDrawingDamagedStart;
}

}  // namespace

int refuse_output_target(const char* path) {
  if (!path || !*path) return kOutputTargetRefused;
  if (is_open_drawing_file(path)) {
    print_line_with(kOpenDrawingFileId, path);
    return kOutputTargetRefused;
  }
  struct stat st {};
  if (file_status(path, &st, 1) == 0 && !S_ISREG(st.st_mode)) {
    print_line_with(kNotOrdinaryId, path);
    return kOutputTargetRefused;
  }
  if (locked_by_another_session(path)) {
    print_line_with(kLockedElsewhereId, path);
    return kOutputTargetRefused;
  }
  return kOutputTargetGo;
}

int check_output_target(const char* path, OutputTargetQuestion ask) {
  if (refuse_output_target(path) != kOutputTargetGo) return kOutputTargetRefused;
  if (!path_exists(path)) return kOutputTargetGo;
  const char* format = lookup_message(kFilesGroup, kReplaceQuestionId);
  char question[kTempDirectorySize + kMaxPathText];
  if (format_has_one_conversion(format, 's')) format_text(question, sizeof question, format, path);
  else copy_text_bounded(question, format, sizeof question - 1);
  if ((ask ? ask(question) : ask_yes_no(question, 0)) == 1) return kOutputTargetGo;
  print_line_with(kKeptId, path);
  return kOutputTargetDeclined;
}

}  // namespace tracery
