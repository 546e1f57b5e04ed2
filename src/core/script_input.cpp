#include "core/script_input.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/event_services.h"
#include "platform/state_reset.h"

namespace tracery {

uint16_t g_script_flags = 0;
Stream* g_script_stream = nullptr;
int g_stdin_is_script = 0;
int g_script_stopped_by_error = 0;
long g_input_lines_read = 0;

namespace {

int g_ended = 0;

int read_standard_input(char* buffer, size_t size) {
  if (!std::fgets(buffer, static_cast<int>(size), stdin)) return -1;
  size_t length = std::strlen(buffer);
  // A line longer than the buffer: the rest of it is dropped, not taken as the next line.
  if (length > 0 && buffer[length - 1] != '\n' && !std::feof(stdin)) {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  return 0;
}

LineSource g_terminal_source = read_standard_input;

void strip_line_end(char* buffer) { buffer[std::strcspn(buffer, "\r\n")] = '\0'; }

void close_script_stream() {
  if (g_script_stream) stream_close(g_script_stream);
  g_script_stream = nullptr;
  g_script_flags = 0;
}

}  // namespace

void start_script(Stream* stream) {
  close_script_stream();
  g_script_stream = stream;
  g_script_flags = stream ? (kScriptRunning | 0x02 | kScriptAtLineStart) : 0;
}

int script_running() { return (g_script_flags & kScriptRunning) || (g_stdin_is_script && !g_ended) ? 1 : 0; }

int control_script(int operation) {
  switch (operation) {
    case 0:
      // Standard input read as a script has no keyboard behind it: its remaining lines are
      // dropped, as a stopped script file's are.
      if (script_running()) g_script_stopped_by_error = 1;
      close_script_stream();
      if (g_stdin_is_script) g_ended = 1;
      return 0;
    case 2:
      close_script_stream();
      return 0;
    default:
      return -1;
  }
}

int input_is_interactive() { return !script_running() && !g_stdin_is_script ? 1 : 0; }

int input_ended() { return g_ended; }

int read_input_line(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  if (g_script_stream) {
    if (stream_read_line(buffer, static_cast<int>(size), g_script_stream)) {
      strip_line_end(buffer);
      echo_input_line(buffer);
      ++g_input_lines_read;
      return 0;
    }
    close_script_stream();  // at its end the script hands over to the terminal
  }
  if (g_ended || g_terminal_source(buffer, size) != 0) {
    buffer[0] = '\0';
    g_ended = 1;
    return -1;
  }
  strip_line_end(buffer);
  if (g_stdin_is_script) echo_input_line(buffer);
  ++g_input_lines_read;
  return 0;
}

LineSource set_terminal_line_source(LineSource source) {
  LineSource previous = g_terminal_source;
  g_terminal_source = source ? source : read_standard_input;
  return previous;
}

void reset_script_input_state() {
  close_script_stream();
  g_stdin_is_script = 0;
  g_script_stopped_by_error = 0;
  g_ended = 0;
  g_input_lines_read = 0;
  g_terminal_source = read_standard_input;
}
TR_REGISTER_STATE_RESET(reset_script_input_state, kResetRankProgram)

}  // namespace tracery
