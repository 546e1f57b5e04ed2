#include "files/drawing_save.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "api/facade.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "core/answer_lines.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "core/drawing_file_check.h"
#include "core/drawing_session.h"
#include "core/event_services.h"
#include "core/startup.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "files/record_format_save.h"
#include "platform/safe_replace.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kFilesGroup = 44;
constexpr int kSaveAsPromptId = 70;
constexpr int kSavedId = 71;
constexpr int kSaveFailedId = 72;
constexpr int kAutosavedId = 73;
constexpr int kAutosaveFailedId = 74;
constexpr int kReadOnlyRefusedId = 75;
constexpr int kBadDirectoryId = 58;
// Why a save failed, each with the system's text of the error.
constexpr int kWhyRefusedId = 120;
constexpr int kWhyCreateId = 121;
constexpr int kWhyWriteId = 122;
constexpr int kWhySyncId = 123;
constexpr int kWhyModeId = 124;
constexpr int kWhyBackupId = 125;
constexpr int kWhyRenameId = 126;
constexpr int kWrittenNotSyncedId = 127;  // the drawing's name
constexpr int kBackupKeptId = 128;        // the backup's name
constexpr int kBackupLostId = 129;        // the backup's name
constexpr int kReplaceQuestionId = 130;   // the file's name
constexpr int kWriteStatusId = 131;       // the save's status text
constexpr int kInUseElsewhereId = 168;    // the file's name
constexpr int kSavingId = 169;            // the file's name
constexpr int kNoRoomId = 170;            // the bytes free
constexpr int kInterruptedRemovedId = 183;  // the drawing's name
// The record-format save (its own group).
constexpr int kRecordPromptId = 1;
constexpr int kRecordNoRoomId = 2;
constexpr int kRecordNotWrittenId = 3;
constexpr int kRecordSavedId = 5;         // the file's name
constexpr int kRecordReplaceId = 11;      // the file's name
constexpr int kRecordSavingId = 12;       // the file's name
constexpr int kRecordCannotCreateId = 35;  // the file's name
constexpr int kRecordReadOnlyId = 7;       // the file's name, the date and time it was last changed
constexpr int kRecordNotLockedId = 8;      // the file's name
constexpr int kRecordNotRelockedId = 10;   // the drawing's name
constexpr int kRecordCommandNumber = 174;

// Every drawing file takes at least this much (an empty drawing takes a little more): a device
// with less room refuses the save before anything is written. What a larger drawing needs is
// found as it is written: the new file may not grow past the room that was free.
constexpr uint64_t kSmallestDrawingBytes = 2048;

char g_autosave_path[kMaxPathText + 1];

// Names tried for a drawing's automatic-save file before the automatic save gives up.
constexpr unsigned kAutosaveNameTries = 1000;

// The automatic-save file this session made for its drawing, and the file it left there last.
struct AutosaveClaim {
  std::string path;        // empty: none made yet
  unsigned session = 0;    // the drawing session it was made for (g_drawing_session_serial)
  std::string drawing;     // the drawing's name then, empty for an unnamed drawing
  dev_t device = 0;
  ino_t inode = 0;
  int written = 0;         // 1 once a drawing was written into it
};
AutosaveClaim g_autosave_claim;

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kFilesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// The system's text of an error number (a fixed text for none).
const char* error_text(int error) { return error ? std::strerror(error) : status_text(StatusStreamError); }

// Says why the save stopped: the step and the system's reason.
void print_why(const ReplaceOutcome& outcome, Status status) {
  switch (outcome.step) {
    case kReplaceRefused: print_line_with(kWhyRefusedId, error_text(outcome.error)); break;
    case kReplaceCreate: print_line_with(kWhyCreateId, error_text(outcome.error)); break;
    case kReplaceWrite:
      // The database's writer may fail without a system error (an object it cannot write).
      if (outcome.error) print_line_with(kWhyWriteId, error_text(outcome.error));
      else print_line_with(kWriteStatusId, status_text(status));
      break;
    case kReplaceSync: print_line_with(kWhySyncId, error_text(outcome.error)); break;
    case kReplaceMode: print_line_with(kWhyModeId, error_text(outcome.error)); break;
    case kReplaceBackup: print_line_with(kWhyBackupId, error_text(outcome.error)); break;
    case kReplaceRename: print_line_with(kWhyRenameId, error_text(outcome.error)); break;
    case kReplaceNoRoom: {
      char free_text[32];
      format_text(free_text, sizeof free_text, "%lld", static_cast<long long>(outcome.free_space));
      print_line_with(kNoRoomId, free_text);
      break;
    }
    default: print_line_with(kWriteStatusId, status_text(status)); break;
  }
}

// 1 when the two full paths name the same file: the same text, or the same file on disk.
int same_file(const char* a, const char* b) {
  if (!a || !b) return 0;
  if (std::strcmp(a, b) == 0) return 1;
  struct stat sa {}, sb {};
  if (file_status(a, &sa, 1) != 0 || file_status(b, &sb, 1) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Asks for the name to save under (the drawing's name as the default) and completes it: 0 with
// the full name in out, -1 when the user gave none or it names no usable place. *typed tells
// that a name was typed rather than the default taken.
int ask_save_name(char* out, size_t size, int* typed_name) {
  *typed_name = 0;
  const char* prompt = lookup_message(kFilesGroup, kSaveAsPromptId);
  const char* current = g_drawing_name ? g_drawing_name : "";
  const int code = ask_file_name(prompt, current, kDrawingExtension, 0, prompt);
  char typed[kInputBufferSize];
  if (code == kInputEmpty && *current) copy_text_bounded(typed, current, sizeof typed - 1);
  else if (code == 0 && g_input_buffer[0]) copy_text_bounded(typed, g_input_buffer, sizeof typed - 1);
  else return -1;
  *typed_name = code == 0;
  return find_file_on_path(typed, kBadDirectoryId, kDrawingExtension, out, static_cast<int>(size), 0);
}

// A typed name of another existing file asks before that file is replaced: 1 go on.
int replace_allowed(const char* path) {
  if (!path_exists(path)) return 1;
  const char* format = lookup_message(kFilesGroup, kReplaceQuestionId);
  char question[kTempDirectorySize + 128];
  if (format_has_one_conversion(format, 's')) format_text(question, sizeof question, format, path);
  else copy_text_bounded(question, format, sizeof question - 1);
  return ask_yes_no(question, 0);
}

// The lock of a save's target. The drawing's own file: the session's lock, taken now when it is
// not held and taken again when it is (another session holding it refuses the save). Another file: its lock, held for the
// save (another session holding it refuses the save); *handle keeps it for the caller. A lock
// file that cannot be made does not stop the save, as it does not stop an open. 0 go on, -1
// refused (said why).
int lock_save_target(const char* path, int same, int* handle) {
  *handle = -1;
  int held_elsewhere = 0;
  if (same) {
    // A lock held may have lost its file's name meanwhile (the lock file removed, and perhaps made
    // and locked by another session): it is taken again first.
    const char* held = held_drawing_lock();
    if (!held || std::strcmp(held, path) != 0) held_elsewhere = take_drawing_lock(path) == 1;
    else held_elsewhere = retake_drawing_lock(path) == 1;
  } else {
    *handle = take_file_lock(path);
    held_elsewhere = *handle == -2;
    if (*handle < 0) *handle = -1;
  }
  if (!held_elsewhere) return 0;
  print_line_with(kInUseElsewhereId, path);
  return -1;
}

// 1 when this session holds the lock of the save's target (the lock file taken for another
// file, or the session's drawing lock on its own).
int target_lock_held(const char* path, int same, int lock) {
  if (!same) return lock >= 0;
  const char* held = held_drawing_lock();
  return held && std::strcmp(held, path) == 0;
}

int save_request_to_own_name(int mode) {
  // No name yet, or the file was opened read-only: the drawing goes under a name asked for.
  return mode != kSaveAskName && g_drawing_name && !g_drawing_read_only;
}

}  // namespace

int drawing_backup_name(const char* path, char* out, size_t size) {
  if (!path || !*path || !out || size == 0) return -1;
  std::string name = path;
  const char* file_part = path_file_name_part(path);
  if (const char* point = path_extension_point(file_part)) name.resize(static_cast<size_t>(point - path));
  name += '.';
  name += kBackupExtension;
  if (name.size() >= size || name == path) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 0;
}

namespace {

// The nth name tried for the drawing's automatic-save file: "<base>.autosave.<ext>", then
// "<base>-<n>.autosave.<ext>", in the directory (a full path); the base is cut (between
// characters) where the name would not fit into one file name.
std::string autosave_candidate(const std::string& directory, unsigned n) {
  std::string base = "unnamed";
  if (g_drawing_name) {
    base = path_file_name_part(g_drawing_name);
    if (const char* point = path_extension_point(base.c_str())) base.resize(static_cast<size_t>(point - base.c_str()));
    if (base.empty()) base = "unnamed";
  }
  char ending[64];
  if (n <= 1) format_text(ending, sizeof ending, ".autosave.%s", kDrawingExtension);
  else format_text(ending, sizeof ending, "-%u.autosave.%s", n, kDrawingExtension);
  const size_t room = kLongestFileName - std::strlen(ending);
  if (base.size() > room) {
    size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base.resize(keep);
  }
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + base + ending;
}

// The directory of the automatic-save files as a full path: the temporary directory, else the
// drawing's directory, else the working directory.
std::string autosave_directory() {
  std::string directory = g_temp_directory[0] ? std::string(g_temp_directory)
                          : g_drawing_directory ? std::string(g_drawing_directory)
                                                : std::string();
  if (directory.empty() || directory[0] != '/') {
    const std::string here = current_directory();
    directory = directory.empty() ? here : here + "/" + directory;
  }
  return directory;
}

// 1 when the automatic-save file claimed for the drawing is still this session's: the file it
// made or last wrote under that name.
bool autosave_claim_holds() {
  if (g_autosave_claim.path.empty() || g_autosave_claim.session != g_drawing_session_serial ||
      g_autosave_claim.drawing != (g_drawing_name ? g_drawing_name : ""))
    return false;
  struct stat st {};
  return file_status(g_autosave_claim.path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == g_autosave_claim.device && st.st_ino == g_autosave_claim.inode;
}

void remember_autosave_file(const std::string& path, int written) {
  struct stat st {};
  if (file_status(path.c_str(), &st, 0) != 0) {
    g_autosave_claim = AutosaveClaim{};
    return;
  }
  g_autosave_claim.path = path;
  g_autosave_claim.session = g_drawing_session_serial;
  g_autosave_claim.drawing = g_drawing_name ? g_drawing_name : "";
  g_autosave_claim.device = st.st_dev;
  g_autosave_claim.inode = st.st_ino;
  g_autosave_claim.written = written;
}

// Makes the drawing's automatic-save file, a new empty file of the first free name (its own
// name again when the file this session wrote is gone): never a file that another session, or
// an earlier one, left there, which may hold the only copy of its changes. 0 with the claim
// made, -1 with nothing made.
int claim_autosave_file() {
  if (autosave_claim_holds()) return 0;
  const std::string directory = autosave_directory();
  const bool same_drawing = g_autosave_claim.session == g_drawing_session_serial &&
                            g_autosave_claim.drawing == (g_drawing_name ? g_drawing_name : "");
  std::vector<std::string> tries;
  if (same_drawing && !g_autosave_claim.path.empty()) tries.push_back(g_autosave_claim.path);
  for (unsigned n = 1; n <= kAutosaveNameTries; ++n) tries.push_back(autosave_candidate(directory, n));
  for (const std::string& path : tries) {
    const int handle = file_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    file_close(handle);
    remember_autosave_file(path, 0);
    return g_autosave_claim.path.empty() ? -1 : 0;
  }
  return -1;
}

}  // namespace

const char* autosave_file_name() {
  const std::string name = autosave_claim_holds() ? g_autosave_claim.path : autosave_candidate(autosave_directory(), 1);
  copy_text_bounded(g_autosave_path, name.c_str(), sizeof g_autosave_path - 1);
  return g_autosave_path;
}

Status save_current_drawing_to(const char* path, int same) {
  DatabaseImpl* impl = g_current_database ? g_current_database->databaseImpl() : nullptr;
  if (!impl || !path) {
    print_line_with(kSaveFailedId, path);
    return StatusFileNotAvailable;
  }
  char backup[kTempDirectorySize + 8] = "";
  if (same && drawing_backup_name(path, backup, sizeof backup) != 0) backup[0] = '\0';
  ReplaceOutcome outcome;
  Status status = StatusOk;
  const int64_t room = free_space_for(path);
  if (room >= 0 && static_cast<uint64_t>(room) < kSmallestDrawingBytes) {
    outcome.step = kReplaceNoRoom;
    outcome.free_space = room;
    status = StatusFileNotAvailable;
  } else {
    // The drawing's own file takes only what changed, unless a full save is needed.
    status = same ? impl->saveIncremental(path, backup[0] ? backup : nullptr, &outcome) : StatusFullSaveNeeded;
    if (status == StatusFullSaveNeeded) {
      outcome = ReplaceOutcome{};
      status = impl->saveToPath(path, 1, backup[0] ? backup : nullptr, &outcome);
    }
  }
  if (status != StatusOk) {
    if (outcome.replaced) {
      // The new drawing has the name, but the directory may not keep it through a power cut.
      print_line_with(kWrittenNotSyncedId, path);
      print_line_with(kWhySyncId, error_text(outcome.error));
    } else {
      print_line_with(kSaveFailedId, path);
      print_why(outcome, status);
    }
    return status;
  }
  if (outcome.backup_kept) print_line_with(kBackupKeptId, backup);
  else if (outcome.backup_error) print_line_with(kBackupLostId, backup);
  return StatusOk;
}

void remove_interrupted_saves(const char* path) {
  if (remove_stale_replacement_files(path) > 0) print_line_with(kInterruptedRemovedId, path);
}

int write_autosave_drawing(const char** path) {
  DatabaseImpl* impl = g_current_database ? g_current_database->databaseImpl() : nullptr;
  if (!impl || claim_autosave_file() != 0) {
    if (path) *path = autosave_file_name();
    return -1;
  }
  copy_text_bounded(g_autosave_path, g_autosave_claim.path.c_str(), sizeof g_autosave_path - 1);
  if (path) *path = g_autosave_path;
  const std::string target = g_autosave_claim.path;
  if (impl->saveToPath(target.c_str(), 1) != StatusOk) {
    // A file made for this save and never written holds nothing: it goes again.
    if (!g_autosave_claim.written) {
      file_remove(target.c_str());
      g_autosave_claim = AutosaveClaim{};
    }
    return -1;
  }
  remember_autosave_file(target, 1);
  return 0;
}

void request_drawing_save(int mode, int /*reason*/) {
  if (mode == kSaveAutomatic) {
    const char* path = nullptr;
    const int saved = write_autosave_drawing(&path);
    print_line_with(saved == 0 ? kAutosavedId : kAutosaveFailedId, path);
    return;
  }
  char path[kTempDirectorySize] = "";
  int same = 0;
  if (save_request_to_own_name(mode)) {
    copy_text_bounded(path, g_drawing_name, sizeof path - 1);
    same = 1;
  } else {
    if (mode != kSaveAskName && g_drawing_name && g_drawing_read_only) print_line_with(kReadOnlyRefusedId, g_drawing_name);
    int typed = 0;
    if (ask_save_name(path, sizeof path, &typed) != 0) return;
    same = g_drawing_name && !g_drawing_read_only && same_file(path, g_drawing_name);
    // A read-only drawing is not written over its own file under any name.
    if (g_drawing_name && g_drawing_read_only && same_file(path, g_drawing_name)) {
      print_line_with(kReadOnlyRefusedId, g_drawing_name);
      return;
    }
    // A typed name of an existing file (the drawing's own among them) asks before replacing it.
    if (typed && !replace_allowed(path)) return;
  }
  int lock = -1;
  if (lock_save_target(path, same, &lock) != 0) return;
  if (target_lock_held(path, same, lock)) remove_interrupted_saves(path);
  print_line_with(kSavingId, path);
  if (save_current_drawing_to(path, same) != StatusOk) {
    release_file_lock(lock, path);
    return;
  }
  // The drawing goes on under the new name, and its lock with it.
  if (lock >= 0) adopt_drawing_lock(lock, path);
  if (!same) set_drawing_name(path);
  g_drawing_read_only = 0;
  g_drawing_unnamed = 0;
  mark_drawing_modified(0);
  print_line_with(kSavedId, path);
}

namespace {

void print_record_line(int id, const char* value) {
  const char* format = lookup_message(kRecordSaveMessageGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// A failed record-format save is reported as an input error, which also stops a running script.
void report_record_failure(int id, const char* value) {
  const char* format = lookup_message(kRecordSaveMessageGroup, id);
  char text[kTempDirectorySize + 160];
  if (format_has_one_conversion(format, 's')) format_text(text, sizeof text, format, value ? value : "");
  else copy_text_bounded(text, format, sizeof text - 1);
  report_input_error(text);
}

// The message of the save's group with each "%s" taken in turn from the values ("%%" a percent
// sign); conversions are never handed to a formatter.
std::string record_message_with(int id, std::initializer_list<std::string> values) {
  const char* format = lookup_message(kRecordSaveMessageGroup, id);
  std::string text;
  auto next = values.begin();
  for (const char* c = format; *c; ++c) {
    if (c[0] == '%' && (c[1] == 's' || c[1] == '%')) {
      if (c[1] == '%') text += '%';
      else if (next != values.end()) text += *next++;
      ++c;
    } else {
      text += *c;
    }
  }
  return text;
}

// When the file was last changed, local time: "YYYY-MM-DD" and "HH:MM" (as the file listings
// show it); empty texts when it cannot be found.
void file_change_time(const char* path, std::string* date, std::string* time) {
  date->clear();
  time->clear();
  struct stat status {};
  if (file_status(path, &status, 1) != 0) return;
  struct tm local {};
  const time_t when = status.st_mtime;
  if (!localtime_r(&when, &local)) return;
  char text[32];
  format_text(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  *date = text;
  format_text(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  *time = text;
}

// 1 when the target can be written: an existing file writable by this session, or a name in a
// directory where files can be made.
int target_writable(const char* path) {
  if (path_exists(path)) return file_access(path, W_OK) == 0;
  std::string directory(path, path_directory_length(path));
  if (directory.empty()) directory = ".";
  return file_access(directory.c_str(), W_OK | X_OK) == 0;
}

// The target check of a record-format save, before anything is written: 0 go on, or 71 with the
// reason shown as an input error. With file locking on, a file other than the drawing's own is
// locked for the save (*lock keeps the lock for release_record_save_target) and a file whose
// lock cannot be taken (another session holds it, the lock file cannot be made, or the file
// cannot be written) is refused; the drawing's own file is saved over only while the session
// holds its lock, which is taken again first (another session may have taken the lock file's name
// meanwhile). With locking off only the file's writability is checked.
Status check_record_save_target(const char* path, int same, int* lock) {
  *lock = -1;
  const int writable = target_writable(path);
  if (!file_locking_enabled()) {
    if (writable) return StatusOk;
    if (path_exists(path)) {
      std::string date, time;
      file_change_time(path, &date, &time);
      report_input_error(record_message_with(kRecordReadOnlyId, {path, date, time}).c_str());
    } else {
      report_input_error(record_message_with(kRecordNotLockedId, {path}).c_str());
    }
    return StatusSaveNotWritable;
  }
  if (!same) {
    if (writable) *lock = take_file_lock(path);
    if (*lock >= 0) return StatusOk;
    *lock = -1;
    report_input_error(record_message_with(kRecordNotLockedId, {path}).c_str());
    return StatusSaveNotWritable;
  }
  const char* own = g_drawing_name ? g_drawing_name : path;
  const char* held = held_drawing_lock();
  if (!held || std::strcmp(held, own) != 0) {
    report_input_error(record_message_with(kRecordNotLockedId, {own}).c_str());
    return StatusSaveNotWritable;
  }
  if (!writable || retake_drawing_lock(own) != 0) {
    report_input_error(record_message_with(kRecordNotRelockedId, {own}).c_str());
    return StatusSaveNotWritable;
  }
  return StatusOk;
}

// After the save (written or not): the lock taken for another file goes; the drawing's own lock
// is taken again, so that it keeps the file whatever the save did to the lock's file.
void release_record_save_target(const char* path, int same, int lock) {
  if (!file_locking_enabled()) return;
  if (!same) {
    release_file_lock(lock, path);
    return;
  }
  const int relocked = retake_drawing_lock(g_drawing_name ? g_drawing_name : path);
  TR_ASSERT(relocked == 0);
}

// Tells the linked application that a record-format save begins, and serves its requests until
// it ends the exchange. Without a link nothing is sent.
void notify_applications_of_record_save() {
  if (!g_link_state.link_active) return;
  std::memset(g_core_item_array.bytes, 0, sizeof g_core_item_array.bytes);
  set_item_tag(0, kTagEndOfBuffer);
  app_request_dispatch(kRecordSaveNotification);
}

// A typed name of an existing file (the drawing's own among them) asks before it is replaced:
// 1 go on.
int record_replace_allowed(const char* path) {
  if (!path_exists(path)) return 1;
  const char* format = lookup_message(kRecordSaveMessageGroup, kRecordReplaceId);
  char question[kTempDirectorySize + 128];
  if (format_has_one_conversion(format, 's')) format_text(question, sizeof question, format, path);
  else copy_text_bounded(question, format, sizeof question - 1);
  return ask_yes_no(question, 0);
}

}  // namespace

Status save_record_format_to(const char* path, int same) {
  char backup[kTempDirectorySize + 8] = "";
  if (same && drawing_backup_name(path, backup, sizeof backup) != 0) backup[0] = '\0';
  int lock = -1;
  if (const Status refused = check_record_save_target(path, same, &lock); refused != StatusOk) return refused;
  if (file_locking_enabled() && target_lock_held(path, same, lock)) remove_interrupted_saves(path);
  notify_applications_of_record_save();
  print_record_line(kRecordSavingId, path);
  ReplaceOutcome outcome;
  const Status status = save_record_format_drawing(path, backup[0] ? backup : nullptr, &outcome);
  // The drawing keeps its own name: a lock taken for another file goes with the save.
  release_record_save_target(path, same, lock);
  switch (status) {
    case StatusOk:
      if (outcome.backup_kept) print_line_with(kBackupKeptId, backup);
      else if (outcome.backup_error) print_line_with(kBackupLostId, backup);
      print_record_line(kRecordSavedId, path);
      break;
    case StatusSaveNoRoom: report_record_failure(kRecordNoRoomId, path); break;
    case StatusSaveCannotCreate: report_record_failure(kRecordCannotCreateId, path); break;
    default:
      report_record_failure(kRecordNotWrittenId, path);
      print_why(outcome, status);
      break;
  }
  return status;
}

int record_format_save_command(int, const char*) {
  const char* prompt = lookup_message(kRecordSaveMessageGroup, kRecordPromptId);
  int code = 0;
  // An empty answer asks again; a cancel ends the command.
  do code = ask_file_name(prompt, "", kDrawingExtension, 0, prompt);
  while (code == kInputEmpty);
  if (code != 0 || !g_input_buffer[0]) return kCommandDone;
  char typed[kInputBufferSize];
  copy_text_bounded(typed, g_input_buffer, sizeof typed - 1);
  char path[kTempDirectorySize] = "";
  if (find_file_on_path(typed, kBadDirectoryId, kDrawingExtension, path, sizeof path, 0) != 0) return kCommandDone;
  const int same = g_drawing_name && same_file(path, g_drawing_name);
  if (same && g_drawing_read_only) {
    print_line_with(kReadOnlyRefusedId, g_drawing_name);
    return kCommandDone;
  }
  if (!record_replace_allowed(path)) return kCommandDone;
  save_record_format_to(path, same);
  return kCommandDone;
}

void install_record_format_save_command() { set_command_handler(kRecordCommandNumber, record_format_save_command); }

void reset_drawing_save_state() {
  g_autosave_path[0] = '\0';
  g_autosave_claim = AutosaveClaim{};
}
TR_REGISTER_STATE_RESET(reset_drawing_save_state, kResetRankProgram)

}  // namespace tracery
