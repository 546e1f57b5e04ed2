#include "core/file_command.h"

#include "core/command_loop.h"

#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "display/entity_display_state.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/reports.h"
#include "platform/runtime_file_library.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kGroup = 483;
// The keywords of 483:2 and of 483:6.
constexpr int kLoadKeyword = 1, kChooseKeyword = 2, kOperationsKeyword = 3, kQueryKeyword = 4;

std::string g_last_name;

const char* text(int id) { return lookup_message(kGroup, id); }

void say(int id, const char* argument) { print_message("%s\n", format_message_text(kGroup, id, {argument}).c_str()); }

// A name from the library's dialog; where it has no window the name is asked on the command
// line. 0 with the name, or -1 when none was given.
int choose_name(int title_id, std::string* name) {
  char chosen[kInputBufferSize] = {};
  const int status = runtime_file_library()->chooseName(text(title_id), chosen, sizeof chosen);
  if (status == kRuntimeStatusTyped) {
    const int answer = ask_file_name(text(title_id), g_last_name.c_str(), nullptr, 4, text(3));
    if (answer != 0 || !g_input_buffer[0]) return -1;
    *name = g_input_buffer;
    g_last_name = *name;
    return 0;
  }
  if (!runtime_status_succeeded(status) || !chosen[0]) return -1;
  *name = chosen;
  return 0;
}

void load_file() {
  const int answer = ask_file_name(text(4), g_last_name.c_str(), kLibraryLoadExtension, 4, text(3));
  if (answer == kInputCancelled || answer == kInputEmpty) return;
  TR_ASSERT(answer == 0);
  if (answer != 0) return;
  const std::string name = g_input_buffer;
  g_last_name = name;
  char path[kLocatedPathSize];
  if (!locate_file(name.c_str(), kLibraryLoadExtension, path)) {
    say(13, name.c_str());
    return;
  }
  const int status = runtime_file_library()->loadFile(path, 1);
  say(runtime_status_succeeded(status) ? 11 : 12, path);
}

void run_chosen_file() {
  std::string name;
  if (choose_name(10, &name) != 0) return;
  char path[kLocatedPathSize];
  if (!locate_file(name.c_str(), kLibraryRunExtension, path)) {
    say(13, name.c_str());
    return;
  }
  const int status = runtime_file_library()->runFile(path);
  say(runtime_status_succeeded(status) ? 11 : 12, path);
}

void run_operation() {
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(6);
  show_prompt(text(5));
  int keyword = get_keyword(&r);
  if (keyword == kInputCancelled) return;
  if (keyword == kInputEmpty) keyword = kRuntimeCheck;
  TR_ASSERT(keyword >= kRuntimeCheck && keyword <= kRuntimeList);
  if (keyword < kRuntimeCheck || keyword > kRuntimeList) return;
  RuntimeFileLibrary* library = runtime_file_library();
  const int status = library->runOperation(keyword);
  if (!runtime_status_succeeded(status)) {
    // The operation's own word names what failed.
    std::string words = text(6), word;
    for (int k = 0, at = 0; k < keyword; ++k) {
      const size_t from = words.find_first_not_of(' ', static_cast<size_t>(at));
      const size_t to = from == std::string::npos ? std::string::npos : words.find(' ', from);
      word = from == std::string::npos ? std::string() : words.substr(from, to == std::string::npos ? to : to - from);
      at = to == std::string::npos ? static_cast<int>(words.size()) : static_cast<int>(to);
    }
    say(12, word.c_str());
    return;
  }
  if (keyword == kRuntimeList) {
    if (auto* linux_form = dynamic_cast<LinuxRuntimeFileLibrary*>(library))
      for (const std::string& file : linux_form->listedFiles()) print_message("  %s\n", file.c_str());
  }
}

void query_name() {
  std::string name;
  if (choose_name(7, &name) != 0) return;
  char path[kLocatedPathSize];
  const std::string asked = locate_file(name.c_str(), kLibraryLoadExtension, path) ? std::string(path) : name;
  int answer = 0;
  const int status = runtime_file_library()->queryName(asked.c_str(), &answer);
  if (!runtime_status_succeeded(status)) {
    say(12, name.c_str());
    return;
  }
  say(answer ? 8 : 9, name.c_str());
}

int file_handler(int, const char*) { return file_command(); }

}  // namespace

int file_command() {
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = text(2);
  show_prompt(text(1));
  switch (get_keyword(&r)) {
    case kLoadKeyword: load_file(); break;
    case kChooseKeyword: run_chosen_file(); break;
    case kOperationsKeyword: run_operation(); break;
    case kQueryKeyword: query_name(); break;
    default: break;  // empty, cancelled or anything else ends the command
  }
  return kCommandDone;
}

int locate_file(const char* name, const char* default_extension, char* path) {
  if (!path) return 0;
  path[0] = '\0';
  if (!name) return 0;
  copy_text_bounded(path, name, kLocatedPathSize - 1);
  // Wildcards are never searched for.
  if (std::strpbrk(name, "*?")) return 0;
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (int k = 0; k < kSearchPathSlots && g_search_path[k]; ++k)
    if (*g_search_path[k]) lists[n++] = *g_search_path[k];
  lists[n] = nullptr;
  char found[kMaxFoundPath + 1] = {};
  Stream* stream = nullptr;
  if (find_file(kFindNoMessage, name, default_extension, "rb", &stream, found, lists) != 0 || !stream) return 0;
  stream_close(stream);
  copy_text_bounded(path, found, kLocatedPathSize - 1);
  return 1;
}

void strip_line_feeds(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != '\n') *out++ = *in;
  *out = '\0';
}

int drag_state_value() { return g_drag_state; }

void run_after_command_hook() {
  if (AfterCommandHook hook = after_command_hook()) hook();
}

void install_file_command() { set_command_handler(kFileCommandNumber, file_handler); }

void reset_file_command_state() { g_last_name.clear(); }
TR_REGISTER_STATE_RESET(reset_file_command_state, kResetRankProgram)

}  // namespace tracery
