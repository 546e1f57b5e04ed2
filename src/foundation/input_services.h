#pragma once
// Typed input of distances and angles on the command line: the request record, the result codes
// and the routines that read an answer line and parse it under the unit settings.
//
// Provisional: this is the least of the command line's input layer. Answers come one line at a
// time from a replaceable answer source (standard input by default) instead of the keyboard,
// menu and script input; pointer input, dragging, keywords and value constraints are not here.
#include <cstddef>
#include <cstdint>

namespace tracery {

// Option bits of a request.
constexpr uint32_t kInputEmptyAllowed = 0x4;
constexpr uint32_t kInputKeywords = 0x8;
constexpr uint32_t kInputArbitraryText = 0x400;
constexpr uint32_t kInputNoZero = 0x800;
constexpr uint32_t kInputNoNegative = 0x1000;
constexpr uint32_t kInput3dPoint = 0x4000;

// Results of the input routines.
constexpr int kInputValue = 0;
constexpr int kInputEmpty = -1;
constexpr int kInputText = -3;  // text that is no value, left in g_input_buffer
constexpr int kInputCancelled = -4;

struct InputRequest {
  uint32_t options;
  int16_t words[3];
  const char* keywords;
};

// The shared input buffer: the last answer line, without its end of line.
constexpr size_t kInputBufferSize = 256;
extern char g_input_buffer[kInputBufferSize];

// The coordinate system's angle that absolute typed angles get added. Stands in until the user
// coordinate systems exist; 0 means the world system.
extern double g_input_angle_offset;

// Supplies one answer line into the buffer (at most size - 1 bytes, no end of line); 0 when a
// line was given, -1 at the end of input.
using AnswerSource = int (*)(char* buffer, size_t size);
AnswerSource set_answer_source(AnswerSource source);  // null restores standard input

// Reads an answer line into g_input_buffer with blanks at both ends removed. 0, or
// kInputCancelled at the end of input. The kind is not used yet.
int read_answer_line(int kind);

// Shows a prompt and keeps it; a null text shows the kept prompt again (after a transparent
// command's output).
void show_prompt(const char* text);
// The kept prompt (empty when none).
const char* kept_prompt();
// Where show_prompt writes (the command core's prompt line); null prints the text.
using PromptWriter = void (*)(const char* text);
PromptWriter set_prompt_writer(PromptWriter writer);

// Runs the answer in g_input_buffer as a transparent command when it begins with an apostrophe;
// 1 when it was taken (the answer is then read again). Installed by the command loop.
using TransparentCommandRunner = int (*)();
TransparentCommandRunner set_transparent_command_runner(TransparentCommandRunner runner);
// Prints an input error on the command line.
void report_input_error(const char* text);

// A typed distance (parse_real). Asks again after an error; kInputEmptyAllowed lets an empty
// answer return kInputEmpty, kInputArbitraryText lets other text return kInputText;
// kInputNoZero and kInputNoNegative refuse those values.
int get_distance_value(InputRequest* request, double* value);
// A typed absolute angle in [0, 2*pi): base angle and direction applied, then the coordinate
// system's angle added. After two or more '<' marks the angle is taken from the world X axis.
int get_angle_absolute(InputRequest* request, double* angle);
// A typed angle measured from the base angle in the angle direction, in [0, 2*pi).
int get_angle_measured(InputRequest* request, double* angle);

void reset_input_services_state();

}  // namespace tracery
