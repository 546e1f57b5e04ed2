#pragma once
// The shared records of typed input: the request record that every input routine fills, its
// option flags and result codes, the input buffer with its pending flag and terminator, and the
// one seam through which answers are read.
//
// read_request_line takes whole lines from a replaceable answer source: standard input by
// default; start-up installs the line reader with keyboard, menu macros and the pointer
// (core/line_reader.h) with set_answer_source. set_request_line_reader replaces the whole read.
#include <cstddef>
#include <cstdint>

namespace tracery {

// Option flags of a request.
constexpr uint32_t kInputFromLastPoint = 0x1;         // distance and angle: only the second point is asked
constexpr uint32_t kInputBasePointShown = 0x2;        // rubber band from the last point
constexpr uint32_t kInputEmptyAllowed = 0x4;          // an empty answer returns kInputEmpty
constexpr uint32_t kInputKeywords = 0x8;              // the request's keywords are accepted
constexpr uint32_t kInputFixedKeyword = 0x10;         // keyword 1 of the fixed list returns kInputFixed
constexpr uint32_t kInputQuietCancel = 0x20;          // a cancel prints no cancel message
constexpr uint32_t kInputCursorKindValid = 0x40;      // cursor_kind is valid
constexpr uint32_t kInputOwnErrorText = 0x80;         // error_text holds the caller's text
constexpr uint32_t kInputKeepLastPoint = 0x100;       // an accepted point does not become the last point
constexpr uint32_t kInputNoLimitsCheck = 0x200;       // points are not checked against the limits
constexpr uint32_t kInputArbitraryText = 0x400;       // other text returns kInputText
constexpr uint32_t kInputNoZero = 0x800;
constexpr uint32_t kInputNoNegative = 0x1000;
constexpr uint32_t kInputApplicationItems = 0x2000;   // application selection set / entity name
constexpr uint32_t kInput3dPoint = 0x4000;            // points take a typed z, distances are 3D
constexpr uint32_t kInputAnyShort = 0x8000;           // integers: any 16-bit value
constexpr uint32_t kInputNoFilters = 0x10000;
constexpr uint32_t kInputNoObjectSnap = 0x20000;
constexpr uint32_t kInputElevationFromLast = 0x40000;
constexpr uint32_t kInputPerspectivePicks = 0x80000;
constexpr uint32_t kInputKindSetHere = 0x100000;      // internal: the routine set error_kind
constexpr uint32_t kInputIgnoreRunningSnap = 0x200000;
constexpr uint32_t kInput2dDistance = 0x400000;
constexpr uint32_t kInputAnswerInBuffer = 0x800000;   // do not read a new line (cleared after use)
constexpr uint32_t kInputExtraPointerClass = 0x1000000;
constexpr uint32_t kInputBlankEnds = 0x2000000;       // a blank ends the answer
constexpr uint32_t kInputBlankEndsEmpty = 0x4000000;  // a blank on an empty line ends it
constexpr uint32_t kInputIgnoreEmptyCancel = 0x8000000;
constexpr uint32_t kInputPointerPicks = 0x10000000;
constexpr uint32_t kInputMacroPause = 0x40000000;     // a macro pause returns kInputPause
constexpr uint32_t kInputExtFlagsValid = 0x80000000;

// Extended flags (valid with kInputExtFlagsValid).
constexpr uint16_t kInputExtNoUntranslatedCheck = 0x1;
constexpr uint16_t kInputExtKeepValueTree = 0x2;
constexpr uint16_t kInputExtNoDirectDistance = 0x4;

// Result bits set by the reader.
constexpr uint16_t kInputResultTypedZ = 0x1;
constexpr uint16_t kInputResultRelative = 0x2;
constexpr uint16_t kInputResultPause = 0x40;
constexpr uint16_t kInputResultKeyPoint = 0x80;
// The modifier keys held at a pick: the first (shift) sets three bits together, the second
// (control) one; the second is the cycling modifier of picks at a selection prompt.
constexpr uint16_t kInputResultFirstModifier = 0x8 | 0x10 | 0x20;
constexpr uint16_t kInputResultSecondModifier = 0x200;
constexpr uint16_t kInputResultModifierBits = kInputResultFirstModifier | kInputResultSecondModifier;

// Results of the input routines.
constexpr int kInputValue = 0;
constexpr int kInputEmpty = -1;
constexpr int kInputFixed = -2;      // the fixed keyword of kInputFixedKeyword
constexpr int kInputText = -3;       // text that is no value, left in g_input_buffer
constexpr int kInputCancelled = -4;
constexpr int kInputRetry = -5;      // internal: ask again
constexpr int kInputOneNumber = -7;  // one number where two components were asked
constexpr int kInputSelectionSet = -8;
constexpr int kInputEntityName = -9;
constexpr int kInputPause = -12;

// Terminators of an answer.
constexpr int kTerminatorCancel = 3;
constexpr int kTerminatorEnter = 10;
constexpr int kTerminatorBlank = 32;

struct ValueTree;  // how a point or value was obtained (point entry)

struct InputRequest {
  uint32_t flags = 0;
  uint16_t ext_flags = 0;
  uint16_t result_bits = 0;
  int16_t cursor_kind = 0;
  const char* keywords = nullptr;
  int16_t error_kind = 0;             // kind of the standard error text
  const char* error_text = nullptr;   // the caller's own error text, with kInputOwnErrorText
  ValueTree* value_tree = nullptr;
};

// The shared input buffer: the last answer, without its end of line.
constexpr size_t kInputBufferSize = 256;
extern char g_input_buffer[kInputBufferSize];
// Set when an answer is read, cleared by the routine that accepts it.
extern int16_t g_input_pending;
// The key that ended the last answer (kTerminator...).
extern int g_input_terminator;
// What an external application gave with the last answer: 0 nothing, 1 a selection set, 2 an
// entity name. Set by the line reader.
extern int16_t g_input_application_item;

// The flags of the request being read that say how an answer ends (kInputBlankEnds,
// kInputBlankEndsEmpty, kInputIgnoreEmptyCancel), for the answer source; 0 between reads.
extern uint32_t g_answer_request_flags;
constexpr uint32_t kInputAnswerEndFlags = kInputBlankEnds | kInputBlankEndsEmpty | kInputIgnoreEmptyCancel;

// Supplies one answer line into the buffer (at most size - 1 bytes, no end of line); 0 when a
// line was given, -1 at the end of input.
using AnswerSource = int (*)(char* buffer, size_t size);
AnswerSource set_answer_source(AnswerSource source);  // null restores standard input
// The result bits an answer source reports with the answer it just gave (the modifier keys of a
// pick, kInputResultModifierBits); cleared before each answer, copied into the request's
// result bits by read_request_line.
extern uint16_t g_answer_result_bits;

// The line reader behind read_request_line; null restores the default, which reads the answer source.
using RequestLineReader = int (*)(InputRequest* request);
RequestLineReader set_request_line_reader(RequestLineReader reader);

// Reads one answer for the request into g_input_buffer: its length, with g_input_pending set
// and the terminator stored. The end of input counts as a cancel: 0 with an empty buffer and
// terminator kTerminatorCancel. Every typed input routine and answer line reads through here.
int read_request_line(InputRequest* request);

// Shows a prompt and keeps it; a null text shows the kept prompt again (after a transparent
// command's output).
void show_prompt(const char* text);
// The kept prompt (empty when none).
const char* kept_prompt();
// Where show_prompt writes (the command core's prompt line); null prints the text.
using PromptWriter = void (*)(const char* text);
PromptWriter set_prompt_writer(PromptWriter writer);
// Keeps a prompt without showing it (to put back the one a nested question replaced).
void keep_prompt(const char* text);

// Runs the answer in g_input_buffer as a transparent command when it begins with an apostrophe;
// 1 when it was taken (the answer is then read again). Installed by the command loop.
using TransparentCommandRunner = int (*)();
TransparentCommandRunner set_transparent_command_runner(TransparentCommandRunner runner);
// Prints an input error on the command line (nothing for a null text).
void report_input_error(const char* text);

void reset_input_services_state();

}  // namespace tracery
