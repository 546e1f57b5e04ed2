/*
 * Lists, deletes, renames, copies and unlocks files and clears the remains of cut-off saves, from
 * a numbered menu or a dialog whose buttons run the same operations. The operations that take a
 * pattern first expand it into a sorted snapshot of names held by a FileEnumeration, then walk it
 * one name at a time and count what they did in the same object. Delete, rename and copy ask about
 * the lock beside a file before touching it. Rename and copy return the outcome as text, so the
 * menu can print it and the dialog can show it; an empty text means that there is nothing more to
 * say.
 */
#include "files/file_utilities.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/settings/help_access.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_file_check.h"
#include "core/message_text.h"
#include "core/startup.h"
#include "dialogs/dialog_manager.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/safe_replace.h"
#include "platform/path_services.h"

namespace tracery {

namespace {

constexpr int kCommandNumber = 46;
// The message group of the ids below. They are keys into that group's table, so renumbering one
// here without changing the table brings up another text.
constexpr int kGroup = 175;
constexpr int kSelectionPromptId = 1;
constexpr int kListPatternPromptId = 2;
constexpr int kDeletePatternPromptId = 3;
constexpr int kDeletedCountId = 4;
constexpr int kOldNamePromptId = 5;
constexpr int kRenameVerbId = 6;
constexpr int kNewNamePromptId = 7;
constexpr int kRenameToVerbId = 8;
constexpr int kRenameFailedId = 9;
constexpr int kRenamedId = 10;
constexpr int kUnlockPatternPromptId = 11;
constexpr int kUnlockedCountId = 12;
constexpr int kSourcePromptId = 14;
constexpr int kCopyVerbId = 15;
constexpr int kDestinationPromptId = 18;
constexpr int kCopyToVerbId = 19;
constexpr int kBadDestinationId = 20;
constexpr int kCopiedId = 24;
constexpr int kCopyFailedId = 25;
constexpr int kSameFileId = 26;
constexpr int kLockUnreadableId = 27;
constexpr int kLockNotOrdinaryId = 28;
constexpr int kLockHeldHereId = 29;
constexpr int kRemoveLockQuestionId = 30;
constexpr int kLockHeldElsewhereId = 31;
constexpr int kLockLeftOverId = 32;
constexpr int kDeleteVerbId = 33;
constexpr int kDirectoryPromptId = 34;
constexpr int kListedCountId = 36;
constexpr int kBadPatternId = 37;
constexpr int kDeleteQuestionId = 38;
constexpr int kDeleteFailedId = 39;
constexpr int kWildcardsRefusedId = 40;
constexpr int kMenuId = 41;
constexpr int kRefusedHereId = 42;
constexpr int kRefusedLockedId = 43;
constexpr int kRefusedUncheckedId = 44;
constexpr int kSourceUnreadableId = 60;
constexpr int kSourceMissingId = 61;
constexpr int kNotOrdinaryId = 62;
constexpr int kBadChoiceId = 63;
constexpr int kInterruptedPromptId = 64;
constexpr int kInterruptedFileId = 65;
constexpr int kInterruptedInUseId = 66;
constexpr int kInterruptedQuestionId = 67;
constexpr int kInterruptedCountId = 68;
constexpr int kNoNameId = 69;
constexpr int kNoNewNameId = 70;

// The menu accepts 0 to this number. Raise it together with a new case in file_utilities_command,
// or ask_choice turns the new number away.
constexpr int kHighestChoice = 7;
constexpr char kInterruptedEnding[] = ".saving";
// Names start every kNameColumnWidth + 1 = 16 characters, so five names of up to 15 characters end
// by column 4 * 16 + 15 = 79.
constexpr int kNamesPerLine = 5;
constexpr int kNameColumnWidth = 15;
// The closing bracket is not listed because it means nothing to the matcher without an opening one
// before it.
constexpr char kWildcardCharacters[] = "*?[";
constexpr char kAllFiles[] = "*";
constexpr size_t kCopyChunk = 64 * 1024;

void print_line(const std::string& text) { print_message("%s\n", text.c_str()); }
std::string text_of(int id, std::initializer_list<const char*> args = {}) {
  return format_message_text(kGroup, id, args);
}
// A failure that left errno at 0 is described as EIO, so that a failure line never carries the
// text for success.
const char* reason(int error) { return std::strerror(error ? error : EIO); }

// Asks for a text answer: 1 with the text, 0 for an empty answer, -1 for a cancel.
int ask_text(int prompt_id, std::string* out) {
  // g_input_buffer is shared by the questions, so the answer is copied out at once. For an empty
  // answer or a cancel *out keeps what it held; callers that need it empty clear it first, as
  // ask_pattern does.
  show_prompt_or_message(lookup_message(kGroup, prompt_id));
  const int r = read_answer_result(kAnswerText);
  g_input_pending = 0;
  if (r == kInputCancelled) return -1;
  if (r == kInputEmpty) return 0;
  *out = g_input_buffer;
  return 1;
}

// A yes/no question: in the dialog variant an alert of its own (Yes accepts), else on the
// command line. 1 yes, 0 no, -1 cancelled (the command line's cancel; closing the alert is no).
int ask_question(const std::string& question, int dialog) {
  if (dialog) {
    TileDialog* alert = open_dialog(kFileQuestionDialogName, nullptr, nullptr, 0);
    // An alert that cannot be opened counts as a cancel, not as a yes, so nothing is deleted
    // without an answer.
    if (!alert) return -1;
    dialog_set_text(alert, "message", question.c_str());
    return run_dialog(alert) == kDialogAccepted ? 1 : 0;
  }
  const int yes = ask_yes_no(question.c_str(), 0);
  // ask_yes_no gives 0 for a cancel as well as for a no. The loops treat the two differently (a no
  // skips one file, a cancel ends the run), so the cancel is looked up separately.
  if (input_cancelled()) return -1;
  return yes ? 1 : 0;
}

// A default directory that is not absolute is passed on as null rather than used as a base for
// typed names.
const char* base_directory() {
  const char* d = default_directory();
  return d && *d == '/' ? d : nullptr;
}

// The full path of a typed name, or an empty text when it cannot be resolved.
std::string full_name(const char* text) {
  ResolvedPath resolved;
  if (resolve_path_text(text, base_directory(), 0, 0, &resolved) != kResolveOk) return {};
  return resolved.text;
}

bool has_wildcard(const char* text) { return std::strpbrk(text, kWildcardCharacters) != nullptr; }

// The directory text with the pattern matcher's special characters taken literally.
std::string escape_for_matcher(const std::string& text) {
  // Only the characters special to glob get a backslash: "/work/a[1]" becomes "/work/a\[1]", which
  // matches that one directory and not "/work/a1".
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The time in local time as 16 characters, or "?" when it cannot be converted. struct tm counts
// years from 1900 and months from 0, hence the two additions.
std::string lock_time_text(time_t t) {
  struct tm local {};
  if (!localtime_r(&t, &local)) return "?";
  char text[32];
  format_text(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min);
  return text;
}

std::string owner_name(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  // A user without an entry leaves found null, and an entry too large for the buffer makes the
  // call fail. In both cases the user number is shown instead of a name.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(static_cast<unsigned long>(uid));
}

// Device and inode must both agree, since inode numbers repeat between file systems. Two different
// paths to one file, such as hard links, compare equal; a file that does not exist is never the
// same as another.
bool same_file_identity(const char* a, const char* b) {
  struct stat sa {}, sb {};
  if (file_status(a, &sa, 1) != 0 || file_status(b, &sb, 1) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Finds the state of the lock that belongs to path. info may be null when only the state matters.
// Its owner and time are filled only once the lock file has proved to be an ordinary file, so
// reports for the other states must not rely on them.
int query_file_lock(const char* path, FileLockInfo* info) {
  FileLockInfo local;
  FileLockInfo* out = info ? info : &local;
  *out = FileLockInfo{};
  char lock_path[kMaxPathText + 1];
  lock_file_path(path, lock_path, sizeof lock_path);
  if (!lock_path[0]) return kLockNone;
  out->lock_path = lock_path;
  struct stat st {};
  // Cleared so that an error number left by an earlier call cannot pass for ENOENT. Only a lock
  // file that is really absent means no lock; another error, such as a directory that may not be
  // searched, gives kLockUnreadable.
  errno = 0;
  if (file_status(lock_path, &st, 0) != 0) return errno == ENOENT || errno == ENOTDIR ? kLockNone : kLockUnreadable;
  if (!S_ISREG(st.st_mode)) return kLockNotOrdinary;
  out->owner = owner_name(st.st_uid);
  out->when = lock_time_text(st.st_mtime);
  // This must come before the probe below. The probe opens the lock file anew, and as locks belong
  // to the open file description it would collide with this session's own lock and report it as
  // another session's. The paths are compared as text first, then by file identity, for a drawing
  // reached by another path.
  if (const char* held = held_drawing_lock()) {
    char own[kMaxPathText + 1];
    lock_file_path(held, own, sizeof own);
    if (own[0] && (std::strcmp(own, lock_path) == 0 || same_file_identity(own, lock_path))) return kLockHeldHere;
  }
  // O_NOFOLLOW makes the open fail if a symbolic link has taken the lock file's place since the
  // check above.
  const int handle = file_open(lock_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (handle < 0) return kLockUnreadable;
  // A shared lock conflicts only with a holder's exclusive one; closing the handle lets it go.
  const int locked = file_advisory_lock(handle, 0);
  file_close(handle);
  // 1 means that somebody holds the lock. 0 means that the probe got it, so the file is there but
  // nobody holds it: it was left over. Other results leave the state unknown.
  if (locked == 1) return kLockHeldElsewhere;
  return locked == 0 ? kLockLeftOver : kLockUnreadable;
}

// Fills e with the full paths that match a pattern. It returns 0 only when the pattern cannot be
// resolved, after saying so; a pattern that matches nothing still returns 1 with no names. Since
// the names are collected up front, deleting files during the walk does not disturb it.
int begin_file_enumeration(FileEnumeration* e, const char* pattern) {
  *e = FileEnumeration{};
  std::string text = pattern && *pattern ? pattern : kAllFiles;
  ResolvedPath resolved;
  if (resolve_path_text(text.c_str(), base_directory(), 0, 0, &resolved) != kResolveOk) {
    print_line(text_of(kBadPatternId, {text.c_str()}));
    return 0;
  }
  std::string full = resolved.text;
  if (resolved.kind == kPathDirectory) {
    if (full.empty() || full.back() != '/') full += '/';
    full += kAllFiles;
  }
  const size_t split = path_directory_length(full.c_str());
  // name points into full, so full must not change from here until the matcher text is built.
  const char* name = path_file_name_part(full.c_str());
  e->directory = full.substr(0, split);
  // delete_files reads this flag to decide whether to ask about each file. A single plain name is
  // deleted without that question.
  e->wildcard = (!*name || has_wildcard(name)) ? 1 : 0;
  // The directory part is taken literally; only the file-name part is a pattern.
  std::string directory_prefix = e->directory;
  if (directory_prefix.empty() || directory_prefix.back() != '/') directory_prefix += '/';
  const std::string matcher = escape_for_matcher(directory_prefix) + name;
  glob_t matches{};
  // A plain name goes through glob too and matches only if the file exists, which is why an empty
  // names list without a wildcard is reported as a missing file.
  if (glob(matcher.c_str(), 0, nullptr, &matches) == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      const char* found = matches.gl_pathv[i];
      if (path_file_attributes(found) & kFileDirectory) continue;
      e->names.emplace_back(found);
    }
  }
  globfree(&matches);
  // glob sorts by the locale's rules; sorting again makes the order plain byte order everywhere.
  std::sort(e->names.begin(), e->names.end());
  return 1;
}

// Hands out the next name, with its full path or as the bare file name, and returns 0 at the end.
// The position is never rewound; a second walk needs a new begin_file_enumeration.
int next_enumerated_file(FileEnumeration* e, std::string* name, int with_directory) {
  if (e->next >= e->names.size()) {
    e->directory.clear();
    return 0;
  }
  const std::string& full = e->names[e->next++];
  *name = with_directory ? full : std::string(path_file_name_part(full.c_str()));
  return 1;
}

// Returns 0 when the caller may go on, or -1 after showing why not. question is the verb put into
// the message. Mode 1 lets the session's own lock pass, for callers that only read the file; mode
// 0 refuses it too.
int check_file_unlocked(const char* path, const char* question, int mode, int) {
  FileLockInfo lock;
  const int state = query_file_lock(path, &lock);
  std::string report;
  switch (state) {
    case kLockNone: return 0;
    case kLockHeldHere:
      if (mode == 1) return 0;
      report = text_of(kRefusedHereId, {question, path});
      break;
    case kLockHeldElsewhere:
    // A left-over lock refuses as well, although nobody holds it: it has to be removed through the
    // unlock operation first.
    case kLockLeftOver:
      report = text_of(kRefusedLockedId, {question, path, lock.owner.c_str(), lock.when.c_str()});
      break;
    default: report = text_of(kRefusedUncheckedId, {question, path}); break;
  }
  show_error_text(report.c_str(), -1);
  return -1;
}

// Returns 1 after printing the refusal, so the caller must stop without a message of its own or
// the reason is given twice.
int refuse_wildcards(const char* name, const char* characters) {
  if (!name || !characters || !std::strpbrk(name, characters)) return 0;
  print_line(text_of(kWildcardsRefusedId, {name}));
  return 1;
}

void list_files(FileEnumeration* e, const char* pattern, const char* default_pattern) {
  std::string combined = pattern ? pattern : "";
  if (default_pattern && *default_pattern) {
    std::string directory;
    const int r = ask_text(kDirectoryPromptId, &directory);
    if (r < 0) return;
    if (r == 0 || directory.empty()) combined = default_pattern;
    else {
      if (directory.back() != '/') directory += '/';
      combined = directory + default_pattern;
    }
  }
  if (!begin_file_enumeration(e, combined.c_str())) return;
  std::string name;
  std::string line;
  while (next_enumerated_file(e, &name, 0)) {
    if (e->column > 0) {
      const size_t column_start = static_cast<size_t>(e->column) * (kNameColumnWidth + 1);
      // Pads to the next column start. After a first name of 5 characters, column 1 starts at 16
      // and 11 spaces are added; after one of 20 characters the start is already passed and a
      // single space keeps the names apart.
      line.append(line.size() < column_start ? column_start - line.size() : 1, ' ');
    }
    line += name;
    ++e->count;
    if (++e->column == kNamesPerLine) {
      print_line(line);
      line.clear();
      e->column = 0;
    }
  }
  // Prints the last line when it holds fewer than five names; a full line was printed in the loop
  // and has set column back to 0.
  if (e->column) print_line(line);
  e->column = 0;
  print_line(text_of(kListedCountId, {std::to_string(e->count).c_str()}));
}

void delete_files(FileEnumeration* e, int dialog) {
  const char* verb = lookup_message(kGroup, kDeleteVerbId);
  std::string path;
  while (next_enumerated_file(e, &path, 1)) {
    // A locked file is skipped with its own message and the walk goes on, so one drawing in use
    // does not stop the rest of a pattern.
    if (check_file_unlocked(path.c_str(), verb, 0, dialog) != 0) continue;
    if (e->wildcard) {
      const int yes = ask_question(text_of(kDeleteQuestionId, {path.c_str()}), dialog);
      if (yes < 0) break;
      if (!yes) continue;
    }
    // Cleared so that a failure which sets no error number is not explained by an older one;
    // reason() then falls back to EIO.
    errno = 0;
    if (!path_delete_file(path.c_str())) {
      print_line(text_of(kDeleteFailedId, {path.c_str(), reason(errno)}));
      continue;
    }
    ++e->count;
  }
}

void unlock_files(FileEnumeration* e, int dialog) {
  std::vector<std::string> handled;  // a drawing and its lock file name the same lock
  std::string path;
  while (next_enumerated_file(e, &path, 1)) {
    FileLockInfo lock;
    const int state = query_file_lock(path.c_str(), &lock);
    if (state == kLockNone) continue;
    // Without this list a lock the user chose to keep, or one that is held, would be reported
    // again when the walk reaches its other name.
    if (std::find(handled.begin(), handled.end(), lock.lock_path) != handled.end()) continue;
    handled.push_back(lock.lock_path);
    const char* lock_name = lock.lock_path.c_str();
    std::string description;
    switch (state) {
      case kLockHeldElsewhere:
        description = text_of(kLockHeldElsewhereId, {lock_name, lock.owner.c_str(), lock.when.c_str()});
        break;
      case kLockLeftOver:
        description = text_of(kLockLeftOverId, {lock_name, lock.owner.c_str(), lock.when.c_str()});
        break;
      case kLockUnreadable: description = text_of(kLockUnreadableId, {lock_name}); break;
      case kLockNotOrdinary: description = text_of(kLockNotOrdinaryId, {lock_name}); break;
      case kLockHeldHere: description = text_of(kLockHeldHereId, {lock_name}); break;
      default: continue;
    }
    print_line(description);
    // A lock that a session holds is never stale: removing it would let a second session write
    // the drawing that the first one is still writing.
    if (state == kLockHeldHere || state == kLockHeldElsewhere) continue;
    const std::string question =
        dialog ? description + "\n" + lookup_message(kGroup, kRemoveLockQuestionId) : lookup_message(kGroup, kRemoveLockQuestionId);
    const int yes = ask_question(question, dialog);
    if (yes < 0) break;
    if (!yes) continue;
    errno = 0;
    if (!path_delete_file(lock_name)) {
      print_line(text_of(kDeleteFailedId, {lock_name, reason(errno)}));
      continue;
    }
    ++e->count;
  }
}

void remove_interrupted_save_files(FileEnumeration* e, int) {
  std::string path;
  while (next_enumerated_file(e, &path, 1)) {
    std::string drawing;
    // The ending alone does not decide: a file is offered for removal only if its name can be
    // taken apart into the drawing it was written for.
    if (!replacement_file_stem(path.c_str(), &drawing)) continue;
    print_line(text_of(kInterruptedFileId, {path.c_str(), drawing.c_str()}));
    // Another session that holds the drawing's lock may be writing this very file, so it is left
    // alone. It is the drawing's lock that is asked about, not one for the new file.
    if (query_file_lock(drawing.c_str(), nullptr) == kLockHeldElsewhere) {
      print_line(text_of(kInterruptedInUseId, {path.c_str()}));
      continue;
    }
    const int yes = ask_yes_no(lookup_message(kGroup, kInterruptedQuestionId), 0);
    if (input_cancelled()) break;
    if (!yes) continue;
    errno = 0;
    if (!path_delete_file(path.c_str())) {
      print_line(text_of(kDeleteFailedId, {path.c_str(), reason(errno)}));
      continue;
    }
    ++e->count;
  }
}

namespace {

// Carries the state of one copy through replace_file_safely to copy_bytes. The source handle
// belongs to copy_named_file, which opens and closes it.
struct CopyContext {
  int source = -1;
  long long copied = 0;
  int read_error = 0;
};

// The writer given to replace_file_safely: 0 at the end of the source, -1 after a read error, -2
// after a short write. The read error is kept in the context so that the message can name the
// source's trouble instead of the replacement's.
int copy_bytes(Stream* stream, void* context) {
  auto* c = static_cast<CopyContext*>(context);
  std::vector<unsigned char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t n = file_read(c->source, buffer.data(), buffer.size());
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      c->read_error = errno ? errno : EIO;
      return -1;
    }
    if (n == 0) return 0;
    if (write_records(buffer.data(), 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n)) return -2;
    c->copied += n;
  }
}

}  // namespace

namespace {

// The copy of a typed source to a typed destination (null: asked once the source is checked).
int ask_replace_in_dialog(const char* question) { return ask_question(question, 1); }

// Returns the text of the outcome. It is empty when the reason was already shown, or when the
// destination question was left empty or cancelled.
std::string copy_named_file(std::string typed, const char* destination_typed, int dialog) {
  if (refuse_wildcards(typed.c_str(), kWildcardCharacters)) return {};
  const std::string source = full_name(typed.c_str());
  if (source.empty()) return text_of(kSourceMissingId, {typed.c_str()});
  const int attributes = path_file_attributes(source.c_str());
  if (!(attributes & kFileExists)) return text_of(kSourceMissingId, {source.c_str()});
  if (!(attributes & kFileOrdinary)) return text_of(kNotOrdinaryId, {source.c_str()});
  // Mode 1, as the source is only read: the drawing open in this session may be copied, one locked
  // by another session may not.
  if (check_file_unlocked(source.c_str(), lookup_message(kGroup, kCopyVerbId), 1, 0) != 0) return {};
  errno = 0;
  CopyContext context;
  // Opened before the destination is asked for, so an unreadable source is reported without a
  // needless question. From here on there must be no early return, because the handle is closed at
  // the end of the function.
  context.source = file_open(source.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (context.source < 0) return text_of(kSourceUnreadableId, {source.c_str(), reason(errno)});

  std::string result;
  std::string destination;
  int answered = 0;
  if (destination_typed) {
    typed = destination_typed;
    answered = typed.empty() ? 0 : 1;
  } else {
    answered = ask_text(kDestinationPromptId, &typed);
  }
  if (answered > 0) {
    if (has_wildcard(typed.c_str())) {
      refuse_wildcards(typed.c_str(), kWildcardCharacters);
      result = text_of(kBadDestinationId, {typed.c_str()});
    } else {
      // With the source "/work/plan.x", the destination "/tmp" becomes "/tmp/plan.x" when /tmp is
      // a directory. The checks after this see the completed name, so they judge the file that
      // would really be written.
      destination = full_name(typed.c_str());
      // A directory takes the source's file name.
      if (!destination.empty() && (path_file_attributes(destination.c_str()) & kFileDirectory))
        destination += (destination.back() == '/' ? "" : "/") + std::string(path_file_name_part(source.c_str()));
      if (destination.empty())
        result = text_of(kBadDestinationId, {typed.c_str()});
      else if (destination == source || same_file_identity(source.c_str(), destination.c_str()))
        result = text_of(kSameFileId);
      else if (check_file_unlocked(destination.c_str(), lookup_message(kGroup, kCopyToVerbId), 0, 0) != 0)
        result = text_of(kBadDestinationId, {destination.c_str()});
      else if (check_output_target(destination.c_str(), dialog ? ask_replace_in_dialog : nullptr) != kOutputTargetGo)
        destination.clear();  // said why; nothing is copied
    }
  }
  // An empty result here means that no check objected, and a cleared destination that the target
  // check said no.
  if (answered > 0 && result.empty() && !destination.empty()) {
    ReplaceOutcome outcome;
    const int step = replace_file_safely(destination.c_str(), nullptr, copy_bytes, &context, &outcome);
    // kReplaceDirectorySync counts as copied too, and the number of bytes is reported for it as
    // for kReplaceDone.
    if (step == kReplaceDone || step == kReplaceDirectorySync) {
      result = text_of(kCopiedId, {std::to_string(context.copied).c_str()});
    } else {
      const int error = context.read_error ? context.read_error : outcome.error;
      result = text_of(kCopyFailedId, {destination.c_str(), reason(error)});
    }
  }
  file_close(context.source);
  return result;
}

}  // namespace

std::string copy_file(void*) {
  std::string typed;
  if (ask_text(kSourcePromptId, &typed) <= 0) return {};
  return copy_named_file(typed, nullptr, 0);
}

namespace {

// The rename of a typed name to a typed new name (null: asked once the old one is checked): the
// text of the outcome, empty when the reason was said already or the question cancelled.
std::string rename_named_file(const std::string& old_typed, const char* new_typed) {
  if (refuse_wildcards(old_typed.c_str(), kWildcardCharacters)) return {};
  const std::string from = full_name(old_typed.c_str());
  // No system call has failed at this point, so a fitting error number is supplied for the
  // message; the new name below gets EINVAL in the same way.
  if (from.empty()) return text_of(kRenameFailedId, {old_typed.c_str(), reason(ENOENT)});
  if (check_file_unlocked(from.c_str(), lookup_message(kGroup, kRenameVerbId), 0, 0) != 0) return {};
  std::string typed;
  if (new_typed) typed = new_typed;
  else if (ask_text(kNewNamePromptId, &typed) <= 0) return {};
  if (typed.empty()) return {};
  if (refuse_wildcards(typed.c_str(), kWildcardCharacters)) return {};
  const std::string to = full_name(typed.c_str());
  if (to.empty()) return text_of(kRenameFailedId, {from.c_str(), reason(EINVAL)});
  // The new name is checked for a lock as well, since a lock can stand beside a name whose drawing
  // is not there. Both checks use mode 0, so the drawing open in this session cannot be renamed.
  if (check_file_unlocked(to.c_str(), lookup_message(kGroup, kRenameToVerbId), 0, 0) != 0) return {};
  // A rename never replaces a file; the name of the drawing being edited is not taken either.
  if (refuse_output_target(to.c_str()) != kOutputTargetGo) return {};
  errno = 0;
  // Whether the old file exists is not tested beforehand; a missing one makes the rename fail and
  // its error number gives the reason.
  if (path_rename(from.c_str(), to.c_str())) return text_of(kRenamedId, {from.c_str(), to.c_str()});
  return text_of(kRenameFailedId, {from.c_str(), reason(errno)});
}

void rename_file() {
  std::string typed;
  if (ask_text(kOldNamePromptId, &typed) <= 0) return;
  const std::string result = rename_named_file(typed, nullptr);
  if (!result.empty()) print_line(result);
}

// Asks for a pattern: 1 with it (empty: every file of the current directory), 0 after a cancel.
int ask_pattern(int prompt_id, std::string* pattern) {
  pattern->clear();
  return ask_text(prompt_id, pattern) >= 0;
}

// 1 with a choice 0..6, 0 to leave the menu (an empty answer or a cancel).
int ask_choice(int* choice) {
  for (;;) {
    show_prompt_or_message(lookup_message(kGroup, kSelectionPromptId));
    if (read_answer_integer(choice)) {
      if (*choice >= 0 && *choice <= kHighestChoice) return 1;
    } else if (input_cancelled() || input_line_empty()) {
      return 0;
    }
    // Reached by a number out of range, such as 8, and by an answer that is no number. Both get
    // the error line and the question again.
    g_input_pending = 0;
    report_input_error(lookup_message(kGroup, kBadChoiceId));
  }
}

// ---- The dialog ------------------------------------------------------------------------------

std::string tile_text(TileDialog* dialog, const char* key) {
  char text[kMaxPathText + 1] = "";
  dialog_get_text(dialog, key, text, sizeof text);
  std::string value = text;
  const size_t first = value.find_first_not_of(" \t");
  const size_t last = value.find_last_not_of(" \t");
  // Cuts blanks and tabs from both ends: in "  plan.x " the first kept character is at 2 and the
  // last at 7, so 6 characters remain. A text of blanks only becomes empty and counts as not
  // typed.
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

void show_result(TileDialog* dialog, const std::string& text) { dialog_set_text(dialog, "result", text.c_str()); }

// The name tile's text, or an empty text after saying that one is needed.
std::string typed_name(TileDialog* dialog) {
  std::string name = tile_text(dialog, "name");
  if (name.empty()) show_result(dialog, text_of(kNoNameId));
  return name;
}

// A cancel answered before does not end the next operation.
void clear_cancel_mark() {
  if (g_input_terminator == kTerminatorCancel) g_input_terminator = kTerminatorEnter;
}

// Each button runs its operation on the names typed into the dialog and shows the outcome there.
void on_list(TileActionPacket* packet) {
  // An empty name tile is allowed here, unlike for the other buttons: the enumeration turns it
  // into all files of the current directory.
  clear_cancel_mark();
  FileEnumeration e;
  if (!begin_file_enumeration(&e, tile_text(packet->dialog, "name").c_str())) {
    show_result(packet->dialog, text_of(kBadPatternId, {tile_text(packet->dialog, "name").c_str()}));
    return;
  }
  dialog_list_begin(packet->dialog, "files", 3, 0);
  std::string name;
  while (next_enumerated_file(&e, &name, 0)) {
    dialog_list_add(name.c_str());
    ++e.count;
  }
  dialog_list_end();
  show_result(packet->dialog, text_of(kListedCountId, {std::to_string(e.count).c_str()}));
}

void on_copy(TileActionPacket* packet) {
  clear_cancel_mark();
  const std::string source = typed_name(packet->dialog);
  if (source.empty()) return;
  const std::string destination = tile_text(packet->dialog, "new_name");
  if (destination.empty()) return show_result(packet->dialog, text_of(kNoNewNameId));
  show_result(packet->dialog, copy_named_file(source, destination.c_str(), 1));
}

void on_rename(TileActionPacket* packet) {
  clear_cancel_mark();
  const std::string from = typed_name(packet->dialog);
  if (from.empty()) return;
  const std::string to = tile_text(packet->dialog, "new_name");
  if (to.empty()) return show_result(packet->dialog, text_of(kNoNewNameId));
  show_result(packet->dialog, rename_named_file(from, to.c_str()));
}

void on_delete(TileActionPacket* packet) {
  clear_cancel_mark();
  const std::string pattern = typed_name(packet->dialog);
  if (pattern.empty()) return;
  FileEnumeration e;
  if (!begin_file_enumeration(&e, pattern.c_str())) return;
  // A plain name without a match gets the missing-file text, which tells more than a count of 0.
  if (!e.wildcard && e.names.empty()) return show_result(packet->dialog, text_of(kSourceMissingId, {full_name(pattern.c_str()).c_str()}));
  delete_files(&e, 1);
  show_result(packet->dialog, text_of(kDeletedCountId, {std::to_string(e.count).c_str()}));
}

void on_unlock(TileActionPacket* packet) {
  clear_cancel_mark();
  const std::string pattern = typed_name(packet->dialog);
  if (pattern.empty()) return;
  FileEnumeration e;
  if (!begin_file_enumeration(&e, pattern.c_str())) return;
  unlock_files(&e, 1);
  show_result(packet->dialog, text_of(kUnlockedCountId, {std::to_string(e.count).c_str()}));
}

void on_help(TileActionPacket*) { file_utilities_help(); }

int file_utilities_handler(int, const char*) {
  file_utilities_command(file_dialog_wanted(0));
  return kCommandDone;
}

}  // namespace

void file_utilities_help() { show_help(nullptr, kFileUtilitiesHelpTopic, 0); }

int file_utilities_command(int dialog) {
  // When dialogs are unavailable or switched off, or this one cannot be opened, control falls
  // through to the menu, so the command still works.
  if (dialog && dialogs_available() && !g_dialogs_disabled) {
    static const TilePair kButtons[] = {{"list", on_list},     {"copy", on_copy},     {"rename", on_rename},
                                        {"delete", on_delete}, {"unlock", on_unlock}, {"help", on_help},
                                        {nullptr, nullptr}};
    // The table is static, so the callbacks stay valid for as long as the dialog runs; the null
    // pair marks its end.
    TileDialog* d = open_dialog(kFileUtilitiesDialogName, const_cast<TilePair*>(kButtons), nullptr, kDialogPairTable);
    if (d) {
      run_dialog(d);
      return 0;
    }
  }
  for (;;) {
    print_line(lookup_message(kGroup, kMenuId));
    int choice = 0;
    if (!ask_choice(&choice) || choice == 0) return 0;
    // A new enumeration in each round, so that counts and names of the last operation do not carry
    // over.
    FileEnumeration e;
    std::string pattern;
    switch (choice) {
      // The joined pattern is a temporary that lives until list_files returns, which is long
      // enough because the enumeration keeps its own copies of the names.
      case 1: list_files(&e, nullptr, (std::string("*.") + kDrawingExtension).c_str()); break;
      case 2:
        if (ask_pattern(kListPatternPromptId, &pattern)) list_files(&e, pattern.c_str(), nullptr);
        break;
      case 3:
        // An empty answer must stop here: begin_file_enumeration would read it as "*" and offer
        // every file for deletion. Unlocking below guards itself in the same way.
        if (!ask_pattern(kDeletePatternPromptId, &pattern) || pattern.empty()) break;
        if (!begin_file_enumeration(&e, pattern.c_str())) break;
        if (!e.wildcard && e.names.empty()) print_line(text_of(kSourceMissingId, {full_name(pattern.c_str()).c_str()}));
        delete_files(&e, 0);
        print_line(text_of(kDeletedCountId, {std::to_string(e.count).c_str()}));
        break;
      case 4: rename_file(); break;
      case 5: {
        const std::string text = copy_file(nullptr);
        if (!text.empty()) print_line(text);
        break;
      }
      case 6:
        if (!ask_pattern(kUnlockPatternPromptId, &pattern) || pattern.empty()) break;
        if (!begin_file_enumeration(&e, pattern.c_str())) break;
        unlock_files(&e, 0);
        print_line(text_of(kUnlockedCountId, {std::to_string(e.count).c_str()}));
        break;
      case 7:
        // A directory (or none: the current one) is searched for the new files of every save.
        if (!ask_pattern(kInterruptedPromptId, &pattern)) break;
        if (!pattern.empty() && pattern.back() != '/') pattern += '/';
        if (!begin_file_enumeration(&e, (pattern + "*" + kInterruptedEnding).c_str())) break;
        remove_interrupted_save_files(&e, 0);
        print_line(text_of(kInterruptedCountId, {std::to_string(e.count).c_str()}));
        break;
      default: break;
    }
  }
}

void install_file_utilities_command() { set_command_handler(kCommandNumber, file_utilities_handler); }

}  // namespace tracery
