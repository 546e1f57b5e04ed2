/*
 * Collects one answer, typed or scripted, in the shared g_input_buffer and parses it for the typed
 * readers. Characters pass from next_console_char, which prefers the script to the keyboard, to
 * read_console_line, which edits, echoes and ends the line. read_console_answer chooses between
 * that reader and the application's answer line, and the typed readers convert what the buffer
 * then holds. A later read overwrites both the buffer and the cancel flag, so look at them before
 * asking again.
 */
#include "core/console_input.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/script_input.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/units.h"
#include "platform/reports.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Both codes are negative, so neither can be mistaken for a script character, which is 0 or more.
constexpr int kNoKeyWaiting = -1;
constexpr int kEndOfInput = -2;

// Kept between calls: the read returns at the carriage return, so its line feed arrives only in
// the next read.
int g_after_carriage_return = 0;
int g_console_cancelled = 0;

// UTF-8 continuation bytes have the form 10xxxxxx: in C3 A9, A9 passes the test and C3 does not.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void echo(const char* text, int from_keyboard) {
  // A terminal shows its own keys.
  if (from_keyboard && g_terminal_echoes) return;
  print_message("%s", text);
}

// The next character: from a script file when one runs (its end stops it and the keyboard
// follows), else the next key. In key mode kNoKeyWaiting when no key is there yet.
int next_console_char(int mode, int* from_keyboard) {
  *from_keyboard = 0;
  for (;;) {
    // Tested before g_script_stream, so a character held here is delivered even when no stream is
    // open.
    const int ahead = take_script_lookahead();
    if (ahead >= 0) return ahead;
    if (g_script_stream) {
      int c = 0;
      if (read_console_script_char(&c) == 0) return c;
      control_script(kScriptStop);
      continue;
    }
    if (keyboard_ended()) return kEndOfInput;
    // This test must come before the wait below, which would block. It applies to standard input
    // alone.
    if (mode == kConsoleKey && key_source_is_standard_input() && buffered_standard_key() < 0) return kNoKeyWaiting;
    PlatformEvent event{};
    wait_platform_event(&event, kEventKeyboard);
    if (event.device == 0) return kEndOfInput;
    const int c = event.key;
    *from_keyboard = 1;
    if (g_stdin_is_script && last_event_from_key_source()) note_standard_input_script_char(c);
    // A carriage return and the line feed after it are one Enter.
    if (c == '\n' && g_after_carriage_return) {
      g_after_carriage_return = 0;
      continue;
    }
    // Two carriage returns and a line feed give two Enters: each return counts and the line feed
    // is dropped.
    g_after_carriage_return = c == '\r';
    return c;
  }
}

}  // namespace

int read_console_script_char(int* character) {
  // The script reader skips comment lines (a ';' at a line's start) and turns a carriage
  // return into a line feed; a ';' inside a line is an ordinary character.
  const int c = read_script_char();
  if (c < 0) return -1;
  if (character) *character = c;
  return 0;
}

int read_console_line(int mode, int maximum_length) {
  TR_ASSERT(maximum_length >= 0 && maximum_length <= kConsoleLineLimit);
  // An out-of-range maximum still reads a line, with the limit of 80.
  if (maximum_length < 0 || maximum_length > kConsoleLineLimit) maximum_length = kConsoleLineLimit;
  const int limit = maximum_length == 0 ? kConsoleLineLimit : maximum_length;
  set_text_shown(0);
  if (script_running() && poll_interrupt()) control_script(kScriptStop);
  g_console_cancelled = 0;
  size_t length = 0;  // bytes
  int characters = 0;
  g_input_buffer[0] = '\0';
  for (;;) {
    int from_keyboard = 0;
    int c = next_console_char(mode, &from_keyboard);
    if (c == kNoKeyWaiting) return 0;
    // The end of input follows the cancel path, so callers have one abort case to handle.
    if (c == kEndOfInput) c = kCancelKey;
    if (c == 8 || c == 127) {
      if (length == 0) continue;
      // Steps back over continuation bytes to the lead byte: with 61 C3 A9 the length goes 3, 2, 1
      // and only the first letter stays.
      do --length;
      while (length > 0 && continuation(static_cast<unsigned char>(g_input_buffer[length])));
      g_input_buffer[length] = '\0';
      --characters;
      echo("\b \b", from_keyboard);
      continue;
    }
    // The buffer keeps the key pressed, but the terminator is kCancelKey for both. The result 1 is
    // also that of a one-letter line, so callers must ask console_cancelled.
    if (c == kCancelKey || c == kConsoleEscapeKey) {
      g_input_buffer[0] = static_cast<char>(c);
      g_input_buffer[1] = '\0';
      g_input_terminator = kCancelKey;
      g_console_cancelled = 1;
      // Passing 0 prints the line break on an echoing terminal too, since no Enter was typed to
      // start a new line.
      echo("\n", 0);
      return 1;
    }
    if (c == '\r' || c == '\n' || (c == ' ' && mode != kConsoleLine)) {
      g_input_buffer[length] = '\0';
      g_input_terminator = c == ' ' ? ' ' : '\n';
      echo("\n", from_keyboard);
      // In key mode a bare Enter gives 1, because 0 there means that the line has not ended; in
      // the other modes it gives 0.
      return mode == kConsoleKey ? 1 : static_cast<int>(length);
    }
    // The limit here is in bytes, while the erasing counts characters: ten two-byte letters need
    // ten backspaces, not twenty. The key that finds the buffer full is itself dropped.
    if (c == kConsoleLineKillKey || length >= static_cast<size_t>(kConsoleLineLimit)) {
      for (int k = 0; k < characters; ++k) echo("\b \b", from_keyboard);
      length = 0;
      characters = 0;
      g_input_buffer[0] = '\0';
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    if (continuation(byte)) {
      // The rest of a character already counted.
      if (length == 0 || length + 1 >= kInputBufferSize) continue;
      g_input_buffer[length++] = static_cast<char>(byte);
      g_input_buffer[length] = '\0';
      const char piece[2] = {static_cast<char>(byte), '\0'};
      echo(piece, from_keyboard);
      continue;
    }
    // With a limit of 80 the erase above comes first, as 80 characters take at least 80 bytes; the
    // beep is for smaller maximums.
    if (characters >= limit) {
      sound_beep();
      continue;
    }
    g_input_buffer[length++] = static_cast<char>(byte);
    g_input_buffer[length] = '\0';
    ++characters;
    const char piece[2] = {static_cast<char>(byte), '\0'};
    echo(piece, from_keyboard);
    // An ASCII key completes the answer at once; a lead byte keeps the loop going so that its
    // other bytes can follow.
    if (mode == kConsoleKey && byte < 0x80) return 0;
  }
}

int console_cancelled() { return g_console_cancelled; }

// A cancel becomes 0 for both sources, so the typed readers reject cancelled and empty answers
// with one test.
int read_console_answer(int mode) {
  if (g_application_input_state == 1) {
    g_console_cancelled = 0;
    const int n = read_answer_line(mode == kConsoleLine ? kAnswerText : kAnswerWord);
    g_console_cancelled = input_cancelled() ? 1 : 0;
    return g_console_cancelled ? 0 : n;
  }
  const int n = read_console_line(mode, 0);
  return g_console_cancelled ? 0 : n;
}

namespace {

// Blanks around the text are allowed; nothing else may follow the number.
bool only_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

}  // namespace

int read_console_integer(int* value) {
  if (read_console_answer() <= 0) return 0;
  const char* p = g_input_buffer;
  char* end = nullptr;
  errno = 0;
  // strtol does not clear errno, hence the reset before it. Where long has 64 bits, 3000000000
  // converts without ERANGE and is refused by the range test; 12.5 fails because the rest is not
  // blank.
  const long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v > 2147483647L || v < -2147483648L || !only_blanks(end)) return 0;
  if (value) *value = static_cast<int>(v);
  return 1;
}

int read_console_unsigned(uint32_t* value) {
  if (read_console_answer() <= 0) return 0;
  const char* p = g_input_buffer;
  // strtoul accepts a minus sign and wraps the negated value, so the sign is refused beforehand.
  if (*p == '-') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(p, &end, 10);
  if (end == p || errno == ERANGE || v > 0xFFFFFFFFul || !only_blanks(end)) return 0;
  if (value) *value = static_cast<uint32_t>(v);
  return 1;
}

int read_console_real(double* value) {
  if (read_console_answer() <= 0) return 0;
  const char* p = g_input_buffer;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(p, &end);
  // strtod also accepts inf and nan without setting errno; isfinite refuses them.
  if (end == p || errno == ERANGE || !std::isfinite(v) || !only_blanks(end)) return 0;
  if (value) *value = v;
  return 1;
}

int read_console_distance(double* value) {
  if (read_console_answer() <= 0) return 0;
  double v = 0;
  if (!parse_real(g_input_buffer, &v)) return 0;
  if (value) *value = v;
  return 1;
}

int read_console_point(double* x, double* y) {
  if (read_console_answer() <= 0) return 0;
  std::string text = g_input_buffer;
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return 0;
  double a = 0, b = 0;
  // Both halves are parsed before either output is written, so a bad second half leaves x and y as
  // they were.
  if (!parse_real(text.substr(0, comma).c_str(), &a) || !parse_real(text.substr(comma + 1).c_str(), &b)) return 0;
  if (x) *x = a;
  if (y) *y = b;
  return 1;
}

int read_console_user_point(double* x, double* y) {
  double a = 0, b = 0;
  if (!read_console_point(&a, &b)) return 0;
  // The pair is taken at height 0 of the user system, and the z of the converted point is dropped.
  Point3 user{a, b, 0.0}, normal{};
  user_to_normal_point(user, normal);
  if (x) *x = normal.x;
  if (y) *y = normal.y;
  return 1;
}

void signal_invalid_input() {
  sound_beep();
  if (script_running()) control_script(kScriptStop);
}

void reset_console_input_state() {
  g_after_carriage_return = 0;
  g_console_cancelled = 0;
}
TR_REGISTER_STATE_RESET(reset_console_input_state, kResetRankProgram)

}  // namespace tracery
