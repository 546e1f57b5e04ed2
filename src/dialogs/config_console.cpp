/*
 * Asks questions on the command line and turns each answer line, read into g_input_buffer, into a
 * yes or no, a number, a distance or a device kind. The questions share one loop: print the prompt
 * with its default, read a line, leave on a cancel or an empty answer, else check the text and
 * either return or complain and ask again. The caller's value is written only after the whole
 * check has passed, so a cancel or an empty answer leaves it untouched. The yes/no question
 * differs in that a cancel repeats it.
 */
#include "dialogs/config_console.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/answer_lines.h"
#include "core/script_input.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/state_reset.h"

namespace tracery {

// 0x3F is 0x3, 0xc and 0x30 together, so all three kinds are offered until a caller narrows the
// mask.
int g_offered_kind_mask = 0x3F;
int g_console_text_shown = 0;

namespace {

constexpr int kConsoleGroup = 60;
// An input that answers nothing but cancels this many times in a row has ended (a closed
// standard input keeps answering with a cancel); the question then keeps its default.
constexpr int kCancelsUntilEnded = 64;

// Reads one answer line into g_input_buffer: 0, or kInputCancelled.
int read_console_line() { return read_answer_result(kAnswerWord) == kInputCancelled ? kInputCancelled : 0; }

int answer_is_empty() { return g_input_buffer[0] == '\0'; }

// One whole number with nothing after it (base 0: decimal, or hexadecimal after 0x).
int parse_whole_number(const char* text, int base, long* out) {
  if (!*text) return 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, base);
  // No digits at all, or anything left over, refuses the text: "12a" stops at the a, and in base
  // 10 "0x1F" stops at the x.
  if (end == text || *end != '\0') return 0;
  *out = v;
  return 1;
}

}  // namespace

void report_invalid_answer() {
  print_message("%s\n", lookup_message(kConsoleGroup, 1));
  beep_if_enabled();
  // The script must stop here, or its next lines would be taken as answers to the repeated
  // question.
  if (script_running()) control_script(0);
  g_console_text_shown = 1;
}

int ask_yes_no_until_answered(const char* question, int default_answer) {
  const char* letters = lookup_message(65, 68);  // the yes and no letters
  // The first character of the message means yes and the second no; Y and N fill in for whichever
  // is absent.
  const char yes = letters[0] ? letters[0] : 'Y';
  const char no = letters[0] && letters[1] ? letters[1] : 'N';
  for (int cancels = 0;;) {
    print_message("%s <%c> ", question ? question : "", default_answer ? yes : no);
    g_console_text_shown = 1;
    if (read_console_line() == kInputCancelled) {
      // Without the count, a closed input that keeps cancelling would hold this loop for ever.
      if (input_ended() || ++cancels >= kCancelsUntilEnded) return default_answer ? 1 : 0;
      continue;
    }
    // A line that was read, even an unusable one, starts the count again, so only cancels in an
    // unbroken row reach the limit.
    cancels = 0;
    if (answer_is_empty()) return default_answer ? 1 : 0;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(g_input_buffer[0])));
    if (c == std::toupper(static_cast<unsigned char>(yes))) return 1;
    if (c == std::toupper(static_cast<unsigned char>(no))) return 0;
    report_invalid_answer();
  }
}

int ask_number_in_range(const char* prompt, int low, int high, int* value) {
  for (;;) {
    // Neighbouring limits such as 0 and 1 are joined by message 15, wider ranges by message 16.
    print_message("%s (%d %s %d) <%d>: ", prompt ? prompt : "", low,
                  lookup_message(kConsoleGroup, high - low == 1 ? 15 : 16), high, *value);
    g_console_text_shown = 1;
    if (read_console_line() == kInputCancelled) return kInputCancelled;
    if (answer_is_empty()) return 0;
    long v = 0;
    // The range is tested on the long, before the cast, so a large number cannot wrap round into
    // the range.
    if (parse_whole_number(g_input_buffer, 10, &v) && v >= low && v <= high) {
      *value = static_cast<int>(v);
      return 0;
    }
    report_invalid_answer();
  }
}

int ask_number(const char* prompt, int* value, int high) { return ask_number_in_range(prompt, 0, high, value); }

int ask_nonnegative_distance(double* value, const char* prompt) {
  for (;;) {
    print_message("%s <%g>: ", prompt ? prompt : "", *value);
    g_console_text_shown = 1;
    if (read_console_line() == kInputCancelled) return kInputCancelled;
    if (answer_is_empty()) return 0;
    double v = 0;
    if (parse_real(g_input_buffer, &v) && v >= 0) {
      *value = v;
      return 0;
    }
    report_invalid_answer();
  }
}

int ask_console_number(const char* prompt, int* value) {
  for (;;) {
    print_message("%s <%d>: ", prompt ? prompt : "", *value);
    g_console_text_shown = 1;
    int r = read_console_line();
    if (r == kInputCancelled) return r;
    if (answer_is_empty()) return 0;
    long v = 0;
    // Base 0 takes the base from the prefix, so 0x1F is stored as 31.
    if (parse_whole_number(g_input_buffer, 0, &v) && v >= INT32_MIN && v <= INT32_MAX) {
      *value = static_cast<int>(v);
      return 0;
    }
    report_invalid_answer();
  }
}

int ask_device_kind(const char* text, int default_kind, int offered) {
  static const int kKinds[] = {1, 2, 4};
  static const int kPairs[] = {0x3, 0xc, 0x30};
  static const int kKindMessages[] = {6, 8, 10};
  static const int kDefaultLetters[] = {2, 3, 4};
  if (default_kind != 1 && default_kind != 2 && default_kind != 4) return default_kind;
  const int allowed = offered & g_offered_kind_mask;
  // When just one pair is left there is nothing to ask: offered 0x3F with a mask of 0xc gives 0xc,
  // and kind 2 is returned whatever the default is.
  for (int i = 0; i < 3; ++i)
    if (allowed == kPairs[i]) return kKinds[i];
  const int default_index = default_kind == 1 ? 0 : default_kind == 2 ? 1 : 2;
  const char default_letter = static_cast<char>(message_char(kConsoleGroup, kDefaultLetters[default_index]));
  for (;;) {
    std::string line;
    char head[256];
    const char* form = lookup_message(kConsoleGroup, 5);
    // The message serves as a format only if it holds exactly one %s; otherwise it is copied as
    // plain text, as its conversions would not fit the argument.
    if (format_has_one_conversion(form, 's')) format_text(head, sizeof head, form, text ? text : "");
    else copy_text_bounded(head, form, sizeof head - 1);
    line = head;
    int printed = 0;
    for (int i = 0; i < 3; ++i) {
      if (!(allowed & kPairs[i])) continue;
      if (printed) line += lookup_message(kConsoleGroup, printed == 1 ? 7 : 9);
      line += "\n";
      line += lookup_message(kConsoleGroup, kKindMessages[i]);
      ++printed;
    }
    print_message("%s\n", line.c_str());
    char tail[128];
    const char* ask = lookup_message(kConsoleGroup, 11);
    if (format_has_one_conversion(ask, 'c')) format_text(tail, sizeof tail, ask, default_letter);
    else copy_text_bounded(tail, ask, sizeof tail - 1);
    print_message("%s", tail);
    g_console_text_shown = 1;
    if (read_console_line() == kInputCancelled) return 0;
    // An empty answer becomes the default letter and goes through the same match, so a default
    // that is not offered is refused too.
    std::string answer = answer_is_empty() ? std::string(1, default_letter) : std::string(g_input_buffer);
    // The keywords of message 60:17, matched by a unique beginning without regard to case.
    std::string keywords = lookup_message(kConsoleGroup, 17);
    int number = 0, index = 0, matches = 0;
    size_t pos = 0;
    while (pos < keywords.size()) {
      size_t end = keywords.find(' ', pos);
      std::string word = keywords.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? keywords.size() : end + 1;
      if (word.empty()) continue;
      // The position counts every keyword, and positions 1 to 3 stand for kinds 1, 2 and 4.
      ++index;
      // With keywords "red" and "round", "r" would match twice and be refused, while "re" would
      // match once.
      if (answer.size() <= word.size() && strncasecmp(word.c_str(), answer.c_str(), answer.size()) == 0) {
        number = index;
        ++matches;
      }
    }
    if (matches == 1 && number >= 1 && number <= 3 && (allowed & kPairs[number - 1])) return kKinds[number - 1];
    report_invalid_answer();
  }
}

void reset_config_console_state() {
  g_offered_kind_mask = 0x3F;
  g_console_text_shown = 0;
}
TR_REGISTER_STATE_RESET(reset_config_console_state, kResetRankProgram)

}  // namespace tracery
