#pragma once
// The input line reader: fills the input line with one answer, from queued application text, a
// script, a menu macro or the keyboard and pointer, one character at a time. The control keys,
// the menu macro language (pauses, references), script comments and the cancel state are decided
// here. Text is UTF-8: a character is one sequence of 1 to 4 bytes; Backspace (and Delete)
// removes a whole one before the editing position and no answer is cut inside one. Left and
// Right move the editing position within the answer by whole characters; what is typed goes in
// there, and Enter takes the whole line wherever the position stands.
//
// The typed input routines read their answers through read_input_line (flags, result bits), or
// through next_input_line, the one-line answer source installed into foundation/input_services.
#include "foundation/input_services.h"
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/vector3.h"

namespace tracery {

constexpr size_t kInputLineSize = 2048;
constexpr int kTypedLineLimit = 256;  // characters typed at the keyboard per answer
extern char g_input_line[kInputLineSize];  // the current answer, NUL-terminated
// g_input_terminator (3 cancelled, 10 Enter or a pick, 32 a blank) and g_input_pending (the last
// answer has not been accepted yet) are the input services'.
extern int g_echo_count;                   // bytes echoed for the current answer
extern Point3 g_picked_point;              // the point of an answer that is a lone line feed
extern int g_script_lookahead;             // a character read ahead from the script, -1 none

// Request flags read here.
constexpr uint32_t kLineQuietCancel = 0x20;          // no message on cancel
constexpr uint32_t kLinePointLevel = 0x80000;        // a pick in perspective is taken
constexpr uint32_t kLineBlankEnds = 0x2000000;       // a blank ends the answer
constexpr uint32_t kLineBlankEndsEmpty = 0x4000000;  // a blank on an empty line ends it
constexpr uint32_t kLineKeepEmptyCancel = 0x8000000; // a cancel on an empty keyboard line is ignored
constexpr uint32_t kLinePauseAnswers = 0x40000000;   // a macro pause is an answer (result 0x40)
// Result bits set here.
constexpr uint32_t kResultPauseTaken = 0x40;
constexpr uint32_t kResultKeyPoint = 0x80;
constexpr uint32_t kResultOverride = 0x200;

// Reads one answer into g_input_line: its length; 0 with g_input_terminator 3 when cancelled;
// -1 when every source of input has ended.
int read_input_line(uint32_t flags, uint32_t* result_bits);
// The answer source of the typed input: the next answer copied into the buffer (cut at a
// character boundary to size - 1 bytes). 0, or -1 when cancelled or at the end of input
// (input_ended tells which).
int read_input_line(char* buffer, size_t size);
// Reads an answer of kind 0 (a word: a blank ends it), 1 or 2 (a whole line) into a new heap
// copy in *text, freeing the one there; kind 2 drops a leading backslash-blank pair and gives
// the length less one. The length, or -1 at the end of input (*text is then null).
int read_text_answer(char** text);
int read_text_answer_1(char** text);
int read_text_answer_2(char** text);
// The flags that the next read_input_line (buffer, size) passes (once; then 0).
void set_next_line_flags(uint32_t flags);

// Reports an input error: the running script is suspended, the text (message 179:25 when null)
// printed, a running macro abandoned and the beep sounded; clear_second empties prompt slot 1.
void report_input_error(const char* text, int clear_second);
int report_input_error_if_pending(const char* text);

// ---- Menu macros ----------------------------------------------------------------------------

extern char* g_macro_text;        // the running macro (heap), or null
extern size_t g_macro_cursor;     // next byte of it
extern int16_t g_macro_echo_off;
extern int g_macro_pause_state;   // 0 none, 1 a pause seen, 2 waiting at a pause
// Starts a macro text (a copy is taken) as the pending menu text: it runs at the next answer.
void set_pending_menu_text(const char* text);
// Frees the running macro and, below nesting level 3, the suspended ones.
void reset_input_queue();
// Non-zero while macro text waits (running, suspended or pending).
int macro_text_waiting();
// The number of suspended macros.
int suspended_macro_count();
// Expands a macro reference (the text after '$'): the text that replaces it is inserted at the
// cursor; the number of bytes of the reference consumed.
size_t expand_macro_reference(const char* text);
// The text-expression evaluator of "$M=" references; null leaves the text as it is.
using TextExpressionHook = int (*)(const char* text, char* out, size_t size);
TextExpressionHook set_text_expression_hook(TextExpressionHook hook);
// The one-character menu reference marker and the text-expression marker.
inline constexpr const char kTextExpressionMarker[] = "M=";
// A menu item's text as it is loaded: each "$(...)" call in it replaced by its expansion through
// the evaluator (a "$M=" reference and what follows it are left for the line reader to expand
// when it reaches them). Without calls the text comes back as it is.
std::string expand_menu_text_calls(const char* text);
// With macro tracing on (MACROTRACE bit 0x01), prints the text before and after an expansion,
// control characters as a caret and a letter.
void trace_macro_expansion(const std::string& before, const std::string& after);
// The text with each control character written as a caret and a letter ("^C", "^J"; DEL "^?").
std::string caret_notation(const char* text);

// ---- Applications and states -----------------------------------------------------------------

extern int16_t g_application_input_state;   // 0 none, 1 an application answers, 2 handed to the user
extern int16_t g_application_answers_shown; // the second application flag
extern uint16_t g_input_source_bits;        // 1 application, 2 took part, 4 macro waits, 8 macro runs, 16 lone line feed
extern int16_t g_input_inactive;            // mode toggles and Ctrl+V do nothing
extern int16_t g_view_switch_lock;
// Non-zero while a drag wants pointer motion as answers: a motion over an empty line, while the
// drag state is set and the request takes picks, answers like a pick (a lone line feed with the
// point in g_picked_point) but is not echoed, and answer_was_motion() says 1 until the next read.
extern int g_motion_answers;
int answer_was_motion();
// 1 when the last answer was a pick or a motion of the pointer.
int answer_was_from_pointer();
// 1 when the last answer took characters from a menu macro (one that does not hand the answer to
// the user with a lone line feed).
int answer_was_from_macro();
extern int16_t g_view_command_state;        // bit 0: the interactive 3D view command runs
// Appends text (beginning with an opening parenthesis) for the application interface.
int queue_application_input(const char* text, int type);
int input_is_idle();
int nothing_typed_ahead();

// The settings the toggle keys change. Provisional home: their owners (drawing aids, selection)
// take them over when they exist.
extern int16_t g_orthogonal_mode;
extern int16_t g_coordinate_display;   // 0 off, 1 x and y, 2 polar while a rubber band shows
extern int16_t g_group_selection;      // bit 0 of the selection mode
extern int16_t g_rubber_band_shown;
// The installed callbacks of keys 11, 12 and 14.
using InputKeyCallback = void (*)(int key);
InputKeyCallback set_input_key_callback(int key, InputKeyCallback callback);
// Called after a toggle of the grid (draw or remove it).
using GridToggleHook = void (*)();
GridToggleHook set_grid_toggle_hook(GridToggleHook hook);
// The snap-spacing sum below which Ctrl+B does not switch snap on.
inline constexpr double kSnapSpacingThreshold = 1e-10;

void reset_line_reader_state();

}  // namespace tracery
