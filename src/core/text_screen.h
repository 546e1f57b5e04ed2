#pragma once
// What the core says to the user on the screen: prompts on the command line (with a marker for
// nested commands), characters written to the command line, the scrolling text screen of long
// listings, the two prompt/status slots of the driver and the status-line field.
//
// Text is UTF-8: a character is one sequence of 1 to 4 bytes; backspace removes a whole one and
// no line is cut inside one.
#include <cstddef>
#include <cstdint>

namespace tracery {

class DisplayDriver;

// ---- The text screen ----------------------------------------------------------------------

constexpr int kTextScreenLimit = 256;  // lines and columns must stay below this
struct TextScreen {
  int lines = 0;        // lines kept
  int width = 0;        // bytes per line
  int seven_bit = 0;    // the width was given negative: 7-bit text only
  char** line = nullptr;  // line[0] is the newest (current) line
  int column = 0;       // write position in the current line
  int end = 0;          // end of the current line's text
  int used = 0;         // lines in use besides the current one
  char* block = nullptr;
};
extern TextScreen g_text_screen;

// Allocates the text screen; 256 lines or columns or more end the program (message 128:3).
void create_text_screen(int lines, int width);
void free_text_screen();
// Appends one character (a whole UTF-8 sequence, or a control character) to the text screen.
void append_text_screen_char(const char* sequence, int length);
// Line n of the text screen (0 the current one), NUL-terminated; null beyond the lines in use.
const char* text_screen_line(int n);
// Writes every line, oldest first, through the platform character output.
void replay_text_screen();
// Writes the last n lines through the driver's textScreenChar.
void replay_text_lines(int n);

// ---- Output ---------------------------------------------------------------------------------

extern int16_t g_allow_8bit_chars;     // bytes of 0x80 and above are shown as they are (UTF-8)
extern int16_t g_prompt_echo;          // prompts are shown at all
extern int16_t g_command_line_output;  // 0: command-line output off
extern int16_t g_prompt_echo_suppressed;  // a setting that keeps prompts off the driver's line
extern int16_t g_menu_echo;            // bit 0 macro characters not echoed, bit 2 no prompts while a macro runs
extern int g_status_refresh_pending;

// 1 when prompts and messages are shown now.
int messages_shown();
// The prompt in slot 0 (shown as a message when the display is not open).
void show_prompt_text(const char* text);
void show_second_prompt_line(const char* text);
// Shows a text (null: slot 1's when not empty, else slot 0's) on the prompt line: the length.
int show_prompt_line(const char* text, int slot);
// The text last given to a slot ("" when none).
const char* prompt_slot_text(int slot);
// The nested-command marker, shown before prompts at nesting level 2 and above.
inline constexpr const char kNestedPromptMarker[] = ">>";

// One byte to the command line through the driver's commandLineChar ('?' for bytes of 0x80 and more unless allowed).
void put_char(int byte);
// The command line's character output: appended to the text screen when it exists, then to the
// platform output while the text screen is shown, else to the driver's textScreenChar.
void write_text_char(int byte);
void show_text_screen();
void show_clear_text_screen();
void flush_pending_output();
void show_menu_text(const char* text, int length);

// Slot 0 and slot 1 through the driver's showInSlot, padded to the length shown last.
void show_status_slot_text(const char* text, int slot);
// The status text hook fills a 300-byte buffer; its answer goes to slot 1.
using StatusTextHook = const char* (*)(char* buffer, size_t size);
StatusTextHook set_status_text_hook(StatusTextHook hook);
void update_status_text_line();
// The coordinate readout of the status line: x and y of the pointer's input point, or with
// coordinate display 2 while a rubber band shows its distance and angle from the base point.
// 0 when the readout is shown and the point has not changed; else 1 with the text in buffer
// (empty for a view whose mode bit 1 is set). The first value is padded to the width shown last.
int format_coordinate_readout(char* buffer, size_t size);
// Shows the coordinate readout in the status line's first field when it changed.
void refresh_coordinate_readout();
// What fills that field instead of the coordinates while a command shows a value of its own
// there (the same answers as format_coordinate_readout); null puts the coordinates back. The
// next readout is shown in full. Returns the hook before.
using CoordinateReadoutHook = int (*)(char* buffer, size_t size);
CoordinateReadoutHook set_coordinate_readout_hook(CoordinateReadoutHook hook);
// While the readout does not follow the pointer, it shows the last point entered (x and y of
// the current coordinate system). A driver that reads its status line only to draw it gets the
// readout held back until settle_last_point_readout, which the display asks for before a draw
// and every other status-field write runs first.
void show_last_point_readout();
void settle_last_point_readout();
// The same for the driver given (the display asks for its driver, which may be closing).
void settle_readout_for(const DisplayDriver* driver);
// The width of the readout's field.
constexpr int kReadoutFieldWidth = 28;
// The base point of the polar readout (the last point of the typed input).
extern double g_readout_base[2];
void show_status_field(int column, const char* text);
void restore_status_field();
void select_status_field(int column, int width);

// The screen-menu area beside the graphics: the row under the pointer, or a negative code.
extern int16_t g_screen_menu_shown;
extern int16_t g_screen_menu_rows;
extern int g_graphics_width;      // pixels of the graphics area; the menu area is right of it
extern int g_graphics_height;
extern int16_t g_status_pick_switch;
int classify_pointer_position(int* x, int* y, int flag);
void hold_pending_value();
void release_pending_value();

// Installs the text screen's services into the display (character output, flushing, release).
void install_text_screen_services();

void reset_text_screen_state();

}  // namespace tracery
