#include "core/event_services.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "core/event_queue.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "platform/state_reset.h"

namespace tracery {

const char* g_pending_menu_text = nullptr;
int g_cursor_shape = 2;

namespace {

int g_text_shown = 0;
int g_key_source_ended = 0;
int g_event_from_key_source = 0;

// A read that the interrupt key cut short is a cancel key when the user asked to cancel, else it
// is read again: the interrupt never reads as the end of the input.
int read_standard_key() {
  for (;;) {
    int c = std::fgetc(stdin);
    if (c != EOF) return c;
    if (!std::ferror(stdin) || errno != EINTR) return -1;
    std::clearerr(stdin);
    if (poll_cancel()) return kCancelKey;
  }
}

KeySource g_key_source = read_standard_key;
IdleWork g_idle_work = nullptr;

// Standard input has something to read now (bytes, or its end): a read would not wait.
bool standard_input_ready() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return ::poll(&input, 1, 0) != 0;
}

// The interrupt key of the terminal, pressed since the last look, is the cancel key of a wait
// for keys: true with the event filled.
bool take_cancel_request(PlatformEvent* event, int classes) {
  if (!(classes & kEventKeyboard) || !poll_cancel()) return false;
  event->device = kEventKeyboard;
  event->key = kCancelKey;
  g_event_from_key_source = 1;
  return true;
}

}  // namespace

int load_message_array(int group, int id, const char** buffer, size_t element_size, int count) {
  if (!buffer || count <= 0) return 0;
  TR_ASSERT(element_size == sizeof(const char*));
  if (element_size != sizeof(const char*)) return 0;
  int complete = 1;
  for (int i = 0; i < count; ++i) {
    buffer[i] = lookup_message_element(group, id, i + 1);
    if (!buffer[i]) complete = 0;
  }
  return complete;
}

void print_formatted(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  format_text_v(text, sizeof text, format, args);
  va_end(args);
  print_message("%s", text);
}

void echo_input_char(int c) {
  if (!g_display_driver) return;
  if (c == '\n') g_display_driver->endPromptLine();
  else g_display_driver->commandLineChar(c);
}

void echo_input_text(const char* text) {
  if (g_display_driver && text && *text) g_display_driver->commandLineText(text);
}

void show_terminal_input_char(int c) {
  if (g_display_driver) g_display_driver->showTerminalChar(c);
}

void echo_input_line(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) echo_input_char(static_cast<unsigned char>(*p));
  echo_input_char('\n');
}

int poll_interrupt() {
  int cancelled = poll_cancel();
  if (cancelled) g_pending_menu_text = nullptr;
  return cancelled;
}

void set_cursor_shape(int shape) {
  if (shape >= 1 && shape <= 3) g_cursor_shape = shape;
}

KeySource set_key_source(KeySource source) {
  KeySource previous = g_key_source;
  g_key_source_ended = 0;
  g_key_source = source ? source : read_standard_key;
  return previous;
}

void wait_platform_event(PlatformEvent* event, int classes) {
  if (!event) return;
  *event = PlatformEvent{};
  g_event_from_key_source = 0;
  for (;;) {
    if (take_cancel_request(event, classes)) return;
    QueuedEvent queued{};
    while (take_queued_event(&queued)) {
      if (queued.resize) {
        handle_screen_resize();
        continue;
      }
      if (!(queued.device & classes)) continue;
      event->device = queued.device;
      event->x = queued.x;
      event->y = queued.y;
      event->sub_kind = queued.sub_kind;
      event->buttons = queued.button;
      event->key = queued.key;
      event->modifiers = queued.modifiers;
      return;
    }
    // The prompt and the echo are written out before a wait for the next event; keys already
    // read into standard input's buffer come without one (a window's pump does not wait while
    // they are there), or a script read beside a window would write its echo a character at a
    // time. Once standard input is no longer read (a script on it stopped) the text goes out.
    EventPump pump = event_pump();
    const bool keys_buffered = g_key_source == read_standard_key && !g_key_source_ended &&
                               (classes & kEventKeyboard) && stdin->_IO_read_ptr < stdin->_IO_read_end;
    if (!keys_buffered) flush_message_output();
    if (pump && pump() > 0) continue;
    // The pump's wait may have been cut short by the interrupt key.
    if (take_cancel_request(event, classes)) return;
    if (!(classes & kEventKeyboard) || g_key_source_ended) return;
    // Nothing to read yet: the idle work goes first, then the queue and the pump are asked again.
    if (!pump && g_idle_work && g_key_source == read_standard_key && !keys_buffered && !standard_input_ready() &&
        run_idle_work())
      continue;
    int key = g_key_source();
    if (key < 0) {
      g_key_source_ended = 1;
      return;
    }
    event->device = kEventKeyboard;
    event->key = key;
    g_event_from_key_source = 1;
    return;
  }
}

IdleWork set_idle_work(IdleWork work) {
  IdleWork previous = g_idle_work;
  g_idle_work = work;
  return previous;
}

int run_idle_work() { return g_idle_work && g_idle_work() ? 1 : 0; }

int buffered_standard_key() {
  if (g_key_source != read_standard_key || g_key_source_ended || stdin->_IO_read_ptr >= stdin->_IO_read_end) return -1;
  return static_cast<unsigned char>(*stdin->_IO_read_ptr);
}

int take_buffered_standard_key() {
  if (buffered_standard_key() < 0) return -1;
  g_event_from_key_source = 1;
  // The byte is in the stream's buffer already; the program's one thread needs no lock.
  return getc_unlocked(stdin);
}

size_t take_buffered_standard_run(char* out, size_t room) {
  if (!out || room == 0 || buffered_standard_key() < 0) return 0;
  const char* at = stdin->_IO_read_ptr;
  const size_t buffered = static_cast<size_t>(stdin->_IO_read_end - at);
  size_t n = 0;
  for (const size_t limit = room < buffered ? room : buffered; n < limit; ++n) {
    const char c = at[n];
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) break;
    out[n] = c;
  }
  if (n == 0) return 0;
  g_event_from_key_source = 1;
  // The bytes are in the stream's buffer: taken as that many unlocked reads would take them
  // (the program's one thread needs no lock).
  stdin->_IO_read_ptr += n;
  return n;
}

int last_event_from_key_source() { return g_event_from_key_source; }

int key_source_ended() { return g_key_source_ended; }

void end_key_source() { g_key_source_ended = 1; }

int key_source_is_standard_input() { return g_key_source == read_standard_key ? 1 : 0; }

void note_text_shown() { g_text_shown = 1; }
int text_screen_visible() { return g_text_shown; }
void pause_if_text_shown() { g_text_shown = 0; }

void reset_event_services_state() {
  g_pending_menu_text = nullptr;
  g_cursor_shape = 2;
  g_text_shown = 0;
  g_key_source_ended = 0;
  g_event_from_key_source = 0;
  g_key_source = read_standard_key;
  g_idle_work = nullptr;
}
TR_REGISTER_STATE_RESET(reset_event_services_state, kResetRankProgram)

}  // namespace tracery
