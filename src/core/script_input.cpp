#include "core/script_input.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/message_text.h"
#include "core/startup.h"
#include "core/text_screen.h"
#include "core/window_input.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

uint16_t g_script_flags = 0;
Stream* g_script_stream = nullptr;
int g_stdin_is_script = 0;
int g_terminal_echoes = 0;
int g_script_stopped_by_error = 0;
long g_input_lines_read = 0;

namespace {

constexpr int kInputGroup = 179;
constexpr int kAskScriptId = 28;
constexpr int kScriptDialogTitleId = 29;
constexpr int kScriptStopsId = 34;
constexpr int kStandardInputNameId = 35;
// The refused answer is shown up to this many bytes in the stop notice.
constexpr size_t kShownAnswerLimit = 60;

std::string g_name;
uint32_t g_time_stamp = 0;
long long g_position = 0;
int g_stdin_dropped = 0;
int g_after_carriage_return = 0;  // a line feed right after a carriage return is the same line end
// Lines of the script file and of standard input: the line of the next character, the line of
// the character read ahead, and the line the last character taken came from.
int g_file_next_line = 1;
int g_lookahead_line = 0;
int g_stdin_next_line = 1;
int g_last_script_line = 0;
// The answer being read took a character from a script (a refusal of it stops that script even
// when its last line ended the script).
int g_answer_from_script = 0;
// The last script character came from the script file (else from standard input).
int g_last_char_from_file = 0;

LineSource g_line_source = nullptr;
std::string g_fed_line;
size_t g_fed_position = 0;

void close_stream() {
  if (g_script_stream) stream_close(g_script_stream);
  g_script_stream = nullptr;
}

int line_fed_key() {
  if (g_fed_position >= g_fed_line.size()) {
    if (!g_line_source) return -1;
    static char buffer[kInputLineSize + 2];
    buffer[0] = '\0';
    if (g_line_source(buffer, sizeof buffer) != 0) return -1;
    g_fed_line.assign(buffer);
    size_t end = g_fed_line.find_first_of("\r\n");
    if (end != std::string::npos) g_fed_line.resize(end);
    g_fed_line += '\n';
    g_fed_position = 0;
  }
  return static_cast<unsigned char>(g_fed_line[g_fed_position++]);
}

// Opens the named script along the search path; 0 with the stream started.
int open_named_script(const char* name) {
  if (!name || !*name) return -1;
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char found[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  if (find_file(0, name, kScriptExtension, "rb", &stream, found, lists) != 0 || !stream) return -1;
  start_script(stream, found);
  return 0;
}

// The notice of a script stopped at an error: the script, the line and the answer refused
// (shortened at a character boundary).
void report_script_stop() {
  std::string answer = g_input_line;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  if (answer.size() > kShownAnswerLimit) {
    size_t cut = kShownAnswerLimit;
    while (cut > 0 && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80) --cut;
    answer = answer.substr(0, cut) + "...";
  }
  std::string name = g_last_char_from_file ? g_name : lookup_message(kInputGroup, kStandardInputNameId);
  char line[16];
  format_text(line, sizeof line, "%d", g_last_script_line > 0 ? g_last_script_line : 1);
  print_message("%s\n", format_message_text(kInputGroup, kScriptStopsId, {line, name.c_str(), answer.c_str()}).c_str());
}

// The script commands' numbers.
constexpr int kResumeCommand = 30;
constexpr int kScriptCommand = 49;
constexpr int kRestartScriptCommand = 50;
constexpr int kScriptGroup = 179;
constexpr int kNothingToResumeId = 36;
constexpr int kScriptNotFoundId = 37;
constexpr int kNoScriptToRestartId = 38;
constexpr int kScriptChangedId = 39;

void suspend_open_script() {
  if (!g_script_stream) return;
  // The character read ahead is not lost: the position goes back to it.
  long long position = stream_tell(g_script_stream);
  if (g_script_lookahead >= 0 && position > 0) --position;
  g_position = position;
  close_stream();
  g_script_flags = kScriptSuspended;
  g_script_lookahead = -1;
}

void print_script_line(int id, const char* value) {
  print_message("%s\n", format_message_text(kScriptGroup, id, {value ? value : ""}).c_str());
}

int script_command(int number, const char*) {
  switch (number) {
    case kResumeCommand: {
      bool suspended = (g_script_flags & kScriptSuspended) && !g_name.empty();
      if (!suspended) {
        print_script_line(kNothingToResumeId, nullptr);
        break;
      }
      if (control_script(kScriptResume) != 0) {
        // Opened but changed since: it stopped; not opened: the answer is left pending.
        print_script_line(kScriptChangedId, g_name.c_str());
        g_script_flags = 0;
      }
      break;
    }
    case kScriptCommand:
      if (control_script(kScriptAsk) != 0 && g_input_terminator != 3) print_script_line(kScriptNotFoundId, g_input_line);
      break;
    case kRestartScriptCommand:
      if (control_script(kScriptRestart) != 0) print_script_line(kNoScriptToRestartId, g_name.c_str());
      break;
    default: break;
  }
  return -1;
}

}  // namespace

void suspend_script_at_interrupt() { suspend_open_script(); }

void install_script_commands() {
  set_command_handler(kResumeCommand, script_command);
  set_command_handler(kScriptCommand, script_command);
  set_command_handler(kRestartScriptCommand, script_command);
}

void start_script(Stream* stream, const char* name) {
  close_stream();
  g_script_stream = stream;
  g_script_flags = stream ? (kScriptRunning | 0x02 | kScriptAtLineStart) : 0;
  g_script_lookahead = -1;
  g_after_carriage_return = 0;
  g_file_next_line = 1;
  if (name) {
    g_name = name;
    g_time_stamp = file_time_stamp(name);
  }
  g_position = 0;
}

int script_running() {
  return (g_script_flags & kScriptRunning) || (g_stdin_is_script && !g_stdin_dropped && !key_source_ended()) ? 1 : 0;
}

const char* script_name() { return g_name.c_str(); }

int control_script(int operation, const char* name) {
  switch (operation) {
    case kScriptSuspend:
      if (script_running() || g_answer_from_script) {
        g_script_stopped_by_error = 1;
        report_script_stop();
        g_answer_from_script = 0;
      }
      // Standard input read as a script has no keyboard behind it: when the error came from
      // it, its remaining lines are dropped, as a stopped script file's are.
      if (!g_script_stream && standard_input_script_running()) stop_standard_input_script();
      suspend_open_script();
      g_script_lookahead = -1;
      return 0;
    case kScriptStop:
    case kScriptForget:
      close_stream();
      g_script_flags = 0;
      g_script_lookahead = -1;
      if (operation == kScriptForget) g_name.clear();
      return 0;
    case kScriptResume: {
      if (!(g_script_flags & kScriptSuspended) || g_name.empty()) return -1;
      Stream* stream = stream_open(g_name.c_str(), "rb");
      if (!stream) {
        g_input_pending = 1;
        return -1;
      }
      if (file_time_stamp(g_name.c_str()) != g_time_stamp || stream_seek(stream, g_position, 0) != 0) {
        // The file changed while the script waited: its old position means nothing now.
        stream_close(stream);
        g_script_flags = 0;
        return -1;
      }
      g_script_stream = stream;
      g_script_flags = kScriptRunning;
      return 0;
    }
    case kScriptAsk: {
      std::string last = g_name;
      show_prompt_line(lookup_message(kInputGroup, kAskScriptId), 0);
      (void)kScriptDialogTitleId;
      int length = read_input_line(0, nullptr);
      if (length < 0 || g_input_terminator == 3) return -1;
      std::string chosen = g_input_line[0] ? std::string(g_input_line) : last;
      control_script(kScriptStop);
      return open_named_script(chosen.c_str());
    }
    case kScriptRestart:
      if (g_name.empty()) return -1;
      if (!g_script_stream) {
        Stream* stream = stream_open(g_name.c_str(), "rb");
        if (!stream) return -1;
        std::string kept = g_name;
        start_script(stream, kept.c_str());
        return 0;
      }
      stream_seek(g_script_stream, 0, 0);
      g_script_flags = kScriptRunning | kScriptAtLineStart;
      g_script_lookahead = -1;
      g_after_carriage_return = 0;
      g_file_next_line = 1;
      return 0;
    case kScriptStart: {
      control_script(kScriptStop);
      std::string chosen = name ? name : g_input_line;
      return open_named_script(chosen.c_str());
    }
    default:
      TR_ASSERT(operation >= kScriptSuspend && operation <= kScriptStart);
      return -1;
  }
}

namespace {

// The next character of the script file and its line (the line counter moves past it).
int read_script_char_at(int* line) {
  while (g_script_stream) {
    int c = stream_get_char(g_script_stream);
    if (c < 0) {
      close_stream();
      g_script_flags = 0;
      return -1;
    }
    if (c == '\n' && g_after_carriage_return) {
      g_after_carriage_return = 0;
      continue;
    }
    g_after_carriage_return = c == '\r';
    if (c == '\r') c = '\n';
    if ((g_script_flags & kScriptAtLineStart) && c == ';') {
      // A comment line: skipped with its line feed.
      while ((c = stream_get_char(g_script_stream)) >= 0 && c != '\n' && c != '\r') {
      }
      if (c < 0) {
        close_stream();
        g_script_flags = 0;
        return -1;
      }
      g_after_carriage_return = c == '\r';
      ++g_file_next_line;
      continue;
    }
    *line = g_file_next_line;
    if (c == '\n') {
      ++g_file_next_line;
      g_script_flags = static_cast<uint16_t>(g_script_flags | kScriptAtLineStart);
    } else {
      g_script_flags = static_cast<uint16_t>(g_script_flags & ~kScriptAtLineStart);
    }
    return c;
  }
  return -1;
}

void note_file_char_taken(int line) {
  g_last_script_line = line;
  g_answer_from_script = 1;
  g_last_char_from_file = 1;
}

}  // namespace

int read_script_char() {
  int line = 0;
  int c = read_script_char_at(&line);
  if (c >= 0) note_file_char_taken(line);
  return c;
}

int script_has_next_char() {
  if (g_script_lookahead >= 0) return 1;
  if (!g_script_stream) return 0;
  g_script_lookahead = read_script_char_at(&g_lookahead_line);
  return g_script_lookahead >= 0 ? 1 : 0;
}

int take_script_lookahead() {
  int c = g_script_lookahead;
  g_script_lookahead = -1;
  if (c >= 0) note_file_char_taken(g_lookahead_line);
  return c;
}

void count_script_lines_read(int lines) {
  if (lines > 0) g_file_next_line += lines;
}

void begin_answer_from_any_source() { g_answer_from_script = 0; }

void note_standard_input_script_char(int c) {
  g_answer_from_script = 1;
  g_last_char_from_file = 0;
  g_last_script_line = g_stdin_next_line;
  if (c == '\n') ++g_stdin_next_line;
}

int standard_input_script_running() {
  return g_stdin_is_script && !g_stdin_dropped && !key_source_ended() ? 1 : 0;
}

void stop_standard_input_script() {
  if (!g_stdin_is_script) return;
  g_stdin_dropped = 1;
  end_key_source();
}

void skip_script_comment_lines() {
  if (!g_script_stream) return;
  char line[513];
  long long start = stream_tell(g_script_stream);
  while (stream_read_line(line, sizeof line, g_script_stream) && line[0] == ';') {
    start = stream_tell(g_script_stream);
    ++g_file_next_line;
  }
  stream_seek(g_script_stream, start, 0);
  g_script_flags = static_cast<uint16_t>(g_script_flags | kScriptAtLineStart);
}

int input_is_interactive() {
  // A menu macro's text is no typing either, unless it begins with a lone line feed (it then
  // hands the answer to the user).
  if (answer_was_from_macro()) return 0;
  return !script_running();
}

int input_ended() {
  if (g_script_stream || g_script_lookahead >= 0 || macro_text_waiting()) return 0;
  return keyboard_ended();
}

int keyboard_ended() {
  // The window's keyboard and pointer go on after the scripts (and after a terminal's end).
  if (window_gives_input()) return 0;
  return (g_stdin_is_script && g_stdin_dropped) || (key_source_ended() && !queued_event_count());
}

LineSource set_terminal_line_source(LineSource source) {
  LineSource previous = g_line_source;
  g_line_source = source;
  g_fed_line.clear();
  g_fed_position = 0;
  set_key_source(source ? line_fed_key : nullptr);
  return previous;
}

void reset_script_input_state() {
  close_stream();
  g_script_flags = 0;
  g_stdin_is_script = 0;
  g_terminal_echoes = 0;
  g_script_stopped_by_error = 0;
  g_input_lines_read = 0;
  g_name.clear();
  g_time_stamp = 0;
  g_position = 0;
  g_stdin_dropped = 0;
  g_after_carriage_return = 0;
  g_file_next_line = 1;
  g_lookahead_line = 0;
  g_stdin_next_line = 1;
  g_last_script_line = 0;
  g_answer_from_script = 0;
  g_last_char_from_file = 0;
  if (g_line_source) set_key_source(nullptr);
  g_line_source = nullptr;
  g_fed_line.clear();
  g_fed_position = 0;
}
TR_REGISTER_STATE_RESET(reset_script_input_state, kResetRankProgram)

}  // namespace tracery
