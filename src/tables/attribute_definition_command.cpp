#include "tables/attribute_definition_command.h"

#include <cstring>

#include "commands/create/text_command.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_attribute_mode_default = 0;

namespace {

// Messages of group 11.
constexpr int kMsgSet = 1, kMsgClear = 2, kMsgModes = 3, kMsgModePrompt = 4, kMsgModeKeywords = 5, kMsgTag = 6,
              kMsgEmptyTag = 7, kMsgPrompt = 8, kMsgConstantValue = 9, kMsgDefaultValue = 10;
constexpr uint16_t kModeFlags[4] = {0x01, 0x02, 0x04, 0x08};

const char* message(int id) { return lookup_message(kAttributeDefinitionMessageGroup, id); }

// The modes line: a letter of message 1 for each flag set, of message 2 for each clear one.
void show_modes(uint16_t flags) {
  char letters[5];
  for (int i = 0; i < 4; ++i) letters[i] = message((flags & kModeFlags[i]) ? kMsgSet : kMsgClear)[0];
  letters[4] = '\0';
  print_formatted(message(kMsgModes), letters);
  print_message("\n");
}

// A free-text answer; a backslash before a leading blank is dropped so that the text may begin
// with the blank. kInputCancelled, or 0 with the text in g_input_buffer.
int read_free_text() {
  const int rc = read_answer_result(kAnswerText);
  if (rc == kInputCancelled) return rc;
  if (g_input_buffer[0] == '\\' && g_input_buffer[1] == ' ')
    std::memmove(g_input_buffer, g_input_buffer + 1, std::strlen(g_input_buffer));
  return 0;
}

int attribute_definition_handler(int, const char*) {
  attribute_definition_command();
  return kCommandDone;
}

}  // namespace

int attribute_definition_command() {
  const int last = begin_below_last_text(kCoreAttributeDefinition);
  EntityRecord& e = g_current_entity;
  uint16_t flags = static_cast<uint16_t>(g_attribute_mode_default);
  for (;;) {
    if (messages_shown()) show_modes(flags);
    show_prompt(message(kMsgModePrompt));
    InputRequest r{};
    r.flags = kInputKeywords | kInputEmptyAllowed;
    r.keywords = message(kMsgModeKeywords);
    const int key = get_keyword(&r);
    if (key == kInputCancelled) return kInputCancelled;
    if (key == kInputEmpty) break;
    if (key >= 1 && key <= 4) flags ^= kModeFlags[key - 1];
  }
  if (flags != static_cast<uint16_t>(g_attribute_mode_default)) {
    record_undo(0, &g_attribute_mode_default, sizeof g_attribute_mode_default, 1);
    g_attribute_mode_default = static_cast<int16_t>(flags);
  }
  e.attribute_flags = flags;
  for (;;) {
    show_prompt(message(kMsgTag));
    if (read_answer_result(kAnswerWord) == kInputCancelled) return kInputCancelled;
    upcase_in_place(g_input_buffer);
    if (g_input_buffer[0]) break;
    report_input_error(message(kMsgEmptyTag));
  }
  set_entity_text(e.tag, g_input_buffer);
  const bool constant = (flags & 0x02) != 0;
  if (constant) {
    set_entity_text(e.prompt, "");
  } else {
    show_prompt(message(kMsgPrompt));
    if (read_free_text() == kInputCancelled) return kInputCancelled;
    set_entity_text(e.prompt, g_input_buffer);
  }
  show_prompt(message(constant ? kMsgConstantValue : kMsgDefaultValue));
  if (read_free_text() == kInputCancelled) return kInputCancelled;
  set_entity_text(e.text, g_input_buffer);
  const int placed = text_placement(last);
  if (placed != 0) return placed;
  note_last_text_placed();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return 0;
}

void install_attribute_definition_command() {
  set_command_handler(kAttributeDefinitionCommandNumber, attribute_definition_handler);
}

void reset_attribute_definition_command_state() { g_attribute_mode_default = 0; }
TR_REGISTER_STATE_RESET(reset_attribute_definition_command_state, kResetRankProgram)

}  // namespace tracery
