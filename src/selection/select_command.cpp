#include "selection/select_command.h"

#include "core/command_table.h"
#include "selection/object_selection.h"
#include "selection/selection_filters.h"

namespace tracery {

namespace {

constexpr int kSelectCommandNumber = 85;
// The selection offers every option; it takes the objects of the current space, the locked
// layers' too, but never the sheet's own viewport.
constexpr const char* kSelectOptionLetters = nullptr;
constexpr int kSelectCommandMask = kFilterCurrentSpace | kFilterNotSheetViewport;

int select_handler(int, const char*) {
  select_command();
  return kCommandDone;
}

}  // namespace

int select_command() {
  const int count = select_objects_flags(kSelectKeepHighlighted, kSelectOptionLetters, kSelectCommandMask);
  if (count != 0) unhighlight_previous_selection(1);
  return count;
}

void install_select_command() { set_command_handler(kSelectCommandNumber, select_handler); }

}  // namespace tracery
