#include "selection/axis_indicator_command.h"

#include <cstdint>

#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/typed_input.h"
#include "display/axis_indicator.h"
#include "display/view_overlays.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"

namespace tracery {

namespace {

constexpr int kGroup = 70;
constexpr int kOnId = 50, kOffId = 51;
// The prompt and keywords for the current view (row 1) and for all views (row 2).
constexpr int kPromptIds[2] = {53, 55};
constexpr int kKeywordIds[2] = {54, 56};
// Keyword numbers; in both rows they stand alike (row 2 has no All of its own).
constexpr int kKeyAll = 1, kKeyNoOrigin = 2, kKeyOrigin = 3, kKeyOff = 4, kKeyOn = 5;

// Sets or clears a bit of the view's indicator mode, with an undo record when it changes, and
// draws the indicator anew.
void set_axis_indicator_flag(ViewportRecord& view, int kind) {
  const std::int16_t bit = kind <= kKeyOrigin ? kIndicatorAtOrigin : kIndicatorOn;
  const bool set = kind == kKeyOrigin || kind == kKeyOn;
  const std::int16_t mode = static_cast<std::int16_t>(set ? view.axis_indicator_mode | bit : view.axis_indicator_mode & ~bit);
  if (mode != view.axis_indicator_mode) {
    record_undo(0, &view.axis_indicator_mode, sizeof view.axis_indicator_mode, 0);
    view.axis_indicator_mode = mode;
  }
  view_indicator(view, 'U');
}

}  // namespace

int axis_indicator_command(int, const char*) {
  ViewportRecord* current = g_current_viewport;
  if (!current) return kCommandDone;
  int row = 0;
  int kind = 0;
  for (;;) {
    const bool on = (current->axis_indicator_mode & kIndicatorOn) != 0;
    prompt_with_default(lookup_message(kGroup, kPromptIds[row]), lookup_message(kGroup, on ? kOnId : kOffId));
    InputRequest r{};
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = lookup_message(kGroup, kKeywordIds[row]);
    kind = get_keyword(&r);
    if (kind == kInputEmpty) kind = on ? kKeyOn : kKeyOff;
    if (kind == kKeyAll) {
      row = 1;
      continue;
    }
    break;
  }
  if (kind < kKeyNoOrigin || kind > kKeyOn) return kCommandDone;
  if (row == 0) {
    set_axis_indicator_flag(*current, kind);
    return kCommandDone;
  }
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) set_axis_indicator_flag(*v, kind);
  return kCommandDone;
}

void install_axis_indicator_command() { set_command_handler(kAxisIndicatorCommand, axis_indicator_command); }

}  // namespace tracery
