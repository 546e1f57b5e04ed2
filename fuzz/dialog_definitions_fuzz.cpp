// Fuzzes the reader of dialog definition files and of tile-event scripts: the bytes before a
// line "%%" are definitions, the rest a script that runs the dialogs they define.
#include <cstdint>
#include <string>

#include "foundation/base_services.h"
#include "platform/dialog_tiles.h"

#include "fuzz_support.h"

namespace {

// Handed to each dialog as its action callback; it edits the dialog while that dialog is running,
// and a value starting with 'q' also closes it from inside the callback.
void act(tracery::TileActionPacket* packet) {
  using namespace tracery;
  dialog_set_mode(packet->dialog, tile_key(packet->tile), kTileToggleHighlight);
  dialog_list_begin(packet->dialog, tile_key(packet->tile), 2, 0);
  dialog_list_add(packet->value);
  dialog_list_end();
  if (packet->value[0] == 'q') dialog_close(packet->dialog);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  DefinitionSet* set = definition_set_new(25, 0, "fuzz");
  definition_set_push(set);
  std::string all(reinterpret_cast<const char*>(data), size);
  // For "x\n%%\ny" the split is 1 and the script starts at 5. Without a separator, or with "%%"
  // only at the very start, both readers get the whole input.
  size_t split = all.find("\n%%\n");
  std::string definitions = all.substr(0, split);
  std::string script = split == std::string::npos ? all : all.substr(split + 4);
  int loaded = dialog_load_definition_text(definitions.data(), definitions.size(), "fuzz.dlg");
  int counters[3] = {0, 0, 0};
  char problem[64];
  int errors = dialog_check_definitions(set, nullptr, problem, sizeof problem, counters);
  // A refused load must leave at least one error counted in the set, an accepted one none.
  check(loaded ? errors == 0 : errors != 0);
  int bad = 0;
  // Passed as a C string, so the script ends at its first zero byte.
  if (dialog_script_from_text(script.c_str(), &bad)) {
    for (const char* name : {"a", "b", "main"}) {
      if (TileDialog* dialog = dialog_new(name, act, 0)) {
        check(dialog_run_modal(dialog) == 1);
        dialog_free(dialog);
      }
    }
  }
  // Events left unplayed would otherwise reach the next input.
  dialog_clear_script();
  definition_set_pop();
  definition_set_free(set);
  return 0;
}
