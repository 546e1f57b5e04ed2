#include "core/answer_lines.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/command_loop.h"
#include "core/event_services.h"
#include "core/message_text.h"
#include "core/script_input.h"
#include "core/startup.h"
#include "core/typed_input.h"
#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_alert_boxes_enabled = 0;
int16_t g_file_dialogs_enabled = 1;

namespace {

constexpr int kGroup = 292;
constexpr int kNoLetterId = 1;
constexpr int kYesLetterId = 2;
constexpr int kYesNoKeywordsId = 3;
constexpr int kYesOrNoId = 4;
constexpr int kContinueNoteId = 6;
constexpr int kContinueQuestionId = 7;
constexpr int kUnnamedDefaultId = 9;
constexpr int kQuestionWithDefaultId = 10;
constexpr int kQuestionId = 11;
constexpr int kFilePromptWithDefaultId = 12;
constexpr uint32_t kDialogFlag = 0x40;

constexpr uint32_t kKindFlags[4] = {kInputBlankEnds, 0, kInputBlankEndsEmpty, kInputBlankEnds | kInputIgnoreEmptyCancel};

FileNameDialog g_file_dialog = file_name_dialog;
int g_showing_error = 0;

}  // namespace

int read_answer_line(int kind) {
  if (kind < 0 || kind > 3) {
    TR_ASSERT(kind >= 0 && kind <= 3);
    kind = 0;
  }
  set_text_shown(0);
  // The console and the command-line window read through the same line reader here.
  InputRequest request{};
  request.flags = kKindFlags[kind];
  return read_request_line(&request);
}

int input_result_code() {
  if (g_input_terminator == kTerminatorCancel) return kInputCancelled;
  return g_input_buffer[0] == '\0' ? kInputEmpty : 0;
}

int read_answer_result(int kind) {
  read_answer_line(kind);
  return input_result_code();
}

int read_answer_integer(int* value) {
  read_answer_line(kAnswerWord);
  if (input_cancelled() || !value) return 0;
  const char* p = g_input_buffer;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > 2147483648LL) return 0;
  }
  if (*p) return 0;
  if (negative) v = -v;
  if (v > 2147483647LL) return 0;
  *value = static_cast<int>(v);
  g_input_pending = 0;
  return 1;
}

int input_cancelled() { return g_input_terminator == kTerminatorCancel ? 1 : 0; }

int input_line_empty() {
  if (g_input_buffer[0] != '\0' || input_cancelled()) return 0;
  g_input_pending = 0;
  return 1;
}

int ask_yes_no(const char* question, int default_answer) {
  TR_ASSERT(default_answer >= -1 && default_answer <= 1);
  TR_ASSERT(question && *question);
  if (default_answer < -1 || default_answer > 1) default_answer = -1;
  std::string text = question ? question : "";
  while (!text.empty() && (text.back() == '?' || text.back() == ' ')) text.pop_back();
  std::string prompt;
  if (default_answer >= 0) {
    const char letter[2] = {static_cast<char>(message_char(kGroup, default_answer ? kYesLetterId : kNoLetterId)), 0};
    prompt = format_message_text(kGroup, kQuestionWithDefaultId, {text.c_str(), letter});
  } else {
    prompt = format_message_text(kGroup, kQuestionId, {text.c_str()});
  }
  for (;;) {
    show_prompt_or_message(prompt.c_str());
    read_answer_line(kAnswerWord);
    if (input_cancelled()) return 0;
    int keyword = 0;
    if (g_input_buffer[0] == '\0') {
      keyword = default_answer < 0 ? -1 : default_answer + 1;
      g_input_pending = 0;
    } else {
      keyword = match_keyword(lookup_message(kGroup, kYesNoKeywordsId), 0);
    }
    if (keyword == 1) return 0;
    if (keyword == 2) return 1;
    report_input_error(lookup_message(kGroup, kYesOrNoId));
    if (script_running()) control_script(0);
  }
}

int ask_yes_no_bit(const char* question, int bits, int bit) {
  int yes = ask_yes_no(question, (bits & bit) ? 1 : 0);
  return yes ? (bits | bit) : (bits & ~bit);
}

int ask_to_continue() {
  beep_if_enabled();
  print_message("%s\n", lookup_message(kGroup, kContinueNoteId));
  return ask_yes_no(lookup_message(kGroup, kContinueQuestionId), 1);
}

void show_prompt_or_message(const char* text) {
  if (g_display_phase == 3) show_prompt(text);
  else print_message("%s", text ? text : "");
}

int set_text_shown(int flag) {
  int previous = text_screen_visible();
  if (flag) note_text_shown();
  else pause_if_text_shown();
  return previous;
}

void show_error_text(const char* text, int mode) {
  const char* shown = text ? text : "";
  g_repeat_mode = 0;
  if (g_showing_error) {
    print_message("%s\n", shown);
    return;
  }
  g_showing_error = 1;
  if (mode > 0) {
    beep_if_enabled();
    if (script_running()) control_script(0);
  }
  if (g_alert_boxes_enabled && !script_running()) {
    alert_box(0, shown);
  } else {
    print_message("%s\n", shown);
    if (!(mode < 0 && script_running())) {
      note_text_shown();
      pause_if_text_shown();
    }
  }
  g_showing_error = 0;
}

int file_dialog_wanted(int flags) {
  if (flags & kDialogFlag) return 1;
  return g_file_dialogs_enabled && input_is_interactive() && !g_external_input_active ? 1 : 0;
}

FileNameDialog set_file_name_dialog(FileNameDialog dialog) {
  FileNameDialog previous = g_file_dialog;
  g_file_dialog = dialog ? dialog : file_name_dialog;
  return previous;
}

int ask_file_name(const char* title, const char* default_name, const char* extension, int flags,
                  const char* prompt) {
  TR_ASSERT(g_display_phase == 3);
  const char* fallback = default_name ? default_name : "";
  const bool unnamed_default = g_drawing_unnamed && std::strcmp(fallback, lookup_message(kGroup, kUnnamedDefaultId)) == 0;
  for (;;) {
    int result = kFileNameTyped;
    if (file_dialog_wanted(flags)) {
      char name[kInputBufferSize];
      name[0] = '\0';
      result = g_file_dialog(title, fallback, extension, flags, name, sizeof name);
      if (result == kFileNameAccepted) {
        copy_text_bounded(g_input_buffer, name, kInputBufferSize - 1);
        g_input_terminator = kTerminatorEnter;
        return 0;
      }
      if (result == kFileNameCancelled) {
        g_input_terminator = kTerminatorCancel;
        g_input_buffer[0] = '\0';
        return kInputCancelled;
      }
    }
    flags &= ~static_cast<int>(kDialogFlag);
    std::string text = prompt ? prompt : "";
    if (*fallback && !unnamed_default) {
      // The default goes where the prompt's own colon was: "Save as <name>: ".
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (!text.empty() && text.back() == ':') text.pop_back();
      text = format_message_text(kGroup, kFilePromptWithDefaultId, {text.c_str(), fallback});
    }
    show_prompt_or_message(text.c_str());
    int code = read_answer_result(kAnswerText);
    if (code == 0 && std::strcmp(g_input_buffer, "~") == 0) {
      flags |= static_cast<int>(kDialogFlag);
      continue;
    }
    if (code == kInputEmpty && unnamed_default) continue;
    return code;
  }
}

size_t cut_at_char_and_trim(char* text, char c) {
  if (!text) return 0;
  char* at = std::strchr(text, c);
  if (at) *at = '\0';
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) text[--n] = '\0';
  return n;
}

char* strip_extension(char* text, const char* extension) {
  if (!text || !extension) return nullptr;
  const size_t n = std::strlen(text), e = std::strlen(extension);
  if (n < e + 2) return nullptr;
  char* dot = text + n - e - 1;
  if (*dot != '.') return nullptr;
  for (size_t i = 0; i < e; ++i)
    if (std::toupper(static_cast<unsigned char>(dot[1 + i])) != std::toupper(static_cast<unsigned char>(extension[i])))
      return nullptr;
  *dot = '\0';
  return dot;
}

int switch_screen_request(int value) {
  if (g_display_phase == 3 && text_screen_visible() && g_display_driver) g_display_driver->refresh();
  return value;
}

void reset_answer_lines_state() {
  g_alert_boxes_enabled = 0;
  g_file_dialogs_enabled = 1;
  g_file_dialog = file_name_dialog;
  g_showing_error = 0;
}
TR_REGISTER_STATE_RESET(reset_answer_lines_state, kResetRankProgram)

}  // namespace tracery
