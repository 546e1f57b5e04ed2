#include "core/line_reader.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/system_variables.h"
#include "core/command_loop.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/menu_file.h"
#include "core/script_input.h"
#include "core/text_screen.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/viewport_chains.h"
#include "foundation/base_services.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/display_events.h"
#include "platform/state_reset.h"

namespace tracery {

char g_input_line[kInputLineSize];
int g_echo_count = 0;
Point3 g_picked_point = {0.0, 0.0, 0.0};
char* g_macro_text = nullptr;
size_t g_macro_cursor = 0;
int16_t g_macro_echo_off = 0;
int g_macro_pause_state = 0;
int g_script_lookahead = -1;
int16_t g_application_input_state = 0;
int16_t g_application_answers_shown = 0;
uint16_t g_input_source_bits = 0;
// The answer being read took characters from a menu macro that does not hand it to the user.
int g_answer_from_macro = 0;
int16_t g_input_inactive = 0;
int16_t g_view_switch_lock = 0;
int g_motion_answers = 0;
int16_t g_view_command_state = 0;
int16_t g_orthogonal_mode = 0;
int16_t g_coordinate_display = 0;
int16_t g_group_selection = 0;
int16_t g_rubber_band_shown = 0;

namespace {

constexpr int kInputGroup = 179;
constexpr int kPerspectivePickId = 10;
constexpr int kDeleteLineId = 11;
constexpr int kCancelId = 12;
constexpr int kCoordinatesId = 13;
constexpr int kSnapId = 14;
constexpr int kOrthogonalId = 15;
constexpr int kGridId = 16;
constexpr int kDigitizerId = 17;
constexpr int kIsoPlaneId = 18;
constexpr int kIsoRightId = 19;
constexpr int kIsoTopId = 20;
constexpr int kIsoLeftId = 21;
constexpr int kOnId = 23;
constexpr int kOffId = 24;
constexpr int kInvalidInputId = 25;
constexpr int kTraceBeforeId = 26;
constexpr int kTraceAfterId = 27;
constexpr int kGroupsId = 30;
constexpr int kNotCalibratedId = 31;
constexpr int kLineCutId = 32;
constexpr int kMaxBeeps = 3;
// The cursor keys as the keyboard gives them to the line editor, and the first code of a key
// that is no character.
constexpr int kCursorKeyUpCode = -4;
constexpr int kCursorKeyDownCode = -5;
constexpr int kCursorKeyLeftCode = -6;
constexpr int kCursorKeyRightCode = -7;
constexpr int kFirstKeyCode = 0x100;

// The window's keys are kFromKeyboard; keys typed at the terminal on standard input are
// kFromTerminal, and the lines of standard input read as a script kFromScript.
enum Source { kFromKeyboard, kFromTerminal, kFromScript, kFromMacro, kFromPointer };

bool typed_by_user(int source) { return source == kFromKeyboard || source == kFromTerminal; }

struct SuspendedMacro {
  int16_t marker;
  int8_t level;
  int8_t flag;
  char* text;
  size_t cursor;
};
std::vector<SuspendedMacro> g_suspended;  // the newest last
std::string g_pending_copy;
std::deque<std::pair<std::string, int>> g_application_queue;
uint32_t g_next_flags = 0;
int g_forced_cancel = 0;
int g_last_from_pointer = 0;
int g_last_from_motion = 0;
int g_macro_only_cancels = 0;  // the running macro has given nothing but cancel characters
// References expanded for the current answer: a menu item that refers to itself would expand
// for ever, so past the limit the macro is abandoned.
int g_expansions = 0;
constexpr int kMaxExpansionsPerAnswer = 64;
TextExpressionHook g_expression_hook = nullptr;
InputKeyCallback g_key_callbacks[3] = {nullptr, nullptr, nullptr};  // keys 11, 12, 14
GridToggleHook g_grid_hook = nullptr;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The longest prefix of text no longer than limit bytes that ends on a character boundary.
size_t boundary_prefix(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

char* heap_copy(const char* text, size_t length) {
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void free_running_macro() {
  mem_free(g_macro_text);
  g_macro_text = nullptr;
  g_macro_cursor = 0;
  g_macro_only_cancels = 0;
}

void run_macro(char* text) {
  free_running_macro();
  g_macro_text = text;
  g_macro_cursor = 0;
  g_macro_only_cancels = 1;
}

bool macro_finished() { return g_macro_text && g_macro_text[g_macro_cursor] == '\0'; }

void print_message_line(int id, const char* extra = nullptr) {
  const char* text = lookup_message(kInputGroup, id);
  if (extra) print_message("%s %s\n", text, extra);
  else print_message("%s\n", text);
}

// A toggle's message with on or off appended; the status line follows the change.
void report_toggle(int id, int on, uint32_t* result_bits) {
  print_message_line(id, lookup_message(kInputGroup, on ? kOnId : kOffId));
  if (result_bits) *result_bits &= ~kResultOverride;
  update_status_text_line();
}

// Resumes the newest suspended macro whose level is not below the current nesting level; one
// with nothing left is freed and the next one tried.
void resume_suspended_macro() {
  while (!g_macro_text && !g_suspended.empty()) {
    SuspendedMacro node = g_suspended.back();
    if (node.level < g_command_nesting) return;
    g_suspended.pop_back();
    g_macro_pause_state = 0;
    if (!node.text || node.text[node.cursor] == '\0') {
      mem_free(node.text);
      continue;
    }
    g_macro_text = node.text;
    g_macro_cursor = node.cursor;
    g_macro_only_cancels = 0;
  }
}

void finish_input_line() {
  if (g_application_input_state == 2 && g_command_nesting < 3) g_application_input_state = 1;
  if (macro_finished()) free_running_macro();
  if (!g_macro_text) resume_suspended_macro();
}

void compute_source_bits() {
  uint16_t bits = 0;
  if (g_application_input_state == 1) bits |= 1;
  if (g_application_input_state) bits |= 2;
  if (macro_text_waiting()) bits |= 4;
  if (g_macro_text) bits |= 8;
  if (g_macro_text && g_macro_text[0] == '\n' && g_macro_text[1] == '\0') bits |= 16;
  g_input_source_bits = bits;
}

// The state of one answer being edited.
struct LineState {
  size_t length = 0;
  size_t at = 0;          // the editing position: new characters go in here
  int characters = 0;
  int beeps = 0;
  int depth = 0;          // open parentheses
  bool quoted = false;
  bool escaped = false;
  bool refusing = false;  // the lead byte of this sequence was refused: its other bytes are too
  bool cut_reported = false;
  bool typed = false;     // some of it was typed at the keyboard
  int sequence_left = 0;  // bytes still to come of a character going in inside the line
  int echoed = 0;         // characters echoed
  int shown = 0;          // characters typed at the terminal shown in the command area only
};

bool echo_allowed(Source source) {
  if (source == kFromMacro && g_macro_echo_off) return false;
  if (g_application_input_state == 1) return false;
  return true;
}

void echo_byte(LineState& st, Source source, int c) {
  if (!echo_allowed(source)) return;
  // The terminal has shown what was typed there: the window's command area shows it too, the
  // terminal is not written again.
  if (source == kFromTerminal && g_terminal_echoes) {
    show_terminal_input_char(c);
    if (c != '\n' && !is_continuation(static_cast<unsigned char>(c))) ++st.shown;
    return;
  }
  echo_input_char(c);
  // The echo is erased a character at a time: a UTF-8 sequence counts once.
  if (!is_continuation(static_cast<unsigned char>(c))) ++st.echoed;
  ++g_echo_count;
}

void erase_echo(LineState& st, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (st.echoed > 0) {
      echo_input_char(8);
      echo_input_char(' ');
      echo_input_char(8);
      --st.echoed;
    } else if (st.shown > 0) {
      show_terminal_input_char(8);
      --st.shown;
    }
  }
}

void empty_line(LineState& st) {
  erase_echo(st, st.echoed + st.shown);
  st = LineState{};
  g_input_line[0] = '\0';
  g_echo_count = 0;
}

// Follows the quotes and parentheses over one more byte of the line.
inline void follow_groups(LineState& st, char c) {
  if (c == '"' && !st.escaped) st.quoted = !st.quoted;
  else if (!st.quoted && c == '(') ++st.depth;
  else if (!st.quoted && c == ')' && st.depth > 0) --st.depth;
  st.escaped = st.quoted && c == '\\' && !st.escaped;
}

// The quote and parenthesis state of the whole line, after an edit inside it.
void rescan_line(LineState& st) {
  st.depth = 0;
  st.quoted = st.escaped = false;
  for (size_t i = 0; i < st.length; ++i) {
    follow_groups(st, g_input_line[i]);
  }
}

// 1 when the editing position lies outside parentheses and double quotes.
bool position_outside_groups(const LineState& st) {
  if (st.at == st.length) return st.depth == 0 && !st.quoted;
  LineState before;
  before.length = st.at;
  rescan_line(before);
  return before.depth == 0 && !before.quoted;
}

// Characters of the line from the editing position to its end.
int characters_after(const LineState& st) {
  int n = 0;
  for (size_t i = st.at; i < st.length; ++i) n += !is_continuation(static_cast<unsigned char>(g_input_line[i]));
  return n;
}

// The echo of the line after the editing position, shown again after an edit inside the line
// (the command line only takes characters at its end).
void echo_tail(LineState& st, Source source) {
  for (size_t i = st.at; i < st.length; ++i) echo_byte(st, source, static_cast<unsigned char>(g_input_line[i]));
}

// The answers typed at the keyboard, oldest first, that the up and down keys bring back.
constexpr size_t kRecallLimit = 64;
std::vector<std::string> g_recall;
size_t g_recall_at = 0;  // the entry shown; g_recall.size() is the new, empty line

void remember_typed_answer(const LineState& st) {
  if (!st.typed || st.length == 0) return;
  std::string answer(g_input_line, st.length);
  if (g_recall.empty() || g_recall.back() != answer) g_recall.push_back(answer);
  if (g_recall.size() > kRecallLimit) g_recall.erase(g_recall.begin());
  g_recall_at = g_recall.size();
}

void store_byte(LineState& st, Source source, unsigned char c);

// Replaces the line by the earlier (step -1) or later (+1) typed answer, echoed as if typed.
void recall_typed_answer(LineState& st, int step) {
  if (step < 0 && g_recall_at == 0) return;
  if (step > 0 && g_recall_at >= g_recall.size()) return;
  g_recall_at = step < 0 ? g_recall_at - 1 : g_recall_at + 1;
  empty_line(st);
  if (g_recall_at < g_recall.size())
    for (unsigned char c : g_recall[g_recall_at]) store_byte(st, kFromKeyboard, c);
}

// Puts the byte at the end of the line, follows the quotes and parentheses, and echoes it.
void append_byte(LineState& st, Source source, unsigned char c) {
  g_input_line[st.length++] = static_cast<char>(c);
  g_input_line[st.length] = '\0';
  st.at = st.length;
  follow_groups(st, static_cast<char>(c));
  echo_byte(st, source, c);
}

// A run of printable ASCII script bytes at the end of the line, as store_byte would store each:
// the bytes the line has room for go in at once and are echoed as one text. The count stored;
// the caller stores the rest one by one.
size_t store_script_run(LineState& st, const char* run, size_t n) {
  if (st.at != st.length || st.cut_reported || st.length + 2 > kInputLineSize) return 0;
  n = std::min(n, kInputLineSize - 1 - st.length);
  char* to = g_input_line + st.length;
  for (size_t i = 0; i < n; ++i) {
    const char c = run[i];
    to[i] = c;
    follow_groups(st, c);
  }
  to[n] = '\0';
  st.length += n;
  st.at = st.length;
  st.characters += static_cast<int>(n);
  st.refusing = false;
  if (n > 0 && echo_allowed(kFromScript)) {
    echo_input_text(to);
    st.echoed += static_cast<int>(n);
    g_echo_count += static_cast<int>(n);
  }
  return n;
}

// Stores one byte of the answer under the limits: at the keyboard 256 characters (with at most
// three beeps), from a script the buffer less its terminator (with one message).
void store_byte(LineState& st, Source source, unsigned char c) {
  // An ASCII byte at the end of a line that has room for it, as nearly every byte comes: it is
  // stored and echoed as the steps below would, without their checks.
  if (c < 0x80 && st.at == st.length && !st.cut_reported && st.length + 1 < kInputLineSize &&
      (source == kFromScript || st.characters < kTypedLineLimit)) {
    st.refusing = false;
    ++st.characters;
    if (source == kFromKeyboard) st.typed = true;
    append_byte(st, source, c);
    return;
  }
  bool lead = !is_continuation(c);
  if (st.cut_reported) return;  // the rest of a cut line is dropped
  if (!lead && st.refusing) return;
  if (lead) {
    st.refusing = false;
    size_t need = static_cast<size_t>(sequence_length(c));
    if (st.length + need > kInputLineSize - 1) {
      st.refusing = true;
      if (!st.cut_reported) {
        st.cut_reported = true;
        sound_beep();
        const char* format = lookup_message(kInputGroup, kLineCutId);
        if (format_has_one_conversion(format, 'd')) {
          char text[256];
          format_text(text, sizeof text, format, static_cast<int>(kInputLineSize - 1));
          print_message("\n%s\n", text);
        } else {
          print_message("\n%s\n", format);
        }
      }
      return;
    }
    bool lifted = source == kFromScript;
    if (!lifted && st.characters >= kTypedLineLimit) {
      st.refusing = true;
      if (st.beeps < kMaxBeeps) {
        ++st.beeps;
        sound_beep();
      }
      return;
    }
    ++st.characters;
  } else if (st.length + 1 > kInputLineSize - 1) {
    return;
  }
  if (source == kFromKeyboard) st.typed = true;
  if (st.at == st.length) {
    append_byte(st, source, c);
    return;
  }
  // Inside the line: the echo of the rest is taken back, the byte goes in at the position, and
  // once its character is whole the rest is echoed again after it.
  if (lead) {
    erase_echo(st, characters_after(st));
    st.sequence_left = sequence_length(c) - 1;
  } else if (st.sequence_left > 0) {
    --st.sequence_left;
  }
  std::memmove(g_input_line + st.at + 1, g_input_line + st.at, st.length - st.at + 1);
  g_input_line[st.at++] = static_cast<char>(c);
  ++st.length;
  echo_byte(st, source, c);
  if (st.sequence_left == 0) echo_tail(st, source);
  rescan_line(st);
}

// Removes the character before the editing position.
void backspace(LineState& st) {
  if (st.at == 0) return;
  size_t from = st.at - 1;
  while (from > 0 && is_continuation(static_cast<unsigned char>(g_input_line[from]))) --from;
  erase_echo(st, characters_after(st) + 1);
  std::memmove(g_input_line + from, g_input_line + st.at, st.length - st.at + 1);
  st.length -= st.at - from;
  st.at = from;
  --st.characters;
  echo_tail(st, kFromKeyboard);
  rescan_line(st);
}

// Left and right move the editing position by one whole character within the line.
void move_editing_position(LineState& st, int step) {
  if (step < 0) {
    if (st.at == 0) return;
    do --st.at;
    while (st.at > 0 && is_continuation(static_cast<unsigned char>(g_input_line[st.at])));
  } else {
    if (st.at >= st.length) return;
    do ++st.at;
    while (st.at < st.length && is_continuation(static_cast<unsigned char>(g_input_line[st.at])));
  }
}

void suspend_running_macro_at_pause() {
  SuspendedMacro node{1, static_cast<int8_t>(g_command_nesting > 3 ? 3 : g_command_nesting), 0, g_macro_text,
                      g_macro_cursor};
  g_suspended.push_back(node);
  g_macro_text = nullptr;
  g_macro_cursor = 0;
  g_macro_pause_state = 2;
}

// The setting a toggle is about to change goes into the undo journal first.
void record_setting(int16_t* setting) { record_undo(0, setting, sizeof *setting, 0); }

int isometric_plane_message(int plane) {
  return plane == 1 ? kIsoRightId : plane == 2 ? kIsoTopId : kIsoLeftId;
}

// The mode toggles and Ctrl+V; 1 when the character was one of them.
bool handle_toggle(int c, uint32_t* result_bits) {
  ViewportRecord* view = g_current_viewport;
  bool toggle = c == 2 || c == 4 || c == 5 || c == 7 || c == 15 || c == 20 || c == 22;
  if (!toggle) return false;
  if (g_input_inactive) return true;
  switch (c) {
    case 2:
      if (!view) break;
      if (view->snap_spacing[0] + view->snap_spacing[1] > kSnapSpacingThreshold) {
        record_setting(&view->snap_on);
        view->snap_on = view->snap_on ? 0 : 1;
      }
      report_toggle(kSnapId, view->snap_on, result_bits);
      break;
    case 4: {
      if (!g_display_driver) break;
      int mode = g_coordinate_display;
      mode = mode == 0 ? 2 : mode == 1 ? 0 : (g_rubber_band_shown ? 1 : 0);
      record_setting(&g_coordinate_display);
      g_coordinate_display = static_cast<int16_t>(mode);
      report_toggle(kCoordinatesId, mode != 0, result_bits);
      break;
    }
    case 5: {
      if (!view) break;
      record_setting(&view->isometric_plane);
      view->isometric_plane = static_cast<int16_t>((view->isometric_plane + 1) % 3);
      char text[256];
      format_text(text, sizeof text, "%s %s", lookup_message(kInputGroup, kIsoPlaneId),
                  lookup_message(kInputGroup, isometric_plane_message(view->isometric_plane)));
      print_message("%s\n", text);
      if (result_bits) *result_bits &= ~kResultOverride;
      update_status_text_line();
      break;
    }
    case 7:
      if (!view || (g_view_command_state & 1)) break;
      record_setting(&view->grid_on);
      view->grid_on = view->grid_on ? 0 : 1;
      if (g_grid_hook) g_grid_hook();
      report_toggle(kGridId, view->grid_on, result_bits);
      break;
    case 15:
      record_setting(&g_orthogonal_mode);
      g_orthogonal_mode = g_orthogonal_mode ? 0 : 1;
      report_toggle(kOrthogonalId, g_orthogonal_mode, result_bits);
      break;
    case 20: {
      int space_bit = (!g_tiled_mode && g_viewport_list == &g_sheet_viewport) ? 2 : 1;
      bool calibrated = digitizer_calibrated_for(space_bit == 2) != 0;
      if (!g_digitizer_mode && !calibrated) print_message_line(kNotCalibratedId);
      record_undo(0, &g_digitizer_mode, sizeof g_digitizer_mode, 0);
      g_digitizer_mode = !g_digitizer_mode && calibrated ? 1 : 0;
      report_toggle(kDigitizerId, g_digitizer_mode, result_bits);
      break;
    }
    case 22: {
      if (!view || view == &g_sheet_viewport || g_view_switch_lock || g_digitizer_mode) break;
      // The last view of the most-recently-current chain becomes current; in sheet mode the
      // walk stops before the sheet view.
      ViewportRecord* last = nullptr;
      for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
        if (!g_tiled_mode && v == &g_sheet_viewport) break;
        last = v;
      }
      if (last && last != view) make_view_current(last);
      if (result_bits) *result_bits &= ~kResultOverride;
      break;
    }
    default: break;
  }
  return true;
}

enum EditResult { kAnswered, kCancelled, kEnded };

EditResult cancel_answer(LineState& st, uint32_t flags, Source source) {
  if (g_command_nesting < 3) {
    while (!g_suspended.empty() && g_suspended.back().level > g_command_nesting) {
      mem_free(g_suspended.back().text);
      g_suspended.pop_back();
    }
  }
  set_menu_highlight(1, -1);
  g_repeat_mode = 0;
  if (g_pending_menu_text && !(g_macro_text && g_macro_only_cancels && g_pending_copy == g_macro_text)) {
    g_pending_menu_text = nullptr;
    g_pending_copy.clear();
  }
  // A cancel typed by the user ends the running macro; the macro's own cancels do not.
  if (source != kFromMacro) free_running_macro();
  if (!(flags & kLineQuietCancel)) {
    print_message("%s", st.echoed ? "\n" : "");
    print_message_line(kCancelId);
  }
  g_input_terminator = 3;
  g_input_pending = 1;
  st = LineState{};
  g_input_line[0] = '\0';
  return kCancelled;
}

EditResult edit_input_line(uint32_t flags, uint32_t* result_bits) {
  LineState st;
  bool st_from_script = false;
  begin_answer_from_any_source();
  g_answer_from_macro = 0;
  g_expansions = 0;
  g_input_line[0] = '\0';
  g_echo_count = 0;
  g_last_from_pointer = 0;
  g_last_from_motion = 0;
  show_last_point_readout();
  bool cursor_shown = false;
  // The events of this answer's wait were raised before one of its plain script keys and are
  // settled: its next plain keys take no raise of their own.
  int keys_settled = 0;
  for (;;) {
    int c = -1;
    Source source = kFromKeyboard;
    int cls = kClassCharacter;
    int code = 0;
    Point3 value{};
    const int settled_before = keys_settled;
    keys_settled = 0;
    if (g_script_lookahead >= 0) {
      c = take_script_lookahead();
      source = kFromScript;
    } else if (g_forced_cancel) {
      g_forced_cancel = 0;
      c = 3;
    } else if (g_script_stream) {
      c = read_script_char();
      if (c < 0) {
        // The script's last line ends without a line feed: it is still an answer.
        if (st.length > 0 && st_from_script) {
          g_input_terminator = 10;
          echo_byte(st, kFromScript, '\n');
          return kAnswered;
        }
        continue;
      }
      source = kFromScript;
    } else if (g_macro_text) {
      c = static_cast<unsigned char>(g_macro_text[g_macro_cursor]);
      if (c == 0) {
        free_running_macro();
        if (!g_macro_text) resume_suspended_macro();
        continue;
      }
      ++g_macro_cursor;
      source = kFromMacro;
      if (!(g_macro_text[0] == '\n' && g_macro_text[1] == '\0')) g_answer_from_macro = 1;
      if (c != 3 && c != 27 && c != 28) g_macro_only_cancels = 0;
    } else {
      // A plain character of a script on standard input already in its buffer goes as its key
      // event would, without a wait of its own: a printable one is stored as the default case
      // below stores it, Enter and the blank go to the keys' handling below. While one is there
      // the keyboard has not ended. Once the cursor is to be shown it goes first.
      const bool cursor_due = !cursor_shown && (g_pointer_placed || display_event_descriptor() >= 0);
      keys_settled = settled_before;
      int plain = g_stdin_is_script && !cursor_due ? take_plain_script_key(result_bits, &keys_settled) : -1;
      if (plain < 0) {
        if (keyboard_ended()) {
          if (st.length > 0) {
            // The last line of the input ends without its line feed: it is still an answer.
            g_input_terminator = 10;
            echo_byte(st, kFromKeyboard, '\n');
            return kAnswered;
          }
          return kEnded;
        }
        if (cursor_due) {
          // Waiting for the user with a pointer (a window, or one that has moved): the cursor
          // stands at the pointer.
          show_cursor_at_pointer();
          cursor_shown = true;
          if (g_stdin_is_script) plain = take_plain_script_key(result_bits, &keys_settled);
        }
      }
      if (plain > ' ') {
        note_standard_input_script_char(plain);
        st_from_script = true;
        // The printable bytes buffered after it go in with it as one run where nothing asks for
        // them one at a time.
        char run[kInputLineSize];
        run[0] = static_cast<char>(plain);
        const size_t room = kInputLineSize - 1 - std::min(st.length, kInputLineSize - 1);
        const size_t n = 1 + (room > 1 ? take_plain_script_run(run + 1, room - 1, keys_settled) : 0);
        const size_t stored = store_script_run(st, run, n);
        for (size_t i = stored; i < n; ++i) store_byte(st, kFromScript, static_cast<unsigned char>(run[i]));
        continue;
      }
      if (plain >= 0) {
        note_standard_input_script_char(plain);
        c = plain;
        source = kFromScript;
      } else {
        cls = wait_input_event(flags, result_bits, &code, &value, -1);
        switch (cls) {
          case kClassMotion:
            // While a drag that asked for them runs, a motion over an empty line answers with the
            // pointer's point, as a pick does but marked as a motion and not echoed.
            if (g_motion_answers && g_drag_state != 0 && st.length == 0 && (flags & kRequestPointerPoints)) {
              pointer_to_input_point(flags, 2);
              g_picked_point = g_pointer_point;
              g_last_from_pointer = 1;
              g_last_from_motion = 1;
              g_input_terminator = 10;
              g_input_line[0] = '\n';
              g_input_line[1] = '\0';
              return kAnswered;
            }
            continue;
          case kClassNothing:
            continue;
          case kClassCharacter:
            // Up and down bring back the answers typed before.
            if (code == kCursorKeyUpCode || code == kCursorKeyDownCode) {
              recall_typed_answer(st, code == kCursorKeyUpCode ? -1 : 1);
              continue;
            }
            // Left and right move within the answer; what is typed goes in there.
            if (code == kCursorKeyLeftCode || code == kCursorKeyRightCode) {
              move_editing_position(st, code == kCursorKeyLeftCode ? -1 : 1);
              continue;
            }
            if (code < 0) continue;
            c = code;
            if (last_event_from_key_source()) {
              source = g_stdin_is_script ? kFromScript : kFromTerminal;
              if (g_stdin_is_script) note_standard_input_script_char(c);
            }
            break;
          case kClassDragPick:
          case kClassSheetDragPick:
            // A pick while dragging answers as any pick does: with the picked point (an empty
            // line would read as an empty answer and lose the pick).
            g_picked_point = value;
            g_last_from_pointer = 1;
            g_input_terminator = 10;
            g_input_line[0] = '\n';
            g_input_line[1] = '\0';
            return kAnswered;
          case kClassInactivePick:
            if (g_macro_pause_state != 2) continue;
            [[fallthrough]];
          case kClassPick:
          case kClassSheetPick: {
            if (st.length == 0 && !(flags & kRequestPointerPoints)) continue;
            if (st.length == 0) {
              bool perspective = g_current_viewport && (g_current_viewport->view_mode & 1);
              if (perspective && !(flags & kLinePointLevel) && !(result_bits && (*result_bits & kResultKeyPoint))) {
                sound_beep();
                print_message_line(kPerspectivePickId);
                show_second_prompt_line(nullptr);
                continue;
              }
              g_input_line[0] = '\n';
              g_input_line[1] = '\0';
              g_picked_point = value;
              g_last_from_pointer = 1;
            }
            g_input_terminator = 10;
            echo_byte(st, kFromPointer, '\n');
            return kAnswered;
          }
          case kClassScreenMenu:
            empty_line(st);
            [[fallthrough]];
          default: {
            char* text = load_menu_item_text(code, cls);
            if (text && std::strstr(text, "$(")) {
              const std::string expanded = expand_menu_text_calls(text);
              mem_free(text);
              text = heap_copy(expanded.c_str(), expanded.size());
            }
            if (text) {
              run_macro(text);
              g_macro_echo_off = static_cast<int16_t>(g_menu_echo & 1);
            }
            continue;
          }
        }
      }
    }
    if (c == '\r') c = '\n';
    st_from_script = source == kFromScript;
    switch (c) {
      case 1:
        if (g_input_inactive) break;
        g_group_selection = static_cast<int16_t>(g_group_selection ^ 1);
        report_toggle(kGroupsId, g_group_selection & 1, result_bits);
        break;
      case 2: case 4: case 5: case 7: case 15: case 20: case 22:
        handle_toggle(c, result_bits);
        break;
      case 24:
        print_message("%s", st.echoed ? "\n" : "");
        print_message_line(kDeleteLineId);
        st.echoed = 0;
        empty_line(st);
        if (result_bits) *result_bits &= ~kResultOverride;
        break;
      case 11: case 12: case 14: {
        InputKeyCallback callback = g_key_callbacks[c == 11 ? 0 : c == 12 ? 1 : 2];
        if (callback) callback(c);
        break;
      }
      case 16:
        if (g_macro_text && !(g_menu_echo & 0x4)) g_macro_echo_off = g_macro_echo_off ? 0 : 1;
        break;
      case 17:
        break;
      case 3: case 27: case 28:
        if ((flags & kLineKeepEmptyCancel) && st.length == 0 && typed_by_user(source)) break;
        if (c == 28) g_forced_cancel = 1;
        return cancel_answer(st, flags, source);
      case 8: case 127:
        backspace(st);
        break;
      case '\n':
        g_input_terminator = 10;
        echo_byte(st, source, '\n');
        remember_typed_answer(st);
        return kAnswered;
      case 9: case ' ':
        if (((flags & kLineBlankEnds) && position_outside_groups(st)) ||
            ((flags & kLineBlankEndsEmpty) && st.length == 0)) {
          g_input_terminator = 32;
          echo_byte(st, source, '\n');
          return kAnswered;
        }
        store_byte(st, source, ' ');
        break;
      case '$':
        if (source == kFromMacro) {
          g_macro_cursor += expand_macro_reference(g_macro_text + g_macro_cursor);
          break;
        }
        store_byte(st, source, static_cast<unsigned char>(c));
        break;
      case '\\':
        if (source == kFromMacro) {
          if (flags & kLinePauseAnswers) {
            if (result_bits) *result_bits |= kResultPauseTaken;
            empty_line(st);
            g_input_line[0] = '\n';
            g_input_line[1] = '\0';
            g_input_terminator = 10;
            return kAnswered;
          }
          suspend_running_macro_at_pause();
          break;
        }
        store_byte(st, source, static_cast<unsigned char>(c));
        break;
      case kKeyF2:
        // Flips between the text page and the graphics screen.
        g_text_screen_shown = g_text_screen_shown ? 0 : 1;
        break;
      default:
        // The other function and cursor keys are no characters of an answer.
        if (c >= kFirstKeyCode) break;
        if (c >= 32) {
          store_byte(st, source, static_cast<unsigned char>(c));
          if (c >= 128 && typed_by_user(source)) break;
          if (typed_by_user(source) && st.length > 0 && g_screen_menu_items > 0)
            set_menu_highlight(2, match_menu_to_typed_text(g_input_line, st.length));
        }
        break;
    }
  }
}

}  // namespace

int read_input_line(uint32_t flags, uint32_t* result_bits) {
  g_input_pending = 0;
  compute_source_bits();
  int length = 0;
  if (!g_application_queue.empty()) {
    const std::string& text = g_application_queue.front().first;
    size_t n = boundary_prefix(text.c_str(), text.size(), kInputLineSize - 1);
    std::memcpy(g_input_line, text.c_str(), n);
    g_input_line[n] = '\0';
    g_application_queue.pop_front();
    g_input_terminator = 10;
    length = static_cast<int>(n);
  } else {
    if (g_command_nesting == 0) {
      if (macro_finished()) free_running_macro();
      if (g_pending_menu_text) {
        if (!poll_interrupt() && g_pending_menu_text) {
          char* text = heap_copy(g_pending_copy.c_str(), g_pending_copy.size());
          if (text) run_macro(text);
          g_macro_echo_off = static_cast<int16_t>(g_menu_echo & 1);
        }
        g_pending_menu_text = nullptr;
        g_pending_copy.clear();
      }
    }
    EditResult result = edit_input_line(flags, result_bits);
    if (result == kEnded) {
      g_input_line[0] = '\0';
      g_input_terminator = 3;
      return -1;
    }
    g_input_pending = 1;
    finish_input_line();
    length = result == kCancelled ? 0 : static_cast<int>(std::strlen(g_input_line));
  }
  ++g_input_lines_read;
  update_status_text_line();
  return length;
}

int read_input_line(char* buffer, size_t size) {
  // The request says whether a blank ends its answer (words, numbers, points, keywords) or only
  // Enter does (texts); the flags set for this read add to that.
  static_assert(kInputBlankEnds == kLineBlankEnds && kInputBlankEndsEmpty == kLineBlankEndsEmpty &&
                kInputIgnoreEmptyCancel == kLineKeepEmptyCancel);
  uint32_t flags = g_next_flags | (g_answer_request_flags & kInputAnswerEndFlags);
  g_next_flags = 0;
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  // The modifier keys of a pick go with the answer (the cycling and shift picks of selection).
  uint32_t bits = 0;
  int length = read_input_line(flags, &bits);
  if (length < 0 || g_input_terminator == 3) return -1;
  // Only a pick (a lone line feed) carries them: keys held while typing say nothing.
  if (length == 1 && g_input_line[0] == '\n') g_answer_result_bits = static_cast<uint16_t>(bits & kInputResultModifierBits);
  size_t n = boundary_prefix(g_input_line, static_cast<size_t>(length), size - 1);
  std::memcpy(buffer, g_input_line, n);
  buffer[n] = '\0';
  return 0;
}

void set_next_line_flags(uint32_t flags) { g_next_flags = flags; }

namespace {

int read_text_answer_of_kind(char** text, int kind) {
  if (!text) return -1;
  mem_free(*text);
  *text = nullptr;
  int length = read_input_line(kind == 0 ? kLineBlankEnds : 0, nullptr);
  if (length < 0) return -1;
  const char* start = g_input_line;
  if (kind == 2 && start[0] == '\\' && start[1] == ' ') start += 2;
  *text = heap_copy(start, std::strlen(start));
  if (!*text) return -1;
  return kind == 2 ? length - 1 : length;
}

}  // namespace

int read_text_answer(char** text) { return read_text_answer_of_kind(text, 0); }
int read_text_answer_1(char** text) { return read_text_answer_of_kind(text, 1); }
int read_text_answer_2(char** text) { return read_text_answer_of_kind(text, 2); }

void report_input_error(const char* text, int clear_second) {
  if (g_last_from_pointer) return;
  // The error first, then the notice of the script it stops.
  if (g_input_terminator != 3) print_message("%s\n", text ? text : lookup_message(kInputGroup, kInvalidInputId));
  control_script(kScriptSuspend);
  if (g_input_terminator != 3) {
    free_running_macro();
    sound_beep();
  }
  if (clear_second) show_second_prompt_line(nullptr);
}

int report_input_error_if_pending(const char* text) {
  if (g_input_pending) report_input_error(text, 0);
  return 0;
}

void set_pending_menu_text(const char* text) {
  g_pending_copy = text ? text : "";
  g_pending_menu_text = text ? g_pending_copy.c_str() : nullptr;
}

void reset_input_queue() {
  free_running_macro();
  if (g_command_nesting < 3) {
    for (SuspendedMacro& node : g_suspended) mem_free(node.text);
    g_suspended.clear();
  }
  g_macro_pause_state = 0;
}

int macro_text_waiting() {
  return (g_macro_text && g_macro_text[g_macro_cursor]) || !g_suspended.empty() || g_pending_menu_text ? 1 : 0;
}

int suspended_macro_count() { return static_cast<int>(g_suspended.size()); }

size_t expand_macro_reference(const char* text) {
  if (!text || !*text || !g_macro_text) return 0;
  if (++g_expansions > kMaxExpansionsPerAnswer) {
    free_running_macro();
    sound_beep();
    return 0;
  }
  size_t marker = std::strlen(kTextExpressionMarker);
  std::string rest;
  std::string replacement;
  size_t consumed = 0;
  if (std::strncmp(text, kTextExpressionMarker, marker) == 0) {
    // The expression runs to the end of the macro.
    std::string expression(text + marker);
    replacement = expression;
    if (g_expression_hook) {
      char out[kInputLineSize] = {};
      if (g_expression_hook(expression.c_str(), out, sizeof out) == 0) replacement = out;
    }
    trace_macro_expansion(expression, replacement);
    consumed = std::strlen(text);
  } else if (text[1] == '=') {
    size_t end = 2;
    while (text[end] && text[end] != ' ' && text[end] != '\n' && text[end] != '\\' && text[end] != '$') ++end;
    std::string name(text + 2, end - 2);
    consumed = end;
    if (text[0] == 'I' || text[0] == 'i') {
      const char* item = find_menu_item(name.c_str());
      replacement = item ? expand_menu_text_calls(item) : "";
    } else {
      switch_menu_section(text[0], name.c_str());
      return consumed;
    }
  } else {
    const char* reference = menu_reference_text(text[0]);
    // A one-character reference loads its menu text as the macro.
    const std::string expanded = reference ? expand_menu_text_calls(reference) : std::string();
    char* loaded = reference ? heap_copy(expanded.c_str(), expanded.size()) : nullptr;
    if (loaded) {
      run_macro(loaded);
      g_macro_cursor = 0;
      return 0;
    }
    return 1;
  }
  // The replacement takes the reference's place, followed by the rest of the macro.
  rest = text + consumed;
  std::string combined = replacement + rest;
  char* next = heap_copy(combined.c_str(), combined.size());
  if (!next) return consumed;
  run_macro(next);
  g_macro_only_cancels = 0;
  return 0;
}

std::string caret_notation(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else if (c == 0x7f) {
      out += "^?";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void trace_macro_expansion(const std::string& before, const std::string& after) {
  if (!(g_macro_trace_setting & 1)) return;
  print_message("%s %s\n", lookup_message(kInputGroup, kTraceBeforeId), caret_notation(before.c_str()).c_str());
  print_message("%s %s\n", lookup_message(kInputGroup, kTraceAfterId), caret_notation(after.c_str()).c_str());
}

std::string expand_menu_text_calls(const char* text) {
  std::string out;
  if (!text) return out;
  const char* p = text;
  bool expanded = false;
  while (*p) {
    // A text-expression reference runs to the end of the macro and is expanded when the line
    // reader reaches it, so that it sees the values of that moment.
    if (p[0] == '$' && std::strncmp(p + 1, kTextExpressionMarker, std::strlen(kTextExpressionMarker)) == 0) {
      out += p;
      break;
    }
    if (p[0] != '$' || p[1] != '(') {
      out += *p++;
      continue;
    }
    // The call runs to the parenthesis that closes it (quoted parentheses do not count); an
    // unclosed one runs to the end, and the evaluator ends it with its error form.
    const char* end = p + 2;
    int depth = 1;
    bool quoted = false;
    for (; *end && depth > 0; ++end) {
      if (*end == '"') quoted = !quoted;
      else if (!quoted && *end == '(') ++depth;
      else if (!quoted && *end == ')') --depth;
    }
    const std::string call(p, static_cast<size_t>(end - p));
    std::string result = call;
    if (g_expression_hook) {
      char buffer[kInputLineSize] = {};
      if (g_expression_hook(call.c_str(), buffer, sizeof buffer) == 0) result = buffer;
    }
    out += result;
    expanded = true;
    p = end;
  }
  if (expanded) trace_macro_expansion(text, out);
  return out;
}

TextExpressionHook set_text_expression_hook(TextExpressionHook hook) {
  TextExpressionHook previous = g_expression_hook;
  g_expression_hook = hook;
  return previous;
}

int queue_application_input(const char* text, int type) {
  TR_ASSERT(text && text[0] == '(' && (type == 1 || type == 2));
  if (!text || text[0] != '(' || (type != 1 && type != 2)) return -1;
  g_application_queue.emplace_back(text, type);
  return 0;
}

int input_is_idle() {
  return !g_script_stream && !macro_text_waiting() && !g_application_input_state && !g_drag_state &&
                 g_application_queue.empty()
             ? 1
             : 0;
}

int nothing_typed_ahead() { return !macro_text_waiting() && !script_has_next_char() ? 1 : 0; }

InputKeyCallback set_input_key_callback(int key, InputKeyCallback callback) {
  int slot = key == 11 ? 0 : key == 12 ? 1 : key == 14 ? 2 : -1;
  if (slot < 0) return nullptr;
  InputKeyCallback previous = g_key_callbacks[slot];
  g_key_callbacks[slot] = callback;
  return previous;
}

int answer_was_motion() { return g_last_from_motion; }
int answer_was_from_pointer() { return g_last_from_pointer; }

int answer_was_from_macro() { return g_answer_from_macro; }

GridToggleHook set_grid_toggle_hook(GridToggleHook hook) {
  GridToggleHook previous = g_grid_hook;
  g_grid_hook = hook;
  return previous;
}

void reset_line_reader_state() {
  g_input_line[0] = '\0';
  g_input_terminator = 10;
  g_input_pending = 0;
  g_echo_count = 0;
  g_picked_point = {0.0, 0.0, 0.0};
  free_running_macro();
  for (SuspendedMacro& node : g_suspended) mem_free(node.text);
  g_suspended.clear();
  g_macro_echo_off = 0;
  g_macro_pause_state = 0;
  g_script_lookahead = -1;
  g_application_input_state = 0;
  g_application_answers_shown = 0;
  g_input_source_bits = 0;
  g_answer_from_macro = 0;
  g_input_inactive = 0;
  g_view_switch_lock = 0;
  g_view_command_state = 0;
  g_orthogonal_mode = 0;
  g_coordinate_display = 0;
  g_group_selection = 0;
  g_rubber_band_shown = 0;
  g_pending_copy.clear();
  g_pending_menu_text = nullptr;
  g_application_queue.clear();
  g_next_flags = 0;
  g_forced_cancel = 0;
  g_last_from_pointer = 0;
  g_last_from_motion = 0;
  g_motion_answers = 0;
  g_macro_only_cancels = 0;
  g_expansions = 0;
  g_expression_hook = nullptr;
  for (InputKeyCallback& c : g_key_callbacks) c = nullptr;
  g_grid_hook = nullptr;
  g_recall.clear();
  g_recall_at = 0;
}
TR_REGISTER_STATE_RESET(reset_line_reader_state, kResetRankProgram)

}  // namespace tracery
