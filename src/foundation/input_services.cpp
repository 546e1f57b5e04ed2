#include "foundation/input_services.h"

#include <cstdio>
#include <cstring>

#include "foundation/base_services.h"
#include "platform/state_reset.h"

namespace tracery {

uint16_t g_answer_result_bits = 0;
uint32_t g_answer_request_flags = 0;

char g_input_buffer[kInputBufferSize];
int16_t g_input_pending = 0;
int g_input_terminator = kTerminatorEnter;
int16_t g_input_application_item = 0;

namespace {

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
RequestLineReader g_request_line_reader = nullptr;
TransparentCommandRunner g_transparent_runner = nullptr;
PromptWriter g_prompt_writer = nullptr;
char g_kept_prompt[kInputBufferSize];

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The provisional line reader: one line of the answer source, blanks at both ends removed.
int read_source_line(InputRequest* request) {
  for (;;) {
    char line[kInputBufferSize];
    line[0] = '\0';
    g_input_pending = 1;
    g_input_application_item = 0;
    g_input_terminator = kTerminatorEnter;
    g_answer_result_bits = 0;
    g_answer_request_flags = request->flags & kInputAnswerEndFlags;
    const int source_result = g_answer_source(line, sizeof line);
    g_answer_request_flags = 0;
    if (source_result != 0) {
      g_input_buffer[0] = '\0';
      g_input_terminator = kTerminatorCancel;
      return 0;
    }
    line[sizeof line - 1] = '\0';
    const char* start = line;
    while (is_blank(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && is_blank(start[length - 1])) --length;
    if (length > kInputBufferSize - 1) length = kInputBufferSize - 1;
    copy_text_bounded(g_input_buffer, start, length);
    // A lone line feed is a pointer pick (its point is the line reader's), not an empty answer.
    if (line[0] == '\n' && line[1] == '\0') copy_text_bounded(g_input_buffer, "\n", 1);
    // A source that ended the answer at a blank (the line reader's word answers) says so; any
    // other answer ended with its line.
    if (g_input_terminator != kTerminatorBlank) g_input_terminator = kTerminatorEnter;
    // An answer with the apostrophe prefix may run a command inside the one that asked; the
    // question is then asked again.
    if (g_input_buffer[0] == '\'' && g_transparent_runner && g_transparent_runner() == 1) continue;
    request->result_bits = static_cast<uint16_t>((request->result_bits & ~kInputResultModifierBits) |
                                                 (g_answer_result_bits & kInputResultModifierBits));
    return static_cast<int>(std::strlen(g_input_buffer));
  }
}

}  // namespace

AnswerSource set_answer_source(AnswerSource source) {
  AnswerSource previous = g_answer_source;
  g_answer_source = source ? source : read_standard_input;
  return previous;
}

RequestLineReader set_request_line_reader(RequestLineReader reader) {
  RequestLineReader previous = g_request_line_reader;
  g_request_line_reader = reader;
  return previous;
}

int read_request_line(InputRequest* request) {
  InputRequest none{};
  if (!request) request = &none;
  return g_request_line_reader ? g_request_line_reader(request) : read_source_line(request);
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

void keep_prompt(const char* text) {
  if (text != g_kept_prompt) copy_text_bounded(g_kept_prompt, text ? text : "", sizeof g_kept_prompt - 1);
}

TransparentCommandRunner set_transparent_command_runner(TransparentCommandRunner runner) {
  TransparentCommandRunner previous = g_transparent_runner;
  g_transparent_runner = runner;
  return previous;
}

void report_input_error(const char* text) {
  if (text) print_message("%s\n", text);
}

void reset_input_services_state() {
  g_input_buffer[0] = '\0';
  g_input_pending = 0;
  g_input_terminator = kTerminatorEnter;
  g_input_application_item = 0;
  g_answer_source = read_standard_input;
  g_answer_result_bits = 0;
  g_answer_request_flags = 0;
  g_request_line_reader = nullptr;
  g_transparent_runner = nullptr;
  g_prompt_writer = nullptr;
  g_kept_prompt[0] = '\0';
}
TR_REGISTER_STATE_RESET(reset_input_services_state, kResetRankProgram)

}  // namespace tracery
