/*
 * Keeps a scroll-back of text lines in memory and carries output from the core to the platform's
 * text output or to the display driver. Text arrives byte by byte, is gathered into whole UTF-8
 * characters, stored in the scroll-back and then sent one way or the other depending on
 * g_text_screen_shown. Prompts, the two status slots and the status field each remember what they
 * showed last, so that a shorter text can blank out a longer one or a text can be shown again. The
 * coordinate readout goes into the status field and may be held back until the driver asks for it;
 * whatever touches that field settles the held readout first.
 */
#include "core/text_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/command_loop.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/viewport_layout.h"
#include "foundation/base_services.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

TextScreen g_text_screen;
int16_t g_allow_8bit_chars = 1;
// While this is 0, show_prompt_line returns at once: the text is neither shown nor stored in its
// slot.
int16_t g_prompt_echo = 1;
int16_t g_command_line_output = 1;
int16_t g_prompt_echo_suppressed = 0;
int16_t g_menu_echo = 0;
// Set when the status text could not be drawn; flush_pending_output clears it and tries again.
int g_status_refresh_pending = 0;
int16_t g_screen_menu_shown = 0;
int16_t g_screen_menu_rows = 0;
int g_graphics_width = 0;
int g_graphics_height = 0;
int16_t g_status_pick_switch = 0;
double g_readout_base[2] = {0.0, 0.0};

namespace {

constexpr int kDisplayGroup = 128;
constexpr int kTextScreenTooLargeId = 3;
constexpr int kSlotTextLimit = 255;
constexpr size_t kStatusTextSize = 300;

// Slot 0 holds the ordinary prompt and slot 1 a second one that takes precedence when the prompt
// is repeated. A new text in slot 0 empties slot 1.
std::string g_slot_text[2];
int g_slot_shown_length[2] = {0, 0};       // prompt line lengths last shown, per slot
int g_status_slot_length[2] = {0, 0};      // status slot lengths last shown
StatusTextHook g_status_hook = nullptr;
int g_status_column = 0;
int g_status_width = 0;
// The text last written to the status field, kept so that restore_status_field can hand it to the
// driver again.
std::string g_status_saved;
// The value of g_status_pick_switch between hold_pending_value and release_pending_value; it means
// something only while g_value_held is set.
int16_t g_held_value = 0;
int g_readout_shown = 0;
// The point of the latest readout, whether written or still held. It serves both to skip an
// unchanged point and as the only record of a held one, so a held readout must be settled or
// replaced before this is overwritten.
double g_readout_last[2] = {0.0, 0.0};
// Length of the first part of the last readout without its padding; the next first part is filled
// with blanks up to it.
int g_readout_width = 0;
// The last point's readout held back for the driver's next draw (at g_readout_last), and the
// driver it is for.
int g_readout_held = 0;
DisplayDriver* g_readout_held_for = nullptr;
// While one is held: non-zero when the readout before it was held too and never written, and
// that readout's x, whose width (not yet counted) the held one is padded to.
int g_readout_pad_held = 0;
double g_readout_pad_x = 0.0;
CoordinateReadoutHook g_readout_hook = nullptr;
int g_value_held = 0;
// The UTF-8 sequence being collected by write_text_char.
char g_pending_sequence[4];
// Bytes collected so far; 0 means that the next byte starts a new character.
int g_pending_length = 0;
int g_pending_expected = 0;

// Number of bytes announced by the lead byte, from 1 to 4, which is also what bounds the writes
// into g_pending_sequence. For example 0xE2 gives 3, and 0x41 gives 1.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte or an invalid lead stands alone
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void scroll_text_screen() {
  TextScreen& t = g_text_screen;
  if (!t.line || t.lines <= 0) return;
  char* reused = t.line[t.lines - 1];
  std::memmove(t.line + 1, t.line, sizeof(char*) * static_cast<size_t>(t.lines - 1));
  t.line[0] = reused;
  std::memset(reused, 0, static_cast<size_t>(t.width) + 1);
  t.column = 0;
  t.end = 0;
  // Counts the older lines that can be read back; with 3 lines it stops at 2, the index of the
  // oldest row.
  if (t.used < t.lines - 1) ++t.used;
}

void platform_output(const char* text) { print_message("%s", text); }

void slot19_char(int byte) {
  if (!g_display_driver) return;
  if (byte >= 0x80 && !g_allow_8bit_chars) byte = '?';
  g_display_driver->textScreenChar(byte);
}

// Appends blanks to cover what is left of a longer earlier text, but records the length without
// them. After "12345", "ab" gives "ab" and three blanks and stores 2, so a following "a" gets only
// one blank.
std::string padded(const char* text, int* last_length) {
  std::string s = text ? text : "";
  int length = static_cast<int>(s.size());
  if (length < *last_length) s.append(static_cast<size_t>(*last_length - length), ' ');
  *last_length = length;
  return s;
}

}  // namespace

// ---- The text screen ----------------------------------------------------------------------

void create_text_screen(int lines, int width) {
  free_text_screen();
  int seven_bit = width < 0 ? 1 : 0;
  if (width < 0) width = -width;
  if (lines >= kTextScreenLimit || width >= kTextScreenLimit) {
    const char* text = lookup_message(kDisplayGroup, kTextScreenTooLargeId);
    fatal_error("%s", text && *text ? text : "The text screen is too large.");
  }
  if (lines < 1 || width < 1) return;
  size_t pointers = sizeof(char*) * static_cast<size_t>(lines);
  // One block holds the pointer table followed by the rows, each with one extra byte for the
  // terminating zero. With 8-byte pointers, 25 lines of 80 take 200 + 25 * 81 = 2225 bytes, and
  // row i starts at 200 + 81 * i. Rows are therefore never freed singly.
  size_t bytes = pointers + static_cast<size_t>(lines) * (static_cast<size_t>(width) + 1);
  char* block = static_cast<char*>(alloc_zeroed(bytes, 1));
  TextScreen& t = g_text_screen;
  t.block = block;
  t.line = reinterpret_cast<char**>(block);
  for (int i = 0; i < lines; ++i) t.line[i] = block + pointers + static_cast<size_t>(i) * (static_cast<size_t>(width) + 1);
  t.lines = lines;
  t.width = width;
  t.seven_bit = seven_bit;
  t.column = t.end = t.used = 0;
}

void free_text_screen() {
  mem_free(g_text_screen.block);
  g_text_screen = TextScreen{};
}

// Stores one complete character, or acts on a control character, in the newest line. Columns and
// width count bytes, not characters, so a two-byte character uses up two columns.
void append_text_screen_char(const char* sequence, int length) {
  TextScreen& t = g_text_screen;
  if (!t.line || !sequence || length <= 0) return;
  unsigned char c = static_cast<unsigned char>(sequence[0]);
  char* line = t.line[0];
  switch (c) {
    case 8:
      if (t.column > 0) {
        // Steps back over continuation bytes to the lead byte, so that a whole character goes.
        // With the bytes 61 C3 A9 and column 3, the position moves from 2 to 1 and only 61
        // remains. Everything after that position is cleared too.
        int at = t.column - 1;
        while (at > 0 && is_continuation(static_cast<unsigned char>(line[at]))) --at;
        std::memset(line + at, 0, static_cast<size_t>(t.end - at));
        t.column = t.end = at;
      }
      return;
    case 9: {
      // The next multiple of 8 beyond the column: 5 goes to 8, and 8 goes to 16. At width 80,
      // column 75 goes to 80 and the tab does not wrap.
      int next = (t.column / 8 + 1) * 8;
      if (next > t.width) next = t.width;
      while (t.column < next) line[t.column++] = ' ';
      t.end = std::max(t.end, t.column);
      return;
    }
    case 10: scroll_text_screen(); return;
    // The text stays; the characters that follow overwrite it from the left.
    case 13: t.column = 0; return;
    default: break;
  }
  if (c < 0x20) return;
  if (t.seven_bit && c >= 0x80) {
    sequence = "?";
    length = 1;
  }
  // A sequence longer than a whole row would not fit even after scrolling, and the copy below
  // would run past the row.
  if (length > t.width) return;
  if (t.column + length > t.width) {
    scroll_text_screen();
    line = t.line[0];
  }
  std::memcpy(line + t.column, sequence, static_cast<size_t>(length));
  t.column += length;
  t.end = std::max(t.end, t.column);
}

const char* text_screen_line(int n) {
  if (!g_text_screen.line || n < 0 || n > g_text_screen.used) return nullptr;
  return g_text_screen.line[n];
}

// Writes the stored lines from oldest to newest and puts no line end after the newest, so output
// can continue on it.
void replay_text_screen() {
  const TextScreen& t = g_text_screen;
  if (!t.line) return;
  for (int i = t.used; i >= 0; --i) {
    const char* line = t.line[i];
    platform_output(line);
    if (i == 0) break;
    size_t length = std::strlen(line);
    // Only a row filled to the width with printable ASCII counts as wrapped, since only there do
    // bytes surely equal screen columns. Such a row is followed by a carriage return alone, the
    // others by a full line end.
    bool wraps = static_cast<int>(length) == t.width;
    for (size_t k = 0; k < length && wraps; ++k)
      if (static_cast<unsigned char>(line[k]) < 0x20 || static_cast<unsigned char>(line[k]) >= 0x7F) wraps = false;
    platform_output(wraps ? "\r" : "\r\n");
  }
}

// Sends the newest n lines to the driver, oldest first, limited to the lines in use. With 3 lines
// in use and n of 10, all 3 are sent.
void replay_text_lines(int n) {
  const TextScreen& t = g_text_screen;
  if (!t.line || n <= 0) return;
  int first = std::min(n - 1, t.used);
  for (int i = first; i >= 0; --i) {
    for (const char* p = t.line[i]; *p; ++p) slot19_char(static_cast<unsigned char>(*p));
    if (i > 0) slot19_char('\n');
  }
}

// ---- Output ---------------------------------------------------------------------------------

int messages_shown() {
  if (!g_command_line_output) return 0;
  if (g_application_input_state == 1 && !g_application_answers_shown) return 0;
  if ((g_menu_echo & 0x4) && (g_input_source_bits & 0x4) && (g_input_source_bits & 0x8)) return 0;
  return 1;
}

void show_prompt_text(const char* text) {
  if (g_command_window_present) show_prompt_line(text, 0);
  else print_message("%s", text ? text : "");
}

// Null only forgets the second prompt and draws nothing; the next repeat then shows slot 0.
void show_second_prompt_line(const char* text) {
  if (!text) {
    g_slot_text[1].clear();
    return;
  }
  show_prompt_line(text, 1);
}

// A null text repeats the stored prompt, slot 1 if it has one and otherwise slot 0, and leaves
// both slots unchanged. A given text is stored even when messages_shown suppresses the output, so
// it can still be repeated later. The result is the length shown, 0 when nothing was.
int show_prompt_line(const char* text, int slot) {
  if (slot < 0 || slot > 1) slot = 0;
  if (!g_prompt_echo) return 0;
  bool explicit_text = text != nullptr;
  const char* shown = text ? text : (!g_slot_text[1].empty() ? g_slot_text[1].c_str() : g_slot_text[0].c_str());
  const size_t shown_size = std::strlen(shown);
  int length = 0;
  if (messages_shown()) {
    bool nested = g_command_nesting >= 2;
    // The line as print_message would bound it, without a pass through the formatter; a prompt
    // that fits goes out as it stands.
    const size_t marker = nested ? std::strlen(kNestedPromptMarker) : 0;
    if (!nested && shown_size < kPrintMessageBytes) {
      print_text(shown);
    } else {
      char line[kPrintMessageBytes];
      const size_t head = std::min(marker, kPrintMessageBytes - 1);
      std::memcpy(line, kNestedPromptMarker, head);
      const size_t rest = std::min(shown_size, kPrintMessageBytes - 1 - head);
      std::memcpy(line + head, shown, rest);
      line[head + rest] = '\0';
      print_text(line);
    }
    if (g_display_driver && !(g_driver_kind & 1) && !g_prompt_echo_suppressed) {
      g_display_driver->beginPromptLine();
      if (nested)
        for (const char* m = kNestedPromptMarker; *m; ++m) put_char(*m), ++length;
      for (const char* p = shown; *p; ++p)
        if (static_cast<unsigned char>(*p) >= ' ') put_char(static_cast<unsigned char>(*p)), ++length;
      // Blanks cover the rest of a longer earlier prompt: after 20 characters, a prompt of 8 is
      // followed by 12 blanks. The stored length leaves them out.
      for (int i = length; i < g_slot_shown_length[slot]; ++i) put_char(' ');
      g_display_driver->endPromptLine();
      g_slot_shown_length[slot] = length;
    } else {
      length = static_cast<int>(shown_size) + (nested ? 2 : 0);
    }
  }
  if (explicit_text) {
    // The text may be a slot's own: it is copied before the other slot is emptied.
    if (shown != g_slot_text[slot].c_str()) g_slot_text[slot].assign(shown, shown_size);
    if (slot == 0) g_slot_text[1].clear();
  }
  return length;
}

const char* prompt_slot_text(int slot) { return slot == 1 ? g_slot_text[1].c_str() : g_slot_text[0].c_str(); }

void put_char(int byte) {
  if (g_text_screen_shown) flush_pending_output();
  byte &= 0xFF;
  if (byte >= 0x80 && !g_allow_8bit_chars) byte = '?';
  if (g_display_driver) g_display_driver->commandLineChar(byte);
}

// Emits nothing until a character is complete. The bytes E2 82 AC set an expected length of 3; the
// first two calls return early and the third stores and shows all three together, so a row of the
// scroll-back never receives half a sequence.
void write_text_char(int byte) {
  unsigned char c = static_cast<unsigned char>(byte);
  if (g_pending_length > 0 && !is_continuation(c)) g_pending_length = 0;  // a broken sequence is dropped
  if (g_pending_length == 0) {
    g_pending_expected = sequence_length(c);
    if (is_continuation(c)) g_pending_expected = 1;
  }
  g_pending_sequence[g_pending_length++] = static_cast<char>(c);
  if (g_pending_length < g_pending_expected) return;
  int length = g_pending_length;
  g_pending_length = 0;
  append_text_screen_char(g_pending_sequence, length);
  if (g_text_screen_shown) {
    char text[5] = {};
    std::memcpy(text, g_pending_sequence, static_cast<size_t>(length));
    platform_output(text);
  } else {
    for (int i = 0; i < length; ++i) slot19_char(static_cast<unsigned char>(g_pending_sequence[i]));
  }
}

void show_text_screen() { g_text_screen_shown = 1; }

void show_clear_text_screen() {
  // Creating the screen anew at the same size empties it; the sign of the width carries the 7-bit
  // setting over.
  if (g_text_screen.line) create_text_screen(g_text_screen.lines, g_text_screen.seven_bit ? -g_text_screen.width : g_text_screen.width);
  g_text_screen_shown = 1;
}

// Leaves the text screen, except with driver kind 0, and then retries a status refresh that had to
// wait. Functions that draw on the display call this first when the text screen is shown.
void flush_pending_output() {
  if (g_text_screen_shown && g_driver_kind != 0) {
    int16_t style = g_line_style;
    g_line_style = 0;
    g_text_screen_shown = 0;
    g_line_style = style;
  }
  if (g_status_refresh_pending) {
    // Cleared before the call, because the update sets it again when the display is still not
    // ready, and because drawing the slot can lead back into this function.
    g_status_refresh_pending = 0;
    update_status_text_line();
  }
}

void show_menu_text(const char* text, int length) {
  if (g_text_screen_shown) flush_pending_output();
  TR_ASSERT(g_command_window_present);
  TR_ASSERT(length >= -18);
  if (!g_command_window_present || length < -18) return;
  std::string copy = text ? text : "";
  if (!g_allow_8bit_chars)
    for (char& c : copy)
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  display_menu_text(length, copy.c_str());
}

void show_status_slot_text(const char* text, int slot) {
  TR_ASSERT(slot == 0 || slot == 1);
  if (slot < 0 || slot > 1) return;
  std::string s = text ? text : "";
  TR_ASSERT(s.size() <= kSlotTextLimit);
  if (s.size() > kSlotTextLimit) {
    // Shortens the text without splitting a character: if the first byte to be dropped is a
    // continuation byte, the cut moves back to its lead. A two-byte character at positions 254 and
    // 255 is dropped whole, leaving 254 bytes.
    size_t cut = kSlotTextLimit;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(s[cut]))) --cut;
    s.resize(cut);
  }
  std::string shown = padded(s.c_str(), &g_status_slot_length[slot]);
  if (g_text_screen_shown) flush_pending_output();
  if (g_display_driver) g_display_driver->showInSlot(slot, shown.c_str());
}

StatusTextHook set_status_text_hook(StatusTextHook hook) {
  StatusTextHook previous = g_status_hook;
  g_status_hook = hook;
  return previous;
}

// Asks the hook for the text and shows it in slot 1. When the display cannot take it the request
// stays pending for the next flush; a null answer leaves the slot as it is.
void update_status_text_line() {
  bool ready = g_display_phase == 3 && g_drag_state < 2 && g_display_driver && !g_screen_menu_shown &&
               !(g_driver_kind == 1 && g_text_screen_shown);
  if (!ready) {
    g_status_refresh_pending = 1;
    return;
  }
  if (!g_status_hook) return;
  char buffer[kStatusTextSize] = {};
  const char* answer = g_status_hook(buffer, sizeof buffer);
  if (answer) show_status_slot_text(answer, 1);
}

// Returns 1 when the buffer is to be shown and 0 when the point has not changed since the last
// readout. The early 1 for the view mode bit comes with an empty text, which blanks the field.
int format_coordinate_readout(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (g_current_viewport && (g_current_viewport->view_mode & 0x2)) return 1;
  // Must come before g_readout_last is compared and overwritten, since a held readout has its
  // point only there.
  settle_last_point_readout();
  double x = g_pointer_point.x, y = g_pointer_point.y;
  if (g_readout_shown && x == g_readout_last[0] && y == g_readout_last[1]) return 0;
  g_readout_shown = 1;
  g_readout_last[0] = x;
  g_readout_last[1] = y;
  char first[64], second[64];
  if (g_coordinate_display == 2 && g_rubber_band_shown) {
    // Distance and angle from the base point, the angle brought from -180..180 into 0..360. From
    // base (1,1) to (4,5) the text is "5.0000<53"; from (0,0) to (0,-2), -90 becomes 270.
    double dx = x - g_readout_base[0], dy = y - g_readout_base[1];
    double angle = std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
    if (angle < 0) angle += 360.0;
    format_text(first, sizeof first, "%.4f", std::sqrt(dx * dx + dy * dy));
    format_text(second, sizeof second, "<%.0f", angle);
  } else {
    format_text(first, sizeof first, "%.4f,", x);
    format_text(second, sizeof second, " %.4f", y);
  }
  std::string text = padded(first, &g_readout_width);
  text += second;
  copy_text_bounded(buffer, text.c_str(), size - 1);
  return 1;
}

CoordinateReadoutHook set_coordinate_readout_hook(CoordinateReadoutHook hook) {
  settle_last_point_readout();
  CoordinateReadoutHook previous = g_readout_hook;
  g_readout_hook = hook;
  // Forgets the last point, so that the built-in readout is not skipped as unchanged after a hook
  // has used the field.
  g_readout_shown = 0;
  return previous;
}

void refresh_coordinate_readout() {
  if (!g_display_driver || g_display_phase != 3) return;
  char text[128];
  if (!(g_readout_hook ? g_readout_hook(text, sizeof text) : format_coordinate_readout(text, sizeof text))) return;
  if (g_status_column != 0 || g_status_width != kReadoutFieldWidth) select_status_field(0, kReadoutFieldWidth);
  show_status_field(0, text);
}

namespace {

// One part of the readout: straight through the fixed-point writer (the formatter's own for
// "%.4f"), with the formatter only for what that writer leaves to it; its length.
int readout_part(char* out, size_t size, double value) {
  int n = format_fixed_exact(out, size, value, 4);
  if (n < 0) n = format_text(out, size, "%.4f", value);
  return std::clamp(n, 0, static_cast<int>(size) - 1);
}

// Writes the readout of the point (x, y) into the status field.
void write_point_readout(double x, double y) {
  // The x part padded to the width it had last time (so that a shorter one leaves no rest of
  // the longer), then the y part: written into one buffer.
  char text[160];
  int first = readout_part(text, 63, x);
  text[first++] = ',';
  text[first] = '\0';
  int length = first;
  // After "123.4567," the width is 9, so "5.0000," with 7 characters gets two blanks, and 7 is
  // stored for the next time. The limit of 96 leaves at least 63 bytes of the buffer for the y
  // part.
  for (; length < g_readout_width && length < 96; ++length) text[length] = ' ';
  g_readout_width = first;
  text[length] = ' ';
  readout_part(text + length + 1, sizeof text - static_cast<size_t>(length) - 1, y);
  if (g_status_column != 0 || g_status_width != kReadoutFieldWidth) select_status_field(0, kReadoutFieldWidth);
  show_status_field(0, text);
}

}  // namespace

namespace {

// The width the x part of a readout gives the next one: its length with the comma.
int readout_x_width(double x) {
  char text[64];
  return readout_part(text, 63, x) + 1;
}

}  // namespace

// Writes the held readout, if there is one, to the given driver. With null or another driver
// nothing is written and only the width is carried forward.
void settle_readout_for(const DisplayDriver* driver) {
  if (!g_readout_held) return;
  // Cleared before writing, because the field functions used for the write settle first themselves
  // and would otherwise come back here without end.
  g_readout_held = 0;
  if (g_readout_pad_held) g_readout_width = readout_x_width(g_readout_pad_x);
  g_readout_pad_held = 0;
  // A readout held for another driver (one that has gone) is not shown by any; the next is
  // padded to it all the same.
  if (!driver || driver != g_readout_held_for) {
    g_readout_width = readout_x_width(g_readout_last[0]);
    return;
  }
  // The driver asks while it closes, when it is no longer the display's: it is written to it
  // as the display's for this write.
  DisplayDriver* const display = g_display_driver;
  // The field functions write through g_display_driver, so it is switched for this one write and
  // put back afterwards.
  g_display_driver = g_readout_held_for;
  write_point_readout(g_readout_last[0], g_readout_last[1]);
  g_display_driver = display;
}

void settle_last_point_readout() { settle_readout_for(g_display_driver); }

// Shows g_last_point in user coordinates, and only while g_coordinate_display is 0. The point is
// either written at once or merely recorded for settle_readout_for.
void show_last_point_readout() {
  if (!g_display_driver || g_display_phase != 3 || g_coordinate_display) return;
  Point3 user;
  normal_to_user_point(g_last_point, user);
  if (g_readout_shown && user.x == g_readout_last[0] && user.y == g_readout_last[1]) return;
  // Held back only where the display asks for it before a draw.
  if (!g_display_driver->defersStatusField() || display_services().settle_status_field != settle_readout_for) {
    settle_last_point_readout();
    g_readout_shown = 1;
    g_readout_last[0] = user.x;
    g_readout_last[1] = user.y;
    write_point_readout(user.x, user.y);
    return;
  }
  // A driver that reads its status line only to draw it gets the readout before that draw: a
  // readout written at the start of every answer costs no formatting while nothing is drawn.
  // One held back and never shown still gives the width its x part would have had, which the
  // next one is padded to: its x is kept, and counted when the next is written.
  if (g_readout_held && g_display_driver == g_readout_held_for) {
    // The held readout is replaced unwritten. If x was 123.4567 and is now 5, the kept x later
    // yields a width of 9 and "5.0000," is padded to that. Only the latest replaced x matters, as
    // each readout is padded to the one just before it.
    g_readout_pad_held = 1;
    g_readout_pad_x = g_readout_last[0];
  } else {
    settle_last_point_readout();
  }
  g_readout_shown = 1;
  g_readout_last[0] = user.x;
  g_readout_last[1] = user.y;
  g_readout_held = 1;
  g_readout_held_for = g_display_driver;
}

void show_status_field(int column, const char* text) {
  if (!g_display_driver) return;
  // A readout held from earlier has to go out before this text, or it would later overwrite it.
  settle_last_point_readout();
  if (column != g_status_column) select_status_field(column, g_status_width);
  g_status_saved = text ? text : "";
  g_display_driver->writeStatusField(g_status_saved.c_str());
}

void restore_status_field() {
  settle_last_point_readout();
  if (g_display_driver) g_display_driver->restoreStatusField(g_status_saved.c_str());
}

void select_status_field(int column, int width) {
  settle_last_point_readout();
  g_status_column = column;
  g_status_width = width;
  if (g_display_driver) g_display_driver->selectStatusField(column, width);
}

// Returns a menu row from 0 up, -1 for the graphics area, -2 for the text screen or the area past
// the graphics height, and -3 for that area while g_status_pick_switch is set. Only in the
// graphics area are x and y changed, by clamping them to its limits.
int classify_pointer_position(int* x, int* y, int flag) {
  if (!x || !y) return -1;
  if (g_driver_kind == 1 && g_text_screen_shown) return -2;
  int width = g_graphics_width, height = g_graphics_height;
  if (g_screen_menu_shown && g_screen_menu_rows > 0 && width > 0) {
    int edge = width;
    if (flag) edge += (g_graphics_width - width) / 2;
    if (*x > edge) {
      int rows = g_screen_menu_rows;
      int top = 0, bottom = height - 1;
      int row_height = std::max((bottom - top + 1) / rows, 1);
      // Rows count up from the largest y. With height 480 and 20 rows a row is 24 high: y 479
      // gives 0 and y 0 gives 479 / 24 = 19. With height 100 and 30 rows, y 0 gives 33, which the
      // clamp brings to 29.
      return std::clamp((bottom - *y) / row_height, 0, rows - 1);
    }
  }
  if (height > 0 && *y >= height) {
    if (g_status_pick_switch) return -3;
    return -2;
  }
  if (width > 0) *x = std::clamp(*x, 0, width - 1);
  if (height > 0) *y = std::clamp(*y, 0, height - 1);
  return -1;
}

// Switches status picks off until release_pending_value. The pair does not nest: a second hold
// would save the 0 set here and lose the real value.
void hold_pending_value() {
  TR_ASSERT(!g_value_held);
  if (g_value_held) return;
  g_held_value = g_status_pick_switch;
  g_status_pick_switch = 0;
  g_value_held = 1;
}

void release_pending_value() {
  TR_ASSERT(g_value_held);
  if (!g_value_held) return;
  g_status_pick_switch = g_held_value;
  g_value_held = 0;
}

namespace {

void release_text_screen_and_slots() {
  free_text_screen();
  // Swapping with a temporary gives the strings' storage back, whereas clear() may keep it.
  for (std::string& s : g_slot_text) std::string().swap(s);
  g_slot_shown_length[0] = g_slot_shown_length[1] = 0;
}

}  // namespace

// Connects this code to the display and the message output. The settle function registered here is
// the one show_last_point_readout looks for before it holds a readout back, so without this call
// each readout is written at once.
void install_text_screen_services() {
  DisplayServices services;
  services.flush_pending_output = flush_pending_output;
  services.character_writer = write_text_char;
  services.release_text_screen = release_text_screen_and_slots;
  services.display_phase = [] { return static_cast<int>(g_display_phase); };
  services.show_prompt_again = [] { show_prompt_line(nullptr, 0); };
  services.settle_status_field = settle_readout_for;
  services.remap_view = remap_view_after_resize;
  set_display_services(services);
  set_prompt_writer(show_prompt_text);
}

// Returns the state to its starting values without drawing; a held readout is dropped, not
// written. Setting g_pending_length to 0 is enough to discard a half-collected character.
void reset_text_screen_state() {
  free_text_screen();
  g_allow_8bit_chars = 1;
  g_prompt_echo = 1;
  g_command_line_output = 1;
  g_prompt_echo_suppressed = 0;
  g_menu_echo = 0;
  g_status_refresh_pending = 0;
  g_screen_menu_shown = 0;
  g_screen_menu_rows = 0;
  g_graphics_width = 0;
  g_graphics_height = 0;
  g_status_pick_switch = 0;
  for (std::string& s : g_slot_text) s.clear();
  g_slot_shown_length[0] = g_slot_shown_length[1] = 0;
  g_status_slot_length[0] = g_status_slot_length[1] = 0;
  g_status_hook = nullptr;
  g_status_column = g_status_width = 0;
  g_status_saved.clear();
  g_held_value = 0;
  g_value_held = 0;
  g_readout_shown = 0;
  g_readout_last[0] = g_readout_last[1] = 0.0;
  g_readout_width = 0;
  g_readout_held = 0;
  g_readout_held_for = nullptr;
  g_readout_pad_held = 0;
  g_readout_pad_x = 0.0;
  g_readout_hook = nullptr;
  g_readout_base[0] = g_readout_base[1] = 0.0;
  g_pending_length = 0;
  g_pending_expected = 0;
}
TR_REGISTER_STATE_RESET(reset_text_screen_state, kResetRankProgram)

}  // namespace tracery
