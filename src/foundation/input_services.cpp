#include "foundation/input_services.h"

#include <cstdio>
#include <cstring>

#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/units.h"
#include "platform/state_reset.h"

namespace tracery {

char g_input_buffer[kInputBufferSize];
double g_input_angle_offset = 0.0;

namespace {

// Texts of the input errors (group 180).
constexpr int kInputGroup = 180;
constexpr int kNeedDistanceId = 8;
constexpr int kNeedAngleId = 13;
constexpr int kNotNegativeId = 75;
constexpr int kNotZeroId = 76;
constexpr int kPositiveId = 77;

int read_standard_input(char* buffer, size_t size) {
  if (!std::fgets(buffer, static_cast<int>(size), stdin)) return -1;
  // A line longer than the buffer: the rest of it is dropped, not taken as the next answer.
  size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] != '\n' && !std::feof(stdin)) {
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    }
  }
  return 0;
}

AnswerSource g_answer_source = read_standard_input;
TransparentCommandRunner g_transparent_runner = nullptr;
PromptWriter g_prompt_writer = nullptr;
char g_kept_prompt[kInputBufferSize];

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Counts and skips the leading '<' marks of an angle answer.
const char* skip_angle_marks(const char* text, int* count) {
  *count = 0;
  while (*text == '<') ++*count, ++text;
  return text;
}

// Reads one answer line; kInputCancelled at the end of input, else 0.
int next_answer() { return read_answer_line(0); }

}  // namespace

AnswerSource set_answer_source(AnswerSource source) {
  AnswerSource previous = g_answer_source;
  g_answer_source = source ? source : read_standard_input;
  return previous;
}

int read_answer_line(int /*kind*/) {
  for (;;) {
    char line[kInputBufferSize];
    line[0] = '\0';
    if (g_answer_source(line, sizeof line) != 0) {
      g_input_buffer[0] = '\0';
      return kInputCancelled;
    }
    line[sizeof line - 1] = '\0';
    const char* start = line;
    while (is_blank(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && is_blank(start[length - 1])) --length;
    copy_text_bounded(g_input_buffer, start, length < kInputBufferSize - 1 ? length : kInputBufferSize - 1);
    // An answer with the apostrophe prefix may run a command inside the one that asked; the
    // question is then asked again.
    if (g_input_buffer[0] == '\'' && g_transparent_runner && g_transparent_runner() == 1) continue;
    return 0;
  }
}

void show_prompt(const char* text) {
  if (text && text != g_kept_prompt) copy_text_bounded(g_kept_prompt, text, sizeof g_kept_prompt - 1);
  if (!text) text = g_kept_prompt;
  if (g_prompt_writer) g_prompt_writer(text);
  else print_message("%s", text);
}

PromptWriter set_prompt_writer(PromptWriter writer) {
  PromptWriter previous = g_prompt_writer;
  g_prompt_writer = writer;
  return previous;
}

const char* kept_prompt() { return g_kept_prompt; }

TransparentCommandRunner set_transparent_command_runner(TransparentCommandRunner runner) {
  TransparentCommandRunner previous = g_transparent_runner;
  g_transparent_runner = runner;
  return previous;
}

void report_input_error(const char* text) {
  if (text) print_message("%s\n", text);
}

int get_distance_value(InputRequest* request, double* value) {
  if (!request || !value) {
    TR_ASSERT(request && value);
    return kInputCancelled;
  }
  for (;;) {
    if (next_answer() != 0) return kInputCancelled;
    if (g_input_buffer[0] == '\0') {
      if (request->options & kInputEmptyAllowed) return kInputEmpty;
      continue;
    }
    double typed = 0.0;
    if (!parse_real(g_input_buffer, &typed)) {
      if (request->options & kInputArbitraryText) return kInputText;
      report_input_error(lookup_message(kInputGroup, kNeedDistanceId));
      continue;
    }
    bool no_zero = (request->options & kInputNoZero) != 0;
    bool no_negative = (request->options & kInputNoNegative) != 0;
    if ((no_zero && typed == 0.0) || (no_negative && typed < 0.0)) {
      int id = no_zero && no_negative ? kPositiveId : no_zero ? kNotZeroId : kNotNegativeId;
      report_input_error(lookup_message(kInputGroup, id));
      continue;
    }
    *value = typed;
    return kInputValue;
  }
}

namespace {

int get_angle(InputRequest* request, double* angle, bool absolute) {
  if (!request || !angle) {
    TR_ASSERT(request && angle);
    return kInputCancelled;
  }
  for (;;) {
    if (next_answer() != 0) return kInputCancelled;
    if (g_input_buffer[0] == '\0') {
      if (request->options & kInputEmptyAllowed) return kInputEmpty;
      continue;
    }
    int marks = 0;
    const char* text = skip_angle_marks(g_input_buffer, &marks);
    // Two or more marks name the level themselves; otherwise an absolute angle is read with the
    // base angle and direction, a measured one without (its direction is applied below).
    int level = marks > 1 ? marks : absolute ? marks : 3;
    double typed = 0.0, raw = 0.0;
    if (!parse_angle(text, level, &typed, &raw)) {
      if (request->options & kInputArbitraryText) return kInputText;
      report_input_error(lookup_message(kInputGroup, kNeedAngleId));
      continue;
    }
    if (marks <= 1) {
      if (absolute && real_is_valid(typed + g_input_angle_offset))
        typed = normalize_angle(typed + g_input_angle_offset);
      else if (g_angle_clockwise) typed = normalize_angle(-typed);
    }
    *angle = typed;
    return kInputValue;
  }
}

}  // namespace

int get_angle_absolute(InputRequest* request, double* angle) { return get_angle(request, angle, true); }

int get_angle_measured(InputRequest* request, double* angle) { return get_angle(request, angle, false); }

void reset_input_services_state() {
  g_input_buffer[0] = '\0';
  g_input_angle_offset = 0.0;
  g_answer_source = read_standard_input;
  g_transparent_runner = nullptr;
  g_prompt_writer = nullptr;
  g_kept_prompt[0] = '\0';
}
TR_REGISTER_STATE_RESET(reset_input_services_state, kResetRankProgram)

}  // namespace tracery
