#include "platform/page_file_service.h"

#include <cctype>
#include <cstdio>
#include <unistd.h>

#include "foundation/base_services.h"

namespace tracery {

namespace {

// The platform's own questions: they may be asked when memory is short, so they do not
// depend on the message catalogue.
const char* const kQuestions[] = {
    "Out of memory. Free some memory (close other programs), then try again?",
    "The disk that holds the page files is full. Free some space, then try again?",
    "A page file could not be read or written. Try again?",
};

// Reads one answer line; -1 at the end of input, else its first non-blank character.
int read_answer() {
  int first = 0;
  for (;;) {
    int c = std::fgetc(stdin);
    if (c == EOF) return first ? first : -1;
    if (c == '\n') return first;
    if (!first && !std::isspace(c)) first = c;
  }
}

int ask_on_terminal(int, const char* question) {
  if (!isatty(STDIN_FILENO)) return 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fprintf(stdout, "%s (y/n) ", question);
    std::fflush(stdout);
    int answer = read_answer();
    if (answer < 0) return 0;
    answer = std::tolower(answer);
    if (answer == 'y') return 1;
    if (answer == 'n') return 0;
  }
  return 0;
}

RetryAnswerHook g_retry_answer_hook = ask_on_terminal;

}  // namespace

const char* retry_question_text(int kind) {
  if (kind < kRetryMemory || kind > kRetryFileIo) return "Try again?";
  return kQuestions[kind];
}

int retry_after_failure(int kind) {
  if (kind < kRetryMemory || kind > kRetryFileIo) {
    report_assertion("kind >= 0 && kind <= 2", __FILE__, __LINE__);
    return 0;
  }
  return g_retry_answer_hook(kind, kQuestions[kind]) ? 1 : 0;
}

RetryAnswerHook set_retry_answer_hook(RetryAnswerHook hook) {
  RetryAnswerHook previous = g_retry_answer_hook;
  g_retry_answer_hook = hook ? hook : ask_on_terminal;
  return previous;
}

void fatal_error_at_line(const char* file, int line) {
  fatal_error("fatal error in the page-file code (%s, line %d)", file ? file : "?", line);
}

void reset_page_file_service_state() { g_retry_answer_hook = ask_on_terminal; }

}  // namespace tracery
