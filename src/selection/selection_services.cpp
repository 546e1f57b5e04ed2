/*
 * Keeps a table of selection filters, one per mask bit, and hands the disk-backed lists three
 * hooks that begin a pass, test an entity and end the pass. Rejections are tallied in the table
 * between begin and end, then reported by filter name. Registering a filter also installs the
 * hooks.
 */
#include "selection/selection_services.h"

#include <string>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

struct FilterSlot {
  SelectionFilter filter = nullptr;
  std::string name;
  int rejects = 0;
};

FilterSlot g_filters[kSelectionFilterSlots];

// A catalogue text with each %s filled in turn; the text is never used as a format.
std::string fill_text(int id, const char* builtin, const std::string& first, const std::string& second) {
  // With "3" and "Layer", "%s objects were left out by the %s filter." gives "3 objects were left
  // out by the Layer filter."; any %s after the first takes the second string.
  const char* form = messages_available() ? lookup_message(164, id) : builtin;
  std::string text;
  int filled = 0;
  for (const char* p = form; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      text += filled++ == 0 ? first : second;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

}  // namespace

void install_selection_filter_hooks() {
  const SelectionFilterHooks hooks{begin_selection_filter_pass, run_selection_filters, end_selection_filter_pass};
  set_selection_filter_hooks(&hooks);
}

int register_selection_filter(int bit, const char* name, SelectionFilter filter) {
  if (bit < 0 || bit >= kSelectionFilterSlots) return -1;
  install_selection_filter_hooks();
  g_filters[bit].filter = filter;
  // A std::string must not be built from a null pointer, so a null name becomes empty.
  g_filters[bit].name = name ? name : "";
  g_filters[bit].rejects = 0;
  return 0;
}

int run_selection_filters(int mask, int entity_flags, ObjectId entity, int) {
  for (int bit = 0; bit < kSelectionFilterSlots; ++bit) {
    FilterSlot& slot = g_filters[bit];
    // Stops at the lowest rejecting bit: with mask 0x5, a rejection by bit 0 means bit 2 is
    // neither asked nor counted.
    if (!(mask & (1 << bit)) || !slot.filter || slot.filter(entity_flags, entity)) continue;
    if (mask & kFilterCountRejects) ++slot.rejects;
    return 0;
  }
  return 1;
}

void begin_selection_filter_pass() {
  for (FilterSlot& slot : g_filters) slot.rejects = 0;
}

void end_selection_filter_pass() {
  for (FilterSlot& slot : g_filters) {
    if (slot.rejects == 1)
      print_message("%s\n", fill_text(14, "1 object was left out by the %s filter.", slot.name, "").c_str());
    else if (slot.rejects > 1)
      print_message("%s\n", fill_text(15, "%s objects were left out by the %s filter.",
                                      std::to_string(slot.rejects), slot.name).c_str());
    // Cleared here too, so a second end without new rejections prints nothing.
    slot.rejects = 0;
  }
}

int selection_filter_rejects(int bit) {
  return bit >= 0 && bit < kSelectionFilterSlots ? g_filters[bit].rejects : 0;
}

void reset_selection_services_state() {
  close_temp_list(&g_current_selection);
  close_temp_list(&g_previous_selection);
  // The hooks stay installed; with empty slots every entity passes.
  for (FilterSlot& slot : g_filters) slot = FilterSlot{};
}
TR_REGISTER_STATE_RESET(reset_selection_services_state, kResetRankProgram)

}  // namespace tracery
