#include "core/paragraph_text_editor.h"

#include <cstring>

#include "appinterface/app_text_edit.h"
#include "core/answer_lines.h"
#include "entities/paragraph_text_entity.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"

namespace tracery {

namespace {

constexpr int kCurrentTextMessage = 130;
constexpr int kLinePromptMessage = 131;

}  // namespace

int edit_paragraph_text_on_command_line(const char* contents, std::string* edited) {
  std::string shown;
  for (const char* c = contents; *c; ++c) {
    if (c[0] == '\\' && c[1] == 'P') {
      shown += '\n';
      ++c;
    } else {
      shown += *c;
    }
  }
  print_message(lookup_message(kParagraphEditorMessageGroup, kCurrentTextMessage), shown.c_str());
  print_message("\n");
  std::string text;
  int lines = 0;
  for (;;) {
    show_prompt(lookup_message(kParagraphEditorMessageGroup, kLinePromptMessage));
    const int result = read_answer_result(kAnswerText);
    if (result == kInputCancelled) return 0;
    if (result == kInputEmpty || !g_input_buffer[0]) break;
    if (lines++) text += "\\P";
    text += g_input_buffer;
  }
  if (lines == 0) return 0;
  *edited = text;
  return 1;
}

void install_paragraph_text_editing() {
  g_paragraph_edit_services.ask_application = ask_application_to_edit_text;
  g_paragraph_edit_services.builtin_editor = edit_paragraph_text_on_command_line;
}

}  // namespace tracery
